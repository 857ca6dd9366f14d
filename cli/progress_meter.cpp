// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/progress_meter.h"

#include <cstdio>

namespace ravelin::cli {

namespace {
// Works out a job's speed and remaining time from a sliding window of position reports stamped
// with working time, and formats the figures. Add moves the window along, Pause and Resume keep
// waiting out of its clock, and Speed and TimeLeft both go through BytesPerSecond, giving "" until
// it has a speed. Nothing here locks, so callers on several threads must take turns.
constexpr auto Span = std::chrono::seconds(5); // the reports the speed is taken over
constexpr auto Settled = std::chrono::seconds(1);
} // namespace

ProgressMeter::Clock::duration ProgressMeter::WorkedUntil(Clock::time_point now) const {
    return now - begun_ - paused_;
}

void ProgressMeter::Add(Clock::time_point now, std::uint64_t processed, std::uint64_t total) {
    if (!samples_.empty() && processed < samples_.back().processed) {
        samples_.clear();
        paused_ = {};
    }
    // The clock starts at the first report, which is why Resume leaves out pauses that ended
    // before it.
    if (samples_.empty()) begun_ = now;
    // A report that comes while paused (the last of a block) counts at the pause's start.
    const Clock::duration worked = WorkedUntil(pausing_ ? pausedSince_ : now);
    total_ = total;
    samples_.push_back({worked, processed});
    // Drops the oldest sample only while the next one is itself at least Span back: with samples
    // at 0, 3, 6 and 8 s the one at 0 goes and 3 to 8 stays.
    while (samples_.size() > 2 && worked - samples_[1].worked >= Span)
        samples_.pop_front();
}

void ProgressMeter::Pause(Clock::time_point now) {
    if (pausing_) return;
    pausing_ = true;
    pausedSince_ = now;
}

void ProgressMeter::Resume(Clock::time_point now) {
    if (!pausing_) return;
    pausing_ = false;
    if (!samples_.empty()) paused_ += now - pausedSince_;
}

bool ProgressMeter::BytesPerSecond(double& speed) const {
    if (samples_.size() < 2) return false;
    const Sample& first = samples_.front();
    const Sample& last = samples_.back();
    const auto elapsed = last.worked - first.worked;
    if (elapsed < Settled) return false;
    const double seconds = std::chrono::duration<double>(elapsed).count();
    // The difference cannot wrap below zero: Add empties the samples when a position goes back.
    speed = static_cast<double>(last.processed - first.processed) / seconds;
    return true;
}

std::string ProgressMeter::Speed() const {
    double speed = 0;
    return BytesPerSecond(speed) ? BinarySize(speed) + "/s" : std::string();
}

std::string ProgressMeter::TimeLeft() const {
    double speed = 0;
    // These tests keep the division away from zero and the unsigned difference from wrapping; the
    // 0.5 rounds to the nearest second.
    if (!BytesPerSecond(speed) || speed < 1 || total_ <= Processed()) return {};
    return Duration(static_cast<std::uint64_t>(static_cast<double>(total_ - Processed()) / speed +
                                               0.5)) +
           " left";
}

std::string BinarySize(double bytes) {
    static const char* const Units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    int unit = 0;
    while (bytes >= 1024 && unit < 4) {
        bytes /= 1024;
        ++unit;
    }
    char text[32];
    if (unit == 0)
        std::snprintf(text, sizeof text, "%.0f B", bytes);
    else
        std::snprintf(text, sizeof text, "%.1f %s", bytes, Units[unit]);
    return text;
}

std::string Duration(std::uint64_t seconds) {
    char text[32];
    const auto h = static_cast<unsigned long long>(seconds / 3600);
    const auto m = static_cast<unsigned>(seconds / 60 % 60);
    const auto s = static_cast<unsigned>(seconds % 60);
    if (h > 0)
        std::snprintf(text, sizeof text, "%llu:%02u:%02u", h, m, s);
    else
        std::snprintf(text, sizeof text, "%u:%02u", m, s);
    return text;
}

} // namespace ravelin::cli
