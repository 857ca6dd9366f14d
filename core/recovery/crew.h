// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <barrier>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

namespace ravelin {

// Threads that run one job together and wait for the next: the reads and hashes of a round
// side by side, the multiply-adds of a round a byte range each. The calling thread is one of
// them, so a crew of one starts no thread at all.
class Crew {
  public:
    // One thread a processor, at most eight.
    static unsigned DefaultSize() {
        return std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    }

    explicit Crew(unsigned size = DefaultSize())
        : size_(std::max(size, 1u)), start_(size_), done_(size_) {
        for (unsigned t = 1; t < size_; ++t)
            workers_.emplace_back([this, t] {
                for (;;) {
                    start_.arrive_and_wait();
                    if (quit_) return;
                    job_(t);
                    done_.arrive_and_wait();
                }
            });
    }
    ~Crew() {
        quit_ = true;
        start_.arrive_and_wait();
        workers_.clear();
    }
    Crew(const Crew&) = delete;
    Crew& operator=(const Crew&) = delete;

    unsigned Size() const { return size_; }
    // `job(t)` on every thread t, this one as 0; returns once all are done.
    void Run(std::function<void(unsigned)> job) {
        job_ = std::move(job);
        start_.arrive_and_wait();
        job_(0);
        done_.arrive_and_wait();
    }
    // Tasks 0 … count - 1 spread over the threads.
    void RunTasks(unsigned count, const std::function<void(unsigned)>& task) {
        Run([&](unsigned t) {
            for (unsigned i = t; i < count; i += size_)
                task(i);
        });
    }

  private:
    unsigned size_;
    std::barrier<> start_;
    std::barrier<> done_;
    std::function<void(unsigned)> job_;
    bool quit_ = false;
    std::vector<std::jthread> workers_; // last: they stop before the rest goes
};

} // namespace ravelin
