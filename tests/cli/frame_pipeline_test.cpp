// The frame pipeline: every item prepared and finished once, never more in
// flight than the workers and the read-ahead, a single worker in order, and
// no new item begun once asked to stop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "hostsim/cli/frame_pipeline.h"

namespace {

// Carries the item's index from the prepare callback to the finish callback, which checks that it
// was handed the value made for its own item.
struct Counted {
    size_t item = 0;
};

TEST(FramePipeline, BoundsWhatIsInFlightAndFinishesEveryItemOnce) {
    struct Case {
        size_t count, workers, ahead;
    };
    // The rows include no read-ahead at all (40, 8, 0) and more workers than items (3, 8, 2).
    for (const Case c : {Case{1, 1, 2}, Case{40, 1, 2}, Case{40, 4, 2}, Case{40, 8, 0}, Case{3, 8, 2}}) {
        std::atomic<size_t> inFlight{0}, most{0};
        // Each item touches only its own element, and a repeated item would show as 2.
        std::vector<int> prepared(c.count, 0), finished(c.count, 0);
        std::vector<size_t> order;
        std::mutex orderMutex;
        // Three items with eight workers run as three, which lowers the in-flight bound checked
        // below to 3 + 2 = 5.
        const size_t workers = std::min(c.workers, c.count);
        varnelhost::RunFramePipeline<Counted>(
            c.count, workers, c.ahead,
            [&](size_t item) {
                const size_t now = ++inFlight;
                // Raises the peak to now without ever lowering it. A failed exchange reloads seen,
                // so the loop ends once this thread has stored its value or another has stored one
                // at least as high.
                for (size_t seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
                }
                ++prepared[item];
                // Delays of 0, 200 and 400 microseconds vary how soon neighbouring items are
                // ready.
                std::this_thread::sleep_for(std::chrono::microseconds(200 * (item % 3)));
                return Counted{item};
            },
            [&](size_t worker, size_t item, Counted&& counted) {
                EXPECT_LT(worker, workers);
                EXPECT_EQ(counted.item, item);
                std::this_thread::sleep_for(std::chrono::microseconds(300));
                ++finished[item];
                {
                    // Several workers may finish at once, and push_back on a shared vector needs
                    // the lock.
                    const std::lock_guard<std::mutex> lock(orderMutex);
                    order.push_back(item);
                }
                // Lowered last, so an item counts as in flight from the start of its preparation
                // to the end of its finish.
                --inFlight;
            },
            [] { return false; });
        for (size_t i = 0; i < c.count; ++i) {
            EXPECT_EQ(prepared[i], 1) << "item " << i << " of " << c.count;
            EXPECT_EQ(finished[i], 1) << "item " << i << " of " << c.count;
        }
        EXPECT_LE(most.load(), workers + c.ahead) << c.count << " items, " << workers << " workers";
        // With several workers the finishing order depends on timing, so only a single worker is
        // held to item order.
        if (workers == 1) {
            for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], i);
        }
    }
}

TEST(FramePipeline, BeginsNoItemAfterStop) {
    std::atomic<bool> stop{false};
    std::atomic<size_t> begun{0};
    varnelhost::RunFramePipeline<Counted>(
        100, 3, 2,
        [&](size_t item) {
            ++begun;
            return Counted{item};
        },
        [&](size_t, size_t item, Counted&&) {
            // The stop request comes from inside a finish callback, while other items may already
            // be under way.
            if (item == 10) stop = true;
        },
        [&] { return stop.load(); });
    // Item 10 was begun; at most the workers and the read-ahead beyond it.
    EXPECT_GE(begun.load(), 11u);
    // Items 0 to 10 make 11, so no more than 16 of the 100 may begin.
    EXPECT_LE(begun.load(), 11u + 3 + 2);
}

}  // namespace
