// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/transfer/disk_sink.h"

#include "core/files/disk_presence.h"
#include "core/files/drive_info.h"
#include "core/files/file_kind.h"
#include "core/files/output_open.h"
#include "core/files/transfer_buffer.h"
#include "core/job/front_end.h"
#include "core/platform/borrowed_handle.h"
#include "core/platform/byte_io.h"
#include "core/platform/folder_files.h"

namespace ravelin {

namespace {

// Writes one part at a time to the disk currently in place. Open takes hold of the part's folder,
// makes the file and zeroes the counts for it, and Write adds to them, trying ever smaller pieces
// once the disk is full. Close and CloseLast share Finish, which flushes, closes and lets go of
// the folder; Discard takes an unfinished part back instead.
constexpr std::size_t SmallestPiece = 512;
constexpr std::size_t LargestPiece = TransferBufferSize / 2;

IoResult WriteAllOf(platform::NativeHandle file, const unsigned char* bytes, std::size_t count) {
    std::size_t done = 0;
    const int error = platform::Write(file, bytes, count, done);
    return {done, error};
}

} // namespace

OpenFailure DiskSink::Open(std::uint64_t number, bool replace) {
    file_.reset();
    held_ = HoldNameOf(path_);
    if (!held_.valid()) return {OpenFailure::Kind::Error, errno};
    OpenedOutput opened = OpenEmptyOutput(held_.folder.get(), held_.name, replace);
    if (opened.failure) {
        // The question that follows may well end in another disk.
        held_ = NameInFolder{};
        return opened.failure;
    }
    made_ = {};
    // Discard compares these facts with what it finds under the name before it removes anything.
    platform::FactsOf(platform::Borrowed(opened.file.get()), made_);
    file_.reset(std::move(opened.file));
    number_ = number;
    writes_ = 0;
    lastLength_ = 0;
    partStored_ = 0;
    return {};
}

IoResult DiskSink::Write(const unsigned char* bytes, std::size_t count) {
    ++writes_;
    lastLength_ = count;
    const IoResult written = WriteAllOf(file_.get(), bytes, count);
    std::size_t stored = written.bytes;
    // With firstPart_ at 1, part 2's first write comes back short at once, while its second goes
    // on to the pieces.
    if (stored < count && MeansDiskFull(written.error) && !(number_ > firstPart_ && FirstWrite())) {
        for (std::size_t piece = LargestPiece; piece >= SmallestPiece; piece /= 2) {
            // With 700 bytes left, a piece of 1024 is passed over and one of 512 is tried.
            if (piece > count - stored) continue;
            if (!packing_.Continue()) break;
            // A piece's own error is dropped: a shortfall is reported with the first write's
            // error.
            stored += WriteAllOf(file_.get(), bytes + stored, piece).bytes;
            packing_.Tried(stored);
        }
    }
    partStored_ += stored;
    return {stored, stored < count ? written.error : 0};
}

int DiskSink::Finish(unsigned attributes) {
    if (!file_.valid()) return 0;
    // The first error is the one returned, but the file is closed whatever failed before.
    int error = FlushToDisk(file_.get());
    if (error == 0) error = FlushFolderAt(held_.folder.get());
    if (attributes != 0) GiveWrittenFileMode(file_.get(), attributes);
    const int closeError = file_.Close();
    if (error == 0) error = closeError;
    // Moved, not copied, so that Stored() counts the part once.
    closedStored_ += partStored_;
    partStored_ = 0;
    // Let go of the disk: a folder held on it keeps it from being unmounted and taken out.
    held_ = NameInFolder{};
    return error;
}

int DiskSink::Close() {
    // Private while it was written; readable as the umask has it once complete.
    const int error = Finish(DefaultFileMode());
    if (error == 0) Window().DiskFlushed(FolderOfFile(path_));
    return error;
}

int DiskSink::CloseLast(unsigned attributes) {
    return Finish(attributes);
}

bool DiskSink::Discard() {
    file_.reset();
    partStored_ = 0;
    if (!held_.valid()) return true;
    const platform::Borrowed folder(held_.folder.get());
    platform::FileFacts there;
    // The name may stand for another file by now, so device and index must both match. After
    // Finish nothing is held, and a finished part stays.
    if (platform::FactsIn(folder, held_.name, there) == 0 && there.device == made_.device &&
        there.index == made_.index)
        platform::RemoveIn(folder, held_.name);
    held_ = NameInFolder{};
    return true;
}

} // namespace ravelin
