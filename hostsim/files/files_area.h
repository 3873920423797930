// The host file suite ("Halden File Suite") and the host side of the dialog.
#pragma once

#include "module/host/contract.h"

namespace hostsim {

class Instance;

class FilesArea {
public:
    explicit FilesArea(Instance& owner);
    ~FilesArea();
    // Offers this area's suites.
    void Install();

private:
    Instance& owner_;
};

}  // namespace hostsim
