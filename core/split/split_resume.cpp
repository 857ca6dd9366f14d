// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/split/split_resume.h"

#include "core/files/fragment_names.h"
#include "core/files/transfer_buffer.h"
#include "core/platform/handle_copy.h"
#include "core/transfer/block_loop.h"
#include "core/transfer/compare_sink.h"
#include "core/transfer/file_source.h"
#include "core/transfer/fragments_source.h"
#include "core/transfer/null_sink.h"
#include "core/transfer/proof.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <sstream>
#include <thread>

namespace ravelin {

// Writes and reads the head of an unfinished split's record, and proves how many of the fragments
// found can be kept. SplitRecordHead and ParseSplitRecord must agree on the line order: source,
// checksums, an optional disks line, then the fragments. PlanSplitResume first has ProveBySha256
// check the fragments the record lists, then, if all of those held, passes the count to
// ProveFromSource, which compares the rest with the source. Both count an unbroken row from
// fragment 1, so a good fragment behind a bad one is not kept.
std::vector<std::string> SplitRecordHead(const FileIdentity& source, bool checksums,
                                         const std::string* disksOf) {
    std::vector<std::string> head{
        "source " + std::to_string(source.device) + " " + std::to_string(source.inode) + " " +
            std::to_string(source.size) + " " + std::to_string(source.modified.tv_sec) + " " +
            std::to_string(source.modified.tv_nsec) + " " + std::to_string(source.changed.tv_sec) +
            " " + std::to_string(source.changed.tv_nsec),
        std::string("checksums ") + (checksums ? "1" : "0")};
    // In hex, so that no character of the name can break the line.
    if (disksOf) head.push_back("disks " + NameAsHex(*disksOf));
    return head;
}

// After false the record may be partly filled, for instance with its source but no fragments, so a
// caller must not use it.
bool ParseSplitRecord(const std::vector<std::string>& lines, SplitRecord& record) {
    record = SplitRecord{};
    if (lines.size() < 2) return false;
    {
        std::istringstream in(lines[0]);
        std::string word;
        std::uint64_t device = 0, inode = 0, size = 0, sec = 0, nsec = 0, csec = 0, cnsec = 0;
        std::string rest;
        // Exactly seven numbers must follow the word; anything after them refuses the line. The
        // size and the seconds are held to the limits of their signed types before the casts
        // below, which could otherwise turn them negative.
        if (!(in >> word) || word != "source" || !ReadPlainNumber(in, device) ||
            !ReadPlainNumber(in, inode) || !ReadPlainNumber(in, size) ||
            !ReadPlainNumber(in, sec) || !ReadPlainNumber(in, nsec) || !ReadPlainNumber(in, csec) ||
            !ReadPlainNumber(in, cnsec) || (in >> rest) ||
            size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) ||
            sec > static_cast<std::uint64_t>(std::numeric_limits<time_t>::max()) ||
            csec > static_cast<std::uint64_t>(std::numeric_limits<time_t>::max()) ||
            nsec >= 1'000'000'000 || cnsec >= 1'000'000'000)
            return false;
        record.source = {static_cast<dev_t>(device),
                         static_cast<ino_t>(inode),
                         static_cast<off_t>(size),
                         {static_cast<time_t>(sec), static_cast<long>(nsec)},
                         {static_cast<time_t>(csec), static_cast<long>(cnsec)}};
    }
    if (lines[1] != "checksums 0" && lines[1] != "checksums 1") return false;
    record.checksums = lines[1] == "checksums 1";
    // Fragment lines start at index 2, or at 3 when a disks line comes first.
    std::size_t from = 2;
    if (lines.size() > 2 && lines[2].compare(0, 6, "disks ") == 0) {
        if (!NameFromHex(lines[2].substr(6), record.setName)) return false;
        record.onDisks = true;
        from = 3;
    }
    record.fragments = ParseFragmentRecordLines(lines, from, record.checksums);
    return true;
}

