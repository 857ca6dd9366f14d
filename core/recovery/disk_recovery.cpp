// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/recovery/disk_recovery.h"

#include "core/files/file_io.h"
#include "core/files/set_file_names.h"
#include "core/platform/volume_space.h"
#include "core/recovery/crew.h"
#include "core/recovery/gf16.h"
#include "core/recovery/recovery_io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <zlib.h>

namespace ravelin {

namespace {

// Computes PAR2 recovery slices for fragments that lie end to end in one source and writes them
// one volume file at a time. The constructor settles the slice size and the total; ReadIndex then
// reads and hashes the source, and PlaceInputs turns the result into a list of input slices with
// their constants, plus the finished index packets. WriteDisk needs that list and reads the source
// again through AddStripe, so the source must not change in between. next_ ties the calls
// together: it gives the next exponents and volume name, and what the space estimates still count.
inline constexpr const char* Creator = "Created by Ravelin";
// The source is read this much at a time; the multiply-adds go a cache block of it at a time
// through every slice being computed.
inline constexpr std::size_t ReadChunk = std::size_t{1} << 20;
// Must stay even, so that no 16-bit word is split between two blocks. A full 1 MiB chunk makes 64
// of them.
inline constexpr std::size_t CacheBlock = 16384;
// Disks of unknown blocks are taken to have these, for the prompts' estimates.
inline constexpr std::uint64_t TypicalBlock = 4096;

// The next multiple of `block`, which must not be 0: 5000 with blocks of 4096 gives 8192, while 0
// and exact multiples stay as they are.
std::uint64_t RoundUp(std::uint64_t n, std::uint64_t block) {
    return (n + block - 1) / block * block;
}

// Pads with leading zeros and never cuts: 7 at width 2 gives "07", 123 stays "123". The size test
// also keeps the unsigned subtraction from wrapping.
std::string Padded(std::uint64_t n, int width) {
    std::string text = std::to_string(n);
    if (text.size() < static_cast<std::size_t>(width))
        text.insert(0, static_cast<std::size_t>(width) - text.size(), '0');
    return text;
}

// What `slices` slices in one volume take on a disk of `block`-byte blocks, with NAME.par2.
std::uint64_t Needed(std::uint64_t slices, std::uint64_t packet, std::uint64_t index,
                     std::uint64_t block, bool withIndex) {
    // The slice packets and the index share one file, so they are rounded up together; the added
    // block is for the file's entry in the folder.
    std::uint64_t n = RoundUp(slices * packet + index, block) + block;
    if (withIndex) n += RoundUp(index, block) + block;
    return n;
}

// The largest count, at most `left`, whose Needed is within `room`. It starts from an estimate and
// steps down, because rounding to whole blocks rules out a plain division.
std::uint32_t SlicesIn(std::uint64_t room, std::uint32_t left, std::uint64_t packet,
                       std::uint64_t index, std::uint64_t block, bool withIndex) {
    const std::uint64_t fixed = Needed(0, packet, index, block, withIndex);
    if (room <= fixed) return 0;
    // The + 1 covers a packet that partly fits in the slack of the index's last block. With blocks
    // of 4096, a packet of 5000 and an index of 1000, `fixed` is 8192; a room of 12288 divides to
    // 0, yet one slice needs exactly 12288.
    std::uint64_t n = std::min<std::uint64_t>(left, (room - fixed) / packet + 1);
    while (n > 0 && Needed(n, packet, index, block, withIndex) > room)
        --n;
    return static_cast<std::uint32_t>(n);
}

} // namespace

// Every early return leaves possible_ false and total_ 0. The slice size is fixed here for good,
// since the index, the packet length and the stripes all build on it.
DiskRecovery::DiskRecovery(platform::NativeHandle sourceFd, std::string base,
                           std::vector<Fragment> fragments, std::uint32_t k,
                           std::uint64_t memoryBound)
    : sourceFd_(sourceFd), base_(std::move(base)), fragments_(std::move(fragments)), k_(k),
      memoryBound_(memoryBound) {
    std::uint64_t longest = 0;
    for (const Fragment& f : fragments_)
        longest = std::max(longest, f.length);
    const std::size_t count = fragments_.size();
    if (k_ == 0 || longest == 0 || count == 0 || count > gf16::MaxInputSlices) return;
    // The tightest of three limits: 4096 fragments, for instance, leave 32768 / 4096 = 8 slices
    // each. A `k` above the group's order makes the last quotient 0; the lower limit of 1 then
    // lets the next check turn the set down.
    const std::uint64_t perFragment = std::max<std::uint64_t>(
        1, std::min<std::uint64_t>(
               {SlicesPerFragment, gf16::MaxInputSlices / count, gf16::Order / k_}));
    if (perFragment * k_ > gf16::Order) return; // more recovery slices than PAR2 has
    // Rounded up to a multiple of 4: a longest fragment of 1000 bytes in 16 slices gives 63, then
    // 64.
    index_.sliceSize =
        std::max<std::uint64_t>(4, ((longest + perFragment - 1) / perFragment + 3) / 4 * 4);
    // Counted again from the rounded size, which can need fewer slices than perFragment: 100 bytes
    // give slices of 8 and so 13 of them, not 16. It cannot come out higher, so total_ stays
    // within the limit checked above.
    const std::uint64_t longestSlices = (longest + index_.sliceSize - 1) / index_.sliceSize;
    total_ = static_cast<std::uint32_t>(longestSlices * k_);
    nameWidth_ = std::max<int>(2, static_cast<int>(std::to_string(total_).size()));
    possible_ = true;
}

namespace {

// A chunk's pieces within the fragment's slices: where each starts in the chunk, its length,
// and whether it ends its slice.
struct Piece {
    std::size_t at;
    std::size_t length;
    bool ends;
};

// One fragment's sums as its bytes go by.
struct FragmentSums {
    // `full` runs over the whole fragment, `head` over its first par2::IdPrefix bytes, and `slice`
    // is finished and used afresh at every slice end.
    Md5 full, head, slice;
    std::uint32_t crc = static_cast<std::uint32_t>(::crc32(0, nullptr, 0));
    std::uint64_t inSlice = 0; // bytes of the slice under way
    std::vector<Md5Digest> sliceMd5s;
    std::vector<std::uint32_t> crcs;
};

// What reading the source for the index takes along from one fragment to the next.
struct IndexReading {
    IndexReading(platform::NativeHandle fd, std::uint64_t size, const std::function<bool()>& stop)
        : sourceFd(fd), sliceSize(size), stopped(stop) {}
    platform::NativeHandle sourceFd;
    std::uint64_t sliceSize;
    // Held by reference, so the caller's function must outlive the reading.
    const std::function<bool()>& stopped;
    std::vector<unsigned char> buffer = std::vector<unsigned char>(ReadChunk);
    // Kept for the whole reading, so its threads start once and not for every chunk.
    Crew crew;
    Sha256 all;
    std::vector<Piece> pieces;
};

// The chunk's bytes into the four sums of `sums` and the whole source's SHA-256, side by side:
// each one alone runs at no more than a gigabyte a second.
void SumChunk(IndexReading& r, FragmentSums& sums, std::uint64_t at, std::size_t got) {
    const unsigned char* bytes = r.buffer.data();
    // The tasks share only the buffer and the pieces, which none of them writes; each sum and each
    // result vector belongs to a single task, so no lock is needed. RunTasks returns once all four
    // are done, and only then may the buffer be filled again.
    r.crew.RunTasks(4, [&](unsigned task) {
        switch (task) {
        case 0:
            r.all.Update(bytes, got);
            break;
        case 1:
            sums.full.Update(bytes, got);
            // Chunks that start past the prefix add nothing, and a fragment shorter than the
            // prefix is hashed whole.
            if (at < par2::IdPrefix)
                sums.head.Update(bytes, static_cast<std::size_t>(
                                            std::min<std::uint64_t>(got, par2::IdPrefix - at)));
            break;
        case 2:
            // A piece that does not end its slice leaves the hash open, and the next chunk's first
            // piece carries on with it.
            for (const Piece& p : r.pieces) {
                sums.slice.Update(bytes + p.at, p.length);
                if (p.ends) sums.sliceMd5s.push_back(sums.slice.Finish());
            }
            break;
        default:
            for (const Piece& p : r.pieces) {
                sums.crc = static_cast<std::uint32_t>(
                    ::crc32(sums.crc, bytes + p.at, static_cast<uInt>(p.length)));
                if (p.ends) {
                    sums.crcs.push_back(sums.crc);
                    sums.crc = static_cast<std::uint32_t>(::crc32(0, nullptr, 0));
                }
            }
        }
    });
}

// The last slice is zero-padded to the slice size, in its MD5 and CRC alike.
void PadLastSlice(FragmentSums& sums, std::uint64_t sliceSize) {
    // Zero means the last slice came out full and SumChunk has already recorded it, or the
    // fragment is empty and has no slice.
    if (sums.inSlice == 0) return;
    const std::vector<unsigned char> zeros(std::min<std::uint64_t>(sliceSize, ReadChunk), 0);
    // With slices of 64 bytes, a fragment of 100 leaves 36 in its last slice and gets 28 zeros.
    // Long padding goes in steps of the zero buffer's size.
    for (std::uint64_t pad = sliceSize - sums.inSlice; pad;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(pad, zeros.size()));
        sums.slice.Update(zeros.data(), n);
        sums.crc =
            static_cast<std::uint32_t>(::crc32(sums.crc, zeros.data(), static_cast<uInt>(n)));
        pad -= n;
    }
    sums.sliceMd5s.push_back(sums.slice.Finish());
    sums.crcs.push_back(sums.crc);
}

// One fragment of `length` bytes at `offset` in the source, read and summed into `entry`.
int ReadFragmentEntry(IndexReading& r, std::uint64_t offset, std::uint64_t length,
                      par2::FileEntry& entry) {
    // Fresh for each fragment, while r.all runs on across them to cover the whole source.
    FragmentSums sums;
    for (std::uint64_t at = 0; at < length;) {
        if (r.stopped && r.stopped()) return ECANCELED;
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(ReadChunk, length - at));
        std::size_t got = 0;
        if (const int e = PreadAll(r.sourceFd, r.buffer.data(), want, offset + at, got)) return e;
        if (got != want) return EIO; // the source came short of what the split stored
        r.pieces.clear();
        for (std::size_t used = 0; used < got;) {
            // Cuts the chunk at slice ends. With slices of 400,000 bytes a full chunk gives pieces
            // of 400,000, 400,000 and 248,576; the last one ends nothing, and the next chunk
            // begins with the 151,424 bytes still due.
            const std::size_t n = static_cast<std::size_t>(
                std::min<std::uint64_t>(got - used, r.sliceSize - sums.inSlice));
            sums.inSlice = (sums.inSlice + n) % r.sliceSize;
            r.pieces.push_back({used, n, sums.inSlice == 0});
            used += n;
        }
        SumChunk(r, sums, at, got);
        at += got;
    }
    PadLastSlice(sums, r.sliceSize);
    // Both vectors have one entry a slice, as the same piece ends and the same padding step fill
    // them.
    for (std::size_t t = 0; t < sums.sliceMd5s.size(); ++t)
        entry.slices.push_back({sums.sliceMd5s[t], sums.crcs[t]});
    entry.length = length;
    entry.hashFull = sums.full.Finish();
    entry.hash16k = sums.head.Finish();
    // Comes last because it is made from the hash and length set just above and the name the
    // caller put in.
    entry.id = par2::FileId(entry.hash16k, entry.length, entry.name);
    return 0;
}

} // namespace

