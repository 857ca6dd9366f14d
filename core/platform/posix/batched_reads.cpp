// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/batched_reads.h"

#include "core/platform/processors.h"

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

// A thread that reads a share of each batch through a ring it made itself, and so is the only
// one to submit to.
class FragmentBatch::Helper {
  public:
    Helper(FragmentBatch& batch, unsigned slots)
        : batch_(batch), thread_([this, slots](std::stop_token stop) { Run(stop, slots); }) {}

    // Waits for the thread to make its ring: false where the system refused it.
    bool Made() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return state_ != State::Making; });
        return state_ == State::Made;
    }

    // Hands `share` of the batch of `names` over; the caller touches neither until Wait.
    void Start(Share& share, const std::vector<std::string>& names) {
        std::lock_guard lock(mutex_);
        pending_ = &share;
        names_ = &names;
        changed_.notify_all();
    }

    // Waits until the share handed over is read.
    void Wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return pending_ == nullptr; });
    }

  private:
    enum class State { Making, Made, Refused };

    void Run(std::stop_token stop, unsigned slots) {
        OwnedRing ring;
        ring.made = MakeRing(ring.ring, slots * OperationsPerFragment);
        const bool made = ring.made && io_uring_register_files_sparse(&ring.ring, slots) == 0;
        std::unique_lock lock(mutex_);
        state_ = made ? State::Made : State::Refused;
        changed_.notify_all();
        if (!made) return;
        for (;;) {
            if (!changed_.wait(lock, stop, [this] { return pending_ != nullptr; })) return;
            lock.unlock();
            batch_.ReadShare(*pending_, *names_, ring.ring);
            lock.lock();
            pending_ = nullptr;
            changed_.notify_all();
        }
    }

    FragmentBatch& batch_;
    std::mutex mutex_;
    std::condition_variable_any changed_;
    State state_ = State::Making;
    Share* pending_ = nullptr;
    const std::vector<std::string>* names_ = nullptr;
    std::jthread thread_; // last: it stops and is joined before the rest goes
};

namespace {
// At most this many threads help the job's own: past it the folder's lock and the page cache's,
// not the threads, set the pace.
constexpr std::size_t MostHelpers = 3;
// A share smaller than this is not worth a thread's wake-up.
constexpr std::size_t LeastShare = 16;

std::size_t ProcessorsAllowed() {
    return platform::UsableProcessors();
}
} // namespace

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

void FragmentBatch::StartHelpers() {
    // On two or three processors the job's thread and the hashing threads have them busy
    // already: a helper there only takes turns with them (measured: merge -c of 102,400
    // fragments of 1 KiB on two took 1.15 of the time without it).
    const std::size_t processors = ProcessorsAllowed();
    if (processors < 4) return;
    const std::size_t wanted = std::min({MostHelpers, processors - 1, slots_ / LeastShare - 1});
    // With helpers a share is at most half the batch.
    const unsigned share = static_cast<unsigned>((slots_ + 1) / 2);
    while (helpers_.size() < wanted) {
        try {
            auto helper = std::make_unique<Helper>(*this, share);
            if (!helper->Made()) return;
            helpers_.push_back(std::move(helper));
        } catch (const std::system_error&) {
            return;
        }
    }
}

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
    if (slots >= 2 * LeastShare) batch->StartHelpers();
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
    opened_.assign(count, -ECANCELED);
    read_.assign(count, -ECANCELED);
    // The job's thread takes the first share, each helper one of the others.
    const std::size_t parts =
        std::min(1 + helpers_.size(), std::max<std::size_t>(1, count / LeastShare));
    Share shares[1 + MostHelpers];
    for (std::size_t k = 0; k < parts; ++k)
        shares[k] = {count * k / parts, count * (k + 1) / parts, false};
    for (std::size_t k = 1; k < parts; ++k)
        helpers_[k - 1]->Start(shares[k], names);
    ReadShare(shares[0], names, ring_->ring);
    bool reaped = shares[0].reaped;
    for (std::size_t k = 1; k < parts; ++k) {
        helpers_[k - 1]->Wait();
        reaped = reaped && shares[k].reaped;
    }
    if (!reaped) {
        results_.clear();
        return false;
    }
    TakeResults(opened_, read_);
    return true;
}

