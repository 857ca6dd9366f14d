// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/merge/verify_from_folder.h"

#include "core/checksum/checksum_file.h"
#include "core/checksum/hash_pipeline.h"
#include "core/files/file_io.h"
#include "core/files/file_kind.h"
#include "core/files/folder_listing.h"
#include "core/files/fragment_names.h"
#include "core/files/partial_record.h"
#include "core/files/path_checks.h"
#include "core/files/set_file_names.h"
#include "core/files/transfer_buffer.h"
#include "core/job/ask_user.h"
#include "core/job/front_end.h"
#include "core/job/job.h"
#include "core/job/stop_check.h"
#include "core/merge/foreign_check.h"
#include "core/merge/fragment_scan.h"
#include "core/merge/fragment_set.h"
#include "core/merge/merge_loop.h"
#include "core/merge/merge_policy.h"
#include "core/merge/set_check.h"
#include "core/platform/file_calls.h"
#include "core/progress/progress_text.h"
#include "core/recovery/par2_repair.h"
#include "core/transfer/block_loop.h"
#include "core/transfer/checksum_watcher.h"
#include "core/transfer/fragment_batch.h"
#include "core/transfer/fragments_source.h"
#include "core/transfer/null_sink.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <vector>

namespace ravelin {

namespace {

// What a verify of a folder set works from, found before a byte of a fragment is read: the
// folder held, the fragments by number, the set's records and how many fragments they call
// for. A verify makes and removes no file, so its plan names none.
struct VerifyPlan {
    UniqueFd held; // every name of the set is looked at, opened and read through it
    std::map<std::uint64_t, std::string> found;
    std::optional<SetNaming> naming;
    SetCheck check;
    std::unique_ptr<ForeignCheck> foreign;
    std::uint64_t highest = 0;  // the highest fragment number found
    std::uint64_t expected = 0; // the fragments the set should have
    std::uint64_t last = 0;     // the higher of the two: every number up to it is looked at
    // Fragments of a folder set are all as long as fragment 1, but for a shorter last one.
    std::optional<std::uint64_t> firstSize;
    std::uint64_t total = 0; // the bytes of the fragments to read, for the progress display
    // The fragments read, in order, by name in the held folder (names of `found`).
    std::vector<const std::string*> parts;
};

// What the read of the fragments found.
struct VerifyRead {
    std::vector<std::uint64_t> numbers; // the fragment number of each part read, in order
    bool complete = true;               // every fragment there, none extra, each opened
    std::optional<HashPipeline::Result> digests;
};

// After each fragment read, once the checksum watcher has ended it: the outcome's counts, and
// what its length and pair say. `numbers` holds the fragment number of each part read.
class CheckedFragments final : public Watcher {
  public:
    CheckedFragments(JobOutcome& outcome, SetCheck& check, const FragmentSumList& pairs,
                     const std::vector<std::uint64_t>& numbers,
                     std::optional<std::uint64_t> firstSize, std::uint64_t expected)
        : outcome_(outcome), check_(check), pairs_(pairs), numbers_(numbers), firstSize_(firstSize),
          expected_(expected) {}

    void SourcePartEnded(std::uint64_t part, std::uint64_t length) override {
        const std::uint64_t number = numbers_[part - 1];
        ++outcome_.fragments;
        outcome_.bytes += length;
        if (firstSize_ && number > 1 &&
            (number < expected_ ? length != *firstSize_ : length > *firstSize_))
            check_.Fault(number, FaultKind::WrongSize);
        check_.Compare(number, &pairs_.Pairs()[part - 1], nullptr);
    }

