// Runs a list of frames on several workers with their inputs read ahead.
//
// Each item goes through prepare (reading and decoding its inputs) and then
// finish (rendering and writing, on a worker that owns its effect instance).
// One reader thread prepares items ahead of the workers, at most `ahead` of
// them waiting or in preparation at a time; a worker that finds none waiting
// prepares the next item itself, so the reader never holds several workers
// up; a single worker renders strictly in order.
// Items in flight never exceed workers + ahead. Items are claimed in order;
// once stop() is true no new item is claimed and those already claimed finish.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace varnelhost {

template <class Prepared>
void RunFramePipeline(size_t count, size_t workers, size_t ahead, const std::function<Prepared(size_t item)>& prepare,
                      const std::function<void(size_t worker, size_t item, Prepared&& prepared)>& finish,
                      const std::function<bool()>& stop) {
    std::mutex mutex;
    std::condition_variable changed;
    size_t next = 0;           // the next item to claim
    size_t reading = 0;        // items the reader is preparing (0 or 1)
    std::map<size_t, Prepared> waiting;  // prepared by the reader, not yet taken

    const auto claimable = [&] { return next < count && !stop(); };

    std::thread reader;
    if (ahead > 0 && count > 1) {
        reader = std::thread([&] {
            std::unique_lock<std::mutex> lock(mutex);
            while (true) {
                changed.wait(lock, [&] { return !claimable() || waiting.size() + 1 <= ahead; });
                if (!claimable()) break;
                const size_t item = next++;
                reading = 1;
                lock.unlock();
                Prepared prepared = prepare(item);
                lock.lock();
                reading = 0;
                waiting.emplace(item, std::move(prepared));
                changed.notify_all();
            }
            changed.notify_all();
        });
    }

    const auto work = [&](size_t worker) {
        std::unique_lock<std::mutex> lock(mutex);
        while (true) {
            if (!waiting.empty()) {
                auto first = waiting.begin();
                const size_t item = first->first;
                Prepared prepared = std::move(first->second);
                waiting.erase(first);
                changed.notify_all();
                lock.unlock();
                finish(worker, item, std::move(prepared));
                lock.lock();
            } else if (claimable() && (reading == 0 || workers > 1)) {
                // One worker waits for the reader's item rather than pass it:
                // then frames render strictly in order.
                const size_t item = next++;
                lock.unlock();
                Prepared prepared = prepare(item);
                finish(worker, item, std::move(prepared));
                lock.lock();
            } else if (reading > 0) {
                changed.wait(lock);
            } else {
                break;
            }
        }
        changed.notify_all();
    };

    std::vector<std::thread> threads;
    for (size_t w = 1; w < workers; ++w) threads.emplace_back(work, w);
    work(0);
    for (std::thread& t : threads) t.join();
    if (reader.joinable()) {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            changed.notify_all();
        }
        reader.join();
    }
}

}  // namespace varnelhost
