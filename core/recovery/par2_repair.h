// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/job/message.h"
#include "core/platform/file_handle.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ravelin {

// What a set's PAR2 files say of its fragments, against the fragments in the folder.
struct RecoveryCheck {
    bool found = false; // NAME.par2 or a volume with a usable index is there
    int error = 0;      // a read that failed, on `file`; ECANCELED for a Stop
    std::string file;
    // Set when `file` is refused as no recovery file of this set (error is then EINVAL): the
    // line that names it and says why, "NAME.par2 is not a recovery file of this set: …".
    std::string refused;
    std::vector<std::string> missing; // files of the recovery set, by name, in the set's order
    std::vector<std::string> damaged;
    std::uint32_t slicesNeeded = 0;    // input slices lost
    std::uint32_t slicesAvailable = 0; // recovery slices intact

    bool Intact() const { return found && error == 0 && missing.empty() && damaged.empty(); }
    // Never true of a set whose files could not be read or were refused.
    bool Repairable() const { return error == 0 && slicesNeeded <= slicesAvailable; }
    // "fragments 3 and 17 missing; repairable with 2 of the 10 recovery slices"; fragments
    // named base.N by their number.
    Message Summary(const std::string& base) const;
};

// `stopped` is asked between two reads: true ends the work with ECANCELED. `proven`, where
// given, says of a fragment (by its number, from 1) that the job has proven its bytes already,
// by the manifest's SHA-256 or the checksum file's pairs, so that its slices need no hashing
// of their own: an intact set is then read once.
RecoveryCheck CheckRecovery(platform::NativeHandle folderFd, const std::string& base,
                            unsigned threads = 0, const std::function<bool()>& stopped = {},
                            const std::function<bool(std::uint64_t fragment)>& proven = {});

struct RepairResult {
    RecoveryCheck before;
    int error = 0; // 0, or what stopped the repair (ENOSPC, EIO for bytes that did not check)
    std::string file;
    std::vector<std::string> rebuilt;   // in place
    std::vector<std::string> keptAside; // the damaged ones, under their new names
    bool Repaired() const { return error == 0 && before.Repairable(); }
};

// The name a damaged fragment is kept under once rebuilt: NAME.damaged.N, which the glob
// NAME.[0-9]* of a hand join does not take in.
std::string KeptAsideName(const std::string& base, const std::string& name);

// Rebuilds the missing and damaged files of the set in the folder `folderFd`: nothing is
// changed unless every lost slice can be rebuilt and checks against its recorded MD5. The files
// it creates or replaces are only the set's own fragments, NAME.N, in that folder: recovery
// files that describe anything else are refused. A Stop (`stopped` true) ends it with
// ECANCELED, every temporary removed. `progress`, where given, hears how many of the bytes
// that the rebuilding reads it has read, of how many, after each group of slices. `proven` as
// for CheckRecovery: the fragments it names are taken as intact without a read of their own.
RepairResult
RepairSet(platform::NativeHandle folderFd, const std::string& base, unsigned threads = 0,
          const std::function<bool()>& stopped = {},
          const std::function<void(std::uint64_t done, std::uint64_t total)>& progress = {},
          const std::function<bool(std::uint64_t fragment)>& proven = {});

} // namespace ravelin
