// Running one check part in a child process: the program itself started
// again with the hidden part mode, its two pipes read as it goes, killed
// when it stays silent too long. posix_spawn on Linux, CreateProcessW on
// Windows (Wine included).
#pragma once

#include <string>
#include <vector>

namespace hostsim::validate {

struct ChildRun {
    enum class End { Exited, Signalled, Silent, NotStarted };
    End end = End::NotStarted;
    int code = 0;                    // exit code, or the signal's number
    std::vector<std::string> lines;  // the protocol lines, in order
    std::string errors;              // its stderr (the start and the end of it when long)
    double seconds = 0;
    std::string why;                 // End::NotStarted: the reason
};

// This program's own path (/proc/self/exe, GetModuleFileNameW).
std::string ProgramPath();

// Starts program with args (UTF-8), collects its output, and kills it once
// it has written nothing for silenceSeconds.
ChildRun RunChild(const std::string& program, const std::vector<std::string>& args, double silenceSeconds);

// "SIGSEGV" for 11, the exception's name for a Windows exception code.
std::string EndName(const ChildRun& run);

}  // namespace hostsim::validate
