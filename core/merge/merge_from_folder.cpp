// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/merge/merge_from_folder.h"

#include "core/checksum/checksum_file.h"
#include "core/checksum/fragment_record.h"
#include "core/checksum/fragment_sum_list.h"
#include "core/files/disk_presence.h"
#include "core/files/file_io.h"
#include "core/files/file_kind.h"
#include "core/files/fragment_names.h"
#include "core/files/partial_record.h"
#include "core/files/path_checks.h"
#include "core/files/set_file_names.h"
#include "core/files/set_files.h"
#include "core/files/set_lock.h"
#include "core/files/transfer_buffer.h"
#include "core/job/ask_user.h"
#include "core/job/commit_steps.h"
#include "core/job/front_end.h"
#include "core/job/job.h"
#include "core/job/message_style.h"
#include "core/job/stop_check.h"
#include "core/merge/foreign_check.h"
#include "core/merge/fragment_scan.h"
#include "core/merge/fragment_set.h"
#include "core/merge/joined_file_time.h"
#include "core/merge/merge_loop.h"
#include "core/merge/merge_policy.h"
#include "core/merge/merge_repair_step.h"
#include "core/merge/merge_resume.h"
#include "core/merge/removal_batch.h"
#include "core/merge/set_check.h"
#include "core/merge/sha256_verdict.h"
#include "core/platform/file_calls.h"
#include "core/progress/progress_text.h"
#include "core/transfer/block_loop.h"
#include "core/transfer/checksum_watcher.h"
#include "core/transfer/fragments_source.h"
#include "core/transfer/record_watcher.h"
#include "core/transfer/target_sink.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <vector>

namespace ravelin {

namespace {

// Removes a joined fragment once the target's copy of its bytes is on the disk, so that a
// crash or power cut never loses them; by its name in the held folder, and only while that
// name still holds the file it was read from. The user is asked about a failure until Abort
// (this fragment stays) or Ignore (it stays, and later failures pass without a question);
// every answer is followed by one more try.
void RemoveFragment(Job& job, MergePolicy& policy, platform::NativeHandle folder,
                    const std::string& name, std::uint64_t number, RemovalBatch::Identity read,
                    TargetSink& target, bool& noMoreQuestions) {
    bool abandoned = false;
    for (;;) {
        int error = target.Flush();
        if (error == 0) {
            struct stat now {};
            error = platform::StatAt(folder, name, true, now);
            if (error == 0 && !SameIdentity(IdentityOf(now), read)) {
                // Something else stands at the name now, or the file was written since it was
                // read: what is there was never joined, so it stays.
                return;
            }
            if (error == 0) error = platform::RemoveAt(folder, name);
            if (error == 0) {
                ++job.Outcome().removedFragments;
                return;
            }
        }
        if (noMoreQuestions || abandoned) return;
        const Answer answer = policy.CantRemoveFragment(number, error);
        if (job.Control().cancelRequested) EndTheJob();
        if (answer == Answer::Ignore)
            noMoreQuestions = true;
        else if (answer == Answer::Abort)
            abandoned = true;
    }
}

// After each fragment, once the checksum watcher has ended it: the outcome's counts, the
// fragment's place in the removal batch, and the job's progress.
class JoinedFragments final : public Watcher {
  public:
    // `mayRemove(n)`: fragment n has passed the checks that must come before its removal.
    JoinedFragments(JobOutcome& outcome, const FragmentsSource& source, RemovalBatch* removals,
                    std::function<void()> removeBatch, std::function<bool(std::uint64_t)> mayRemove,
                    std::uint64_t total, std::uint64_t fragmentSize, std::uint64_t count)
        : outcome_(outcome), source_(source), removals_(removals),
          removeBatch_(std::move(removeBatch)), mayRemove_(std::move(mayRemove)), total_(total),
          fragmentSize_(fragmentSize), count_(count) {}

    void SourcePartEnded(std::uint64_t part, std::uint64_t) override {
        // The length it had when opened counts, and is close enough to size the batch.
        const std::uint64_t length = source_.OpenedLength();
        outcome_.fragments = part;
        outcome_.bytes += length;
        // The first fragment that fails its check stops the removals: it and every one after
        // it stay.
        if (removals_ && !mayRemove_(part)) removals_ = nullptr;
        if (removals_) {
            const struct stat& info = source_.OpenedInfo();
            removals_->Add(part, length, IdentityOf(info));
            if (removals_->Due()) removeBatch_();
        }
        // An estimate from the length of fragment 1; the progress display holds it at total.
        ShowJobProgress(total_, part * fragmentSize_, part, count_);
        SetGaugeValue(Percent(part * fragmentSize_, total_));
    }

