// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/recovery/recovery_files.h"

#include "core/files/file_io.h"
#include "core/files/folder_listing.h"
#include "core/files/set_file_names.h"
#include "core/platform/byte_io.h"
#include "core/platform/file_calls.h"
#include "core/recovery/crew.h"
#include "core/recovery/gf16.h"
#include "core/recovery/par2_format.h"
#include "core/recovery/recovery_io.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <zlib.h>

namespace ravelin {

namespace {

inline constexpr const char* Creator = "Created by Ravelin";
// Bytes of each slice worked on at once: K of them and the inputs' fit in a core's L2.
inline constexpr std::size_t CacheBlock = 16384;
// What the slices and the fragments' stripes of a round take at most where the bound allows
// more: stripes of a few MiB keep a round in the cache from its read to its multiply-adds.
inline constexpr std::uint64_t WorkingSet = std::uint64_t{64} << 20;
// Stripes narrower than this cost more in calls than they save; many slices may take more
// than the working set to keep them (up to the bound).
inline constexpr std::uint64_t NarrowestStripe = std::uint64_t{1} << 20;
// What the round's prepared multipliers take at most.
inline constexpr std::size_t MultiplierBudget = std::size_t{32} << 20;

// Lives across all stripes: the two hashes and the CRC grow by one stripe at a time, so stripes
// must be read in ascending order.
struct Fragment {
    std::string name;
    UniqueFd fd;
    std::uint64_t length = 0;
    Md5 full;
    Md5 slice; // only for a fragment shorter than the slice: the padding makes it differ
    // Runs over the zero padding too, unlike `full`.
    std::uint32_t crc = 0;
    std::uint16_t constant = 0;
};

struct Fault {
    int error = 0;
    std::string file;
};

// The set as the recovery files describe it: the index holds the files in the main packet's
// order, `place[i]` is fragment i's place there.
struct SetPlan {
    std::vector<Fragment> fragments;
    par2::SetIndex index;
    std::vector<std::size_t> place;
    Md5Digest setId{};
};

// The volume files, open; slice e lives in the volume holding its exponent, after the
// slices before it there.
struct VolumeFiles {
    std::vector<par2::Volume> layout;
    std::vector<UniqueFd> fds;
    std::vector<std::size_t> volumeOf;
    std::vector<std::uint64_t> offsetOf;
    std::uint64_t packetLength = 0;
};

// How the work is cut: the crew's threads, the fragments read in a round (enough that their
// MD5s, eight side by side, keep every thread busy beside the multiply-adds), and the bytes
// of each slice computed in one pass over all the fragments.
struct Shape {
    unsigned threads = 1;
    std::size_t group = 1;
    std::uint64_t stripe = 0;
};

Shape ShapeOf(const RecoveryOptions& options, std::size_t fragments, std::uint32_t k,
              std::uint64_t sliceSize) {
    Shape shape;
    const unsigned threads = options.threads ? options.threads : Crew::DefaultSize();
    shape.threads = static_cast<unsigned>(std::min<std::size_t>(threads, fragments));
    const std::size_t wanted = 8 * ((shape.threads * 5 + 7) / 8);
    const std::size_t multipliers = MultiplierBudget / (sizeof(gf16::Multiplier) * k);
    shape.group =
        std::min(fragments, std::max<std::size_t>(shape.threads, std::min(wanted, multipliers)));
    // The whole slice where K slices and the round's stripes fit, else as few stripes as do,
    // of about equal widths in whole 64-byte steps of the kernels.
    const std::uint64_t budget =
        std::min(options.memoryBound, std::max(WorkingSet, (k + shape.group) * NarrowestStripe));
    shape.stripe = sliceSize;
    if ((k + shape.group) * sliceSize > budget) {
        const std::uint64_t widest =
            std::max<std::uint64_t>(4096, budget / (k + shape.group) / 64 * 64);
        const std::uint64_t count = (sliceSize + widest - 1) / widest;
        shape.stripe = std::min(widest, ((sliceSize + count - 1) / count + 63) / 64 * 64);
    }
    shape.stripe = std::min(shape.stripe, sliceSize);
    return shape;
}

// Tasks 0 … count - 1 on the crew, each thread taking the next one left, so that long and
// short tasks even out.
void RunShared(Crew& crew, std::size_t count, const std::function<void(std::size_t)>& task) {
    std::atomic<std::size_t> next{0};
    crew.Run([&](unsigned) {
        for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;)
            task(i);
    });
}

int RemoveOldVolumes(platform::NativeHandle folderFd, const std::string& base) {
    const FolderListing listing = ListFolder(folderFd);
    if (listing.error) return listing.error;
    for (const std::string& name : listing.names) {
        if (!IsRecoveryVolumeName(base, name)) continue;
        const int error = platform::RemoveAt(folderFd, name);
        if (error && error != ENOENT) return error;
    }
    return 0;
}

Fault OpenFragments(platform::NativeHandle folderFd, const std::vector<std::string>& names,
                    SetPlan& set) {
    set.fragments.resize(names.size());
    std::uint64_t longest = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        Fragment& f = set.fragments[i];
        f.name = names[i];
        if (int e = platform::OpenAt(folderFd, names[i], platform::OpenAs::Read, f.fd))
            return {e, names[i]};
        if (int e = platform::LengthOf(f.fd.get(), f.length)) return {e, names[i]};
        longest = std::max(longest, f.length);
    }
    if (longest == 0) return {EINVAL, names.front()};
    set.index.sliceSize = (longest + 3) / 4 * 4;
    return {};
}

