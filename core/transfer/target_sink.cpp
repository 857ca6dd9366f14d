// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/transfer/target_sink.h"

#include "core/files/file_kind.h"
#include "core/files/output_open.h"
#include "core/platform/borrowed_handle.h"
#include "core/platform/byte_io.h"
#include "core/platform/folder_files.h"
#include "core/platform/kernel_copy.h"
#include "core/platform/transfer_calls.h"

#include <algorithm>
#include <cerrno>

namespace ravelin {

// Restores one file through a single descriptor, which Open or Reopen puts in place and the other
// methods then share. One of those two must come first, since the writes and Flush use the
// descriptor unchecked. SetAside goes before a fragment's writes, and it and Flush both work from
// the descriptor's current position. The destructor closes too but drops the error, so a caller
// who needs it calls Close itself.
TargetSink::~TargetSink() {
    Close();
}

OpenFailure TargetSink::Open(std::uint64_t, bool replace) {
    if (file_.valid()) return {};
    OpenedOutput opened = OpenEmptyOutput(folder_, name_, replace);
    if (opened.failure) return opened.failure;
    file_ = std::move(opened.file);
    mirror_ = file_.get();
    flushedUpTo_ = 0;
    nameFlushed_ = false;
    asideEnd_ = announcedEnd_ = 0;
    return {};
}

int TargetSink::Reopen(std::uint64_t keep) {
    // Held locally until every step has succeeded, so an early return leaves file_, mirror_ and
    // the counters as they were. The kind is checked before the cut, so that only a regular file
    // is shortened.
    UniqueFd file;
    if (const int error = platform::OpenToWriteAt(folder_, name_, file)) return error;
    platform::FileFacts facts;
    if (const int error = platform::FactsOf(file, facts)) return error;
    if (facts.kind != platform::NodeKind::Regular) return NotARegularFile;
    if (const int error = platform::CutTo(file.get(), keep)) return error;
    file_ = std::move(file);
    mirror_ = file_.get();
    flushedUpTo_ = 0;
    nameFlushed_ = false;
    asideEnd_ = announcedEnd_ = 0;
    return 0;
}

IoResult TargetSink::Write(const unsigned char* bytes, std::size_t count) {
    std::size_t done = 0;
    const int error = platform::Write(file_.get(), bytes, count, done);
    return {done, error};
}

IoResult TargetSink::WriteGathered(const platform::IoSpan* spans, std::size_t count) {
    std::size_t done = 0;
    const int error = platform::WriteGathered(file_.get(), spans, count, done);
    return {done, error};
}

platform::NativeHandle TargetSink::KernelFd() const {
#if defined(_WIN32)
    return platform::FileHandle::Invalid(); // no copy inside the system there: the buffer writes
#else
    return file_.get();
#endif
}

int TargetSink::Close() {
    if (!file_.valid()) return 0;
    platform::ReleaseUnfilledRoom(file_.get());
    // Cleared before the close, so that the mirror does not go on naming a closed descriptor.
    mirror_ = platform::FileHandle::Invalid();
    return file_.Close();
}

void TargetSink::SetAside(std::uint64_t length) {
    if (!file_.valid() || length < SetAsideAheadFrom) return;
    if (length >= SetAsideFrom) {
        std::uint64_t end = 0;
        if (platform::PositionOf(file_.get(), end) == 0)
            platform::SetAsideRoom(file_.get(), end, length);
        return;
    }
    // Blocks set aside ahead are mapped once for many fragments: ext4's delayed allocation
    // otherwise reserves and records each block as the kernel copy writes it, which for 64 KB
    // fragments cost 0.15 of the merge's time.
    announcedEnd_ += length;
    // With 40 KiB fragments from position 0, the first call sets aside 8192 KiB and the next 203
    // return here; the 205th announces 8200 KiB and sets aside more.
    if (announcedEnd_ <= asideEnd_) return;
    std::uint64_t at = 0;
    // On failure announcedEnd_ stays past asideEnd_, so the next small fragment asks again.
    if (platform::PositionOf(file_.get(), at) != 0) return;
    announcedEnd_ = at + length;
    asideEnd_ = at + std::max(length, SetAsideAhead);
    platform::SetAsideRoom(file_.get(), at, asideEnd_ - at);
}

void TargetSink::GiveMode(unsigned attributes) {
    GiveWrittenFileMode(file_.get(), attributes);
}

int TargetSink::Flush() {
    std::uint64_t end = 0;
    // Where the position cannot be told, the flush is made as if bytes had been appended.
    if (platform::PositionOf(file_.get(), end) != 0 || end != flushedUpTo_) {
        if (const int error = platform::FlushFile(platform::Borrowed(file_.get()))) return error;
        // Moved on only after success, so a failed flush is tried again by the next call.
        flushedUpTo_ = end;
    }
    if (!nameFlushed_) {
        platform::FileHandle folder;
        if (const int error = platform::OpenFolder(folderPath_, folder)) return error;
        if (const int error = platform::FlushFolder(folder)) return error;
        nameFlushed_ = true;
    }
    return 0;
}

} // namespace ravelin
