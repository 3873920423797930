/*
 * Keeps one current-instance pointer for each thread; CurrentScope sets and restores it, and the
 * lookups read it.
 */
#include "hostsim/core/current.h"

#include <cstdio>
#include <cstdlib>

#include "hostsim/core/instance.h"

namespace hostsim {
namespace {
thread_local Instance* tCurrent = nullptr;
}

Instance* CurrentInstance() { return tCurrent; }

Instance& RequireCurrent(const char* service) {
    if (tCurrent == nullptr) {
        std::fprintf(stderr, "hostsim: %s called outside any command\n", service);
        std::abort();
    }
    return *tCurrent;
}

Instance& InstanceOf(vk::EffectRef effectRef, const char* service) {
    Instance& current = RequireCurrent(service);
    if (current.EffectRef() != effectRef) {
        std::fprintf(stderr, "hostsim: %s called with a foreign effect reference\n", service);
        std::abort();
    }
    return current;
}

// The old pointer is saved before it is overwritten, so scopes nest: a scope for B opened while A
// runs gives A back when it ends.
CurrentScope::CurrentScope(Instance* instance) : previous_(tCurrent) { tCurrent = instance; }
CurrentScope::~CurrentScope() { tCurrent = previous_; }

}  // namespace hostsim