// Hashes every fragment's first 16 KiB: the ids, sorted, give each fragment its place in the
// set and so its constant.
Fault PlaceFragments(SetPlan& set) {
    std::vector<unsigned char> head(par2::IdPrefix);
    for (Fragment& f : set.fragments) {
        std::size_t got = 0;
        if (int e = PreadAll(f.fd.get(), head.data(), head.size(), 0, got)) return {e, f.name};
        par2::FileEntry entry;
        entry.hash16k = Md5::Of(head.data(), got);
        entry.length = f.length;
        entry.name = f.name;
        entry.id = par2::FileId(entry.hash16k, entry.length, entry.name);
        set.index.files.push_back(std::move(entry));
    }
    const std::vector<std::size_t> order = par2::MainOrder(set.index.files);
    std::vector<par2::FileEntry> sorted;
    set.place.resize(order.size());
    for (std::size_t place = 0; place < order.size(); ++place) {
        set.fragments[order[place]].constant =
            gf16::InputConstant(static_cast<std::uint32_t>(place));
        set.place[order[place]] = place;
        sorted.push_back(set.index.files[order[place]]);
    }
    set.index.files = std::move(sorted);
    set.setId = set.index.SetId();
    return {};
}

Fault OpenVolumes(platform::NativeHandle folderFd, const std::string& base, std::uint32_t k,
                  const SetPlan& set, MadeRecoveryFiles& created, VolumeFiles& volumes) {
    volumes.layout = par2::VolumeLayout(base, k);
    // Volumes of an older set of this name would hold slices of other data under names that
    // par2 and a repair read as this set's.
    if (int e = RemoveOldVolumes(folderFd, base)) return {e, base + ".vol*.par2"};
    for (const par2::Volume& v : volumes.layout) {
        int error = 0;
        volumes.fds.push_back(NewRecoveryFile(folderFd, v.name, error));
        if (!volumes.fds.back().valid()) return {error, v.name};
        created.Add(v.name);
    }
    volumes.packetLength = par2::HeaderLength + 4 + set.index.sliceSize;
    volumes.volumeOf.resize(k);
    volumes.offsetOf.resize(k);
    for (std::size_t v = 0; v < volumes.layout.size(); ++v)
        for (std::uint32_t n = 0; n < volumes.layout[v].count; ++n) {
            volumes.volumeOf[volumes.layout[v].firstExponent + n] = v;
            volumes.offsetOf[volumes.layout[v].firstExponent + n] = n * volumes.packetLength;
        }
    return {};
}

// The K recovery slices, computed a stripe of each at a time. Each pass over the fragments
// goes a round of `group` fragments at a time: the crew reads them (with their CRCs) side by
// side, then hashes them eight side by side while it adds them into the slices a cache block
// at a time. A stripe's slices are hashed and written while the next pass reads.
class SliceWork {
  public:
    SliceWork(SetPlan& set, VolumeFiles& volumes, std::uint32_t k, const Shape& shape);
    Fault Run(const std::function<bool()>& stopped, const std::string& base);
    // The slices' MD5s, for their packets' headers.
    std::vector<Md5>& SliceHashes() { return sliceHashes_; }

