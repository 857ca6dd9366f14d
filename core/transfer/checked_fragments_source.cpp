// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/transfer/checked_fragments_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace ravelin {

namespace {

// The block a fragment that stays on the disk is checked in: a multiple of 4, as the pair
// needs of every block but the last.
constexpr std::size_t CheckBlock = std::size_t{1} << 20;

} // namespace

CheckedFragmentsSource::CheckedFragmentsSource(std::uint64_t count, Opener open, Judge judge,
                                               std::atomic<int>& mirror, std::uint64_t memoryLimit)
    : count_(count), open_(std::move(open)), judge_(std::move(judge)), mirror_(mirror),
      memoryLimit_(memoryLimit) {}

CheckedFragmentsSource::~CheckedFragmentsSource() {
    StopChecks();
    mirror_ = -1;
}

void CheckedFragmentsSource::StopChecks() {
    stopping_ = true;
    for (Checking& checking : ahead_)
        if (checking.thread.joinable()) checking.thread.join();
    ahead_.clear();
    stopping_ = false;
}

void CheckedFragmentsSource::CheckAhead() {
    while (ahead_.size() < Ahead) {
        const std::uint64_t number = number_ + 1 + ahead_.size();
        if (number > count_) return;
        Checking& checking = ahead_.emplace_back();
        checking.fragment.number = number;
        // A deque keeps its elements in place as it grows at the back.
        Fragment* fragment = &checking.fragment;
        checking.thread = std::thread([this, fragment] { Check(*fragment); });
    }
}

void CheckedFragmentsSource::Check(Fragment& fragment) {
    struct stat info {};
    int error = 0;
    fragment.file = open_(fragment.number, info, error);
    if (!fragment.file.valid()) {
        fragment.error = error != 0 ? error : ENOENT;
        return;
    }
    fragment.length = static_cast<std::uint64_t>(info.st_size);
    FragmentSum pair;
    Sha256 sha;
    if (fragment.length <= memoryLimit_) {
        try {
            fragment.bytes.resize(static_cast<std::size_t>(fragment.length));
            fragment.inMemory = true;
        } catch (const std::bad_alloc&) {
            fragment.bytes = {};
        }
    }
    std::vector<unsigned char> block;
    if (!fragment.inMemory) block.resize(CheckBlock);
    std::uint64_t done = 0;
    while (done < fragment.length && !stopping_) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(CheckBlock, fragment.length - done));
        unsigned char* into = fragment.inMemory ? fragment.bytes.data() + done : block.data();
        const IoResult got = ReadFullAt(fragment.file.get(), into, want, done);
        if (got.error != 0) {
            fragment.error = got.error;
            return;
        }
        if (!fragment.inMemory) {
            UpdateFragmentSum(into, got.bytes, pair);
            sha.Update(into, got.bytes);
        }
        done += got.bytes;
        // A fragment that shrank since it was looked at ends where its bytes end.
        if (got.bytes < want) break;
    }
    fragment.length = done;
    if (fragment.inMemory) {
        fragment.bytes.resize(static_cast<std::size_t>(done));
        // The pair and the SHA-256 side by side: one SHA-256 stream alone takes about as long as
        // reading the fragment and writing it out together.
        std::thread pairing([&] { UpdateFragmentSum(fragment.bytes.data(), done, pair); });
        sha.Update(fragment.bytes.data(), static_cast<std::size_t>(done));
        pairing.join();
    }
    fragment.fault = judge_(fragment.number, pair, sha.Finish());
}

CheckedFragmentsSource::NextPart CheckedFragmentsSource::OpenNextPart(int& error) {
    const std::uint64_t number = number_ + 1;
    if (number > count_ || damaged_ != 0) return NextPart::NoMore;
    CheckAhead();
    Checking& checking = ahead_.front();
    checking.thread.join();
    if (checking.fragment.error != 0) {
        error = checking.fragment.error;
        // Tried again from this fragment on, the checks after it included.
        StopChecks();
        return NextPart::Failed;
    }
    if (!checking.fragment.fault.empty()) {
        damaged_ = number;
        fault_ = checking.fragment.fault;
        StopChecks();
        return NextPart::NoMore;
    }
    current_ = std::move(checking.fragment);
    ahead_.pop_front();
    number_ = number;
    offset_ = 0;
    mirror_ = current_.file.get();
    CheckAhead();
    return NextPart::Opened;
}

IoResult CheckedFragmentsSource::Read(unsigned char* buffer, std::size_t count) {
    const std::size_t left =
        static_cast<std::size_t>(std::min<std::uint64_t>(count, current_.length - offset_));
    if (left == 0) return {0, 0};
    if (current_.inMemory) {
        std::memcpy(buffer, current_.bytes.data() + offset_, left);
        offset_ += left;
        return {left, 0};
    }
    const IoResult got = ReadFullAt(current_.file.get(), buffer, left, offset_);
    offset_ += got.bytes;
    return got;
}

} // namespace ravelin
