// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/checksum/sha256.h"
#include "core/recovery/par2_format.h"
#include "core/recovery/recovery_files.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ravelin {

class Crew;

// The recovery data of a set whose fragments left with their disks: it is computed from the
// source, which holds the same bytes, one recovery disk at a time.
//
// A fragment's length is known only once its disk is full, and PAR2 places each input slice by
// the sorted ids of the files, which hold their lengths: no slice's constant is known before
// the last disk is full, so the slices cannot be summed while the split reads the source.
// Each fragment is cut into several slices (SlicesPerFragment of the longest), so that a
// recovery disk of a fragment disk's size holds whole volume files: one slice of a whole
// fragment with its packets would not fit there. Any K lost fragments then take K times the
// slices of the longest.
class DiskRecovery {
  public:
    // Slices of the longest fragment, fewer where the set would pass PAR2's 32,768 input
    // slices or its 65,535 recovery slices.
    static constexpr std::uint32_t SlicesPerFragment = 16;

    struct Fragment {
        std::string name; // in the set, as a folder of all the disks' files holds it
        std::uint64_t length = 0;
    };

    // `sourceFd` holds the fragments one after another, in their order. `k` lost fragments
    // can be rebuilt. `memoryBound` caps the slices held at once: past it a disk's slices
    // are computed a byte range of each at a time, the source read once a range.
    DiskRecovery(platform::NativeHandle sourceFd, std::string base, std::vector<Fragment> fragments,
                 std::uint32_t k, std::uint64_t memoryBound = RecoveryMemoryBound);

    // False where PAR2 cannot hold the set: more than 32,768 fragments, or no byte at all.
    bool Possible() const { return possible_; }
    std::uint64_t SliceSize() const { return index_.sliceSize; }
    std::uint32_t TotalSlices() const { return total_; }
    std::uint32_t SlicesWritten() const { return next_; }
    bool Done() const { return next_ >= total_; }

    // Reads the source once for the index (each fragment's MD5s and its slices' checksums),
    // with the SHA-256 of all of it in `whole`: 0 or the error number. `stopped` is asked
    // between reads; true ends the reading with ECANCELED.
    int ReadIndex(const std::function<bool()>& stopped, Sha256Digest& whole);
    // NAME.par2, which is also the end of every volume file.
    std::uint64_t IndexLength() const { return indexPackets_.size(); }
    // The bytes of one recovery slice packet.
    std::uint64_t PacketLength() const { return par2::HeaderLength + 4 + index_.sliceSize; }
    // What the recovery files still to be written take, NAME.par2 included when `withIndex`,
    // at one volume of them all.
    std::uint64_t BytesLeft(bool withIndex) const;
    // Disks of `room` free bytes that the rest takes, NAME.par2 on the first of them when
    // `withIndex`; 0 when such a disk holds no slice.
    std::uint64_t DisksFor(std::uint64_t room, bool withIndex) const;

    struct Room {
        std::uint32_t slices = 0; // that fit, at most the ones left
        std::uint64_t needed = 0; // for one slice, with NAME.par2 when asked
        std::uint64_t free = 0;
    };
    // How many of the slices left fit on the file system of the folder `folderFd`, each file
    // taken up to whole blocks and one block more for its entry.
    Room Fit(platform::NativeHandle folderFd, bool withIndex) const;

    // Writes the next `slices` slices into one volume file in `folderFd`, and NAME.par2 when
    // `withIndex`, each flushed to the disk with the folder. On failure nothing written here
    // stays and the same slices are the next ones again.
    RecoveryResult WriteDisk(platform::NativeHandle folderFd, std::uint32_t slices, bool withIndex,
                             const std::function<bool()>& stopped);
    // The name the next volume of `slices` slices gets.
    std::string VolumeName(std::uint32_t slices) const;

  private:
    struct Input {
        std::uint64_t offset = 0; // in the source
        std::uint32_t length = 0; // of the source's bytes in it, at most the slice size
        std::uint16_t constant = 0;
    };
    // Each slice's place in the source and its constant, in the main packet's order, and
    // the index's packets.
    void PlaceInputs(const std::vector<par2::FileEntry>& entries,
                     const std::vector<std::uint64_t>& offsets);
    int AddStripe(std::uint32_t first, std::uint32_t count, std::uint64_t from, std::size_t width,
                  std::vector<std::vector<unsigned char>>& out,
                  const std::function<bool()>& stopped, Crew& crew) const;

    platform::NativeHandle sourceFd_;
    std::string base_;
    std::vector<Fragment> fragments_;
    std::uint32_t k_;
    std::uint64_t memoryBound_;
    bool possible_ = false;
    par2::SetIndex index_;
    Md5Digest setId_{};
    std::vector<Input> inputs_;
    std::vector<unsigned char> indexPackets_;
    std::uint32_t total_ = 0;
    std::uint32_t next_ = 0;
    int nameWidth_ = 2;
};

} // namespace ravelin
