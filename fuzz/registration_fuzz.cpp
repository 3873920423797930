// Any bytes, taken as a registration list and as an ELF or PE module file
// whose list is decoded: only LoadError may come out, and nothing is read past
// the data. Seeds: fuzz/corpus (a list, an ELF object and a resource-only DLL).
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
    try {
        if (const auto resource = hostsim::FindPeResource(bytes, u"PIPL", 16000))
            (void)hostsim::DecodeRegistration(*resource);
    } catch (const hostsim::LoadError&) {
    }
    return 0;
}
