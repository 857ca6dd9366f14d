// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/recovery/par2_format.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace ravelin::par2 {

// Builds PAR2 packets as byte vectors and names the recovery files. The append helpers lay out
// each body, Packet puts a hashed header before it, and IndexPackets joins such packets into a
// whole index under one set id, itself the hash of the main body. A recovery slice's packet is
// made in pieces instead: RecoveryHashStart begins the hash, the caller feeds the slice's data to
// the same Md5, and RecoveryHeader finishes it and returns the 68 bytes that precede the data.
const unsigned char Magic[8] = {'P', 'A', 'R', '2', 0, 'P', 'K', 'T'};
const unsigned char MainType[16] = {'P', 'A', 'R', ' ', '2', '.', '0', 0,
                                    'M', 'a', 'i', 'n', 0,   0,   0,   0};
const unsigned char FileDescriptionType[16] = {'P', 'A', 'R', ' ', '2', '.', '0', 0,
                                               'F', 'i', 'l', 'e', 'D', 'e', 's', 'c'};
const unsigned char SliceChecksumType[16] = {'P', 'A', 'R', ' ', '2', '.', '0', 0,
                                             'I', 'F', 'S', 'C', 0,   0,   0,   0};
const unsigned char RecoverySliceType[16] = {'P', 'A', 'R', ' ', '2', '.', '0', 0,
                                             'R', 'e', 'c', 'v', 'S', 'l', 'i', 'c'};
const unsigned char CreatorType[16] = {'P', 'A', 'R', ' ', '2', '.', '0', 0,
                                       'C', 'r', 'e', 'a', 't', 'o', 'r', 0};

// Shifts rather than copies memory, so the bytes are little-endian on any host: 0x01020304 is
// appended as 04 03 02 01.
void AppendU32(std::vector<unsigned char>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

void AppendU64(std::vector<unsigned char>& out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

namespace {

void Append(std::vector<unsigned char>& out, const void* bytes, std::size_t length) {
    const auto* b = static_cast<const unsigned char*>(bytes);
    out.insert(out.end(), b, b + length);
}

// Looks at the size of the whole vector, so `out` must hold the body from its first byte: 5 bytes
// become 8, and 8 stay 8.
void Pad(std::vector<unsigned char>& out) {
    while (out.size() % 4)
        out.push_back(0);
}

} // namespace

// The name is hashed without the NULs that pad its description packet; a reader must strip them
// before it can compute the same id.
Md5Digest FileId(const Md5Digest& hash16k, std::uint64_t length, const std::string& name) {
    std::vector<unsigned char> bytes;
    Append(bytes, hash16k.data(), hash16k.size());
    AppendU64(bytes, length);
    Append(bytes, name.data(), name.size());
    return Md5::Of(bytes.data(), bytes.size());
}

// Byte 15 is the most significant, so it is compared first. Equal ids give false, as std::sort
// requires of its comparison.
bool IdBefore(const Md5Digest& a, const Md5Digest& b) {
    for (int i = 15; i >= 0; --i)
        if (a[i] != b[i]) return a[i] < b[i];
    return false;
}

std::vector<std::size_t> MainOrder(const std::vector<FileEntry>& files) {
    std::vector<std::size_t> order(files.size());
    std::iota(order.begin(), order.end(), 0);
    // Sorts indices and leaves the files where they are: ids ranking third, first and second give
    // {1, 2, 0}.
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return IdBefore(files[a].id, files[b].id); });
    return order;
}

// Writes the ids in the order `files` has, without sorting, so the caller must have put them in
// MainOrder's order first. Two files give 8 + 4 + 32 = 44 bytes; the size is always a multiple of
// 4, so Packet adds no padding and SetId hashes exactly the body that is written.
std::vector<unsigned char> MainBody(const SetIndex& index) {
    std::vector<unsigned char> body;
    AppendU64(body, index.sliceSize);
    AppendU32(body, static_cast<std::uint32_t>(index.files.size()));
    for (const FileEntry& file : index.files)
        Append(body, file.id.data(), file.id.size());
    return body;
}

// Computed anew at each call: a change to the slice size, a file id or the files' order gives
// another set id.
Md5Digest SetIndex::SetId() const {
    const std::vector<unsigned char> body = MainBody(*this);
    return Md5::Of(body.data(), body.size());
}

