// Concurrency: the same frames rendered serially in one instance, then on N
// threads at once in N instances of the one loaded module, then by one
// instance handed from thread to thread (the contract's one thread at a
// time): every frame equal to its serial render, the serial ones equal to
// the reference key.
#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "hostsim/core/instance.h"
#include "hostsim/services/services.h"
#include "hostsim/validate/check.h"
#include "hostsim/validate/context.h"
#include "hostsim/validate/matte_files.h"
#include "hostsim/validate/scenarios.h"
#include "hostsim/validate/session_support.h"

namespace hostsim::validate {
namespace {

struct Job {
    Image layer;
    size_t matte;  // index into the mattes
    int32_t method, reverse;
};

struct Matte {
    MatteDesign design;
    Image picture;
    std::string path;
};

Frame RenderJob(Session& session, const std::vector<Matte>& mattes, const Job& job) {
    session.instance().params().Value(session.instance().params().IndexOf(vk::kParamTypePopup)).u.popup.value =
        job.method;
    session.SetReverse(job.reverse != 0);
    FrameOptions options;
    options.registeredMatte = mattes[job.matte].path;  // one file a frame, as in a matte sequence
    return session.RenderFrame(job.layer, options);
}

void RunConcurrency(Context& context) {
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
    const size_t frames = context.Level() >= 4 ? 32 : 16;
    std::mt19937_64 random(context.Seed() * 131 + 5);
    MatteFiles files(context.WorkDir());
    std::vector<Matte> mattes;
    for (int i = 0; i < 3; ++i) {
        const uint64_t seed = random();  // drawn for every matte, so the layers that follow stay the same
        const MatteDesign d = i == 0 ? NoiseDesign(48, 32, seed) : QuadrantDesign(uint32_t(30 + 20 * i), uint32_t(50 - 10 * i));
        Matte m{d, MattePicture(d), {}};
        m.path = files.Write(m.picture);
        mattes.push_back(std::move(m));
    }
    std::vector<Job> jobs;
    for (size_t i = 0; i < frames; ++i) {
        Job job;
        job.matte = i % mattes.size();
        // The noise matte's frames have its size, so that it is used as decoded.
        const bool asDecoded = job.matte == 0;
        const uint32_t w = asDecoded ? 48 : uint32_t(8 + random() % 120), h = asDecoded ? 32 : uint32_t(8 + random() % 90);
        job.layer = NoiseLayer(w, h, random());
        job.method = int32_t(1 + random() % 2);
        job.reverse = int32_t(random() % 2);
        jobs.push_back(std::move(job));
    }

    // Serial, and checked against the reference.
    context.Step("serial", std::to_string(frames) + " frames in one instance");
    std::vector<FrameBytes> serial(frames);
    {
        std::unique_ptr<Session> session = FreshSession(context);
        session->SetMattePath(mattes[0].path);
        std::vector<std::string> problems;
        for (size_t i = 0; i < frames; ++i) {
            const Job& job = jobs[i];
            const Matte& m = mattes[job.matte];
            const Frame frame = RenderJob(*session, mattes, job);
            serial[i] = frame.output.rgba;
            const reference::Placement placement = reference::PlaceMatte(
                job.layer.width, job.layer.height, {}, m.design.width, m.design.height, 1, 1);
            const MatteWorld world = placement.identity
                                         ? DecodedMatte(m.picture)
                                         : FittedMatte(m.design, job.layer.width, job.layer.height, placement.destination);
            if (frame.result != vk::kErrNone) problems.push_back("frame " + std::to_string(i) + ": " + CodeName(frame.result));
            if (const std::string diff = CheckFrame(frame, FrameKind::Keyed, &world, job.method, job.reverse); !diff.empty())
                problems.push_back("frame " + std::to_string(i) + ": " + diff);
        }
        GiveBack(*session, problems);
        context.AddRuns(frames);
        if (!problems.empty()) {
            context.Fail("serial", Joined(problems));
            return;
        }
    }

    // N instances on N threads at once; each renders every frame, starting elsewhere.
    if (context.Wants("instances")) {
        context.Step("instances", std::to_string(threads) + " instances rendering on " + std::to_string(threads) +
                                      " threads at once");
        std::vector<std::unique_ptr<Session>> sessions;
        for (unsigned t = 0; t < threads; ++t) {
            sessions.push_back(FreshSession(context, t % 2 == 0 ? vk::kAppIdHlDn : vk::kAppIdHHdn));
            sessions.back()->SetMattePath(mattes[0].path);
        }
        std::vector<std::vector<std::string>> found(threads);
        std::vector<std::thread> pool;
        for (unsigned t = 0; t < threads; ++t) {
            pool.emplace_back([&, t] {
                try {
                    for (size_t k = 0; k < frames; ++k) {
                        const size_t i = (k + t * 5) % frames;
                        const Frame frame = RenderJob(*sessions[t], mattes, jobs[i]);
                        if (frame.result != vk::kErrNone || frame.output.rgba != serial[i])
                            found[t].push_back("instance " + std::to_string(t + 1) + ", frame " + std::to_string(i) +
                                               ": differs from the serial render");
                    }
                } catch (const std::exception& e) {
                    found[t].push_back(e.what());
                }
            });
        }
        for (std::thread& t : pool) t.join();
        std::vector<std::string> problems;
        for (auto& f : found) problems.insert(problems.end(), f.begin(), f.end());
        for (auto& s : sessions) GiveBack(*s, problems);
        context.AddRuns(threads * frames);
        if (!problems.empty()) context.Fail("instances", Joined(problems));
    }

    // One instance, one thread at a time, a different thread for every frame.
    if (context.Wants("hand-off")) {
        context.Step("hand-off", "one instance handed from thread to thread");
        std::unique_ptr<Session> session = FreshSession(context);
        session->SetMattePath(mattes[0].path);
        std::vector<std::string> problems;
        for (size_t i = 0; i < frames; ++i) {
            Frame frame;
            std::thread([&] { frame = RenderJob(*session, mattes, jobs[i]); }).join();
            if (frame.result != vk::kErrNone || frame.output.rgba != serial[i])
                problems.push_back("frame " + std::to_string(i) + ": differs from the serial render");
        }
        GiveBack(*session, problems);
        context.AddRuns(frames);
        if (!problems.empty()) context.Fail("hand-off", Joined(problems));
    }
}

const Registrar kConcurrency{{
    .name = "concurrency",
    .order = 70,
    .level = 3,
    .summary = "renders on N threads at once in separate instances, and one instance handed between threads: "
               "every frame equal to its serial render",
    .run = &RunConcurrency,
    .weight = 2,
}};

}  // namespace
}  // namespace hostsim::validate
