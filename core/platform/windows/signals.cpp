// SPDX-License-Identifier: GPL-3.0-or-later
// Console control events come on a thread the system starts for each: the handler queues them
// for the one waiter and says they are handled, so that the process does not end at once.
#include "core/platform/signals.h"

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
// <windows.h> first: the others build on its definitions.
#include <windows.h>

namespace ravelin::platform {

namespace {

std::mutex queueMutex;
std::condition_variable queued;
std::deque<StopRequest> requests;

void Queue(StopRequest request) {
    {
        std::lock_guard lock(queueMutex);
        requests.push_back(request);
    }
    queued.notify_one();
}

BOOL WINAPI OnConsoleControl(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        Queue(StopRequest::Interrupt);
        return TRUE;
    case CTRL_CLOSE_EVENT:
        Queue(StopRequest::HangUp);
        // The process ends as soon as this returns (the system's limit is 5 s): the time
        // left is the job's, to end at its next stop check and mark what it leaves.
        ::Sleep(4000);
        return TRUE;
    default:
        return FALSE; // logoff and shutdown: the default, as for a service
    }
}

} // namespace

Waker::Waker() : handle_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

Waker::~Waker() {
    if (handle_) ::CloseHandle(handle_);
}

bool Waker::Valid() const {
    return handle_ != nullptr;
}

void Waker::Wake() {
    ::SetEvent(handle_);
}

void Waker::Drain() {
    ::ResetEvent(handle_);
}

int SignalNumberOf(StopRequest request) {
    switch (request) {
    case StopRequest::Interrupt:
        return 2;
    case StopRequest::Terminate:
        return 15;
    case StopRequest::HangUp:
        return 1;
    }
    return 15;
}

int HoldStopRequests() {
    return ::SetConsoleCtrlHandler(OnConsoleControl, TRUE) ? 0 : EINVAL;
}

std::optional<StopRequest> NextStopRequest(std::chrono::milliseconds limit) {
    std::unique_lock lock(queueMutex);
    if (!queued.wait_for(lock, limit, [] { return !requests.empty(); })) return std::nullopt;
    const StopRequest request = requests.front();
    requests.pop_front();
    return request;
}

void PostStopRequest(StopRequest request) {
    Queue(request);
}

} // namespace ravelin::platform
