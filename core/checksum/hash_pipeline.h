// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/checksum/sha256.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ravelin {

// The SHA-256 of every fragment and of the whole file, computed beside the copy. One SHA-256
// stream runs at about half the speed of a copy in the page cache, so the job only hands the
// bytes over (one memory copy into a ring) and two threads of their own hash them: one the
// fragments, one the whole file, each over the same bytes. The job waits only when the ring
// is full. Threads are started by the constructor and joined by Finish or the destructor, on
// every way out of a job.
class HashPipeline {
  public:
    struct Result {
        std::vector<Sha256Digest> fragments; // element 0 belongs to fragment 1
        Sha256Digest whole{};
    };

    // Where a resumed job takes up the streams: the digests of the fragments it keeps, and the
    // whole file's stream as it stood at their end (Sha256::State).
    struct Start {
        std::vector<Sha256Digest> fragments;
        std::string wholeState;
    };

    // `fragments`: how many fragments the job expects, when it knows. Their digests then go
    // into one block of that size from the start, not into one grown by doubling, whose last
    // growth held the old block and a twice as large new one at once. With `keepStates` the
    // whole file's stream keeps its state at each fragment's end, for a job's record. With
    // `start` the streams go on from there: the next fragment ended is number
    // start->fragments.size() + 1. An unusable start state is std::invalid_argument.
    explicit HashPipeline(std::uint64_t fragments = 0, bool keepStates = false,
                          const Start* start = nullptr);
    ~HashPipeline();
    HashPipeline(const HashPipeline&) = delete;
    HashPipeline& operator=(const HashPipeline&) = delete;

    // The next bytes of the file, in order; copied, so the caller may reuse its buffer.
    void Add(const unsigned char* bytes, std::size_t length);
    // The bytes added since the last call (or the start) form the next fragment.
    void EndFragment();
    // The digest of fragment `number` (from 1), which EndFragment has ended; waits until it
    // is hashed, which takes no more than the bytes in the ring. A job that removes its
    // inputs asks before each removal: a fragment goes only once its digest is known.
    Sha256Digest FragmentDigest(std::uint64_t number);
    // With keepStates: the whole file's stream as it stood at the end of fragment `number`;
    // waits as FragmentDigest does. Each state is given once: a second call gets it empty.
    std::string WholeStateAt(std::uint64_t number);
    // How many fragments have their digest, and with keepStates their state, by now; no wait.
    std::uint64_t FragmentsDone();
    // Waits for the threads; the digests of the fragments ended so far and of all bytes added.
    Result Finish();

  private:
    enum class Stream { Fragments, Whole };
    void Run(Stream stream);
    // Wakes the hashing threads for what has come since they were last woken.
    void WakeLocked();

    const std::uint64_t expectedFragments_;
    std::unique_ptr<unsigned char[]> ring_;
    std::mutex mutex_;
    std::condition_variable added_or_ended_;   // for the hashing threads
    std::condition_variable taken_or_stopped_; // for the job, waiting for room
    std::condition_variable fragment_hashed_;  // for the job, waiting for a digest
    // Offsets counted from the file's start; the ring holds [min(taken), added).
    std::uint64_t added_ = 0;
    std::uint64_t taken_[2] = {0, 0};
    std::uint64_t woken_ = 0; // added_ when the hashing threads were last woken
    std::size_t endsSinceWake_ = 0;
    // The fragments' ends still to come for each stream; the whole file's stream stops at them
    // only with keepStates.
    std::deque<std::uint64_t> fragmentEnds_[2];
    const bool keepStates_;
    std::vector<std::string> wholeStates_; // element 0 belongs to fragment 1
    Sha256 wholeStart_;
    bool finishing_ = false;
    bool stopping_ = false;
    // The fragments' digests are pushed here, under the lock, as each is finished.
    Result result_;
    std::thread threads_[2];
};

} // namespace ravelin
