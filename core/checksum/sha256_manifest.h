// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/checksum/sha256.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ravelin {

// The SHA-256 manifest NAME.sha256 beside the checksum file, in the format of coreutils
// sha256sum: "<64 hex digits>  <name>" per line, names without folders; one line per
// fragment in order, then one for the whole file. `sha256sum -c --ignore-missing` checks the
// fragments with it in their folder, and the rebuilt file beside it.

// The manifest's name for the file `base`: base + ".sha256".
std::string ManifestFileName(const std::string& base);

// The manifest's text for these lines, in order.
std::string ManifestText(const std::vector<std::pair<std::string, Sha256Digest>>& lines);

// Writes the manifest whole or not at all: into a temporary file beside it first, which is
// then renamed without replacing anything. 0, or the error number (EEXIST when `path`
// exists: a file already there is never replaced). With `flush` the file's data is on the
// disk before it takes its name (for a removable disk the user is about to take out).
int WriteSha256Manifest(const std::string& path,
                        const std::vector<std::pair<std::string, Sha256Digest>>& lines,
                        bool flush = false);

// What a manifest holds for the set of the file named `base`.
struct ManifestReading {
    enum Status {
        Absent,     // no such file
        Unreadable, // it is there but cannot be read (error)
        Read,       // every line is one of this set
        Garbled,    // line `line` is not a line of sha256sum
        Foreign,    // line `line` names `foreign`, which is no file of this set
    };
    Status status = Absent;
    int error = 0;
    std::size_t line = 0;
    std::string foreign;
    // The digests of the lines that could be read; fragments by number.
    std::map<std::uint64_t, Sha256Digest> fragments;
    std::optional<Sha256Digest> whole;

    // Something to compare against.
    bool Usable() const { return !fragments.empty() || whole.has_value(); }
    // The fragment lines are those of fragments 1 to count, no more and no fewer.
    bool Lists(std::uint64_t count) const;
};

// Reads the manifest at `path`. Lines that cannot be read are skipped after the first
// fault, which the status tells; the lines around it still count.
ManifestReading ReadSha256Manifest(const std::string& path, const std::string& base);

} // namespace ravelin
