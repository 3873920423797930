/*
 * Builds the records for requests about the path value and sends them to the module through the
 * owner's Call. Each named request fills a zeroed record with its selector, the path's refcon and
 * operands whose slots depend on the selector, then passes it to ArbRequest. Requests that make a
 * value go through RequestValue, which raises pathBlocks, and ArbDispose lowers it again, so the
 * two must stay in step.
 */
#include "hostsim/services/arbitrary_data.h"

#include "hostsim/core/instance.h"
#include "hostsim/services/parameters.h"

namespace hostsim {

// Looked up anew for each named request, so the refcon follows the definition as soon as the path
// parameter is held.
uint64_t ArbitraryData::PathRefcon() const {
    const Parameters& params = owner_.params();
    const HeldParam* path = params.HeldAt(params.IndexOf(vk::kParamTypeArbitrary));
    if (path != nullptr) return path->Definition().u.arb.refcon;
    return vk::kPathParamRefcon;
}

int32_t ArbitraryData::ArbRequest(vk::ArbCallbackRecord& record) {
    return owner_.Call(vk::kCmdArbitraryCallback, nullptr, nullptr, &record);
}

// A request whose answer is a new value the module made (written to *made by
// the module through the record): counted as held when the module says it is done.
int32_t ArbitraryData::RequestValue(vk::ArbCallbackRecord& record, void*& made, void** value) {
    record.refcon = PathRefcon();
    const int32_t result = ArbRequest(record);
    // One block is counted when the module both reports success and made a value; success with
    // null adds nothing.
    if (result == vk::kErrNone && made != nullptr) ++owner_.balance().pathBlocks;
    // When nothing was made, *value is not written, so callers should set it to null first, as
    // ApplyProjectText does.
    if (made != nullptr) *value = made;
    return result;
}

int32_t ArbitraryData::ArbNew(void** value) {
    void* made = nullptr;
    vk::ArbCallbackRecord record{};
    record.selector = vk::kArbNew;
    record.first.ptr = &made;
    return RequestValue(record, made, value);
}

int32_t ArbitraryData::ArbCopy(const void* source, void** copy) {
    void* made = nullptr;
    vk::ArbCallbackRecord record{};
    record.selector = vk::kArbCopy;
    record.first.ptr = const_cast<void*>(source);
    record.second.ptr = &made;
    return RequestValue(record, made, copy);
}

int32_t ArbitraryData::ArbUnflatten(uint32_t size, const void* bytes, void** value) {
    void* made = nullptr;
    vk::ArbCallbackRecord record{};
    record.selector = vk::kArbUnflatten;
    record.first.bits = size;
    record.second.ptr = const_cast<void*>(bytes);
    record.third.ptr = &made;
    return RequestValue(record, made, value);
}

int32_t ArbitraryData::ArbDispose(void* value) {
    vk::ArbCallbackRecord record{};
    record.selector = vk::kArbDispose;
    record.refcon = PathRefcon();
    record.first.ptr = value;
    const int32_t result = ArbRequest(record);
    // Disposing null, or a refusal by the module, leaves the count alone.
    if (result == vk::kErrNone && value != nullptr) --owner_.balance().pathBlocks;
    return result;
}

int32_t ArbitraryData::ArbFlatSize(uint32_t* size) {
    vk::ArbCallbackRecord record{};
    record.selector = vk::kArbFlatSize;
    record.refcon = PathRefcon();
    record.second.ptr = size;
    return ArbRequest(record);
}

int32_t ArbitraryData::ArbFlatten(const void* value, uint32_t size, void* buffer) {
    vk::ArbCallbackRecord record{};
    record.selector = vk::kArbFlatten;
    record.refcon = PathRefcon();
    record.first.ptr = const_cast<void*>(value);
    record.second.bits = size;
    record.third.ptr = buffer;
    return ArbRequest(record);
}

}  // namespace hostsim
