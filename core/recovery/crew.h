// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform/processors.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace ravelin {

// Holds each of `count` threads until all have arrived, round after round. A mutex and a
// condition variable of its own rather than std::barrier, whose wait libstdc++ builds on an
// atomic wait that hangs on some targets (MinGW's).
class CrewBarrier {
  public:
    explicit CrewBarrier(unsigned count) : count_(count) {}
    CrewBarrier(const CrewBarrier&) = delete;
    CrewBarrier& operator=(const CrewBarrier&) = delete;

    void ArriveAndWait() {
        std::unique_lock lock(mutex_);
        const std::uint64_t round = round_;
        if (++arrived_ == count_) {
            arrived_ = 0;
            ++round_;
            lock.unlock();
            allHere_.notify_all();
            return;
        }
        allHere_.wait(lock, [&] { return round_ != round; });
    }

  private:
    const unsigned count_;
    unsigned arrived_ = 0;
    std::uint64_t round_ = 0; // a waiter leaves once its round is over, never on a wake alone
    std::mutex mutex_;
    std::condition_variable allHere_;
};

// Threads that run one job together and wait for the next: the reads and hashes of a round
// side by side, the multiply-adds of a round a byte range each. The calling thread is one of
// them, so a crew of one starts no thread at all.
class Crew {
  public:
    // One thread a processor this process may use, at most eight.
    static unsigned DefaultSize() { return std::clamp(platform::UsableProcessors(), 1u, 8u); }

    explicit Crew(unsigned size = DefaultSize())
        : size_(std::max(size, 1u)), start_(size_), done_(size_) {
        for (unsigned t = 1; t < size_; ++t)
            workers_.emplace_back([this, t] {
                for (;;) {
                    start_.ArriveAndWait();
                    if (quit_) return;
                    job_(t);
                    done_.ArriveAndWait();
                }
            });
    }
    ~Crew() {
        quit_ = true;
        start_.ArriveAndWait();
        workers_.clear();
    }
    Crew(const Crew&) = delete;
    Crew& operator=(const Crew&) = delete;

    unsigned Size() const { return size_; }
    // `job(t)` on every thread t, this one as 0; returns once all are done.
    void Run(std::function<void(unsigned)> job) {
        job_ = std::move(job);
        start_.ArriveAndWait();
        job_(0);
        done_.ArriveAndWait();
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
    CrewBarrier start_;
    CrewBarrier done_;
    std::function<void(unsigned)> job_;
    bool quit_ = false;
    std::vector<std::jthread> workers_; // last: they stop before the rest goes
};

} // namespace ravelin
