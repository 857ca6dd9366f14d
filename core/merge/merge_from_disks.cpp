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
#include "core/files/set_file_names.h"
#include "core/files/state_folder.h"
#include "core/files/transfer_buffer.h"
#include "core/job/ask_user.h"
#include "core/job/commit_steps.h"
#include "core/job/job.h"
#include "core/job/message_style.h"
#include "core/job/start_directory.h"
#include "core/job/stop_check.h"
#include "core/merge/joined_file_time.h"
#include "core/merge/merge_loop.h"
#include "core/merge/merge_policy.h"
#include "core/merge/set_check.h"
#include "core/merge/sha256_verdict.h"
#include "core/platform/file_calls.h"
#include "core/progress/progress_text.h"
#include "core/transfer/block_loop.h"
#include "core/transfer/checksum_watcher.h"
#include "core/transfer/fragments_source.h"
#include "core/transfer/null_sink.h"
#include "core/transfer/target_sink.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <limits>
#include <optional>
#include <sys/stat.h>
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

// The checksum file the user names, read through its held folder; the user may name another
// file after a failed read, or do without the verification (nothing then, `ended` false). A Stop
// confirmed meanwhile sets `ended`.
std::optional<NameInFolder> NamedChecksumFile(MergePolicy& policy, const std::string& proposed,
                                              std::uint64_t count, FragmentSumList& stored,
                                              bool& ended) {
    std::string name = proposed;
    ended = false;
    for (;;) {
        if (policy.ChecksumFileName(name) != PromptButton::Default) return std::nullopt;
        NameInFolder held = HoldNameOf(ResolveAgainstStart(name));
        const ChecksumFileResult result =
            held.valid()
                ? ReadControlSumFileAt(stored, held.folder.get(), held.name, MostStoredPairs(count))
                : ChecksumFileResult::NotOpened;
        if (result == ChecksumFileResult::Done) return held;
        if (!policy.ChecksumFileUnreadable(result)) {
            ended = true;
            return std::nullopt;
        }
    }
}

// Reads the checksum file the user names and tells how the fragments compare. The manifest is
// looked for beside the checksum file, where a split puts it, and judged against `digests`; the
// target, `written` as it was closed, takes the time the manifest recorded once it matches.
// False when a Stop confirmed meanwhile ends the job.
bool Verify(MergePolicy& policy, const FragmentSumList& computed, const std::string& proposed,
            const std::string& base, const HashPipeline::Result& digests,
            const NameInFolder& target, const struct stat& written) {
    FragmentSumList stored;
    bool ended = false;
    const std::optional<NameInFolder> tal =
        NamedChecksumFile(policy, proposed, computed.Count(), stored, ended);
    if (!tal) return !ended;
    const ManifestReading manifest =
        ReadSha256ManifestAt(tal->folder.get(), ManifestFileName(base), base);
    const Sha256Verdict sha = JudgeSha256(manifest, digests);
    if (target.valid())
        GiveJoinedFileTime(target.folder.get(), target.name, written, manifest, sha);
    std::string differing;
    const long long first = CompareControlSums(stored, computed, differing);
    return policy.ChecksumVerdict(first, differing,
                                  sha.Matches() ? Sha256MatchesLine : std::string()) &&
           policy.Sha256Result(sha, first == 0);
}

// What a merge from removable disks will do: where a resume takes up and what it has proven,
// the target's folder held, the answers already given.
struct DiskMergePlan {
    std::optional<DiskMergeRecord> record; // read once the paths are known good
    NameInFolder target;
    int width = 0;
    bool checksums = false;
    bool resuming = false;
    bool replaceTarget = false;
    TargetProof proof;
    std::string firstName;    // of the first fragment asked for
    std::string checksumName; // proposed at the end
};

