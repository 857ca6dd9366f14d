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
        // After a write into a part opened within the chunk being stored (the rest of a block
        // carried to a new disk, which must fit there whole): the part is discarded and opened
        // again under the same number, and every byte it had taken is written again. Anywhere
        // else, or with a sink that cannot discard, the loop gives up.
        PartAgain,
    };

    virtual ~TransferPolicy() = default;

    // Between blocks and chunks: false once the job is to end (a Stop was confirmed). May wait
    // while a confirmation is open.
    virtual bool Continue() = 0;
    // Reading the source failed with `error`; Retry reads the same bytes again.
    virtual Decision ReadFailed(int error) = 0;
    // Storing bytes of part `part` failed with `error` (0: stored short without one); Retry
    // writes only the bytes not yet stored, NextPart writes them at the start of the next part,
    // PartAgain writes the part's bytes again into the part made anew.
    virtual Decision WriteFailed(std::uint64_t part, int error) = 0;
    // Part `part` could not be opened; Retry tries again, and replaces a file with data when
    // `replace` is set on the way out.
    virtual Decision OpenFailed(std::uint64_t part, const OpenFailure& failure, bool& replace) = 0;
    // Closing part `part` failed with `error`. Nothing can be retried: End or go on.
    virtual Decision CloseFailed(std::uint64_t part, int error) = 0;
    // The source's next part (fragment `part`) could not be opened; Retry tries again.
    virtual Decision PartFailed(std::uint64_t /*part*/, int /*error*/) { return Decision::End; }
    // Before output part `part` is opened, and again before it is opened anew after PartAgain,
    // once the part before it is closed: the moment to bring the next disk. False ends the loop.
    virtual bool ReadyForPart(std::uint64_t /*part*/) { return true; }
};

} // namespace ravelin
