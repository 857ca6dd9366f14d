// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/merge/merge_resume.h"

#include "core/checksum/fragment_sum_list.h"
#include "core/files/fragment_names.h"
#include "core/platform/file_calls.h"
#include "core/platform/handle_copy.h"
#include "core/transfer/block_loop.h"
#include "core/transfer/checksum_watcher.h"
#include "core/transfer/compare_sink.h"
#include "core/transfer/file_source.h"
#include "core/transfer/null_sink.h"
#include "core/transfer/proof.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <sstream>
#include <thread>

namespace ravelin {

namespace {

// A handle of the target's own for a reader that closes it; invalid where none is given.
UniqueFd CopyOf(platform::NativeHandle target) {
    UniqueFd copy;
    platform::CopyHandle(target, copy);
    return copy;
}

// Whether the target's `length` bytes from `offset` are those the record gives.
bool RangeHolds(Job& job, platform::NativeHandle target, std::uint64_t offset,
                const RecordedFragment& expected, unsigned char* buffer) {
    std::atomic<platform::NativeHandle> mirror{platform::FileHandle::Invalid()};
    FileSource bytes(CopyOf(target), mirror);
    // The hash and the pair are taken from the bytes as they pass through `buffer`; a copy made
    // inside the kernel would leave them nothing to look at.
    bytes.AllowKernelCopy(false);
    bytes.SkipTo(offset);
    NullSink nothing;
    ProofPolicy policy(job, 1);
    HashOfStored hash;
    FragmentSumList pairs;
    ChecksumWatcher pair(ChecksumWatcher::Fragments::OfTheSink, pairs, nullptr);
    BlockLoop loop(bytes, nothing, policy, buffer, JobBufferSize);
    loop.Watch(hash);
    // The pair is worked out only where the record has no SHA-256 for the fragment; where it has
    // one, that alone decides.
    if (!expected.sums) loop.Watch(pair);
    // An empty fragment skips the loop, passes the length test below as 0 == 0, and is then judged
    // by the sum of no bytes.
    if (expected.length > 0) loop.Run({expected.length, 0, JobBufferSize});
    // A range that could not be read to its end, such as after a read error or a Stop, counts as
    // not held; its partial sums are never compared.
    if (hash.Length() != expected.length) return false;
    if (expected.sums) return hash.Finish() == expected.sha;
    // An empty range closes no part, and its pair is that of nothing.
    return (pairs.Count() == 1 ? pairs.Pairs()[0] : FragmentSum{}) == expected.pair;
}

// Whether fragment `index` + 1, still in the folder, holds the target's `length` bytes from
// `offset`, byte for byte.
bool SameAsFragment(Job& job, platform::NativeHandle target, std::uint64_t offset,
                    std::uint64_t length, platform::NativeHandle folder, const std::string& base,
                    int width, std::uint64_t index, unsigned char* buffer) {
    // An empty range has no bytes to prove anything with, so it is never called the same. A caller
    // that accepts empty fragments must test for them first, as RemoveKeptLeftovers does.
    if (length == 0) return false;
    std::atomic<platform::NativeHandle> mirror{platform::FileHandle::Invalid()};
    FileSource bytes(CopyOf(target), mirror);
    bytes.AllowKernelCopy(false);
    bytes.SkipTo(offset);
    CompareSink fragment(folder, base, width);
    ProofPolicy policy(job, index + 1);
    BlockLoop loop(bytes, fragment, policy, buffer, JobBufferSize);
    LoopSettings settings{length, 0, JobBufferSize};
    // The sink is given no fragment number of its own. It follows from the parts counted as
    // already done: with `index` 4, the loop's first part is fragment 5.
    settings.partsBefore = index;
    loop.Run(settings);
    return fragment.Differing() == 0;
}

} // namespace

// The order of the numbers is a format shared with ParseMergeRecord: device, inode, width, count.
// Width 3 and 12 fragments in inode 131 of device 2049 give "set 2049 131 3 12", then "checksums
// 1" or "checksums 0".
std::vector<std::string> MergeRecordHead(const struct stat& folder, int width, std::uint64_t count,
                                         bool checksums) {
    return {"set " + std::to_string(folder.st_dev) + " " + std::to_string(folder.st_ino) + " " +
                std::to_string(width) + " " + std::to_string(count),
            std::string("checksums ") + (checksums ? "1" : "0")};
}

// Has the same two lines as a folder's record, so one parser reads both, with device and inode 0
// and the largest count there is. The set's name goes in a third line, as hex, so that no
// character in it can break the line format.
std::vector<std::string> DiskMergeRecordHead(const std::string& base, int width, bool checksums) {
    struct stat none {};
    std::vector<std::string> head =
        MergeRecordHead(none, width, std::numeric_limits<std::uint64_t>::max(), checksums);
    head.push_back("disks " + NameAsHex(base));
    return head;
}

// `record` is filled step by step, so its contents count only when this returns true. Fewer
// fragments than the head's count is no error: that is how an interrupted merge leaves it.
bool ParseMergeRecord(const std::vector<std::string>& lines, MergeRecord& record) {
    record = MergeRecord{};
    if (lines.size() < 2) return false;
    std::istringstream in(lines[0]);
    std::string word, rest;
    std::uint64_t device = 0, inode = 0, width = 0;
    // Fragment numbers are at most 20 digits wide.
    if (!(in >> word) || word != "set" || !ReadPlainNumber(in, device) ||
        !ReadPlainNumber(in, inode) || !ReadPlainNumber(in, width) ||
        !ReadPlainNumber(in, record.count) || (in >> rest) || width < 1 || width > 20)
        return false;
    record.width = static_cast<int>(width);
    record.folderDevice = static_cast<dev_t>(device);
    record.folderInode = static_cast<ino_t>(inode);
    if (lines[1] != "checksums 0" && lines[1] != "checksums 1") return false;
    record.checksums = lines[1] == "checksums 1";
    std::size_t from = 2;
    // The optional line moves the fragment lines down by one, hence `from`.
    if (lines.size() > 2 && lines[2].compare(0, 6, "disks ") == 0) {
        if (!NameFromHex(lines[2].substr(6), record.setName)) return false;
        record.onDisks = true;
        from = 3;
    }
    record.fragments = ParseFragmentRecordLines(lines, from, false);
    if (record.fragments.size() > record.count) record.fragments.resize(record.count);
    // Only right after every fragment the head counts: a record cut short by a crash while the
    // merge wrote its lines ends with no such line.
    const std::size_t after = from + record.fragments.size();
    // With a count of 3 and no disks line, the fragments fill lines[2] to lines[4], and only "gap
    // 4" in lines[5] sets gapAt to 4.
    if (record.fragments.size() == record.count && after < lines.size() &&
        lines[after] == MergeGapLine(record.count + 1))
        record.gapAt = record.count + 1;
    return true;
}

// ParseMergeRecord compares against this exact text, so a change here makes it miss the gap line
// of records already written.
std::string MergeGapLine(std::uint64_t number) {
    return "gap " + std::to_string(number);
}

// Lays the recorded lengths end to end over the target, checks those ranges on several threads,
// then counts the unbroken run that holds from fragment 1. A target that cannot be examined keeps
// nothing.
TargetProof ProveTarget(Job& job, platform::NativeHandle target, platform::NativeHandle folder,
                        const std::string& base, const MergeRecord& record) {
    struct stat info {};
    if (platform::StatOf(target, info) != 0) return {};
    const auto length = static_cast<std::uint64_t>(info.st_size);
    // The fragments the target holds whole, and where each begins in it.
    std::vector<std::uint64_t> offsets;
    for (std::uint64_t at = 0; offsets.size() < record.fragments.size();) {
        const std::uint64_t part = record.fragments[offsets.size()].length;
        // `at` never passes `length`, so the subtraction cannot wrap. With lengths 100, 100 and 50
        // in a target of 230 bytes, the third finds 30 left and is not listed.
        if (part > length - at) break;
        const std::uint64_t next = at + part;
        offsets.push_back(at);
        at = next;
    }
    const std::size_t listed = offsets.size();
    // 1: proven, 2: taken by length alone, 0: not proven.
    std::vector<char> verdict(listed, 0);
    // Hands each index to one thread, so the verdicts need no lock. They are chars because
    // vector<bool> packs its elements into shared bytes, which threads could not write
    // independently.
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        const std::unique_ptr<unsigned char[]> buffer(new unsigned char[JobBufferSize]);
        for (std::size_t i; (i = next++) < listed;) {
            const RecordedFragment& f = record.fragments[i];
            if (f.sums || f.pairOnly) {
                verdict[i] = RangeHolds(job, target, offsets[i], f, buffer.get()) ? 1 : 0;
            } else {
                const std::string name = FragmentNameInFolder(base, i + 1, record.width);
                struct stat there {};
                if (folder == platform::FileHandle::Invalid() ||
                    platform::StatAt(folder, name, false, there) != 0) {
                    verdict[i] = 2; // removed once the target held it: nothing to hold it against
                } else {
                    verdict[i] = SameAsFragment(job, target, offsets[i], f.length, folder, base,
                                                record.width, i, buffer.get())
                                     ? 1
                                     : 0;
                }
            }
            // Nothing after a failed fragment can be kept. Indexes are handed out in order, so
            // every lower one is already taken and still gets its verdict; those never taken stay
            // 0.
            if (verdict[i] == 0 || job.Control().cancelRequested) break;
        }
    };
    {
        // The jthreads join when this block ends, so every verdict is written before the count
        // below reads them.
        std::vector<std::jthread> pool;
        // hardware_concurrency may return 0 when it cannot tell; the clamp still gives one thread.
        const unsigned threads = std::clamp<unsigned>(std::thread::hardware_concurrency(), 1, 4);
        for (unsigned t = 0; t < threads; ++t)
            pool.emplace_back(work);
    }
    TargetProof proof;
    // Verdicts 1, 2, 0, 1 keep two fragments, one of them unchecked: the last is proven but lies
    // beyond a hole.
    for (std::size_t i = 0; i < listed && verdict[i] != 0; ++i) {
        ++proof.kept;
        proof.bytes += record.fragments[i].length;
        if (verdict[i] == 2) ++proof.unchecked;
    }
    return proof;
}

