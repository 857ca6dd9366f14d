// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/transfer/folder_sink.h"

#include "core/files/file_kind.h"
#include "core/files/fragment_names.h"
#include "core/files/output_open.h"
#include "core/platform/byte_io.h"

namespace ravelin {

// Writes numbered fragments into one folder, one open at a time. Open drops whatever is still
// open, makes the next file and publishes its descriptor in the mirror; Write and KernelFd then
// work on that file until Close or Drop withdraws it.
FolderSink::~FolderSink() {
    Drop();
}

void FolderSink::Drop() {
    // Withdrawn before the close, so that the mirror never shows a descriptor already closed.
    mirror_ = platform::FileHandle::Invalid();
    file_.reset();
}

std::string FolderSink::NameOf(std::uint64_t number) const {
    return FragmentNameInFolder(base_, number, width_);
}

OpenFailure FolderSink::Open(std::uint64_t number, bool replace) {
    Drop();
    OpenedOutput opened = OpenEmptyOutput(folder_, NameOf(number), replace);
    if (opened.failure) return opened.failure;
    file_ = std::move(opened.file);
    mirror_ = file_.get();
    return {};
}

IoResult FolderSink::Write(const unsigned char* bytes, std::size_t count) {
    std::size_t done = 0;
    const int error = platform::Write(file_.get(), bytes, count, done);
    return {done, error};
}

platform::NativeHandle FolderSink::KernelFd() const {
#if defined(_WIN32)
    return platform::FileHandle::Invalid(); // no copy inside the system there: the buffer writes
#else
    return file_.get();
#endif
}

int FolderSink::Close() {
    if (!file_.valid()) return 0;
    // The group and the mode change both get the descriptor, so they come before the close.
    if (durable_) durable_->Closing(file_.get());
    GiveWrittenFileMode(file_.get(), attributes_);
    mirror_ = platform::FileHandle::Invalid();
    return file_.Close();
}

} // namespace ravelin
