// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/recovery/par2_repair.h"

#include "core/files/file_io.h"
#include "core/files/file_kind.h"
#include "core/files/folder_listing.h"
#include "core/files/output_open.h"
#include "core/files/set_file_names.h"
#include "core/job/ask_user.h"
#include "core/platform/byte_io.h"
#include "core/platform/file_calls.h"
#include "core/platform/processors.h"
#include "core/recovery/crew.h"
#include "core/recovery/gf16.h"
#include "core/recovery/par2_format.h"
#include "core/recovery/recovery_files.h"
#include "core/recovery/recovery_io.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <thread>

namespace ravelin {

namespace {

// Loads the packets of a PAR2 set from a folder, checks the fragments they describe, and rebuilds
// lost ones by solving linear equations over 16-bit field elements. LoadSet fills a LoadedSet,
// CheckFiles marks which slices are good, and Summarise turns the marks into counts, so they must
// run in that order. CheckRecovery stops there. RepairSet goes on to invert a matrix, work through
// the slices stripe by stripe, verify the results and rename them into place. Together splits the
// work over threads, which keep apart by file, buffer or byte range instead of locking.
inline constexpr std::size_t CacheBlock = 16384;

// Starts at the highest byte, so the result is the same on a host of either byte order: bytes 2, 1
// and then six zeros give 1 * 256 + 2 = 258.
std::uint64_t ReadU64(const unsigned char* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

// The top byte is cast before its shift because it would otherwise be promoted to a signed int,
// where 0x80 << 24 does not fit.
std::uint32_t ReadU32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16) |
           static_cast<std::uint32_t>(p[3]) << 24;
}

Md5Digest DigestAt(const unsigned char* p) {
    Md5Digest d;
    std::memcpy(d.data(), p, 16);
    return d;
}

unsigned Threads(unsigned asked) {
    return asked ? asked : Crew::DefaultSize();
}

// No more threads than pieces of work, and at least one even for no work: 3 files with 8 threads
// allowed give 3.
unsigned Threads(unsigned asked, std::size_t work) {
    return static_cast<unsigned>(std::clamp<std::size_t>(work, 1, Threads(asked)));
}

struct RecoveryLocation {
    std::size_t file = 0;     // index into the set's par2 files
    std::uint64_t offset = 0; // of the slice's data
    std::uint64_t length = 0; // of the slice's data, as the packet holds it
};

// A file of the set with what was found of it in the folder. LoadSet fills the entry and
// firstSlice; present and sliceGood mean nothing until CheckFiles has run.
struct InputFile {
    par2::FileEntry entry;
    std::uint32_t firstSlice = 0; // global index of its first input slice
    bool present = false;
    // One flag for each of entry.slices. For a file that is not present they all stay false.
    std::vector<bool> sliceGood;
};

// The set as its PAR2 files describe it.
struct LoadedSet {
    std::vector<std::string> par2Names;
    // Runs parallel to par2Names, with an invalid descriptor where a file could not be opened,
    // because RecoveryLocation::file indexes both.
    std::vector<UniqueFd> par2Fds;
    std::uint64_t sliceSize = 0;
    Md5Digest setId{};
    std::vector<InputFile> files;
    std::map<std::uint32_t, RecoveryLocation> recovery; // by exponent
    // Total of input slices over all files, so global slice indexes run from 0 to sliceCount - 1.
    std::uint32_t sliceCount = 0;
};

// Why loading stopped: a read that failed, a Stop, or a file that is not what it claims to be.
struct LoadFailure {
    int error = 0;
    std::string file;
    std::string refused; // the one line that says why `file` is refused
};

std::vector<std::string> Par2FilesOf(platform::NativeHandle folderFd, const std::string& base) {
    std::vector<std::string> names;
    for (std::string& name : ListFolder(folderFd).names)
        if (IsRecoveryFileName(base, name)) names.push_back(std::move(name));
    std::sort(names.begin(), names.end());
    // NAME.par2 first: it holds the index and no slices.
    std::stable_partition(names.begin(), names.end(),
                          [&](const std::string& n) { return n == RecoveryIndexName(base); });
    return names;
}

// A received file is read only where it is a regular file, and never waited on: a FIFO or a
// device planted at its name is opened without blocking and then left alone.
UniqueFd OpenRegular(platform::NativeHandle folderFd, const std::string& name) {
    UniqueFd fd;
    struct stat st {};
    if (platform::OpenAt(folderFd, name, platform::OpenAs::Read, fd) != 0 ||
        platform::StatOf(fd.get(), st) != 0 || !S_ISREG(st.st_mode))
        return UniqueFd();
    return fd;
}

// The fragment number of `name` when it is one of this set's own names, NAME.N with N
// decimal from 1: the only files a repair may create or replace.
std::optional<std::uint64_t> OwnFragmentNumber(const std::string& name, const std::string& base) {
    const std::size_t digits = name.size() - std::min(name.size(), base.size() + 1);
    if (digits == 0 || digits > 18 || name.compare(0, base.size() + 1, base + ".") != 0)
        return std::nullopt;
    std::uint64_t number = 0;
    for (std::size_t i = base.size() + 1; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return std::nullopt;
        number = number * 10 + static_cast<std::uint64_t>(name[i] - '0');
    }
    if (number == 0) return std::nullopt;
    return number;
}

// The longest packet of a kind the index is made of: a main packet of 131072 files (twice the
// most a set has, so that an overcounted one is still read and refused by name), and more
// than a slice checksum packet of the most slices. A header claiming more is no packet of ours.
inline constexpr std::uint64_t MostIndexPacket = par2::HeaderLength + 12 + 16 * 65536 * 2;
// The index bytes kept from all files together: far beyond a set of the most slices.
inline constexpr std::uint64_t MostIndexBytes = std::uint64_t{64} << 20;

// A packet's body, and the file it was first read from.
struct Kept {
    std::vector<unsigned char> body;
    std::size_t file = 0;
};

struct Index {
    Kept main;
    bool inIndexFile = false;
    std::map<Md5Digest, Kept> descriptions, checksums; // by file id
};

struct Scanned {
    std::map<Md5Digest, Index> indexes;
    std::map<Md5Digest, std::map<std::uint32_t, RecoveryLocation>> slices;
    std::uint64_t kept = 0; // index bytes kept so far
};

// A packet read whole and hashed: whether its hash is right, its body where it is kept, and a
// recovery slice's exponent.
struct ReadPacket {
    bool good = false;
    std::vector<unsigned char> body;
    unsigned char exponent[4] = {};
};

int ReadPacketAt(platform::NativeHandle fd, std::uint64_t at, const unsigned char* header,
                 bool isSlice, bool keep, std::vector<unsigned char>& chunk,
                 const std::function<bool()>& stopped, ReadPacket& packet) {
    const std::uint64_t length = ReadU64(header + 8);
    Md5 hash;
    hash.Update(header + 32, 32);
    for (std::uint64_t done = par2::HeaderLength; done < length;) {
        if (stopped && stopped()) return ECANCELED;
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), length - done));
        std::size_t got = 0;
        if (int e = PreadAll(fd, chunk.data(), n, at + done, got)) return e;
        if (got != n) return 0; // the file shrank meanwhile: no packet
        hash.Update(chunk.data(), n);
        if (isSlice && done == par2::HeaderLength) std::memcpy(packet.exponent, chunk.data(), 4);
        if (keep)
            packet.body.insert(packet.body.end(), chunk.begin(),
                               chunk.begin() + static_cast<long>(n));
        done += n;
    }
    packet.good = hash.Finish() == DigestAt(header + 16);
    return 0;
}