  private:
    void ReadInput(std::size_t slot);
    void HashInputs(std::size_t laneTask);
    void AddBlock(std::size_t block);
    void Store(std::size_t task);
    std::size_t StoreTasks() const { return storeWidth_ ? (k_ + 7) / 8 + k_ : 0; }
    Fault RunRound(Crew& crew, const std::function<bool()>& stopped);

    SetPlan& set_;
    VolumeFiles& volumes_;
    std::uint32_t k_;
    Shape shape_;
    std::vector<std::unique_ptr<unsigned char[]>> out_, in_;
    std::vector<gf16::Multiplier> multipliers_; // K for each slot of the round
    std::vector<int> readErrors_, writeErrors_;
    std::vector<std::size_t>
        whole_; // the round's slots whose stripe is whole, to hash side by side
    std::vector<Md5> sliceHashes_;
    std::uint64_t at_ = 0;      // of the stripe in every slice
    std::size_t width_ = 0;     // of the stripe
    std::size_t group_ = 0;     // the round's first fragment
    std::size_t inputs_ = 0;    // fragments in the round
    std::uint64_t storeAt_ = 0; // the stripe waiting to be stored, if storeWidth_
    std::size_t storeWidth_ = 0;
};

SliceWork::SliceWork(SetPlan& set, VolumeFiles& volumes, std::uint32_t k, const Shape& shape)
    : set_(set), volumes_(volumes), k_(k), shape_(shape), out_(k), in_(shape.group),
      multipliers_(shape.group * k), readErrors_(shape.group), writeErrors_(k), sliceHashes_(k) {
    // Never value-initialised: each block is cleared by the thread about to add into it.
    for (auto& o : out_)
        o.reset(new unsigned char[shape.stripe]);
    for (auto& b : in_)
        b.reset(new unsigned char[shape.stripe]);
    for (std::uint32_t e = 0; e < k; ++e)
        par2::RecoveryHashStart(set.setId, e, sliceHashes_[e]);
}

void SliceWork::ReadInput(std::size_t slot) {
    Fragment& f = set_.fragments[group_ + slot];
    std::uint16_t factor = 1;
    for (std::uint32_t e = 0; e < k_; ++e) {
        multipliers_[slot * k_ + e] = gf16::Prepare(factor);
        factor = gf16::Multiply(factor, f.constant);
    }
    unsigned char* b = in_[slot].get();
    std::size_t got = 0;
    const std::uint64_t want = f.length > at_ ? std::min<std::uint64_t>(width_, f.length - at_) : 0;
    readErrors_[slot] = 0;
    if (want) {
        int error = PreadAll(f.fd.get(), b, want, at_, got);
        if (!error && got != want) error = EIO; // the fragment changed under us
        readErrors_[slot] = error;
        if (error) return;
    }
    std::memset(b + got, 0, width_ - got);
    // A whole stripe is hashed side by side with the round's others.
    if (got < width_) f.full.Update(b, got);
    if (f.length < set_.index.sliceSize) f.slice.Update(b, width_);
    f.crc = static_cast<std::uint32_t>(::crc32(f.crc, b, static_cast<uInt>(width_)));
}

void SliceWork::HashInputs(std::size_t laneTask) {
    Md5* streams[8];
    const unsigned char* data[8];
    const std::size_t first = laneTask * 8;
    const std::size_t count = std::min<std::size_t>(8, whole_.size() - first);
    for (std::size_t l = 0; l < count; ++l) {
        streams[l] = &set_.fragments[group_ + whole_[first + l]].full;
        data[l] = in_[whole_[first + l]].get();
    }
    Md5::UpdateSideBySide(streams, data, count, width_);
}