// A target an interrupted merge of this set left is taken up from what its record and the
// target's own bytes prove; the merge then asks for the disk of the next fragment. False when
// the job ends.
bool PlanDiskResume(Job& job, MergePolicy& policy, DiskMergePlan& plan) {
    const JobDescription& description = job.Description();
    DiskMergeRecord& record = *plan.record;
    const bool matches = record.Matches(job.base, plan.width, plan.checksums);
    if (record.Found() && description.resume && !matches) {
        policy.ResumeRefused(job.target);
        return false;
    }
    if (matches && !record.Recorded().fragments.empty()) {
        plan.resuming = description.resume;
        if (!plan.resuming && description.existing == ExistingFiles::Ask) {
            const Answer answer = policy.InterruptedMergeFound(
                job.target, static_cast<std::uint64_t>(record.Recorded().fragments.size()));
            if (answer != Answer::Replace && answer != Answer::Resume) return false;
            plan.resuming = answer == Answer::Resume;
            plan.replaceTarget = answer == Answer::Replace;
        }
    }
    if (!plan.resuming) return true;
    // With checksums, only what the record holds sums for can go into the job's own.
    auto& listed = record.Recorded().fragments;
    if (plan.checksums)
        listed.erase(std::find_if(listed.begin(), listed.end(),
                                  [](const RecordedFragment& f) { return !f.sums; }),
                     listed.end());
    const UniqueFd reading = plan.target.valid()
                                 ? OpenRegularAt(plan.target.folder.get(), plan.target.name)
                                 : OpenRegularForReading(job.target);
    if (reading.valid())
        plan.proof = ProveTarget(job, reading.get(), platform::FileHandle::Invalid(), job.base,
                                 record.Recorded());
    if (job.Control().cancelRequested) return false;
    // Whatever of it is not proven is this merge's own leftover, not a file of the user's.
    plan.replaceTarget = true;
    return true;
}

bool PlanDiskMerge(Job& job, MergePolicy& policy, DiskMergePlan& plan) {
    if (!policy.PathsAreGood(CheckJobPaths(job))) return false;
    const JobDescription& description = job.Description();
    plan.width = DiskFragmentWidth(description);
    plan.checksums = description.checksums;
    plan.record.emplace(job.target);
    plan.target = HoldNameOf(job.target);
    if (!PlanDiskResume(job, policy, plan)) return false;
    if (const int refused = StateFolderRefusal())
        policy.NoRecordKept(refused);
    else if (description.resume && !plan.resuming)
        policy.NothingToResume(job.target);
    const std::uint64_t kept = plan.proof.kept;
    plan.firstName = MakeFragmentName(job.folder, job.base, kept + 1, plan.width);
    if (kept == 0 &&
        policy.InsertDisk(DiskPresence(), 0, 0, plan.firstName) != PromptButton::Default)
        return false;
    plan.checksumName = MakeChecksumFileName(job.folder, job.base);
    return true;
}

// One run of the merge from disks from its plan: the target and its record, the fragments
// asked for disk by disk, each removed as its disk leaves where it may go, and the commit.
class DiskMerge {
  public:
    DiskMerge(Job& job, MergePolicy& policy, DiskMergePlan& plan)
        : job_(job), policy_(policy), plan_(plan),
          target_(plan.target.valid() ? plan.target.folder.get() : platform::WorkingFolder(),
                  plan.target.valid() ? plan.target.name : job.target, FolderOfFile(job.target),
                  job.Control().outputHandle),
          fragments_(job, policy, progress_, plan.firstName) {}

    bool Open();
    bool Loop();
    std::vector<CommitStep> Steps();

  private:
    void BeginRecord();
    bool Passes(std::uint64_t n);
    void RemoveJoined();
    void EndedEarly();

    Job& job_;
    MergePolicy& policy_;
    DiskMergePlan& plan_;
    TargetSink target_;
    FragmentSumList computed_;
    std::optional<HashPipeline> hashes_;
    std::optional<RecordWatcher> entries_;
    bool recorded_ = false;
    ReadingProgress progress_{ReadingProgress::Shows::SetAndOpened};
    DiskFragments fragments_;
    std::string joined_;
    FileIdentity joinedAs_{};
    std::uint64_t joinedNumber_ = 0;
    std::uint64_t keptFrom_ = 0;
    bool keptBySha256_ = false;
    struct stat written_ {};
};

