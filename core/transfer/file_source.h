// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/files/file_io.h"
#include "core/platform/file_handle.h"
#include "core/transfer/source.h"

#include <atomic>

namespace ravelin {

// A regular file read front to back from a tracked offset, which the kernel may copy from.
// The size is the one the file had when the source was made.
class FileSource final : public Source {
  public:
    // How far it reads when the file grows or shrinks meanwhile.
    enum class Extent {
        AsItGoes,  // to its end as it is then
        AsAtStart, // its size when the source was made, through the buffer only: a file that
                   // comes short of it fails with CameShort, the bytes past it are never read
    };
    // Not an error number: the file ended before the size it had when the source was made.
    static constexpr int CameShort = -1;

    // Takes the open file; `mirror` shows its descriptor while it is open, so that a
    // confirmed Quit can close it.
    FileSource(UniqueFd file, std::atomic<platform::NativeHandle>& mirror,
               Extent extent = Extent::AsItGoes);
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    std::optional<std::uint64_t> Size() const override { return size_; }
    IoResult Read(unsigned char* buffer, std::size_t count) override;
    bool CanCopy() const override { return kernel_ && extent_ == Extent::AsItGoes; }
    std::size_t Plan(std::size_t count) override;
    Copied CopyTo(platform::NativeHandle out, std::size_t count) override;

    platform::NativeHandle Fd() const { return file_.get(); }
    std::uint64_t Offset() const { return offset_; }
    // Goes on from `offset` (a resumed job, past the part it keeps).
    void SkipTo(std::uint64_t offset) { offset_ = offset; }
    // Lets the kernel copy from it or not (not when a job needs every byte in its buffer).
    void AllowKernelCopy(bool allow) { kernel_ = allow; }
    void Close();

  private:
    UniqueFd file_;
    std::atomic<platform::NativeHandle>& mirror_;
    Extent extent_;
    std::uint64_t size_ = 0;
    std::uint64_t offset_ = 0;
    bool kernel_ = true;
};

} // namespace ravelin
