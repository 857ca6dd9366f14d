// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

namespace ravelin {

// The mark of a set that a split has not finished: `NAME.partial` beside the fragments, made
// before the first fragment and removed only once the set is complete, so that a stopped,
// killed or crashed split never passes for a whole set. A merge or verify that finds it says
// the set is incomplete.
struct PartialRecord {
    std::uint64_t sourceSize = 0;
    std::uint64_t fragmentSize = 0;
    int width = 0;

    static std::string NameFor(const std::string& base);

    // Writes the record in the folder held as `folder`, replacing one left by an earlier
    // split. With `durable` it is on the disk, name and all, before this returns. 0, or the
    // error number of the failure.
    int Write(int folder, const std::string& base, bool durable) const;
    // Removes it; 0 when it is gone, or the error number.
    static int Remove(int folder, const std::string& base);
    static bool Exists(int folder, const std::string& base);
};

} // namespace ravelin