void DiskMerge::BeginRecord() {
    const platform::NativeHandle file = plan_.record->Begin(
        target_.KernelFd(), job_.base, plan_.width, plan_.checksums, plan_.proof.kept);
    entries_->Record(file);
    recorded_ = file != platform::FileHandle::Invalid();
}

bool DiskMerge::Open() {
    const std::uint64_t kept = plan_.proof.kept;
    if (kept > 0) {
        if (const int error = target_.Reopen(plan_.proof.bytes)) {
            policy_.TargetNotReopened(error);
            return false;
        }
    }
    // Whether the set has a manifest shows only on its last disk: with the checksum option
    // every fragment is hashed on the way.
    std::optional<HashPipeline::Start> start;
    plan_.record->StartSums(kept, computed_, start);
    if (plan_.checksums) hashes_.emplace(0, true, start ? &*start : nullptr);
    entries_.emplace(RecordWatcher::Fragments::OfTheSource, platform::FileHandle::Invalid(),
                     plan_.checksums ? &computed_ : nullptr, hashes_ ? &*hashes_ : nullptr);
    entries_->Kept(kept);
    entries_->SyncAtEachEnd();
    if (kept > 0) BeginRecord();
    job_.Outcome().fragments = kept;
    job_.Outcome().bytes = plan_.proof.bytes;
    fragments_.Read(plan_.proof.bytes);
    // The target is made, or an old one with data replaced, only once fragment 1 is here.
    fragments_.opened = [this](std::uint64_t) {
        if (target_.IsOpen()) return true;
        if (!OpenTarget(target_, policy_, plan_.replaceTarget)) return false;
        BeginRecord();
        return true;
    };
    if (job_.Description().removeInputs) fragments_.beforeNext = [this] { RemoveJoined(); };
    return true;
}

// With checksums, fragment n may go once its pair matches the checksum file's and its SHA-256
// the manifest's, both on the disk it came from; the first that fails its check keeps itself
// and every one after it.
bool DiskMerge::Passes(std::uint64_t n) {
    if (!plan_.checksums) return true;
    FragmentSumList stored;
    const NameInFolder tal = HoldNameOf(ResolveAgainstStart(plan_.checksumName));
    if (!tal.valid() ||
        ReadControlSumFileAt(stored, tal.folder.get(), tal.name, MostStoredPairs(n)) !=
            ChecksumFileResult::Done ||
        stored.Count() < n || computed_.Count() < n)
        return false;
    if (!(stored.Pairs()[n - 1] == computed_.Pairs()[n - 1])) {
        keptFrom_ = n;
        return false;
    }
    const ManifestReading manifest =
        ReadSha256ManifestAt(tal.folder.get(), ManifestFileName(job_.base), job_.base);
    if (manifest.status == ManifestReading::Absent) return true;
    const Sha256Digest* listed = manifest.fragments.Find(n);
    if (manifest.status != ManifestReading::Read || !listed) return false;
    if (*listed != hashes_->FragmentDigest(n)) {
        keptFrom_ = n;
        keptBySha256_ = true;
        return false;
    }
    return true;
}

// A joined fragment goes once it is closed, as the folder merge removes one: only while its
// name holds the very file it was read from, unchanged since, and once it passes its checks.
// Its disk must hold them then, since it leaves the drive before the next one is read: a split
// puts them on its last disk, so the fragments of the disks before stay. No question when it
// cannot be removed (a disk may be write-protected). The target's data goes to its disk first,
// so that a crash after the removal never leaves neither.
void DiskMerge::RemoveJoined() {
    if (joined_.empty()) return;
    const NameInFolder held = HoldNameOf(std::exchange(joined_, {}));
    if (keptFrom_ != 0 || !held.valid() || !Passes(joinedNumber_)) return;
    if (FlushToDisk(target_.KernelFd()) != 0) return;
    struct stat now {};
    if (platform::StatAt(held.folder.get(), held.name, false, now) != 0 || !S_ISREG(now.st_mode) ||
        !SameIdentity(IdentityOf(now), joinedAs_))
        return;
    if (platform::RemoveAt(held.folder.get(), held.name) == 0) ++job_.Outcome().removedFragments;
}

