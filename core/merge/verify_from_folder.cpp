// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/merge/verify_from_folder.h"

#include "core/checksum/checksum_file.h"
#include "core/checksum/hash_pipeline.h"
#include "core/files/file_io.h"
#include "core/files/file_kind.h"
#include "core/files/fragment_names.h"
#include "core/files/partial_record.h"
#include "core/files/path_checks.h"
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
            check_.Fault(number, "wrong size");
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

} // namespace

void VerifyFromFolder(Job& job) {
    MergePolicy policy(job);
    SetGaugeValue(0);
    if (!policy.PathsAreGood(PrepareFragmentFolder(job))) return;
    const std::string& base = job.base;
    const std::string& folder = job.folder;
    // Every name of the set is looked at, opened and read through the folder held here.
    const UniqueFd held = OpenFolderForLookups(folder);
    if (!held.valid()) return policy.CantFindFolder();
    if (PartialRecord::Exists(held.get(), base)) return policy.SetIncomplete(folder, base);
    Window().SetStatusText(English("Please wait while reading directory..."));

    // The set's width is that of fragment 1; without it every base.N counts.
    int width = 0;
    FindFragmentWidth(held.get(), base, width, 1);
    std::map<std::uint64_t, std::string> found = ScanFragments(held.get(), base, width);
    std::optional<SetNaming> naming = FindSetNaming(held.get(), base, 0, false);
    // Another tool's set: its fragments by the numbers their names have in its naming.
    if (naming && !naming->IsOwn()) {
        for (std::uint64_t n = 2; NextFragmentName(held.get(), base, *naming, n); ++n) {
        }
        found.clear();
        for (const std::string& name : FolderNames(held.get()))
            if (const std::optional<std::uint64_t> n = naming->NumberOf(base, name))
                found.emplace(*n, name);
    }

    SetCheck check;
    {
        FragmentSumList pairs;
        const ChecksumFileResult result =
            ReadControlSumFileAt(pairs, held.get(), base + ".tal", MostStoredPairs(found.size()));
        if (result == ChecksumFileResult::Done)
            check.stored = std::move(pairs);
        else if (result != ChecksumFileResult::NotOpened)
            check.storedProblem = Format("   Error reading the file of checksums: \t\n   %s \t",
                                         ChecksumFileErrorText(result));
    }
    check.manifest =
        ReadSha256ManifestAt(held.get(), ManifestFileName(base), base, naming ? &*naming : nullptr);
    std::optional<HashPipeline> hashes;
    if (check.manifest.Usable()) hashes.emplace();
    // Without a checksum file of its own, the set is checked against another tool's, where
    // one is there; its listing counts the fragments where nothing else of the set does.
    const bool ownFile = check.stored || !check.storedProblem.empty();
    ForeignCheck foreign(ownFile ? ForeignSums{} : ReadForeignSumsAt(held.get(), base), base,
                         naming ? &*naming : nullptr);

    const std::uint64_t highest = found.empty() ? 0 : found.rbegin()->first;
    const std::uint64_t expected =
        std::max(check.ExpectedCount(highest),
                 check.stored || !check.manifest.fragments.Empty() ? 0 : foreign.HighestListed());
    if (expected == 0) {
        // No fragment and no record of any: there is no set to check, as for a merge.
        return policy.NoFirstFragment(false);
    }
    // Fragments of a folder set are all as long as fragment 1, but for a shorter last one.
    std::optional<std::uint64_t> firstSize;
    std::uint64_t total = 0;
    // The fragments read, in order, by name in the held folder.
    std::vector<const std::string*> parts;
    for (const auto& [number, name] : found) {
        if (number <= expected) parts.push_back(&name);
        if (number != 1) continue;
        UniqueFd fd = OpenRegularAt(held.get(), name);
        firstSize = fd.valid() ? FileLength(fd.get()) : 0;
    }
    // The others' lengths only size the progress display: a batch of statx calls where the
    // kernel allows it looks at many at once.
    {
        std::unique_ptr<StatBatch> looks =
            job.Description().batchedReads ? StatBatch::Make() : nullptr;
        std::vector<std::string> names;
        std::vector<struct stat> infos;
        std::vector<int> errors;
        for (auto entry = found.begin(); entry != found.end();) {
            names.clear();
            auto end = entry;
            for (; end != found.end() && names.size() < StatBatch::MostNames; ++end)
                names.push_back(end->second);
            if (!looks || !looks->Look(held.get(), names, 0, infos, errors)) {
                looks.reset();
                infos.assign(names.size(), {});
                errors.assign(names.size(), 0);
                for (std::size_t i = 0; i < names.size(); ++i)
                    if (::fstatat(held.get(), names[i].c_str(), &infos[i], 0) != 0)
                        errors[i] = errno;
            }
            for (std::size_t i = 0; entry != end; ++entry, ++i) {
                const bool regular = errors[i] == 0 && S_ISREG(infos[i].st_mode);
                const std::uint64_t length = entry->first == 1 ? firstSize.value_or(0)
                                             : regular
                                                 ? static_cast<std::uint64_t>(infos[i].st_size)
                                                 : 0;
                if (entry->first <= expected) total += length;
            }
        }
    }

    // The fragments are read in turn as the parts of one source; those missing, extra or
    // that cannot be opened are faults, and are passed over.
    const std::uint64_t last = std::max(expected, highest);
    std::vector<std::uint64_t> numbers; // the fragment number of each part read, in order
    bool complete = true;
    std::uint64_t next = 1;
    ReadingProgress progress(total > 0 ? ReadingProgress::Shows::Set
                                       : ReadingProgress::Shows::Fragment,
                             total, expected);
    // The next fragment to read, past the faults of those missing or extra before it; last+1
    // when there is none.
    const auto passOver = [&] {
        for (; next <= last; ++next) {
            const auto entry = found.find(next);
            if (entry == found.end()) {
                if (next <= expected) check.Fault(next, "missing");
                complete = false;
                continue;
            }
            if (next > expected) {
                check.Fault(next, "extra");
                complete = false;
                continue;
            }
            break;
        }
        return next;
    };
    std::size_t passedOver = 0; // fragments that could not be opened: they are no part
    const auto opened = [&](std::uint64_t number, const struct stat& info) {
        ++next;
        numbers.push_back(number);
        policy.Reading(number);
        progress.Opened(number, static_cast<std::uint64_t>(info.st_size));
    };
    const auto open = [&](std::uint64_t, struct stat& info, int& error) {
        for (std::uint64_t number = passOver(); number <= last; number = passOver()) {
            // A pipe or a device in the set would hold the job for ever or never end.
            UniqueFd fragment = OpenRegularAt(held.get(), found.at(number), &info);
            if (!fragment.valid()) {
                check.Fault(number, "cannot be opened (" + ErrorText(errno) + ")");
                complete = false;
                ++next;
                ++passedOver;
                continue;
            }
            opened(number, info);
            return fragment;
        }
        error = 0;
        return UniqueFd();
    };
    FragmentsSource source(last, open, job.Control().inputHandle, LargeBlockSize);
    // Small fragments are read in batches, by the names of the parts in turn; a fragment that a
    // batch cannot open goes to `open`, which tells of it.
    if (job.Description().batchedReads && firstSize && *firstSize <= FragmentsSource::BatchedUpTo)
        source.ReadAhead(
            held.get(), *firstSize,
            [&](std::uint64_t part) {
                const std::size_t at = static_cast<std::size_t>(part - 1) + passedOver;
                return at < parts.size() ? *parts[at] : std::string();
            },
            [&](std::uint64_t, const struct stat& info) { opened(passOver(), info); }, true);
    NullSink nothing;
    FragmentSumList pairs;
    ChecksumWatcher sums(ChecksumWatcher::Fragments::OfTheSource, pairs,
                         hashes ? &*hashes : nullptr);
    CheckedFragments checked(job.Outcome(), check, pairs, numbers, firstSize, expected);
    BlockLoop loop(source, nothing, policy, job.Buffer(), JobBufferSize);
    loop.Watch(sums);
    loop.Watch(checked);
    loop.Watch(progress);
    foreign.NumberParts(&numbers);
    if (foreign.Used()) loop.Watch(foreign);
    if (loop.Run(VerifyBlocks()).end != LoopResult::End::Done) return;
    source.Close();

    std::optional<HashPipeline::Result> digests;
    if (hashes) {
        digests = hashes->Finish();
        for (std::size_t i = 0; i < numbers.size(); ++i)
            check.Compare(numbers[i], nullptr, &digests->fragments[i]);
    }
    check.Finish(expected, digests && complete ? &digests->whole : nullptr);
    if (foreign.Used()) {
        const ForeignCheck::Verdict verdict = foreign.Judge(complete);
        for (const std::uint64_t n : verdict.differing)
            check.Fault(n, foreign.DiffersFault());
        if (!verdict.problem.empty()) check.Note(verdict.problem);
        if (verdict.wholeDiffers) check.Note(foreign.WholeDiffersLine());
        check.checkedByOtherSums = verdict.Matches();
    }
    // The recovery files name the fragments lost, and say whether a repair can rebuild them.
    if (const UniqueFd held = OpenFolderForLookups(folder); held.valid()) {
        const RecoveryCheck recovery = CheckRecovery(
            held.get(), base, 0, [&job] { return job.Control().PauseAndCheckStop(); });
        if (recovery.error == ECANCELED) StopCheck(job);
        if (recovery.found && !recovery.Intact())
            check.Note(Format("   Recovery data: %s. \t", recovery.Summary(base).c_str()));
        check.checkedByRecovery = recovery.Intact();
        job.Outcome().recovery = VerdictOf(recovery);
    }
    check.ReportTo(job.Outcome(), expected);
    if (!policy.SetCheckResult(check, expected)) return;
    MarkNormalEnd(job);
}

} // namespace ravelin
