// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/recovery/par2_repair.h"

#include "core/files/file_io.h"
#include "core/files/file_kind.h"
#include "core/files/output_open.h"
#include "core/job/ask_user.h"
#include "core/recovery/crew.h"
#include "core/recovery/gf16.h"
#include "core/recovery/par2_format.h"
#include "core/recovery/recovery_files.h"
#include "core/recovery/recovery_io.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace ravelin {

namespace {

inline constexpr std::size_t CacheBlock = 16384;

std::uint64_t ReadU64(const unsigned char* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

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

unsigned Threads(unsigned asked, std::size_t work) {
    return static_cast<unsigned>(std::clamp<std::size_t>(work, 1, Threads(asked)));
}

// Runs fn(t) for t in [0, threads) at once, and waits for all.
void Together(unsigned threads, const std::function<void(unsigned)>& fn) {
    Crew(threads).Run(fn);
}

struct RecoveryLocation {
    std::size_t file = 0;     // index into the set's par2 files
    std::uint64_t offset = 0; // of the slice's data
    std::uint64_t length = 0; // of the slice's data, as the packet holds it
};

struct InputFile {
    par2::FileEntry entry;
    std::uint32_t firstSlice = 0; // global index of its first input slice
    bool present = false;
    std::vector<bool> sliceGood;
};

// The set as its PAR2 files describe it.
struct LoadedSet {
    std::vector<std::string> par2Names;
    std::vector<UniqueFd> par2Fds;
    std::uint64_t sliceSize = 0;
    Md5Digest setId{};
    std::vector<InputFile> files;
    std::map<std::uint32_t, RecoveryLocation> recovery; // by exponent
    std::uint32_t sliceCount = 0;
};

// Why loading stopped: a read that failed, a Stop, or a file that is not what it claims to be.
struct LoadFailure {
    int error = 0;
    std::string file;
    std::string refused; // the one line that says why `file` is refused
};

bool IsSetPar2(const std::string& name, const std::string& base) {
    if (name == base + ".par2") return true;
    const std::string start = base + ".vol";
    return name.size() > start.size() + 5 && name.compare(0, start.size(), start) == 0 &&
           name.compare(name.size() - 5, 5, ".par2") == 0;
}

std::vector<std::string> Par2FilesOf(int folderFd, const std::string& base) {
    std::vector<std::string> names;
    const int copy = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (copy < 0) return names;
    DIR* dir = ::fdopendir(copy);
    if (!dir) {
        ::close(copy);
        return names;
    }
    while (const dirent* entry = ::readdir(dir))
        if (IsSetPar2(entry->d_name, base)) names.push_back(entry->d_name);
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    // NAME.par2 first: it holds the index and no slices.
    std::stable_partition(names.begin(), names.end(),
                          [&](const std::string& n) { return n == base + ".par2"; });
    return names;
}

// A received file is read only where it is a regular file, and never waited on: a FIFO or a
// device planted at its name is opened without blocking and then left alone.
UniqueFd OpenRegular(int folderFd, const std::string& name) {
    UniqueFd fd(::openat(folderFd, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return UniqueFd();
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

// Reads the packets of one file whose hash is right; recovery slices are hashed where they lie
// and only their place is kept. Headers are looked for through a window of the file, and the
// bytes hashed for packets that fail are bounded by the file's size, so that a file of fake
// headers costs no more than a few reads of it.
int ScanFile(int fd, std::size_t f, const std::vector<std::string>& names, bool isIndexFile,
             Scanned& scanned, const std::function<bool()>& stopped, LoadFailure& failure) {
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
    std::uint64_t at = 0;
    while (size - std::min(size, at) >= par2::HeaderLength) {
        if (at + par2::HeaderLength > windowAt + windowLength) {
            if (stopped && stopped()) return failed(ECANCELED);
            windowAt = at;
            if (int e = PreadAll(fd, window.data(), window.size(), at, windowLength))
                return failed(e);
            if (windowLength < par2::HeaderLength) break; // the file shrank meanwhile
        }
        const unsigned char* header = window.data() + (at - windowAt);
        const std::uint64_t length = ReadU64(header + 8);
        const bool isSlice = std::memcmp(header + 48, par2::RecoverySliceType, 16) == 0;
        if (std::memcmp(header, par2::Magic, 8) != 0 || length < par2::HeaderLength || length % 4 ||
            length > size - at || (isSlice && length < par2::HeaderLength + 4) ||
            (!isSlice && length > MostIndexPacket)) {
            at += 4;
            continue;
        }
        const bool isMain = std::memcmp(header + 48, par2::MainType, 16) == 0;
        const bool isDescription = std::memcmp(header + 48, par2::FileDescriptionType, 16) == 0;
        const bool isChecksums = std::memcmp(header + 48, par2::SliceChecksumType, 16) == 0;
        const bool keep = isMain || isDescription || isChecksums;
        Md5 hash;
        hash.Update(header + 32, 32);
        const Md5Digest recorded = DigestAt(header + 16);
        const Md5Digest setId = DigestAt(header + 32);
        std::vector<unsigned char> body;
        unsigned char exponent[4] = {};
        bool readFailed = false;
        for (std::uint64_t done = par2::HeaderLength; done < length;) {
            if (stopped && stopped()) return failed(ECANCELED);
            const std::size_t n =
                static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), length - done));
            std::size_t got = 0;
            if (int e = PreadAll(fd, chunk.data(), n, at + done, got)) return failed(e);
            if (got != n) {
                readFailed = true;
                break;
            }
            hash.Update(chunk.data(), n);
            if (isSlice && done == par2::HeaderLength) std::memcpy(exponent, chunk.data(), 4);
            if (keep) body.insert(body.end(), chunk.begin(), chunk.begin() + static_cast<long>(n));
            done += n;
        }
        if (readFailed || hash.Finish() != recorded) {
            wasted += length;
            if (wasted > mostWasted) return refuse("its packets overlap one another");
            at += 4;
            continue;
        }
        if (isSlice) {
            const std::uint32_t e = ReadU32(exponent);
            if (e >= 65535)
                return refuse("it holds a recovery slice of exponent " + std::to_string(e) +
                              ", beyond 65534");
            scanned.slices[setId].emplace(e, RecoveryLocation{f, at + par2::HeaderLength + 4,
                                                              length - par2::HeaderLength - 4});
        } else if (keep && !(isMain || body.size() >= 16)) {
            // A description or checksum packet too short to name its file: skipped.
        } else if (keep) {
            // Every file holds a copy of the index: copies that differ are two sets in one.
            Index& index = scanned.indexes[setId];
            std::map<Md5Digest, Kept>& packets =
                isDescription ? index.descriptions : index.checksums;
            Kept& kept = isMain ? index.main : packets[DigestAt(body.data())];
            if (!kept.body.empty() && kept.body != body) {
                const char* what = isMain ? "its main packet differs from the one in "
                                   : isDescription
                                       ? "its description of a file differs from the one in "
                                       : "its slice checksums of a file differ from those in ";
                return refuse(what + names[kept.file]);
            }
            if (kept.body.empty()) {
                if ((scanned.kept += body.size()) > MostIndexBytes)
                    return refuse("its index is larger than any set's");
                kept = {std::move(body), f};
            }
            if (isMain && isIndexFile) index.inIndexFile = true;
        }
        at += length;
    }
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
             int folderFd, std::uint64_t largestPar2, LoadedSet& set, LoadFailure& failure) {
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
        if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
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
int LoadSet(int folderFd, const std::string& base, LoadedSet& set, LoadFailure& failure,
            const std::function<bool()>& stopped) {
    set.par2Names = Par2FilesOf(folderFd, base);
    Scanned scanned;
    std::uint64_t largestPar2 = 0;
    for (std::size_t f = 0; f < set.par2Names.size(); ++f) {
        const std::string& name = set.par2Names[f];
        UniqueFd fd = OpenRegular(folderFd, name);
        if (fd.valid()) {
            largestPar2 = std::max(largestPar2, FileLength(fd.get()));
            if (int e = ScanFile(fd.get(), f, set.par2Names, name == base + ".par2", scanned,
                                 stopped, failure))
                return e;
        }
        set.par2Fds.push_back(std::move(fd));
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

// Checks every file's slices against their MD5s, a file to a thread at a time.
int CheckFiles(int folderFd, LoadedSet& set, unsigned threads, std::string& failedFile,
               const std::function<bool()>& stopped) {
    std::atomic<std::size_t> next{0};
    std::vector<int> errors(threads, 0);
    std::vector<std::string> names(threads);
    Together(threads, [&](unsigned t) {
        std::vector<unsigned char> buffer(1 << 20);
        for (std::size_t i = next++; i < set.files.size(); i = next++) {
            InputFile& file = set.files[i];
            const std::size_t slices = file.entry.slices.size();
            file.sliceGood.assign(slices, false);
            const UniqueFd fd = OpenRegular(folderFd, file.entry.name);
            file.present = fd.valid();
            if (!fd.valid()) continue;
            const std::uint64_t length = FileLength(fd.get());
            for (std::size_t s = 0; s < slices; ++s) {
                const std::uint64_t start = s * set.sliceSize;
                const std::uint64_t end = std::min(start + set.sliceSize, file.entry.length);
                if (end > length) break; // the file is short: this slice and the rest are lost
                Md5 md5;
                for (std::uint64_t at = start; at < end;) {
                    if (stopped && stopped()) {
                        errors[t] = ECANCELED;
                        return;
                    }
                    const std::size_t n =
                        static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), end - at));
                    std::size_t got = 0;
                    if (int e = PreadAll(fd.get(), buffer.data(), n, at, got); e || got != n) {
                        errors[t] = e ? e : EIO;
                        names[t] = file.entry.name;
                        return;
                    }
                    md5.Update(buffer.data(), n);
                    at += n;
                }
                std::memset(buffer.data(), 0, buffer.size());
                for (std::uint64_t pad = set.sliceSize - (end - start); pad;) {
                    if (stopped && stopped()) {
                        errors[t] = ECANCELED;
                        return;
                    }
                    const std::size_t n =
                        static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), pad));
                    md5.Update(buffer.data(), n);
                    pad -= n;
                }
                file.sliceGood[s] = md5.Finish() == file.entry.slices[s].md5;
            }
            // A file longer than recorded is damaged too, though every slice checks.
            if (length != file.entry.length && slices > 0) file.sliceGood.back() = false;
            if (slices == 0 && length != 0) file.present = false;
        }
    });
    for (unsigned t = 0; t < threads; ++t)
        if (errors[t]) {
            failedFile = names[t];
            return errors[t];
        }
    return 0;
}

