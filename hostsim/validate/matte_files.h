// The matte files a check makes for its cases, one new file name each (the
// host keeps decoded pictures by file, name, size and time), written the way
// the host writes pictures.
#pragma once

#include <string>

#include "hostsim/codecs/image.h"

namespace hostsim::validate {

class MatteFiles {
public:
    explicit MatteFiles(std::string folder) : folder_(std::move(folder)) {}

    // Writes the picture (RGBA, rows top first; its pixel aspect stated in
    // the file) and returns the file's path. Large pictures are written
    // uncompressed. Throws hostsim::Error (Output).
    std::string Write(const Image& picture);
    // A file the host cannot decode, and a name with no file.
    std::string Undecodable();
    std::string Missing();

private:
    std::string NextName(const char* extension);
    std::string folder_;
    unsigned next_ = 0;
};

}  // namespace hostsim::validate
