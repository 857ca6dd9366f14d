// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>

namespace ravelin::cli {

// The speed of a job and the time it has left, from the bytes it reports over the last few
// seconds: steady enough to read, quick to follow a disk that slows down.
class ProgressMeter {
  public:
    using Clock = std::chrono::steady_clock;

    // The job's position at `now`; a position behind the last one starts anew (a new job).
    void Add(Clock::time_point now, std::uint64_t processed, std::uint64_t total);
    // "23.4 MiB/s, 0:42 left", only the speed when the total is unknown, "" until a second
    // of reports has been seen.
    std::string Text() const;

  private:
    struct Sample {
        Clock::time_point at;
        std::uint64_t processed;
    };
    std::deque<Sample> samples_;
    std::uint64_t total_ = 0;
};

// 1536 -> "1.5 KiB"; whole bytes below 1 KiB.
std::string BinarySize(double bytes);
// Seconds as "M:SS" or "H:MM:SS".
std::string Duration(std::uint64_t seconds);

} // namespace ravelin::cli
