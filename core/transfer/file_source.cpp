// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/transfer/file_source.h"

#include "core/platform/byte_io.h"
#include "core/platform/kernel_copy.h"

#include <algorithm>
#include <cerrno>

namespace ravelin {

namespace {

// 0 where the length cannot be taken: the reads then tell what there is.
std::uint64_t LengthNow(platform::NativeHandle file) {
    std::uint64_t length = 0;
    return platform::LengthOf(file, length) == 0 ? length : 0;
}

} // namespace

FileSource::FileSource(UniqueFd file, std::atomic<platform::NativeHandle>& mirror, Extent extent)
    : file_(std::move(file)), mirror_(mirror), extent_(extent), size_(LengthNow(file_.get())) {
    mirror_ = file_.get();
}

FileSource::~FileSource() {
    Close();
}

void FileSource::Close() {
    mirror_ = platform::FileHandle::Invalid();
    file_.reset();
}

IoResult FileSource::Read(unsigned char* buffer, std::size_t count) {
    const bool bounded = extent_ == Extent::AsAtStart;
    if (bounded) count = static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ - offset_));
    IoResult got;
    got.error = platform::ReadFullAt(file_.get(), buffer, count, offset_, got.bytes);
    if (bounded && got.error == 0 && got.bytes < count) return {0, CameShort};
    offset_ += got.bytes;
    return got;
}

std::size_t FileSource::Plan(std::size_t count) {
    const std::uint64_t now = LengthNow(file_.get());
    return now > offset_ ? static_cast<std::size_t>(std::min<std::uint64_t>(count, now - offset_))
                         : 0;
}

Source::Copied FileSource::CopyTo([[maybe_unused]] platform::NativeHandle out, std::size_t count) {
    IoResult copied;
#if defined(_WIN32)
    // A sink there never offers a descriptor to copy into: the buffer does it all.
    copied.error = ENOSYS;
#else
    copied.error =
        platform::KernelCopy(file_.get(), offset_, out, count, NoTrustedEnd, copied.bytes);
#endif
    offset_ += copied.bytes;
    // Some file systems answer 0 for files they cannot copy: from then on the buffer does it.
    // Any other failure sends only this chunk the plain way, which tells the user what failed.
    if (copied.bytes < count && (copied.error == 0 || platform::KernelCopyRefused(copied.error)))
        kernel_ = false;
    return {copied.bytes, false};
}

} // namespace ravelin
