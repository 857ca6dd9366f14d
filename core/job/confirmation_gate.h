// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace ravelin {

// Signalled each time a Stop or Quit confirmation closes. A wait that starts after a signal is
// not released by it: the waiter stays blocked until the confirmation that is open when it
// starts waiting has closed. Counting the closes under a mutex gives exactly that.
class ConfirmationGate {
  public:
    // Waits while `open` is set, until the confirmation open now closes. The window thread
    // clears `open` before it calls Signal, so a waiter that still sees it set under the lock
    // is sure to be woken by that Signal.
    void WaitWhileOpen(const std::atomic<bool>& open);
    void Signal();
    // The threads held in WaitWhileOpen now: a test's way to know that a thread has reached its
    // wait, where a sleep would only guess at it.
    int Waiting();

  private:
    std::mutex mutex_;
    std::condition_variable closed_;
    std::uint64_t closes_ = 0;
    int waiting_ = 0;
};

} // namespace ravelin
