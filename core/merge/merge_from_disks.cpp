// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/merge/merge_from_disks.h"

#include "core/merge/disk_merge_record.h"
#include "core/merge/merge_resume.h"
#include "core/transfer/record_watcher.h"

#include "core/checksum/checksum_file.h"
#include "core/checksum/fragment_sum_list.h"
#include "core/checksum/sha256_manifest.h"
#include "core/files/disk_presence.h"
#include "core/files/file_io.h"
#include "core/files/file_kind.h"
#include "core/files/fragment_names.h"
#include "core/files/path_checks.h"
#include "core/files/state_folder.h"
#include "core/files/transfer_buffer.h"
#include "core/job/ask_user.h"
#include "core/job/job.h"
#include "core/job/message_style.h"
#include "core/job/start_directory.h"
#include "core/job/stop_check.h"
#include "core/merge/joined_file_time.h"
#include "core/merge/merge_loop.h"
#include "core/merge/merge_policy.h"
#include "core/merge/set_check.h"
#include "core/merge/sha256_verdict.h"
#include "core/progress/progress_text.h"
#include "core/transfer/block_loop.h"
#include "core/transfer/checksum_watcher.h"
#include "core/transfer/fragments_source.h"
#include "core/transfer/null_sink.h"
#include "core/transfer/target_sink.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace ravelin {

namespace {

// The fragments of a set on removable disks, one after the other, as the user puts them in:
// the opener of the job's FragmentsSource. Before each fragment but the first (and again
// after one that could not be opened) the insert-disk prompt asks for it; the prompt comes
// back with the name that failed, so the user can put in the right disk or correct the name.
// The disk that fragment 1 opens on becomes the drive's. Ready at the prompt ends the set.
class DiskFragments {
  public:
    DiskFragments(Job& job, MergePolicy& policy, ReadingProgress& progress, std::string name)
        : job_(job), policy_(policy), progress_(progress), name_(std::move(name)) {}

    // Before each fragment is asked for, once the one before it has been closed.
    std::function<void()> beforeNext;
    // After fragment `number` opened: false when the job must end.
    std::function<bool(std::uint64_t number)> opened;

    UniqueFd Open(std::uint64_t number, struct stat& info, int& error);

    // The set ended because the job must end, not because the user said all were in.
    bool Ended() const { return ended_; }
    // The path of the fragment opened last.
    const std::string& Path() const { return path_; }
    // The open fragment was read to its end; `processed` is added to what the prompt shows.
    void Read(std::uint64_t processed) { read_ += processed; }

  private:
    UniqueFd End() {
        ended_ = true;
        return UniqueFd();
    }

    Job& job_;
    MergePolicy& policy_;
    ReadingProgress& progress_;
    std::string name_;
    std::string path_;
    DiskPresence drive_;
    std::uint64_t read_ = 0;
    bool ended_ = false;
};

UniqueFd DiskFragments::Open(std::uint64_t number, struct stat& info, int& error) {
    // Invalid with no error: the set has no more fragments.
    error = 0;
    if (beforeNext) beforeNext();
    // Between fragments the next prompt would be shown; a Stop confirmed while the last
    // fragment was read ends the job here instead of asking for one more disk.
    if (job_.Control().PauseAndCheckStop()) return End();
    if (number > 1)
        name_ =
            MakeFragmentName(job_.folder, job_.base, number, DiskFragmentWidth(job_.Description()));
    bool openFailed = false;
    for (;;) {
        if ((number > 1 || openFailed) &&
            policy_.InsertDisk(drive_, read_, number - 1, name_) != PromptButton::Default)
            return UniqueFd();
        path_ = ResolveAgainstStart(name_);
        // An empty mount point may still hold a stale fragment: it is no disk.
        if (!policy_.DiskIn(drive_, FolderOfFile(path_))) return End();
        UniqueFd fragment = OpenRegularForReading(path_, &info);
        if (fragment.valid()) {
            if (!drive_.Known()) drive_ = DiskPresence::Learn(FolderOfFile(path_));
            if (opened && !opened(number)) return End();
            policy_.Reading(number);
            progress_.Opened(number, static_cast<std::uint64_t>(info.st_size));
            return fragment;
        }
        const int failed = errno;
        openFailed = true;
        if (!policy_.CantOpenOnDisk(number, failed)) return End();
    }
}

// Each fragment read to its end: the counts, and the fragment's own hook. A merge counts a
// fragment at the length it had when opened; a verify counts the bytes it read, and its
// prompt the fragments read so far.
class FragmentRead final : public Watcher {
  public:
    FragmentRead(JobOutcome& outcome, DiskFragments& fragments, const FragmentsSource& source,
                 bool merge)
        : outcome_(outcome), fragments_(fragments), source_(source), merge_(merge) {}
    void SourcePartEnded(std::uint64_t part, std::uint64_t length) override {
        fragments_.Read(merge_ ? source_.OpenedLength() : 1);
        outcome_.fragments = part;
        outcome_.bytes += merge_ ? source_.OpenedLength() : length;
        if (ended) ended(part);
    }
    std::function<void(std::uint64_t part)> ended;

