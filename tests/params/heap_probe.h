// The test program's own operator new: counts the blocks made while a probe
// is armed, and can refuse the n-th allocation, so that every path where the
// module's heap says no can be walked and checked for leaks.
#pragma once

#include <cstddef>

namespace heapprobe {

// Starts counting; refuseAt = n refuses the n-th allocation from now (0: none).
void Arm(int refuseAt = 0);
// Stops counting.
void Disarm();
// Allocations asked for since Arm (the refused one included).
int Calls();
// Blocks made since Arm and not yet freed.
int Live();

// Arms for its lifetime.
class Scope {
public:
    explicit Scope(int refuseAt = 0) { Arm(refuseAt); }
    ~Scope() { Disarm(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};

}  // namespace heapprobe