std::vector<unsigned char> Packet(const Md5Digest& setId, const unsigned char type[16],
                                  std::vector<unsigned char> body) {
    // Must come before the length and the hash, which both cover the padding: a body of 5 bytes
    // makes a packet of 64 + 8 = 72.
    Pad(body);
    std::vector<unsigned char> packet;
    packet.reserve(HeaderLength + body.size());
    Append(packet, Magic, sizeof Magic);
    AppendU64(packet, HeaderLength + body.size());
    Md5 hash;
    // Same order as the bytes that follow the digest in the packet; the magic and the length are
    // not hashed.
    hash.Update(setId.data(), setId.size());
    hash.Update(type, 16);
    hash.Update(body.data(), body.size());
    const Md5Digest digest = hash.Finish();
    Append(packet, digest.data(), digest.size());
    Append(packet, setId.data(), setId.size());
    Append(packet, type, 16);
    Append(packet, body.data(), body.size());
    return packet;
}

std::vector<unsigned char> IndexPackets(const SetIndex& index, const std::string& creator) {
    const Md5Digest setId = index.SetId();
    std::vector<unsigned char> out = Packet(setId, MainType, MainBody(index));
    for (const FileEntry& file : index.files) {
        std::vector<unsigned char> description;
        // The fields before the name take 16 + 16 + 16 + 8 = 56 bytes, which is where BuildSet and
        // DescribedName look for it.
        Append(description, file.id.data(), 16);
        Append(description, file.hashFull.data(), 16);
        Append(description, file.hash16k.data(), 16);
        AppendU64(description, file.length);
        Append(description, file.name.data(), file.name.size());
        const auto d = Packet(setId, FileDescriptionType, std::move(description));
        out.insert(out.end(), d.begin(), d.end());

        std::vector<unsigned char> checksums;
        // The file id leads, so that a reader can match checksums to their file in whatever order
        // packets come; 20 bytes follow for each slice.
        Append(checksums, file.id.data(), 16);
        for (const SliceChecksum& slice : file.slices) {
            Append(checksums, slice.md5.data(), 16);
            AppendU32(checksums, slice.crc);
        }
        const auto c = Packet(setId, SliceChecksumType, std::move(checksums));
        out.insert(out.end(), c.begin(), c.end());
    }
    std::vector<unsigned char> name(creator.begin(), creator.end());
    const auto c = Packet(setId, CreatorType, std::move(name));
    out.insert(out.end(), c.begin(), c.end());
    return out;
}

// Needs a fresh `hash`, and must run before any of the slice's data is added.
void RecoveryHashStart(const Md5Digest& setId, std::uint32_t exponent, Md5& hash) {
    std::vector<unsigned char> start;
    Append(start, setId.data(), setId.size());
    Append(start, RecoverySliceType, 16);
    AppendU32(start, exponent);
    hash.Update(start.data(), start.size());
}

std::vector<unsigned char> RecoveryHeader(const Md5Digest& setId, std::uint32_t exponent,
                                          std::uint64_t sliceSize, Md5& hash) {
    std::vector<unsigned char> header;
    Append(header, Magic, sizeof Magic);
    // The 4 is the exponent, which counts as body. Nothing is padded here, so the slice size must
    // already be a multiple of 4.
    AppendU64(header, HeaderLength + 4 + sliceSize);
    // Ends the hash, so all `sliceSize` bytes of data must have gone in by now, under the same set
    // id and exponent.
    const Md5Digest digest = hash.Finish();
    Append(header, digest.data(), digest.size());
    Append(header, setId.data(), setId.size());
    Append(header, RecoverySliceType, 16);
    AppendU32(header, exponent);
    return header;
}

std::vector<Volume> VolumeLayout(const std::string& base, std::uint32_t slices) {
    std::vector<Volume> volumes;
    std::uint32_t exponent = 0;
    // Counts double until the last volume takes what is left: 10 slices give counts 1, 2, 4, 3
    // from exponents 0, 1, 3, 7. Zero slices give no volumes.
    for (std::uint32_t count = 1; exponent < slices; count *= 2) {
        const std::uint32_t n = std::min(count, slices - exponent);
        volumes.push_back({"", exponent, n});
        exponent += n;
    }
    // par2's widths: the digits of the largest first exponent (the one past the last file
    // included) and of the largest count.
    std::uint32_t largestCount = 0;
    for (const Volume& v : volumes)
        largestCount = std::max(largestCount, v.count);
    const auto width = [](std::uint32_t n) { return std::to_string(n).size(); };
    const std::size_t low = std::max<std::size_t>(2, width(slices));
    const std::size_t high = std::max<std::size_t>(2, width(largestCount));
    for (Volume& v : volumes) {
        std::string first = std::to_string(v.firstExponent), count = std::to_string(v.count);
        // Neither subtraction can wrap, since each first exponent is below `slices` and each count
        // is at most `largestCount`. With 100 slices the last name ends in .vol063+37.par2, three
        // digits wide because of the 100.
        v.name = base + ".vol" + std::string(low - first.size(), '0') + first + "+" +
                 std::string(high - count.size(), '0') + count + ".par2";
    }
    return volumes;
}

} // namespace ravelin::par2
