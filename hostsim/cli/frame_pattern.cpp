/*
 * Turns a name with one frame counter, written %d, %0Nd or a run of #, into file names and back,
 * and reads the lists given to --frames. Parse splits the text around the counter into prefix_ and
 * suffix_; Name joins them around a number, and MatchesFileName undoes that, which FramesOnDisk
 * uses to find the frames present in Folder. FramesOnDisk and ParseFrameList both return ascending
 * numbers without duplicates.
 */
#include "hostsim/cli/frame_pattern.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <system_error>

#include "hostsim/cli/commands.h"
#include "hostsim/io/path.h"

namespace varnelhost {
namespace {

[[noreturn]] void BadPattern(const std::string& text, const std::string& fault) {
    throw CommandFailure(text + ": " + fault, kExitUsage);
}

[[noreturn]] void BadList(const std::string& text, const std::string& fault) {
    throw CommandFailure("--frames " + text + ": " + fault, kExitUsage);
}

bool IsSeparator(char c) {
#if defined(_WIN32)
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

// The place of the last folder separator, npos when there is none.
size_t LastSeparator(const std::string& path) {
    size_t slash = std::string::npos;
    for (size_t i = 0; i < path.size(); ++i)
        if (IsSeparator(path[i])) slash = i;
    return slash;
}

// A frame number of the list: digits only, within kMaxFrameNumber.
int64_t FrameNumber(const std::string& list, const std::string& part) {
    int64_t value = 0;
    const char* first = part.data();
    const char* last = first + part.size();
    // from_chars accepts a minus sign, so the digit test below is what rejects it. On overflow it
    // still moves end past all the digits, so such a number passes the first test and gets the
    // message about the range.
    const auto [end, ec] = std::from_chars(first, last, value);
    if (part.empty() || !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        end != last) {
        BadList(list, "'" + part + "' is not a frame number");
    }
    if (ec != std::errc() || value > kMaxFrameNumber) {
        BadList(list, "'" + part + "' is beyond the last frame number, " + std::to_string(kMaxFrameNumber));
    }
    return value;
}

}  // namespace

// side points at prefix_ until the counter is met and at suffix_ after it, so literal characters
// land on the proper side. shot.%04d.png gives "shot.", width 4 and ".png"; a plain %d has width
// 0, meaning no padding.
FramePattern FramePattern::Parse(const std::string& utf8Text) {
    FramePattern pattern;
    pattern.text_ = utf8Text;
    std::string* side = &pattern.prefix_;
    for (size_t i = 0; i < utf8Text.size();) {
        const char c = utf8Text[i];
        size_t width = 0;
        size_t length = 0;
        if (c == '%') {
            if (i + 1 < utf8Text.size() && utf8Text[i + 1] == '%') {
                *side += '%';
                i += 2;
                continue;
            }
            // %d or %0Nd
            size_t j = i + 1;
            if (j < utf8Text.size() && utf8Text[j] == '0') {
                ++j;
                while (j < utf8Text.size() && utf8Text[j] >= '0' && utf8Text[j] <= '9') {
                    width = width * 10 + size_t(utf8Text[j] - '0');
                    // Checked at each digit, so a long run cannot overflow width: %012d stops at
                    // 12.
                    if (width > 9) BadPattern(utf8Text, "at most 9 digits of padding");
                    ++j;
                }
                // %0d is refused here, and %4d by the next test, as its 4 is not the letter d.
                if (width == 0) BadPattern(utf8Text, "expected %d or %0Nd");
            }
            if (j >= utf8Text.size() || utf8Text[j] != 'd') {
                BadPattern(utf8Text, "expected %d or %0Nd (a lone percent sign is written %%)");
            }
            length = j + 1 - i;
        } else if (c == '#') {
            while (i + length < utf8Text.size() && utf8Text[i + length] == '#') ++length;
            width = length;
            if (width > 9) BadPattern(utf8Text, "at most 9 digits in a run of '#'");
        } else {
            *side += c;
            ++i;
            continue;
        }
        if (pattern.sequence_) BadPattern(utf8Text, "more than one frame counter");
        pattern.sequence_ = true;
        pattern.width_ = int(width);
        side = &pattern.suffix_;
        i += length;
    }
    // A separator after the counter would put the number in a folder's name, while FramesOnDisk
    // lists one fixed folder.
    if (pattern.sequence_ && std::any_of(pattern.suffix_.begin(), pattern.suffix_.end(), IsSeparator)) {
        BadPattern(utf8Text, "the frame counter must be in the file name, not in a folder");
    }
    return pattern;
}

std::string FramePattern::Name(int64_t frame) const {
    if (!sequence_) return text_;
    std::string digits = std::to_string(frame);
    // The width is a minimum: with 4, frame 12 becomes 0012 and 12345 stays as it is.
    if (digits.size() < size_t(width_)) digits.insert(0, size_t(width_) - digits.size(), '0');
    return prefix_ + digits + suffix_;
}

// Empty when there is no separator, which FramesOnDisk takes as the current folder. A slash at the
// very start is kept, so /shot.%d.png gives "/".
std::string FramePattern::Folder() const {
    const std::string& whole = sequence_ ? prefix_ : text_;
    const size_t slash = LastSeparator(whole);
    if (slash == std::string::npos) return "";
    return slash == 0 ? whole.substr(0, 1) : whole.substr(0, slash);
}

bool FramePattern::MatchesFileName(const std::string& fileName, int64_t* frame) const {
    if (!sequence_) return false;
    // Without a separator npos + 1 wraps to 0, which keeps the whole prefix.
    const std::string head = prefix_.substr(LastSeparator(prefix_) + 1);
    // Demands at least one character for the number and keeps head and suffix_ from overlapping,
    // so the lengths subtracted below cannot wrap.
    if (fileName.size() <= head.size() + suffix_.size()) return false;
    if (fileName.compare(0, head.size(), head) != 0) return false;
    if (fileName.compare(fileName.size() - suffix_.size(), suffix_.size(), suffix_) != 0) return false;
    const std::string digits = fileName.substr(head.size(), fileName.size() - head.size() - suffix_.size());
    // Ten digits fit in a long long, so stoll cannot go out of range.
    if (digits.size() > 10 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    const int64_t value = std::stoll(digits);
    if (value > kMaxFrameNumber) return false;
    // Only the exact spelling Name gives: "shot.01.png" is not frame 1 of shot.%04d.png.
    std::string canonical = std::to_string(value);
    if (canonical.size() < size_t(width_)) canonical.insert(0, size_t(width_) - canonical.size(), '0');
    if (canonical != digits) return false;
    *frame = value;
    return true;
}

std::vector<int64_t> FramePattern::FramesOnDisk() const {
    namespace fs = std::filesystem;
    std::vector<int64_t> frames;
    if (!sequence_) return frames;
    const std::string folder = Folder();
    std::error_code ec;
    fs::directory_iterator it(hostsim::PathFromUtf8(folder.empty() ? "." : folder), ec);
    if (ec) throw CommandFailure(text_ + ": cannot list " + (folder.empty() ? "." : folder) + ": " + ec.message(), kExitInput);
    // A failing increment sets ec and turns the iterator into the end one, so the loop stops and
    // the check after it reports the error.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        int64_t frame = 0;
        if (MatchesFileName(hostsim::Utf8FromPath(it->path().filename()), &frame)) frames.push_back(frame);
    }
    if (ec) throw CommandFailure(text_ + ": cannot list " + (folder.empty() ? "." : folder) + ": " + ec.message(), kExitInput);
    std::sort(frames.begin(), frames.end());
    frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
    return frames;
}

// Each item is a number, a range or a range with a step: 1-10x3,20 gives 1, 4, 7, 10 and 20. A
// step needs a range, so 5x2 is refused, as is -5, whose first number is empty.
std::vector<int64_t> ParseFrameList(const std::string& text) {
    if (text.empty()) BadList(text, "an empty list");
    std::vector<int64_t> frames;
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (item.empty()) BadList(text, "an empty item");
        const size_t dash = item.find('-');
        if (dash == std::string::npos) {
            frames.push_back(FrameNumber(text, item));
        } else {
            const size_t x = item.find('x', dash);
            const int64_t first = FrameNumber(text, item.substr(0, dash));
            const int64_t last =
                FrameNumber(text, item.substr(dash + 1, x == std::string::npos ? std::string::npos : x - dash - 1));
            const int64_t step = x == std::string::npos ? 1 : FrameNumber(text, item.substr(x + 1));
            if (last < first) BadList(text, "'" + item + "' runs backwards");
            if (step == 0) BadList(text, "'" + item + "' has a step of 0");
            // Counted before anything is added, so a huge range takes no memory: 1-10x3 counts 9 /
            // 3 + 1 = 4. The subtraction cannot wrap, since the check after each item holds the
            // size to kMaxFrameCount. Duplicates count too, as they are removed at the end.
            if (uint64_t((last - first) / step) + 1 > kMaxFrameCount - frames.size()) {
                BadList(text, "more than " + std::to_string(kMaxFrameCount) + " frames");
            }
            for (int64_t f = first; f <= last; f += step) frames.push_back(f);
        }
        if (frames.size() > kMaxFrameCount) BadList(text, "more than " + std::to_string(kMaxFrameCount) + " frames");
        if (comma == std::string::npos) break;
        // After a trailing comma start equals the text's size, so the next item is empty and is
        // refused.
        start = comma + 1;
    }
    std::sort(frames.begin(), frames.end());
    frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
    return frames;
}

}  // namespace varnelhost
