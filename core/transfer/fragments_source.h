// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/files/file_io.h"
#include "core/transfer/fragment_batch.h"
#include "core/transfer/source.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace ravelin {

// The fragments of a set, read one after the other as the parts of one source. Each is
// opened by the job's `open` (relative to a held folder, or on the disk the user has put in)
// and read to its end as it is then: its length when opened lets a short kernel copy that
// reaches it end the fragment without a further call, and a fragment that ends on a block's
// edge is looked at once more in case it grew.
class FragmentsSource final : public Source {
  public:
    // Opens fragment `number`: its descriptor and stat, or an invalid one with the error. An
    // invalid one with error 0 says that the set has no more fragments (the user said all are
    // in), when their count is not known ahead.
    using Opener = std::function<UniqueFd(std::uint64_t number, struct stat& info, int& error)>;

    // `count` fragments, numbered from 1; `mirror` shows the open one's descriptor. A
    // fragment longer than `sequentialFrom` is announced to the kernel as read front to back.
    FragmentsSource(std::uint64_t count, Opener open, std::atomic<platform::NativeHandle>& mirror,
                    std::uint64_t sequentialFrom)
        : count_(count), open_(std::move(open)), mirror_(mirror), sequentialFrom_(sequentialFrom) {}
    ~FragmentsSource() override;
    FragmentsSource(const FragmentsSource&) = delete;
    FragmentsSource& operator=(const FragmentsSource&) = delete;

    std::optional<std::uint64_t> Size() const override { return std::nullopt; }
    IoResult Read(unsigned char* buffer, std::size_t count) override;
    bool CanCopy() const override { return kernel_; }
    std::size_t Plan(std::size_t count) override { return count; }
    Copied CopyTo(platform::NativeHandle out, std::size_t count) override;
    std::uint64_t Part() const override { return number_; }
    bool HasOpenPart() const override { return file_.valid() || held_ != nullptr; }
    NextPart OpenNextPart(int& error) override;
    std::size_t LendHeld(platform::IoSpan* spans, std::size_t most) override;
    void Took(std::size_t count) override { offset_ += count; }

    // Fragments of up to this many bytes are worth reading in batches where the job needs their
    // bytes in its memory anyway (checksums, a verify): past it the copy's own cost dwarfs the
    // calls a batch saves.
    static constexpr std::uint64_t BatchedUpTo = 64u << 10;
    // Where the kernel would copy them from file to file instead, the batch's trip through memory
    // is a second copy: measured on 8,192 fragments of 64 KiB it lost to the plain loop (1.15 of
    // cat against 1.07), at 16 KiB it still won (0.96 of the plain loop).
    static constexpr std::uint64_t CopiedInBatchesUpTo = 16u << 10;
    using NameOf = std::function<std::string(std::uint64_t number)>;
    using Opened = std::function<void(std::uint64_t number, const struct stat& info)>;
    // Reads the fragments ahead in batches (FragmentBatch), by `name` in the folder held as
    // `folder`, where each is at most `longest` bytes long; `opened` does for each what the
    // job's open does besides opening. The job's open still takes every fragment a batch cannot
    // judge (a link, one that changed under the read, a failed read, whose question only the
    // plain read asks), and a failed open is told with the reason its completion gave. False
    // where there is no batch (io_uring refused, or batched reads turned off): the plain way.
    // With `toTheOpener`, a fragment whose open failed goes to the job's open as well, which may
    // tell of it and pass on to another (a verify): what the batch read after it is then read
    // again from there. A part whose `name` is empty is no more read ahead.
    bool ReadAhead(platform::NativeHandle folder, std::uint64_t longest, NameOf name, Opened opened,
                   bool toTheOpener = false);
    bool Batched() const { return batch_ != nullptr; }
    // What the batches cost: io_uring submissions and operations.
    std::uint64_t BatchSubmissions() const { return batch_ ? batch_->Submissions() : 0; }
    std::uint64_t BatchOperations() const { return batch_ ? batch_->Operations() : 0; }

    // The open fragment's length when it was opened, and its stat then.
    std::uint64_t OpenedLength() const { return opened_; }
    const struct stat& OpenedInfo() const { return info_; }
    // Lets the kernel copy or not (not when a job needs every byte in its buffer).
    void AllowKernelCopy(bool allow) { allowed_ = kernel_ = allow; }
    // A resumed job: fragments 1 to `done` are joined already, the next opened is done + 1.
    void StartAfter(std::uint64_t done) { number_ = done; }
    void Close();

  private:
    std::uint64_t count_;
    Opener open_;
    std::atomic<platform::NativeHandle>& mirror_;
    std::uint64_t sequentialFrom_;
    UniqueFd file_;
    struct stat info_ {};
    std::uint64_t number_ = 0;
    std::uint64_t opened_ = 0; // its length when opened
    std::uint64_t length_ = 0; // as far as it is known to reach
    std::uint64_t offset_ = 0;
    bool allowed_ = true;
    bool kernel_ = true;
    std::unique_ptr<FragmentBatch> batch_;
    NameOf name_;
    Opened announce_;
    std::vector<std::string> names_;
    const unsigned char* held_ = nullptr; // the open fragment's bytes, when a batch read it
    std::uint64_t plainNext_ = 0;         // told as failed from its batch: tried the plain way
    bool toTheOpener_ = false;
};

} // namespace ravelin
