// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/checksum/foreign_sums.h"

#include "core/platform/digest.h"

#include "core/checksum/sha256_manifest.h"

#include "core/files/file_io.h"
#include "core/files/file_kind.h"
#include "core/job/ask_user.h"
#include "core/platform/byte_io.h"

#include <cerrno>
#include <new>
#include <optional>
#include <sys/stat.h>
#include <zlib.h>

namespace ravelin {

namespace {

// A listing of a million fragments by SHA-512 takes some 150 MiB; anything larger is no
// listing of a set.
constexpr std::uint64_t LargestSumsFile = 256ull << 20;

// Ties a file extension to the format that a file with it is parsed as.
struct Found {
    const char* extension;
    SumFormat format;
};
// The order here is the order of search, and the search ends at the first file that is there: with
// both base.sfv and base.md5 beside a set, the CRC-32 listing is used and the MD5 one is never
// opened.
constexpr Found Extensions[] = {{"crc", SumFormat::FileManagerCrc},
                                {"sfv", SumFormat::Sfv},
                                {"md5", SumFormat::Md5sum},
                                {"sha1", SumFormat::Sha1sum},
                                {"sha512", SumFormat::Sha512sum}};

// Both CRC formats share one kind, and no format leads to SumKind::Sha256. Sha512sum leaves the
// switch for the return below it, so every path gives a value.
SumKind KindOf(SumFormat format) {
    switch (format) {
    case SumFormat::FileManagerCrc:
    case SumFormat::Sfv:
        return SumKind::Crc32;
    case SumFormat::Md5sum:
        return SumKind::Md5;
    case SumFormat::Sha1sum:
        return SumKind::Sha1;
    case SumFormat::Sha512sum:
        break;
    }
    return SumKind::Sha512;
}

// What the refusal calls a line of the format.
const char* LineName(SumFormat format) {
    switch (format) {
    case SumFormat::FileManagerCrc:
        return "a .crc file";
    case SumFormat::Sfv:
        return "an .sfv file";
    case SumFormat::Md5sum:
        return "md5sum";
    case SumFormat::Sha1sum:
        return "sha1sum";
    case SumFormat::Sha512sum:
        break;
    }
    return "sha512sum";
}

// Either letter case counts, so "1A" and "1a" give the same byte; -1 marks a character that is no
// hex digit.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads exactly `length` bytes, two digits each: "1a" becomes 1 * 16 + 10 = 26. After a false,
// `out` may hold the bytes decoded so far, so callers use it only after a true.
bool FromHex(std::string_view hex, std::size_t length, std::vector<unsigned char>& out) {
    if (hex.size() != 2 * length) return false;
    out.assign(length, 0);
    for (std::size_t i = 0; i < length; ++i) {
        const int high = HexValue(hex[2 * i]);
        const int low = HexValue(hex[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        out[i] = static_cast<unsigned char>(high * 16 + low);
    }
    return true;
}

bool FromDecimal(std::string_view digits, std::uint64_t& value) {
    // Nineteen digits reach at most 9999999999999999999, which is below 2^64, so the sum below
    // cannot overflow and needs no check for it.
    if (digits.empty() || digits.size() > 19) return false;
    value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return true;
}

// The carriage return is among these because the text is cut into lines at '\n' alone, which
// leaves it on the lines of a CRLF file. The result is a view into the caller's text.
std::string_view TrimmedEnd(std::string_view text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// Only the letters of `key` are folded, so `wanted` must be given in lower case: "CRC32" matches
// "crc32".
bool SameKey(std::string_view key, std::string_view wanted) {
    if (key.size() != wanted.size()) return false;
    for (std::size_t i = 0; i < key.size(); ++i)
        if ((key[i] >= 'A' && key[i] <= 'Z' ? key[i] - 'A' + 'a' : key[i]) != wanted[i])
            return false;
    return true;
}

// Takes the lines of one format; false for a line that is none of it.
class Parser {
  public:
    explicit Parser(SumFormat format) : format_(format), kind_(KindOf(format)) {}

    // Blanks at the end are dropped for the two CRC formats only. In a listing the name runs to
    // the end of the line and may itself end in a blank, so that line is passed on whole.
    bool Take(std::string_view line) {
        switch (format_) {
        case SumFormat::FileManagerCrc:
            return TakeCrcLine(TrimmedEnd(line));
        case SumFormat::Sfv:
            return TakeSfvLine(TrimmedEnd(line));
        default:
            return TakeListingLine(line);
        }
    }
    // The file held all it must.
    bool Complete() const {
        // A .crc file describes one file by three separate lines, and each of them must have been
        // seen. The other formats need one entry at least, so a file of nothing but comments or
        // empty lines is refused.
        if (format_ == SumFormat::FileManagerCrc)
            return crc_.name.size() > 0 && crc_.size && !crc_.digest.empty();
        return !entries_.empty();
    }
    // Moves the entries out, so it is called once, after Complete() has said true. The single .crc
    // entry joins the list only here, since its lines may come in any order.
    std::vector<ForeignSum> Entries() {
        if (format_ == SumFormat::FileManagerCrc) entries_.push_back(std::move(crc_));
        return std::move(entries_);
    }

  private:
    // "filename=NAME", "size=DECIMAL", "crc32=HEX", each once.
    bool TakeCrcLine(std::string_view line) {
        if (line.empty()) return true;
        // The first '=' divides the line, so a file name may contain more of them.
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) return false;
        const std::string_view key = line.substr(0, equals);
        const std::string_view value = line.substr(equals + 1);
        if (SameKey(key, "filename")) {
            // An empty name stands for "not seen yet"; that is why an empty value is refused along
            // with a second filename line.
            if (!crc_.name.empty() || value.empty()) return false;
            crc_.name = std::string(value);
            return true;
        }
        if (SameKey(key, "size")) {
            std::uint64_t size = 0;
            // The optional tells a size of 0 from a size not yet given, so a repeated line is
            // refused even after "size=0".
            if (crc_.size || !FromDecimal(value, size)) return false;
            crc_.size = size;
            return true;
        }
        if (SameKey(key, "crc32")) return crc_.digest.empty() && FromHex(value, 4, crc_.digest);
        return false;
    }

    // "NAME CRC32HEX"; ";" begins a comment.
    bool TakeSfvLine(std::string_view line) {
        if (line.empty() || line[0] == ';') return true;
        // The last blank divides the line, because the name may hold blanks: "my file.001
        // 1A2B3C4D" gives the name "my file.001".
        const std::size_t space = line.find_last_of(" \t");
        if (space == std::string_view::npos) return false;
        ForeignSum entry;
        if (!FromHex(line.substr(space + 1), 4, entry.digest)) return false;
        // Several blanks may stand between name and sum; those left at the end of the name are no
        // part of it.
        const std::string_view name = TrimmedEnd(line.substr(0, space));
        if (name.empty()) return false;
        entry.name = std::string(name);
        entries_.push_back(std::move(entry));
        return true;
    }

    // "HEX  NAME" in text mode, "HEX *NAME" in binary mode, "\" first when NAME is escaped.
    bool TakeListingLine(std::string_view line) {
        // One carriage return at most is taken off, as the line break's own; anything before it
        // belongs to the name.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) return true;
        const bool escaped = line[0] == '\\';
        if (escaped) line.remove_prefix(1);
        // The digest's width fixes the columns. For MD5 it is 32 digits, then a blank at index 32,
        // the mode mark at 33 and the name from 34, so a line needs at least 35 characters.
        const std::size_t hex = 2 * DigestLength(kind_);
        if (line.size() < hex + 3 || line[hex] != ' ' ||
            (line[hex + 1] != ' ' && line[hex + 1] != '*'))
            return false;
        ForeignSum entry;
        if (!FromHex(line.substr(0, hex), DigestLength(kind_), entry.digest)) return false;
        const std::string_view name = line.substr(hex + 2);
        // Without the leading backslash the name is taken byte for byte, so a backslash inside it
        // stays as it is.
        if (!escaped)
            entry.name = std::string(name);
        else if (!UnescapeListedName(name, entry.name))
            return false;
        entries_.push_back(std::move(entry));
        return true;
    }

    SumFormat format_;
    SumKind kind_;
    ForeignSum crc_;
    std::vector<ForeignSum> entries_;
};

} // namespace

const char* SumKindName(SumKind kind) {
    switch (kind) {
    case SumKind::Crc32:
        return "CRC-32";
    case SumKind::Md5:
        return "MD5";
    case SumKind::Sha1:
        return "SHA-1";
    case SumKind::Sha256:
        return "SHA-256";
    case SumKind::Sha512:
        break;
    }
    return "SHA-512";
}

// Listing lines are measured by this as well as digests: a listing's hex column is twice as wide.
std::size_t DigestLength(SumKind kind) {
    switch (kind) {
    case SumKind::Crc32:
        return 4;
    case SumKind::Md5:
        return 16;
    case SumKind::Sha1:
        return 20;
    case SumKind::Sha256:
        return 32;
    case SumKind::Sha512:
        break;
    }
    return 64;
}

// Stops at the first line that the parser refuses and hands over no entries then, so a caller
// never gets part of a listing.
ForeignSumsParse ParseForeignSums(SumFormat format, std::string_view text) {
    ForeignSumsParse parse;
    Parser parser(format);
    std::size_t number = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        // Without a line break `end` is npos, and substr then takes all that is left. A break at
        // the very end of the text starts no further line.
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++number;
        if (!parser.Take(line)) {
            parse.line = number;
            return parse;
        }
    }
    if (!parser.Complete()) {
        // Every line was good but something is missing, so the line after the last is named: 1 for
        // an empty file.
        parse.line = number + 1;
        return parse;
    }
    parse.ok = true;
    parse.entries = parser.Entries();
    return parse;
}

// The comparison is exact, so "MD5" is not recognised; callers must pass lower case.
bool IsForeignSumsExtension(std::string_view extension) {
    for (const Found& found : Extensions)
        if (extension == found.extension) return true;
    return false;
}

ForeignSums ReadForeignSumsAt(platform::NativeHandle folder, const std::string& base) {
    ForeignSums sums;
    for (const Found& found : Extensions) {
        const std::string name = base + "." + found.extension;
        struct stat info {};
        UniqueFd file = OpenRegularAt(folder, name, &info);
        // Only a missing file lets the search go on. One that is there but cannot be opened is
        // reported as refused, rather than passed over for a weaker or stronger listing.
        if (!file.valid() && errno == ENOENT) continue;
        sums.file = name;
        sums.kind = KindOf(found.format);
        // Set ahead of the checks, so that each early return below reports a refusal; only a
        // complete parse changes it to Read.
        sums.status = ForeignSums::Refused;
        const std::string shown = ShownName(name);
        if (!file.valid()) {
            sums.problem = "   Error reading the checksum file " + shown + ": \t\n   " +
                           ErrorText(errno) + " \t";
            return sums;
        }
        // The size is checked before the buffer is allocated, so an oversized file costs no
        // memory.
        if (static_cast<std::uint64_t>(info.st_size) > LargestSumsFile) {
            sums.problem = "   The checksum file " + shown + " is too large \t\n   to be a " +
                           "listing of a set. \t";
            return sums;
        }
        std::string text(static_cast<std::size_t>(info.st_size), '\0');
        std::size_t have = 0;
        if (const int error = platform::ReadFullAt(file.get(), text.data(), text.size(), 0, have)) {
            sums.problem = "   Error reading the checksum file " + shown + ": \t\n   " +
                           ErrorText(error) + " \t";
            return sums;
        }
        // The file may have become shorter since its size was taken; the zero bytes left over must
        // not reach the parser.
        text.resize(have);
        ForeignSumsParse parse = ParseForeignSums(found.format, text);
        if (!parse.ok) {
            sums.problem = "   The checksum file " + shown + " is garbled: \t\n   line " +
                           std::to_string(parse.line) + " is not a line of " +
                           LineName(found.format) + ". \t";
            return sums;
        }
        sums.status = ForeignSums::Read;
        sums.entries = std::move(parse.entries);
        return sums;
    }
    return sums;
}

struct SumHash::State {
    SumKind kind;
    uLong crc = 0;
    std::optional<platform::DigestStream> digest;
    // Needs `kind` to be set already. It runs at construction and again after each Final.
    void Start() {
        if (kind == SumKind::Crc32) {
            // With a null buffer zlib returns the initial CRC value.
            crc = ::crc32_z(0, nullptr, 0);
            return;
        }
        // An existing stream is kept and fed again after Final, which relies on Finish() leaving
        // it ready for new data.
        if (digest) return;
        digest.emplace(kind == SumKind::Md5      ? platform::DigestKind::Md5
                       : kind == SumKind::Sha1   ? platform::DigestKind::Sha1
                       : kind == SumKind::Sha256 ? platform::DigestKind::Sha256
                                                 : platform::DigestKind::Sha512);
    }
};

SumHash::SumHash(SumKind kind) : state_(std::make_unique<State>()) {
    state_->kind = kind;
    state_->Start();
}
// Defined here, where State is complete: the unique_ptr cannot delete it where only the header is
// seen.
SumHash::~SumHash() = default;
// The object moved from has no state left; Update and Final would dereference null until another
// hash is assigned to it.
SumHash::SumHash(SumHash&&) noexcept = default;
SumHash& SumHash::operator=(SumHash&&) noexcept = default;

// crc32_z takes a size_t length, so a large piece need not be split to fit zlib's 32-bit uInt.
void SumHash::Update(const unsigned char* bytes, std::size_t length) {
    if (state_->kind == SumKind::Crc32)
        state_->crc = ::crc32_z(state_->crc, bytes, length);
    else
        state_->digest->Update(bytes, length);
}

std::vector<unsigned char> SumHash::Final() {
    std::vector<unsigned char> digest(DigestLength(state_->kind));
    if (state_->kind == SumKind::Crc32) {
        // A CRC of 0x1A2B3C4D becomes the bytes 1A 2B 3C 4D, the order in which FromHex reads them
        // from a file, so both digests compare byte by byte.
        for (std::size_t i = 0; i < 4; ++i)
            digest[i] = static_cast<unsigned char>(state_->crc >> (24 - 8 * i));
    } else {
        digest = state_->digest->Finish();
    }
    state_->Start();
    return digest;
}

} // namespace ravelin
