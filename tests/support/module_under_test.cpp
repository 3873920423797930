#include "tests/support/module_under_test.h"

#include <cstdlib>

namespace testsupport {
namespace {
std::string FromEnv(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : fallback;
}
}  // namespace

std::string BinDir() { return FromEnv("VARNEL_BIN_DIR", VARNEL_DEFAULT_BIN_DIR); }
std::string SourceDir() { return FromEnv("VARNEL_SOURCE_DIR", VARNEL_DEFAULT_SOURCE_DIR); }

std::string BuiltModulePath() {
#if defined(_WIN32)
    return BinDir() + "/VarnelKey.dll";
#else
    return BinDir() + "/libVarnelKey.so";
#endif
}

hostsim::LoadedModule& BuiltModule() {
    static std::unique_ptr<hostsim::LoadedModule> module = hostsim::LoadedModule::Load(BuiltModulePath());
    return *module;
}

}  // namespace testsupport
