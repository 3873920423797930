// A render as the stand-in host makes it: the built module set up, a layer,
// an output and a matte file, and the pictures the tests write for it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hostsim/core/instance.h"
#include "hostsim/services/services.h"
#include "hostsim/codecs/codec.h"
#include "hostsim/services/worlds.h"
#include "hostsim/services/parameters.h"
#include "tests/support/module_under_test.h"

namespace rendertest {

// A folder under the bin folder for the pictures a test program writes.
std::string ScratchDir();

// Writes an RGBA PNG; with a pixel aspect other than 1/1 it carries a pHYs
// chunk stating it. Returns the path.
std::string WritePicture(const std::string& name, const hostsim::Image& picture);
// A picture of one colour (RGBA).
hostsim::Image Solid(uint32_t width, uint32_t height, uint8_t r, uint8_t g, uint8_t b, uint8_t a,
                     uint32_t parNum = 1, uint32_t parDen = 1);

// BGRA layer pixels whose colour bytes differ pixel to pixel and whose alpha is 77.
std::vector<uint8_t> PatternLayer(uint32_t width, uint32_t height);

class Scene {
public:
    Scene();
    ~Scene();

    hostsim::Instance& instance() { return instance_; }
    hostsim::Worlds& worlds() { return instance_.worlds(); }
    hostsim::Session& session() { return *session_; }
    // Sets the layer (pattern) and an output of the same size.
    void Layer(uint32_t width, uint32_t height);
    // The matte path as the dialog would leave it: the stored value and the
    // registration under "Varnel".
    void Matte(const std::string& path);
    // Sends the render command with the output; journal and message cleared first.
    int32_t Render();
    // Worlds, suites and misuse back to zero.
    std::string Leftovers();

    std::vector<uint8_t> layerPixels;

private:
    std::unique_ptr<hostsim::Session> session_;
    hostsim::Instance& instance_;
};

}  // namespace rendertest