  private:
    JobOutcome& outcome_;
    const FragmentsSource& source_;
    RemovalBatch* removals_;
    std::function<void()> removeBatch_;
    std::function<bool(std::uint64_t)> mayRemove_;
    std::uint64_t total_;
    std::uint64_t fragmentSize_;
    std::uint64_t count_;
};

// True when the box that says the sums are equal was shown, with `extraLine` in it; nothing
// when a Stop confirmed meanwhile ends the job.
std::optional<bool> VerifyChecksums(MergePolicy& policy, platform::NativeHandle folder,
                                    const std::string& checksumName,
                                    const FragmentSumList& computed, const Message& extraLine,
                                    JobOutcome& outcome) {
    FragmentSumList stored;
    const ChecksumFileResult result =
        ReadControlSumFileAt(stored, folder, checksumName, MostStoredPairs(computed.Count()));
    if (result != ChecksumFileResult::Done) {
        if (!policy.ChecksumFileUnreadable(result)) return std::nullopt;
        return false;
    }
    std::string differing;
    const long long first = CompareControlSums(stored, computed, differing);
    const std::size_t both = std::min(stored.Count(), computed.Count());
    for (std::size_t i = 0; i < both; ++i)
        if (stored.Pairs()[i] != computed.Pairs()[i])
            outcome.fragmentStates[i + 1] = JobOutcome::FragmentState::Damaged;
    // Fragments the checksum file lists past the last one joined were not there, unless the
    // merge stopped at a gap before fragments that are.
    const bool gap = !outcome.fragmentStates.empty() &&
                     outcome.fragmentStates.rbegin()->first > computed.Count();
    for (std::size_t n = computed.Count() + 1; n <= stored.Count() && !gap; ++n)
        outcome.fragmentStates[n] = JobOutcome::FragmentState::Missing;
    outcome.setCount = std::max<std::uint64_t>(outcome.setCount, stored.Count());
    if (!policy.ChecksumVerdict(first, differing, extraLine)) return std::nullopt;
    return first == 0;
}

// Another tool's checksum file against the joined set: the fragments as they were read, and
// the whole file as the target now holds it. A resumed merge did not read the fragments it
// kept, so the whole file is read again from the target for it.
bool OtherSumsVerdict(Job& job, MergePolicy& policy, ForeignCheck& foreign,
                      const NameInFolder& target, bool resumed, JobOutcome& outcome) {
    std::optional<std::vector<unsigned char>> digest;
    std::uint64_t size = 0;
    if (resumed && foreign.WholeListed() && target.valid()) {
        const UniqueFd reading = OpenRegularAt(target.folder.get(), target.name);
        if (reading.valid())
            digest = ForeignCheck::DigestOfFile(job, reading.get(), foreign.Kind(), size);
    }
    const ForeignCheck::Verdict verdict =
        digest ? foreign.Judge(true, &*digest, size) : foreign.Judge(!resumed);
    for (const std::uint64_t n : verdict.differing)
        outcome.fragmentStates[n] = JobOutcome::FragmentState::Damaged;
    if (!verdict.problem.empty()) return policy.OtherSumsResult(verdict.problem, false);
    if (!verdict.Matches()) return policy.OtherSumsResult(foreign.MismatchText(verdict), false);
    return policy.OtherSumsResult(foreign.MatchLine(verdict), true);
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool NamesAFileOfTheSet(const std::string& name, const std::string& base) {
    if (name == ChecksumFileName(base) || name == ManifestFileName(base) ||
        name == RecordFileName(base) || name == LockFileName(base))
        return true;
    if (name.size() <= base.size() + 1 || name.compare(0, base.size() + 1, base + ".") != 0)
        return false;
    return name.find_first_not_of("0123456789", base.size() + 1) == std::string::npos;
}

// The target would be one of the set's own files: one of its names in its folder, or, when it
// stands already, a link to one of them. Merging into it would read what it writes, or
// destroy a fragment before it is read.
bool TargetIsInTheSet(platform::NativeHandle folder, const std::string& target,
                      const std::string& base, int width, std::uint64_t count) {
    struct stat held {};
    struct stat targetFolder {};
    const std::size_t slash = target.rfind('/');
    const std::string name = target.substr(slash + 1);
    if (platform::StatOf(folder, held) == 0 &&
        platform::StatAt(platform::WorkingFolder(), FolderOfFile(target), true, targetFolder) ==
            0 &&
        SameFile(held, targetFolder) && NamesAFileOfTheSet(name, base))
        return true;
    struct stat named {};
    struct stat existing {};
    if (platform::StatAt(platform::WorkingFolder(), target, false, named) != 0 ||
        platform::StatAt(platform::WorkingFolder(), target, true, existing) != 0 ||
        !S_ISREG(existing.st_mode))
        return false;
    // Only a symbolic link, or a file of more than one name, can be another name of a fragment.
    if (!S_ISLNK(named.st_mode) && existing.st_nlink < 2) return false;
    std::vector<std::string> names{ChecksumFileName(base), ManifestFileName(base)};
    for (std::uint64_t n = 1; n <= count; ++n)
        names.push_back(FragmentNameInFolder(base, n, width));
    for (const std::string& own : names) {
        struct stat info {};
        if (platform::StatAt(folder, own, true, info) == 0 && SameFile(info, existing)) return true;
    }
    return false;
}

// What the merge from a folder will do, decided before the target is made: the set held and
// surveyed, where a resume takes up and what it has proven, the answers already given.
struct MergePlan {
    HeldSet held;
    bool checksums = false;
    bool hashing = false; // a manifest is there: the job hashes beside the copy
    NameInFolder targetName;
    MergeRecord recorded;
    bool resuming = false;
    bool replaceTarget = false;
    TargetProof proof;
    FragmentSet set;
    bool mixed = false;  // fragments at two widths: none is removed
    bool remove = false; // joined fragments go
    RepairInPassing repair;
    bool restarted = false; // runs again after a repair
};

// Where a target that an interrupted merge left is found, the record it left, read only where
// it can matter, and only as far as a record of this target can run: each fragment it lists is
// a byte of the target at least.
bool FindInterrupted(Job& job, MergePlan& plan, bool resume, struct stat& here) {
    const NameInFolder& targetName = plan.targetName;
    PartialRecord found;
    struct stat held {};
    return (resume || job.Description().existing == ExistingFiles::Ask) &&
           platform::StatAt(targetName.folder.get(), targetName.name, false, held) == 0 &&
           S_ISREG(held.st_mode) &&
           PartialRecord::Read(targetName.folder.get(), targetName.name, found, true,
                               static_cast<std::uint64_t>(held.st_size) + 4) &&
           ParseMergeRecord(found.lines, plan.recorded) &&
           platform::StatOf(plan.held.folder.get(), here) == 0;
}

// A resumed merge takes up what its record and the target's own bytes prove: the target is cut
// back to the last fragment both agree on, and the merge goes on after it. False when the job
// ends.
bool DecideResume(Job& job, MergePolicy& policy, MergePlan& plan) {
    const JobDescription& description = job.Description();
    const NameInFolder& targetName = plan.targetName;
    if (!targetName.valid()) return true;
    bool resume = description.resume;
    struct stat here {};
    const bool interrupted = FindInterrupted(job, plan, resume, here);
    struct stat there {};
    if (resume && !interrupted &&
        platform::StatAt(targetName.folder.get(), RecordFileName(targetName.name), false, there) ==
            0)
        policy.RecordRefused(FolderOfFile(job.target) + RecordFileName(targetName.name));
    const MergeRecord& recorded = plan.recorded;
    // Without --resume, a target that an interrupted merge left is one question with a third
    // answer, as an interrupted split's files are. One that a merge left at a missing fragment
    // is a whole merge's target: only --resume goes on with it, or the window's Resume where it
    // offers that answer.
    if (interrupted && (recorded.gapAt == 0 || description.offerResumeAfterGap) && !resume &&
        description.existing == ExistingFiles::Ask) {
        const Answer answer = policy.InterruptedMergeFound(
            job.target, static_cast<std::uint64_t>(recorded.fragments.size()));
        if (answer != Answer::Replace && answer != Answer::Resume) return false;
        resume = answer == Answer::Resume;
        plan.replaceTarget = answer == Answer::Replace;
    }
    if (interrupted && resume) {
        if (here.st_dev != recorded.folderDevice || here.st_ino != recorded.folderInode ||
            recorded.checksums != plan.checksums) {
            policy.ResumeRefused(job.target);
            return false;
        }
        plan.resuming = true;
    }
    return true;
}

// What the job will hash and compare must come from the record for the part it keeps.
void KeepWhatTheRecordSums(MergePlan& plan) {
    auto& listed = plan.recorded.fragments;
    const auto lacking = std::find_if(listed.begin(), listed.end(), [&](const auto& f) {
        return (plan.checksums && !f.sums && !f.pairOnly) || (plan.hashing && !f.sums);
    });
    listed.erase(lacking, listed.end());
}

// The target then proves how much of the record's part is kept. False when a Stop ended the proof.
bool ProveResume(Job& job, MergePlan& plan) {
    if (!plan.resuming) return true;
    KeepWhatTheRecordSums(plan);
    const UniqueFd reading = OpenRegularAt(plan.targetName.folder.get(), plan.targetName.name);
    if (reading.valid())
        plan.proof =
            ProveTarget(job, reading.get(), plan.held.folder.get(), job.base, plan.recorded);
    return !job.Control().cancelRequested;
}

// The resume, one step of the plan: whether the merge takes up an interrupted one, and how much
// of its target is proven. False when the job ends.
bool PlanResume(Job& job, MergePolicy& policy, MergePlan& plan) {
    return DecideResume(job, policy, plan) && ProveResume(job, plan);
}

// The set as the merge will join it: surveyed from the first fragment it has yet to join, at
// one width, and with a target that is none of its files. False when the job ends.
bool PlanSurvey(Job& job, MergePolicy& policy, MergePlan& plan) {
    const JobDescription& description = job.Description();
    const platform::NativeHandle folder = plan.held.folder.get();
    const std::string& base = job.base;
    const MergeRecord& recorded = plan.recorded;
    const std::uint64_t kept = plan.proof.kept;
    // A merge that ended at a gap goes on once the missing fragment is there.
    const bool afterGap = plan.resuming && recorded.gapAt != 0 && kept == recorded.count;
    if (struct stat missing{};
        afterGap && platform::StatAt(folder, FragmentNameInFolder(base, kept + 1, recorded.width),
                                     false, missing) == ENOENT) {
        policy.GapAt(kept + 1);
        return false;
    }
    FragmentSet& set = plan.set;
    if (plan.resuming && kept == recorded.count && !afterGap) {
        set.width = recorded.width;
        set.count = kept;
    } else if (!SurveyFragments(policy, folder, base, plan.checksums,
                                plan.resuming ? recorded.width : description.fragmentWidth,
                                plan.resuming || description.exactWidth, set, kept + 1,
                                description.batchedReads)) {
        return false;
    }
    // Fragments at two widths: one of them is the leftover of another set. Only the width
    // found is joined, and none is removed, since the set may be the wrong one.
    const std::vector<int> widths = FragmentWidthsOfSet(folder, base);
    plan.mixed = widths.size() > 1;
    if (plan.mixed && !policy.TwoWidths(base, widths, set.width)) return false;
    plan.remove = description.removeInputs && !plan.mixed;
    if (struct stat zero{};
        set.naming.IsOwn() &&
        platform::StatAt(folder, FragmentNameInFolder(base, 0, set.width), false, zero) == 0) {
        policy.NumberedFromZero(job.folder, FragmentNameInFolder(base, 0, set.width));
        return false;
    }
    if (TargetIsInTheSet(folder, job.target, base, set.width, set.count)) {
        policy.TargetIsInTheSet(job.target);
        return false;
    }
    return true;
}

// The plan of a merge from a folder, or false once the user was told why there is none.
bool PlanMerge(Job& job, MergePolicy& policy, MergePlan& plan) {
    if (!policy.PathsAreGood(PrepareFragmentFolder(job))) return false;
    Window().SetStatusText(English("Please wait while reading directory..."));
    // The whole set is looked over before the target is made: a target with data is replaced
    // only once fragment 1 is known to be there.
    if (!HoldSetToMerge(job, policy, plan.held)) return false;
    const platform::NativeHandle folder = plan.held.folder.get();
    plan.checksums = job.Description().checksums;
    // With checksums, fragments lost or damaged are rebuilt from the recovery files, where the
    // set has them and they suffice; the merge then meets an intact set.
    if (plan.checksums && plan.held.lock &&
        !RepairBeforeMerge(job, policy, folder, job.base, job.Description().removeInputs,
                           plan.repair))
        return false;
    // Where there is a manifest, the job hashes beside the copy, and a resumed one takes up the
    // hash state its record keeps; the manifest itself is read once the set's naming is known.
    struct stat listed {};
    plan.hashing = plan.checksums &&
                   platform::StatAt(folder, ManifestFileName(job.base), true, listed) != ENOENT;
    plan.targetName = HoldNameOf(job.target);
    return PlanResume(job, policy, plan) && PlanSurvey(job, policy, plan);
}

// After fragments were rebuilt behind a merge that ran: the same merge again over the mended
// set, from the first rebuilt fragment on where the run's record tells what the target holds
// before it (else from the start), its own target cut back or replaced without a question.
bool ReplanAfterRepair(Job& job, MergePolicy& policy, MergePlan& plan) {
    plan.resuming = plan.proof.kept > 0;
    plan.replaceTarget = true;
    plan.restarted = true;
    plan.set = FragmentSet{};
    JobOutcome& outcome = job.Outcome();
    outcome.fragments = plan.proof.kept;
    outcome.bytes = plan.proof.bytes;
    outcome.fragmentStates.clear();
    return PlanSurvey(job, policy, plan);
}

// One run of the merge from its plan: the target and its record made, the block loop, and the
// commit's steps, which share what the loop left.
class FolderMerge {
  public:
    FolderMerge(Job& job, MergePolicy& policy, MergePlan& plan)
        : job_(job), policy_(policy), plan_(plan), folder_(plan.held.folder.get()), base_(job.base),
          outcome_(job.Outcome()), target_(platform::WorkingFolder(), job.target,
                                           FolderOfFile(job.target), job.Control().outputHandle) {}

    bool Open();
    bool Loop();
    std::vector<CommitStep> Steps();
    // The commit ended at fragments rebuilt: the merge runs again.
    bool Restarting() const { return restart_; }

  private:
    std::string Name(std::uint64_t n) const { return plan_.set.naming.Name(base_, n); }
    bool OpenTheTarget();
    void WriteRecord();
    void PrepareChecks();
    void KeepFrom(std::uint64_t part, bool bySha256);
    bool MayRemove(std::uint64_t part);
    bool Sha256Passes(std::uint64_t part);
    void RemoveBatch();
    void Remove(std::uint64_t n, RemovalBatch::Identity read);
    void Opened(std::uint64_t number, const struct stat& info);
    void ReadsFrom(FragmentsSource& source);
    void RemoveLeftovers();
    void KeepBeforeRebuilt();
    bool FragmentFailed() const;
    bool Proven(std::uint64_t n) const;
    StepEnd RepairStep();
    StepEnd TargetStep();
    StepEnd RecordStep();
    StepEnd VerdictStep();

    Job& job_;
    MergePolicy& policy_;
    MergePlan& plan_;
    const platform::NativeHandle folder_;
    const std::string& base_;
    JobOutcome& outcome_;
    TargetSink target_;
    UniqueFd recordFile_;
    FragmentSumList computed_;
    FragmentSumList stored_;
    ManifestReading manifest_;
    std::optional<HashPipeline> hashes_;
    std::optional<RecordWatcher> entries_;
    std::optional<Sha256Verdict> sha_;
    std::optional<ForeignCheck> foreign_;
    RemovalBatch removals_;
    bool gated_ = false;
    bool storedRead_ = false;
    bool manifestUsable_ = false;
    std::uint64_t keptFrom_ = 0;
    bool keptBySha256_ = false;
    bool noMoreQuestions_ = false;
    bool ownFile_ = false;
    bool gap_ = false;
    bool restart_ = false;
    // Fragments carry the permission bits of the file they were cut from.
    unsigned attributes_ = 0;
    struct stat written_ {};
};

bool FolderMerge::OpenTheTarget() {
    if (plan_.resuming) {
        if (const int error = target_.Reopen(plan_.proof.bytes)) {
            policy_.TargetNotReopened(error);
            return false;
        }
        return true;
    }
    return OpenTarget(target_, policy_, plan_.replaceTarget);
}

// The record of this merge, written anew with what it keeps: a merge cut off is taken up from
// it. Without one (a folder the job may not write to) the merge runs all the same. A file of
// the user's at that name is never replaced: only a merge's own record is, and where something
// else stands, the merge runs without one.
void FolderMerge::WriteRecord() {
    PartialRecord record;
    record.merge = true;
    struct stat here {};
    platform::StatOf(folder_, here);
    record.lines = MergeRecordHead(here, plan_.set.width, plan_.set.count, plan_.checksums);
    for (std::uint64_t n = 1; n <= plan_.proof.kept; ++n)
        record.lines.push_back(
            FragmentRecordLine(n, plan_.recorded.fragments[static_cast<std::size_t>(n - 1)]));
    const NameInFolder& targetName = plan_.targetName;
    struct stat there {};
    const bool free = targetName.valid() &&
                      (platform::StatAt(targetName.folder.get(), RecordFileName(targetName.name),
                                        false, there) != 0 ||
                       PartialRecord::IsMergeRecord(targetName.folder.get(), targetName.name));
    if (free) record.Write(targetName.folder.get(), targetName.name, false, &recordFile_);
}

// The manifest, when there is one, is read before the first fragment: the hashing that checks
// against it then runs beside the copy, and a fragment to be removed is checked against it
// first. With checksums, a fragment goes only once its pair matches the checksum file's and
// its SHA-256 the manifest's, both read before the first removal; a checksum file or manifest
// that cannot be read keeps every fragment.
void FolderMerge::PrepareChecks() {
    const std::uint64_t count = plan_.set.count;
    const std::uint64_t kept = plan_.proof.kept;
    if (plan_.checksums) {
        manifest_ =
            ReadSha256ManifestAt(folder_, ManifestFileName(base_), base_, &plan_.set.naming);
        computed_.Reserve(static_cast<std::size_t>(count));
        std::optional<HashPipeline::Start> start;
        if (kept > 0) start = TakeUpSums(plan_.recorded.fragments, kept, computed_);
        if (plan_.hashing) hashes_.emplace(count, true, start ? &*start : nullptr);
    }
    entries_.emplace(RecordWatcher::Fragments::OfTheSource, recordFile_.get(),
                     plan_.checksums ? &computed_ : nullptr, hashes_ ? &*hashes_ : nullptr);
    entries_->Kept(kept);
    gated_ = plan_.checksums && plan_.remove;
    storedRead_ =
        gated_ && ReadControlSumFileAt(stored_, folder_, ChecksumFileName(base_),
                                       MostStoredPairs(count)) == ChecksumFileResult::Done;
    manifestUsable_ =
        manifest_.status == ManifestReading::Absent || manifest_.status == ManifestReading::Read;
}

bool FolderMerge::Open() {
    // The length of fragment 1 stands for every fragment's in the progress estimate.
    if (!plan_.restarted) outcome_.fragmentSize = plan_.set.firstLength;
    outcome_.setCount = plan_.set.count;
    for (const std::string& name : plan_.repair.rebuilt)
        if (const std::optional<std::uint64_t> n = plan_.set.naming.NumberOf(base_, name))
            outcome_.fragmentStates[*n] = JobOutcome::FragmentState::Rebuilt;
    if (!OpenTheTarget()) return false;
    WriteRecord();
    PrepareChecks();
    return true;
}

// The first fragment that fails keeps itself and every one after it.
void FolderMerge::KeepFrom(std::uint64_t part, bool bySha256) {
    if (keptFrom_ != 0) return;
    keptFrom_ = part;
    keptBySha256_ = bySha256;
}

bool FolderMerge::MayRemove(std::uint64_t part) {
    if (!gated_) return true;
    if (keptFrom_ != 0 || !storedRead_ || !manifestUsable_) return false;
    const bool passed = part <= stored_.Count() && part <= computed_.Count() &&
                        stored_.Pairs()[part - 1] == computed_.Pairs()[part - 1];
    if (!passed) KeepFrom(part, false);
    return passed;
}

// The SHA-256 is known only once the hashing thread has come past the fragment, so it is asked
// for as the batch is removed, when it has long been.
bool FolderMerge::Sha256Passes(std::uint64_t part) {
    if (!gated_ || !hashes_) return true;
    const Sha256Digest* listed = manifest_.fragments.Find(part);
    const bool passed = listed && *listed == hashes_->FragmentDigest(part);
    if (!passed) KeepFrom(part, true);
    return passed;
}

void FolderMerge::Remove(std::uint64_t n, RemovalBatch::Identity read) {
    RemoveFragment(job_, policy_, folder_, Name(n), n, read, target_, noMoreQuestions_);
}

// However the merge ends, what it appended goes from the folder once the target holds it.
void FolderMerge::RemoveBatch() {
    // The record answers for a removed fragment's bytes in the target: it is on the disk
    // before the fragment goes.
    if (!removals_.Empty()) entries_->Sync();
    removals_.RemoveAll([&](std::uint64_t n, RemovalBatch::Identity read) {
        if (keptFrom_ != 0 && n >= keptFrom_) return;
        if (!Sha256Passes(n)) return;
        Remove(n, read);
    });
}

// The survey refused every name that is no regular file before the target was made; the
// open's own fstat refuses one put in its place since, and gives the length the copy goes by.
void FolderMerge::Opened(std::uint64_t number, const struct stat& info) {
    policy_.Reading(number);
    if (number == 1) attributes_ = info.st_mode & 07777;
    target_.SetAside(static_cast<std::uint64_t>(info.st_size));
}

void FolderMerge::ReadsFrom(FragmentsSource& source) {
    const FragmentSet& set = plan_.set;
    source.StartAfter(plan_.proof.kept);
    if (job_.Description().batchedReads &&
        set.firstLength <=
            (plan_.checksums ? FragmentsSource::BatchedUpTo : FragmentsSource::CopiedInBatchesUpTo))
        source.ReadAhead(
            folder_, set.firstLength, [&](std::uint64_t number) { return Name(number); },
            [&](std::uint64_t number, const struct stat& info) { Opened(number, info); });
}

// The block loop over the fragments yet to join: false when it ended the job early, with what
// it joined removed as far as it may go and the record left for a resume.
bool FolderMerge::Loop() {
    const FragmentSet& set = plan_.set;
    const std::uint64_t count = set.count;
    const std::uint64_t kept = plan_.proof.kept;
    const auto open = [&](std::uint64_t number, struct stat& info, int& error) {
        UniqueFd file = OpenRegularAt(folder_, Name(number), &info);
        error = errno;
        if (file.valid()) Opened(number, info);
        return file;
    };
    FragmentsSource source(count, open, job_.Control().inputHandle, LargeBlockSize);
    ReadsFrom(source);
    ChecksumWatcher sums(ChecksumWatcher::Fragments::OfTheSource, computed_,
                         hashes_ ? &*hashes_ : nullptr);
    // Without a checksum file of its own, the join is checked against another tool's beside
    // the set, where one is there.
    struct stat talInfo {};
    ownFile_ = platform::StatAt(folder_, ChecksumFileName(base_), true, talInfo) != ENOENT;
    foreign_.emplace(plan_.checksums && !ownFile_ ? ReadForeignSumsAt(folder_, base_)
                                                  : ForeignSums{},
                     base_, &set.naming);
    JoinedFragments joined(
        outcome_, source, plan_.remove ? &removals_ : nullptr, [this] { RemoveBatch(); },
        [this](std::uint64_t part) { return MayRemove(part); }, set.total, set.firstLength, count);
    BlockLoop loop(source, target_, policy_, job_.Buffer(), JobBufferSize);
    if (plan_.checksums) loop.Watch(sums);
    if (foreign_->Used()) loop.Watch(*foreign_);
    loop.Watch(*entries_);
    loop.Watch(joined);
    LoopSettings settings = MergeBlocks(false, plan_.checksums);
    settings.movedBefore = plan_.proof.bytes;
    if (kept < count && loop.Run(settings).end != LoopResult::End::Done) {
        RemoveBatch();
        entries_->Flush();
        if (outcome_.fragments > 0) LeaveMergeBehind(job_, base_);
        return false;
    }
    source.Close();
    return true;
}

// A merge cut off at its target's flush or inside its removals left some of the fragments it
// had joined in the folder; they go as the others did, once the target is shown to hold their
// very bytes.
void FolderMerge::RemoveLeftovers() {
    const std::uint64_t kept = plan_.proof.kept;
    if (!plan_.remove || !plan_.resuming || kept == 0) return;
    const auto mayGo = [&](std::uint64_t n) {
        if (!MayRemove(n)) return false;
        if (!gated_ || !hashes_) return true;
        const Sha256Digest* listed = manifest_.fragments.Find(n);
        const bool passed =
            listed && *listed == plan_.recorded.fragments[static_cast<std::size_t>(n - 1)].sha;
        if (!passed) KeepFrom(n, true);
        return passed;
    };
    const UniqueFd reading = OpenRegularAt(plan_.targetName.folder.get(), plan_.targetName.name);
    if (reading.valid())
        RemoveKeptLeftovers(
            job_, reading.get(), folder_, base_, plan_.recorded, kept, mayGo,
            [&](std::uint64_t n, const struct stat& info) { Remove(n, IdentityOf(info)); });
}

// Fragment n is proven well enough to skip the recovery data's own hashes: its SHA-256 matches
// the manifest's, and its pair, where the checksum file lists one, matches too. A pair alone
// proves nothing here: it misses two aligned words that trade places, which the slices' MD5
// sees.
bool FolderMerge::Proven(std::uint64_t n) const {
    if (n > computed_.Count() || !sha_ || !sha_->used || !manifest_.fragments.Find(n)) return false;
    if (storedRead_ && n <= stored_.Count() && stored_.Pairs()[n - 1] != computed_.Pairs()[n - 1])
        return false;
    return std::find(sha_->differing.begin(), sha_->differing.end(), n) == sha_->differing.end();
}

// A fragment failed its check, or one the set lists was not there.
bool FolderMerge::FragmentFailed() const {
    const std::uint64_t count = computed_.Count();
    if (gap_ || (storedRead_ && stored_.Count() != count)) return true;
    if (sha_ && sha_->used && (!sha_->differing.empty() || !sha_->problem.Empty())) return true;
    for (std::uint64_t n = 1; storedRead_ && n <= count; ++n)
        if (stored_.Pairs()[n - 1] != computed_.Pairs()[n - 1]) return true;
    return false;
}

// The repair in passing, where the set has recovery files its plan left for after the merge.
// Fragments rebuilt make the merge run again, its target replaced.
StepEnd FolderMerge::RepairStep() {
    if (!plan_.repair.recoveryFiles) return StepEnd::Done;
    gap_ = FragmentAfterIn(folder_, base_, plan_.set.naming, plan_.set.count);
    // Every line waits for its hashes: the record is whole before the hashing ends.
    entries_->Flush();
    if (hashes_) sha_ = JudgeSha256(manifest_, hashes_->Finish());
    storedRead_ = ownFile_ && ReadControlSumFileAt(stored_, folder_, ChecksumFileName(base_),
                                                   MostStoredPairs(plan_.set.count)) ==
                                  ChecksumFileResult::Done;
    const AfterRepair after = RepairAfterMerge(
        job_, policy_, folder_, base_, FragmentFailed(),
        [this](std::uint64_t n) { return Proven(n); }, plan_.repair);
    if (after == AfterRepair::GoOn) return StepEnd::Done;
    restart_ = after == AfterRepair::Restart;
    if (restart_) {
        KeepBeforeRebuilt();
        target_.Close();
    }
    return StepEnd::EndJob;
}

// Where the run again after a repair takes up: the fragments before the first rebuilt one, as
// this run's record lists them; none where it has no record, or where the first rebuilt
// fragment lies past those the survey found.
void FolderMerge::KeepBeforeRebuilt() {
    std::uint64_t first = plan_.set.count + 1;
    for (const std::string& name : plan_.repair.rebuilt)
        if (const std::optional<std::uint64_t> n = plan_.set.naming.NumberOf(base_, name))
            first = std::min(first, *n);
    plan_.recorded = MergeRecord{};
    plan_.proof = TargetProof{};
    const NameInFolder& target = plan_.targetName;
    PartialRecord found;
    struct stat written {};
    if (!recordFile_.valid() || first > plan_.set.count || first <= 1 ||
        platform::StatOf(target_.KernelFd(), written) != 0 ||
        !PartialRecord::Read(target.folder.get(), target.name, found, true,
                             static_cast<std::uint64_t>(written.st_size) + 4) ||
        !ParseMergeRecord(found.lines, plan_.recorded)) {
        plan_.recorded = MergeRecord{};
        return;
    }
    KeepWhatTheRecordSums(plan_);
    auto& listed = plan_.recorded.fragments;
    if (listed.size() > first - 1) listed.resize(static_cast<std::size_t>(first - 1));
    plan_.proof.kept = listed.size();
    for (const RecordedFragment& fragment : listed)
        plan_.proof.bytes += fragment.length;
}

// The target is whole now; it takes the permission bits the file had before it was cut.
StepEnd FolderMerge::TargetStep() {
    if (attributes_ != 0) target_.GiveMode(attributes_);
    platform::StatOf(target_.KernelFd(), written_);
    if (const int error = target_.Close()) {
        policy_.CloseFailed(1, error);
        return StepEnd::EndJob;
    }
    return StepEnd::Done;
}

// Every fragment there was is in the target: nothing is left to take up, unless the set has a
// gap. Then the record stays, marked so, and a resume goes on after it once the missing
// fragment is there (the resume looks for the set's own names only).
StepEnd FolderMerge::RecordStep() {
    const FragmentSet& set = plan_.set;
    gap_ = FragmentAfterIn(folder_, base_, set.naming, set.count);
    if (!recordFile_.valid()) return StepEnd::Done;
    const bool marked = gap_ && set.naming.IsOwn() && entries_->Sync() == 0 &&
                        PartialRecord::Append(recordFile_.get(), MergeGapLine(set.count + 1)) == 0;
    if (!marked) PartialRecord::Remove(plan_.targetName.folder.get(), plan_.targetName.name);
    recordFile_.reset();
    return StepEnd::Done;
}

// The checksum file's, the manifest's or another tool's verdict on the joined set.
StepEnd FolderMerge::VerdictStep() {
    if (!plan_.checksums) return StepEnd::Done;
    const Sha256Verdict sha =
        sha_ ? *sha_ : (hashes_ ? JudgeSha256(manifest_, hashes_->Finish()) : Sha256Verdict{});
    for (const std::uint64_t n : sha.differing)
        outcome_.fragmentStates[n] = JobOutcome::FragmentState::Damaged;
    const NameInFolder& targetName = plan_.targetName;
    if (targetName.valid())
        GiveJoinedFileTime(targetName.folder.get(), targetName.name, written_, manifest_, sha);
    std::optional<bool> shown = false;
    if (foreign_->Used()) {
        if (!OtherSumsVerdict(job_, policy_, *foreign_, targetName, plan_.proof.kept > 0, outcome_))
            return StepEnd::EndJob;
    } else if (ownFile_ || !sha.used) {
        shown = VerifyChecksums(policy_, folder_, ChecksumFileName(base_), computed_,
                                sha.Matches() ? Sha256MatchesLine : std::string(), outcome_);
    }
    if (!shown || !policy_.Sha256Result(sha, *shown)) return StepEnd::EndJob;
    return StepEnd::Done;
}

std::vector<CommitStep> FolderMerge::Steps() {
    const auto ends = [](bool goOn) { return goOn ? StepEnd::Done : StepEnd::EndJob; };
    const std::string target = "the target " + job_.target;
    return {
        {"the repair of the set from its recovery files", [this] { return RepairStep(); }},
        {"the removal of the joined fragments",
         [this] {
             RemoveBatch();
             RemoveLeftovers();
             return StepEnd::Done;
         }},
        {target, [this] { return TargetStep(); }},
        {"the record " + RecordFileName(job_.target), [this] { return RecordStep(); }},
        {"the question on fragments kept unchecked",
         [this, ends] {
             const std::uint64_t unchecked = plan_.proof.unchecked;
             return ends(unchecked == 0 || policy_.KeptUnchecked(unchecked));
         }},
        {"the question on fragments kept",
         [this, ends] {
             return ends(keptFrom_ == 0 || policy_.KeptFrom(keptFrom_, keptBySha256_));
         }},
        {"the question on the gap in the set",
         [this, ends] {
             if (!gap_) return StepEnd::Done;
             outcome_.fragmentStates[plan_.set.count + 1] = JobOutcome::FragmentState::Missing;
             return ends(policy_.GapAt(plan_.set.count + 1));
         }},
        {"the verdict of the checks", [this] { return VerdictStep(); }},
        {"the end of the job",
         [this] {
             MarkNormalEnd(job_);
             return StepEnd::Done;
         }},
    };
}

} // namespace

void MergeFromFolder(Job& job) {
    MergePolicy policy(job);
    SetGaugeValue(0);
    MergePlan plan;
    if (!PlanMerge(job, policy, plan)) return;
    for (;;) {
        FolderMerge merge(job, policy, plan);
        if (!merge.Open() || !merge.Loop()) return;
        RunCommit(job, merge.Steps());
        if (!merge.Restarting()) return;
        if (!ReplanAfterRepair(job, policy, plan)) return;
    }
}

} // namespace ravelin
