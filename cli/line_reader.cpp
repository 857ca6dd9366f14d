// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/line_reader.h"

#include <cerrno>

namespace ravelin::cli {

LineReader::LineReader(platform::NativeHandle input) : input_(input) {}

bool LineReader::Waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_;
}

void LineReader::Interrupt() {
    wake_.Wake();
}

void LineReader::InterruptFromNowOn() {
    interruptAll_ = true;
    Interrupt();
}

LineReader::Result LineReader::ReadLine(std::string& line) {
    // A Ctrl+C that came while no box was asking belongs to no box. Drained before the read is
    // marked as waiting, so that a wake-up meant for this box, sent once it shows as waiting,
    // is never taken for a stale one.
    wake_.Drain();
    struct WaitingMark {
        LineReader& reader;
        WaitingMark(LineReader& r) : reader(r) {
            std::lock_guard lock(reader.mutex_);
            reader.waiting_ = true;
        }
        ~WaitingMark() {
            std::lock_guard lock(reader.mutex_);
            reader.waiting_ = false;
        }
    } mark(*this);

    if (interruptAll_) return Result::Interrupted;
    for (;;) {
        const std::size_t newline = pending_.find('\n', scanned_);
        scanned_ = newline == std::string::npos ? pending_.size() : 0;
        if (newline != std::string::npos) {
            line = pending_.substr(0, newline);
            pending_.erase(0, newline + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return Result::Line;
        }
        if (ended_) {
            if (pending_.empty()) return Result::End;
            line.swap(pending_); // a last line without its line break
            pending_.clear();
            scanned_ = 0;
            return Result::Line;
        }
        if (platform::WaitForInput(input_, wake_, std::chrono::milliseconds(-1)) ==
            platform::InputWait::Woken) {
            wake_.Drain();
            return Result::Interrupted;
        }
        char chunk[4096];
        std::size_t got = 0;
        const int error = platform::ReadSome(input_, chunk, sizeof chunk, got);
        if (got > 0)
            pending_.append(chunk, got);
        else if (error != EINTR)
            ended_ = true;
    }
}

} // namespace ravelin::cli