void SliceWork::AddBlock(std::size_t block) {
    // A block at a time, so that the K slices' bytes of it stay in the cache while every input
    // is added in, instead of K whole slices streaming through memory per input.
    const std::size_t from = block * CacheBlock;
    const std::size_t n = std::min(CacheBlock, width_ - from);
    if (group_ == 0)
        for (std::uint32_t e = 0; e < k_; ++e)
            std::memset(out_[e].get() + from, 0, n);
    for (std::size_t g = 0; g < inputs_; ++g)
        for (std::uint32_t e = 0; e < k_; ++e)
            gf16::MultiplyAdd(multipliers_[g * k_ + e], in_[g].get() + from, out_[e].get() + from,
                              n);
}

void SliceWork::Store(std::size_t task) {
    const std::size_t hashTasks = (k_ + 7) / 8;
    if (task < hashTasks) {
        Md5* streams[8];
        const unsigned char* data[8];
        const std::size_t count = std::min<std::size_t>(8, k_ - task * 8);
        for (std::size_t l = 0; l < count; ++l) {
            streams[l] = &sliceHashes_[task * 8 + l];
            data[l] = out_[task * 8 + l].get();
        }
        Md5::UpdateSideBySide(streams, data, count, storeWidth_);
        return;
    }
    const std::size_t e = task - hashTasks;
    writeErrors_[e] =
        PwriteAll(volumes_.fds[volumes_.volumeOf[e]].get(), out_[e].get(), storeWidth_,
                  volumes_.offsetOf[e] + par2::HeaderLength + 4 + storeAt_);
}

// One round: its reads (beside the storing of the stripe before, on a pass's first round),
// then its hashes beside its multiply-adds. A Stop is asked for between the two as well.
Fault SliceWork::RunRound(Crew& crew, const std::function<bool()>& stopped) {
    const std::size_t stores = group_ == 0 ? StoreTasks() : 0;
    RunShared(crew, inputs_ + stores, [&](std::size_t task) {
        if (task < inputs_)
            ReadInput(task);
        else
            Store(task - inputs_);
    });
    for (std::size_t slot = 0; slot < inputs_; ++slot)
        if (readErrors_[slot]) return {readErrors_[slot], set_.fragments[group_ + slot].name};
    for (std::uint32_t e = 0; stores && e < k_; ++e)
        if (writeErrors_[e]) return {writeErrors_[e], volumes_.layout[volumes_.volumeOf[e]].name};
    if (stores) storeWidth_ = 0;
    if (stopped && stopped()) return {ECANCELED, ""};
    whole_.clear();
    for (std::size_t slot = 0; slot < inputs_; ++slot) {
        const Fragment& f = set_.fragments[group_ + slot];
        if (f.length >= at_ + width_) whole_.push_back(slot);
    }
    const std::size_t hashes = (whole_.size() + 7) / 8;
    const std::size_t blocks = (width_ + CacheBlock - 1) / CacheBlock;
    RunShared(crew, hashes + blocks, [&](std::size_t task) {
        if (task < hashes)
            HashInputs(task);
        else
            AddBlock(task - hashes);
    });
    return {};
}

Fault SliceWork::Run(const std::function<bool()>& stopped, const std::string& base) {
    Crew crew(shape_.threads);
    const std::uint64_t sliceSize = set_.index.sliceSize;
    const std::size_t count = set_.fragments.size();
    for (at_ = 0; at_ < sliceSize; at_ += width_) {
        width_ = static_cast<std::size_t>(std::min<std::uint64_t>(shape_.stripe, sliceSize - at_));
        for (group_ = 0; group_ < count; group_ += shape_.group) {
            inputs_ = std::min(shape_.group, count - group_);
            if (Fault fault = RunRound(crew, stopped); fault.error)
                return fault.error == ECANCELED ? Fault{ECANCELED, RecoveryIndexName(base)} : fault;
            if (stopped && stopped()) return {ECANCELED, RecoveryIndexName(base)};
        }
        storeAt_ = at_;
        storeWidth_ = width_;
    }
    RunShared(crew, StoreTasks(), [&](std::size_t task) { Store(task); });
    for (std::uint32_t e = 0; e < k_; ++e)
        if (writeErrors_[e]) return {writeErrors_[e], volumes_.layout[volumes_.volumeOf[e]].name};
    return {};
}

