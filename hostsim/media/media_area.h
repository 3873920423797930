// Worlds, the media rendering suite, the pixel-format suite and the file
// registration suite.
#pragma once

#include "module/host/contract.h"

namespace hostsim {

class Instance;

class MediaArea {
public:
    explicit MediaArea(Instance& owner);
    ~MediaArea();
    // Sets this area's callbacks in the utility table and offers its suites.
    void Install(vk::UtilCallbacks& util);

private:
    Instance& owner_;
};

}  // namespace hostsim
