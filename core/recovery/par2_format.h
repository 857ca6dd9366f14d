// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/recovery/md5.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ravelin::par2 {

// PAR2 2.0 packets. Every packet starts with a 64-byte header: "PAR2\0PKT", its length, the
// MD5 of everything from the set id on, the set id, its type. Numbers are little-endian.
inline constexpr std::size_t HeaderLength = 64;
// Only the first 16 KiB of a file go into its id, so that a reader finds a file by its start.
inline constexpr std::size_t IdPrefix = 16384;

extern const unsigned char Magic[8];
extern const unsigned char MainType[16];
extern const unsigned char FileDescriptionType[16];
extern const unsigned char SliceChecksumType[16];
extern const unsigned char RecoverySliceType[16];
extern const unsigned char CreatorType[16];

struct SliceChecksum {
    Md5Digest md5{};
    std::uint32_t crc = 0;
};

// One file of a recovery set, as its description and slice checksum packets tell it.
struct FileEntry {
    Md5Digest id{};
    Md5Digest hashFull{};
    Md5Digest hash16k{};
    std::uint64_t length = 0;
    std::string name;
    // Of each slice, the last one zero-padded to the slice size.
    std::vector<SliceChecksum> slices;
};

// MD5(MD5 of the first 16 KiB ‖ length ‖ name).
Md5Digest FileId(const Md5Digest& hash16k, std::uint64_t length, const std::string& name);

// The main packet's order: ids as 16-byte little-endian numbers.
bool IdBefore(const Md5Digest& a, const Md5Digest& b);
// The files' indices in the main packet's order.
std::vector<std::size_t> MainOrder(const std::vector<FileEntry>& files);

// The index of a set: its slice size and its files in the main packet's order. Input slice
// i (the constant InputConstant(i)) is the files' slices counted in that order.
struct SetIndex {
    std::uint64_t sliceSize = 0;
    std::vector<FileEntry> files;
    // MD5 of the main packet's body.
    Md5Digest SetId() const;
};

void AppendU32(std::vector<unsigned char>& out, std::uint32_t value);
void AppendU64(std::vector<unsigned char>& out, std::uint64_t value);

// A whole packet: the header made for `body`, which is padded to a multiple of 4.
std::vector<unsigned char> Packet(const Md5Digest& setId, const unsigned char type[16],
                                  std::vector<unsigned char> body);

std::vector<unsigned char> MainBody(const SetIndex& index);
// Main, then for each file its description and its slice checksums, then the creator: what
// NAME.par2 holds, and a copy in every volume file.
std::vector<unsigned char> IndexPackets(const SetIndex& index, const std::string& creator);

// A recovery slice packet's header, once its data has been hashed into `hash` (started with
// RecoveryHashStart): the data itself follows it in the file.
std::vector<unsigned char> RecoveryHeader(const Md5Digest& setId, std::uint32_t exponent,
                                          std::uint64_t sliceSize, Md5& hash);
// What the packet's hash covers before the slice's data.
void RecoveryHashStart(const Md5Digest& setId, std::uint32_t exponent, Md5& hash);

// The recovery files' names and how many slices each holds, first exponent 0: NAME.volXX+YY
// with 1, 2, 4 … slices, as par2 itself names them.
struct Volume {
    std::string name;
    std::uint32_t firstExponent = 0;
    std::uint32_t count = 0;
};
std::vector<Volume> VolumeLayout(const std::string& base, std::uint32_t slices);

// Packets read back from a file, whole and with a good hash; those that fail are skipped.
struct ReadPacket {
    Md5Digest setId{};
    std::string type;         // 16 bytes
    std::uint64_t offset = 0; // of the body in the file
    std::vector<unsigned char> body;
};

} // namespace ravelin::par2