void DiskMerge::EndedEarly() {
    if (!recorded_ || job_.Outcome().fragments == 0) return;
    LeaveMergeBehind(job_, job_.base);
}

// The block loop over the fragments as their disks come: false when the job ends early.
bool DiskMerge::Loop() {
    FragmentsSource source(
        UnknownCount,
        [this](std::uint64_t number, struct stat& info, int& error) {
            return fragments_.Open(number, info, error);
        },
        job_.Control().inputHandle, TransferBufferSize);
    source.StartAfter(plan_.proof.kept);
    FragmentRead read(job_.Outcome(), fragments_, source, true);
    read.ended = [&](std::uint64_t number) {
        joined_ = fragments_.Path();
        joinedAs_ = IdentityOf(source.OpenedInfo());
        joinedNumber_ = number;
    };
    ChecksumWatcher sums(ChecksumWatcher::Fragments::OfTheSource, computed_,
                         hashes_ ? &*hashes_ : nullptr);
    BlockLoop loop(source, target_, policy_, job_.Buffer(), JobBufferSize);
    if (plan_.checksums) loop.Watch(sums);
    loop.Watch(*entries_);
    loop.Watch(read);
    loop.Watch(progress_);
    LoopSettings settings = MergeBlocks(true, plan_.checksums);
    settings.movedBefore = plan_.proof.bytes;
    if (loop.Run(settings).end != LoopResult::End::Done || fragments_.Ended()) {
        EndedEarly();
        return false;
    }
    source.Close();
    // A Stop that answered the last prompt ends the job here, whatever that answer means.
    if (job_.Control().PauseAndCheckStop()) {
        EndedEarly();
        return false;
    }
    return true;
}

std::vector<CommitStep> DiskMerge::Steps() {
    const auto ends = [](bool goOn) { return goOn ? StepEnd::Done : StepEnd::EndJob; };
    return {
        {"the target " + job_.target,
         [this] {
             platform::StatOf(target_.KernelFd(), written_);
             const int error = target_.Close();
             if (error != 0) policy_.CloseFailed(1, error);
             return error == 0 ? StepEnd::Done : StepEnd::EndJob;
         }},
        // Every fragment there was is in the target: nothing is left to take up.
        {"the record of the merge",
         [this] {
             plan_.record->Remove();
             return StepEnd::Done;
         }},
        {"the question on fragments kept unchecked",
         [this, ends] {
             const std::uint64_t unchecked = plan_.proof.unchecked;
             return ends(unchecked == 0 || policy_.KeptUncheckedOnDisks(unchecked));
         }},
        {"the verdict of the checks",
         [this, ends] {
             return ends(!plan_.checksums ||
                         Verify(policy_, computed_, plan_.checksumName, job_.base,
                                hashes_->Finish(), plan_.target, written_));
         }},
        {"the question on fragments kept",
         [this, ends] {
             return ends(keptFrom_ == 0 || policy_.KeptFrom(keptFrom_, keptBySha256_));
         }},
        {"the end of the job",
         [this] {
             MarkNormalEnd(job_);
             return StepEnd::Done;
         }},
    };
}

} // namespace

void MergeFromDisks(Job& job) {
    MergePolicy policy(job);
    SetGaugeValue(0);
    DiskMergePlan plan;
    if (!PlanDiskMerge(job, policy, plan)) return;
    DiskMerge merge(job, policy, plan);
    if (!merge.Open() || !merge.Loop()) return;
    RunCommit(job, merge.Steps());
}

