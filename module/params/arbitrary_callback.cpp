#include "module/params/arbitrary_callback.h"

#include <cstring>
#include <new>

#include "module/support/path_block.h"

namespace vk {
namespace {

bool IsPathParam(const ArbCallbackRecord& record) { return record.refcon == kPathParamRefcon; }

// Stores a new block's pointer only once the block exists, so a refused
// allocation leaves the host's place as it was.
void Store(ArbOperand place, PathBlock* block) { *static_cast<void**>(place.ptr) = block; }

int32_t New(const ArbCallbackRecord& record) {
    if (!IsPathParam(record) || record.first.ptr == nullptr) return kErrWrongArbParam;
    Store(record.first, NewPathBlock());
    return kErrNone;
}

int32_t Dispose(const ArbCallbackRecord& record) {
    if (!IsPathParam(record)) return kErrWrongArbParam;
    DeletePathBlock(static_cast<PathBlock*>(record.first.ptr));
    return kErrNone;
}

int32_t Copy(const ArbCallbackRecord& record) {
    if (!IsPathParam(record)) return kErrNone;
    if (record.second.ptr == nullptr) return kErrWrongArbParam;
    PathBlock* copy = NewPathBlock();  // the empty path when there is no source
    if (record.first.ptr != nullptr) std::memcpy(copy, record.first.ptr, sizeof(PathBlock));
    Store(record.second, copy);
    return kErrNone;
}

int32_t FlatSize(const ArbCallbackRecord& record) {
    if (record.second.ptr == nullptr) return kErrWrongArbParam;
    const uint32_t size = kPathBlockSize;
    std::memcpy(record.second.ptr, &size, sizeof size);
    return kErrNone;
}

int32_t Flatten(const ArbCallbackRecord& record) {
    if (OperandSize(record.second) != kPathBlockSize) return kErrNone;
    if (record.third.ptr == nullptr) return kErrWrongArbParam;
    if (record.first.ptr == nullptr) {
        std::memset(record.third.ptr, 0, kPathBlockSize);  // no block: the empty path
    } else {
        std::memcpy(record.third.ptr, record.first.ptr, kPathBlockSize);
    }
    return kErrNone;
}

int32_t Unflatten(const ArbCallbackRecord& record) {
    if (OperandSize(record.first) != kPathBlockSize) return kErrNone;
    if (record.second.ptr == nullptr || record.third.ptr == nullptr) return kErrWrongArbParam;
    PathBlock* block = NewPathBlock();
    std::memcpy(block, record.second.ptr, sizeof(PathBlock));
    // Flat bytes come from a file: the text ends within the block, whatever they hold.
    block->text[kPathBlockSize - 1] = '\0';
    Store(record.third, block);
    return kErrNone;
}

int32_t Serve(const ArbCallbackRecord& record) {
    switch (record.selector) {
        case kArbNew:
            return New(record);
        case kArbDispose:
            return Dispose(record);
        case kArbCopy:
            return Copy(record);
        case kArbFlatSize:
            return FlatSize(record);
        case kArbFlatten:
            return Flatten(record);
        case kArbUnflatten:
            return Unflatten(record);
        default:
            return kErrNone;
    }
}

}  // namespace

// A request without a record, or without the place it must write to, names
// no value of the path parameter: kErrWrongArbParam.
int32_t ArbitraryCallback(ArbCallbackRecord* extra) {
    if (extra == nullptr) return kErrWrongArbParam;
    try {
        return Serve(*extra);
    } catch (const std::bad_alloc&) {
        return kErrOutOfMemory;
    }
}

}  // namespace vk
