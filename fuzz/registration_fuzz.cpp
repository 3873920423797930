// Any bytes, taken once as a registration list and once as a module file
// whose .pipl section is decoded: only LoadError may come out, and nothing is
// read past the data.
#include <cstddef>
#include <cstdint>
#include <span>

#include "hostsim/loader/module_file.h"
#include "hostsim/loader/registration.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    try {
        (void)hostsim::DecodeRegistration(bytes);
    } catch (const hostsim::LoadError&) {
    }
    try {
        if (const auto section = hostsim::FindElfSection(bytes, ".pipl")) (void)hostsim::DecodeRegistration(*section);
    } catch (const hostsim::LoadError&) {
    }
    return 0;
}
