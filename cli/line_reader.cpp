// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/line_reader.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace ravelin::cli {

LineReader::LineReader(int fd) : fd_(fd) {
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
}

LineReader::~LineReader() {
    for (int end : wake_)
        if (end >= 0) ::close(end);
}

bool LineReader::Waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_;
}

void LineReader::Interrupt() {
    const char byte = 1;
    [[maybe_unused]] ssize_t ignored = ::write(wake_[1], &byte, 1);
}

void LineReader::InterruptFromNowOn() {
    interruptAll_ = true;
    Interrupt();
}

LineReader::Result LineReader::ReadLine(std::string& line) {
    // A Ctrl+C that came while no box was asking belongs to no box. Drained before the read is
    // marked as waiting, so that a wake-up meant for this box, sent once it shows as waiting,
    // is never taken for a stale one.
    char stale[64];
    while (::read(wake_[0], stale, sizeof stale) > 0) {
    }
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
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            ended_ = true;
            continue;
        }
        if (fds[1].revents & POLLIN) {
            char drain[64];
            while (::read(wake_[0], drain, sizeof drain) > 0) {
            }
            return Result::Interrupted;
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
            char chunk[4096];
            const ssize_t n = ::read(fd_, chunk, sizeof chunk);
            if (n > 0)
                pending_.append(chunk, static_cast<std::size_t>(n));
            else if (n == 0 || errno != EINTR)
                ended_ = true;
        }
    }
}

} // namespace ravelin::cli
