// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace ravelin {

// Small fragments read a batch at a time through one io_uring: for each fragment an open onto a
// direct descriptor, a read and a close, linked, so that a batch of a few hundred fragments costs
// one system call where the plain loop makes four or more for each. Each name is looked at
// (fstatat) before it is opened, on a thread of the batch's own while the batch before it is
// read, so that only what was a regular file a moment ago is opened and the look costs the job's
// thread nothing. A kernel or a sandbox that refuses io_uring (ENOSYS, EPERM from a seccomp
// filter, a locked-down sysctl) leaves the batch unmade, and the job reads the plain way with the
// same results.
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
    static std::unique_ptr<FragmentBatch> Make(int folder, std::uint64_t longest);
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
    FragmentBatch(int folder, std::size_t slots, std::size_t room);
    // Queues the open, read and close of the first `count` names; returns the operations.
    unsigned QueueChains(const std::vector<std::string>& names, std::size_t count);
    // Each fragment's Result from what its open and its read returned.
    void TakeResults(const std::vector<int>& opened, const std::vector<int>& read);

    int folder_;
    std::size_t slots_;
    std::size_t room_; // bytes a slot may take: the longest fragment and one past it
    std::unique_ptr<unsigned char[]> memory_;
    std::vector<struct stat> infos_; // what the look at each name of the batch found
    std::vector<int> errors_;        // and the error of a look that failed
    std::vector<Result> results_;
    std::uint64_t first_ = 0;
    std::uint64_t submissions_ = 0;
    std::uint64_t operations_ = 0;
    // None where the system refused the thread: the job's thread looks itself.
    std::unique_ptr<LookAhead> ahead_;
    // Last, so that it goes first: no operation of it may still write into the memory above.
    std::unique_ptr<Ring> ring_;
};

// Whether the job may read small fragments in batches: off where RAVELIN_PLAIN_READS is set,
// the one place the environment is asked.
bool BatchedReadsAllowed();

// Looks at many names of a folder with one submission of statx calls, on one ring kept for as
// many looks as its owner makes.
class StatBatch {
  public:
    // None where io_uring is refused or batched reads are turned off: the caller looks the
    // plain way.
    static std::unique_ptr<StatBatch> Make();
    ~StatBatch();
    StatBatch(const StatBatch&) = delete;
    StatBatch& operator=(const StatBatch&) = delete;

    static constexpr std::size_t MostNames = 256;
    // Looks at up to MostNames `names` in the folder held as `folder` (`flags`: those of
    // fstatat): for each, 0 and its stat, or the error of the look. False when the ring failed
    // as a whole.
    bool Look(int folder, const std::vector<std::string>& names, int flags,
              std::vector<struct stat>& infos, std::vector<int>& errors);

  private:
    struct Ring;
    StatBatch();
    std::vector<struct statx> looks_;
    std::unique_ptr<Ring> ring_;
};

} // namespace ravelin
