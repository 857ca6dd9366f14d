// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/transfer/sink.h"

#include <cstdint>

namespace ravelin {

// What a job does when its block loop meets a failure or a stop check: the one place where a
// job decides whether to ask the user, try again or end. The loop itself never asks.
class TransferPolicy {
  public:
    enum class Decision {
        Retry,    // try the same step again
        End,      // give up: the loop ends
        NextPart, // after a write: close the part as it is and go on in the next one (a full disk)
    };

    virtual ~TransferPolicy() = default;

    // Between blocks and chunks: false once the job is to end (a Stop was confirmed). May wait
    // while a confirmation is open.
    virtual bool Continue() = 0;
    // Reading the source failed with `error`; Retry reads the same bytes again.
    virtual Decision ReadFailed(int error) = 0;
    // Storing bytes of part `part` failed with `error` (0: stored short without one); Retry
    // writes only the bytes not yet stored, NextPart writes them at the start of the next part.
    virtual Decision WriteFailed(std::uint64_t part, int error) = 0;
    // Part `part` could not be opened; Retry tries again, and replaces a file with data when
    // `replace` is set on the way out.
    virtual Decision OpenFailed(std::uint64_t part, const OpenFailure& failure, bool& replace) = 0;
    // Closing part `part` failed with `error`. Nothing can be retried: End or go on.
    virtual Decision CloseFailed(std::uint64_t part, int error) = 0;
    // The source's next part (fragment `part`) could not be opened; Retry tries again.
    virtual Decision PartFailed(std::uint64_t /*part*/, int /*error*/) { return Decision::End; }
};

} // namespace ravelin
