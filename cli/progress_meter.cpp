// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/progress_meter.h"

#include <cstdio>

namespace ravelin::cli {

namespace {
constexpr auto Span = std::chrono::seconds(5); // the reports the speed is taken over
constexpr auto Settled = std::chrono::seconds(1);
} // namespace

void ProgressMeter::Add(Clock::time_point now, std::uint64_t processed, std::uint64_t total) {
    if (!samples_.empty() && processed < samples_.back().processed) samples_.clear();
    total_ = total;
    samples_.push_back({now, processed});
    while (samples_.size() > 2 && now - samples_[1].at >= Span)
        samples_.pop_front();
}

std::string ProgressMeter::Text() const {
    if (samples_.size() < 2) return {};
    const Sample& first = samples_.front();
    const Sample& last = samples_.back();
    const auto elapsed = last.at - first.at;
    if (elapsed < Settled) return {};
    const double seconds = std::chrono::duration<double>(elapsed).count();
    const double speed = static_cast<double>(last.processed - first.processed) / seconds;
    std::string text = BinarySize(speed) + "/s";
    if (total_ > last.processed && speed >= 1)
        text += ", " +
                Duration(static_cast<std::uint64_t>(
                    static_cast<double>(total_ - last.processed) / speed + 0.5)) +
                " left";
    return text;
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