  private:
    JobOutcome& outcome_;
    SetCheck& check_;
    const FragmentSumList& pairs_;
    const std::vector<std::uint64_t>& numbers_;
    std::optional<std::uint64_t> firstSize_;
    std::uint64_t expected_;
};

// The set's fragments in the held folder by number, and the naming of another tool's set.
void SurveyFragments(VerifyPlan& plan, const std::string& base) {
    const platform::NativeHandle held = plan.held.get();
    // The set's width is that of fragment 1; without it every base.N counts.
    int width = 0;
    FindFragmentWidth(held, base, width, 1);
    plan.found = ScanFragments(held, base, width);
    plan.naming = FindSetNaming(held, base, 0, false);
    if (!plan.naming || plan.naming->IsOwn()) return;
    // Another tool's set: its fragments by the numbers their names have in its naming.
    for (std::uint64_t n = 2; NextFragmentName(held, base, *plan.naming, n); ++n) {
    }
    plan.found.clear();
    for (const std::string& name : ListFolder(held).names)
        if (const std::optional<std::uint64_t> n = plan.naming->NumberOf(base, name))
            plan.found.emplace(*n, name);
}

// The checksum file, the manifest and, without a checksum file of its own, another tool's.
void ReadRecords(VerifyPlan& plan, const std::string& base) {
    SetCheck& check = plan.check;
    const platform::NativeHandle held = plan.held.get();
    const SetNaming* naming = plan.naming ? &*plan.naming : nullptr;
    FragmentSumList pairs;
    const ChecksumFileResult result = ReadControlSumFileAt(pairs, held, ChecksumFileName(base),
                                                           MostStoredPairs(plan.found.size()));
    if (result == ChecksumFileResult::Done)
        check.stored = std::move(pairs);
    else if (result != ChecksumFileResult::NotOpened)
        check.storedProblem = Format("   Error reading the file of checksums: \t\n   %s \t",
                                     ChecksumFileErrorText(result));
    check.manifest = ReadSha256ManifestAt(held, ManifestFileName(base), base, naming);
    // Without a checksum file of its own, the set is checked against another tool's, where
    // one is there; its listing counts the fragments where nothing else of the set does.
    const bool ownFile = check.stored || !check.storedProblem.Empty();
    plan.foreign = std::make_unique<ForeignCheck>(
        ownFile ? ForeignSums{} : ReadForeignSumsAt(held, base), base, naming);
    plan.highest = plan.found.empty() ? 0 : plan.found.rbegin()->first;
    plan.expected = std::max(
        check.ExpectedCount(plan.highest),
        check.stored || !check.manifest.fragments.Empty() ? 0 : plan.foreign->HighestListed());
    plan.last = std::max(plan.expected, plan.highest);
}

// The lengths of the fragments after the first only size the progress display: a batch of
// statx calls where the kernel allows it looks at many at once.
std::uint64_t TotalLength(const VerifyPlan& plan, bool batched) {
    std::unique_ptr<StatBatch> looks = batched ? StatBatch::Make() : nullptr;
    std::vector<std::string> names;
    std::vector<struct stat> infos;
    std::vector<int> errors;
    std::uint64_t total = 0;
    for (auto entry = plan.found.begin(); entry != plan.found.end();) {
        names.clear();
        auto end = entry;
        for (; end != plan.found.end() && names.size() < StatBatch::MostNames; ++end)
            names.push_back(end->second);
        if (!looks || !looks->Look(plan.held.get(), names, 0, infos, errors)) {
            looks.reset();
            infos.assign(names.size(), {});
            errors.assign(names.size(), 0);
            for (std::size_t i = 0; i < names.size(); ++i)
                errors[i] = platform::StatAt(plan.held.get(), names[i], true, infos[i]);
        }
        for (std::size_t i = 0; entry != end; ++entry, ++i) {
            const bool regular = errors[i] == 0 && S_ISREG(infos[i].st_mode);
            const std::uint64_t length = entry->first == 1 ? plan.firstSize.value_or(0)
                                         : regular ? static_cast<std::uint64_t>(infos[i].st_size)
                                                   : 0;
            if (entry->first <= plan.expected) total += length;
        }
    }
    return total;
}

// The fragments to read in order, fragment 1's length, and the bytes of them all.
void MeasureSet(VerifyPlan& plan, bool batched) {
    for (const auto& [number, name] : plan.found) {
        if (number <= plan.expected) plan.parts.push_back(&name);
        if (number != 1) continue;
        UniqueFd fd = OpenRegularAt(plan.held.get(), name);
        plan.firstSize = fd.valid() ? FileLength(fd.get()) : 0;
    }
    plan.total = TotalLength(plan, batched);
}

// The plan of the verify, or none when it cannot start (the user was told why).
std::optional<VerifyPlan> PlanVerify(Job& job, MergePolicy& policy) {
    if (!policy.PathsAreGood(PrepareFragmentFolder(job))) return std::nullopt;
    std::optional<VerifyPlan> plan(std::in_place);
    plan->held = OpenFolderForLookups(job.folder);
    if (!plan->held.valid()) {
        policy.CantFindFolder();
        return std::nullopt;
    }
    if (PartialRecord::Exists(plan->held.get(), job.base)) {
        policy.SetIncomplete(job.folder, job.base);
        return std::nullopt;
    }
    Window().SetStatusText(English("Please wait while reading directory..."));
    SurveyFragments(*plan, job.base);
    ReadRecords(*plan, job.base);
    if (plan->expected == 0) {
        // No fragment and no record of any: there is no set to check, as for a merge.
        policy.NoFirstFragment(false);
        return std::nullopt;
    }
    MeasureSet(*plan, job.Description().batchedReads);
    return plan;
}

// Opens the fragments in turn as the parts of one source; those missing, extra or that cannot
// be opened are faults, and are passed over.
class FragmentOpener {
  public:
    FragmentOpener(VerifyPlan& plan, VerifyRead& read, MergePolicy& policy,
                   ReadingProgress& progress)
        : plan_(plan), read_(read), policy_(policy), progress_(progress) {}

