// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/recovery/recovery_files.h"

#include "core/files/file_io.h"
#include "core/files/set_file_names.h"
#include "core/recovery/crew.h"
#include "core/recovery/gf16.h"
#include "core/recovery/par2_format.h"
#include "core/recovery/recovery_io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace ravelin {

namespace {

inline constexpr const char* Creator = "Created by Ravelin";
// Bytes of each slice worked on at once: K of them and the inputs' fit in a core's L2.
inline constexpr std::size_t CacheBlock = 16384;

struct Fragment {
    std::string name;
    UniqueFd fd;
    std::uint64_t length = 0;
    Md5 full;
    Md5 slice; // only for a fragment shorter than the slice: the padding makes it differ
    std::uint32_t crc = 0;
    std::uint16_t constant = 0;
};

int RemoveOldVolumes(int folderFd, const std::string& base) {
    const int copy = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (copy < 0) return errno;
    DIR* dir = ::fdopendir(copy);
    if (!dir) {
        const int e = errno;
        ::close(copy);
        return e;
    }
    std::vector<std::string> old;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (IsRecoveryVolumeName(base, name)) old.push_back(name);
    }
    ::closedir(dir);
    for (const std::string& name : old)
        if (::unlinkat(folderFd, name.c_str(), 0) != 0 && errno != ENOENT) return errno;
    return 0;
}

} // namespace