// Fills the entries in the source's order and hands them to PlaceInputs only when every fragment
// has been read. An error or a stop therefore leaves `whole`, index_ and inputs_ as they were.
int DiskRecovery::ReadIndex(const std::function<bool()>& stopped, Sha256Digest& whole) {
    IndexReading reading(sourceFd_, index_.sliceSize, stopped);
    std::vector<par2::FileEntry> entries;
    std::vector<std::uint64_t> offsets;
    std::uint64_t offset = 0;
    for (const Fragment& f : fragments_) {
        par2::FileEntry entry;
        entry.name = f.name;
        if (const int e = ReadFragmentEntry(reading, offset, f.length, entry)) return e;
        entries.push_back(std::move(entry));
        offsets.push_back(offset);
        offset += f.length;
    }
    whole = reading.all.Finish();
    PlaceInputs(entries, offsets);
    return 0;
}

void DiskRecovery::PlaceInputs(const std::vector<par2::FileEntry>& entries,
                               const std::vector<std::uint64_t>& offsets) {
    // The main packet's order gives every slice its constant; the source is still read in the
    // fragments' own order.
    const std::uint64_t s = index_.sliceSize;
    const std::vector<std::size_t> order = par2::MainOrder(entries);
    // The number of each fragment's first slice, counted in the main packet's order. With 16, 16
    // and 10 slices and the order 2, 0, 1, the fragments start at 10, 26 and 0, so slice 3 of
    // fragment 0 takes constant 13.
    std::vector<std::uint32_t> firstPlace(entries.size());
    std::uint32_t place = 0;
    index_.files.clear();
    for (std::size_t i : order) {
        firstPlace[i] = place;
        place += static_cast<std::uint32_t>(entries[i].slices.size());
        index_.files.push_back(entries[i]);
    }
    inputs_.clear();
    for (std::size_t i = 0; i < entries.size(); ++i)
        for (std::size_t t = 0; t < entries[i].slices.size(); ++t) {
            // A fragment's last slice keeps only its real bytes: 100 bytes in slices of 64 give
            // lengths 64 and 36.
            const std::uint64_t start = t * s;
            inputs_.push_back(
                {offsets[i] + start,
                 static_cast<std::uint32_t>(std::min<std::uint64_t>(s, entries[i].length - start)),
                 gf16::InputConstant(firstPlace[i] + static_cast<std::uint32_t>(t))});
        }
    // Needs index_.files complete. WriteDisk puts this id into every recovery packet.
    setId_ = index_.SetId();
    // IndexLength is the size of these packets, so the space estimates count the index as empty
    // until this has run.
    indexPackets_ = par2::IndexPackets(index_, Creator);
}

