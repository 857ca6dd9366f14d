// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform/file_handle.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

struct io_uring;

namespace ravelin {

// Small fragments read a batch at a time through one io_uring: for each fragment an open onto a
// direct descriptor, a read and a close, linked, so that a batch of a few hundred fragments costs
// one system call where the plain loop makes four or more for each. Each name is looked at
// (fstatat) before it is opened, on a thread of the batch's own while the batch before it is
// read, so that only what was a regular file a moment ago is opened and the look costs the job's
// thread nothing. A kernel or a sandbox that refuses io_uring (ENOSYS, EPERM from a seccomp
// filter, a locked-down sysctl) leaves the batch unmade, and the job reads the plain way with the
// same results. A batch's chains are shared out between the job's thread and a few threads of
// the batch's own, each with a ring of its own: an open is a path walk and a read a copy, each
// on the thread that submits it, and the job's thread waits for the whole batch as before.
// POSIX only: where the system has no such ring (Windows), Make gives none and the plain path
// runs.
class FragmentBatch {
  public:
    // What one fragment's chain found.
    struct Result {
        enum class Kind {
            Read,   // read whole: `bytes` of it in the batch's memory, `info` its name's look
            Failed, // the open failed with `error` (the reason the user is told)
            Plain,  // something only the plain open can judge: a link, a fragment longer than
                    // its room, a failed read (to be asked about), a file changed under the read
        };
        Kind kind = Kind::Plain;
        int error = 0;
        const unsigned char* bytes = nullptr;
        std::size_t length = 0;
        struct stat info {};
    };

    // Room for up to `slots` fragments of up to `longest` bytes each; see Make.
    static constexpr std::size_t MostSlots = 256;
    // The memory of one batch at most: enough to make the submission cheap against the copy,
    // small enough to stay in the processor's cache beside the page cache's own pages.
    static constexpr std::size_t MostBytes = 8u << 20;

    // A batch for fragments of up to `longest` bytes in the folder held as `folder`, or none where
    // io_uring is refused or batched reads are turned off (RAVELIN_PLAIN_READS in the
    // environment, for the tests of the plain path). The slots stay below half the process's
    // descriptor limit: the direct descriptors count against it.
    static std::unique_ptr<FragmentBatch> Make(platform::NativeHandle folder,
                                               std::uint64_t longest);
    ~FragmentBatch();
    FragmentBatch(const FragmentBatch&) = delete;
    FragmentBatch& operator=(const FragmentBatch&) = delete;

    std::size_t Slots() const { return slots_; }

    // Reads `names.size()` fragments (at most Slots), numbered from `first`, in one submission.
    // False, with nothing read, when the ring failed as a whole: the caller goes the plain way.
    // `upcoming`, the names of the batch likely to come next, are looked at meanwhile.
    bool Fill(std::uint64_t first, const std::vector<std::string>& names,
              std::vector<std::string> upcoming = {});
    // Whether fragment `number` is of the batch last filled, and what was found of it.
    bool Holds(std::uint64_t number) const {
        return number >= first_ && number < first_ + results_.size();
    }
    Result& At(std::uint64_t number) { return results_[number - first_]; }
    // Drops what was read: the next fragment asked for is read anew.
    void Forget() { results_.clear(); }

    // What the batches cost so far: submissions (io_uring_enter calls) and operations.
    std::uint64_t Submissions() const { return submissions_; }
    std::uint64_t Operations() const { return operations_; }

  private:
    struct Ring;
    class LookAhead;
    class Helper;
    // One thread's share of a batch: fragments [from, to) of it.
    struct Share {
        std::size_t from = 0;
        std::size_t to = 0;
        bool reaped = false; // false when its ring failed as a whole
    };
    FragmentBatch(platform::NativeHandle folder, std::size_t slots, std::size_t room);
    // Starts the helpers a batch of `slots` is worth on this machine; none where the system
    // refuses them or their rings.
    void StartHelpers();
    // Reads the share's fragments of the batch through `ring`, on the thread that made it.
    void ReadShare(Share& share, const std::vector<std::string>& names, ::io_uring& ring);
    // Queues the open, read and close of the share's names; returns the operations.
    unsigned QueueChains(const std::vector<std::string>& names, const Share& share,
                         ::io_uring& ring);
    // Each fragment's Result from what its open and its read returned.
    void TakeResults(const std::vector<int>& opened, const std::vector<int>& read);

    platform::NativeHandle folder_;
    std::size_t slots_;
    std::size_t room_; // bytes a slot may take: the longest fragment and one past it
    std::unique_ptr<unsigned char[]> memory_;
    std::vector<struct stat> infos_; // what the look at each name of the batch found
    std::vector<int> errors_;        // and the error of a look that failed
    std::vector<Result> results_;
    std::vector<int> opened_; // what each fragment's open returned, and its read
    std::vector<int> read_;
    std::uint64_t first_ = 0;
    std::atomic<std::uint64_t> submissions_{0};
    std::atomic<std::uint64_t> operations_{0};
    // None where the system refused the thread: the job's thread looks itself.
    std::unique_ptr<LookAhead> ahead_;
    // Last, so that they go first: no operation of theirs may still write into the memory above.
    std::unique_ptr<Ring> ring_;
    std::vector<std::unique_ptr<Helper>> helpers_;
};

// Whether the job may read small fragments in batches: off where RAVELIN_PLAIN_READS is set,
// the one place the environment is asked.
bool BatchedReadsAllowed();

// Looks at many names of a folder at once: the calling thread and a few threads of the batch's
// own, kept for as many looks as its owner makes, each look at a share of the names. A look is a
// path walk under the folder's lock for reading, which many threads take at once; a statx
// through io_uring is handed to a kernel worker each time, whose wake-ups cost more than the
// walk.
class StatBatch {
  public:
    // None where batched reads are turned off: the caller looks the plain way.
    static std::unique_ptr<StatBatch> Make();
    ~StatBatch();
    StatBatch(const StatBatch&) = delete;
    StatBatch& operator=(const StatBatch&) = delete;

    static constexpr std::size_t MostNames = 1024;
    // Looks at up to MostNames `names` in the folder held as `folder` (`flags`: those of
    // fstatat): for each, 0 and its stat, or the error of the look. False when the batch could
    // not look, with nothing looked at.
    bool Look(platform::NativeHandle folder, const std::vector<std::string>& names, int flags,
              std::vector<struct stat>& infos, std::vector<int>& errors);

  private:
    class Crew;
    StatBatch();
    std::unique_ptr<Crew> crew_;
};

} // namespace ravelin