// Keeps an index packet of the set `setId`: every file holds a copy of the index, and copies
// that differ are two sets in one. Empty, or why the file is refused.
std::string KeepIndexPacket(Scanned& scanned, const Md5Digest& setId, const unsigned char* type,
                            std::vector<unsigned char> body, std::size_t f, bool isIndexFile,
                            const std::vector<std::string>& names) {
    const bool isMain = std::memcmp(type, par2::MainType, 16) == 0;
    const bool isDescription = std::memcmp(type, par2::FileDescriptionType, 16) == 0;
    // A description or checksum packet too short to name its file: skipped.
    if (!isMain && body.size() < 16) return {};
    Index& index = scanned.indexes[setId];
    std::map<Md5Digest, Kept>& packets = isDescription ? index.descriptions : index.checksums;
    Kept& kept = isMain ? index.main : packets[DigestAt(body.data())];
    if (!kept.body.empty() && kept.body != body) {
        const char* what = isMain          ? "its main packet differs from the one in "
                           : isDescription ? "its description of a file differs from the one in "
                                           : "its slice checksums of a file differ from those in ";
        return what + names[kept.file];
    }
    if (kept.body.empty()) {
        if ((scanned.kept += body.size()) > MostIndexBytes)
            return "its index is larger than any set's";
        kept = {std::move(body), f};
    }
    if (isMain && isIndexFile) index.inIndexFile = true;
    return {};
}

// Whether the bytes at `header` may begin a packet of ours in a file of `left` bytes from there.
bool MayBePacket(const unsigned char* header, std::uint64_t left) {
    const std::uint64_t length = ReadU64(header + 8);
    const bool isSlice = std::memcmp(header + 48, par2::RecoverySliceType, 16) == 0;
    return std::memcmp(header, par2::Magic, 8) == 0 && length >= par2::HeaderLength &&
           length % 4 == 0 && length <= left && (!isSlice || length >= par2::HeaderLength + 4) &&
           (isSlice || length <= MostIndexPacket);
}

bool IsIndexType(const unsigned char* type) {
    return std::memcmp(type, par2::MainType, 16) == 0 ||
           std::memcmp(type, par2::FileDescriptionType, 16) == 0 ||
           std::memcmp(type, par2::SliceChecksumType, 16) == 0;
}

// Takes a packet whose hash is right into what the scan found: a recovery slice by its place,
// an index packet whole. Empty, or why the file is refused.
std::string TakePacket(Scanned& scanned, std::size_t f, std::uint64_t at,
                       const unsigned char* header, ReadPacket& packet,
                       const std::vector<std::string>& names, bool isIndexFile) {
    const std::uint64_t length = ReadU64(header + 8);
    const Md5Digest setId = DigestAt(header + 32);
    if (std::memcmp(header + 48, par2::RecoverySliceType, 16) == 0) {
        const std::uint32_t e = ReadU32(packet.exponent);
        if (e >= 65535)
            return "it holds a recovery slice of exponent " + std::to_string(e) + ", beyond 65534";
        scanned.slices[setId].emplace(
            e, RecoveryLocation{f, at + par2::HeaderLength + 4, length - par2::HeaderLength - 4});
        return {};
    }
    if (!IsIndexType(header + 48)) return {};
    return KeepIndexPacket(scanned, setId, header + 48, std::move(packet.body), f, isIndexFile,
                           names);
}

// Reads the packets of one file whose hash is right; recovery slices are hashed where they lie
// and only their place is kept. Headers are looked for through a window of the file, and the
// bytes hashed for packets that fail are bounded by the file's size, so that a file of fake
// headers costs no more than a few reads of it.
int ScanFile(platform::NativeHandle fd, std::size_t f, const std::vector<std::string>& names,
             bool isIndexFile, Scanned& scanned, const std::function<bool()>& stopped,
             LoadFailure& failure) {
    const std::string& name = names[f];
    const std::uint64_t size = FileLength(fd);
    const auto refuse = [&](const std::string& why) {
        failure.file = name;
        failure.refused = name + " is not a recovery file of this set: " + why;
        return EINVAL;
    };
    const auto failed = [&](int e) {
        failure.file = name;
        return e;
    };
    std::vector<unsigned char> window(1 << 20), chunk(1 << 20);
    std::uint64_t windowAt = 0;
    std::size_t windowLength = 0;
    std::uint64_t wasted = 0; // bytes hashed for packets that failed
    const std::uint64_t mostWasted = 2 * size + (std::uint64_t{1} << 20);
    for (std::uint64_t at = 0; size - std::min(size, at) >= par2::HeaderLength;) {
        if (at + par2::HeaderLength > windowAt + windowLength) {
            if (stopped && stopped()) return failed(ECANCELED);
            windowAt = at;
            if (int e = PreadAll(fd, window.data(), window.size(), at, windowLength))
                return failed(e);
            if (windowLength < par2::HeaderLength) break; // the file shrank meanwhile
        }
        const unsigned char* header = window.data() + (at - windowAt);
        if (!MayBePacket(header, size - at)) {
            at += 4;
            continue;
        }
        const std::uint64_t length = ReadU64(header + 8);
        const bool isSlice = std::memcmp(header + 48, par2::RecoverySliceType, 16) == 0;
        const bool keep = IsIndexType(header + 48);
        ReadPacket packet;
        if (int e = ReadPacketAt(fd, at, header, isSlice, keep, chunk, stopped, packet))
            return failed(e);
        if (!packet.good) {
            wasted += length;
            if (wasted > mostWasted) return refuse("its packets overlap one another");
            at += 4;
            continue;
        }
        const std::string why = TakePacket(scanned, f, at, header, packet, names, isIndexFile);
        if (!why.empty()) return refuse(why);
        at += length;
    }
    return 0;
}

