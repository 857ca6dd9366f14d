// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/files/file_io.h"
#include "core/transfer/source.h"

#include <atomic>
#include <functional>
#include <sys/stat.h>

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
    FragmentsSource(std::uint64_t count, Opener open, std::atomic<int>& mirror,
                    std::uint64_t sequentialFrom)
        : count_(count), open_(std::move(open)), mirror_(mirror), sequentialFrom_(sequentialFrom) {}
    ~FragmentsSource() override;
    FragmentsSource(const FragmentsSource&) = delete;
    FragmentsSource& operator=(const FragmentsSource&) = delete;

    std::optional<std::uint64_t> Size() const override { return std::nullopt; }
    IoResult Read(unsigned char* buffer, std::size_t count) override;
    bool CanCopy() const override { return kernel_; }
    std::size_t Plan(std::size_t count) override { return count; }
    Copied CopyTo(int out, std::size_t count) override;
    std::uint64_t Part() const override { return number_; }
    bool HasOpenPart() const override { return file_.valid(); }
    NextPart OpenNextPart(int& error) override;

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
    std::atomic<int>& mirror_;
    std::uint64_t sequentialFrom_;
    UniqueFd file_;
    struct stat info_ {};
    std::uint64_t number_ = 0;
    std::uint64_t opened_ = 0; // its length when opened
    std::uint64_t length_ = 0; // as far as it is known to reach
    std::uint64_t offset_ = 0;
    bool allowed_ = true;
    bool kernel_ = true;
};

} // namespace ravelin