namespace {

// What a verify of a set on removable disks starts from: the name of its fragment 1, whose
// disk the user has put in. Which records the set has shows only on its last disk.
struct DiskVerifyPlan {
    std::string first;
};

// What the read of the disks found: every fragment's pair and SHA-256.
struct DiskVerifyRead {
    std::uint64_t count = 0;
    FragmentSumList pairs;
    HashPipeline::Result digests;
};

std::optional<DiskVerifyPlan> PlanDiskVerify(Job& job, MergePolicy& policy) {
    if (!policy.PathsAreGood(CheckJobPaths(job))) return std::nullopt;
    DiskVerifyPlan plan{
        MakeFragmentName(job.folder, job.base, 1, DiskFragmentWidth(job.Description()))};
    if (policy.InsertDisk(DiskPresence(), 0, 0, plan.first) != PromptButton::Default)
        return std::nullopt;
    return plan;
}

// Reads every fragment once, disk after disk, into nothing; none when the job ends.
std::optional<DiskVerifyRead> RunDiskVerify(Job& job, MergePolicy& policy,
                                            const DiskVerifyPlan& plan) {
    DiskVerifyRead read;
    HashPipeline hashes;
    ReadingProgress progress(ReadingProgress::Shows::Fragment);
    DiskFragments fragments(job, policy, progress, plan.first);
    FragmentsSource source(
        UnknownCount,
        [&](std::uint64_t number, struct stat& info, int& error) {
            return fragments.Open(number, info, error);
        },
        job.Control().inputHandle, TransferBufferSize);
    NullSink nothing;
    FragmentRead counts(job.Outcome(), fragments, source, false);
    ChecksumWatcher sums(ChecksumWatcher::Fragments::OfTheSource, read.pairs, &hashes);
    BlockLoop loop(source, nothing, policy, job.Buffer(), JobBufferSize);
    loop.Watch(sums);
    loop.Watch(counts);
    loop.Watch(progress);
    const LoopResult result = loop.Run(VerifyBlocks());
    if (result.end != LoopResult::End::Done || fragments.Ended()) return std::nullopt;
    source.Close();
    read.count = job.Outcome().fragments;
    read.digests = hashes.Finish();
    return read;
}

// The checksum file the user names, and the manifest beside it, into `check`. False when
// the job ends.
bool ReadDiskRecords(Job& job, MergePolicy& policy, SetCheck& check, std::uint64_t read) {
    std::string checksumName = MakeChecksumFileName(job.folder, job.base);
    std::string folder = job.folder;
    for (;;) {
        if (policy.ChecksumFileName(checksumName) != PromptButton::Default) break;
        FragmentSumList stored;
        const std::string path = ResolveAgainstStart(checksumName);
        const ChecksumFileResult result = ReadControlSumFile(stored, path, MostStoredPairs(read));
        if (result != ChecksumFileResult::Done) {
            if (!policy.ChecksumFileUnreadable(result)) return false;
            continue;
        }
        check.stored = std::move(stored);
        folder = FolderOfFile(path);
        break;
    }
    check.manifest = ReadSha256Manifest(folder + ManifestFileName(job.base), job.base);
    return true;
}

// Each fragment read against the records; the count they call for.
std::uint64_t JudgeDiskSet(SetCheck& check, const DiskVerifyRead& read) {
    const std::uint64_t expected = check.ExpectedCount(read.count);
    for (std::uint64_t number = 1; number <= std::max(expected, read.count); ++number) {
        if (number > read.count) {
            check.Fault(number, FaultKind::Missing);
            continue;
        }
        if (number > expected) check.Fault(number, FaultKind::Extra);
        check.Compare(number, &read.pairs.Pairs()[number - 1], &read.digests.fragments[number - 1]);
    }
    check.Finish(expected, read.count == expected ? &read.digests.whole : nullptr);
    return expected;
}

} // namespace

void VerifyFromDisks(Job& job) {
    MergePolicy policy(job);
    SetGaugeValue(0);
    const std::optional<DiskVerifyPlan> plan = PlanDiskVerify(job, policy);
    if (!plan) return;
    const std::optional<DiskVerifyRead> read = RunDiskVerify(job, policy, *plan);
    if (!read) return;
    SetCheck check;
    if (!ReadDiskRecords(job, policy, check, read->count)) return;
    // The verdicts are the verify's end: it commits nothing.
    const std::uint64_t expected = JudgeDiskSet(check, *read);
    if (!policy.SetCheckResult(check, expected)) return;
    MarkNormalEnd(job);
}

} // namespace ravelin
