// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/checksum/fragment_sum.h"
#include "core/checksum/sha256.h"
#include "core/files/file_io.h"
#include "core/transfer/source.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace ravelin {

// The fragments of a set, each given out only once it has passed its check: a merge to a pipe
// cannot take back what its reader has had, so a damaged fragment must never reach it. The
// fragments after the one going out are read and checked on threads of their own, kept for the
// whole job: one SHA-256 stream alone is slower than the copy, and the fragments' streams are
// independent of each other.
//
// The work is done in slots, each with a buffer of `stripe` bytes that is never zero-filled
// (every byte given out was read into it first) and two threads, one for the SHA-256 and one for
// the pair. A slot takes a run of fragments, as many as its buffer holds, so that sets of small
// fragments cost one wake-up a run and go out in one gathered write; the bytes are read once and
// written from where they were read. A fragment longer than the buffer is checked through it a
// stripe at a time and read a second time as it goes out, so the memory stays at Slots stripes
// whatever the fragments' length.
class CheckedFragmentsSource final : public Source {
  public:
    // Opens fragment `number` as FragmentsSource's opener does; called on a checking thread.
    using Opener = std::function<UniqueFd(std::uint64_t number, struct stat& info, int& error)>;
    // What is wrong with fragment `number`, whose pair and SHA-256 are these, or empty when it
    // passed. Called on a checking thread.
    using Judge = std::function<std::string(std::uint64_t number, const FragmentSum& pair,
                                            const Sha256Digest& digest)>;

    // One going out, the others being checked.
    static constexpr std::size_t Slots = 4;
    // At most this many fragments in a run, as many as one gathered write takes.
    static constexpr std::size_t MostInRun = 1024;

    CheckedFragmentsSource(std::uint64_t count, Opener open, Judge judge,
                           std::atomic<platform::NativeHandle>& mirror, std::size_t stripe);
    ~CheckedFragmentsSource() override;
    CheckedFragmentsSource(const CheckedFragmentsSource&) = delete;
    CheckedFragmentsSource& operator=(const CheckedFragmentsSource&) = delete;

    std::optional<std::uint64_t> Size() const override { return std::nullopt; }
    IoResult Read(unsigned char* buffer, std::size_t count) override;
    std::size_t LendHeld(platform::IoSpan* spans, std::size_t most) override;
    void Took(std::size_t count) override { offset_ += count; }
    std::uint64_t Part() const override { return number_; }
    // NoMore at the first fragment that failed its check, which Damaged then names.
    NextPart OpenNextPart(int& error) override;

    // The fragment that failed its check and why, or 0.
    std::uint64_t Damaged() const { return damaged_; }
    const std::string& Fault() const { return fault_; }
    // The open fragment's length when it was checked.
    std::uint64_t OpenedLength() const;

  private:
    struct Fragment {
        std::uint64_t number = 0;
        UniqueFd file; // kept only for one read again as it goes out
        int error = 0; // its open or read failed
        std::uint64_t length = 0;
        bool held = false; // its bytes are in the slot's buffer, from `at`
        std::size_t at = 0;
        FragmentSum pair;
        Sha256Digest digest{};
        std::string fault;
    };
    struct Slot;
    void CheckLoop(Slot& slot);
    void PairLoop(Slot& slot);
    void CheckRun(Slot& slot);
    // Checks a fragment too long for what is left of the buffer through it, a stripe at a time.
    void CheckThrough(Slot& slot, Fragment& fragment);
    // The pairs of `fragments` on the slot's second thread while the SHA-256 runs on this one.
    void HashSideBySide(Slot& slot, Fragment* fragments, std::size_t count,
                        const unsigned char* bytes, std::size_t length);
    // Gives free slots the next runs, in order.
    void CheckAhead();
    void WaitChecked(Slot& slot);
    // Ends every run under way and frees its slot; the next run starts at number_ + 1.
    void StopChecks();
    const Fragment* Current() const;

    std::uint64_t count_;
    Opener open_;
    Judge judge_;
    std::atomic<platform::NativeHandle>& mirror_;
    std::size_t stripe_;
    std::array<std::unique_ptr<Slot>, Slots> slots_;
    std::vector<Slot*> order_;  // the slots with runs, in the order of their fragments
    std::size_t position_ = 0;  // the open fragment's index in the first slot's run
    bool opened_ = false;       // order_.front() holds the open fragment
    std::uint64_t next_ = 1;    // the first fragment of the next run
    std::uint64_t longest_ = 0; // the longest fragment of the last run given out
    std::atomic<bool> stopping_{false};
    std::uint64_t number_ = 0;
    std::uint64_t offset_ = 0;
    std::uint64_t damaged_ = 0;
    std::string fault_;
};

} // namespace ravelin
