// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/split/split_to_folder.h"

#include "core/checksum/checksum_file.h"
#include "core/checksum/fragment_sum_list.h"
#include "core/checksum/sha256_manifest.h"
#include "core/files/durable_group.h"
#include "core/files/file_io.h"
#include "core/files/file_kind.h"
#include "core/files/fragment_names.h"
#include "core/files/output_file.h"
#include "core/files/path_checks.h"
#include "core/files/transfer_buffer.h"
#include "core/job/ask_user.h"
#include "core/job/job.h"
#include "core/job/retry.h"
#include "core/job/start_directory.h"
#include "core/job/stop_check.h"
#include "core/job/window_side.h"
#include "core/progress/progress_text.h"
#include "core/split/source_blocks.h"
#include "core/split/source_reader.h"
#include "core/split/source_removal.h"
#include "core/split/split_manifest.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace ravelin {

namespace {

void CantOpenSource(Job& job, int error) {
    AskUser(job, Format("   Error opening source file: \t\n   %s", ErrorText(error).c_str()),
            ErrorCaption, MB_OK | MB_ICONHAND);
}

// A pipe, device or folder named as the source is refused before the fragment folder is made.
bool SourceIsNoRegularFile(Job& job) {
    struct stat info {};
    const std::string& source = job.Description().source;
    if (source.empty() || ::stat(ResolveAgainstStart(source).c_str(), &info) != 0) return false;
    const int refusal = RefusalOf(info);
    if (refusal == 0) return false;
    Window().MarkInputError(InputField::File);
    CantOpenSource(job, refusal);
    return true;
}

[[noreturn]] void FailedFragmentClose(Job& job, int error) {
    AskUser(job,
            Format("   Error saving data to file fragment: \t\n   %s \t", ErrorText(error).c_str()),
            ErrorCaption, MB_OK | MB_ICONHAND);
    EndTheJob();
}

struct FragmentWriter {
    explicit FragmentWriter(Job& owner) : job(owner), file{owner.Control().outputHandle} {}

    Job& job;
    MirroredFd file;
    std::string name;

    bool Create(std::uint64_t number, int width) {
        name = MakeFragmentName(job.folder, job.base, number, width);
        file.reset(CreateOutputFile(job, name, number));
        return file.valid();
    }

    // Closes the fragment and gives it the source's permission bits. With the remove option the
    // disk must hold its data before the source may go. A failed close is where some file
    // systems tell of a failed write: the job ends there.
    void Close(unsigned attributes, DurableGroup* durable) {
        if (!file.valid()) return;
        if (durable) durable->Closing(file.get());
        GiveWrittenFileMode(file.get(), attributes);
        if (const int error = file.Close()) FailedFragmentClose(job, error);
    }
};

} // namespace

