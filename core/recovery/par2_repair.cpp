// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/recovery/par2_repair.h"

#include "core/files/file_io.h"
#include "core/files/file_kind.h"
#include "core/files/output_open.h"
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

// Reads every packet of every file whose hash is right; recovery slices are hashed where
// they lie and only their place is kept.
int LoadSet(int folderFd, const std::string& base, LoadedSet& set, std::string& failedFile) {
    set.par2Names = Par2FilesOf(folderFd, base);
    struct Index {
        std::vector<unsigned char> main;
        bool inIndexFile = false;
        std::map<Md5Digest, std::vector<unsigned char>> descriptions, checksums;
    };
    std::map<Md5Digest, Index> indexes;
    std::map<Md5Digest, std::map<std::uint32_t, RecoveryLocation>> slices;
    std::vector<unsigned char> chunk(1 << 20);
    for (std::size_t f = 0; f < set.par2Names.size(); ++f) {
        const std::string& name = set.par2Names[f];
        UniqueFd fd(::openat(folderFd, name.c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd.valid()) {
            set.par2Fds.emplace_back();
            continue;
        }
        const std::uint64_t size = FileLength(fd.get());
        std::uint64_t at = 0;
        while (at + par2::HeaderLength <= size) {
            unsigned char header[par2::HeaderLength];
            std::size_t got = 0;
            if (int e = PreadAll(fd.get(), header, sizeof header, at, got)) {
                failedFile = name;
                return e;
            }
            const std::uint64_t length = ReadU64(header + 8);
            if (got != sizeof header || std::memcmp(header, par2::Magic, 8) != 0 ||
                length < par2::HeaderLength || length % 4 || length > size - at) {
                at += 4;
                continue;
            }
            const bool isSlice = std::memcmp(header + 48, par2::RecoverySliceType, 16) == 0;
            Md5 hash;
            hash.Update(header + 32, 32);
            std::vector<unsigned char> body;
            unsigned char exponent[4] = {};
            bool readFailed = false;
            for (std::uint64_t done = par2::HeaderLength; done < length;) {
                const std::size_t n =
                    static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), length - done));
                if (int e = PreadAll(fd.get(), chunk.data(), n, at + done, got)) {
                    failedFile = name;
                    return e;
                }
                if (got != n) {
                    readFailed = true;
                    break;
                }
                hash.Update(chunk.data(), n);
                if (isSlice) {
                    if (done == par2::HeaderLength && n >= 4)
                        std::memcpy(exponent, chunk.data(), 4);
                } else {
                    body.insert(body.end(), chunk.begin(), chunk.begin() + static_cast<long>(n));
                }
                done += n;
            }
            if (readFailed || hash.Finish() != DigestAt(header + 16)) {
                at += 4;
                continue;
            }
            const Md5Digest setId = DigestAt(header + 32);
            const unsigned char* type = header + 48;
            if (isSlice) {
                slices[setId].emplace(ReadU32(exponent),
                                      RecoveryLocation{f, at + par2::HeaderLength + 4});
            } else if (std::memcmp(type, par2::MainType, 16) == 0) {
                indexes[setId].main = std::move(body);
                if (name == base + ".par2") indexes[setId].inIndexFile = true;
            } else if (body.size() >= 16 && std::memcmp(type, par2::FileDescriptionType, 16) == 0) {
                indexes[setId].descriptions[DigestAt(body.data())] = std::move(body);
            } else if (body.size() >= 16 && std::memcmp(type, par2::SliceChecksumType, 16) == 0) {
                indexes[setId].checksums[DigestAt(body.data())] = std::move(body);
            }
            at += length;
        }
        set.par2Fds.push_back(std::move(fd));
    }
    // The set whose main packet NAME.par2 holds; without one (the index file lost), the one
    // with most slices. Volumes left over from an older set of the name hold another set id.
    const Index* chosen = nullptr;
    for (const auto& [id, index] : indexes) {
        if (index.main.size() < 12) continue;
        const bool better = !chosen || (index.inIndexFile != chosen->inIndexFile
                                            ? index.inIndexFile
                                            : slices[id].size() > slices[set.setId].size());
        if (better) {
            chosen = &index;
            set.setId = id;
        }
    }
    if (!chosen) return 0;
    set.sliceSize = ReadU64(chosen->main.data());
    const std::uint32_t count = ReadU32(chosen->main.data() + 8);
    if (set.sliceSize == 0 || set.sliceSize % 4 || chosen->main.size() < 12 + 16ull * count)
        return EINVAL;
    std::uint32_t next = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const Md5Digest id = DigestAt(chosen->main.data() + 12 + 16 * i);
        const auto d = chosen->descriptions.find(id);
        const auto c = chosen->checksums.find(id);
        if (d == chosen->descriptions.end() || c == chosen->checksums.end() ||
            d->second.size() < 56)
            return EINVAL; // an index without this file's packets cannot place its slices
        InputFile file;
        file.entry.id = id;
        file.entry.hashFull = DigestAt(d->second.data() + 16);
        file.entry.hash16k = DigestAt(d->second.data() + 32);
        file.entry.length = ReadU64(d->second.data() + 48);
        std::string name(d->second.begin() + 56, d->second.end());
        name.erase(std::find(name.begin(), name.end(), '\0'), name.end());
        file.entry.name = name;
        const std::uint64_t sliceCount = (file.entry.length + set.sliceSize - 1) / set.sliceSize;
        if (c->second.size() < 16 + 20 * sliceCount) return EINVAL;
        for (std::uint64_t s = 0; s < sliceCount; ++s) {
            const unsigned char* p = c->second.data() + 16 + 20 * s;
            file.entry.slices.push_back({DigestAt(p), ReadU32(p + 16)});
        }
        file.firstSlice = next;
        next += static_cast<std::uint32_t>(sliceCount);
        set.files.push_back(std::move(file));
    }
    if (next > gf16::MaxInputSlices) return EINVAL;
    set.sliceCount = next;
    set.recovery = std::move(slices[set.setId]);
    return 0;
}