// Plain bytes, without rounding to blocks. The index counts once as the volume's tail and once
// more as a file of its own.
std::uint64_t DiskRecovery::BytesLeft(bool withIndex) const {
    return (total_ - next_) * PacketLength() + IndexLength() * (withIndex ? 2 : 1);
}

// Fills imagined disks one after another; the loop's step clears `withIndex`, so only the first
// carries the separate index. The result is also 0 when no slice is left.
std::uint64_t DiskRecovery::DisksFor(std::uint64_t room, bool withIndex) const {
    std::uint64_t disks = 0;
    for (std::uint32_t left = total_ - next_; left > 0; withIndex = false) {
        const std::uint32_t n =
            SlicesIn(room, left, PacketLength(), IndexLength(), TypicalBlock, withIndex);
        // Without this exit a room too small for one slice would keep the loop going forever.
        if (n == 0) return 0;
        left -= n;
        ++disks;
    }
    return disks;
}

DiskRecovery::Room DiskRecovery::Fit(platform::NativeHandle folderFd, bool withIndex) const {
    Room room;
    platform::VolumeSpace space;
    // On failure all fields stay 0, which reads as no room.
    if (platform::SpaceOfVolume(folderFd, space) != 0) return room;
    // The lower limit also keeps a reported unit of 0 from becoming a divisor in RoundUp.
    const std::uint64_t block = std::max<std::uint64_t>(512, space.unit);
    room.free = space.free;
    room.needed = Needed(1, PacketLength(), IndexLength(), block, withIndex);
    room.slices =
        SlicesIn(room.free, total_ - next_, PacketLength(), IndexLength(), block, withIndex);
    return room;
}

