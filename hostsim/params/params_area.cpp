#include "hostsim/params/params_area.h"

#include "hostsim/core/instance.h"

namespace hostsim {

ParamsArea::ParamsArea(Instance& owner) : owner_(owner) {
    for (int32_t i = 0; i < vk::kParamCount; ++i) pointers_[i] = &values_[i];
}

ParamsArea::~ParamsArea() = default;

void ParamsArea::Install(vk::InData&) {}

}  // namespace hostsim
