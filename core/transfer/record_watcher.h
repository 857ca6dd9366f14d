// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/checksum/fragment_sum_list.h"
#include "core/checksum/hash_pipeline.h"
#include "core/platform/file_handle.h"
#include "core/transfer/watcher.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace ravelin {

// Adds a line to an unfinished job's record (NAME.partial, TARGET.partial) for each fragment
// once it is finished: its length, and with checksums its pair, and its SHA-256 with the whole
// file's stream at its end where the job hashes. The hashing runs behind the copy, so those
// lines come a little later. Lines are gathered and written every LinesEvery or WriteEvery, and
// by Flush, so that a set of many small fragments does not pay a write for each.
class RecordWatcher final : public Watcher {
  public:
    enum class Fragments { OfTheSink, OfTheSource };
    static constexpr std::size_t WriteEvery = 64u << 10;
    static constexpr std::chrono::milliseconds LinesEvery{50};

    // `record`: the record open for appending (FileHandle::Invalid(): none, nothing is written);
    // `pairs` and `hashes` as the job's checksum watcher fills them, or null.
    RecordWatcher(Fragments fragments, platform::NativeHandle record, const FragmentSumList* pairs,
                  HashPipeline* hashes)
        : fragments_(fragments), record_(record), pairs_(pairs), hashes_(hashes) {}

    // The record opened once the job's target is made (FileHandle::Invalid(): none).
    void Record(platform::NativeHandle record) { record_ = record; }
    // Fragments 1 to `fragments` are in the record already.
    void Kept(std::uint64_t fragments) { first_ = written_ = ended_ = fragments; }
    // Each fragment's line is on the disk as the fragment ends: a job across removable disks,
    // whose disk may be taken out at the next prompt, with the fragment it holds.
    void SyncAtEachEnd() { syncEach_ = true; }
    void PartEnded(std::uint64_t part, std::uint64_t length) override;
    void SourcePartEnded(std::uint64_t part, std::uint64_t length) override;

    // Every fragment ended is in the record, waiting for its hashes where they are to come.
    void Flush();
    // Flush, then the record on the disk: before a removal that only the record can undo.
    // 0, or the error number.
    int Sync();

  private:
    void Ended(std::uint64_t part, std::uint64_t length);
    // Lines for the fragments ended up to `upTo`.
    void Gather(std::uint64_t upTo);
    void Write();

    Fragments fragments_;
    platform::NativeHandle record_;
    const FragmentSumList* pairs_;
    HashPipeline* hashes_;
    std::vector<std::uint64_t> lengths_; // of the fragments after the first_ kept ones
    std::uint64_t first_ = 0;
    std::uint64_t written_ = 0;
    std::uint64_t ended_ = 0;
    std::string pending_;
    bool syncEach_ = false;
    std::chrono::steady_clock::time_point lastWrite_ = std::chrono::steady_clock::now();
};

} // namespace ravelin