// First slice and count, padded to one width: with base "x", 16 slices written, 32 in total and 8
// asked for, "x.vol16+08.par2".
std::string DiskRecovery::VolumeName(std::uint32_t slices) const {
    return base_ + ".vol" + Padded(next_, nameWidth_) + "+" + Padded(slices, nameWidth_) + ".par2";
}

// Leaves in out[c] the bytes `from` to `from + width` of recovery slice first + c: the sum over
// all inputs of those bytes times the input's constant raised to first + c. Every call goes
// through all the inputs, and `out` is complete only when it returns 0.
int DiskRecovery::AddStripe(std::uint32_t first, std::uint32_t count, std::uint64_t from,
                            std::size_t width, std::vector<std::vector<unsigned char>>& out,
                            const std::function<bool()>& stopped, Crew& crew) const {
    for (auto& o : out)
        std::memset(o.data(), 0, width);
    // The 2 spare bytes leave room for the zero that completes an odd last word.
    std::vector<unsigned char> buffer(std::min<std::size_t>(ReadChunk, width) + 2);
    std::vector<std::uint16_t> factors(count);
    for (const Input& input : inputs_) {
        if (stopped && stopped()) return ECANCELED;
        const std::uint64_t end = std::min<std::uint64_t>(from + width, input.length);
        // The input ends before this range; its zero padding would add nothing to the sums.
        if (end <= from) continue;
        // One power, then a multiplication a step: first = 16 and count = 3 give the constant to
        // the 16th, 17th and 18th.
        factors[0] = gf16::Power(input.constant, first);
        for (std::uint32_t c = 1; c < count; ++c)
            factors[c] = gf16::Multiply(factors[c - 1], input.constant);
        for (std::uint64_t at = from; at < end;) {
            const std::size_t want =
                static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size() - 2, end - at));
            std::size_t got = 0;
            if (const int e = PreadAll(sourceFd_, buffer.data(), want, input.offset + at, got))
                return e;
            if (got != want) return EIO;
            // The kernels take 16-bit words: an odd end is padded as the slice is.
            std::size_t even = got;
            // Only an input of odd length gets here, at its very end. Stripes start and end on
            // multiples of 4, so the extra byte still falls within `width`.
            if (even % 2) buffer[even++] = 0;
            const std::size_t place = static_cast<std::size_t>(at - from);
            // Each thread its own cache blocks of the chunk, through every slice: no two write
            // the same bytes.
            const std::size_t blocks = (even + CacheBlock - 1) / CacheBlock;
            crew.RunTasks(static_cast<unsigned>(blocks), [&](unsigned block) {
                const std::size_t b = block * CacheBlock;
                const std::size_t n = std::min(CacheBlock, even - b);
                for (std::uint32_t c = 0; c < count; ++c)
                    gf16::MultiplyAdd(factors[c], buffer.data() + b, out[c].data() + place + b, n);
            });
            at += got;
        }
    }
    return 0;
}

