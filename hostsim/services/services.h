// Every service the host offers, for programs that speak to an Instance's
// services directly (tests, the validator). Hosting the module needs only
// hostsim/core/session.h.
#pragma once

#include "hostsim/services/arbitrary_data.h"
#include "hostsim/services/dialog_host.h"
#include "hostsim/services/file_registration.h"
#include "hostsim/services/halden_files.h"
#include "hostsim/services/handles.h"
#include "hostsim/services/media_rendering.h"
#include "hostsim/services/parameters.h"
#include "hostsim/services/pixel_format.h"
#include "hostsim/services/string_tables.h"
#include "hostsim/services/suite_broker.h"
#include "hostsim/services/worlds.h"