// Checks every file's slices against their MD5s, a file to a thread at a time.
int CheckFiles(int folderFd, LoadedSet& set, unsigned threads, std::string& failedFile) {
    std::atomic<std::size_t> next{0};
    std::vector<int> errors(threads, 0);
    std::vector<std::string> names(threads);
    Together(threads, [&](unsigned t) {
        std::vector<unsigned char> buffer(1 << 20);
        for (std::size_t i = next++; i < set.files.size(); i = next++) {
            InputFile& file = set.files[i];
            const std::size_t slices = file.entry.slices.size();
            file.sliceGood.assign(slices, false);
            UniqueFd fd(::openat(folderFd, file.entry.name.c_str(), O_RDONLY | O_CLOEXEC));
            file.present = fd.valid();
            if (!fd.valid()) continue;
            struct stat st {};
            if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
                file.present = false;
                continue;
            }
            const std::uint64_t length = static_cast<std::uint64_t>(st.st_size);
            for (std::size_t s = 0; s < slices; ++s) {
                const std::uint64_t start = s * set.sliceSize;
                const std::uint64_t end = std::min(start + set.sliceSize, file.entry.length);
                if (end > length) break; // the file is short: this slice and the rest are lost
                Md5 md5;
                for (std::uint64_t at = start; at < end;) {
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
                std::memset(buffer.data(), 0, std::min<std::size_t>(buffer.size(), 4096));
                for (std::uint64_t pad = set.sliceSize - (end - start); pad;) {
                    const std::size_t n =
                        static_cast<std::size_t>(std::min<std::uint64_t>(4096, pad));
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

std::string List(const std::vector<std::string>& names, const std::string& base) {
    std::string text = names.size() == 1 ? "fragment " : "fragments ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) text += i + 1 == names.size() ? " and " : ", ";
        text += NumberOf(names[i], base);
    }
    return text;
}

} // namespace

std::string RecoveryCheck::Summary(const std::string& base) const {
    if (!found) return "no recovery data";
    if (Intact())
        return "all fragments intact; " + std::to_string(slicesAvailable) + " recovery slices";
    std::string text;
    if (!missing.empty()) text = List(missing, base) + " missing";
    if (!damaged.empty()) text += (text.empty() ? "" : ", ") + List(damaged, base) + " damaged";
    if (Repairable())
        return text + "; repairable with " + std::to_string(slicesNeeded) + " of the " +
               std::to_string(slicesAvailable) + " recovery slices";
    return text + "; not repairable: " + std::to_string(slicesNeeded) +
           " recovery slices needed, " + std::to_string(slicesAvailable) +
           " there; more recovery data is needed";
}

RecoveryCheck CheckRecovery(int folderFd, const std::string& base, unsigned threads) {
    LoadedSet set;
    RecoveryCheck failed;
    if ((failed.error = LoadSet(folderFd, base, set, failed.file)) != 0) {
        failed.found = true;
        return failed;
    }
    if (set.files.empty()) return failed; // no recovery data: nothing to say, and no thread started
    if ((failed.error =
             CheckFiles(folderFd, set, Threads(threads, set.files.size()), failed.file)) != 0) {
        failed.found = true;
        return failed;
    }
    return Summarise(set);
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

RepairResult RepairSet(int folderFd, const std::string& base, unsigned threadsAsked) {
    RepairResult result;
    LoadedSet set;
    const unsigned threads = Threads(threadsAsked);
    const auto fail = [&](int error, const std::string& file) {
        result.error = error;
        result.file = file;
        return result;
    };
    if (int e = LoadSet(folderFd, base, set, result.file)) {
        result.before.found = true;
        result.before.error = e;
        return fail(e, result.file);
    }
    if (set.files.empty()) return result;
    if (int e = CheckFiles(folderFd, set, threads, result.file)) {
        result.before.found = true;
        result.before.error = e;
        return fail(e, result.file);
    }
    result.before = Summarise(set);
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
        if (set.files[f].present)
            inputs[f] =
                UniqueFd(::openat(folderFd, set.files[f].entry.name.c_str(), O_RDONLY | O_CLOEXEC));

    // Slices already good in a file being rebuilt are copied over as they are read.
    const std::uint64_t sliceSize = set.sliceSize;
    std::uint64_t stripe = sliceSize;
    if ((2 * m + threads) * stripe > RecoveryMemoryBound)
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
    for (std::uint64_t at = 0; at < sliceSize && !error; at += stripe) {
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
