// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/files/file_io.h"

#include <optional>
#include <string>

namespace ravelin {

// One job at a time on a set: a lock file beside the set, `.NAME.lock`, which no name of the
// set's own matches, held with flock for the job and removed when it ends. Sets of other
// names in the same folder do not block each other. A second job on the set finds it held
// and is refused; a job killed outright leaves the file behind, unlocked, and the next job
// takes it over.
class SetLock {
  public:
    // Takes the lock of set `base` in the folder held as `folder`. Nothing, with the reason in
    // `error`, when it cannot be made; EWOULDBLOCK when another job holds it.
    static std::optional<SetLock> Take(int folder, const std::string& base, int& error);

    SetLock(SetLock&& other) noexcept = default;
    SetLock& operator=(SetLock&&) = delete;
    SetLock(const SetLock&) = delete;
    SetLock& operator=(const SetLock&) = delete;
    ~SetLock();

    // The lock file's name for set `base`: within NAME_MAX however long the set's name is.
    static std::string NameFor(const std::string& base);

  private:
    SetLock(int folder, std::string name, UniqueFd file)
        : folder_(folder), name_(std::move(name)), file_(std::move(file)) {}

    int folder_;
    std::string name_;
    UniqueFd file_;
};

} // namespace ravelin
