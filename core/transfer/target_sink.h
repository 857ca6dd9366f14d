// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/files/file_io.h"
#include "core/platform/file_handle.h"
#include "core/transfer/sink.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace ravelin {

// The one file a merge restores, as the loop's only part. Room for each fragment is set aside
// ahead of its bytes; with the remove option a fragment may go only once the target's copy of
// its bytes is on the disk, which Flush makes sure of.
class TargetSink final : public Sink {
  public:
    // `name` in the folder held as `folder` (AT_FDCWD: an absolute name); `folderPath` is
    // flushed once, so that the target's new name survives a crash too.
    TargetSink(platform::NativeHandle folder, std::string name, std::string folderPath,
               std::atomic<platform::NativeHandle>& mirror)
        : folder_(folder), name_(std::move(name)), folderPath_(std::move(folderPath)),
          mirror_(mirror) {}
    ~TargetSink() override;
    TargetSink(const TargetSink&) = delete;
    TargetSink& operator=(const TargetSink&) = delete;

    // The target is one file, opened once: a job may open it ahead of the loop (a set whose
    // first fragment has no bytes still makes its target), and the loop then finds it open.
    OpenFailure Open(std::uint64_t number, bool replace) override;
    bool IsOpen() const { return file_.valid(); }
    // A resumed merge: the target that stands there is opened as it is, cut back to its first
    // `keep` bytes (what the resume has proven), and appended to from there. 0, or the error.
    int Reopen(std::uint64_t keep);
    IoResult Write(const unsigned char* bytes, std::size_t count) override;
    IoResult WriteGathered(const platform::IoSpan* spans, std::size_t count) override;
    platform::NativeHandle KernelFd() const override;
    // Gives back room set aside and not filled, then closes: 0, or the error of the close.
    int Close() override;

    // Sets aside room for a fragment of `length` bytes about to be appended. For a smaller one
    // the two calls would cost more than the block mapping they save: from SetAsideAheadFrom
    // room is set aside for many of them at once, SetAsideAhead at a time, once those announced
    // so far would reach past what is set aside. Below it none: fragments that small are
    // gathered into large writes, which set-aside room made slower (1 KB: 1.10 of the time
    // without). What is left unfilled at the end is given back by Close.
    static constexpr std::uint64_t SetAsideFrom = 128u << 10;
    static constexpr std::uint64_t SetAsideAheadFrom = 32u << 10;
    static constexpr std::uint64_t SetAsideAhead = 8u << 20;
    void SetAside(std::uint64_t length);
    // The permission bits of the file that was cut, through the descriptor.
    void GiveMode(unsigned attributes);
    // Puts what was appended since the last flush on the disk, and with the first flush the
    // target's name as well. 0, or the error of the failed flush; nothing to do costs nothing.
    int Flush();

  private:
    platform::NativeHandle folder_;
    std::string name_;
    std::string folderPath_;
    std::atomic<platform::NativeHandle>& mirror_;
    UniqueFd file_;
    std::uint64_t flushedUpTo_ = 0;
    bool nameFlushed_ = false;
    // Where the room set aside for small fragments ends, and where those announced since would
    // end: only an estimate (a fragment may grow while it is read), so the target's true end is
    // asked for each time more room is set aside.
    std::uint64_t asideEnd_ = 0;
    std::uint64_t announcedEnd_ = 0;
};

} // namespace ravelin