// A packet whose header stands where the one before it ended, hashed by any thread of the
// scan. This program and par2 write their files so, packet after packet.
struct ChainedPacket {
    std::size_t file = 0;
    std::uint64_t at = 0;
    unsigned char header[par2::HeaderLength] = {};
    ReadPacket packet;
    int error = 0;
};

// Past this many packets the files are scanned one by one: a file of tiny packets costs
// memory for each.
inline constexpr std::size_t MostChainedPackets = std::size_t{1} << 16;

// Finds a file's packets by their headers alone, each where the last one ended. False when
// anything else lies between them: that file is scanned the careful way.
bool ChainPackets(platform::NativeHandle fd, std::size_t f, std::vector<ChainedPacket>& chain) {
    const std::uint64_t size = FileLength(fd);
    for (std::uint64_t at = 0; size - std::min(size, at) >= par2::HeaderLength;) {
        if (chain.size() == MostChainedPackets) return false;
        ChainedPacket packet;
        packet.file = f;
        packet.at = at;
        std::size_t got = 0;
        if (PreadAll(fd, packet.header, par2::HeaderLength, at, got) != 0 ||
            got != par2::HeaderLength || !MayBePacket(packet.header, size - at))
            return false;
        at += ReadU64(packet.header + 8);
        chain.push_back(std::move(packet));
    }
    return true;
}

// Recovery slice packets of one length, read a piece of each at a time and hashed side by
// side: their bodies are not kept, only whether each is whole and its exponent.
void HashSlicesSideBySide(const std::vector<UniqueFd>& fds, std::vector<ChainedPacket>& chain,
                          const std::vector<std::size_t>& batch,
                          const std::function<bool()>& stopped) {
    constexpr std::size_t Piece = 256 << 10;
    const std::size_t count = batch.size();
    const std::uint64_t length = ReadU64(chain[batch.front()].header + 8);
    std::vector<Md5> hashes(count);
    std::vector<Md5*> streams(count);
    std::vector<std::vector<unsigned char>> pieces(count, std::vector<unsigned char>(Piece));
    std::vector<const unsigned char*> data(count);
    for (std::size_t k = 0; k < count; ++k) {
        hashes[k].Update(chain[batch[k]].header + 32, 32);
        streams[k] = &hashes[k];
        data[k] = pieces[k].data();
    }
    for (std::uint64_t done = par2::HeaderLength; done < length;) {
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(Piece, length - done));
        for (std::size_t k = 0; k < count; ++k) {
            ChainedPacket& c = chain[batch[k]];
            std::size_t got = 0;
            if (stopped && stopped()) c.error = ECANCELED;
            if (c.error == 0)
                c.error = PreadAll(fds[c.file].get(), pieces[k].data(), n, c.at + done, got);
            // A file that shrank meanwhile holds no such packet: it is scanned again with care.
            if (c.error != 0 || got != n) return;
            if (done == par2::HeaderLength) std::memcpy(c.packet.exponent, pieces[k].data(), 4);
        }
        Md5::UpdateSideBySide(streams.data(), data.data(), count, n);
        done += n;
    }
    for (std::size_t k = 0; k < count; ++k)
        chain[batch[k]].packet.good = hashes[k].Finish() == DigestAt(chain[batch[k]].header + 16);
}

// Hashes the chained packets on up to `threads` threads, the largest first, so that the slices
// of a set's volumes are read and hashed side by side.
void HashChained(const std::vector<UniqueFd>& fds, std::vector<ChainedPacket>& chain,
                 unsigned threads, const std::function<bool()>& stopped) {
    std::vector<std::size_t> order(chain.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return ReadU64(chain[a].header + 8) > ReadU64(chain[b].header + 8);
    });
    // Slices of one length go side by side, up to eight to a task, few enough to a task that
    // every thread has one; the rest one by one.
    std::size_t slices = 0;
    for (const ChainedPacket& c : chain)
        slices += std::memcmp(c.header + 48, par2::RecoverySliceType, 16) == 0;
    const std::size_t perTask = std::clamp<std::size_t>((slices + threads - 1) / threads, 1, 8);
    std::vector<std::vector<std::size_t>> tasks;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const ChainedPacket& c = chain[order[i]];
        const bool slice = std::memcmp(c.header + 48, par2::RecoverySliceType, 16) == 0;
        const ChainedPacket* last = tasks.empty() ? nullptr : &chain[tasks.back().front()];
        if (slice && last && tasks.back().size() < perTask &&
            std::memcmp(last->header + 48, par2::RecoverySliceType, 16) == 0 &&
            ReadU64(last->header + 8) == ReadU64(c.header + 8))
            tasks.back().push_back(order[i]);
        else
            tasks.push_back({order[i]});
    }
    std::atomic<std::size_t> next{0};
    const auto hash = [&] {
        std::vector<unsigned char> chunk(1 << 20);
        for (std::size_t i; (i = next++) < tasks.size();) {
            if (tasks[i].size() > 1) {
                HashSlicesSideBySide(fds, chain, tasks[i], stopped);
                continue;
            }
            ChainedPacket& c = chain[tasks[i].front()];
            const bool isSlice = std::memcmp(c.header + 48, par2::RecoverySliceType, 16) == 0;
            c.error = ReadPacketAt(fds[c.file].get(), c.at, c.header, isSlice,
                                   IsIndexType(c.header + 48), chunk, stopped, c.packet);
        }
    };
    std::vector<std::jthread> team;
    for (unsigned t = 1; t < threads; ++t)
        team.emplace_back(hash);
    hash();
}

// What the chained packets of file `f` found, as its careful scan would have: 0 and `done`
// when every one of them was whole, else `done` false and the file still to scan.
int TakeChained(std::vector<ChainedPacket>& chain, std::size_t f, Scanned& scanned,
                const std::vector<std::string>& names, bool isIndexFile, LoadFailure& failure,
                bool& done) {
    done = false;
    for (const ChainedPacket& c : chain)
        if (c.file == f && (c.error != 0 || !c.packet.good)) {
            if (c.error == 0) return 0;
            failure.file = names[f];
            return c.error;
        }
    for (ChainedPacket& c : chain) {
        if (c.file != f) continue;
        const std::string why =
            TakePacket(scanned, f, c.at, c.header, c.packet, names, isIndexFile);
        if (!why.empty()) {
            failure.file = names[f];
            failure.refused = names[f] + " is not a recovery file of this set: " + why;
            return EINVAL;
        }
    }
    done = true;
    return 0;
}