// Each fragment's MD5s and CRC into its entry of the index.
void FinishEntries(SetPlan& set) {
    for (std::size_t i = 0; i < set.fragments.size(); ++i) {
        Fragment& f = set.fragments[i];
        par2::FileEntry& entry = set.index.files[set.place[i]];
        entry.hashFull = f.full.Finish();
        const Md5Digest sliceMd5 =
            f.length < set.index.sliceSize ? f.slice.Finish() : entry.hashFull;
        entry.slices.push_back({sliceMd5, f.crc});
    }
}

// The packets' headers, then NAME.par2, then the index at the end of every volume; each file
// given its mode, flushed where asked, and closed.
Fault WriteIndexAndEnds(platform::NativeHandle folderFd, const std::string& base,
                        const SetPlan& set, VolumeFiles& volumes, std::vector<Md5>& sliceHashes,
                        bool flush, MadeRecoveryFiles& created, RecoveryResult& result) {
    const std::vector<unsigned char> packets = par2::IndexPackets(set.index, Creator);
    for (std::uint32_t e = 0; e < sliceHashes.size(); ++e) {
        const auto header = par2::RecoveryHeader(set.setId, e, set.index.sliceSize, sliceHashes[e]);
        const std::size_t v = volumes.volumeOf[e];
        if (int error =
                PwriteAll(volumes.fds[v].get(), header.data(), header.size(), volumes.offsetOf[e]))
            return {error, volumes.layout[v].name};
    }
    const std::string indexName = RecoveryIndexName(base);
    int opened = 0;
    UniqueFd indexFd = NewRecoveryFile(folderFd, indexName, opened);
    if (!indexFd.valid()) return {opened, indexName};
    created.Add(indexName);
    if (int error = PwriteAll(indexFd.get(), packets.data(), packets.size(), 0))
        return {error, indexName};
    GiveRecoveryFileMode(indexFd.get());
    if (int error = flush ? FlushToDisk(indexFd.get()) : 0) return {error, indexName};
    if (int error = indexFd.Close()) return {error, indexName};
    result.written.push_back(indexName);
    for (std::size_t v = 0; v < volumes.layout.size(); ++v) {
        const std::string& name = volumes.layout[v].name;
        const std::uint64_t end = volumes.layout[v].count * volumes.packetLength;
        if (int error = PwriteAll(volumes.fds[v].get(), packets.data(), packets.size(), end))
            return {error, name};
        GiveRecoveryFileMode(volumes.fds[v].get());
        if (int error = flush ? FlushToDisk(volumes.fds[v].get()) : 0) return {error, name};
        if (int error = volumes.fds[v].Close()) return {error, name};
        result.written.push_back(name);
    }
    return {};
}

} // namespace

RecoveryResult WriteRecoveryFiles(platform::NativeHandle folderFd, const std::string& base,
                                  const std::vector<std::string>& names,
                                  const RecoveryOptions& options) {
    RecoveryResult result;
    MadeRecoveryFiles created(folderFd);
    const std::uint32_t k = options.slices;
    if (names.empty() || names.size() > gf16::MaxInputSlices || k == 0 || k > 65535)
        return created.Failed(EINVAL, base);
    SetPlan set;
    VolumeFiles volumes;
    Fault fault = OpenFragments(folderFd, names, set);
    if (!fault.error) fault = PlaceFragments(set);
    if (!fault.error) fault = OpenVolumes(folderFd, base, k, set, created, volumes);
    if (fault.error) return created.Failed(fault.error, fault.file);
    {
        SliceWork work(set, volumes, k, ShapeOf(options, names.size(), k, set.index.sliceSize));
        fault = work.Run(options.stopped, base);
        if (!fault.error) {
            FinishEntries(set);
            fault = WriteIndexAndEnds(folderFd, base, set, volumes, work.SliceHashes(),
                                      options.flush, created, result);
        }
    }
    if (fault.error) return created.Failed(fault.error, fault.file);
    return result;
}

} // namespace ravelin

namespace ravelin {

// Rounds up by adding 99 before dividing: 10% of 25 fragments is (250 + 99) / 100 = 3. A plain
// count is returned as it is, even above 65,535, which WriteRecoveryFiles then refuses with
// EINVAL.
std::uint32_t RecoverySliceCount(std::uint32_t k, bool percent, std::uint64_t fragments) {
    if (k == 0 || !percent) return k;
    const std::uint64_t slices = (fragments * k + 99) / 100;
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(slices, 1, 65535));
}

} // namespace ravelin
