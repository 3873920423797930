// Tests: hosting the module through a Session, as any program of the host's does.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "hostsim/core/instance.h"
#include "hostsim/core/service.h"
#include "hostsim/core/session.h"
#include "hostsim/services/services.h"
#include "hostsim/io/path.h"
#include "hostsim/codecs/codec.h"
#include "module/host/codes.h"
#include "tests/support/module_under_test.h"

namespace {

std::string Scratch(const std::string& name) {
    const std::filesystem::path dir = std::filesystem::path(testsupport::BinDir()) / "session-test-files";
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

// A picture whose every pixel differs from its neighbours.
hostsim::Image Pattern(uint32_t w, uint32_t h, uint8_t seed) {
    hostsim::Image picture;
    picture.width = w;
    picture.height = h;
    picture.rgba.resize(size_t{4} * w * h);
    for (size_t i = 0; i < picture.rgba.size(); ++i) picture.rgba[i] = uint8_t(i * 7 + seed + i / 13);
    return picture;
}

std::string WriteMatte(const std::string& name, const hostsim::Image& picture) {
    const std::string path = Scratch(name);
    hostsim::WriteImage(path, picture);
    return path;
}

TEST(Session, LearnsTheParametersAndTheMatchName) {
    auto session = testsupport::BuiltSession();
    EXPECT_EQ(session->MatchName(), testsupport::BuiltModule().Registration().matchName);
    const std::vector<hostsim::ParamInfo>& params = session->Params();
    ASSERT_EQ(params.size(), 3u);
    EXPECT_EQ(params[0].type, vk::kParamTypeArbitrary);
    EXPECT_EQ(params[1].type, vk::kParamTypePopup);
    EXPECT_EQ(params[1].choices.size(), 2u);
    EXPECT_EQ(params[2].type, vk::kParamTypeCheckbox);
    EXPECT_EQ(session->GetMethod(), hostsim::Method::Alpha);
    EXPECT_FALSE(session->Reverse());
    EXPECT_THROW(hostsim::ParseMethod("sideways"), hostsim::Error);
    EXPECT_NO_THROW(session->TearDown());
}

TEST(Session, RendersAndSaysWhetherTheMatteWasHad) {
    auto session = testsupport::BuiltSession();
    const hostsim::Image layer = Pattern(64, 36, 1);

    // No path: the layer passes through.
    hostsim::Frame frame = session->RenderFrame(layer);
    EXPECT_EQ(frame.result, vk::kErrNone);
    EXPECT_EQ(frame.output.rgba, layer.rgba);
    EXPECT_FALSE(frame.matteHad);
    EXPECT_EQ(frame.matteProblem, "");

    // A matte of the layer's size: colour kept, alpha from the matte.
    const hostsim::Image matte = Pattern(64, 36, 99);
    session->ChooseMatte(WriteMatte("session-matte.png", matte));
    frame = session->RenderFrame(layer);
    EXPECT_TRUE(frame.matteHad);
    for (size_t i = 0; i < layer.rgba.size(); i += 4) {
        ASSERT_EQ(frame.output.rgba[i], layer.rgba[i]) << i;
        ASSERT_EQ(frame.output.rgba[i + 3], matte.rgba[i + 3]) << i;
    }

    // A file that cannot be decoded: opaque black, and the host says why.
    const std::string broken = Scratch("session-broken.png");
    // Removed first: overwrite_existing is refused under Wine when the copy exists.
    std::filesystem::remove(broken);
    std::filesystem::copy_file(testsupport::SourceDir() + "/tests/render/inputs/truncated.png", broken);
    session->ChooseMatte(broken);
    frame = session->RenderFrame(layer);
    EXPECT_FALSE(frame.matteHad);
    EXPECT_NE(frame.matteProblem, "");
    EXPECT_EQ(frame.output.rgba[3], 255);
    EXPECT_EQ(frame.output.rgba[0] | frame.output.rgba[1] | frame.output.rgba[2], 0);

    // A stored path that is not UTF-8 (no file name on Windows can be made
    // of it): the host answers the module with a code, the frame is black.
    session->SetMattePath("\xFF\xFE-matte.png");
    frame = session->RenderFrame(layer);
    EXPECT_EQ(frame.result, vk::kErrNone);
    EXPECT_FALSE(frame.matteHad);
    EXPECT_EQ(frame.output.rgba[3], 255);

    EXPECT_THROW(session->ChooseMatte(std::string(300, 'x')), hostsim::Error);
    EXPECT_NO_THROW(session->TearDown());
}

TEST(Session, KeepsADecodedMatteWhileItsFileHoldsTheSameBytes) {
    const std::string path = WriteMatte("session-kept.png", Pattern(40, 30, 5));
    const hostsim::Image layer = Pattern(40, 30, 2);
    const uint64_t before = hostsim::MediaRendering::FileDecodes();
    hostsim::Frame first;
    for (int s = 0; s < 2; ++s) {
        auto session = testsupport::BuiltSession();
        session->ChooseMatte(path);
        for (int f = 0; f < 3; ++f) first = session->RenderFrame(layer);
    }
    EXPECT_EQ(hostsim::MediaRendering::FileDecodes() - before, 1u);

    // The same name with other pixels of the same size: decoded afresh.
    WriteMatte("session-kept.png", Pattern(40, 30, 6));
    auto session = testsupport::BuiltSession();
    session->ChooseMatte(path);
    const hostsim::Frame changed = session->RenderFrame(layer);
    EXPECT_EQ(hostsim::MediaRendering::FileDecodes() - before, 2u);
    EXPECT_NE(changed.output.rgba, first.output.rgba);
}

// Workers asking at once for a matte nobody has decoded yet share one
// decode; a file that cannot be decoded fails every one of them, and is
// decoded once it has changed.
TEST(Session, AMatteAskedForAtOnceIsDecodedOnce) {
    // Large enough that the decode outlasts the threads' start.
    const std::string path = WriteMatte("session-at-once.png", Pattern(1500, 1200, 7));
    const auto askAtOnce = [&] {
        constexpr size_t kThreads = 8;
        std::vector<std::thread> threads;
        std::vector<int> failed(kThreads, 0);
        std::vector<std::shared_ptr<const hostsim::KeptPicture>> got(kThreads);
        std::latch start(kThreads);
        for (size_t t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                start.arrive_and_wait();
                try {
                    got[t] = hostsim::Keep(path);
                } catch (const hostsim::Error&) {
                    failed[t] = 1;
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
        return std::pair{got, failed};
    };
    uint64_t before = hostsim::MediaRendering::FileDecodes();
    const auto [pictures, none] = askAtOnce();
    EXPECT_EQ(hostsim::MediaRendering::FileDecodes() - before, 1u);
    for (size_t t = 0; t < pictures.size(); ++t) {
        ASSERT_NE(pictures[t], nullptr);
        EXPECT_EQ(pictures[t], pictures[0]);
        EXPECT_EQ(none[t], 0);
    }
    EXPECT_EQ(pictures[0]->width, 1500u);

    {
        std::ofstream broken(hostsim::PathFromUtf8(path), std::ios::binary | std::ios::trunc);
        broken << "\x89PNG\r\n\x1a\n not a picture";
    }
    const auto [nothing, failed] = askAtOnce();
    for (size_t t = 0; t < nothing.size(); ++t) EXPECT_EQ(failed[t], 1) << "thread " << t;

    WriteMatte("session-at-once.png", Pattern(32, 32, 8));
    EXPECT_EQ(hostsim::Keep(path)->width, 32u);
}

TEST(Session, SessionsOnSeveralThreadsRenderAsOneDoes) {
    const std::string path = WriteMatte("session-threads.png", Pattern(50, 80, 3));
    const hostsim::Image layer = Pattern(120, 70, 4);
    auto render = [&](hostsim::Method method, bool reverse) {
        auto session = testsupport::BuiltSession();
        session->ChooseMatte(path);
        session->SetMethod(method);
        session->SetReverse(reverse);
        hostsim::Frame frame;
        for (int f = 0; f < 4; ++f) frame = session->RenderFrame(layer);
        session->TearDown();
        return frame.output.rgba;
    };
    const hostsim::FrameBytes serial = render(hostsim::Method::Luma, true);
    std::vector<hostsim::FrameBytes> results(6);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < results.size(); ++t) {
        threads.emplace_back([&, t] { results[t] = render(hostsim::Method::Luma, true); });
    }
    for (std::thread& thread : threads) thread.join();
    for (const hostsim::FrameBytes& result : results) EXPECT_EQ(result, serial);
}

}  // namespace

namespace {

// Whatever the host's own code throws inside any service (memory pressure,
// say) is answered with a code: the module sees an error, releases what it
// holds, and nothing crosses into it.
TEST(ServiceGuard, AnythingThrownInsideAServiceIsAnsweredWithACode) {
    const std::string matte = WriteMatte("guard-matte.png", Pattern(30, 20, 8));
    for (const hostsim::ServiceInfo& service : hostsim::Services()) {
        SCOPED_TRACE(std::string(service.name));
        hostsim::DialogHost::ResetHostLibraries();
        hostsim::Instance instance(testsupport::BuiltModule().Entry());
        instance.faults().FailCall(std::string(service.name), 0, hostsim::Faults::kThrowInHost);
        const bool setUp = instance.Call(vk::kCmdGlobalSetup) == vk::kErrNone;
        if (setUp && instance.Call(vk::kCmdParamsSetup) == vk::kErrNone) {
            (void)instance.dialog().ChooseMatte(matte);
            instance.worlds().MakeLayer(Pattern(64, 36, 1));
            instance.worlds().MakeOutput(64, 36);
            (void)instance.Call(vk::kCmdRender, nullptr, &instance.worlds().Output());
        }
        instance.faults().Reset();
        instance.params().ReleaseParams();
        if (setUp) (void)instance.Call(vk::kCmdGlobalSetdown);
        EXPECT_EQ(instance.balance().Leftovers(), "");
        hostsim::DialogHost::ResetHostLibraries();
    }
}

}  // namespace

namespace {

// A match name that is not UTF-8 (a hostile module file's) is refused in one
// line naming the project, not with the JSON library's own text.
TEST(Session, AProjectCannotHoldAMatchNameThatIsNotUtf8) {
    hostsim::Session session(testsupport::BuiltModule().Entry(), "Key \xFF\xFE");
    try {
        (void)session.ProjectText();
        ADD_FAILURE() << "saved";
    } catch (const hostsim::Error& e) {
        EXPECT_EQ(e.Kind(), hostsim::ErrorKind::Project);
        EXPECT_NE(std::string(e.what()).find("match name is not UTF-8"), std::string::npos) << e.what();
    }
    EXPECT_NO_THROW(session.TearDown());
}

}  // namespace
