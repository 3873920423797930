/*
 * Finds the built module and its host program, loads the module once for the whole test process,
 * and runs the host program through the shell. Folders come from the environment or from defaults
 * set at build time, and the module and program paths are built on them. Sessions are made on the
 * one shared module. The two run functions differ in where they send the streams and share one
 * helper that deals with the platform's shell.
 */
#include "tests/support/module_under_test.h"

#include "hostsim/io/path.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/wait.h>
#endif

namespace testsupport {
namespace {
std::string FromEnv(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    // A variable that is set but empty counts as unset, so the fallback applies.
    return value != nullptr && *value != '\0' ? value : fallback;
}
}  // namespace

std::string BinDir() { return FromEnv("VARNEL_BIN_DIR", VARNEL_DEFAULT_BIN_DIR); }
std::string SourceDir() { return FromEnv("VARNEL_SOURCE_DIR", VARNEL_DEFAULT_SOURCE_DIR); }

std::string BuiltModulePath() { return BinDir() + "/" + hostsim::kModuleFileName; }

std::unique_ptr<hostsim::Session> BuiltSession(hostsim::SessionOptions options) {
    return std::make_unique<hostsim::Session>(BuiltModule(), std::move(options));
}

hostsim::LoadedModule& BuiltModule() {
    // Loaded on the first call and kept until the process ends. Later calls return the same
    // object, so a changed module path has no effect after that.
    static std::unique_ptr<hostsim::LoadedModule> module = hostsim::LoadedModule::Load(BuiltModulePath());
    return *module;
}

std::filesystem::path PathOf(const std::string& utf8) { return hostsim::PathFromUtf8(utf8); }

// Binary mode keeps line ends as they are in the file. A file that cannot be opened gives an empty
// string, not an error.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

namespace {

// varnel-host with its arguments and a shell redirection; shellPrefix runs
// first in the same shell (POSIX only).
int RunRedirected(const std::string& arguments, const std::string& redirect, const std::string& shellPrefix = "") {
#if defined(_WIN32)
    (void)shellPrefix;
    // cmd /c drops the outer pair of quotes and keeps the inner ones.
    const std::string command = "\"\"" + BinDir() + "/varnel-host.exe\" " + arguments + redirect + "\"";
    // The first call asks for the length, which includes the terminating zero because -1 was
    // passed; the second fills the buffer.
    const int n = MultiByteToWideChar(CP_UTF8, 0, command.c_str(), -1, nullptr, 0);
    std::wstring wide(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, command.c_str(), -1, wide.data(), n);
    return _wsystem(wide.c_str());
#else
    const std::string command = shellPrefix + "\"" + BinDir() + "/varnel-host\" " + arguments + redirect;
    const int status = std::system(command.c_str());
    // system() returns a wait status, not the exit code. If the shell did not exit normally the
    // result is -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

}  // namespace

int RunVarnelHost(const std::string& arguments, const std::string& outputFile, bool errorsOnly) {
#if defined(_WIN32)
    const char* discard = "NUL";
#else
    const char* discard = "/dev/null";
#endif
    // The order of redirections matters: output goes to the file first and 2>&1 then follows it.
    // The other way round, errors would go to the old output.
    return RunRedirected(arguments, errorsOnly ? std::string(" >") + discard + " 2>\"" + outputFile + "\""
                                               : " >\"" + outputFile + "\" 2>&1");
}

int RunVarnelHostStreams(const std::string& arguments, const std::string& stdoutFile, const std::string& stderrFile,
                         const std::string& shellPrefix) {
    return RunRedirected(arguments, " >\"" + stdoutFile + "\" 2>\"" + stderrFile + "\"", shellPrefix);
}

}  // namespace testsupport
