// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/merge/set_check.h"

#include "core/files/file_io.h"
#include "core/files/transfer_buffer.h"
#include "core/job/ask_user.h"
#include "core/job/retry.h"
#include "core/job/stop_check.h"
#include "core/merge/sha256_verdict.h"
#include "core/progress/progress_text.h"

#include <cerrno>
#include <fcntl.h>

namespace ravelin {

namespace {
// The box lists this many faults at most, then how many more there are.
constexpr std::size_t ShownFaults = 30;
} // namespace

std::uint64_t SetCheck::ExpectedCount(std::uint64_t highestFound) const {
    if (stored) return stored->Count();
    if (!manifest.fragments.Empty()) return manifest.fragments.Highest();
    return highestFound;
}

void SetCheck::Fault(std::uint64_t number, const std::string& what) {
    faults_[number].push_back(what);
}

void SetCheck::Compare(std::uint64_t number, const FragmentSum* pair, const Sha256Digest* digest) {
    if (pair && stored && number <= stored->Count() && stored->Pairs()[number - 1] != *pair)
        Fault(number, "checksum pair differs");
    if (digest == nullptr) return;
    const Sha256Digest* listed = manifest.fragments.Find(number);
    if (listed != nullptr && *listed != *digest) Fault(number, "SHA-256 differs");
}

void SetCheck::Finish(std::uint64_t expected, const Sha256Digest* whole) {
    if (!storedProblem.empty()) general_.push_back(storedProblem);
    const std::string problem = ManifestProblemText(manifest, expected);
    if (!problem.empty()) general_.push_back(problem);
    if (whole && manifest.whole && *manifest.whole != *whole)
        general_.push_back("   The SHA-256 of the whole file differs \t\n   from the one in the "
                           "manifest. \t");
}

void SetCheck::Report(Job& job, std::uint64_t count) const {
    if (Intact() && !stored && manifest.status == ManifestReading::Absent) {
        // Nothing to compare the bytes with: "intact" would be a promise the check cannot
        // keep, and a script that removes the source after a verify must not take it as one.
        AskUser(job,
                Format("   All %llu fragments are there, but the set has \t\n   no checksum file "
                       "and no SHA-256 manifest: \t\n   their contents cannot be checked. \t",
                       static_cast<unsigned long long>(count)),
                "WARNING!", MB_OK | MB_ICONHAND);
    } else if (Intact()) {
        AskUser(job,
                Format("   All %llu fragments are present and intact. \t",
                       static_cast<unsigned long long>(count)),
                "Check result", MB_OK | MB_ICONASTERISK);
    } else {
        std::string text = "   Ravelin found faults in the set of fragments: \t";
        std::size_t shown = 0;
        for (const auto& [number, what] : faults_) {
            if (shown++ == ShownFaults) {
                text += Format("\n   and %zu fragments more. \t", faults_.size() - ShownFaults);
                break;
            }
            std::string list;
            for (const std::string& fault : what)
                list += (list.empty() ? "" : ", ") + fault;
            text += Format("\n   No  %llu: %s \t", static_cast<unsigned long long>(number),
                           list.c_str());
        }
        for (const std::string& line : general_)
            text += "\n" + line;
        AskUser(job, text, "WARNING!", MB_OK | MB_ICONHAND);
    }
    if (job.Control().cancelRequested) EndTheJob();
}

std::uint64_t ReadWholeFragment(Job& job, int fd, std::uint64_t number, FragmentSum& pair,
                                HashPipeline* hashes, std::uint64_t before, std::uint64_t total,
                                std::uint64_t count) {
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    const std::uint64_t length = FileLength(fd);
    std::uint64_t done = 0;
    unsigned char* const buffer = job.Buffer();
    for (;;) {
        StopCheck(job);
        const IoResult got = ReadFullAt(fd, buffer, LargeBlockSize, done);
        if (got.error != 0) {
            TryAgainOrEnd(job,
                          Format("   Error reading the file fragment No %llu: \t\n   %s \t\n   Do "
                                 "you want to try again? \t",
                                 static_cast<unsigned long long>(number),
                                 ErrorText(got.error).c_str()),
                          ErrorCaption, MB_YESNO | MB_ICONHAND, IDYES);
            continue;
        }
        const std::size_t n = got.bytes;
        // Every block but the last is whole, a multiple of 4 bytes, as the pair needs.
        UpdateFragmentSum(buffer, n, pair);
        if (hashes) hashes->Add(buffer, n);
        done += n;
        if (total > 0) {
            ShowJobProgress(total, before + done, number, count);
            SetGaugeValue(Percent(before + done, total));
        } else {
            ShowFragmentProgress(before + done, number, length, done);
            SetGaugeValue(Percent(done, length));
        }
        if (n < LargeBlockSize) return done;
    }
}

} // namespace ravelin
