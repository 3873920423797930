// Memory the module must stay inside: a block whose last byte is followed by
// an inaccessible page, with another before its first byte (mprotect'ed on
// Linux, VirtualProtect'ed on Windows). A read or write past either end
// stops the child at once; its crash handler asks DescribeFault which buffer
// was overrun and by how much.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hostsim::validate {

class GuardedBuffer {
public:
    // size usable bytes (0 allowed); name says what they are in a crash report.
    GuardedBuffer(size_t size, const char* name);
    ~GuardedBuffer();
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    // The module may read but not write (its input layer).
    void MakeReadOnly();
    void MakeWritable();
    // The bytes between the start of the first page and data() cannot be
    // guarded; they hold a pattern, and this says whether it is still there.
    bool SlackIntact() const;

private:
    void Protect(bool writable);

    uint8_t* base_ = nullptr;  // the first guard page
    size_t total_ = 0;         // every page, guards included
    size_t page_ = 0;
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    int slot_ = -1;
};

// Writes into out (at most size bytes, NUL-terminated) what the address hits:
// "past the end of the output by 0 bytes", "into the layer, which is read
// only". False when it is no guarded buffer's. Safe to call from a signal
// handler: no allocation, no locks.
bool DescribeFault(uintptr_t address, bool write, char* out, size_t size);

}  // namespace hostsim::validate
