// The BasicSuite broker: suites registered by name and version, handed out
// through Acquire and taken back through Release.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "module/host/callbacks.h"

namespace hostsim {

class Instance;

class SuiteBroker {
public:
    // Error code Acquire returns for a suite it does not have.
    static constexpr int32_t kErrNoSuite = 516;

    explicit SuiteBroker(Instance& owner);

    void Offer(const std::string& name, int32_t version, const void* table);
    void Withdraw(const std::string& name, int32_t version);
    const void* Find(const std::string& name, int32_t version) const;

    // The table handed to the module in InData.
    vk::BasicSuite* Table() { return &table_; }

private:
    static int32_t Acquire(const char* name, int32_t version, const void** suite);
    static int32_t Release(const char* name, int32_t version);

    Instance& owner_;
    vk::BasicSuite table_{};
    std::map<std::pair<std::string, int32_t>, const void*> suites_;
    std::map<std::pair<std::string, int32_t>, int64_t> outstanding_;
};

}  // namespace hostsim