// The one file a description names, checked to be one of this set's own fragments.
std::string DescribedName(const std::vector<unsigned char>& description, std::string& why) {
    std::string name(description.begin() + 56, description.end());
    const std::size_t end = name.find('\0');
    // The name is padded with NULs to a multiple of 4; a NUL with more after it is no padding.
    if (end != std::string::npos) {
        if (name.find_first_not_of('\0', end) != std::string::npos)
            why = "it describes a file whose name holds a NUL byte: \"" + ShownName(name) + "\"";
        name.erase(end);
    }
    return name;
}

// Builds the set from the index chosen: every count is bounded by the bytes that carry it,
// and every file it names must be one of the set's own fragments, each once.
int BuildSet(const Index& chosen, const std::string& indexFile, const std::string& base,
             platform::NativeHandle folderFd, std::uint64_t largestPar2, LoadedSet& set,
             LoadFailure& failure) {
    const auto refuse = [&](const std::string& why) {
        failure.file = indexFile;
        failure.refused = indexFile + " is not a recovery file of this set: " + why;
        return EINVAL;
    };
    const std::vector<unsigned char>& main = chosen.main.body;
    set.sliceSize = ReadU64(main.data());
    const std::uint32_t count = ReadU32(main.data() + 8);
    if (set.sliceSize == 0 || set.sliceSize % 4)
        return refuse("its slice size of " + std::to_string(set.sliceSize) +
                      " bytes is not a multiple of 4");
    if (count > (main.size() - 12) / 16)
        return refuse("its main packet lists " + std::to_string(count) +
                      " files, more than it holds");
    // Every file of a set has a slice at least.
    if (count > gf16::MaxInputSlices)
        return refuse("its main packet lists " + std::to_string(count) +
                      " files, more than a set has");
    if (count == 0) return refuse("it describes no files");
    std::map<Md5Digest, bool> ids;
    std::map<std::uint64_t, bool> numbers;
    std::uint64_t largestFile = largestPar2;
    std::uint32_t next = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const Md5Digest id = DigestAt(main.data() + 12 + 16 * static_cast<std::size_t>(i));
        if (!ids.emplace(id, true).second) return refuse("its main packet lists a file twice");
        const auto d = chosen.descriptions.find(id);
        const auto c = chosen.checksums.find(id);
        if (d == chosen.descriptions.end() || d->second.body.size() < 56)
            return refuse("a file it lists has no description");
        std::string why;
        const std::string name = DescribedName(d->second.body, why);
        if (!why.empty()) return refuse(why);
        const std::optional<std::uint64_t> number = OwnFragmentNumber(name, base);
        if (!number)
            return refuse("it describes \"" + ShownName(name) + "\", which is no fragment of " +
                          ShownName(base));
        if (!numbers.emplace(*number, true).second)
            return refuse("it describes fragment " + std::to_string(*number) + " twice");
        InputFile file;
        file.entry.id = id;
        file.entry.hashFull = DigestAt(d->second.body.data() + 16);
        file.entry.hash16k = DigestAt(d->second.body.data() + 32);
        file.entry.length = ReadU64(d->second.body.data() + 48);
        file.entry.name = name;
        if (file.entry.length == 0) return refuse("it describes " + ShownName(name) + " as empty");
        const std::uint64_t sliceCount =
            file.entry.length / set.sliceSize + (file.entry.length % set.sliceSize != 0);
        if (c == chosen.checksums.end() || (c->second.body.size() - 16) / 20 < sliceCount)
            return refuse("the slice checksums of " + ShownName(name) + " are missing or short");
        if (sliceCount > gf16::MaxInputSlices - next)
            return refuse("it describes more than " + std::to_string(gf16::MaxInputSlices) +
                          " slices");
        file.entry.slices.reserve(static_cast<std::size_t>(sliceCount));
        for (std::uint64_t s = 0; s < sliceCount; ++s) {
            const unsigned char* p = c->second.body.data() + 16 + 20 * s;
            file.entry.slices.push_back({DigestAt(p), ReadU32(p + 16)});
        }
        file.firstSlice = next;
        next += static_cast<std::uint32_t>(sliceCount);
        struct stat st {};
        if (platform::StatAt(folderFd, name, false, st) == 0 && S_ISREG(st.st_mode))
            largestFile = std::max(largestFile, static_cast<std::uint64_t>(st.st_size));
        set.files.push_back(std::move(file));
    }
    // Each slice is hashed zero-padded to the slice size: a size beyond every byte there (the
    // largest recovery file, the largest fragment) would have the check hash padding for ever.
    if (set.sliceSize - 4 > largestFile)
        return refuse("its slice size of " + std::to_string(set.sliceSize) +
                      " bytes is larger than its files");
    set.sliceCount = next;
    return 0;
}

// Reads the set's PAR2 files, chooses the index of the set and checks it and the recovery
// slices against each other.
int LoadSet(platform::NativeHandle folderFd, const std::string& base, unsigned threads,
            LoadedSet& set, LoadFailure& failure, const std::function<bool()>& stopped) {
    set.par2Names = Par2FilesOf(folderFd, base);
    Scanned scanned;
    std::uint64_t largestPar2 = 0;
    std::vector<ChainedPacket> chain;
    std::vector<bool> chained;
    for (std::size_t f = 0; f < set.par2Names.size(); ++f) {
        UniqueFd fd = OpenRegular(folderFd, set.par2Names[f]);
        if (fd.valid()) largestPar2 = std::max(largestPar2, FileLength(fd.get()));
        const std::size_t before = chain.size();
        chained.push_back(fd.valid() && ChainPackets(fd.get(), f, chain));
        if (!chained.back()) chain.resize(before);
        set.par2Fds.push_back(std::move(fd));
    }
    // Each thread hashes whole packets: as many as the processors allow, the crew's cap of eight
    // aside, since a slice's MD5 is one stream that no second thread can share.
    const unsigned hashers = threads ? threads : platform::UsableProcessors();
    HashChained(set.par2Fds, chain,
                static_cast<unsigned>(std::clamp<std::size_t>(chain.size(), 1, hashers)), stopped);
    for (std::size_t f = 0; f < set.par2Names.size(); ++f) {
        const UniqueFd& file = set.par2Fds[f];
        const bool isIndexFile = set.par2Names[f] == RecoveryIndexName(base);
        bool done = false;
        if (chained[f])
            if (int e = TakeChained(chain, f, scanned, set.par2Names, isIndexFile, failure, done))
                return e;
        if (!done && file.valid())
            if (int e =
                    ScanFile(file.get(), f, set.par2Names, isIndexFile, scanned, stopped, failure))
                return e;
    }
    // The set whose main packet NAME.par2 holds; without one (the index file lost), the one
    // with most slices. Volumes left over from an older set of the name hold another set id.
    const Index* chosen = nullptr;
    for (const auto& [id, index] : scanned.indexes) {
        if (index.main.body.size() < 12) continue;
        const bool better =
            !chosen || (index.inIndexFile != chosen->inIndexFile
                            ? index.inIndexFile
                            : scanned.slices[id].size() > scanned.slices[set.setId].size());
        if (better) {
            chosen = &index;
            set.setId = id;
        }
    }
    if (!chosen) return 0;
    if (int e = BuildSet(*chosen, set.par2Names[chosen->main.file], base, folderFd, largestPar2,
                         set, failure))
        return e;
    set.recovery = std::move(scanned.slices[set.setId]);
    for (const auto& [exponent, where] : set.recovery)
        if (where.length != set.sliceSize) {
            failure.file = set.par2Names[where.file];
            failure.refused = failure.file + " is not a recovery file of this set: its slice " +
                              "of exponent " + std::to_string(exponent) + " holds " +
                              std::to_string(where.length) + " bytes, not the slice size of " +
                              std::to_string(set.sliceSize);
            return EINVAL;
        }
    return 0;
}

