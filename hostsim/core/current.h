// The instance whose command is running on this thread. Callbacks that carry
// no effect reference (NewHandle, FormatText, Acquire...) find their instance here.
#pragma once

#include "module/host/basic_types.h"

namespace hostsim {

class Instance;

// The instance inside whose Call this thread is, or null.
Instance* CurrentInstance();

// The instance for a callback: the running one. Aborts with a message when a
// callback arrives outside any command, which is a fault of the module.
Instance& RequireCurrent(const char* service);

// The instance an effect reference names (the running one, checked).
Instance& InstanceOf(vk::EffectRef effectRef, const char* service);

class CurrentScope {
public:
    explicit CurrentScope(Instance* instance);
    ~CurrentScope();
    CurrentScope(const CurrentScope&) = delete;
    CurrentScope& operator=(const CurrentScope&) = delete;

private:
    Instance* previous_;
};

}  // namespace hostsim
