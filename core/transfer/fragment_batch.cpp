// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/transfer/fragment_batch.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <liburing.h>
#include <sys/resource.h>
#include <sys/sysmacros.h>

namespace ravelin {

namespace {

// The operations of one fragment's chain, in the low bits of each completion's user data.
enum Operation : std::uint64_t { LookUp, Open, Read, Shut, OperationsPerFragment };

constexpr unsigned StatMask = STATX_BASIC_STATS;

void ToStat(const struct statx& x, struct stat& info) {
    info = {};
    info.st_dev = makedev(x.stx_dev_major, x.stx_dev_minor);
    info.st_ino = x.stx_ino;
    info.st_mode = x.stx_mode;
    info.st_nlink = x.stx_nlink;
    info.st_uid = x.stx_uid;
    info.st_gid = x.stx_gid;
    info.st_rdev = makedev(x.stx_rdev_major, x.stx_rdev_minor);
    info.st_size = static_cast<off_t>(x.stx_size);
    info.st_blksize = x.stx_blksize;
    info.st_blocks = static_cast<blkcnt_t>(x.stx_blocks);
    info.st_atim = {x.stx_atime.tv_sec, x.stx_atime.tv_nsec};
    info.st_mtim = {x.stx_mtime.tv_sec, x.stx_mtime.tv_nsec};
    info.st_ctim = {x.stx_ctime.tv_sec, x.stx_ctime.tv_nsec};
}

// One ring of `entries` submissions. The job's worker is the only thread that submits, which
// lets the kernel run the completions' work in that thread's own time instead of an interrupt's;
// an older kernel that knows neither flag gets a plain ring.
bool MakeRing(io_uring& ring, unsigned entries) {
    io_uring_params params{};
    params.flags = IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_DEFER_TASKRUN;
    int result = io_uring_queue_init_params(entries, &ring, &params);
    if (result == -EINVAL) {
        params = {};
        result = io_uring_queue_init_params(entries, &ring, &params);
    }
    return result == 0;
}

// Submits what is queued and reaps `expected` completions, handing each to `take`. False when
// the ring itself failed: what was reaped is then not to be trusted.
template <typename Take>
bool SubmitAndReap(io_uring& ring, unsigned expected, std::uint64_t& submissions, Take take) {
    unsigned reaped = 0;
    while (reaped < expected) {
        const int submitted = io_uring_submit_and_wait(&ring, expected - reaped);
        ++submissions;
        if (submitted < 0 && submitted != -EINTR && submitted != -EAGAIN && submitted != -EBUSY)
            return false;
        io_uring_cqe* cqe = nullptr;
        unsigned head = 0;
        unsigned seen = 0;
        io_uring_for_each_cqe(&ring, head, cqe) {
            take(cqe->user_data, cqe->res);
            ++seen;
        }
        io_uring_cq_advance(&ring, seen);
        reaped += seen;
    }
    return true;
}

struct OwnedRing {
    io_uring ring{};
    bool made = false;
    OwnedRing() = default;
    OwnedRing(const OwnedRing&) = delete;
    OwnedRing& operator=(const OwnedRing&) = delete;
    ~OwnedRing() {
        if (made) io_uring_queue_exit(&ring);
    }
};

} // namespace

struct FragmentBatch::Ring : OwnedRing {};

bool BatchedReadsAllowed() {
    static const bool allowed = std::getenv("RAVELIN_PLAIN_READS") == nullptr;
    return allowed;
}

FragmentBatch::FragmentBatch(int folder, std::size_t slots, std::size_t room)
    : folder_(folder), slots_(slots), room_(room), memory_(new unsigned char[slots * room]),
      statx_(slots), ring_(std::make_unique<Ring>()) {}

FragmentBatch::~FragmentBatch() = default;

std::unique_ptr<FragmentBatch> FragmentBatch::Make(int folder, std::uint64_t longest) {
    if (!BatchedReadsAllowed()) return nullptr;
    const std::size_t room = static_cast<std::size_t>(longest) + 1;
    std::size_t slots = std::min(MostSlots, std::max<std::size_t>(1, MostBytes / room));
    // The direct descriptors of a batch are the process's descriptors all the same: half the
    // limit leaves the other half to the job and the program around it.
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        slots = std::min<std::size_t>(slots, limit.rlim_cur / 2);
    if (slots < 2) return nullptr;
    std::unique_ptr<FragmentBatch> batch(new FragmentBatch(folder, slots, room));
    Ring& ring = *batch->ring_;
    if (!MakeRing(ring.ring, static_cast<unsigned>(slots * OperationsPerFragment))) return nullptr;
    ring.made = true;
    if (io_uring_register_files_sparse(&ring.ring, static_cast<unsigned>(slots)) != 0)
        return nullptr;
    return batch;
}

bool FragmentBatch::Fill(std::uint64_t first, const std::vector<std::string>& names) {
    io_uring& ring = ring_->ring;
    const std::size_t count = std::min(names.size(), slots_);
    results_.assign(count, Result{});
    first_ = first;
    std::vector<int> looked(count, 0), opened(count, 0), read(count, -ECANCELED);
    const auto take = [&](std::uint64_t data, int result) {
        const std::size_t i = data / OperationsPerFragment;
        if (i >= count) return;
        switch (data % OperationsPerFragment) {
        case LookUp:
            looked[i] = result;
            break;
        case Open:
            opened[i] = result;
            break;
        case Read:
            read[i] = result;
            break;
        default:
            break;
        }
    };
    // First each name's statx and its open; only what the statx shows to be a regular file is
    // read, in a second submission, so that a device or a pipe put at a name since the survey
    // is never read from. Linked hard, so that a failed statx still lets the open tell why.
    constexpr int OpenFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW;
    for (std::size_t i = 0; i < count; ++i) {
        const char* name = names[i].c_str();
        io_uring_sqe* sqe = io_uring_get_sqe(&ring);
        io_uring_prep_statx(sqe, folder_, name, AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT,
                            StatMask, &statx_[i]);
        sqe->flags |= IOSQE_IO_HARDLINK;
        sqe->user_data = i * OperationsPerFragment + LookUp;
        sqe = io_uring_get_sqe(&ring);
        io_uring_prep_openat_direct(sqe, folder_, name, OpenFlags, 0, static_cast<unsigned>(i));
        sqe->user_data = i * OperationsPerFragment + Open;
    }
    operations_ += 2 * count;
    if (!SubmitAndReap(ring, static_cast<unsigned>(2 * count), submissions_, take)) {
        results_.clear();
        return false;
    }
    unsigned expected = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (opened[i] < 0) continue;
        const unsigned slot = static_cast<unsigned>(i);
        io_uring_sqe* sqe = nullptr;
        if (looked[i] == 0 && S_ISREG(statx_[i].stx_mode)) {
            sqe = io_uring_get_sqe(&ring);
            io_uring_prep_read(sqe, static_cast<int>(slot), memory_.get() + i * room_,
                               static_cast<unsigned>(room_), 0);
            // Hard: a short read breaks a plain link, and the slot must be closed all the same.
            sqe->flags |= IOSQE_FIXED_FILE | IOSQE_IO_HARDLINK;
            sqe->user_data = i * OperationsPerFragment + Read;
            ++expected;
        }
        sqe = io_uring_get_sqe(&ring);
        io_uring_prep_close_direct(sqe, slot);
        sqe->user_data = i * OperationsPerFragment + Shut;
        ++expected;
    }
    operations_ += expected;
    if (expected > 0 && !SubmitAndReap(ring, expected, submissions_, take)) {
        results_.clear();
        return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        Result& r = results_[i];
        if (opened[i] < 0) {
            // A link is followed only the plain way, which reaches its file without opening
            // anything else on the way.
            if (opened[i] == -ELOOP) continue;
            r.kind = Result::Kind::Failed;
            r.error = -opened[i];
            continue;
        }
        // The read asked for one byte more than the longest fragment the batch was made for:
        // fewer, as many as the name's statx says it holds, prove that it ended there. Any
        // other count (it grew, it shrank, a short read) is left to the plain way, which reads a
        // fragment to its end as it then is.
        if (looked[i] < 0 || read[i] < 0 || !S_ISREG(statx_[i].stx_mode) ||
            static_cast<std::size_t>(read[i]) >= room_ ||
            static_cast<std::uint64_t>(read[i]) != statx_[i].stx_size)
            continue;
        r.kind = Result::Kind::Read;
        r.bytes = memory_.get() + i * room_;
        r.length = static_cast<std::size_t>(read[i]);
        ToStat(statx_[i], r.info);
    }
    return true;
}

