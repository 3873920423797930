// Frame patterns and frame lists, as video tools name them.
//
//   shot.%04d.png   printf style: %d, %0Nd (at most 9 digits of padding); %% is a percent sign
//   shot.####.png   a run of N '#' is N digits, zero-padded
//
// A name without a counter is a still: every frame names the same file.
// Frame lists: "7", "1-100", "1-100x2" (every second), "1,5,9-12", in any
// mix; the frames come out ascending, each once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace varnelhost {

// The largest frame number and the most frames one list may name.
constexpr int64_t kMaxFrameNumber = 999'999'999;
constexpr size_t kMaxFrameCount = 1'000'000;

class FramePattern {
public:
    // Throws CommandFailure (bad arguments) for a second counter, a counter
    // in the folder part or a '%' form other than those above.
    static FramePattern Parse(const std::string& utf8Text);

    bool IsSequence() const { return sequence_; }
    const std::string& Text() const { return text_; }
    // The file of one frame; a still's own name for every frame.
    std::string Name(int64_t frame) const;
    // Whether a file name (no folder) is this pattern's name of some frame,
    // written exactly as Name writes it; the frame in *frame.
    bool MatchesFileName(const std::string& fileName, int64_t* frame) const;
    // The folder the frames lie in ("" for the current one).
    std::string Folder() const;
    // The frames whose files exist in the folder, ascending. Throws
    // CommandFailure (unreadable input) when the folder cannot be listed.
    std::vector<int64_t> FramesOnDisk() const;

private:
    std::string text_;
    std::string prefix_;  // before the counter (folder included), with "%%" read as '%'
    std::string suffix_;  // after it
    int width_ = 0;       // zero-padded to this many digits
    bool sequence_ = false;
};

// Parses a frame list. Throws CommandFailure (bad arguments) naming the fault.
std::vector<int64_t> ParseFrameList(const std::string& text);

}  // namespace varnelhost
