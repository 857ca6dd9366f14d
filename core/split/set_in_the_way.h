// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/split/split_policy.h"

#include <cstdint>
#include <string>

namespace ravelin {

// The set a split is about to write into a folder, as the clearing of its way needs it.
struct SetToWrite {
    int width = 0;
    // Its fragments, 0 where their number is not known before the end (a stream).
    std::uint64_t count = 0;
    // A resumed split keeps fragments 1 to `kept` and the record.
    bool resuming = false;
    std::uint64_t kept = 0;
    // An unfinished split's record among the files found makes Resume a third answer.
    bool resumable = true;
};

// Files of this set that stand in the folder already, at any width and of any number, with
// its checksum file, manifest and unfinished-split record, are asked about once and removed
// before the first fragment, so that no leftover of an older set is joined into this one. An
// empty file at one of the new fragments' names is simply used.
// A resumed split keeps fragments 1 to `kept` and the record; the rest of what the interrupted
// split wrote at its own width, and a checksum file or manifest it may have begun, go without a
// question, since they are its own; leftovers at other widths are asked about as ever.
// `folder` is the fragment folder held open, `path` its name as the user gave it.
SplitPolicy::SetAnswer ClearTheWay(platform::NativeHandle folder, const std::string& path,
                                   const std::string& base, const SetToWrite& set,
                                   SplitPolicy& policy);

} // namespace ravelin