std::uint64_t ProveBySha256(Job& job, platform::NativeHandle folder, const std::string& base,
                            int width, const SplitRecord& record, std::uint64_t upTo) {
    // With 7 fragments present and 5 in the record, only 5 are checked here.
    upTo = std::min<std::uint64_t>(upTo, record.fragments.size());
    // Each fragment is read once, on a few threads: a kept part of many fragments is proven
    // at the speed of the disk rather than of one SHA-256 stream.
    std::vector<char> proven(static_cast<std::size_t>(upTo), 0);
    // The shared counter hands out each index once and in rising order, so when fragment i fails,
    // all those before it are already taken by some worker.
    std::atomic<std::uint64_t> next{0};
    const auto work = [&] {
        const std::unique_ptr<unsigned char[]> buffer(new unsigned char[JobBufferSize]);
        std::atomic<platform::NativeHandle> mirror{platform::FileHandle::Invalid()};
        for (std::uint64_t i; (i = next++) < upTo;) {
            const RecordedFragment& expected = record.fragments[static_cast<std::size_t>(i)];
            const std::string name = FragmentNameInFolder(base, i + 1, width);
            FragmentsSource source(
                1,
                [&](std::uint64_t, struct stat& info, int& error) {
                    UniqueFd opened = OpenRegularAt(folder, name, &info);
                    error = opened.valid() ? 0 : errno;
                    return opened;
                },
                mirror, LargeBlockSize);
            NullSink nothing;
            ProofPolicy policy(job, 1);
            HashOfStored hash;
            BlockLoop loop(source, nothing, policy, buffer.get(), JobBufferSize);
            loop.Watch(hash);
            const bool read =
                loop.Run({LoopSettings::NoCut, 0, JobBufferSize}).end == LoopResult::End::Done;
            // All must hold: the fragment was read to its end, the record has sums for it, and
            // both length and SHA-256 agree. Otherwise it stays unproven.
            proven[static_cast<std::size_t>(i)] = read && expected.sums &&
                                                  hash.Length() == expected.length &&
                                                  hash.Finish() == expected.sha;
            // A failure ends the row, so this worker takes no more; the others finish what they
            // hold, which may include earlier fragments.
            if (!proven[static_cast<std::size_t>(i)] || job.Control().cancelRequested) break;
        }
    };
    // hardware_concurrency may return 0 when the number is unknown; the clamp then still gives one
    // thread.
    const unsigned threads = std::clamp<unsigned>(std::thread::hardware_concurrency(), 1, 4);
    {
        // The jthreads join when this block closes, so `proven` is complete before it is read
        // below.
        std::vector<std::jthread> pool;
        for (unsigned t = 0; t < threads; ++t)
            pool.emplace_back(work);
    }
    // The index of the first unproven fragment is the number proven in a row: 1 1 0 1 gives 2.
    const auto first = std::find(proven.begin(), proven.end(), 0);
    return static_cast<std::uint64_t>(first - proven.begin());
}

std::uint64_t ProveFromSource(Job& job, platform::NativeHandle source,
                              platform::NativeHandle folder, const std::string& base, int width,
                              std::uint64_t fragmentSize, std::uint64_t from, std::uint64_t upTo) {
    // Nothing stands beyond what is already proven, so the source need not be read.
    if (upTo <= from) return from;
    std::atomic<platform::NativeHandle> mirror{platform::FileHandle::Invalid()};
    UniqueFd copy;
    // A source that cannot be read twice proves nothing: those fragments are written anew.
    if (platform::CopyHandle(source, copy) != 0) return from;
    FileSource bytes(std::move(copy), mirror);
    // The bytes have to pass through the buffer for CompareSink to see them.
    bytes.AllowKernelCopy(false);
    // With `from` 3 and fragments of 1000 bytes, reading starts at byte 3000, the first of
    // fragment 4; partsBefore below keeps the part numbers in step with that.
    bytes.SkipTo(from * fragmentSize);
    CompareSink fragments(folder, base, width);
    ProofPolicy policy(job, upTo);
    BlockLoop loop(bytes, fragments, policy, job.Buffer(), JobBufferSize);
    LoopSettings settings{fragmentSize, 0, JobBufferSize};
    settings.partsBefore = from;
    const LoopResult result = loop.Run(settings);
    // Differing gives the number of a fragment, 0 for none: if fragment 6 differs, 5 are kept.
    if (fragments.Differing() != 0) return fragments.Differing() - 1;
    // Ended by the proof's bound after part upTo closed equal, or by the source's end.
    if (job.Control().cancelRequested) return from;
    return std::min(result.parts, upTo);
}

} // namespace ravelin
