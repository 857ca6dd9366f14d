// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/merge/merge_from_disks.h"

#include "core/checksum/checksum_file.h"
#include "core/checksum/fragment_sum_list.h"
#include "core/files/disk_presence.h"
#include "core/files/file_io.h"
#include "core/files/file_kind.h"
#include "core/files/fragment_names.h"
#include "core/files/output_file.h"
#include "core/files/path_checks.h"
#include "core/job/ask_user.h"
#include "core/job/job.h"
#include "core/job/retry.h"
#include "core/job/start_directory.h"
#include "core/job/stop_check.h"
#include "core/merge/append_fragment.h"
#include "core/merge/checksum_verdict.h"
#include "core/merge/merge_policy.h"
#include "core/merge/set_check.h"
#include "core/merge/sha256_verdict.h"
#include "core/merge/target_close.h"
#include "core/progress/progress_text.h"
#include "core/prompts/disk_follower.h"
#include "core/prompts/prompt_functions.h"

#include <cerrno>
#include <optional>
#include <unistd.h>

namespace ravelin {

namespace {

// The insert-disk prompt, following the disk to wherever the desktop mounts it.
PromptButton AskForDisk(Job& job, const DiskPresence& drive, std::uint64_t appended,
                        std::uint64_t number, std::string& name) {
    DiskFollower follow(drive, job.folder, name);
    return AskMergeDisk(job, appended, number, name);
}

// Asks for the next fragment until one opens or the user says all are in. The prompt comes
// back with the name that failed, so the user can put in the right disk or correct the name.
// Invalid when the user pressed Ready. The disk that fragment 1 opens on becomes the drive's.
UniqueFd AskForFragment(Job& job, DiskPresence& drive, std::uint64_t number, std::uint64_t appended,
                        std::string& name, std::string& path) {
    bool openFailed = false;
    for (;;) {
        if ((number > 1 || openFailed) &&
            AskForDisk(job, drive, appended, number - 1, name) != PromptButton::Default)
            return UniqueFd();
        path = ResolveAgainstStart(name);
        // An empty mount point may still hold a stale fragment: it is no disk.
        if (!WaitForDisk(job, drive, FolderOfFile(path))) EndTheJob();
        UniqueFd fragment = OpenRegularForReading(path);
        if (fragment.valid() && !drive.Known()) drive = DiskPresence::Learn(FolderOfFile(path));
        if (fragment.valid()) return fragment;
        const int error = errno;
        openFailed = true;
        TellOrEnd(job,
                  Format("   Can't open the file fragment No %llu: \t\n   %s \t",
                         static_cast<unsigned long long>(number), ErrorText(error).c_str()),
                  ErrorCaption, MB_OK | MB_ICONHAND);
    }
}

// Removes an appended fragment, without a question when it cannot be removed (a disk may be
// write-protected). The target's data goes to its disk first, so that a crash after the
// removal never leaves neither.
void RemoveFragment(Job& job, int target, const std::string& path) {
    if (FlushToDisk(target) != 0) return;
    ClearFileAttributes(path);
    if (::unlink(path.c_str()) == 0) ++job.Outcome().removedFragments;
}

// Reads the checksum file the user names and tells how the fragments compare; the user may
// name another file after a failed read, or do without the verification. The manifest is
// looked for beside the checksum file, where a split puts it, and judged against `digests`.
void Verify(Job& job, const FragmentSumList& computed, const std::string& proposed,
            const std::string& base, const HashPipeline::Result& digests) {
    std::string name = proposed;
    FragmentSumList stored;
    for (;;) {
        if (AskChecksumFile(job, name) != PromptButton::Default) return;
        const ChecksumFileResult result = ReadControlSumFile(stored, ResolveAgainstStart(name),
                                                             MostStoredPairs(computed.Count()));
        if (result == ChecksumFileResult::Done) break;
        ReportChecksumFileError(job, result);
    }
    const std::string folder = FolderOfFile(ResolveAgainstStart(name));
    const Sha256Verdict sha =
        JudgeSha256(ReadSha256Manifest(folder + ManifestFileName(base), base), digests);
    const bool shown = ReportChecksumVerdict(job, stored, computed,
                                             sha.Matches() ? Sha256MatchesLine : std::string());
    ReportSha256Verdict(job, sha, shown);
}

} // namespace

void MergeFromDisks(Job& job) {
    SetGaugeValue(0);
    if (!MergePolicy(job).PathsAreGood(CheckJobPaths(job))) return;
    const std::string& base = job.base;
    std::string name = MakeFragmentName(job.folder, base, 1, 1);
    if (AskForDisk(job, DiskPresence(), 0, 0, name) != PromptButton::Default) return;
    const std::string checksumName = MakeChecksumFileName(job.folder, base);
    FragmentSumList computed;
    FragmentSum pair;
    MirroredFd target(job.Control().outputHandle);
    std::uint64_t number = 1;
    std::uint64_t appended = 0;
    DiskPresence drive;

    const bool checksums = job.Description().checksums;
    // Whether the set has a manifest shows only on its last disk: with the checksum option
    // every fragment is hashed on the way.
    std::optional<HashPipeline> hashes;
    if (checksums) hashes.emplace();
    for (;;) {
        // Between fragments the next prompt would be shown; a Stop confirmed while the last
        // fragment was copied ends the job here instead of asking for one more disk.
        StopCheck(job);
        if (number > 1) name = MakeFragmentName(job.folder, base, number, 1);
        std::string path;
        MirroredFd fragment(job.Control().inputHandle);
        fragment.reset(AskForFragment(job, drive, number, appended, name, path));
        if (!fragment.valid()) break;
        // The target is made, or an old one with data replaced, only once fragment 1 is here.
        if (!target.valid()) {
            target.reset(CreateOutputFile(job, job.source, 0));
            if (!target.valid()) return;
        }
        const std::uint64_t length = FileLength(fragment.get());
        if (!AppendFragment(job, fragment.get(), target.get(), pair, appended, number, true,
                            hashes ? &*hashes : nullptr))
            EndTheJob();
        if (hashes) hashes->EndFragment();
        appended += length;
        job.Outcome().fragments = number;
        job.Outcome().bytes = appended;
        fragment.reset();
        ++number;
        if (checksums) {
            computed.Add(pair);
            pair = FragmentSum{};
        }
        if (job.Description().removeInputs) RemoveFragment(job, target.get(), path);
    }
    // A Stop that answered the last prompt ends the job here, whatever that answer means.
    StopCheck(job);
    if (const int error = target.Close()) FailedTargetClose(job, error);
    if (checksums) Verify(job, computed, checksumName, base, hashes->Finish());
    MarkNormalEnd(job);
}

void VerifyFromDisks(Job& job) {
    SetGaugeValue(0);
    if (!MergePolicy(job).PathsAreGood(CheckJobPaths(job))) return;
    const std::string& base = job.base;
    std::string name = MakeFragmentName(job.folder, base, 1, 1);
    if (AskForDisk(job, DiskPresence(), 0, 0, name) != PromptButton::Default) return;
    DiskPresence drive;
    // Which records the set has shows only on its last disk: every fragment is hashed.
    HashPipeline hashes;
    std::vector<FragmentSum> pairs;
    std::uint64_t read = 0;
    for (;;) {
        StopCheck(job);
        const std::uint64_t number = read + 1;
        if (number > 1) name = MakeFragmentName(job.folder, base, number, 1);
        std::string path;
        MirroredFd fragment(job.Control().inputHandle);
        fragment.reset(AskForFragment(job, drive, number, read, name, path));
        if (!fragment.valid()) break;
        FragmentSum pair;
        job.Outcome().bytes +=
            ReadWholeFragment(job, fragment.get(), number, pair, &hashes, 0, 0, 0);
        hashes.EndFragment();
        pairs.push_back(pair);
        read = number;
        job.Outcome().fragments = read;
    }
    const HashPipeline::Result digests = hashes.Finish();

    SetCheck check;
    std::string checksumName = MakeChecksumFileName(job.folder, base);
    std::string folder = job.folder;
    for (;;) {
        if (AskChecksumFile(job, checksumName) != PromptButton::Default) break;
        FragmentSumList stored;
        const std::string path = ResolveAgainstStart(checksumName);
        const ChecksumFileResult result = ReadControlSumFile(stored, path, MostStoredPairs(read));
        if (result != ChecksumFileResult::Done) {
            ReportChecksumFileError(job, result);
            continue;
        }
        check.stored = std::move(stored);
        folder = FolderOfFile(path);
        break;
    }
    check.manifest = ReadSha256Manifest(folder + ManifestFileName(base), base);
    const std::uint64_t expected = check.ExpectedCount(read);
    for (std::uint64_t number = 1; number <= std::max(expected, read); ++number) {
        if (number > read) {
            check.Fault(number, "missing");
            continue;
        }
        if (number > expected) check.Fault(number, "extra");
        check.Compare(number, &pairs[number - 1], &digests.fragments[number - 1]);
    }
    check.Finish(expected, read == expected ? &digests.whole : nullptr);
    check.Report(job, expected);
    MarkNormalEnd(job);
}

} // namespace ravelin
