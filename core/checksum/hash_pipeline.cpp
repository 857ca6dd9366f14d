// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/checksum/hash_pipeline.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ravelin {

namespace {
// 4 MiB keeps the hashing threads busy across the job's pauses (a new fragment file, a slow
// write) while staying in the processor's last-level cache.
constexpr std::size_t RingSize = 4u << 20;
// The most a thread takes at once: large enough that locking costs nothing, small enough that
// the job gets room back steadily.
constexpr std::size_t Slice = 256u << 10;
// The hashing threads are woken once this many bytes, or this many fragments' ends, have come
// since they were last woken, or when the job is about to wait for them: sets of small
// fragments would otherwise cost two wake-ups and their sleeps a fragment.
constexpr std::size_t WakeBytes = Slice;
constexpr std::size_t WakeEnds = 256;

// Copies into the ring with stores that bypass the cache. The hashing threads read the ring
// on other cores, and ordinary stores into lines they have just read cost a round trip between
// the cores for every line.
void CopyIntoRing(unsigned char* to, const unsigned char* from, std::size_t length) {
#if defined(__SSE2__)
    const std::size_t head =
        std::min(length, (16 - reinterpret_cast<std::uintptr_t>(to) % 16) % 16);
    std::memcpy(to, from, head);
    to += head;
    from += head;
    length -= head;
    for (; length >= 64; length -= 64, to += 64, from += 64) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 32));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 48));
        _mm_stream_si128(reinterpret_cast<__m128i*>(to), a);
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + 16), b);
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + 32), c);
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + 48), d);
    }
    // The stores must be visible before the bytes are published under the lock.
    _mm_sfence();
#endif
    std::memcpy(to, from, length);
}
} // namespace

HashPipeline::HashPipeline(std::uint64_t fragments, bool keepStates, const Start* start)
    : expectedFragments_(fragments), ring_(new unsigned char[RingSize]), keepStates_(keepStates) {
    if (start) {
        if (!wholeStart_.Resume(start->wholeState))
            throw std::invalid_argument("not a state of a SHA-256 stream");
        result_.fragments.reserve(static_cast<std::size_t>(fragments));
        result_.fragments = start->fragments;
        wholeStates_.assign(start->fragments.size(), std::string());
        if (!wholeStates_.empty()) wholeStates_.back() = start->wholeState;
    }
    threads_[0] = std::thread(&HashPipeline::Run, this, Stream::Fragments);
    try {
        threads_[1] = std::thread(&HashPipeline::Run, this, Stream::Whole);
    } catch (...) {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        added_or_ended_.notify_all();
        threads_[0].join();
        throw;
    }
}

HashPipeline::~HashPipeline() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    added_or_ended_.notify_all();
    for (std::thread& thread : threads_)
        if (thread.joinable()) thread.join();
}

void HashPipeline::WakeLocked() {
    woken_ = added_;
    endsSinceWake_ = 0;
    added_or_ended_.notify_all();
}

void HashPipeline::Add(const unsigned char* bytes, std::size_t length) {
    while (length > 0) {
        std::uint64_t at = 0;
        std::size_t now = 0;
        {
            std::unique_lock lock(mutex_);
            if (added_ - std::min(taken_[0], taken_[1]) >= RingSize) {
                WakeLocked();
                taken_or_stopped_.wait(
                    lock, [&] { return added_ - std::min(taken_[0], taken_[1]) < RingSize; });
            }
            at = added_;
            const std::size_t free =
                RingSize - static_cast<std::size_t>(added_ - std::min(taken_[0], taken_[1]));
            const std::size_t toEnd = RingSize - static_cast<std::size_t>(at % RingSize);
            now = std::min({length, free, toEnd});
        }
        // The region [at, at + now) is the producer's alone until added_ moves past it.
        CopyIntoRing(ring_.get() + at % RingSize, bytes, now);
        {
            std::lock_guard lock(mutex_);
            added_ += now;
            if (added_ - woken_ >= WakeBytes) WakeLocked();
        }
        bytes += now;
        length -= now;
    }
}

void HashPipeline::EndFragment() {
    std::lock_guard lock(mutex_);
    fragmentEnds_[0].push_back(added_);
    if (keepStates_) fragmentEnds_[1].push_back(added_);
    if (++endsSinceWake_ >= WakeEnds || added_ - woken_ >= WakeBytes) WakeLocked();
}