void RemoveKeptLeftovers(Job& job, platform::NativeHandle target, platform::NativeHandle folder,
                         const std::string& base, const MergeRecord& record, std::uint64_t kept,
                         const std::function<bool(std::uint64_t)>& mayGo,
                         const std::function<void(std::uint64_t, const struct stat&)>& remove) {
    const std::unique_ptr<unsigned char[]> buffer(new unsigned char[JobBufferSize]);
    std::uint64_t offset = 0;
    for (std::uint64_t n = 1; n <= kept && n <= record.fragments.size(); ++n) {
        const std::uint64_t length = record.fragments[static_cast<std::size_t>(n - 1)].length;
        const std::string name = FragmentNameInFolder(base, n, record.width);
        struct stat there {};
        // Taken before the bytes are compared: the removal goes only while the name still
        // holds this file.
        if (platform::StatAt(folder, name, false, there) == 0 && S_ISREG(there.st_mode)) {
            // Either answer ends the whole pass, leaving this fragment and all later ones in the
            // folder.
            if (job.Control().cancelRequested || !mayGo(n)) return;
            // The size is compared first, which spares reading a fragment that cannot match.
            if (static_cast<std::uint64_t>(there.st_size) == length &&
                (length == 0 || SameAsFragment(job, target, offset, length, folder, base,
                                               record.width, n - 1, buffer.get())))
                remove(n, there);
        }
        // Moves on even when the fragment is gone or differs, since the target holds its range
        // regardless. Otherwise every later fragment would be compared at the wrong place.
        offset += length;
    }
}

} // namespace ravelin
