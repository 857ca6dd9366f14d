// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/transfer/checked_fragments_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace ravelin {

namespace {

// Each held fragment starts on a cache line, and every stripe is a multiple of 4 bytes long, as
// the pair needs of every block but the last.
constexpr std::size_t Alignment = 64;
// Below this many bytes the pair is made on the SHA-256's thread: waking the other costs more.
constexpr std::size_t SideBySideFrom = std::size_t{256} << 10;

std::size_t RoundUp(std::size_t value) {
    return (value + Alignment - 1) / Alignment * Alignment;
}

} // namespace

struct CheckedFragmentsSource::Slot {
    // Allocated on its first run and never zero-filled: every byte given out was read first.
    std::unique_ptr<unsigned char[]> buffer;
    Sha256 sha;
    // The run: the fragments from `first`, `count` of them. `run` holds those checked, in order,
    // up to the first that failed; fewer when the buffer had no room for the rest.
    std::uint64_t first = 0;
    std::uint64_t count = 0;
    std::vector<Fragment> run;
    // The pairs the second thread makes: a block and the pair it goes into.
    struct PairWork {
        const unsigned char* bytes;
        std::size_t length;
        FragmentSum* into;
    };
    std::vector<PairWork> pairWork;

    std::mutex lock;
    std::condition_variable changed;
    bool assigned = false; // the job's thread gave it a run, and takes it back
    bool checked = false;  // the run is checked: until then the checking threads own `run`
    bool pairAsked = false;
    bool quit = false;
    std::thread checker;
    std::thread pairer;
};

CheckedFragmentsSource::CheckedFragmentsSource(std::uint64_t count, Opener open, Judge judge,
                                               std::atomic<platform::NativeHandle>& mirror,
                                               std::size_t stripe)
    : count_(count), open_(std::move(open)), judge_(std::move(judge)), mirror_(mirror),
      stripe_(std::max(stripe / Alignment, std::size_t{1}) * Alignment) {
    for (std::unique_ptr<Slot>& slot : slots_)
        slot = std::make_unique<Slot>();
}

CheckedFragmentsSource::~CheckedFragmentsSource() {
    StopChecks();
    for (std::unique_ptr<Slot>& slot : slots_) {
        {
            std::lock_guard<std::mutex> hold(slot->lock);
            slot->quit = true;
        }
        slot->changed.notify_all();
        if (slot->checker.joinable()) slot->checker.join();
        if (slot->pairer.joinable()) slot->pairer.join();
    }
    mirror_ = platform::FileHandle::Invalid();
}

void CheckedFragmentsSource::CheckLoop(Slot& slot) {
    std::unique_lock<std::mutex> hold(slot.lock);
    for (;;) {
        slot.changed.wait(hold, [&] { return slot.quit || (slot.assigned && !slot.checked); });
        if (slot.quit) return;
        hold.unlock();
        CheckRun(slot);
        hold.lock();
        slot.checked = true;
        slot.changed.notify_all();
    }
}

void CheckedFragmentsSource::PairLoop(Slot& slot) {
    std::unique_lock<std::mutex> hold(slot.lock);
    for (;;) {
        slot.changed.wait(hold, [&] { return slot.quit || slot.pairAsked; });
        if (slot.quit) return;
        hold.unlock();
        for (const Slot::PairWork& work : slot.pairWork)
            UpdateFragmentSum(work.bytes, work.length, *work.into);
        hold.lock();
        slot.pairAsked = false;
        slot.changed.notify_all();
    }
}

void CheckedFragmentsSource::HashSideBySide(Slot& slot, Fragment* fragments, std::size_t count,
                                            const unsigned char* bytes, std::size_t length) {
    // The pair and the SHA-256 side by side: one SHA-256 stream alone takes about as long as
    // reading the fragment and writing it out together.
    std::size_t total = 0;
    slot.pairWork.clear();
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char* from = bytes ? bytes : slot.buffer.get() + fragments[i].at;
        const std::size_t size = bytes ? length : static_cast<std::size_t>(fragments[i].length);
        slot.pairWork.push_back({from, size, &fragments[i].pair});
        total += size;
    }
    const bool aside = total >= SideBySideFrom;
    if (aside) {
        {
            std::lock_guard<std::mutex> hold(slot.lock);
            slot.pairAsked = true;
        }
        slot.changed.notify_all();
    } else {
        for (const Slot::PairWork& work : slot.pairWork)
            UpdateFragmentSum(work.bytes, work.length, *work.into);
    }
    if (bytes) {
        slot.sha.Update(bytes, length);
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            slot.sha.Update(slot.pairWork[i].bytes, slot.pairWork[i].length);
            fragments[i].digest = slot.sha.Finish();
        }
    }
    if (aside) {
        std::unique_lock<std::mutex> hold(slot.lock);
        slot.changed.wait(hold, [&] { return !slot.pairAsked; });
    }
}

