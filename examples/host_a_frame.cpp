// The smallest host of the module: load it, choose a matte, key a frame.
//   host_a_frame MODULE LAYER MATTE OUT
#include <cstdio>

#include "hostsim/codecs/codec.h"
#include "hostsim/core/session.h"
#include "hostsim/loader/module_loader.h"

int main(int argc, char** argv) try {
    if (argc != 5) return 2;
    auto module = hostsim::LoadedModule::Load(argv[1]);  // the registration list first, then the code
    hostsim::Session session(*module);                    // global and parameter set-up
    session.ChooseMatte(argv[3]);                         // through the effect's own dialog
    session.SetMethod(hostsim::Method::Luma);
    const hostsim::Frame frame = session.RenderFrame(hostsim::ReadImage(argv[2]));
    hostsim::WriteImage(argv[4], frame.output);           // the format follows the extension
    session.TearDown();                                   // global set-down; throws if anything was left
    return frame.result;
} catch (const hostsim::Error& e) {
    std::fprintf(stderr, "host_a_frame: %s\n", e.what());
    return 1;
}
