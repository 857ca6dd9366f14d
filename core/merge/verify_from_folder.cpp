// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/merge/verify_from_folder.h"

#include "core/checksum/checksum_file.h"
#include "core/checksum/hash_pipeline.h"
#include "core/files/file_io.h"
#include "core/files/file_kind.h"
#include "core/files/fragment_names.h"
#include "core/files/path_checks.h"
#include "core/job/ask_user.h"
#include "core/job/job.h"
#include "core/job/stop_check.h"
#include "core/job/window_side.h"
#include "core/merge/fragment_scan.h"
#include "core/merge/fragment_set.h"
#include "core/merge/merge_policy.h"
#include "core/merge/set_check.h"
#include "core/progress/progress_text.h"

#include <algorithm>
#include <optional>

namespace ravelin {

void VerifyFromFolder(Job& job) {
    SetGaugeValue(0);
    if (!MergePolicy(job).PathsAreGood(PrepareFragmentFolder(job))) return;
    const std::string& base = job.base;
    const std::string& folder = job.folder;
    Window().SetStatusText("Please wait while reading directory...");

    // The set's width is that of fragment 1; without it every base.N counts.
    int width = 0;
    FindFragmentWidth(folder, base, width, 1);
    const std::map<std::uint64_t, std::string> found = ScanFragments(folder, base, width);

    SetCheck check;
    {
        FragmentSumList pairs;
        const ChecksumFileResult result = ReadControlSumFile(
            pairs, MakeChecksumFileName(folder, base), MostStoredPairs(found.size()));
        if (result == ChecksumFileResult::Done)
            check.stored = std::move(pairs);
        else if (result != ChecksumFileResult::NotOpened)
            check.storedProblem = Format("   Error reading the file of checksums: \t\n   %s \t",
                                         ChecksumFileErrorText(result));
    }
    check.manifest = ReadSha256Manifest(folder + ManifestFileName(base), base);
    std::optional<HashPipeline> hashes;
    if (check.manifest.Usable()) hashes.emplace();

    const std::uint64_t highest = found.empty() ? 0 : found.rbegin()->first;
    const std::uint64_t expected = check.ExpectedCount(highest);
    if (expected == 0) {
        // No fragment and no record of any: there is no set to check, as for a merge.
        AskUser(job, "    Can't find the first fragment \t ", ErrorCaption, MB_OK | MB_ICONHAND);
        return;
    }
    // Fragments of a folder set are all as long as fragment 1, but for a shorter last one.
    std::optional<std::uint64_t> firstSize;
    std::uint64_t total = 0;
    for (const auto& [number, name] : found) {
        UniqueFd fd = OpenRegularForReading(folder + name);
        const std::uint64_t length = fd.valid() ? FileLength(fd.get()) : 0;
        if (number == 1) firstSize = length;
        if (number <= expected) total += length;
    }

    std::vector<std::uint64_t> hashed; // the numbers of the fragments hashed, in order
    bool complete = true;
    std::uint64_t done = 0;
    for (std::uint64_t number = 1; number <= std::max(expected, highest); ++number) {
        const auto entry = found.find(number);
        if (entry == found.end()) {
            if (number <= expected) check.Fault(number, "missing");
            complete = false;
            continue;
        }
        if (number > expected) {
            check.Fault(number, "extra");
            complete = false;
            continue;
        }
        MirroredFd fragment{job.Control().inputHandle};
        // A pipe or a device in the set would hold the job for ever or never end.
        fragment.reset(OpenRegularForReading(folder + entry->second));
        if (!fragment.valid()) {
            check.Fault(number, "cannot be opened (" + ErrorText(errno) + ")");
            complete = false;
            continue;
        }
        FragmentSum pair;
        const std::uint64_t length = ReadWholeFragment(
            job, fragment.get(), number, pair, hashes ? &*hashes : nullptr, done, total, expected);
        done += length;
        ++job.Outcome().fragments;
        job.Outcome().bytes = done;
        if (firstSize && number > 1 &&
            (number < expected ? length != *firstSize : length > *firstSize))
            check.Fault(number, "wrong size");
        if (hashes) {
            hashes->EndFragment();
            hashed.push_back(number);
        }
        check.Compare(number, &pair, nullptr);
    }

    std::optional<HashPipeline::Result> digests;
    if (hashes) {
        digests = hashes->Finish();
        for (std::size_t i = 0; i < hashed.size(); ++i)
            check.Compare(hashed[i], nullptr, &digests->fragments[i]);
    }
    check.Finish(expected, digests && complete ? &digests->whole : nullptr);
    check.Report(job, expected);
    MarkNormalEnd(job);
}

} // namespace ravelin
