// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/transfer/compare_sink.h"

#include "core/files/file_kind.h"
#include "core/files/fragment_names.h"
#include "core/files/transfer_buffer.h"
#include "core/platform/byte_io.h"

#include <cstring>

namespace ravelin {

// Matches bytes instead of storing them: Open picks the fragment and rewinds offset_, Write reads
// it back in blocks and compares, and Close checks the length. offset_ links them, growing only by
// blocks that compared equal. differing_ keeps the first part that failed, whatever later parts
// do.
CompareSink::CompareSink(platform::NativeHandle folder, std::string base, int width)
    : folder_(folder), base_(std::move(base)), width_(width),
      held_(new unsigned char[TransferBufferSize]) {}

OpenFailure CompareSink::Open(std::uint64_t number, bool) {
    number_ = number;
    offset_ = 0;
    fragment_ = OpenRegularAt(folder_, FragmentNameInFolder(base_, number, width_));
    // A fragment that cannot be read is no proof: it is written again.
    if (!fragment_.valid() && differing_ == 0) differing_ = number;
    // Reports success even without a fragment; the first non-empty Write, or Close for an empty
    // part, then returns Differs.
    return {};
}

IoResult CompareSink::Write(const unsigned char* bytes, std::size_t count) {
    for (std::size_t done = 0; done < count;) {
        if (!fragment_.valid()) return {done, Differs};
        const std::size_t now = std::min(count - done, TransferBufferSize);
        std::size_t got = 0;
        const int error = platform::ReadFullAt(fragment_.get(), held_.get(), now, offset_, got);
        // Testing got before memcmp keeps a short read, say 60 of 100 bytes, from comparing stale
        // bytes in held_.
        if (error != 0 || got != now || std::memcmp(held_.get(), bytes + done, now) != 0) {
            if (differing_ == 0) differing_ = number_;
            return {done, Differs};
        }
        offset_ += now;
        done += now;
    }
    return {count, 0};
}

int CompareSink::Close() {
    // A fragment longer than its part is no copy of it either.
    std::uint64_t length = 0;
    // After 10 matching bytes, a 12-byte fragment fails here: length is 12, offset_ 10.
    const bool same =
        fragment_.valid() && platform::LengthOf(fragment_.get(), length) == 0 && length == offset_;
    fragment_.reset();
    if (same) return 0;
    if (differing_ == 0) differing_ = number_;
    return Differs;
}

} // namespace ravelin