// The MD5 of one slice of `fd` from `start` to `end`, zero-padded to the slice size; 0, or the
// error (ECANCELED for a Stop).
int HashSlice(platform::NativeHandle fd, std::uint64_t start, std::uint64_t end,
              std::uint64_t sliceSize, std::vector<unsigned char>& buffer,
              const std::function<bool()>& stopped, Md5Digest& digest) {
    Md5 md5;
    for (std::uint64_t at = start; at < end;) {
        if (stopped && stopped()) return ECANCELED;
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), end - at));
        std::size_t got = 0;
        if (int e = PreadAll(fd, buffer.data(), n, at, got); e || got != n) return e ? e : EIO;
        md5.Update(buffer.data(), n);
        at += n;
    }
    std::memset(buffer.data(), 0, buffer.size());
    for (std::uint64_t pad = sliceSize - (end - start); pad;) {
        if (stopped && stopped()) return ECANCELED;
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), pad));
        md5.Update(buffer.data(), n);
        pad -= n;
    }
    digest = md5.Finish();
    return 0;
}

// Checks one file's slices against their MD5s; 0, or the error of a read.
int CheckFile(platform::NativeHandle folderFd, std::uint64_t sliceSize, InputFile& file,
              bool proven, std::vector<unsigned char>& buffer,
              const std::function<bool()>& stopped) {
    const std::size_t slices = file.entry.slices.size();
    file.sliceGood.assign(slices, proven);
    const UniqueFd fd = OpenRegular(folderFd, file.entry.name);
    file.present = fd.valid();
    // The job has proven its bytes already: not one of them is read again.
    if (!fd.valid() || proven) return 0;
    const std::uint64_t length = FileLength(fd.get());
    for (std::size_t s = 0; s < slices; ++s) {
        const std::uint64_t start = s * sliceSize;
        const std::uint64_t end = std::min(start + sliceSize, file.entry.length);
        if (end > length) break; // the file is short: this slice and the rest are lost
        Md5Digest digest;
        if (int e = HashSlice(fd.get(), start, end, sliceSize, buffer, stopped, digest)) return e;
        file.sliceGood[s] = digest == file.entry.slices[s].md5;
    }
    // A file longer than recorded is damaged too, though every slice checks.
    if (length != file.entry.length && slices > 0) file.sliceGood.back() = false;
    if (slices == 0 && length != 0) file.present = false;
    return 0;
}

// Checks every file's slices against their MD5s, a file to a thread at a time, but those that
// `proven` says the job has proven.
int CheckFiles(platform::NativeHandle folderFd, const std::string& base, LoadedSet& set, Crew& crew,
               std::string& failedFile, const std::function<bool()>& stopped,
               const std::function<bool(std::uint64_t)>& proven) {
    std::atomic<std::size_t> next{0};
    std::vector<int> errors(crew.Size(), 0);
    std::vector<std::string> names(crew.Size());
    crew.Run([&](unsigned t) {
        std::vector<unsigned char> buffer(1 << 20);
        for (std::size_t i = next++; i < set.files.size() && !errors[t]; i = next++) {
            InputFile& file = set.files[i];
            const std::optional<std::uint64_t> number = OwnFragmentNumber(file.entry.name, base);
            const bool known = proven && number && proven(*number);
            errors[t] = CheckFile(folderFd, set.sliceSize, file, known, buffer, stopped);
            if (errors[t] && errors[t] != ECANCELED) names[t] = file.entry.name;
        }
    });
    for (unsigned t = 0; t < crew.Size(); ++t)
        if (errors[t]) {
            failedFile = names[t];
            return errors[t];
        }
    return 0;
}

