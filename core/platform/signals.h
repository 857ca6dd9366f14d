// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform/file_handle.h"

#include <chrono>
#include <optional>

namespace ravelin::platform {

// Another thread's way to end a wait, without a signal: an eventfd on Linux, an event object
// on Windows. Woken stays set until Drain, so that a wake sent just before the wait begins is
// not lost.
class Waker {
  public:
    Waker();
    ~Waker();
    Waker(const Waker&) = delete;
    Waker& operator=(const Waker&) = delete;

    bool Valid() const;
    // Safe from any thread.
    void Wake();
    // Takes back every wake sent so far.
    void Drain();
    // What a wait watches: readable (POSIX) or signalled (Windows) while woken.
    NativeHandle Native() const { return handle_; }

  private:
    NativeHandle handle_;
};

// What the user or the system asks of a running program: Ctrl+C (or Ctrl+Break), a polite
// end (SIGTERM), or the terminal going away (SIGHUP, a console window closed).
enum class StopRequest { Interrupt, Terminate, HangUp };

// The signal number a shell adds to 128 for the exit status of a program ended by it: the
// same numbers on every platform, so that scripts read one set of statuses.
int SignalNumberOf(StopRequest request);

// From now on the stop requests wait for NextStopRequest instead of ending the process. On
// POSIX it blocks SIGINT, SIGTERM and SIGHUP in the calling thread and every thread it starts
// later: call it before any thread starts. On Windows it installs a console control handler.
// 0 or an errno value.
int HoldStopRequests();

// The next stop request, or none when `limit` passes first. Call it from one thread only.
std::optional<StopRequest> NextStopRequest(std::chrono::milliseconds limit);

// Sends a stop request to this process as if it came from outside: a signal on POSIX; on
// Windows straight to the waiter, as a console's Ctrl+C would (a double for tests, as a
// Wine console cannot be made to send one).
void PostStopRequest(StopRequest request);

} // namespace ravelin::platform
