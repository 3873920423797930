// String tables, parameters as the host keeps them, arbitrary-data requests
// from the host's side, translation catalogues and projects.
#pragma once

#include "module/host/contract.h"

namespace hostsim {

class Instance;

class ParamsArea {
public:
    explicit ParamsArea(Instance& owner);
    ~ParamsArea();
    // Sets this area's callbacks in InData.
    void Install(vk::InData& in);

    // The value records handed to the module in params, indexed kParamInput..kParamReverse.
    vk::ParamDef** Array() { return pointers_; }
    vk::ParamDef& Value(int32_t index) { return values_[index]; }

private:
    Instance& owner_;
    vk::ParamDef values_[vk::kParamCount]{};
    vk::ParamDef* pointers_[vk::kParamCount]{};
};

}  // namespace hostsim
