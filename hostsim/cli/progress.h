// What a render run says on stderr while it works: errors always, one line
// each; status lines unless quiet; and progress (frames done of total,
// frames a second, time left) as one line redrawn in place on a terminal, or
// as a plain line every few seconds when asked for off a terminal.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>

namespace varnelhost {

class Progress {
public:
    enum class Show { Nothing, Redrawn, Lines };
    // Redrawn when stderr is a terminal, Lines when forced there, else Nothing; quiet wins.
    static Show Choose(bool quiet, bool forced);

    Progress(size_t total, Show show, bool quiet);
    // Any thread.
    void FrameDone();
    void Error(const std::string& line);
    void Note(const std::string& line);  // warnings and notes: shown unless quiet
    void Status(const std::string& line);
    // The last progress line is finished (a terminal's line kept, then a newline).
    void Finish();
    double Seconds() const;

private:
    void Print(const std::string& line);  // under the lock
    void Draw(bool force);                // under the lock
    std::string Line() const;

    std::mutex mutex_;
    size_t total_;
    size_t done_ = 0;
    Show show_;
    bool quiet_;
    size_t drawnWidth_ = 0;  // what the redrawn line occupies now, 0 when none
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastDraw_;
};

}  // namespace varnelhost