  private:
    JobOutcome& outcome_;
    DiskFragments& fragments_;
    const FragmentsSource& source_;
    bool merge_;
};

constexpr std::uint64_t UnknownCount = std::numeric_limits<std::uint64_t>::max();

// Reads the checksum file the user names and tells how the fragments compare; the user may
// name another file after a failed read, or do without the verification. The manifest is
// looked for beside the checksum file, where a split puts it, and judged against `digests`;
// the target, `written` as it was closed, takes the time the manifest recorded once it matches.
// False when a Stop confirmed meanwhile ends the job.
bool Verify(MergePolicy& policy, const FragmentSumList& computed, const std::string& proposed,
            const std::string& base, const HashPipeline::Result& digests, const std::string& target,
            const struct stat& written) {
    std::string name = proposed;
    FragmentSumList stored;
    for (;;) {
        if (policy.ChecksumFileName(name) != PromptButton::Default) return true;
        const ChecksumFileResult result = ReadControlSumFile(stored, ResolveAgainstStart(name),
                                                             MostStoredPairs(computed.Count()));
        if (result == ChecksumFileResult::Done) break;
        if (!policy.ChecksumFileUnreadable(result)) return false;
    }
    const std::string folder = FolderOfFile(ResolveAgainstStart(name));
    const ManifestReading manifest = ReadSha256Manifest(folder + ManifestFileName(base), base);
    const Sha256Verdict sha = JudgeSha256(manifest, digests);
    if (const NameInFolder held = HoldNameOf(target); held.valid())
        GiveJoinedFileTime(held.folder.get(), held.name, written, manifest, sha);
    std::string differing;
    const long long first = CompareControlSums(stored, computed, differing);
    return policy.ChecksumVerdict(first, differing,
                                  sha.Matches() ? Sha256MatchesLine : std::string()) &&
           policy.Sha256Result(sha, first == 0);
}

} // namespace

