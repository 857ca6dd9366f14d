// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/split/split_to_folder.h"

#include "core/checksum/checksum_file.h"
#include "core/checksum/fragment_sum_list.h"
#include "core/files/file_io.h"
#include "core/files/fragment_names.h"
#include "core/files/output_file.h"
#include "core/files/path_checks.h"
#include "core/files/transfer_buffer.h"
#include "core/job/ask_user.h"
#include "core/job/job_settings.h"
#include "core/job/stop_check.h"
#include "core/progress/progress_text.h"
#include "core/split/source_reader.h"
#include "core/split/split_manifest.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <unistd.h>

namespace ravelin {

namespace {

// Writes one chunk to the fragment; after a failed or short write the user may retry, and
// only the bytes not yet stored are written again.
void WriteChunk(int fd, const unsigned char* chunk, std::size_t length, std::uint64_t number) {
    std::size_t stored = 0;
    for (;;) {
        stored += WriteAll(fd, chunk + stored, length - stored);
        if (stored == length) return;
        const int answer =
            AskUser(Format("    Error saving data to file fragment No %llu: \t\n    %s",
                           static_cast<unsigned long long>(number), ErrorText(errno).c_str()),
                    ErrorCaption, MB_RETRYCANCEL | MB_ICONHAND);
        if (answer != IDRETRY) EndTheJob();
    }
}

struct FragmentWriter {
    MirroredFd file{JobSettings.OutputHandle};
    std::string name;
    int flushError = 0; // the first failed flush, which forbids removing the source