// The order of the fragments' numbers, not of the ids: names of one set differ only there.
bool ByNumber(const std::string& a, const std::string& b) {
    // Shorter names first, so base.9 comes before base.10, which plain text order would reverse.
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// Needs the marks CheckFiles has set. A missing file costs all its slices, a damaged one only its
// bad ones: one missing with 4 slices and one with 2 bad need 6 recovery slices.
RecoveryCheck Summarise(const LoadedSet& set) {
    RecoveryCheck check;
    check.found = !set.files.empty();
    for (const InputFile& file : set.files) {
        const auto bad = static_cast<std::uint32_t>(
            std::count(file.sliceGood.begin(), file.sliceGood.end(), false));
        if (!file.present) {
            check.missing.push_back(file.entry.name);
            check.slicesNeeded += static_cast<std::uint32_t>(file.entry.slices.size());
        } else if (bad) {
            check.damaged.push_back(file.entry.name);
            check.slicesNeeded += bad;
        }
    }
    check.slicesAvailable = static_cast<std::uint32_t>(set.recovery.size());
    std::sort(check.missing.begin(), check.missing.end(), ByNumber);
    std::sort(check.damaged.begin(), check.damaged.end(), ByNumber);
    return check;
}

// Solves for the lost slices: rows are the recovery exponents used, columns the lost input
// slices. False when the matrix has no inverse.
bool Invert(std::vector<std::vector<std::uint16_t>>& m) {
    // Gauss-Jordan elimination: each row operation is done on m and on an identity matrix alike,
    // so when m has become the identity, inv holds the inverse. A 0 by 0 matrix counts as
    // invertible.
    const std::size_t n = m.size();
    std::vector<std::vector<std::uint16_t>> inv(n, std::vector<std::uint16_t>(n, 0));
    for (std::size_t i = 0; i < n; ++i)
        inv[i][i] = 1;
    for (std::size_t col = 0; col < n; ++col) {
        // The pivot must not be zero, as it is about to be inverted. Which row is taken does not
        // matter for accuracy, since field arithmetic is exact.
        std::size_t pivot = col;
        while (pivot < n && m[pivot][col] == 0)
            ++pivot;
        if (pivot == n) return false;
        std::swap(m[pivot], m[col]);
        std::swap(inv[pivot], inv[col]);
        const std::uint16_t scale = gf16::Inverse(m[col][col]);
        for (std::size_t j = 0; j < n; ++j) {
            m[col][j] = gf16::Multiply(m[col][j], scale);
            inv[col][j] = gf16::Multiply(inv[col][j], scale);
        }
        for (std::size_t row = 0; row < n; ++row) {
            if (row == col || m[row][col] == 0) continue;
            // Copied out first, because the loop turns m[row][col] itself into zero while the
            // factor is still needed for later columns.
            const std::uint16_t f = m[row][col];
            for (std::size_t j = 0; j < n; ++j) {
                // Addition in this field is XOR and so is its own inverse, which is why the row is
                // cleared by adding.
                m[row][j] ^= gf16::Multiply(f, m[col][j]);
                inv[row][j] ^= gf16::Multiply(f, inv[col][j]);
            }
        }
    }
    m = std::move(inv);
    return true;
}

// Gives the digits after "base." without leading zeros: base.007 becomes 7 and base.000 becomes 0.
// A name of another form comes back whole.
std::string NumberOf(const std::string& name, const std::string& base) {
    if (name.size() > base.size() + 1 && name.compare(0, base.size() + 1, base + ".") == 0) {
        const std::string tail = name.substr(base.size() + 1);
        if (tail.find_first_not_of("0123456789") == std::string::npos) {
            const std::size_t nonZero = tail.find_first_not_of('0');
            return nonZero == std::string::npos ? "0" : tail.substr(nonZero);
        }
    }
    return name;
}

// Each piece made with Format, so that a window can put the summary into its own language.
Message List(const std::vector<std::string>& names, const std::string& base) {
    if (names.size() == 1) return Format("fragment %s", NumberOf(names[0], base).c_str());
    std::string first;
    for (std::size_t i = 0; i + 1 < names.size(); ++i)
        first += (i ? ", " : "") + NumberOf(names[i], base);
    return Format("fragments %s and %s", first.c_str(), NumberOf(names.back(), base).c_str());
}

// Loads the set; a failure or a refusal comes back in `failed`. True when there are files to
// check: without recovery data there is nothing to say, and no thread is started.
bool Load(platform::NativeHandle folderFd, const std::string& base, unsigned threads,
          const std::function<bool()>& stopped, LoadedSet& set, RecoveryCheck& failed) {
    LoadFailure failure;
    if (int e = LoadSet(folderFd, base, threads, set, failure, stopped)) {
        failed.found = true;
        failed.error = e;
        failed.file = failure.file;
        failed.refused = failure.refused;
        return false;
    }
    return !set.files.empty();
}

// Checks the loaded set's files against it; a failed read comes back in the check.
RecoveryCheck CheckLoaded(platform::NativeHandle folderFd, const std::string& base, LoadedSet& set,
                          Crew& crew, const std::function<bool()>& stopped,
                          const std::function<bool(std::uint64_t)>& proven) {
    RecoveryCheck failed;
    if (int e = CheckFiles(folderFd, base, set, crew, failed.file, stopped, proven)) {
        failed.found = true;
        failed.error = e;
        return failed;
    }
    return Summarise(set);
}

struct SliceAt {
    std::size_t file;
    std::size_t slice;
};

// What a rebuilding solves: the lost input slices, as many recovery slices (lowest exponents
// first), and the inverse that turns the sums of the ones into the others.
struct Solve {
    std::vector<SliceAt> lost;
    std::vector<SliceAt> good;
    std::vector<std::size_t> rebuiltFiles;
    std::vector<std::uint32_t> exponents;
    std::vector<RecoveryLocation> locations;
    std::vector<std::vector<std::uint16_t>> matrix;
};

std::uint16_t ConstantOf(const LoadedSet& set, SliceAt at) {
    return gf16::InputConstant(set.files[at.file].firstSlice +
                               static_cast<std::uint32_t>(at.slice));
}

// False when the matrix has no inverse.
bool PlanSolve(const LoadedSet& set, Solve& solve) {
    for (std::size_t f = 0; f < set.files.size(); ++f) {
        const InputFile& file = set.files[f];
        bool any = !file.present;
        for (std::size_t s = 0; s < file.entry.slices.size(); ++s) {
            const bool lost = !file.present || !file.sliceGood[s];
            (lost ? solve.lost : solve.good).push_back({f, s});
            any = any || lost;
        }
        if (any) solve.rebuiltFiles.push_back(f);
    }
    const std::size_t m = solve.lost.size();
    for (const auto& [e, where] : set.recovery) {
        if (solve.exponents.size() == m) break;
        solve.exponents.push_back(e);
        solve.locations.push_back(where);
    }
    solve.matrix.assign(m, std::vector<std::uint16_t>(m));
    for (std::size_t r = 0; r < m; ++r)
        for (std::size_t c = 0; c < m; ++c)
            solve.matrix[r][c] = gf16::Power(ConstantOf(set, solve.lost[c]), solve.exponents[r]);
    return Invert(solve.matrix);
}

// Rebuilt files are new files with no name of their own (or a temporary one, never one that
// stood there before), given the fragment's name only once every lost slice has checked.
struct Outputs {
    std::map<std::size_t, NewFile> rebuilding;
    std::map<std::size_t, platform::NativeHandle> fds;
    std::map<std::size_t, std::string> temporary; // what a failure names
};

// What a failed step of the rebuilding names.
struct Failed {
    int error = 0;
    std::string file;
};

bool MakeOutputs(platform::NativeHandle folderFd, const LoadedSet& set, const Solve& solve,
                 Outputs& outputs, Failed& failed) {
    for (std::size_t f : solve.rebuiltFiles) {
        const std::string name = "." + set.files[f].entry.name + ".rebuilding";
        int error = 0;
        NewFile made = NewFile::Make(folderFd, name, true, error);
        if (!made.valid()) {
            failed = {error, name};
            return false;
        }
        outputs.temporary[f] = made.TemporaryName().empty() ? name : made.TemporaryName();
        outputs.fds[f] = made.Fd();
        outputs.rebuilding.emplace(f, std::move(made));
    }
    return true;
}

// Everything one rebuilding works with, a stripe of every slice at a time.
struct Rebuild {
    const LoadedSet& set;
    const Solve& solve;
    Outputs& outputs;
    Crew& crew;
    const std::function<bool()>& stopped;
    const std::function<void(std::uint64_t, std::uint64_t)>& progress;
    std::vector<UniqueFd> inputs{};
    std::uint64_t stripe = 0;
    std::vector<std::unique_ptr<unsigned char[]>> sums{}, out{}, in{};
    std::vector<Md5> lostHashes{};
    std::uint64_t read = 0;
    Failed failed{};

    bool Fail(int error, const std::string& file) {
        failed = {error, file};
        return false;
    }
    // True, the Stop recorded, when the job is to stop.
    bool Stopped() {
        if (!stopped || !stopped()) return false;
        Fail(ECANCELED, "");
        return true;
    }
};

void SetUp(platform::NativeHandle folderFd, Rebuild& r) {
    const std::size_t m = r.solve.lost.size();
    const unsigned threads = r.crew.Size();
    for (const InputFile& file : r.set.files)
        r.inputs.push_back(file.present ? OpenRegular(folderFd, file.entry.name) : UniqueFd());
    r.stripe = r.set.sliceSize;
    if (r.stripe > RecoveryMemoryBound / (2 * m + threads))
        r.stripe = std::max<std::uint64_t>(4096, RecoveryMemoryBound / (2 * m + threads) / 64 * 64);
    const auto make = [&](std::vector<std::unique_ptr<unsigned char[]>>& buffers, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i)
            buffers.emplace_back(new unsigned char[r.stripe]);
    };
    make(r.sums, m);
    make(r.out, m);
    make(r.in, threads);
    r.lostHashes.resize(m);
}