void MergeFromDisks(Job& job) {
    MergePolicy policy(job);
    SetGaugeValue(0);
    if (!policy.PathsAreGood(CheckJobPaths(job))) return;
    const std::string& base = job.base;
    const JobDescription& description = job.Description();
    const int width = DiskFragmentWidth(description);
    const bool checksums = description.checksums;
    // A target an interrupted merge of this set left is taken up from what its record and the
    // target's own bytes prove; the merge then asks for the disk of the next fragment.
    DiskMergeRecord record(job.source);
    bool resuming = false;
    bool replaceTarget = false;
    if (record.Found() && description.resume && !record.Matches(base, width, checksums))
        return policy.ResumeRefused(job.source);
    if (record.Matches(base, width, checksums) && !record.Recorded().fragments.empty()) {
        resuming = description.resume;
        if (!resuming && description.existing == ExistingFiles::Ask) {
            const Answer answer = policy.InterruptedMergeFound(
                job.source, static_cast<std::uint64_t>(record.Recorded().fragments.size()));
            if (answer != Answer::Replace && answer != Answer::Resume) return;
            resuming = answer == Answer::Resume;
            replaceTarget = answer == Answer::Replace;
        }
    }
    TargetProof proof;
    if (resuming) {
        // With checksums, only what the record holds sums for can go into the job's own.
        auto& listed = record.Recorded().fragments;
        if (checksums)
            listed.erase(std::find_if(listed.begin(), listed.end(),
                                      [](const RecordedFragment& f) { return !f.sums; }),
                         listed.end());
        const UniqueFd reading = OpenRegularForReading(job.source);
        if (reading.valid()) proof = ProveTarget(job, reading.get(), -1, base, record.Recorded());
        if (job.Control().cancelRequested) return;
        // Whatever of it is not proven is this merge's own leftover, not a file of the user's.
        replaceTarget = true;
    }
    const std::uint64_t kept = proof.kept;
    if (const int refused = StateFolderRefusal())
        policy.NoRecordKept(refused);
    else if (description.resume && !resuming)
        policy.NothingToResume(job.source);
    std::string name = MakeFragmentName(job.folder, base, kept + 1, width);
    if (kept == 0 && policy.InsertDisk(DiskPresence(), 0, 0, name) != PromptButton::Default) return;
    const std::string checksumName = MakeChecksumFileName(job.folder, base);
    FragmentSumList computed;
    TargetSink target(AT_FDCWD, job.source, FolderOfFile(job.source), job.Control().outputHandle);
    if (kept > 0) {
        if (const int error = target.Reopen(proof.bytes)) return policy.TargetNotReopened(error);
    }

    // Whether the set has a manifest shows only on its last disk: with the checksum option
    // every fragment is hashed on the way.
    std::optional<HashPipeline::Start> start;
    record.StartSums(kept, computed, start);
    std::optional<HashPipeline> hashes;
    if (checksums) hashes.emplace(0, true, start ? &*start : nullptr);
    RecordWatcher entries(RecordWatcher::Fragments::OfTheSource, -1,
                          checksums ? &computed : nullptr, hashes ? &*hashes : nullptr);
    entries.Kept(kept);
    entries.SyncAtEachEnd();
    bool recorded = false;
    const auto beginRecord = [&] {
        const int file = record.Begin(target.KernelFd(), base, width, checksums, kept);
        entries.Record(file);
        recorded = file >= 0;
    };
    if (kept > 0) beginRecord();
    job.Outcome().fragments = kept;
    job.Outcome().bytes = proof.bytes;
    ReadingProgress progress(ReadingProgress::Shows::SetAndOpened);
    DiskFragments fragments(job, policy, progress, name);
    fragments.Read(proof.bytes);
    // The target is made, or an old one with data replaced, only once fragment 1 is here.
    fragments.opened = [&](std::uint64_t) {
        if (target.IsOpen()) return true;
        if (!OpenTarget(target, policy, replaceTarget)) return false;
        beginRecord();
        return true;
    };
    // A joined fragment goes once it is closed, as the folder merge removes one: only while
    // its name holds the very file it was read from, unchanged since, and with checksums only
    // once its pair matches the checksum file's and its SHA-256 the manifest's. Its disk must
    // hold them then, since it leaves the drive before the next one is read: a split puts
    // them on its last disk, so the fragments of the disks before stay. The first that fails
    // its check keeps itself and every one after it. No question when it cannot be removed
    // (a disk may be write-protected). The target's data goes to its disk first, so that a
    // crash after the removal never leaves neither.
    std::string joined;
    FileIdentity joinedAs{};
    std::uint64_t joinedNumber = 0;
    std::uint64_t keptFrom = 0;
    bool keptBySha256 = false;
    const auto passes = [&](std::uint64_t n) {
        if (!checksums) return true;
        FragmentSumList stored;
        const std::string tal = ResolveAgainstStart(checksumName);
        if (ReadControlSumFile(stored, tal, MostStoredPairs(n)) != ChecksumFileResult::Done ||
            stored.Count() < n || computed.Count() < n)
            return false;
        if (!(stored.Pairs()[n - 1] == computed.Pairs()[n - 1])) {
            keptFrom = n;
            return false;
        }
        const ManifestReading manifest =
            ReadSha256Manifest(FolderOfFile(tal) + ManifestFileName(base), base);
        if (manifest.status == ManifestReading::Absent) return true;
        const Sha256Digest* listed = manifest.fragments.Find(n);
        if (manifest.status != ManifestReading::Read || !listed) return false;
        if (*listed != hashes->FragmentDigest(n)) {
            keptFrom = n;
            keptBySha256 = true;
            return false;
        }
        return true;
    };
    if (job.Description().removeInputs)
        fragments.beforeNext = [&] {
            if (joined.empty()) return;
            const NameInFolder held = HoldNameOf(std::exchange(joined, {}));
            if (keptFrom != 0 || !held.valid() || !passes(joinedNumber)) return;
            if (FlushToDisk(target.KernelFd()) != 0) return;
            struct stat now {};
            if (::fstatat(held.folder.get(), held.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
                !S_ISREG(now.st_mode) || !SameIdentity(IdentityOf(now), joinedAs))
                return;
            if (::unlinkat(held.folder.get(), held.name.c_str(), 0) == 0)
                ++job.Outcome().removedFragments;
        };
    FragmentsSource source(
        UnknownCount,
        [&](std::uint64_t number, struct stat& info, int& error) {
            return fragments.Open(number, info, error);
        },
        job.Control().inputHandle, TransferBufferSize);
    source.StartAfter(kept);
    FragmentRead read(job.Outcome(), fragments, source, true);
    read.ended = [&](std::uint64_t number) {
        joined = fragments.Path();
        joinedAs = IdentityOf(source.OpenedInfo());
        joinedNumber = number;
    };
    ChecksumWatcher sums(ChecksumWatcher::Fragments::OfTheSource, computed,
                         hashes ? &*hashes : nullptr);
    BlockLoop loop(source, target, policy, job.Buffer(), JobBufferSize);
    if (checksums) loop.Watch(sums);
    loop.Watch(entries);
    loop.Watch(read);
    loop.Watch(progress);
    LoopSettings settings = MergeBlocks(true, checksums);
    settings.movedBefore = proof.bytes;
    const auto endedEarly = [&] {
        const JobOutcome& outcome = job.Outcome();
        if (!recorded || outcome.fragments == 0) return;
        LeaveMergeBehind(job, base);
    };
    if (loop.Run(settings).end != LoopResult::End::Done || fragments.Ended()) return endedEarly();
    source.Close();
    // A Stop that answered the last prompt ends the job here, whatever that answer means.
    if (job.Control().PauseAndCheckStop()) return endedEarly();
    struct stat written {};
    ::fstat(target.KernelFd(), &written);
    if (const int error = target.Close()) {
        policy.CloseFailed(1, error);
        return;
    }
    // Every fragment there was is in the target: nothing is left to take up.
    record.Remove();
    if (proof.unchecked > 0 && !policy.KeptUncheckedOnDisks(proof.unchecked)) return;
    if (checksums &&
        !Verify(policy, computed, checksumName, base, hashes->Finish(), job.source, written))
        return;
    if (keptFrom != 0 && !policy.KeptFrom(keptFrom, keptBySha256)) return;
    MarkNormalEnd(job);
}

void VerifyFromDisks(Job& job) {
    MergePolicy policy(job);
    SetGaugeValue(0);
    if (!policy.PathsAreGood(CheckJobPaths(job))) return;
    const std::string& base = job.base;
    std::string name = MakeFragmentName(job.folder, base, 1, DiskFragmentWidth(job.Description()));
    if (policy.InsertDisk(DiskPresence(), 0, 0, name) != PromptButton::Default) return;
    // Which records the set has shows only on its last disk: every fragment is hashed.
    HashPipeline hashes;
    FragmentSumList pairs;
    ReadingProgress progress(ReadingProgress::Shows::Fragment);
    DiskFragments fragments(job, policy, progress, name);
    FragmentsSource source(
        UnknownCount,
        [&](std::uint64_t number, struct stat& info, int& error) {
            return fragments.Open(number, info, error);
        },
        job.Control().inputHandle, TransferBufferSize);
    NullSink nothing;
    FragmentRead counts(job.Outcome(), fragments, source, false);
    ChecksumWatcher sums(ChecksumWatcher::Fragments::OfTheSource, pairs, &hashes);
    BlockLoop loop(source, nothing, policy, job.Buffer(), JobBufferSize);
    loop.Watch(sums);
    loop.Watch(counts);
    loop.Watch(progress);
    const LoopResult result = loop.Run(VerifyBlocks());
    if (result.end != LoopResult::End::Done || fragments.Ended()) return;
    source.Close();
    const std::uint64_t read = job.Outcome().fragments;
    const HashPipeline::Result digests = hashes.Finish();

    SetCheck check;
    std::string checksumName = MakeChecksumFileName(job.folder, base);
    std::string folder = job.folder;
    for (;;) {
        if (policy.ChecksumFileName(checksumName) != PromptButton::Default) break;
        FragmentSumList stored;
        const std::string path = ResolveAgainstStart(checksumName);
        const ChecksumFileResult result = ReadControlSumFile(stored, path, MostStoredPairs(read));
        if (result != ChecksumFileResult::Done) {
            if (!policy.ChecksumFileUnreadable(result)) return;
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
        check.Compare(number, &pairs.Pairs()[number - 1], &digests.fragments[number - 1]);
    }
    check.Finish(expected, read == expected ? &digests.whole : nullptr);
    if (!policy.SetCheckResult(check, expected)) return;
    MarkNormalEnd(job);
}

} // namespace ravelin
