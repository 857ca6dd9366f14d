// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/merge/append_fragment.h"

#include "core/files/chunk_copy.h"
#include "core/files/fragment_names.h"
#include "core/files/transfer_buffer.h"
#include "core/job/ask_user.h"
#include "core/job/retry.h"
#include "core/progress/progress_text.h"

#include <fcntl.h>
#include <optional>
#include <unistd.h>

namespace ravelin {

namespace {

// The stop check of a write attempt: waits while a confirmation is open; true once a Stop has
// been confirmed, whether or not a confirmation was open.
bool StopConfirmed(Job& job) {
    return job.Control().PauseAndCheckStop();
}

// Fills the block from the fragment at `offset` (fewer bytes only at its end). A failed read
// is never taken as the end of the fragment: the user is asked, and Yes reads the same block
// from the same offset again. Nothing when the user gave up or a Stop was confirmed.
std::optional<std::size_t> ReadBlock(Job& job, int fragment, unsigned char* block, std::size_t size,
                                     std::uint64_t offset, std::uint64_t number) {
    for (;;) {
        const IoResult got = ReadFullAt(fragment, block, size, offset);
        if (got.error == 0) return got.bytes;
        if (!UserWantsToTryAgain(
                job,
                Format("   Error reading the file fragment No %llu: \t\n   %s \t\n   Do you "
                       "want to try again? \t",
                       static_cast<unsigned long long>(number), ErrorText(got.error).c_str()),
                ErrorCaption, MB_YESNO | MB_ICONHAND, IDYES))
            return std::nullopt;
    }
}

// Writes the block to the target. Each attempt begins with the stop check; after a failed or
// short write Yes tries again with only the bytes not yet stored. False when the user gave up
// or a Stop was confirmed.
bool WriteBlock(Job& job, int target, const unsigned char* block, std::size_t size) {
    std::size_t stored = 0;
    for (;;) {
        if (StopConfirmed(job)) return false;
        const IoResult written = WriteAll(target, block + stored, size - stored);
        stored += written.bytes;
        if (stored == size) return true;
        if (!UserWantsToTryAgain(job,
                                 Format("   Error saving data to target file: \t\n   %s \t\n   "
                                        "Do you want to try again?",
                                        ErrorText(written.error).c_str()),
                                 ErrorCaption, MB_YESNO | MB_ICONHAND, IDYES))
            return false;
    }
}

} // namespace

bool AppendFragment(Job& job, int fragment, int target, FragmentSum& sum, std::uint64_t bytesBefore,
                    std::uint64_t number, bool showProgress, HashPipeline* hashes,
                    std::uint64_t length) {
    if (showProgress) {
        ShowFragmentProgress(bytesBefore, number, 0, 0);
        SetGaugeValue(0);
    }
    if (fragment < 0 || target < 0) return false;
    if (length == UnknownLength) length = FileLength(fragment);
    const bool checksums = job.Description().checksums;
    // Progress inside a fragment is shown only from removable disks, slow enough for the
    // gauge to be watched block by block. Bytes summed in the buffer go in blocks that stay
    // in the processor's cache.
    const std::size_t block = showProgress ? TransferBufferSize
                              : checksums  ? ChecksumBlockSize
                                           : LargeBlockSize;
    // A fragment read in more than one block is read front to back, and a deeper read-ahead
    // keeps a cold disk streaming; for one of a single block the hint is only a call more.
    if (length > block) ::posix_fadvise(fragment, 0, 0, POSIX_FADV_SEQUENTIAL);
    // The checksum needs the bytes in the buffer; without it the kernel copies the same
    // blocks with half the memory traffic. Once it refuses, this fragment goes the slow way.
    ChunkCopier copier(!checksums);
    const auto buffered = [&](std::uint64_t offset,
                              std::size_t count) -> std::optional<std::size_t> {
        unsigned char* const buffer = job.Buffer();
        const std::optional<std::size_t> rest =
            ReadBlock(job, fragment, buffer, count, offset, number);
        if (!rest || !WriteBlock(job, target, buffer, *rest)) return std::nullopt;
        // Every block but the last is whole, a multiple of 4 bytes, so the pair comes out
        // as that of one pass over the whole fragment.
        if (checksums) UpdateFragmentSum(buffer, *rest, sum);
        if (checksums && hashes) hashes->Add(buffer, *rest);
        return rest;
    };
    std::uint64_t done = 0;
    for (;;) {
        if (copier.UsesKernel() && StopConfirmed(job)) return false;
        // Whole blocks, the last one too: a fragment that ends inside a block (every one
        // smaller than a block) comes short at its end, which ends it without a further call
        // to look for one that grew meanwhile; a grown one simply comes whole or longer. Only
        // a short kernel copy that reaches the length the fragment had when it was opened is
        // believed to be its end; one that stops before it goes on the buffered way, which
        // finds the end of one that shrank.
        const std::size_t want = block;
        const std::optional<std::size_t> copied =
            copier.Copy(fragment, done, target, want, length, buffered);
        if (!copied) return false;
        done += *copied;
        if (showProgress) {
            ShowFragmentProgress(bytesBefore + done, number, length, done);
            SetGaugeValue(Percent(done, length));
        }
        if (*copied < want) break; // the end, before or after the length it had
        if (done == length) {
            // Ends on a block's edge where it did when opened, unless it has grown since: one
            // look, no copy.
            const std::uint64_t now = FileLength(fragment);
            if (now <= length) break;
            length = now;
        }
    }
    return true;
}

} // namespace ravelin
