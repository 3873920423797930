// Arbitrary-data requests, from the host's side: the host asks the module to
// make, copy, dispose of, flatten and rebuild the values of its arbitrary-data
// parameter (the matte path) through kCmdArbitraryCallback.
//
// Each sends the path parameter's refcon (the one its definition gave,
// kPathParamRefcon before set-up). Values the module hands out through new,
// copy and unflatten are counted in balance().pathBlocks until disposed
// through ArbDispose.
#pragma once

#include <cstdint>

#include "module/host/contract.h"

namespace hostsim {

class Instance;

class ArbitraryData {
public:
    explicit ArbitraryData(Instance& owner) : owner_(owner) {}

    int32_t ArbNew(void** value);
    int32_t ArbDispose(void* value);
    int32_t ArbCopy(const void* source, void** copy);
    int32_t ArbFlatSize(uint32_t* size);
    int32_t ArbFlatten(const void* value, uint32_t size, void* buffer);
    int32_t ArbUnflatten(uint32_t size, const void* bytes, void** value);
    // Any request, as given (no counting): foreign refcons, odd selectors and operands.
    int32_t ArbRequest(vk::ArbCallbackRecord& record);

private:
    uint64_t PathRefcon() const;
    int32_t RequestValue(vk::ArbCallbackRecord& record, void*& made, void** value);

    Instance& owner_;
};

}  // namespace hostsim