    // The next fragment to read, past the faults of those missing or extra before it; last+1
    // when there is none.
    std::uint64_t PassOver() {
        for (; next_ <= plan_.last; ++next_) {
            const auto entry = plan_.found.find(next_);
            if (entry == plan_.found.end()) {
                if (next_ <= plan_.expected) plan_.check.Fault(next_, FaultKind::Missing);
                read_.complete = false;
                continue;
            }
            if (next_ > plan_.expected) {
                plan_.check.Fault(next_, FaultKind::Extra);
                read_.complete = false;
                continue;
            }
            break;
        }
        return next_;
    }

    void Opened(std::uint64_t number, const struct stat& info) {
        ++next_;
        read_.numbers.push_back(number);
        policy_.Reading(number);
        progress_.Opened(number, static_cast<std::uint64_t>(info.st_size));
    }

    UniqueFd Open(struct stat& info, int& error) {
        for (std::uint64_t number = PassOver(); number <= plan_.last; number = PassOver()) {
            // A pipe or a device in the set would hold the job for ever or never end.
            UniqueFd fragment = OpenRegularAt(plan_.held.get(), plan_.found.at(number), &info);
            if (!fragment.valid()) {
                plan_.check.Fault(number, {FaultKind::Unopened, ErrorText(errno)});
                read_.complete = false;
                ++next_;
                ++passedOver_;
                continue;
            }
            Opened(number, info);
            return fragment;
        }
        error = 0;
        return UniqueFd();
    }

    // The name of part `part` for a batch: the fragments that could not be opened are no part.
    std::string NameOfPart(std::uint64_t part) const {
        const std::size_t at = static_cast<std::size_t>(part - 1) + passedOver_;
        return at < plan_.parts.size() ? *plan_.parts[at] : std::string();
    }

