// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/files/file_io.h"
#include "core/files/file_kind.h"
#include "core/platform/folder_files.h"
#include "core/transfer/sink.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace ravelin {

// The fragments of a split across removable disks swapped in one drive, one fragment to a
// disk, each packed full. Part n is made at the path named for it before it opens (the one
// the user settled on at the change-disk prompt); a disk that fills mid-write takes what still
// fits, and the write then reports the disk full for the policy to move on to the next disk.
class DiskSink final : public Sink {
  public:
    // What the packing of a full disk shows and checks between its pieces.
    class Packing {
      public:
        virtual ~Packing() = default;
        // Before each piece: false leaves the rest unwritten (a Stop was confirmed).
        virtual bool Continue() = 0;
        // After each piece tried: `stored` bytes of the write are on the disk now.
        virtual void Tried(std::size_t stored) = 0;
    };

    // `mirror` shows the open fragment's descriptor, so that a confirmed Quit can close it.
    DiskSink(std::atomic<platform::NativeHandle>& mirror, Packing& packing)
        : file_(mirror), packing_(packing) {}

    // The absolute path of the part to open next, kept for the one after unless named again.
    void Name(std::string path) { path_ = std::move(path); }
    // A resumed split begins with part `number`, whose first write is packed as part 1's is.
    void FirstPart(std::uint64_t number) { firstPart_ = number; }
    const std::string& Path() const { return path_; }

    OpenFailure Open(std::uint64_t number, bool replace) override;
    // Where the disk fills, the rest of the bytes is tried in pieces from half a transfer block
    // down to 512 bytes, each size once: which sizes still fit after a smaller one has failed
    // is not predictable (ext4 has taken 1 K after refusing 4 K and 2 K). Gives the bytes
    // stored, with the disk-full error when not all of them are. The first write on every disk
    // after the first holds the rest of the block that filled the disk before, which must go
    // whole onto one disk: it is not packed.
    IoResult Write(const unsigned char* bytes, std::size_t count) override;
    // The user takes the disk out once the next one is asked for: the fragment and its name
    // are flushed onto it first, and the window is told that the disk may go. The close is
    // part of it, where some file systems tell of a failed write.
    int Close() override;
    // The fragment goes, with whatever it held: the file this sink made, and no other.
    bool Discard() override;
    // The last fragment: flushed and closed as the others, with `attributes` (the source's
    // permission bits); the window is told once the checksum file is on its disk too.
    int CloseLast(unsigned attributes);

    // True when the last write was the first into the open part.
    bool FirstWrite() const { return writes_ == 1; }
    // The bytes the last write was given.
    std::size_t LastWriteLength() const { return lastLength_; }
    // Bytes stored in the open part, and in all parts, the open one with them.
    std::uint64_t PartStored() const { return partStored_; }
    std::uint64_t Stored() const { return closedStored_ + partStored_; }

  private:
    int Finish(unsigned attributes);

    MirroredFd file_;
    Packing& packing_;
    std::string path_;
    // The folder of the open part on its disk, held from the open to the close: its flush and
    // a discard go to that disk's folder, whatever is mounted at the path by then.
    NameInFolder held_;
    platform::FileFacts made_{};
    std::uint64_t number_ = 0;
    std::uint64_t firstPart_ = 1;
    int writes_ = 0;
    std::size_t lastLength_ = 0;
    std::uint64_t partStored_ = 0;
    std::uint64_t closedStored_ = 0;
};

} // namespace ravelin
