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
#include "core/files/set_files.h"
#include "core/files/set_lock.h"
#include "core/files/transfer_buffer.h"
#include "core/job/ask_user.h"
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
#include "core/merge/merge_resume.h"
#include "core/merge/removal_batch.h"
#include "core/merge/set_check.h"
#include "core/merge/sha256_verdict.h"
#include "core/progress/progress_text.h"
#include "core/recovery/par2_repair.h"
#include "core/transfer/block_loop.h"
#include "core/transfer/checksum_watcher.h"
#include "core/transfer/fragments_source.h"
#include "core/transfer/record_watcher.h"
#include "core/transfer/target_sink.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ravelin {

namespace {

// Removes a joined fragment once the target's copy of its bytes is on the disk, so that a
// crash or power cut never loses them; by its name in the held folder, and only while that
// name still holds the file it was read from. The user is asked about a failure until Abort
// (this fragment stays) or Ignore (it stays, and later failures pass without a question);
// every answer is followed by one more try.
void RemoveFragment(Job& job, MergePolicy& policy, int folder, const std::string& name,
                    std::uint64_t number, RemovalBatch::Identity read, TargetSink& target,
                    bool& noMoreQuestions) {
    bool abandoned = false;
    for (;;) {
        int error = target.Flush();
        if (error == 0) {
            struct stat now {};
            if (::fstatat(folder, name.c_str(), &now, 0) != 0) {
                error = errno;
            } else if (!SameIdentity(IdentityOf(now), read)) {
                // Something else stands at the name now, or the file was written since it was
                // read: what is there was never joined, so it stays.
                return;
            } else if (::unlinkat(folder, name.c_str(), 0) == 0) {
                ++job.Outcome().removedFragments;
                return;
            } else {
                error = errno;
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
std::optional<bool> VerifyChecksums(MergePolicy& policy, int folder,
                                    const std::string& checksumName,
                                    const FragmentSumList& computed, const std::string& extraLine,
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
    if (name == base + ".tal" || name == base + ".sha256" || name == base + ".partial" ||
        name == SetLock::NameFor(base))
        return true;
    if (name.size() <= base.size() + 1 || name.compare(0, base.size() + 1, base + ".") != 0)
        return false;
    return name.find_first_not_of("0123456789", base.size() + 1) == std::string::npos;
}

// The target would be one of the set's own files: one of its names in its folder, or, when it
// stands already, a link to one of them. Merging into it would read what it writes, or
// destroy a fragment before it is read.
bool TargetIsInTheSet(int folder, const std::string& target, const std::string& base, int width,
                      std::uint64_t count) {
    struct stat held {};
    struct stat targetFolder {};
    const std::size_t slash = target.rfind('/');
    const std::string name = target.substr(slash + 1);
    if (::fstat(folder, &held) == 0 && ::stat(FolderOfFile(target).c_str(), &targetFolder) == 0 &&
        SameFile(held, targetFolder) && NamesAFileOfTheSet(name, base))
        return true;
    struct stat named {};
    struct stat existing {};
    if (::lstat(target.c_str(), &named) != 0 || ::stat(target.c_str(), &existing) != 0 ||
        !S_ISREG(existing.st_mode))
        return false;
    // Only a symbolic link, or a file of more than one name, can be another name of a fragment.
    if (!S_ISLNK(named.st_mode) && existing.st_nlink < 2) return false;
    std::vector<std::string> names{base + ".tal", base + ".sha256"};
    for (std::uint64_t n = 1; n <= count; ++n)
        names.push_back(FragmentNameInFolder(base, n, width));
    for (const std::string& own : names) {
        struct stat info {};
        if (::fstatat(folder, own.c_str(), &info, 0) == 0 && SameFile(info, existing)) return true;
    }
    return false;
}

} // namespace

void MergeFromFolder(Job& job) {
    MergePolicy policy(job);
    SetGaugeValue(0);
    if (!policy.PathsAreGood(PrepareFragmentFolder(job))) return;
    const std::string& base = job.base;
    FragmentSumList computed;

    Window().SetStatusText(English("Please wait while reading directory..."));
    // The whole set is looked over before the target is made: a target with data is replaced
    // only once fragment 1 is known to be there.
    HeldSet held;
    if (!HoldSetToMerge(job, policy, held)) return;
    const UniqueFd& folder = held.folder;
    const bool checksums = job.Description().checksums;
    std::vector<std::string> rebuilt; // fragments the recovery files gave back, by name
    // With checksums, fragments lost or damaged are first rebuilt from the recovery files,
    // where the set has them and they suffice; the merge then meets an intact set.
    if (checksums && held.lock) {
        const RepairResult repair =
            RepairSet(folder.get(), base, 0, [&job] { return job.Control().PauseAndCheckStop(); });
        if (repair.error == ECANCELED) StopCheck(job);
        job.Outcome().recovery = VerdictOf(repair.before);
        rebuilt = repair.rebuilt;
        if (!repair.before.refused.empty() && !policy.RecoveryRefused(repair.before.refused))
            return;
        if (!repair.rebuilt.empty() && !policy.RebuiltFromRecovery(repair, base)) return;
    }
    const JobDescription& description = job.Description();
    // Where there is a manifest, the job hashes beside the copy, and a resumed one takes up
    // the hash state its record keeps; the manifest itself is read once the set's naming is
    // known.
    struct stat listed {};
    const bool hashing =
        checksums && (::fstatat(folder.get(), ManifestFileName(base).c_str(), &listed, 0) == 0 ||
                      errno != ENOENT);

    // A resumed merge takes up what its record and the target's own bytes prove: the target
    // is cut back to the last fragment both agree on, and the merge goes on after it.
    const NameInFolder targetName = HoldNameOf(job.source);
    MergeRecord recorded;
    bool resuming = false;
    bool replaceTarget = false;
    if (targetName.valid()) {
        PartialRecord found;
        struct stat here {};
        struct stat held {};
        bool resume = description.resume;
        // Read only where it can matter, and only as far as a record of this target can run:
        // each fragment it lists is a byte of the target at least.
        const bool interrupted =
            (resume || description.existing == ExistingFiles::Ask) &&
            ::fstatat(targetName.folder.get(), targetName.name.c_str(), &held,
                      AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(held.st_mode) &&
            PartialRecord::Read(targetName.folder.get(), targetName.name, found, true,
                                static_cast<std::uint64_t>(held.st_size) + 4) &&
            ParseMergeRecord(found.lines, recorded) && ::fstat(folder.get(), &here) == 0;
        struct stat there {};
        if (resume && !interrupted &&
            ::fstatat(targetName.folder.get(), PartialRecord::NameFor(targetName.name).c_str(),
                      &there, AT_SYMLINK_NOFOLLOW) == 0)
            policy.RecordRefused(FolderOfFile(job.source) +
                                 PartialRecord::NameFor(targetName.name));
        // Without --resume, a target that an interrupted merge left is one question with a
        // third answer, as an interrupted split's files are. One that a merge left at a missing
        // fragment is a whole merge's target: only --resume goes on with it, or the window's
        // Resume where it offers that answer.
        if (interrupted && (recorded.gapAt == 0 || description.offerResumeAfterGap) && !resume &&
            description.existing == ExistingFiles::Ask) {
            const Answer answer = policy.InterruptedMergeFound(
                job.source, static_cast<std::uint64_t>(recorded.fragments.size()));
            if (answer != Answer::Replace && answer != Answer::Resume) return;
            resume = answer == Answer::Resume;
            replaceTarget = answer == Answer::Replace;
        }
        if (interrupted && resume) {
            if (here.st_dev != recorded.folderDevice || here.st_ino != recorded.folderInode ||
                recorded.checksums != checksums)
                return policy.ResumeRefused(job.source);
            resuming = true;
        }
    }
    TargetProof proof;
    if (resuming) {
        // What the job will hash and compare must come from the record for the part it keeps.
        auto& listed = recorded.fragments;
        const auto lacking = std::find_if(listed.begin(), listed.end(), [&](const auto& f) {
            return (checksums && !f.sums && !f.pairOnly) || (hashing && !f.sums);
        });
        listed.erase(lacking, listed.end());
        const UniqueFd reading = OpenRegularAt(targetName.folder.get(), targetName.name);
        if (reading.valid()) proof = ProveTarget(job, reading.get(), folder.get(), base, recorded);
        if (job.Control().cancelRequested) return;
    }
    const std::uint64_t kept = proof.kept;
    // A merge that ended at a gap goes on once the missing fragment is there.
    const bool afterGap = resuming && recorded.gapAt != 0 && kept == recorded.count;
    if (struct stat missing{};
        afterGap &&
        ::fstatat(folder.get(), FragmentNameInFolder(base, kept + 1, recorded.width).c_str(),
                  &missing, AT_SYMLINK_NOFOLLOW) != 0 &&
        errno == ENOENT) {
        policy.GapAt(kept + 1);
        return;
    }
    FragmentSet set;
    if (resuming && kept == recorded.count && !afterGap) {
        set.width = recorded.width;
        set.count = kept;
    } else if (!SurveyFragments(policy, folder.get(), base, checksums,
                                resuming ? recorded.width : description.fragmentWidth,
                                resuming || description.exactWidth, set, kept + 1,
                                description.batchedReads)) {
        return;
    }
    const int width = set.width;
    const std::uint64_t count = set.count;
    // Fragments at two widths: one of them is the leftover of another set. Only the width
    // found is joined, and none is removed, since the set may be the wrong one.
    const std::vector<int> widths = FragmentWidthsOfSet(folder.get(), base);
    const bool mixed = widths.size() > 1;
    if (mixed && !policy.TwoWidths(base, widths, width)) return;
    if (struct stat zero{};
        set.naming.IsOwn() && ::fstatat(folder.get(), FragmentNameInFolder(base, 0, width).c_str(),
                                        &zero, AT_SYMLINK_NOFOLLOW) == 0)
        return policy.NumberedFromZero(job.folder, FragmentNameInFolder(base, 0, width));
    if (TargetIsInTheSet(folder.get(), job.source, base, width, count))
        return policy.TargetIsInTheSet(job.source);
    // The length of fragment 1 stands for every fragment's in the progress estimate.
    JobOutcome& outcome = job.Outcome();
    outcome.fragmentSize = set.firstLength;
    outcome.setCount = count;
    for (const std::string& name : rebuilt)
        if (const std::optional<std::uint64_t> n = set.naming.NumberOf(base, name))
            outcome.fragmentStates[*n] = JobOutcome::FragmentState::Rebuilt;
    TargetSink target(AT_FDCWD, job.source, FolderOfFile(job.source), job.Control().outputHandle);
    if (resuming) {
        if (const int error = target.Reopen(proof.bytes)) return policy.TargetNotReopened(error);
    } else if (!OpenTarget(target, policy, replaceTarget)) {
        return;
    }
    // The record of this merge, written anew with what it keeps: a merge cut off is taken up
    // from it. Without one (a folder the job may not write to) the merge runs all the same.
    PartialRecord record;
    record.merge = true;
    {
        struct stat here {};
        ::fstat(folder.get(), &here);
        record.lines = MergeRecordHead(here, width, count, checksums);
        for (std::uint64_t n = 1; n <= kept; ++n)
            record.lines.push_back(
                FragmentRecordLine(n, recorded.fragments[static_cast<std::size_t>(n - 1)]));
    }
    // A file of the user's at that name is never replaced: only a merge's own record is, and
    // where something else stands, the merge runs without one.
    UniqueFd recordFile;
    struct stat there {};
    const bool free =
        targetName.valid() &&
        (::fstatat(targetName.folder.get(), PartialRecord::NameFor(targetName.name).c_str(), &there,
                   AT_SYMLINK_NOFOLLOW) != 0 ||
         PartialRecord::IsMergeRecord(targetName.folder.get(), targetName.name));
    if (free) record.Write(targetName.folder.get(), targetName.name, false, &recordFile);

    bool noMoreQuestions = false;
    // Fragments carry the permission bits of the file they were cut from.
    unsigned attributes = 0;
    const bool remove = job.Description().removeInputs && !mixed;
    // The manifest, when there is one, is read before the first fragment: the hashing that
    // checks against it then runs beside the copy, and a fragment to be removed is checked
    // against it first.
    ManifestReading manifest;
    std::optional<HashPipeline> hashes;
    if (checksums) {
        manifest = ReadSha256ManifestAt(folder.get(), ManifestFileName(base), base, &set.naming);
        computed.Reserve(static_cast<std::size_t>(count));
        std::optional<HashPipeline::Start> start;
        if (kept > 0) start = TakeUpSums(recorded.fragments, kept, computed);
        if (hashing) hashes.emplace(count, true, start ? &*start : nullptr);
    }
    RecordWatcher entries(RecordWatcher::Fragments::OfTheSource,
                          recordFile.valid() ? recordFile.get() : -1,
                          checksums ? &computed : nullptr, hashes ? &*hashes : nullptr);
    entries.Kept(kept);
    // With checksums, a fragment goes only once its pair matches the checksum file's and its
    // SHA-256 the manifest's, both read before the first removal; a checksum file or manifest
    // that cannot be read keeps every fragment. The first fragment that fails keeps itself
    // and every one after it.
    FragmentSumList stored;
    const bool gated = checksums && remove;
    const bool storedRead =
        gated && ReadControlSumFileAt(stored, folder.get(), base + ".tal",
                                      MostStoredPairs(count)) == ChecksumFileResult::Done;
    const bool manifestUsable =
        manifest.status == ManifestReading::Absent || manifest.status == ManifestReading::Read;
    std::uint64_t keptFrom = 0;
    bool keptBySha256 = false;
    const auto keepFrom = [&](std::uint64_t part, bool bySha256) {
        if (keptFrom != 0) return;
        keptFrom = part;
        keptBySha256 = bySha256;
    };
    const auto mayRemove = [&](std::uint64_t part) {
        if (!gated) return true;
        if (keptFrom != 0 || !storedRead || !manifestUsable) return false;
        const bool passed = part <= stored.Count() && part <= computed.Count() &&
                            stored.Pairs()[part - 1] == computed.Pairs()[part - 1];
        if (!passed) keepFrom(part, false);
        return passed;
    };
    // The SHA-256 is known only once the hashing thread has come past the fragment, so it is
    // asked for as the batch is removed, when it has long been.
    const auto sha256Passes = [&](std::uint64_t part) {
        if (!gated || !hashes) return true;
        const Sha256Digest* listed = manifest.fragments.Find(part);
        const bool passed = listed && *listed == hashes->FragmentDigest(part);
        if (!passed) keepFrom(part, true);
        return passed;
    };
    RemovalBatch removals;
    // However the merge ends, what it appended goes from the folder once the target holds it.
    const auto removeBatch = [&] {
        // The record answers for a removed fragment's bytes in the target: it is on the disk
        // before the fragment goes.
        if (!removals.Empty()) entries.Sync();
        removals.RemoveAll([&](std::uint64_t n, RemovalBatch::Identity read) {
            if (keptFrom != 0 && n >= keptFrom) return;
            if (!sha256Passes(n)) return;
            RemoveFragment(job, policy, folder.get(), set.naming.Name(base, n), n, read, target,
                           noMoreQuestions);
        });
    };

    // The survey refused every name that is no regular file before the target was made; the
    // open's own fstat refuses one put in its place since, and gives the length the copy goes
    // by.
    const auto opened = [&](std::uint64_t number, const struct stat& info) {
        policy.Reading(number);
        if (number == 1) attributes = info.st_mode & 07777;
        target.SetAside(static_cast<std::uint64_t>(info.st_size));
    };
    const auto open = [&](std::uint64_t number, struct stat& info, int& error) {
        UniqueFd file = OpenRegularAt(folder.get(), set.naming.Name(base, number), &info);
        error = errno;
        if (file.valid()) opened(number, info);
        return file;
    };
    FragmentsSource source(count, open, job.Control().inputHandle, LargeBlockSize);
    source.StartAfter(kept);
    if (description.batchedReads &&
        set.firstLength <=
            (checksums ? FragmentsSource::BatchedUpTo : FragmentsSource::CopiedInBatchesUpTo))
        source.ReadAhead(
            folder.get(), set.firstLength,
            [&](std::uint64_t number) { return set.naming.Name(base, number); }, opened);
    ChecksumWatcher sums(ChecksumWatcher::Fragments::OfTheSource, computed,
                         hashes ? &*hashes : nullptr);
    // Without a checksum file of its own, the join is checked against another tool's beside
    // the set, where one is there.
    struct stat talInfo {};
    const bool ownFile =
        ::fstatat(folder.get(), (base + ".tal").c_str(), &talInfo, 0) == 0 || errno != ENOENT;
    ForeignCheck foreign(checksums && !ownFile ? ReadForeignSumsAt(folder.get(), base)
                                               : ForeignSums{},
                         base, &set.naming);
    JoinedFragments joined(outcome, source, remove ? &removals : nullptr, removeBatch, mayRemove,
                           set.total, set.firstLength, count);
    BlockLoop loop(source, target, policy, job.Buffer(), JobBufferSize);
    if (checksums) loop.Watch(sums);
    if (foreign.Used()) loop.Watch(foreign);
    loop.Watch(entries);
    loop.Watch(joined);
    LoopSettings settings = MergeBlocks(false, checksums);
    settings.movedBefore = proof.bytes;
    if (kept < count && loop.Run(settings).end != LoopResult::End::Done) {
        removeBatch();
        entries.Flush();
        if (outcome.fragments > 0) LeaveMergeBehind(job, base);
        return;
    }
    source.Close();

    removeBatch();
    // A merge cut off at its target's flush or inside its removals left some of the fragments
    // it had joined in the folder; they go as the others did, once the target is shown to hold
    // their very bytes.
    if (remove && resuming && kept > 0) {
        const auto mayGo = [&](std::uint64_t n) {
            if (!mayRemove(n)) return false;
            if (!gated || !hashes) return true;
            const Sha256Digest* listed = manifest.fragments.Find(n);
            const bool passed =
                listed && *listed == recorded.fragments[static_cast<std::size_t>(n - 1)].sha;
            if (!passed) keepFrom(n, true);
            return passed;
        };
        const UniqueFd reading = OpenRegularAt(targetName.folder.get(), targetName.name);
        if (reading.valid())
            RemoveKeptLeftovers(job, reading.get(), folder.get(), base, recorded, kept, mayGo,
                                [&](std::uint64_t n, const struct stat& info) {
                                    RemoveFragment(job, policy, folder.get(),
                                                   set.naming.Name(base, n), n, IdentityOf(info),
                                                   target, noMoreQuestions);
                                });
    }
    // The target is whole now; it takes the permission bits the file had before it was cut.
    if (attributes != 0) target.GiveMode(attributes);
    struct stat written {};
    ::fstat(target.KernelFd(), &written);
    if (const int error = target.Close()) {
        policy.CloseFailed(1, error);
        return;
    }
    // Every fragment there was is in the target: nothing is left to take up, unless the set
    // has a gap. Then the record stays, marked so, and a resume goes on after it once the
    // missing fragment is there (the resume looks for the set's own names only).
    const bool gap = FragmentAfterIn(folder.get(), base, set.naming, count);
    if (recordFile.valid()) {
        const bool marked = gap && set.naming.IsOwn() && entries.Sync() == 0 &&
                            PartialRecord::Append(recordFile.get(), MergeGapLine(count + 1)) == 0;
        if (!marked) PartialRecord::Remove(targetName.folder.get(), targetName.name);
        recordFile.reset();
    }
    if (proof.unchecked > 0 && !policy.KeptUnchecked(proof.unchecked)) return;

    if (keptFrom != 0 && !policy.KeptFrom(keptFrom, keptBySha256)) return;
    if (gap) {
        outcome.fragmentStates[count + 1] = JobOutcome::FragmentState::Missing;
        if (!policy.GapAt(count + 1)) return;
    }
    if (checksums) {
        Sha256Verdict sha;
        if (hashes) sha = JudgeSha256(manifest, hashes->Finish());
        for (const std::uint64_t n : sha.differing)
            outcome.fragmentStates[n] = JobOutcome::FragmentState::Damaged;
        if (targetName.valid())
            GiveJoinedFileTime(targetName.folder.get(), targetName.name, written, manifest, sha);
        std::optional<bool> shown = false;
        if (foreign.Used()) {
            if (!OtherSumsVerdict(job, policy, foreign, targetName, kept > 0, outcome)) return;
        } else if (ownFile || !sha.used) {
            shown = VerifyChecksums(policy, folder.get(), base + ".tal", computed,
                                    sha.Matches() ? Sha256MatchesLine : std::string(), outcome);
        }
        if (!shown || !policy.Sha256Result(sha, *shown)) return;
    }
    MarkNormalEnd(job);
}

} // namespace ravelin