bool ReadSums(Rebuild& r, std::uint64_t at, std::size_t width) {
    for (std::size_t i = 0; i < r.solve.locations.size(); ++i) {
        const RecoveryLocation& where = r.solve.locations[i];
        std::size_t got = 0;
        if (int e = PreadAll(r.set.par2Fds[where.file].get(), r.sums[i].get(), width,
                             where.offset + at, got);
            e || got != width)
            return r.Fail(e ? e : EIO, r.set.par2Names[where.file]);
    }
    return true;
}

// Thread t's share of the group of good slices from `g`: its stripe read into its buffer, zero
// past the file's end, and copied over where its file is being rebuilt; 0 or the error.
int ReadGood(Rebuild& r, std::size_t g, unsigned t, std::uint64_t at, std::size_t width) {
    const SliceAt& slice = r.solve.good[g + t];
    const InputFile& file = r.set.files[slice.file];
    const std::uint64_t start = slice.slice * r.set.sliceSize + at;
    const std::uint64_t want =
        file.entry.length > start ? std::min<std::uint64_t>(width, file.entry.length - start) : 0;
    std::size_t got = 0;
    if (want) {
        if (int e = PreadAll(r.inputs[slice.file].get(), r.in[t].get(), want, start, got);
            e || got != want)
            return e ? e : EIO;
        if (r.outputs.fds.count(slice.file))
            if (int e = PwriteAll(r.outputs.fds.at(slice.file), r.in[t].get(), want, start))
                return e;
    }
    std::memset(r.in[t].get() + got, 0, width - got);
    return 0;
}

// The byte range of `width` that thread t of `threads` works on, even-aligned.
std::pair<std::size_t, std::size_t> ShareOf(std::size_t width, unsigned t, unsigned threads) {
    const std::size_t lo = width * t / threads / 2 * 2;
    const std::size_t hi = t + 1 == threads ? width : width * (t + 1) / threads / 2 * 2;
    return {lo, hi};
}

// Adds the group's slices into every sum, each thread its own byte range of every sum.
void AddGroup(Rebuild& r, std::size_t g, std::size_t width) {
    const std::size_t m = r.solve.lost.size();
    const unsigned threads = r.crew.Size();
    r.crew.Run([&](unsigned t) {
        const auto [lo, hi] = ShareOf(width, t, threads);
        std::vector<std::uint16_t> factors;
        for (unsigned u = 0; u < threads && g + u < r.solve.good.size(); ++u) {
            const std::uint16_t c = ConstantOf(r.set, r.solve.good[g + u]);
            for (std::size_t e = 0; e < m; ++e)
                factors.push_back(gf16::Power(c, r.solve.exponents[e]));
        }
        const std::size_t inputs = factors.size() / std::max<std::size_t>(m, 1);
        // A block at a time, the sums' bytes of it kept in the cache.
        for (std::size_t from = lo; from < hi; from += CacheBlock) {
            const std::size_t n = std::min(CacheBlock, hi - from);
            for (std::size_t u = 0; u < inputs; ++u)
                for (std::size_t e = 0; e < m; ++e)
                    gf16::MultiplyAdd(factors[u * m + e], r.in[u].get() + from,
                                      r.sums[e].get() + from, n);
        }
    });
}

// Reads the good slices' stripe a group (a slice to a thread) at a time and adds it in.
bool AddGoodSlices(Rebuild& r, std::uint64_t at, std::size_t width, std::uint64_t toRead) {
    const unsigned threads = r.crew.Size();
    for (std::size_t g = 0; g < r.solve.good.size(); g += threads) {
        if (r.Stopped()) return false;
        std::vector<int> errors(threads, 0);
        r.crew.Run([&](unsigned t) {
            if (g + t < r.solve.good.size()) errors[t] = ReadGood(r, g, t, at, width);
        });
        for (unsigned t = 0; t < threads; ++t)
            if (errors[t])
                return r.Fail(errors[t], r.set.files[r.solve.good[g + t].file].entry.name);
        r.read += width * std::min<std::size_t>(threads, r.solve.good.size() - g);
        if (r.progress) r.progress(r.read, toRead);
        AddGroup(r, g, width);
    }
    return true;
}

// Turns the stripe's sums into the lost slices' bytes, and writes them to their files.
bool SolveStripe(Rebuild& r, std::uint64_t at, std::size_t width) {
    const std::size_t m = r.solve.lost.size();
    r.crew.Run([&](unsigned t) {
        const auto [lo, hi] = ShareOf(width, t, r.crew.Size());
        for (std::size_t c = 0; c < m; ++c) {
            std::memset(r.out[c].get() + lo, 0, hi - lo);
            for (std::size_t e = 0; e < m; ++e)
                gf16::MultiplyAdd(r.solve.matrix[c][e], r.sums[e].get() + lo, r.out[c].get() + lo,
                                  hi - lo);
        }
    });
    for (std::size_t c = 0; c < m; ++c) {
        r.lostHashes[c].Update(r.out[c].get(), width);
        const SliceAt& lost = r.solve.lost[c];
        const InputFile& file = r.set.files[lost.file];
        const std::uint64_t start = lost.slice * r.set.sliceSize + at;
        if (file.entry.length <= start) continue;
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(width, file.entry.length - start));
        if (int e = PwriteAll(r.outputs.fds.at(lost.file), r.out[c].get(), n, start))
            return r.Fail(e, r.outputs.temporary.at(lost.file));
    }
    return true;
}