// The order of the fragments' numbers, not of the ids: names of one set differ only there.
bool ByNumber(const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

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
    const std::size_t n = m.size();
    std::vector<std::vector<std::uint16_t>> inv(n, std::vector<std::uint16_t>(n, 0));
    for (std::size_t i = 0; i < n; ++i)
        inv[i][i] = 1;
    for (std::size_t col = 0; col < n; ++col) {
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
            const std::uint16_t f = m[row][col];
            for (std::size_t j = 0; j < n; ++j) {
                m[row][j] ^= gf16::Multiply(f, m[col][j]);
                inv[row][j] ^= gf16::Multiply(f, inv[col][j]);
            }
        }
    }
    m = std::move(inv);
    return true;
}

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

// Loads the set and checks its files against it; a failure or a refusal comes back in the check.
RecoveryCheck Examine(int folderFd, const std::string& base, unsigned threads,
                      const std::function<bool()>& stopped, LoadedSet& set) {
    RecoveryCheck failed;
    LoadFailure failure;
    if (int e = LoadSet(folderFd, base, set, failure, stopped)) {
        failed.found = true;
        failed.error = e;
        failed.file = failure.file;
        failed.refused = failure.refused;
        return failed;
    }
    if (set.files.empty()) return failed; // no recovery data: nothing to say, and no thread started
    if (int e =
            CheckFiles(folderFd, set, Threads(threads, set.files.size()), failed.file, stopped)) {
        failed.found = true;
        failed.error = e;
        return failed;
    }
    return Summarise(set);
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

RecoveryCheck CheckRecovery(int folderFd, const std::string& base, unsigned threads,
                            const std::function<bool()>& stopped,
                            const std::function<bool(std::uint64_t fragment)>& /*proven*/) {
    LoadedSet set;
    return Examine(folderFd, base, threads, stopped, set);
}

std::string KeptAsideName(const std::string& base, const std::string& name) {
    const std::string number = name.size() > base.size() + 1 ? name.substr(base.size() + 1) : name;
    return base + ".damaged." + number;
}

// Moves the damaged `name` to `wanted`, or where that is taken to `wanted`.1, .2 and so on:
// never over another file, a copy kept by an earlier repair or the user's own. The name it
// went to goes to `aside`; 0 or the error.
static int KeepAside(int folderFd, const std::string& wanted, const std::string& name,
                     std::string& aside) {
    for (unsigned n = 0; n < 1000; ++n) {
        aside = n == 0 ? wanted : wanted + "." + std::to_string(n);
        const int error = RenameWithoutReplacing(folderFd, name, aside);
        if (error != EEXIST) return error;
    }
    return EEXIST;
}

RepairResult RepairSet(int folderFd, const std::string& base, unsigned threadsAsked,
                       const std::function<bool()>& stopped,
                       const std::function<void(std::uint64_t, std::uint64_t)>& progress) {
    RepairResult result;
    LoadedSet set;
    const unsigned threads = Threads(threadsAsked);
    const auto fail = [&](int error, const std::string& file) {
        result.error = error;
        result.file = file;
        return result;
    };
    result.before = Examine(folderFd, base, threads, stopped, set);
    if (result.before.error) return fail(result.before.error, result.before.file);
    if (!result.before.found || result.before.Intact() || !result.before.Repairable())
        return result;

    // The lost input slices, and as many recovery slices, lowest exponents first.
    struct Lost {
        std::size_t file;
        std::size_t slice;
    };
    std::vector<Lost> lost;
    std::vector<std::size_t> rebuiltFiles;
    for (std::size_t f = 0; f < set.files.size(); ++f) {
        const InputFile& file = set.files[f];
        bool any = false;
        for (std::size_t s = 0; s < file.entry.slices.size(); ++s)
            if (!file.present || !file.sliceGood[s]) {
                lost.push_back({f, s});
                any = true;
            }
        if (any || !file.present) rebuiltFiles.push_back(f);
    }
    const std::size_t m = lost.size();
    std::vector<std::uint32_t> exponents;
    std::vector<RecoveryLocation> locations;
    for (const auto& [e, where] : set.recovery) {
        if (exponents.size() == m) break;
        exponents.push_back(e);
        locations.push_back(where);
    }
    const auto constant = [&](std::size_t f, std::size_t s) {
        return gf16::InputConstant(set.files[f].firstSlice + static_cast<std::uint32_t>(s));
    };
    std::vector<std::vector<std::uint16_t>> matrix(m, std::vector<std::uint16_t>(m));
    for (std::size_t r = 0; r < m; ++r)
        for (std::size_t c = 0; c < m; ++c)
            matrix[r][c] = gf16::Power(constant(lost[c].file, lost[c].slice), exponents[r]);
    if (!Invert(matrix)) return fail(EDOM, base + ".par2");

    // Rebuilt files are new files with no name of their own (or a temporary one, never one
    // that stood there before), given the fragment's name only once every lost slice has
    // checked.
    std::map<std::size_t, NewFile> rebuilding;
    std::map<std::size_t, int> outputs;
    std::map<std::size_t, std::string> temporary; // what a failure names
    const auto cleanUp = [&] { rebuilding.clear(); };
    for (std::size_t f : rebuiltFiles) {
        const std::string name = "." + set.files[f].entry.name + ".rebuilding";
        int error = 0;
        NewFile made = NewFile::Make(folderFd, name, true, error);
        if (!made.valid()) {
            cleanUp();
            return fail(error, name);
        }
        temporary[f] = made.TemporaryName().empty() ? name : made.TemporaryName();
        outputs[f] = made.Fd();
        rebuilding.emplace(f, std::move(made));
    }
    std::vector<UniqueFd> inputs(set.files.size());
    for (std::size_t f = 0; f < set.files.size(); ++f)
        if (set.files[f].present) inputs[f] = OpenRegular(folderFd, set.files[f].entry.name);

    // Slices already good in a file being rebuilt are copied over as they are read.
    const std::uint64_t sliceSize = set.sliceSize;
    std::uint64_t stripe = sliceSize;
    if (stripe > RecoveryMemoryBound / (2 * m + threads))
        stripe = std::max<std::uint64_t>(4096, RecoveryMemoryBound / (2 * m + threads) / 64 * 64);
    std::vector<std::unique_ptr<unsigned char[]>> sums(m), out(m), in(threads);
    for (auto& b : sums)
        b.reset(new unsigned char[stripe]);
    for (auto& b : out)
        b.reset(new unsigned char[stripe]);
    for (auto& b : in)
        b.reset(new unsigned char[stripe]);
    std::vector<Md5> lostHashes(m);
    std::vector<bool> isLost(set.sliceCount, false);
    for (const Lost& l : lost)
        isLost[set.files[l.file].firstSlice + l.slice] = true;
    struct Good {
        std::size_t file;
        std::size_t slice;
    };
    std::vector<Good> good;
    for (std::size_t f = 0; f < set.files.size(); ++f)
        for (std::size_t s = 0; s < set.files[f].entry.slices.size(); ++s)
            if (!isLost[set.files[f].firstSlice + s]) good.push_back({f, s});

    int error = 0;
    std::string errorFile;
    const std::uint64_t toRead = sliceSize * good.size();
    std::uint64_t read = 0;
    for (std::uint64_t at = 0; at < sliceSize && !error; at += stripe) {
        if (stopped && stopped()) return cleanUp(), fail(ECANCELED, base);
        const std::size_t width =
            static_cast<std::size_t>(std::min<std::uint64_t>(stripe, sliceSize - at));
        for (std::size_t r = 0; r < m; ++r) {
            std::size_t got = 0;
            const RecoveryLocation& where = locations[r];
            if (int e = PreadAll(set.par2Fds[where.file].get(), sums[r].get(), width,
                                 where.offset + at, got);
                e || got != width)
                return cleanUp(), fail(e ? e : EIO, set.par2Names[where.file]);
        }
        for (std::size_t g = 0; g < good.size() && !error; g += threads) {
            if (stopped && stopped()) return cleanUp(), fail(ECANCELED, base);
            std::vector<int> errors(threads, 0);
            Together(threads, [&](unsigned t) {
                if (g + t >= good.size()) return;
                const Good& slice = good[g + t];
                const InputFile& file = set.files[slice.file];
                const std::uint64_t start = slice.slice * sliceSize + at;
                const std::uint64_t want =
                    file.entry.length > start
                        ? std::min<std::uint64_t>(width, file.entry.length - start)
                        : 0;
                std::size_t got = 0;
                if (want) {
                    if (int e = PreadAll(inputs[slice.file].get(), in[t].get(), want, start, got);
                        e || got != want) {
                        errors[t] = e ? e : EIO;
                        return;
                    }
                    if (outputs.count(slice.file))
                        if (int e = PwriteAll(outputs.at(slice.file), in[t].get(), want, start)) {
                            errors[t] = e;
                            return;
                        }
                }
                std::memset(in[t].get() + got, 0, width - got);
            });
            for (unsigned t = 0; t < threads; ++t)
                if (errors[t] && !error) {
                    error = errors[t];
                    errorFile = set.files[good[g + t].file].entry.name;
                }
            if (error) break;
            read += width * std::min<std::size_t>(threads, good.size() - g);
            if (progress) progress(read, toRead);
            // Each thread its own byte range of every sum.
            Together(threads, [&](unsigned t) {
                const std::size_t lo = width * t / threads / 2 * 2;
                const std::size_t hi = t + 1 == threads ? width : width * (t + 1) / threads / 2 * 2;
                std::vector<std::uint16_t> factors;
                for (unsigned u = 0; u < threads && g + u < good.size(); ++u) {
                    const std::uint16_t c = constant(good[g + u].file, good[g + u].slice);
                    for (std::size_t r = 0; r < m; ++r)
                        factors.push_back(gf16::Power(c, exponents[r]));
                }
                const std::size_t inputs = factors.size() / std::max<std::size_t>(m, 1);
                // A block at a time, the sums' bytes of it kept in the cache.
                for (std::size_t from = lo; from < hi; from += CacheBlock) {
                    const std::size_t n = std::min(CacheBlock, hi - from);
                    for (std::size_t u = 0; u < inputs; ++u)
                        for (std::size_t r = 0; r < m; ++r)
                            gf16::MultiplyAdd(factors[u * m + r], in[u].get() + from,
                                              sums[r].get() + from, n);
                }
            });
        }
        if (error) break;
        Together(threads, [&](unsigned t) {
            const std::size_t lo = width * t / threads / 2 * 2;
            const std::size_t hi = t + 1 == threads ? width : width * (t + 1) / threads / 2 * 2;
            for (std::size_t c = 0; c < m; ++c) {
                std::memset(out[c].get() + lo, 0, hi - lo);
                for (std::size_t r = 0; r < m; ++r)
                    gf16::MultiplyAdd(matrix[c][r], sums[r].get() + lo, out[c].get() + lo, hi - lo);
            }
        });
        for (std::size_t c = 0; c < m && !error; ++c) {
            lostHashes[c].Update(out[c].get(), width);
            const InputFile& file = set.files[lost[c].file];
            const std::uint64_t start = lost[c].slice * sliceSize + at;
            if (file.entry.length > start) {
                const std::size_t n = static_cast<std::size_t>(
                    std::min<std::uint64_t>(width, file.entry.length - start));
                if (int e = PwriteAll(outputs.at(lost[c].file), out[c].get(), n, start)) {
                    error = e;
                    errorFile = temporary.at(lost[c].file);
                }
            }
        }
    }
    if (error) return cleanUp(), fail(error, errorFile);
    for (std::size_t c = 0; c < m; ++c)
        if (lostHashes[c].Finish() != set.files[lost[c].file].entry.slices[lost[c].slice].md5)
            return cleanUp(), fail(EIO, set.files[lost[c].file].entry.name);
    // The last moment a Stop leaves everything as it was.
    if (stopped && stopped()) return cleanUp(), fail(ECANCELED, base);
    for (auto& [f, fd] : outputs) {
        if (::ftruncate(fd, static_cast<off_t>(set.files[f].entry.length)) != 0 ||
            FlushToDisk(fd) != 0)
            return cleanUp(), fail(errno ? errno : EIO, temporary.at(f));
        // Readable by others only now that it holds the fragment whole.
        GiveWrittenFileMode(fd, 0644 & DefaultFileMode());
    }
    for (std::size_t f : rebuiltFiles) {
        const std::string& name = set.files[f].entry.name;
        if (set.files[f].present) {
            std::string aside;
            if (const int e = KeepAside(folderFd, KeptAsideName(base, name), name, aside))
                return cleanUp(), fail(e, name);
            result.keptAside.push_back(aside);
        }
        // The name was freed just now; whatever was put there since is left alone.
        if (const int e = rebuilding.at(f).PlaceAt(name)) return cleanUp(), fail(e, name);
        result.rebuilt.push_back(name);
    }
    rebuilding.clear();
    ::fsync(folderFd);
    std::sort(result.rebuilt.begin(), result.rebuilt.end(), ByNumber);
    std::sort(result.keptAside.begin(), result.keptAside.end(), ByNumber);
    return result;
}

} // namespace ravelin
