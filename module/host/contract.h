// The whole host contract in one include.
#pragma once

#include "module/host/arb_callback.h"
#include "module/host/basic_types.h"
#include "module/host/callbacks.h"
#include "module/host/codes.h"
#include "module/host/in_data.h"
#include "module/host/out_data.h"
#include "module/host/param_def.h"
#include "module/host/suites.h"
#include "module/host/world.h"
#include "module/host/entry_point.h"
