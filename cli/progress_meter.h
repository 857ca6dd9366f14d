// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>

namespace ravelin::cli {

// The speed of a job and the time it has left, from the bytes it reports over the last few
// seconds of its work: steady enough to read, quick to follow a disk that slows down. The time
// a question waits for its answer, when the job waits too, is no time of work: Pause and
// Resume take it out.
class ProgressMeter {
  public:
    using Clock = std::chrono::steady_clock;

    // The job's position at `now`; a position behind the last one starts anew (a new job).
    void Add(Clock::time_point now, std::uint64_t processed, std::uint64_t total);
    // From `now` until Resume the job does not work; Pause while paused changes nothing.
    void Pause(Clock::time_point now);
    void Resume(Clock::time_point now);

    // "23.4 MiB/s", "" until a second of work has been seen.
    std::string Speed() const;
    // "0:42 left", "" while the speed or the total is not known.
    std::string TimeLeft() const;
    // The last position and total reported.
    std::uint64_t Processed() const { return samples_.empty() ? 0 : samples_.back().processed; }
    std::uint64_t Total() const { return total_; }

  private:
    struct Sample {
        Clock::duration worked; // working time since the meter began, at the report
        std::uint64_t processed;
    };
    // Bytes a second over the samples kept, or nothing before a second of work.
    bool BytesPerSecond(double& speed) const;
    Clock::duration WorkedUntil(Clock::time_point now) const;

    std::deque<Sample> samples_;
    std::uint64_t total_ = 0;
    Clock::time_point begun_{};
    Clock::duration paused_{};        // the pauses that have ended
    Clock::time_point pausedSince_{}; // the start of the pause that lasts, or the epoch
    bool pausing_ = false;
};

// 1536 -> "1.5 KiB"; whole bytes below 1 KiB.
std::string BinarySize(double bytes);
// Seconds as "M:SS" or "H:MM:SS".
std::string Duration(std::uint64_t seconds);

} // namespace ravelin::cli