void SplitToFolder(Job& job) {
    SetGaugeValue(0);
    if (SourceIsNoRegularFile(job) || !PrepareFragmentFolder(job)) return;
    const std::string& base = job.base;
    const std::string& folder = job.folder;
    const std::string checksumPath = MakeChecksumFileName(folder, base);
    SourceReader source(job);
    if (!source.Open(job.source)) {
        const int error = errno;
        Window().MarkInputError(InputField::File);
        CantOpenSource(job, error);
        return;
    }
    const unsigned attributes = source.Attributes();
    const std::uint64_t sourceSize = source.Size();
    const std::uint64_t fragmentSize = job.Description().fragmentSize;
    JobOutcome& outcome = job.Outcome();
    outcome.fragmentSize = fragmentSize;
    if (sourceSize <= fragmentSize) {
        outcome.end = JobOutcome::End::NothingToDo;
        Window().MarkInputError(InputField::Size);
        AskUser(job,
                "   Nothing to do: \t\n   The size of the source file is less or equal \t\n   "
                "the size of file fragments.",
                ErrorCaption, MB_OK | MB_ICONHAND);
        return;
    }
    // The digits of one more than the number of whole fragments, not of the count: a source of
    // exactly 9 fragments is numbered 01 to 09, one of 8 and a part 1 to 9. Every set this
    // program writes is named so.
    const int width = DigitCount(sourceSize / fragmentSize + 1);
    const std::uint64_t count = (sourceSize + fragmentSize - 1) / fragmentSize;
    // Told before the first byte is written, so that a refusal changes nothing.
    for (std::uint64_t n = 1; n <= count; ++n)
        if (KeepsExistingFile(job, MakeFragmentName(folder, base, n, width), n)) return;
    const bool checksums = job.Description().checksums;
    if (checksums &&
        (KeepsExistingFile(job, checksumPath, "   The file of checksums already exists. \t") ||
         KeepsExistingFile(job, folder + ManifestFileName(base),
                           "   The SHA-256 manifest already exists. \t")))
        return;

    std::uint64_t number = 1;
    std::uint64_t left = fragmentSize;
    // Opened before the first fragment, so that its flush at the end answers for all of them.
    DurableGroup group;
    DurableGroup* durable = job.Description().removeInputs ? &group : nullptr;
    if (durable) durable->Open(folder, fragmentSize);
    FragmentWriter fragment(job);
    if (!fragment.Create(number, width)) return;

    // The pairs of this split, element 0 belonging to fragment 1, for the checksum file.
    FragmentSumList pairs;
    FragmentSum sum;
    std::optional<HashPipeline> hashes;
    if (checksums) {
        pairs.Reserve(static_cast<std::size_t>(count));
        hashes.emplace(count);
    }
    // Without checksums the bytes need not pass through our hands: the kernel copies each
    // chunk from the source into the fragment, where the file systems allow it.
    SourceBlocks blocks(job, source, checksums);
    std::size_t position = 0;
    do {
        if (position >= blocks.Length()) {
            StopCheck(job);
            blocks.Next();
            position = 0;
        }
        if (blocks.Length() == 0) break;
        if (left == 0) {
            if (checksums) {
                pairs.Add(sum);
                hashes->EndFragment();
            }
            sum = FragmentSum{};
            fragment.Close(attributes, durable);
            outcome.fragments = number;
            if (!fragment.Create(++number, width)) return;
            left = fragmentSize;
        }
        std::size_t chunk =
            static_cast<std::size_t>(std::min<std::uint64_t>(blocks.Length() - position, left));
        if (checksums) {
            UpdateFragmentSum(blocks.Bytes() + position, chunk, sum);
            hashes->Add(blocks.Bytes() + position, chunk);
        }
        chunk = blocks.CopyChunk(position, chunk, fragment.file.get(), number);
        StopCheck(job);
        left -= chunk;
        position += chunk;
        const std::uint64_t processed = number * fragmentSize - left;
        outcome.bytes = processed;
        ShowJobProgress(sourceSize, processed, number, count);
        SetGaugeValue(Percent(processed, sourceSize));
    } while (!source.Ended() || position < blocks.Length());

    source.Close();
    fragment.Close(attributes, durable);
    outcome.fragments = number;

    if (durable)
        outcome.sourceRemoved =
            RemoveSplitSource(job, job.source, source.Identity(), durable->Finish());
    job.Control().cancelRequested = false;

    if (checksums) {
        pairs.Add(sum);
        hashes->EndFragment();
        // The set they described has just been replaced.
        if (job.Description().existing == ExistingFiles::Replace) {
            ::unlink(checksumPath.c_str());
            ::unlink((folder + ManifestFileName(base)).c_str());
        }
        const ChecksumFileResult result = WriteControlSumFile(pairs, checksumPath);
        if (result != ChecksumFileResult::Done)
            TellOrEnd(job,
                      Format("   Error saving the file of checksums: \t\n   %s \t",
                             ChecksumFileErrorText(result)),
                      ErrorCaption, MB_OK | MB_ICONHAND);
        SaveManifestInFolder(job, hashes->Finish(), base, width);
    }
    MarkNormalEnd(job);
}

} // namespace ravelin