void CheckedFragmentsSource::CheckThrough(Slot& slot, Fragment& fragment) {
    std::uint64_t done = 0;
    while (done < fragment.length && !stopping_) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(stripe_, fragment.length - done));
        const IoResult got = ReadFullAt(fragment.file.get(), slot.buffer.get(), want, done);
        if (got.error != 0) {
            fragment.error = got.error;
            return;
        }
        HashSideBySide(slot, &fragment, 1, slot.buffer.get(), got.bytes);
        done += got.bytes;
        // A fragment that shrank since it was looked at ends where its bytes end.
        if (got.bytes < want) break;
    }
    fragment.length = done;
    fragment.digest = slot.sha.Finish();
}

void CheckedFragmentsSource::CheckRun(Slot& slot) {
    slot.run.clear();
    if (!slot.buffer) slot.buffer.reset(new unsigned char[stripe_]);
    std::size_t fill = 0;
    for (std::uint64_t number = slot.first; number < slot.first + slot.count; ++number) {
        if (stopping_) return;
        Fragment& fragment = slot.run.emplace_back();
        fragment.number = number;
        struct stat info {};
        int error = 0;
        UniqueFd file = open_(number, info, error);
        if (!file.valid()) {
            fragment.error = error != 0 ? error : ENOENT;
            break;
        }
        const std::uint64_t length = static_cast<std::uint64_t>(info.st_size);
        const std::size_t at = RoundUp(fill);
        if (at <= stripe_ && length <= stripe_ - at) {
            const IoResult got =
                ReadFullAt(file.get(), slot.buffer.get() + at, static_cast<std::size_t>(length), 0);
            if (got.error != 0) {
                fragment.error = got.error;
                break;
            }
            fragment.held = true;
            fragment.at = at;
            fragment.length = got.bytes;
            fill = at + got.bytes;
        } else if (slot.run.size() == 1) {
            fragment.file = std::move(file);
            fragment.length = length;
            CheckThrough(slot, fragment);
            if (fragment.error != 0) break;
        } else {
            // No room left for it: the run ends before it, and the next one starts from it.
            slot.run.pop_back();
            break;
        }
    }
    // The held fragments are hashed together, with one wake-up of the pair's thread.
    // They follow the one checked through the buffer, if the run starts with one.
    const std::size_t from = !slot.run.empty() && !slot.run[0].held ? 1 : 0;
    std::size_t held = from;
    while (held < slot.run.size() && slot.run[held].held && slot.run[held].error == 0)
        ++held;
    if (held > from) HashSideBySide(slot, slot.run.data() + from, held - from, nullptr, 0);
    if (stopping_) return;
    for (std::size_t i = 0; i < slot.run.size(); ++i) {
        Fragment& fragment = slot.run[i];
        if (fragment.error != 0) break;
        fragment.fault = judge_(fragment.number, fragment.pair, fragment.digest);
        if (!fragment.fault.empty()) {
            slot.run.resize(i + 1);
            break;
        }
    }
}

void CheckedFragmentsSource::CheckAhead() {
    // As many fragments a run as the buffer holds of the longest one seen; one at first.
    std::uint64_t inRun = 1;
    if (longest_ > 0 && longest_ <= stripe_)
        inRun = std::clamp<std::uint64_t>(stripe_ / RoundUp(static_cast<std::size_t>(longest_)), 1,
                                          MostInRun);
    for (std::unique_ptr<Slot>& each : slots_) {
        if (next_ > count_) return;
        Slot& slot = *each;
        if (slot.assigned) continue;
        if (!slot.checker.joinable()) {
            slot.checker = std::thread([this, &slot] { CheckLoop(slot); });
            slot.pairer = std::thread([this, &slot] { PairLoop(slot); });
        }
        {
            std::lock_guard<std::mutex> hold(slot.lock);
            slot.first = next_;
            slot.count = std::min(inRun, count_ - next_ + 1);
            slot.assigned = true;
            slot.checked = false;
        }
        slot.changed.notify_all();
        next_ += slot.count;
        order_.push_back(&slot);
    }
}

