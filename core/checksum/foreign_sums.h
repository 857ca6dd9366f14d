// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform/file_handle.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ravelin {

// Checksum files other tools leave beside a set, read when the set has no checksum file of
// its own: a file manager's NAME.crc (the whole file's name, size and CRC-32), an .sfv
// ("name CRC32" lines), and the listings of md5sum, sha1sum and sha512sum. sha256sum's
// listing is read as the set's SHA-256 manifest. Every format comes to the same list of
// entries; the names in it are only compared with the set's own names, never opened.

enum class SumKind { Crc32, Md5, Sha1, Sha256, Sha512 };

// "CRC-32", "MD5", "SHA-1", "SHA-256", "SHA-512".
const char* SumKindName(SumKind kind);
// The length of a digest of that kind, in bytes.
std::size_t DigestLength(SumKind kind);

enum class SumFormat { FileManagerCrc, Sfv, Md5sum, Sha1sum, Sha512sum };

struct ForeignSum {
    std::string name;
    std::vector<unsigned char> digest; // DigestLength bytes, the CRC-32 most significant first
    std::optional<std::uint64_t> size;
};

struct ForeignSumsParse {
    bool ok = false;
    std::size_t line = 0; // the first line that is none of the format, when not ok
    std::vector<ForeignSum> entries;
};

// The entries of a file of that format. Its bytes bound every count: an entry is made only
// from a line there.
ForeignSumsParse ParseForeignSums(SumFormat format, std::string_view text);

// The checksum file another tool left beside the set of the file `base`, as found.
struct ForeignSums {
    enum Status { Absent, Read, Refused };
    Status status = Absent;
    std::string file; // its name in the folder
    SumKind kind = SumKind::Crc32;
    std::vector<ForeignSum> entries;
    std::string problem; // the one line telling why it was refused
};

// The names looked for beside a set, in this order: base.crc, base.sfv, base.md5, base.sha1,
// base.sha512. The first one there is read from the folder held as `folder`; a larger file
// than any set's listing needs is refused unread.
ForeignSums ReadForeignSumsAt(platform::NativeHandle folder, const std::string& base);

// The file extensions above, without the dot.
bool IsForeignSumsExtension(std::string_view extension);

// A digest of any kind, fed in pieces.
class SumHash {
  public:
    explicit SumHash(SumKind kind);
    ~SumHash();
    SumHash(SumHash&&) noexcept;
    SumHash& operator=(SumHash&&) noexcept;
    void Update(const unsigned char* bytes, std::size_t length);
    // The digest of everything fed since the start or the last Final; the hash starts over.
    std::vector<unsigned char> Final();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace ravelin