// Writes each slice's data stripe by stripe, then the packet headers, then the index packets, and
// last the separate index file if asked. Every failure goes through `created`, which knows the
// files made so far.
RecoveryResult DiskRecovery::WriteDisk(platform::NativeHandle folderFd, std::uint32_t slices,
                                       bool withIndex, const std::function<bool()>& stopped) {
    RecoveryResult result;
    MadeRecoveryFiles created(folderFd);
    slices = std::min(slices, total_ - next_);
    // Zero slices are left once the set is done; inputs_ is empty until ReadIndex has succeeded.
    if (slices == 0 || inputs_.empty()) return created.Failed(EINVAL, RecoveryIndexName(base_));
    const std::uint64_t s = index_.sliceSize;
    // As few stripes as the bound allows, of equal widths (whole 64-byte steps of the
    // kernels), each one more read of the source.
    std::uint64_t stripe = s;
    if (slices * s > memoryBound_) {
        // The lower limit keeps the width above 0. Ten slices of 1,000,000 bytes under a bound of
        // 4,000,000 give widest = 400,000 and count = 3, then a stripe of 333,376: two of these
        // and a last one of 333,248.
        const std::uint64_t widest = std::max<std::uint64_t>(4096, memoryBound_ / slices / 64 * 64);
        const std::uint64_t count = (s + widest - 1) / widest;
        stripe = std::min(widest, ((s + count - 1) / count + 63) / 64 * 64);
    }
    // Rounding up to 64 can pass a small slice: 1000 bytes would give 1024.
    stripe = std::min(stripe, s);

    const std::string volume = VolumeName(slices);
    int opened = 0;
    UniqueFd fd = NewRecoveryFile(folderFd, volume, opened);
    if (!fd.valid()) return created.Failed(opened, volume);
    created.Add(volume);
    const std::uint64_t packet = PacketLength();
    std::vector<Md5> hashes(slices);
    // The exponent next_ + c must be the same here, in AddStripe and in the header, or the packet
    // would describe other data than it holds.
    for (std::uint32_t c = 0; c < slices; ++c)
        par2::RecoveryHashStart(setId_, next_ + c, hashes[c]);
    std::vector<std::vector<unsigned char>> out(
        slices, std::vector<unsigned char>(static_cast<std::size_t>(stripe)));
    Crew crew;
    for (std::uint64_t at = 0; at < s; at += stripe) {
        const std::size_t width = static_cast<std::size_t>(std::min(stripe, s - at));
        if (const int e = AddStripe(next_, slices, at, width, out, stopped, crew))
            return created.Failed(e, e == ECANCELED ? volume : base_);
        // Each slice has its own hash, so the threads do not meet; stripes come in ascending
        // order, as a running hash needs.
        crew.RunTasks(slices, [&](unsigned c) { hashes[c].Update(out[c].data(), width); });
        for (std::uint32_t c = 0; c < slices; ++c) {
            // Packets lie end to end, and the space ahead of the data waits for the header.
            if (const int e = PwriteAll(fd.get(), out[c].data(), width,
                                        c * packet + par2::HeaderLength + 4 + at))
                return created.Failed(e, volume);
        }
    }
    // The header takes the finished hash, so it can be written only after the last stripe.
    for (std::uint32_t c = 0; c < slices; ++c) {
        const auto header = par2::RecoveryHeader(setId_, next_ + c, s, hashes[c]);
        if (const int e = PwriteAll(fd.get(), header.data(), header.size(), c * packet))
            return created.Failed(e, volume);
    }
    // Directly behind the last packet, so the file has no gap.
    if (const int e =
            PwriteAll(fd.get(), indexPackets_.data(), indexPackets_.size(), slices * packet))
        return created.Failed(e, volume);
    GiveRecoveryFileMode(fd.get());
    if (const int e = FlushToDisk(fd.get())) return created.Failed(e, volume);
    if (const int e = fd.Close()) return created.Failed(e, volume);
    if (withIndex) {
        const std::string name = RecoveryIndexName(base_);
        UniqueFd index = NewRecoveryFile(folderFd, name, opened);
        if (!index.valid()) return created.Failed(opened, name);
        created.Add(name);
        if (const int e = PwriteAll(index.get(), indexPackets_.data(), indexPackets_.size(), 0))
            return created.Failed(e, name);
        GiveRecoveryFileMode(index.get());
        if (const int e = FlushToDisk(index.get())) return created.Failed(e, name);
        if (const int e = index.Close()) return created.Failed(e, name);
    }
    // After both files are flushed and closed, so that their names in the folder reach the disk
    // too.
    if (const int e = FlushFolderAt(folderFd)) return created.Failed(e, volume);
    if (withIndex) result.written.push_back(RecoveryIndexName(base_));
    result.written.push_back(volume);
    // Moved only after everything has succeeded, so a failed call can be repeated with the same
    // exponents and volume name.
    next_ += slices;
    return result;
}

} // namespace ravelin