void CheckedFragmentsSource::WaitChecked(Slot& slot) {
    std::unique_lock<std::mutex> hold(slot.lock);
    slot.changed.wait(hold, [&] { return slot.checked; });
}

void CheckedFragmentsSource::StopChecks() {
    mirror_ = platform::FileHandle::Invalid();
    stopping_ = true;
    for (Slot* slot : order_)
        WaitChecked(*slot);
    for (Slot* slot : order_) {
        std::lock_guard<std::mutex> hold(slot->lock);
        slot->run.clear();
        slot->assigned = false;
        slot->checked = false;
    }
    order_.clear();
    opened_ = false;
    position_ = 0;
    next_ = number_ + 1;
    stopping_ = false;
}

const CheckedFragmentsSource::Fragment* CheckedFragmentsSource::Current() const {
    return opened_ ? &order_.front()->run[position_] : nullptr;
}

std::uint64_t CheckedFragmentsSource::OpenedLength() const {
    const Fragment* fragment = Current();
    return fragment ? fragment->length : 0;
}

CheckedFragmentsSource::NextPart CheckedFragmentsSource::OpenNextPart(int& error) {
    const std::uint64_t number = number_ + 1;
    if (number > count_ || damaged_ != 0) return NextPart::NoMore;
    if (opened_ && position_ + 1 < order_.front()->run.size()) {
        ++position_;
    } else {
        if (opened_) {
            // Its bytes are all out: the slot takes the next run.
            mirror_ = platform::FileHandle::Invalid();
            Slot& done = *order_.front();
            std::lock_guard<std::mutex> hold(done.lock);
            done.run.clear();
            done.assigned = false;
            order_.erase(order_.begin());
            opened_ = false;
        }
        // A run that ended short leaves a gap before the next: those after it start again.
        if (!order_.empty() && order_.front()->first != number) StopChecks();
        CheckAhead();
        Slot& slot = *order_.front();
        WaitChecked(slot);
        if (slot.run.empty()) {
            StopChecks();
            return OpenNextPart(error);
        }
        opened_ = true;
        position_ = 0;
        longest_ = 0;
        for (const Fragment& fragment : slot.run)
            longest_ = std::max(longest_, fragment.length);
    }
    const Fragment& fragment = order_.front()->run[position_];
    if (fragment.error != 0) {
        error = fragment.error;
        // Tried again from this fragment on, the checks after it included.
        StopChecks();
        return NextPart::Failed;
    }
    if (!fragment.fault.empty()) {
        damaged_ = number;
        fault_ = fragment.fault;
        StopChecks();
        return NextPart::NoMore;
    }
    number_ = number;
    offset_ = 0;
    mirror_ = fragment.file.valid() ? fragment.file.get() : platform::FileHandle::Invalid();
    CheckAhead();
    return NextPart::Opened;
}

std::size_t CheckedFragmentsSource::LendHeld(platform::IoSpan* spans, std::size_t most) {
    const Fragment* current = Current();
    if (!current || !current->held) return 0;
    const Slot& slot = *order_.front();
    std::size_t count = 0;
    for (std::size_t i = position_; i < slot.run.size() && count < most; ++i) {
        const Fragment& fragment = slot.run[i];
        if (!fragment.held || fragment.error != 0 || !fragment.fault.empty()) break;
        const std::size_t skip = i == position_ ? static_cast<std::size_t>(offset_) : 0;
        spans[count++] = {slot.buffer.get() + fragment.at + skip,
                          static_cast<std::size_t>(fragment.length) - skip};
    }
    return count;
}

IoResult CheckedFragmentsSource::Read(unsigned char* buffer, std::size_t count) {
    const Fragment* current = Current();
    if (!current) return {0, 0};
    const std::size_t left =
        static_cast<std::size_t>(std::min<std::uint64_t>(count, current->length - offset_));
    if (left == 0) return {0, 0};
    if (current->held) {
        std::memcpy(buffer, order_.front()->buffer.get() + current->at + offset_, left);
        offset_ += left;
        return {left, 0};
    }
    const IoResult got = ReadFullAt(current->file.get(), buffer, left, offset_);
    offset_ += got.bytes;
    return got;
}

} // namespace ravelin