    // Closes the fragment and gives it the source's permission bits. With the remove option its
    // data goes to the disk first, so that removing the source can never leave neither.
    void Close(unsigned attributes) {
        if (!file.valid()) return;
        if (JobSettings.RemoveSource && !FlushToDisk(file.get()) && flushError == 0)
            flushError = errno;
        file.reset();
        SetFileAttributes(name, attributes);
    }
};

void RemoveSource(int flushError) {
    const std::string& source = JobSettings.SourcePath;
    int error = flushError;
    if (error == 0 && !FlushFolder(JobSettings.FragmentFolder)) error = errno;
    if (error == 0) {
        ClearFileAttributes(source);
        if (::unlink(source.c_str()) == 0) return;
        error = errno;
    }
    AskUser(Format("    Can't remove the source file: \t\n    %s \t", ErrorText(error).c_str()),
            ErrorCaption, MB_OK | MB_ICONHAND);
    if (JobSettings.CancelRequested) EndTheJob();
}

} // namespace

void SplitToFolder() {
    SetGaugeValue(0);
    std::string base;
    if (!PrepareFragmentFolder(base)) return;
    const std::string checksumPath = MakeChecksumFileName(base);
    ChecksumList.Clear();
    const unsigned attributes = FileAttributes(JobSettings.SourcePath);

    SourceReader source;
    if (!source.Open(JobSettings.SourcePath)) {
        AskUser(Format("   Error opening source file: \t\n   %s", ErrorText(errno).c_str()),
                ErrorCaption, MB_OK | MB_ICONHAND);
        return;
    }
    const std::uint64_t sourceSize = source.Size();
    const std::uint64_t fragmentSize = JobSettings.FragmentSize;
    if (sourceSize <= fragmentSize) {
        AskUser("   Nothing to do: \t\n   The size of the source file is less or equal \t\n   "
                "the size of file fragments.",
                ErrorCaption, MB_OK | MB_ICONHAND);
        return;
    }
    // One more than the number of whole fragments: a source of exactly 9 fragments is
    // numbered 01 to 09, as fragment sets have always been named.
    const int width = DigitCount(sourceSize / fragmentSize + 1);
    JobSettings.OperationRunning = true;

    const bool checksums = JobSettings.CalculateChecksums;
    std::uint64_t number = 1;
    std::uint64_t left = fragmentSize;
    FragmentWriter fragment;
    fragment.name = MakeFragmentName(base, number, width);
    fragment.file.reset(CreateOutputFile(fragment.name, number));
    if (!fragment.file.valid()) return;

    const std::uint64_t count = (sourceSize + fragmentSize - 1) / fragmentSize;
    FragmentSum sum;
    std::optional<HashPipeline> hashes;
    if (checksums) hashes.emplace();
    // Without checksums the bytes need not pass through our hands: the kernel copies each
    // chunk from the source into the fragment, where the file systems allow it. Blocks, chunks,
    // reports and stop checks stay where the buffered copy has them.
    bool kernelCopy = !checksums;
    std::uint64_t blockStart = 0;
    std::size_t inBuffer = 0; // length of the current block
    bool blockLoaded = false; // its bytes are in the transfer buffer
    std::size_t position = 0;
    do {
        if (position >= inBuffer) {
            StopCheck();
            blockStart = source.Offset();
            blockLoaded = !kernelCopy;
            inBuffer = kernelCopy ? source.PlanBlock(TransferBufferSize)
                                  : source.ReadBlock(TransferBuffer, TransferBufferSize);
            position = 0;
        }
        if (inBuffer == 0) break;
        if (left == 0) {
            if (checksums) {
                ChecksumList.Add(sum);
                hashes->EndFragment();
            }
            sum = FragmentSum{};
            fragment.Close(attributes);
            ++number;
            fragment.name = MakeFragmentName(base, number, width);
            fragment.file.reset(CreateOutputFile(fragment.name, number));
            if (!fragment.file.valid()) return;
            left = fragmentSize;
        }
        std::size_t chunk =
            static_cast<std::size_t>(std::min<std::uint64_t>(inBuffer - position, left));
        if (checksums) {
            UpdateFragmentSum(TransferBuffer + position, chunk, sum);
            hashes->Add(TransferBuffer + position, chunk);
        }
        std::size_t stored = 0;
        if (!blockLoaded) {
            bool failed = false;
            stored =
                KernelCopy(source.Fd(), blockStart + position, fragment.file.get(), chunk, &failed);
            if (failed || stored < chunk) {
                // A short copy is not believed to be the end of the source (some file systems
                // answer 0 for files they cannot copy), and after a failure the plain way
                // tells the user whether reading or writing failed: the block is read.
                if (!failed || KernelCopyRefused(errno)) kernelCopy = false;
                inBuffer = std::max(source.LoadBlock(blockStart, TransferBuffer, inBuffer),
                                    position + stored);
                chunk = std::min(chunk, inBuffer - position);
                blockLoaded = true;
            }
        }
        if (blockLoaded)
            WriteChunk(fragment.file.get(), TransferBuffer + position + stored, chunk - stored,
                       number);
        StopCheck();
        left -= chunk;
        position += chunk;
        const std::uint64_t processed = number * fragmentSize - left;
        ShowJobProgress(sourceSize, processed, number, count);
        SetGaugeValue(Percent(processed, sourceSize));
    } while (!source.Ended() || position < inBuffer);

    source.Close();
    fragment.Close(attributes);

    if (JobSettings.RemoveSource) RemoveSource(fragment.flushError);
    JobSettings.CancelRequested = false;

    if (checksums) {
        ChecksumList.Add(sum);
        hashes->EndFragment();
        const int result = WriteControlSumFile(ChecksumList, checksumPath);
        if (result >= 1) {
            AskUser(Format("   Error saving the file of checksums: \t\n   %s \t",
                           ChecksumFileErrorTexts[result]),
                    ErrorCaption, MB_OK | MB_ICONHAND);
            if (JobSettings.CancelRequested) {
                ChecksumList.Clear();
                EndTheJob();
            }
        }
        ChecksumList.Clear();
        SaveManifestInFolder(hashes->Finish(), base, width);
    }
    MarkNormalEnd();
}

} // namespace ravelin
