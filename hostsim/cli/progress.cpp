/*
 * Reports a run's progress and messages on stderr. The methods that print from outside take one
 * mutex, so Print, Draw and Line can use the shared count and line width without locking again. A
 * message first wipes a redrawn progress line, and a later draw puts it back.
 */
#include "hostsim/cli/progress.h"

#include <algorithm>
#include <cstdio>

#if defined(_WIN32)
#include <io.h>
#define VARNEL_ISATTY(fd) _isatty(fd)
#else
#include <unistd.h>
#define VARNEL_ISATTY(fd) isatty(fd)
#endif

namespace varnelhost {

Progress::Show Progress::Choose(bool quiet, bool forced) {
    if (quiet) return Show::Nothing;
    // Descriptor 2 is stderr, where the output goes, so redirecting stdout changes nothing here.
    if (VARNEL_ISATTY(2)) return Show::Redrawn;
    return forced ? Show::Lines : Show::Nothing;
}

Progress::Progress(size_t total, Show show, bool quiet)
    : total_(total), show_(show), quiet_(quiet), start_(std::chrono::steady_clock::now()), lastDraw_(start_) {}

double Progress::Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

std::string Progress::Line() const {
    const double seconds = Seconds();
    const double fps = seconds > 0 ? double(done_) / seconds : 0;
    char text[128];
    // The time left uses the average rate so far: 30 of 120 frames in 10 s is 3.0 fps, and 90 / 3
    // gives 30.0 s left. Without a rate, or at the end, the elapsed time stands there instead.
    if (done_ > 0 && done_ < total_ && fps > 0) {
        std::snprintf(text, sizeof text, "frames %zu/%zu  %.1f fps  %.1f s left", done_, total_, fps,
                      double(total_ - done_) / fps);
    } else {
        std::snprintf(text, sizeof text, "frames %zu/%zu  %.1f fps  %.1f s", done_, total_, fps, seconds);
    }
    return text;
}

void Progress::Print(const std::string& line) {
    if (drawnWidth_ > 0) {
        // Wipe the progress line, print, and let the next frame redraw it.
        std::fprintf(stderr, "\r%*s\r", int(drawnWidth_), "");
        drawnWidth_ = 0;
    }
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

void Progress::Draw(bool force) {
    const auto now = std::chrono::steady_clock::now();
    if (show_ == Show::Redrawn) {
        // At most ten redraws a second; FrameDone forces the last one so that the final count
        // shows.
        if (!force && now - lastDraw_ < std::chrono::milliseconds(100)) return;
        const std::string line = Line();
        // Blanks cover the tail of a longer earlier line: 40 columns drawn and 36 now adds 4.
        std::fprintf(stderr, "\r%s%*s", line.c_str(),
                     drawnWidth_ > line.size() ? int(drawnWidth_ - line.size()) : 0, "");
        std::fflush(stderr);
        drawnWidth_ = std::max(drawnWidth_, line.size());
    } else if (show_ == Show::Lines) {
        if (!force && now - lastDraw_ < std::chrono::seconds(2)) return;
        std::fprintf(stderr, "%s\n", Line().c_str());
        std::fflush(stderr);
    } else {
        return;
    }
    lastDraw_ = now;
}

void Progress::FrameDone() {
    const std::lock_guard<std::mutex> lock(mutex_);
    ++done_;
    Draw(done_ == total_);
}

void Progress::Error(const std::string& line) {
    const std::lock_guard<std::mutex> lock(mutex_);
    Print("varnel-host: " + line);
}

void Progress::Note(const std::string& line) {
    // Read before locking, as quiet_ keeps its value after construction.
    if (quiet_) return;
    const std::lock_guard<std::mutex> lock(mutex_);
    Print("varnel-host: " + line);
}

void Progress::Status(const std::string& line) {
    if (quiet_) return;
    const std::lock_guard<std::mutex> lock(mutex_);
    Print(line);
}

void Progress::Finish() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (show_ == Show::Redrawn && drawnWidth_ > 0) {
        std::fprintf(stderr, "\n");
        drawnWidth_ = 0;
    }
}

}  // namespace varnelhost