struct StatBatch::Ring : OwnedRing {};

StatBatch::StatBatch() : looks_(MostNames), ring_(std::make_unique<Ring>()) {}

StatBatch::~StatBatch() = default;

std::unique_ptr<StatBatch> StatBatch::Make() {
    if (!BatchedReadsAllowed()) return nullptr;
    std::unique_ptr<StatBatch> batch(new StatBatch());
    if (!MakeRing(batch->ring_->ring, static_cast<unsigned>(MostNames))) return nullptr;
    batch->ring_->made = true;
    return batch;
}

bool StatBatch::Look(int folder, const std::vector<std::string>& names, int flags,
                     std::vector<struct stat>& infos, std::vector<int>& errors) {
    io_uring& ring = ring_->ring;
    const std::size_t count = std::min(names.size(), MostNames);
    infos.assign(count, {});
    errors.assign(count, 0);
    for (std::size_t i = 0; i < count; ++i) {
        io_uring_sqe* sqe = io_uring_get_sqe(&ring);
        io_uring_prep_statx(sqe, folder, names[i].c_str(), flags | AT_STATX_SYNC_AS_STAT, StatMask,
                            &looks_[i]);
        sqe->user_data = i;
    }
    std::uint64_t submissions = 0;
    if (!SubmitAndReap(ring, static_cast<unsigned>(count), submissions,
                       [&](std::uint64_t i, int result) {
                           if (i < count) errors[i] = result < 0 ? -result : 0;
                       }))
        return false;
    for (std::size_t i = 0; i < count; ++i)
        if (errors[i] == 0) ToStat(looks_[i], infos[i]);
    return true;
}

} // namespace ravelin
