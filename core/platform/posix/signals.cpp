// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/signals.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace ravelin::platform {

namespace {

// Turns SIGINT, SIGTERM and SIGHUP into values a thread can wait for, and gives waits an eventfd
// that another thread can make readable. HoldStopRequests has to come first: sigtimedwait collects
// signals that stay pending because they are blocked. NextStopRequest then waits on the same set,
// and PostStopRequest feeds it through kill.
sigset_t StopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    return signals;
}

} // namespace

Waker::Waker() : handle_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Waker::~Waker() {
    if (handle_ >= 0) ::close(handle_);
}

bool Waker::Valid() const {
    return handle_ >= 0;
}

void Waker::Wake() {
    const std::uint64_t one = 1;
    // Adds 1 to the eventfd's counter, so several wakes before a Drain merge into one readable
    // state.
    [[maybe_unused]] const ssize_t ignored = ::write(handle_, &one, sizeof one);
}

void Waker::Drain() {
    std::uint64_t count = 0;
    // One read takes the whole counter and resets it to 0; with no wake pending, EFD_NONBLOCK
    // makes it fail at once.
    [[maybe_unused]] const ssize_t ignored = ::read(handle_, &count, sizeof count);
}

int SignalNumberOf(StopRequest request) {
    switch (request) {
    case StopRequest::Interrupt:
        return SIGINT;
    case StopRequest::Terminate:
        return SIGTERM;
    case StopRequest::HangUp:
        return SIGHUP;
    }
    return SIGTERM;
}

int HoldStopRequests() {
    const sigset_t signals = StopSignals();
    return ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

std::optional<StopRequest> NextStopRequest(std::chrono::milliseconds limit) {
    const sigset_t signals = StopSignals();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit);
    // The part under a second becomes nanoseconds: 1500 ms gives 1 s and 500'000'000 ns.
    const timespec wait{static_cast<time_t>(seconds.count()),
                        static_cast<long>((limit - seconds).count() * 1'000'000)};
    const int signal = ::sigtimedwait(&signals, nullptr, &wait);
    if (signal == SIGINT) return StopRequest::Interrupt;
    if (signal == SIGHUP) return StopRequest::HangUp;
    if (signal == SIGTERM) return StopRequest::Terminate;
    return std::nullopt; // the limit, or EINTR from a signal that is none of these
}

void PostStopRequest(StopRequest request) {
    ::kill(::getpid(), SignalNumberOf(request));
}

} // namespace ravelin::platform
