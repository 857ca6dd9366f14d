// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/checksum/fragment_sum.h"
#include "core/checksum/sha256.h"
#include "core/files/file_io.h"
#include "core/transfer/source.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace ravelin {

// The fragments of a set, each given out only once it has passed its check: a merge to a pipe
// cannot take back what its reader has had, so a damaged fragment must never reach it. The
// fragments after k (Ahead of them) are read and checked on threads of their own while fragment
// k goes out: one SHA-256 stream alone is slower than the copy, and the fragments' streams are
// independent of each other. A fragment of at
// most `memoryLimit` bytes is read once, into memory, and given out from there; a longer one is
// checked in full first and read a second time as it goes out.
class CheckedFragmentsSource final : public Source {
  public:
    // Opens fragment `number` as FragmentsSource's opener does; called on the checking thread.
    using Opener = std::function<UniqueFd(std::uint64_t number, struct stat& info, int& error)>;
    // What is wrong with fragment `number`, whose pair and SHA-256 are these, or empty when it
    // passed. Called on the checking thread.
    using Judge = std::function<std::string(std::uint64_t number, const FragmentSum& pair,
                                            const Sha256Digest& digest)>;

    static constexpr std::size_t Ahead = 2;

    CheckedFragmentsSource(std::uint64_t count, Opener open, Judge judge, std::atomic<int>& mirror,
                           std::uint64_t memoryLimit);
    ~CheckedFragmentsSource() override;
    CheckedFragmentsSource(const CheckedFragmentsSource&) = delete;
    CheckedFragmentsSource& operator=(const CheckedFragmentsSource&) = delete;

    std::optional<std::uint64_t> Size() const override { return std::nullopt; }
    IoResult Read(unsigned char* buffer, std::size_t count) override;
    std::uint64_t Part() const override { return number_; }
    // NoMore at the first fragment that failed its check, which Damaged then names.
    NextPart OpenNextPart(int& error) override;

    // The fragment that failed its check and why, or 0.
    std::uint64_t Damaged() const { return damaged_; }
    const std::string& Fault() const { return fault_; }
    // The open fragment's length when it was checked.
    std::uint64_t OpenedLength() const { return current_.length; }

  private:
    struct Fragment {
        std::uint64_t number = 0;
        UniqueFd file;
        int error = 0; // its open or read failed
        std::uint64_t length = 0;
        bool inMemory = false;
        std::vector<unsigned char> bytes;
        std::string fault;
    };
    struct Checking {
        Fragment fragment;
        std::thread thread;
    };
    void Check(Fragment& fragment);
    // Starts the checks of the fragments after those under way, up to Ahead of them.
    void CheckAhead();
    void StopChecks();

    std::uint64_t count_;
    Opener open_;
    Judge judge_;
    std::atomic<int>& mirror_;
    std::uint64_t memoryLimit_;
    Fragment current_;
    std::deque<Checking> ahead_; // the fragments after current_, in order
    std::atomic<bool> stopping_{false};
    std::uint64_t number_ = 0;
    std::uint64_t offset_ = 0;
    std::uint64_t damaged_ = 0;
    std::string fault_;
};

} // namespace ravelin
