// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/transfer/fragment_batch.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <fcntl.h>
#include <liburing.h>
#include <mutex>
#include <stop_token>
#include <sys/resource.h>
#include <sys/sysmacros.h>
#include <system_error>
#include <thread>

namespace ravelin {

namespace {

// The operations of one fragment's chain, in the low bits of each completion's user data.
enum Operation : std::uint64_t { Open, Read, Shut, OperationsPerFragment };

// The look at each name of a batch: its stat, or the error of the look. A link is looked at,
// not followed: only the plain open follows one, reaching its file without opening anything
// else on the way.
void LookAt(int folder, const std::vector<std::string>& names, std::size_t count,
            std::vector<struct stat>& infos, std::vector<int>& errors) {
    infos.resize(count);
    errors.assign(count, 0);
    for (std::size_t i = 0; i < count; ++i)
        if (::fstatat(folder, names[i].c_str(), &infos[i], AT_SYMLINK_NOFOLLOW) != 0)
            errors[i] = errno;
}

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

// Looks at the names of the batch to come while the job's thread reads the one before: the
// looks are a path walk each, and in io_uring a statx is always handed to a worker thread,
// whose wake-ups cost the job's thread more than the walks themselves.
class FragmentBatch::LookAhead {
  public:
    explicit LookAhead(int folder)
        : folder_(folder), thread_([this](std::stop_token stop) { Run(stop); }) {}

    // Hands `names` over to be looked at, once the look before is done.
    void Start(std::vector<std::string> names) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !pending_; });
        names_ = std::move(names);
        pending_ = true;
        done_ = false;
        changed_.notify_all();
    }

    // When the last names handed over were the first `count` of `names`: waits for their look
    // and hands it over. False otherwise, with nothing handed over.
    bool Take(const std::vector<std::string>& names, std::size_t count,
              std::vector<struct stat>& infos, std::vector<int>& errors) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !pending_; });
        if (!done_ || names_.size() != count ||
            !std::equal(names_.begin(), names_.end(), names.begin()))
            return false;
        done_ = false;
        infos.swap(infos_);
        errors.swap(errors_);
        return true;
    }

  private:
    void Run(std::stop_token stop) {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (!changed_.wait(lock, stop, [this] { return pending_; })) return;
            // The job's thread touches none of these while the look is pending.
            lock.unlock();
            LookAt(folder_, names_, names_.size(), infos_, errors_);
            lock.lock();
            pending_ = false;
            done_ = true;
            changed_.notify_all();
        }
    }

    int folder_;
    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::vector<std::string> names_;
    std::vector<struct stat> infos_;
    std::vector<int> errors_;
    bool pending_ = false; // names_ handed over and not yet looked at
    bool done_ = false;    // looked at and not yet taken
    std::jthread thread_;  // last: it stops and is joined before the rest goes
};

struct FragmentBatch::Ring : OwnedRing {};

bool BatchedReadsAllowed() {
    static const bool allowed = std::getenv("RAVELIN_PLAIN_READS") == nullptr;
    return allowed;
}

FragmentBatch::FragmentBatch(int folder, std::size_t slots, std::size_t room)
    : folder_(folder), slots_(slots), room_(room), memory_(new unsigned char[slots * room]),
      ring_(std::make_unique<Ring>()) {
    try {
        ahead_ = std::make_unique<LookAhead>(folder);
    } catch (const std::system_error&) {
    }
}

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

bool FragmentBatch::Fill(std::uint64_t first, const std::vector<std::string>& names,
                         std::vector<std::string> upcoming) {
    const std::size_t count = std::min(names.size(), slots_);
    results_.assign(count, Result{});
    first_ = first;
    if (!ahead_ || !ahead_->Take(names, count, infos_, errors_))
        LookAt(folder_, names, count, infos_, errors_);
    if (ahead_ && !upcoming.empty()) {
        if (upcoming.size() > slots_) upcoming.resize(slots_);
        ahead_->Start(std::move(upcoming));
    }
    std::vector<int> opened(count, -ECANCELED), read(count, -ECANCELED);
    const auto take = [&](std::uint64_t data, int result) {
        const std::size_t i = data / OperationsPerFragment;
        if (i >= count) return;
        switch (data % OperationsPerFragment) {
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
    const unsigned expected = QueueChains(names, count);
    operations_ += expected;
    if (expected > 0 && !SubmitAndReap(ring_->ring, expected, submissions_, take)) {
        results_.clear();
        return false;
    }
    TakeResults(opened, read);
    return true;
}

unsigned FragmentBatch::QueueChains(const std::vector<std::string>& names, std::size_t count) {
    io_uring& ring = ring_->ring;
    // Only what the look found to be a regular file is opened and read, so that a device or a
    // pipe put at a name since the survey is never opened by the batch; the plain open judges
    // it. A name the look could not reach is opened all the same, unread, for the reason its
    // open gives the user. Each read is linked behind its open, and hard to its close: a short
    // read, the usual end of a fragment, must not keep the slot from being closed.
    constexpr int OpenFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW;
    unsigned expected = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const bool regular = errors_[i] == 0 && S_ISREG(infos_[i].st_mode);
        if (errors_[i] == 0 && !regular) continue;
        const unsigned slot = static_cast<unsigned>(i);
        io_uring_sqe* sqe = io_uring_get_sqe(&ring);
        io_uring_prep_openat_direct(sqe, folder_, names[i].c_str(), OpenFlags, 0, slot);
        sqe->flags |= regular ? IOSQE_IO_LINK : IOSQE_IO_HARDLINK;
        sqe->user_data = i * OperationsPerFragment + Open;
        ++expected;
        if (regular) {
            sqe = io_uring_get_sqe(&ring);
            io_uring_prep_read(sqe, static_cast<int>(slot), memory_.get() + i * room_,
                               static_cast<unsigned>(room_), 0);
            sqe->flags |= IOSQE_FIXED_FILE | IOSQE_IO_HARDLINK;
            sqe->user_data = i * OperationsPerFragment + Read;
            ++expected;
        }
        sqe = io_uring_get_sqe(&ring);
        io_uring_prep_close_direct(sqe, slot);
        sqe->user_data = i * OperationsPerFragment + Shut;
        ++expected;
    }
    return expected;
}

void FragmentBatch::TakeResults(const std::vector<int>& opened, const std::vector<int>& read) {
    for (std::size_t i = 0; i < results_.size(); ++i) {
        Result& r = results_[i];
        if (errors_[i] == 0 && !S_ISREG(infos_[i].st_mode)) continue;
        if (opened[i] < 0) {
            // A link is followed only the plain way, which reaches its file without opening
            // anything else on the way.
            if (opened[i] == -ELOOP || opened[i] == -ECANCELED) continue;
            r.kind = Result::Kind::Failed;
            r.error = -opened[i];
            continue;
        }
        // The read asked for one byte more than the longest fragment the batch was made for:
        // fewer, as many as the look at its name found it to hold, prove that it ended there.
        // Any other count (it grew, it shrank, a short read) is left to the plain way, which
        // reads a fragment to its end as it then is.
        if (errors_[i] != 0 || read[i] < 0 || static_cast<std::size_t>(read[i]) >= room_ ||
            static_cast<std::uint64_t>(read[i]) != static_cast<std::uint64_t>(infos_[i].st_size))
            continue;
        r.kind = Result::Kind::Read;
        r.bytes = memory_.get() + i * room_;
        r.length = static_cast<std::size_t>(read[i]);
        r.info = infos_[i];
    }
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
