// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/split/disk_split_policy.h"

#include "core/files/drive_info.h"
#include "core/files/fragment_names.h"
#include "core/job/ask_user.h"
#include "core/job/front_end.h"
#include "core/job/start_directory.h"
#include "core/prompts/disk_follower.h"
#include "core/prompts/prompt_functions.h"
#include "core/transfer/file_source.h"

namespace ravelin {

namespace {

// The change-disk prompt, following the disk to wherever the desktop mounts it.
PromptButton AskForDisk(Job& job, const DiskPresence& drive, std::uint64_t bytesLeft,
                        long long diskNumber, std::string& name) {
    // A named local, so that the follower lives until the prompt below has returned.
    DiskFollower follow(drive, job.folder, name);
    return AskSplitDisk(job, bytesLeft, diskNumber, name);
}

} // namespace

// A source that came short is reported as changed and ends the split with no offer to retry; the
// other errors get the split's usual handling.
TransferPolicy::Decision DiskSplitPolicy::ReadFailed(int error) {
    if (error != FileSource::CameShort) return SplitPolicy::ReadFailed(error);
    SourceChanged();
    return Decision::End;
}

// The order of the tests decides the outcome. A failed first write on a later disk is caught
// before the disk-full test, whatever its error, so that the fragment is made anew there instead
// of the split moving on. The first part of this run is left out of that: its failures go straight
// to the disk-full test, then to the question.
TransferPolicy::Decision DiskSplitPolicy::WriteFailed(std::uint64_t part, int error) {
    if (!Continue()) return Decision::End;
    if (part > firstPart_ && sink_.FirstWrite()) {
        // Nothing is asked yet: the error and length are kept for ReadyForPart, which puts the
        // storing question before the part is begun again.
        storing_ = true;
        storingError_ = error;
        restLength_ = sink_.LastWriteLength();
        return Decision::PartAgain;
    }
    if (MeansDiskFull(error)) return Decision::NextPart;
    return TryAgain(Format("   Error saving data to file fragment: \t\n   %s \t\n   Do you want "
                           "to try again? \t",
                           ErrorText(error).c_str()),
                    BoxStyle::YesNo | BoxStyle::StopIcon, Answer::Yes)
               ? Decision::Retry
               : Decision::End;
}

// Takes one of three ways: the storing question after a failed first write, the change-disk prompt
// for a later part, or nothing for the run's first part, whose disk the plan has already asked
// for. The first two end in the same wait for a disk.
bool DiskSplitPolicy::ReadyForPart(std::uint64_t part) {
    if (storing_) {
        // Cleared before the question, so that one failure is asked about once. The sink keeps the
        // name it had, as no new one is asked for on this way.
        storing_ = false;
        if (!TryAgain(Format("   Error storing the file buffer:  %s \t\n   Next drive must have at "
                             "least %llu KB of free space. \t",
                             ErrorText(storingError_).c_str(),
                             static_cast<unsigned long long>(restLength_ / 1024)),
                      BoxStyle::RetryCancel | BoxStyle::StopIcon, Answer::Retry))
            return false;
        PartMadeAnew();
    } else if (part > firstPart_) {
        std::string name =
            MakeFragmentName(job_.folder, job_.base, part, DiskFragmentWidth(job_.Description()));
        // A stream's unknown size is passed on as it is, since subtracting from it would give the
        // prompt a false count. For a 1000-byte file with 400 bytes kept and 350 stored by this
        // run, 250 are left.
        const std::uint64_t left =
            size_ == UnknownBytesLeft ? UnknownBytesLeft : size_ - keptBytes_ - sink_.Stored();
        // The cancel flag is tested as well as the button, because a cancel can be requested while
        // the prompt is open.
        if (AskForDisk(job_, drive_, left, static_cast<long long>(part - 1), name) !=
                PromptButton::Default ||
            job_.Control().cancelRequested)
            return false;
        sink_.Name(ResolveAgainstStart(name));
    } else {
        return true;
    }
    // The folder comes from the sink, so a name the user changed at the prompt also decides where
    // the disk is awaited.
    return WaitForDisk(drive_, FolderOfFile(sink_.Path()));
}

bool DiskSplitPolicy::FirstDisk(std::string& name) {
    // An empty DiskPresence is passed because the plan learns the drive only after this prompt.
    // The subtraction needs no test for a stream: a stream has no record, so `keptBytes_` is 0 and
    // the unknown size goes through unchanged.
    return AskForDisk(job_, DiskPresence(), size_ - keptBytes_,
                      static_cast<long long>(firstPart_ - 1), name) == PromptButton::Default &&
           !job_.Control().cancelRequested;
}

// Must run before FirstDisk, which reads both fields. With 3 kept, the run's first part is 4 in
// the policy and the sink alike, and the prompt is given disk number 3.
void DiskSplitPolicy::Resumed(std::uint64_t kept, std::uint64_t bytes) {
    firstPart_ = kept + 1;
    keptBytes_ = bytes;
    sink_.FirstPart(firstPart_);
}

Answer DiskSplitPolicy::InterruptedSplitFound(std::uint64_t kept) {
    const Answer answer =
        Ask(Format("   An earlier split of this file across disks stopped \t\n   after fragment "
                   "%llu: start it over, or resume it? \t",
                   static_cast<unsigned long long>(kept)),
            English("Confirmation - Ravelin"),
            BoxStyle::ReplaceResumeCancel | BoxStyle::QuestionIcon | BoxStyle::ThirdButtonDefault);
    // A cancel requested during the question outranks the button pressed; the plan then ends the
    // job.
    return job_.Control().cancelRequested ? Answer::Cancel : answer;
}

bool DiskSplitPolicy::UnremovableDriveConfirmed() {
    const Answer answer =
        Ask(English("    Do you really wish to use the \"Floppy\" \t\n    mode for "
                    "the unremovable drive? \t"),
            English("Confirmation - Ravelin"),
            BoxStyle::YesNo | BoxStyle::QuestionIcon | BoxStyle::SecondButtonDefault);
    return answer == Answer::Yes && !job_.Control().cancelRequested;
}

// Serves three failures of the plan alike: the source not opened, its name not held, or its
// identity not read.
void DiskSplitPolicy::SourceNotOpened() {
    Window().MarkInputError(InputField::File);
    Tell(English("    Can't  open  the  source  file. \t"));
}

void DiskSplitPolicy::SourceChanged() {
    Tell(English("   The source file has changed while it was being split. \t"));
}

// The commit lets go of the disk's folder before asking, so the disk can be changed; on true it
// waits for a disk and measures the free space again. For 10 sums it needs 13 + 8 * 10 = 93 bytes.
bool DiskSplitPolicy::NoRoomForChecksums(std::uint64_t needed, std::uint64_t free) {
    return TryAgain(Format("  You need at least %llu bytes of free space \t\n  on disk to save "
                           "the file of checksums. \t\n  Current disk has %llu bytes free. "
                           "\t\n  Please insert another disk and press OK. \t",
                           static_cast<unsigned long long>(needed),
                           static_cast<unsigned long long>(free)),
                    BoxStyle::OkCancel | BoxStyle::StopIcon, Answer::Ok);
}

bool DiskSplitPolicy::RetryChecksumFile(ChecksumFileResult result) {
    return TryAgain(Format("   Error saving the file of checksums: \t\n   %s \t",
                           ChecksumFileErrorText(result)),
                    BoxStyle::RetryCancel | BoxStyle::StopIcon, Answer::Retry);
}

// When the error is that the file exists, a Retry is also the user's consent to lose it: the
// commit removes that file before writing anew.
bool DiskSplitPolicy::RetryManifest(int error) {
    return TryAgain(ManifestSaveErrorText(error), BoxStyle::RetryCancel | BoxStyle::StopIcon,
                    Answer::Retry);
}

// Follows the drive given to Drive(), so the plan must have learned it before the commit gets
// here.
bool DiskSplitPolicy::RecoveryDisk(long long diskNumber, bool first, std::uint64_t bytesLeft,
                                   std::uint64_t disksLeft, std::string& name) {
    DiskFollower follow(drive_, job_.folder, name);
    return AskRecoveryDisk(job_, diskNumber, first, bytesLeft, disksLeft, name) ==
               PromptButton::Default &&
           !job_.Control().cancelRequested;
}

bool DiskSplitPolicy::NoRoomForRecovery(std::uint64_t needed, std::uint64_t free) {
    return TryAgain(Format("  You need at least %llu bytes of free space \t\n  on disk to save "
                           "the recovery files. \t\n  Current disk has %llu bytes free. "
                           "\t\n  Please insert another disk and press OK. \t",
                           static_cast<unsigned long long>(needed),
                           static_cast<unsigned long long>(free)),
                    BoxStyle::OkCancel | BoxStyle::StopIcon, Answer::Ok);
}

bool DiskSplitPolicy::RetryRecoveryFile(int error, const std::string& file) {
    return TryAgain(Format("   Error saving the recovery data %s: \t\n   %s \t", file.c_str(),
                           ErrorText(error).c_str()),
                    BoxStyle::RetryCancel | BoxStyle::StopIcon, Answer::Retry);
}

// Called before the source is opened, so nothing has been read from standard input when the job
// ends.
void DiskSplitPolicy::NoRecoveryFromStream() {
    Window().MarkInputError(InputField::File);
    Tell(English("   Recovery data for disks is computed from the source file \t\n   once more "
                 "after the last fragment: name the file, \t\n   not standard input. \t"));
}

} // namespace ravelin
