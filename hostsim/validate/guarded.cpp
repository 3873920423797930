/*
 * Gives out buffers that end right at an inaccessible page, so that an overrun faults at once, and
 * keeps a table that lets a crash handler name the buffer that was hit. The constructor maps the
 * pages, fills the slack before the data and publishes the addresses in gRegions; the destructor
 * withdraws them and then unmaps. DescribeFault works from that table alone, without allocating or
 * locking.
 */
#include "hostsim/validate/guarded.h"

#include <atomic>
#include <cstring>
#include <new>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace hostsim::validate {
namespace {

// The live buffers, for the crash handler: fixed storage, published through
// an atomic flag so that a handler never sees a half-written slot.
struct Region {
    std::atomic<bool> live{false};
    // Half-open bounds in rising order; dataLo equals dataHi for an empty buffer. Slack bytes lie
    // below dataLo.
    uintptr_t guardLo = 0, dataLo = 0, dataHi = 0, guardHi = 0;
    bool readOnly = false;
    char name[48] = {};
};
constexpr int kSlots = 64;
constexpr uint8_t kSlackFill = 0xA7;
Region gRegions[kSlots];

int Publish(uintptr_t guardLo, uintptr_t dataLo, uintptr_t dataHi, uintptr_t guardHi, const char* name) {
    for (int i = 0; i < kSlots; ++i) {
        Region& r = gRegions[i];
        bool expected = false;
        // A slot is free only with an empty name and live false; the second test covers a buffer
        // published with an empty name.
        if (r.name[0] != '\0' || r.live.load()) continue;
        r.guardLo = guardLo;
        r.dataLo = dataLo;
        r.dataHi = dataHi;
        r.guardHi = guardHi;
        r.readOnly = false;
        // Names are cut to 47 characters. The last byte is never written and stays zero, so the
        // name is always terminated.
        std::strncpy(r.name, name, sizeof r.name - 1);
        if (r.live.compare_exchange_strong(expected, true)) return i;
    }
    return -1;  // more buffers than slots: still guarded, only not described
}

void Withdraw(int slot) {
    if (slot < 0) return;
    // live goes first, so that the slot no longer matches by the time its name is emptied.
    gRegions[slot].live.store(false);
    gRegions[slot].name[0] = '\0';
}

size_t PageSize() {
#if defined(_WIN32)
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
#else
    return size_t(sysconf(_SC_PAGESIZE));
#endif
}

// Appends text to out[at..size), keeping the terminator.
void Put(char* out, size_t size, size_t& at, const char* text) {
    while (*text != '\0' && at + 1 < size) out[at++] = *text++;
    out[at] = '\0';
}

void PutNumber(char* out, size_t size, size_t& at, uintptr_t value) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0 && n < 23);
    char text[24];
    for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
    text[n] = '\0';
    Put(out, size, at, text);
}

}  // namespace

GuardedBuffer::GuardedBuffer(size_t size, const char* name) : page_(PageSize()), size_(size) {
    // Size 5000 with 4096-byte pages needs 2 data pages, 4 with the guards. Size 0 still gets one,
    // all of it slack.
    const size_t dataPages = size == 0 ? 1 : (size + page_ - 1) / page_;
    total_ = (dataPages + 2) * page_;
#if defined(_WIN32)
    base_ = static_cast<uint8_t*>(VirtualAlloc(nullptr, total_, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS));
    if (base_ == nullptr) throw std::bad_alloc();
    DWORD old = 0;
    if (!VirtualProtect(base_ + page_, dataPages * page_, PAGE_READWRITE, &old)) {
        // The destructor does not run when a constructor throws, so the pages are released here.
        VirtualFree(base_, 0, MEM_RELEASE);
        throw std::bad_alloc();
    }
#else
    void* mapped = mmap(nullptr, total_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    base_ = static_cast<uint8_t*>(mapped);
    if (mprotect(base_ + page_, dataPages * page_, PROT_READ | PROT_WRITE) != 0) {
        munmap(base_, total_);
        throw std::bad_alloc();
    }
#endif
    // The usable bytes end where the guard page after them begins.
    uint8_t* end = base_ + page_ + dataPages * page_;
    // Size 5000 in two 4096-byte pages starts 3192 bytes in. The start is only as aligned as the
    // size: a size that is not a multiple of 16 gives an address that is not one either.
    data_ = end - size;
    // The rest of the first page cannot be guarded; a pattern there shows writes.
    std::memset(base_ + page_, kSlackFill, size_t(data_ - (base_ + page_)));
    slot_ = Publish(uintptr_t(base_), uintptr_t(data_), uintptr_t(end), uintptr_t(end + page_), name);
}

GuardedBuffer::~GuardedBuffer() {
    // Withdrawn before the unmapping, so a later fault at a reused address is not blamed on this
    // buffer.
    Withdraw(slot_);
#if defined(_WIN32)
    VirtualFree(base_, 0, MEM_RELEASE);
#else
    munmap(base_, total_);
#endif
}

// Finds writes just before the data. When the size fills its pages exactly there is no slack, and
// the leading guard page catches them instead.
bool GuardedBuffer::SlackIntact() const {
    for (const uint8_t* p = base_ + page_; p < data_; ++p)
        if (*p != kSlackFill) return false;
    return true;
}

void GuardedBuffer::MakeReadOnly() { Protect(false); }
void GuardedBuffer::MakeWritable() { Protect(true); }

// The data pages (not the guards) made writable or read-only.
void GuardedBuffer::Protect(bool writable) {
    const size_t dataBytes = total_ - 2 * page_;
#if defined(_WIN32)
    DWORD old = 0;
    VirtualProtect(base_ + page_, dataBytes, writable ? PAGE_READWRITE : PAGE_READONLY, &old);
#else
    mprotect(base_ + page_, dataBytes, writable ? PROT_READ | PROT_WRITE : PROT_READ);
#endif
    // Kept in step with the pages so that DescribeFault can explain a write to read-only data.
    if (slot_ >= 0) gRegions[slot_].readOnly = !writable;
}

// size must be at least 1. When no live buffer covers the address, out is left empty and the
// result is false.
bool DescribeFault(uintptr_t address, bool write, char* out, size_t size) {
    size_t at = 0;
    out[0] = '\0';
    for (const Region& r : gRegions) {
        if (!r.live.load() || address < r.guardLo || address >= r.guardHi) continue;
        Put(out, size, at, write ? "a write " : "a read ");
        // The first byte after the data counts as 0 bytes past the end, while the last byte ahead
        // of it counts as 1 before the start.
        if (address >= r.dataHi) {
            PutNumber(out, size, at, address - r.dataHi);
            Put(out, size, at, " bytes past the end of ");
        } else if (address < r.dataLo) {
            PutNumber(out, size, at, r.dataLo - address);
            Put(out, size, at, " bytes before the start of ");
        } else {
            Put(out, size, at, "into ");
        }
        Put(out, size, at, r.name);
        if (address >= r.dataLo && address < r.dataHi && r.readOnly) Put(out, size, at, ", which is read only");
        return true;
    }
    return false;
}

}  // namespace hostsim::validate
