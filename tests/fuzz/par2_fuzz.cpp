// SPDX-License-Identifier: GPL-3.0-or-later
// The PAR2 set loader, as verify and repair read a received set, and the repair after it: the
// input is NAME.par2 and one volume (a 4-byte little-endian length of the first, then both),
// beside the fragments of a small split, fragment 2 missing. Every packet's MD5 is mended first: a
// mutation that breaks the hash would only make the packet skipped, and never reach what reads its
// body.
#include "core/recovery/md5.h"
#include "core/recovery/par2_format.h"
#include "core/recovery/par2_repair.h"
#include "tests/fuzz/fuzz_folder.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

const std::string Base = "small.bin";

std::uint64_t ReadU64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

// Gives every whole packet the hash its bytes have.
void MendPackets(std::vector<std::uint8_t>& file) {
    std::size_t at = 0;
    while (file.size() - at >= ravelin::par2::HeaderLength) {
        const std::uint64_t length = ReadU64(file.data() + at + 8);
        if (std::memcmp(file.data() + at, ravelin::par2::Magic, 8) != 0 ||
            length < ravelin::par2::HeaderLength || length % 4 || length > file.size() - at) {
            at += 4;
            continue;
        }
        const ravelin::Md5Digest hash =
            ravelin::Md5::Of(file.data() + at + 32, static_cast<std::size_t>(length) - 32);
        std::memcpy(file.data() + at + 16, hash.data(), hash.size());
        at += static_cast<std::size_t>(length);
    }
}

void PutMended(const ravelin::fuzz::FuzzFolder& folder, const std::string& name,
               const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> file(data, data + size);
    MendPackets(file);
    folder.Put(name, file.data(), file.size());
}

// The split of 3000 bytes into 1 KiB fragments that the seeds were made from.
void PutFragments(const ravelin::fuzz::FuzzFolder& folder) {
    std::vector<std::uint8_t> source(3000);
    for (std::size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<std::uint8_t>(i * 7 + 3);
    folder.Put(Base + ".1", source.data(), 1024);
    folder.Remove(Base + ".2");
    folder.Put(Base + ".3", source.data() + 2048, 952);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ravelin::fuzz::FuzzFolder& folder = ravelin::fuzz::Folder();
    std::size_t first = 0;
    if (size >= 4) {
        first = data[0] | data[1] << 8 | data[2] << 16 | static_cast<std::size_t>(data[3]) << 24;
        data += 4;
        size -= 4;
    }
    if (first > size) first = size;
    PutFragments(folder);
    PutMended(folder, Base + ".par2", data, first);
    PutMended(folder, Base + ".vol00+01.par2", data + first, size - first);
    const ravelin::RecoveryCheck check = ravelin::CheckRecovery(folder.Descriptor(), Base, 1);
    const std::string summary = check.Summary(Base).Text();
    // A refused file is named in the line that refuses it, and is never called repairable.
    if (!check.refused.empty() &&
        (summary.find(" is not a recovery file of this set: ") == std::string::npos ||
         check.Repairable()))
        __builtin_trap();
    // What the repair then makes or puts aside is only ever the set's own fragments: the
    // next input starts from the same folder.
    const ravelin::RepairResult repair = ravelin::RepairSet(folder.Descriptor(), Base, 1);
    if (repair.before.Repairable() != check.Repairable()) __builtin_trap();
    for (const std::vector<std::string>* made : {&repair.rebuilt, &repair.keptAside})
        for (const std::string& name : *made) {
            if (name.compare(0, Base.size() + 1, Base + ".") != 0 ||
                name.find('/') != std::string::npos)
                __builtin_trap();
            folder.Remove(name);
        }
    return 0;
}