  private:
    VerifyPlan& plan_;
    VerifyRead& read_;
    MergePolicy& policy_;
    ReadingProgress& progress_;
    std::uint64_t next_ = 1;
    std::size_t passedOver_ = 0; // fragments that could not be opened
};

// Reads every fragment once, into nothing, with the watchers that check it on the way. None
// when the loop ended the job.
std::optional<VerifyRead> RunVerify(Job& job, MergePolicy& policy, VerifyPlan& plan) {
    std::optional<VerifyRead> read(std::in_place);
    std::optional<HashPipeline> hashes;
    if (plan.check.manifest.Usable()) hashes.emplace();
    ReadingProgress progress(plan.total > 0 ? ReadingProgress::Shows::Set
                                            : ReadingProgress::Shows::Fragment,
                             plan.total, plan.expected);
    FragmentOpener opener(plan, *read, policy, progress);
    FragmentsSource source(
        plan.last,
        [&](std::uint64_t, struct stat& info, int& error) { return opener.Open(info, error); },
        job.Control().inputHandle, LargeBlockSize);
    // Small fragments are read in batches, by the names of the parts in turn; a fragment that a
    // batch cannot open goes to the opener, which tells of it.
    if (job.Description().batchedReads && plan.firstSize &&
        *plan.firstSize <= FragmentsSource::BatchedUpTo)
        source.ReadAhead(
            plan.held.get(), *plan.firstSize,
            [&](std::uint64_t part) { return opener.NameOfPart(part); },
            [&](std::uint64_t, const struct stat& info) { opener.Opened(opener.PassOver(), info); },
            true);
    NullSink nothing;
    FragmentSumList pairs;
    ChecksumWatcher sums(ChecksumWatcher::Fragments::OfTheSource, pairs,
                         hashes ? &*hashes : nullptr);
    CheckedFragments checked(job.Outcome(), plan.check, pairs, read->numbers, plan.firstSize,
                             plan.expected);
    BlockLoop loop(source, nothing, policy, job.Buffer(), JobBufferSize);
    loop.Watch(sums);
    loop.Watch(checked);
    loop.Watch(progress);
    plan.foreign->NumberParts(&read->numbers);
    if (plan.foreign->Used()) loop.Watch(*plan.foreign);
    if (loop.Run(VerifyBlocks()).end != LoopResult::End::Done) return std::nullopt;
    source.Close();
    if (hashes) read->digests = hashes->Finish();
    return read;
}

// What the records say of the fragments read: the manifest's digests, the counts, and another
// tool's checksum file.
void JudgeFragments(VerifyPlan& plan, const VerifyRead& read) {
    SetCheck& check = plan.check;
    if (read.digests)
        for (std::size_t i = 0; i < read.numbers.size(); ++i)
            check.Compare(read.numbers[i], nullptr, &read.digests->fragments[i]);
    check.Finish(plan.expected, read.digests && read.complete ? &read.digests->whole : nullptr);
    ForeignCheck& foreign = *plan.foreign;
    if (!foreign.Used()) return;
    const ForeignCheck::Verdict verdict = foreign.Judge(read.complete);
    for (const std::uint64_t n : verdict.differing)
        check.Fault(n, foreign.DiffersFault());
    if (!verdict.problem.empty()) check.Note(verdict.problem);
    if (verdict.wholeDiffers) check.Note(foreign.WholeDiffersLine());
    check.checkedByOtherSums = verdict.Matches();
}

// The recovery files name the fragments lost, and say whether a repair can rebuild them. It
// runs once every fragment is judged: the slices of those the set's records proved need no
// hashing of their own, so that an intact set is read once.
// False when a Stop ended it.
bool CheckRecoveryData(Job& job, VerifyPlan& plan) {
    SetCheck& check = plan.check;
    const RecoveryCheck recovery = CheckRecovery(
        plan.held.get(), job.base, 0, [&job] { return job.Control().PauseAndCheckStop(); },
        [&check](std::uint64_t fragment) { return check.Proven(fragment); });
    if (recovery.error == ECANCELED) return false;
    if (recovery.found && !recovery.Intact())
        check.Note(Format("   Recovery data: %s. \t", recovery.Summary(job.base)));
    check.checkedByRecovery = recovery.Intact();
    job.Outcome().recovery = VerdictOf(recovery);
    return true;
}

} // namespace

void VerifyFromFolder(Job& job) {
    MergePolicy policy(job);
    SetGaugeValue(0);
    std::optional<VerifyPlan> plan = PlanVerify(job, policy);
    if (!plan) return;
    const std::optional<VerifyRead> read = RunVerify(job, policy, *plan);
    if (!read) return;
    JudgeFragments(*plan, *read);
    if (!CheckRecoveryData(job, *plan)) return;
    // The verdicts are the verify's end: it commits nothing.
    plan->check.ReportTo(job.Outcome(), plan->expected);
    if (!policy.SetCheckResult(plan->check, plan->expected)) return;
    MarkNormalEnd(job);
}

} // namespace ravelin
