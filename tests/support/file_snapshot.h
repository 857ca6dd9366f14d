// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace ravelin::test {

// Everything lstat tells of a name, and a regular file's bytes (its time of change when it
// is larger than 64 MiB) or a link's target.
struct Entry {
    unsigned mode = 0;
    uid_t owner = 0;
    off_t size = 0;
    dev_t device = 0;
    std::string content;
    bool operator==(const Entry&) const = default;
};

// Every name under root, links not followed, by its path relative to root.
std::map<std::string, Entry> Snapshot(const std::filesystem::path& root);

// The names whose entry was made, removed or changed between two snapshots, sorted.
std::vector<std::string> Changed(const std::map<std::string, Entry>& before,
                                 const std::map<std::string, Entry>& after);

// Writes other bytes over the start of the file at `path`, in place, and sets its modification
// time back to what it was: what a user who may write the file can do unseen by size or mtime.
void RewriteKeepingSizeAndTime(const std::filesystem::path& path);

} // namespace ravelin::test