void FragmentBatch::ReadShare(Share& share, const std::vector<std::string>& names,
                              ::io_uring& ring) {
    const auto take = [&](std::uint64_t data, int result) {
        const std::size_t i = data / OperationsPerFragment;
        if (i < share.from || i >= share.to) return;
        switch (data % OperationsPerFragment) {
        case Open:
            opened_[i] = result;
            break;
        case Read:
            read_[i] = result;
            break;
        default:
            break;
        }
    };
    const unsigned expected = QueueChains(names, share, ring);
    operations_ += expected;
    std::uint64_t submissions = 0;
    share.reaped = expected == 0 || SubmitAndReap(ring, expected, submissions, take);
    submissions_ += submissions;
}

unsigned FragmentBatch::QueueChains(const std::vector<std::string>& names, const Share& share,
                                    ::io_uring& ring) {
    // Only what the look found to be a regular file is opened and read, so that a device or a
    // pipe put at a name since the survey is never opened by the batch; the plain open judges
    // it. A name the look could not reach is opened all the same, unread, for the reason its
    // open gives the user. Each read is linked behind its open, and hard to its close: a short
    // read, the usual end of a fragment, must not keep the slot from being closed.
    constexpr int OpenFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW;
    unsigned expected = 0;
    for (std::size_t i = share.from; i < share.to; ++i) {
        const bool regular = errors_[i] == 0 && S_ISREG(infos_[i].st_mode);
        if (errors_[i] == 0 && !regular) continue;
        const unsigned slot = static_cast<unsigned>(i - share.from);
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

// The threads that look at the shares of a StatBatch's names after the first, which the
// calling thread looks at itself.
class StatBatch::Crew {
  public:
    explicit Crew(std::size_t helpers) {
        for (std::size_t i = 0; i < helpers; ++i)
            threads_.emplace_back([this, i](std::stop_token stop) { Run(stop, i + 1); });
    }
    ~Crew() {
        // The threads stop before the members they wait on go.
        for (std::jthread& thread : threads_)
            thread.request_stop();
        threads_.clear();
    }

    void Look(int folder, const std::vector<std::string>& names, std::size_t count, int flags,
              std::vector<struct stat>& infos, std::vector<int>& errors) {
        {
            std::lock_guard lock(mutex_);
            job_ = {folder, &names, count, flags, &infos, &errors};
            left_ = threads_.size();
            ++round_;
        }
        changed_.notify_all();
        LookAtShare(job_, 0);
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return left_ == 0; });
    }

  private:
    struct Job {
        int folder = -1;
        const std::vector<std::string>* names = nullptr;
        std::size_t count = 0;
        int flags = 0;
        std::vector<struct stat>* infos = nullptr;
        std::vector<int>* errors = nullptr;
    };

    // Share `k` of the names, of one more than the threads.
    void LookAtShare(const Job& job, std::size_t k) {
        const std::size_t parts = threads_.size() + 1;
        for (std::size_t i = job.count * k / parts; i < job.count * (k + 1) / parts; ++i)
            if (::fstatat(job.folder, (*job.names)[i].c_str(), &(*job.infos)[i], job.flags) != 0)
                (*job.errors)[i] = errno;
    }

    void Run(std::stop_token stop, std::size_t share) {
        std::uint64_t seen = 0;
        std::unique_lock lock(mutex_);
        for (;;) {
            if (!changed_.wait(lock, stop, [&] { return round_ != seen; })) return;
            seen = round_;
            const Job job = job_;
            lock.unlock();
            LookAtShare(job, share);
            lock.lock();
            if (--left_ == 0) changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable_any changed_;
    Job job_;
    std::uint64_t round_ = 0;
    std::size_t left_ = 0;
    std::vector<std::jthread> threads_; // last: they stop and are joined before the rest goes
};

StatBatch::StatBatch() = default;

StatBatch::~StatBatch() = default;

std::unique_ptr<StatBatch> StatBatch::Make() {
    if (!BatchedReadsAllowed()) return nullptr;
    std::unique_ptr<StatBatch> batch(new StatBatch());
    try {
        batch->crew_ = std::make_unique<Crew>(std::min(MostHelpers, ProcessorsAllowed() - 1));
    } catch (const std::system_error&) {
        return nullptr;
    }
    return batch;
}

bool StatBatch::Look(int folder, const std::vector<std::string>& names, int flags,
                     std::vector<struct stat>& infos, std::vector<int>& errors) {
    const std::size_t count = std::min(names.size(), MostNames);
    infos.assign(count, {});
    errors.assign(count, 0);
    crew_->Look(folder, names, count, flags, infos, errors);
    return true;
}

} // namespace ravelin