RecoveryResult WriteRecoveryFiles(int folderFd, const std::string& base,
                                  const std::vector<std::string>& names,
                                  const RecoveryOptions& options) {
    RecoveryResult result;
    MadeRecoveryFiles created(folderFd);
    if (names.empty() || names.size() > gf16::MaxInputSlices || options.slices == 0 ||
        options.slices > 65535)
        return created.Failed(EINVAL, base);

    // Open every fragment and hash its first 16 KiB: the ids, sorted, give each fragment
    // its place in the set and so its constant.
    std::vector<Fragment> fragments(names.size());
    std::uint64_t longest = 0;
    {
        std::vector<unsigned char> head(par2::IdPrefix);
        for (std::size_t i = 0; i < names.size(); ++i) {
            Fragment& f = fragments[i];
            f.name = names[i];
            f.fd = UniqueFd(::openat(folderFd, names[i].c_str(), O_RDONLY | O_CLOEXEC));
            if (!f.fd.valid()) return created.Failed(errno, names[i]);
            struct stat st {};
            if (::fstat(f.fd.get(), &st) != 0) return created.Failed(errno, names[i]);
            f.length = static_cast<std::uint64_t>(st.st_size);
            longest = std::max(longest, f.length);
        }
    }
    if (longest == 0) return created.Failed(EINVAL, names.front());
    par2::SetIndex index;
    index.sliceSize = (longest + 3) / 4 * 4;
    {
        std::vector<unsigned char> head(par2::IdPrefix);
        for (Fragment& f : fragments) {
            std::size_t got = 0;
            if (int e = PreadAll(f.fd.get(), head.data(), head.size(), 0, got))
                return created.Failed(e, f.name);
            par2::FileEntry entry;
            entry.hash16k = Md5::Of(head.data(), got);
            entry.length = f.length;
            entry.name = f.name;
            entry.id = par2::FileId(entry.hash16k, entry.length, entry.name);
            index.files.push_back(std::move(entry));
        }
    }
    const std::vector<std::size_t> order = par2::MainOrder(index.files);
    for (std::size_t place = 0; place < order.size(); ++place)
        fragments[order[place]].constant = gf16::InputConstant(static_cast<std::uint32_t>(place));
    {
        std::vector<par2::FileEntry> sorted;
        for (std::size_t i : order)
            sorted.push_back(index.files[i]);
        index.files = std::move(sorted);
    }
    const Md5Digest setId = index.SetId();

    // The stripe: the whole slice where K slices and a stripe of each thread's fragment
    // fit the bound, else the most that does, in whole 64-byte steps of the kernels.
    const std::uint32_t k = options.slices;
    unsigned threads = options.threads ? options.threads : Crew::DefaultSize();
    threads = static_cast<unsigned>(std::min<std::size_t>(threads, fragments.size()));
    std::uint64_t stripe = index.sliceSize;
    if ((k + threads) * stripe > options.memoryBound)
        stripe = std::max<std::uint64_t>(4096, options.memoryBound / (k + threads) / 64 * 64);
    stripe = std::min(stripe, index.sliceSize);

    const std::vector<par2::Volume> volumes = par2::VolumeLayout(base, k);
    // Volumes of an older set of this name would hold slices of other data under names that
    // par2 and a repair read as this set's.
    if (int e = RemoveOldVolumes(folderFd, base)) return created.Failed(e, base + ".vol*.par2");
    std::vector<UniqueFd> volumeFds;
    for (const par2::Volume& v : volumes) {
        int error = 0;
        volumeFds.push_back(NewRecoveryFile(folderFd, v.name, error));
        if (!volumeFds.back().valid()) return created.Failed(error, v.name);
        created.Add(v.name);
    }
    const std::uint64_t packetLength = par2::HeaderLength + 4 + index.sliceSize;
    // Slice e lives in the volume holding its exponent, after the slices before it there.
    std::vector<std::size_t> volumeOf(k);
    std::vector<std::uint64_t> offsetOf(k);
    for (std::size_t v = 0; v < volumes.size(); ++v)
        for (std::uint32_t n = 0; n < volumes[v].count; ++n) {
            volumeOf[volumes[v].firstExponent + n] = v;
            offsetOf[volumes[v].firstExponent + n] = n * packetLength;
        }
    std::vector<Md5> sliceHashes(k);
    for (std::uint32_t e = 0; e < k; ++e)
        par2::RecoveryHashStart(setId, e, sliceHashes[e]);

    std::vector<std::unique_ptr<unsigned char[]>> out(k);
    for (auto& o : out)
        o.reset(new unsigned char[stripe]);
    std::vector<std::unique_ptr<unsigned char[]>> in(threads);
    for (auto& b : in)
        b.reset(new unsigned char[stripe]);

    // Each round: every thread reads and hashes one fragment's stripe into its buffer, then
    // every thread adds all those buffers into its own byte range of the K slices.
    std::uint64_t at = 0;
    std::size_t group = 0; // the first fragment of the round
    std::size_t width = 0; // bytes of this stripe
    std::vector<int> errors(threads, 0);
    // The multipliers of the round's fragments, K for each: made once for the round by the
    // thread that reads the fragment, instead of by every multiply-add call.
    std::vector<gf16::Multiplier> multipliers(static_cast<std::size_t>(threads) * k);
    const auto readPart = [&](unsigned t) {
        const std::size_t i = group + t;
        if (i >= fragments.size()) return;
        Fragment& f = fragments[i];
        std::uint16_t factor = 1;
        for (std::uint32_t e = 0; e < k; ++e) {
            multipliers[static_cast<std::size_t>(t) * k + e] = gf16::Prepare(factor);
            factor = gf16::Multiply(factor, f.constant);
        }
        unsigned char* b = in[t].get();
        std::size_t got = 0;
        const std::uint64_t want =
            f.length > at ? std::min<std::uint64_t>(width, f.length - at) : 0;
        if (want) {
            if (int e = PreadAll(f.fd.get(), b, want, at, got)) {
                errors[t] = e;
                return;
            }
            if (got != want) {
                errors[t] = EIO; // the fragment changed under us
                return;
            }
        }
        std::memset(b + got, 0, width - got);
        f.full.Update(b, got);
        if (f.length < index.sliceSize) f.slice.Update(b, width);
        f.crc = static_cast<std::uint32_t>(::crc32(f.crc, b, static_cast<uInt>(width)));
    };
    const auto addPart = [&](unsigned t) {
        const std::size_t lo = width * t / threads / 2 * 2;
        const std::size_t hi = t + 1 == threads ? width : width * (t + 1) / threads / 2 * 2;
        if (hi <= lo) return;
        const unsigned inputs =
            static_cast<unsigned>(std::min<std::size_t>(threads, fragments.size() - group));
        // A block at a time, so that the K slices' bytes of it stay in the cache while every
        // input is added in, instead of K whole slices streaming through memory per input. The
        // first round clears the block first: each thread its own range, where it is about to
        // be used, instead of the whole slices on one thread.
        for (std::size_t from = lo; from < hi; from += CacheBlock) {
            const std::size_t n = std::min(CacheBlock, hi - from);
            if (group == 0)
                for (std::uint32_t e = 0; e < k; ++e)
                    std::memset(out[e].get() + from, 0, n);
            for (unsigned g = 0; g < inputs; ++g)
                for (std::uint32_t e = 0; e < k; ++e)
                    gf16::MultiplyAdd(multipliers[static_cast<std::size_t>(g) * k + e],
                                      in[g].get() + from, out[e].get() + from, n);
        }
    };
    // Each slice of the stripe is hashed and written by one thread of the crew.
    std::vector<int> sliceErrors(k, 0);
    const auto storeSlice = [&](unsigned e) {
        sliceHashes[e].Update(out[e].get(), width);
        sliceErrors[e] = PwriteAll(volumeFds[volumeOf[e]].get(), out[e].get(), width,
                                   offsetOf[e] + par2::HeaderLength + 4 + at);
    };

    {
        Crew crew(threads);
        for (at = 0; at < index.sliceSize; at += width) {
            width = static_cast<std::size_t>(std::min<std::uint64_t>(stripe, index.sliceSize - at));
            for (group = 0; group < fragments.size(); group += threads) {
                crew.Run(readPart);
                for (unsigned t = 0; t < threads; ++t)
                    if (errors[t]) return created.Failed(errors[t], fragments[group + t].name);
                crew.Run(addPart);
                if (options.stopped && options.stopped())
                    return created.Failed(ECANCELED, RecoveryIndexName(base));
            }
            crew.RunTasks(k, storeSlice);
            for (std::uint32_t e = 0; e < k; ++e)
                if (sliceErrors[e])
                    return created.Failed(sliceErrors[e], volumes[volumeOf[e]].name);
        }
    }

    for (std::size_t i = 0; i < fragments.size(); ++i) {
        Fragment& f = fragments[i];
        par2::FileEntry& entry = index.files[static_cast<std::size_t>(
            std::find(order.begin(), order.end(), i) - order.begin())];
        entry.hashFull = f.full.Finish();
        const Md5Digest sliceMd5 = f.length < index.sliceSize ? f.slice.Finish() : entry.hashFull;
        entry.slices.push_back({sliceMd5, f.crc});
    }
    const std::vector<unsigned char> indexPackets = par2::IndexPackets(index, Creator);
    for (std::uint32_t e = 0; e < k; ++e) {
        const auto header = par2::RecoveryHeader(setId, e, index.sliceSize, sliceHashes[e]);
        const std::size_t v = volumeOf[e];
        if (int error = PwriteAll(volumeFds[v].get(), header.data(), header.size(), offsetOf[e]))
            return created.Failed(error, volumes[v].name);
    }
    const std::string indexName = RecoveryIndexName(base);
    int opened = 0;
    UniqueFd indexFd = NewRecoveryFile(folderFd, indexName, opened);
    if (!indexFd.valid()) return created.Failed(opened, indexName);
    created.Add(indexName);
    if (int error = PwriteAll(indexFd.get(), indexPackets.data(), indexPackets.size(), 0))
        return created.Failed(error, indexName);
    GiveRecoveryFileMode(indexFd.get());
    if (int error = options.flush ? FlushToDisk(indexFd.get()) : 0)
        return created.Failed(error, indexName);
    if (int error = indexFd.Close()) return created.Failed(error, indexName);
    result.written.push_back(indexName);
    for (std::size_t v = 0; v < volumes.size(); ++v) {
        const std::uint64_t end = volumes[v].count * packetLength;
        if (int error =
                PwriteAll(volumeFds[v].get(), indexPackets.data(), indexPackets.size(), end))
            return created.Failed(error, volumes[v].name);
        GiveRecoveryFileMode(volumeFds[v].get());
        if (int error = options.flush ? FlushToDisk(volumeFds[v].get()) : 0)
            return created.Failed(error, volumes[v].name);
        if (int error = volumeFds[v].Close()) return created.Failed(error, volumes[v].name);
        result.written.push_back(volumes[v].name);
    }
    return result;
}

} // namespace ravelin

namespace ravelin {

std::uint32_t RecoverySliceCount(std::uint32_t k, bool percent, std::uint64_t fragments) {
    if (k == 0 || !percent) return k;
    const std::uint64_t slices = (fragments * k + 99) / 100;
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(slices, 1, 65535));
}

} // namespace ravelin