// Rebuilds every lost slice into its file, and checks each against its recorded MD5.
bool RebuildAll(Rebuild& r) {
    const std::uint64_t sliceSize = r.set.sliceSize;
    const std::uint64_t toRead = sliceSize * r.solve.good.size();
    for (std::uint64_t at = 0; at < sliceSize; at += r.stripe) {
        if (r.Stopped()) return false;
        const std::size_t width =
            static_cast<std::size_t>(std::min<std::uint64_t>(r.stripe, sliceSize - at));
        if (!ReadSums(r, at, width) || !AddGoodSlices(r, at, width, toRead) ||
            !SolveStripe(r, at, width))
            return false;
    }
    for (std::size_t c = 0; c < r.solve.lost.size(); ++c) {
        const SliceAt& lost = r.solve.lost[c];
        if (r.lostHashes[c].Finish() != r.set.files[lost.file].entry.slices[lost.slice].md5)
            return r.Fail(EIO, r.set.files[lost.file].entry.name);
    }
    return true;
}

// Moves the damaged `name` to `wanted`, or where that is taken to `wanted`.1, .2 and so on:
// never over another file, a copy kept by an earlier repair or the user's own. The name it
// went to goes to `aside`; 0 or the error.
int KeepAside(platform::NativeHandle folderFd, const std::string& wanted, const std::string& name,
              std::string& aside) {
    for (unsigned n = 0; n < 1000; ++n) {
        aside = n == 0 ? wanted : wanted + "." + std::to_string(n);
        const int error = RenameWithoutReplacing(folderFd, name, aside);
        if (error != EEXIST) return error;
    }
    return EEXIST;
}

// Makes the rebuilt files whole and gives them their names, the damaged ones kept aside.
bool PlaceRebuilt(platform::NativeHandle folderFd, const std::string& base, const LoadedSet& set,
                  const Solve& solve, Outputs& outputs, RepairResult& result, Failed& failed) {
    for (auto& [f, fd] : outputs.fds) {
        int error = platform::CutTo(fd, set.files[f].entry.length);
        if (!error) error = FlushToDisk(fd);
        if (error) {
            failed = {error, outputs.temporary.at(f)};
            return false;
        }
        // Readable by others only now that it holds the fragment whole.
        GiveWrittenFileMode(fd, 0644 & DefaultFileMode());
    }
    for (std::size_t f : solve.rebuiltFiles) {
        const std::string& name = set.files[f].entry.name;
        if (set.files[f].present) {
            std::string aside;
            if (const int e = KeepAside(folderFd, KeptAsideName(base, name), name, aside)) {
                failed = {e, name};
                return false;
            }
            result.keptAside.push_back(aside);
        }
        // The name was freed just now; whatever was put there since is left alone.
        if (const int e = outputs.rebuilding.at(f).PlaceAt(name)) {
            failed = {e, name};
            return false;
        }
        result.rebuilt.push_back(name);
    }
    return true;
}

} // namespace

Message RecoveryCheck::Summary(const std::string& base) const {
    if (!found) return Format("no recovery data");
    if (!refused.empty()) return Message::Value(refused);
    if (error)
        return Message::Value((file.empty() ? "" : ShownName(file) + ": ") + ErrorText(error));
    if (Intact()) return Format("all fragments intact; %u recovery slices", slicesAvailable);
    Message text;
    if (!missing.empty()) text = Format("%s missing", List(missing, base));
    if (!damaged.empty())
        text += Message(text.Empty() ? "" : ", ") + Format("%s damaged", List(damaged, base));
    if (Repairable())
        return Format("%s; repairable with %u of the %u recovery slices", text, slicesNeeded,
                      slicesAvailable);
    return Format("%s; not repairable: %u recovery slices needed, %u there; more recovery data "
                  "is needed",
                  text, slicesNeeded, slicesAvailable);
}

RecoveryCheck CheckRecovery(platform::NativeHandle folderFd, const std::string& base,
                            unsigned threads, const std::function<bool()>& stopped,
                            const std::function<bool(std::uint64_t fragment)>& proven) {
    LoadedSet set;
    RecoveryCheck failed;
    if (!Load(folderFd, base, threads, stopped, set, failed)) return failed;
    Crew crew(Threads(threads, set.files.size()));
    return CheckLoaded(folderFd, base, set, crew, stopped, proven);
}

// Puts ".damaged." in place of the dot after the base: base.017 becomes base.damaged.017. The
// digits stay as they were, zeros included.
std::string KeptAsideName(const std::string& base, const std::string& name) {
    const std::string number = name.size() > base.size() + 1 ? name.substr(base.size() + 1) : name;
    return base + ".damaged." + number;
}

RepairResult RepairSet(platform::NativeHandle folderFd, const std::string& base,
                       unsigned threadsAsked, const std::function<bool()>& stopped,
                       const std::function<void(std::uint64_t, std::uint64_t)>& progress,
                       const std::function<bool(std::uint64_t fragment)>& proven) {
    RepairResult result;
    LoadedSet set;
    if (!Load(folderFd, base, threadsAsked, stopped, set, result.before)) {
        result.error = result.before.error;
        result.file = result.before.file;
        return result;
    }
    // One team of threads for the whole repair: the check, every stripe's reads and sums.
    Crew crew(Threads(threadsAsked));
    result.before = CheckLoaded(folderFd, base, set, crew, stopped, proven);
    const auto fail = [&](const Failed& failed) {
        result.error = failed.error;
        result.file = failed.file.empty() ? base : failed.file;
        return result;
    };
    if (result.before.error) {
        result.error = result.before.error;
        result.file = result.before.file;
        return result;
    }
    if (result.before.Intact() || !result.before.Repairable()) return result;
    Solve solve;
    if (!PlanSolve(set, solve)) return fail({EDOM, RecoveryIndexName(base)});
    Outputs outputs; // every temporary goes with it on a return before they are placed
    Failed failed;
    if (!MakeOutputs(folderFd, set, solve, outputs, failed)) return fail(failed);
    Rebuild rebuild{set, solve, outputs, crew, stopped, progress};
    SetUp(folderFd, rebuild);
    if (!RebuildAll(rebuild)) return fail(rebuild.failed);
    // The last moment a Stop leaves everything as it was.
    if (stopped && stopped()) return fail({ECANCELED, base});
    if (!PlaceRebuilt(folderFd, base, set, solve, outputs, result, failed)) return fail(failed);
    outputs.rebuilding.clear();
    platform::FlushHandle(folderFd);
    std::sort(result.rebuilt.begin(), result.rebuilt.end(), ByNumber);
    std::sort(result.keptAside.begin(), result.keptAside.end(), ByNumber);
    return result;
}

} // namespace ravelin