Sha256Digest HashPipeline::FragmentDigest(std::uint64_t number) {
    std::unique_lock lock(mutex_);
    if (result_.fragments.size() < number) WakeLocked();
    fragment_hashed_.wait(lock, [&] { return result_.fragments.size() >= number || stopping_; });
    return number <= result_.fragments.size() ? result_.fragments[number - 1] : Sha256Digest{};
}

std::string HashPipeline::WholeStateAt(std::uint64_t number) {
    std::unique_lock lock(mutex_);
    if (wholeStates_.size() < number) WakeLocked();
    fragment_hashed_.wait(lock, [&] { return wholeStates_.size() >= number || stopping_; });
    // Handed over, not copied: a state is asked for once, and a set of many fragments would
    // otherwise hold one for each to the job's end.
    return number <= wholeStates_.size() ? std::move(wholeStates_[number - 1]) : std::string();
}

std::uint64_t HashPipeline::FragmentsDone() {
    std::lock_guard lock(mutex_);
    return keepStates_ ? std::min(result_.fragments.size(), wholeStates_.size())
                       : result_.fragments.size();
}

HashPipeline::Result HashPipeline::Finish() {
    {
        std::lock_guard lock(mutex_);
        finishing_ = true;
    }
    added_or_ended_.notify_all();
    for (std::thread& thread : threads_)
        if (thread.joinable()) thread.join();
    return std::move(result_);
}

void HashPipeline::Run(Stream stream) {
    const int me = stream == Stream::Fragments ? 0 : 1;
    Sha256 hash = me == 1 ? std::move(wholeStart_) : Sha256();
    if (me == 0 && result_.fragments.empty()) {
        std::lock_guard lock(mutex_);
        result_.fragments.reserve(static_cast<std::size_t>(expectedFragments_));
    }
    std::deque<std::uint64_t>& ends = fragmentEnds_[me];
    std::vector<std::uint64_t> cuts;   // the fragments' ends inside this turn's bytes
    std::vector<Sha256Digest> digests; // what this turn finished, handed over at once
    std::vector<std::string> states;
    const auto update = [&](std::uint64_t from, std::uint64_t to) {
        while (from < to) {
            const std::size_t toEnd = RingSize - static_cast<std::size_t>(from % RingSize);
            const std::size_t now =
                static_cast<std::size_t>(std::min<std::uint64_t>(to - from, toEnd));
            hash.Update(ring_.get() + from % RingSize, now);
            from += now;
        }
    };
    for (;;) {
        std::uint64_t at = 0;
        std::uint64_t end = 0;
        cuts.clear();
        {
            std::unique_lock lock(mutex_);
            // A stream stops at each fragment's end that it keeps.
            auto ready = [&] {
                if (stopping_) return true;
                if (!ends.empty() && ends.front() == taken_[me]) return true;
                return added_ > taken_[me] || finishing_;
            };
            added_or_ended_.wait(lock, ready);
            if (stopping_) return;
            at = taken_[me];
            if (ends.empty() && added_ == at) { // finishing, and every byte is hashed
                if (me == 1) result_.whole = hash.Finish();
                return;
            }
            // Up to a slice of bytes in one turn, with every fragment that ends inside them.
            end = std::min<std::uint64_t>(added_, at + Slice);
            while (!ends.empty() && ends.front() <= end) {
                cuts.push_back(ends.front());
                ends.pop_front();
            }
        }
        // The region stays as it is until taken_ moves past it.
        std::uint64_t from = at;
        for (const std::uint64_t cut : cuts) {
            update(from, cut);
            from = cut;
            if (me == 0)
                digests.push_back(hash.Finish());
            else
                states.push_back(hash.State());
        }
        update(from, end);
        {
            std::lock_guard lock(mutex_);
            taken_[me] = end;
            result_.fragments.insert(result_.fragments.end(), digests.begin(), digests.end());
            for (std::string& state : states)
                wholeStates_.push_back(std::move(state));
        }
        taken_or_stopped_.notify_one();
        if (!cuts.empty()) fragment_hashed_.notify_all();
        digests.clear();
        states.clear();
    }
}

} // namespace ravelin
