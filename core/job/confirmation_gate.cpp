// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/job/confirmation_gate.h"

namespace ravelin {

// Holds threads back while a confirmation is open and releases them together when it closes.
void ConfirmationGate::WaitWhileOpen(const std::atomic<bool>& open) {
    std::unique_lock lock(mutex_);
    if (!open.load()) return;
    const std::uint64_t seen = closes_;
    ++waiting_;
    // Waits on the count, not on `open`, so a waiter is released even if another confirmation
    // opens before it wakes.
    closed_.wait(lock, [&] { return closes_ != seen; });
    --waiting_;
}

void ConfirmationGate::Signal() {
    {
        std::lock_guard lock(mutex_);
        ++closes_;
    }
    closed_.notify_all();
}

int ConfirmationGate::Waiting() {
    std::lock_guard lock(mutex_);
    return waiting_;
}

} // namespace ravelin
