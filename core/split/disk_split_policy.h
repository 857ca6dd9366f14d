// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/checksum/checksum_file.h"
#include "core/files/disk_presence.h"
#include "core/job/message_style.h"
#include "core/split/split_policy.h"
#include "core/transfer/disk_sink.h"

#include <cstdint>
#include <string>

namespace ravelin {

// The questions and prompts of a split across disks, on top of the split's own: the
// change-disk prompt once a disk is full and its fragment flushed and closed, the storing
// question when the rest of a block does not fit the next disk, and the checksum file's.
// It names each fragment in the sink after its prompt.
class DiskSplitPolicy final : public SplitPolicy {
  public:
    DiskSplitPolicy(Job& job, DiskSink& sink) : SplitPolicy(job), sink_(sink) {}

    // What the prompts tell, once the source is open and its drive known.
    // UnknownBytesLeft for a stream.
    void SourceSize(std::uint64_t size) { size_ = size; }
    void Drive(const DiskPresence& drive) { drive_ = drive; }

    Decision ReadFailed(int error) override;
    // A full disk goes on on the next; the rest of a block that does not fit there, or fails
    // there, has that disk's fragment made anew; another failure is asked about.
    Decision WriteFailed(std::uint64_t part, int error) override;
    // Fragment 1's disk was asked for before the loop began. For each later one, the
    // change-disk prompt, whose name the user may change; after a fragment was taken away
    // because the rest of a block did not fit, the storing question instead. Then the wait for
    // a disk in the drive.
    bool ReadyForPart(std::uint64_t part) override;

    // The prompt for the first disk, with `name` for fragment 1, which the user may change.
    // False when the user does not go on.
    bool FirstDisk(std::string& name);
    // A resumed split keeps fragments 1 to `kept`, `bytes` in all, on their disks: its first
    // prompt asks for the disk of fragment `kept` + 1, and the prompts count from there.
    void Resumed(std::uint64_t kept, std::uint64_t bytes);
    // Without --resume, an earlier split of this source across disks stopped after fragment
    // `kept`: Replace starts over, Resume takes it up (Answer::Replace, Answer::Resume,
    // Answer::Cancel).
    Answer InterruptedSplitFound(std::uint64_t kept);
    // The drive is not removable: true when the user wants to use it all the same.
    bool UnremovableDriveConfirmed();
    void SourceNotOpened();
    void SourceChanged();
    // The checksum file's questions: true to try again (after a disk change).
    bool NoRoomForChecksums(std::uint64_t needed, std::uint64_t free);
    bool RetryChecksumFile(ChecksumFileResult result);
    bool RetryManifest(int error);
    // The recovery files' prompt and questions: true to go on (after a disk change).
    bool RecoveryDisk(long long diskNumber, bool first, std::uint64_t bytesLeft,
                      std::uint64_t disksLeft, std::string& name);
    bool NoRoomForRecovery(std::uint64_t needed, std::uint64_t free);
    bool RetryRecoveryFile(int error, const std::string& file);
    // Recovery data for disks is computed from the source again, which a stream cannot give.
    void NoRecoveryFromStream();

  private:
    DiskSink& sink_;
    DiskPresence drive_;
    std::uint64_t size_ = 0;
    std::uint64_t firstPart_ = 1;
    std::uint64_t keptBytes_ = 0;
    // The rest of a block did not fit the newest disk, whose fragment is made anew after the
    // storing question; the error and the rest's length are what that question tells.
    bool storing_ = false;
    int storingError_ = 0;
    std::size_t restLength_ = 0;
};

} // namespace ravelin
