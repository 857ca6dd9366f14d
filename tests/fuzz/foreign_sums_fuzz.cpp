// SPDX-License-Identifier: GPL-3.0-or-later
// Other tools' checksum files beside a set: the first byte picks which of them the rest is
// (x.crc, x.sfv, x.md5, x.sha1, x.sha512), read as a verify finds it and held against a set
// of three small fragments.
#include "core/checksum/foreign_sums.h"
#include "core/job/ask_user.h"
#include "core/merge/foreign_check.h"
#include "tests/fuzz/fuzz_folder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const char* const extensions[] = {"crc", "sfv", "md5", "sha1", "sha512"};
    if (size == 0) return 0;
    const ravelin::fuzz::FuzzFolder& folder = ravelin::fuzz::Folder();
    const std::size_t chosen = data[0] % 5;
    for (std::size_t i = 0; i < 5; ++i)
        if (i != chosen) folder.Remove(std::string("x.") + extensions[i]);
    folder.Put(std::string("x.") + extensions[chosen], data + 1, size - 1);

    ravelin::ForeignSums sums = ravelin::ReadForeignSumsAt(folder.Descriptor(), "x");
    // Every entry comes from a line of its own, whole, with a digest of its kind's length.
    const auto lines = static_cast<std::size_t>(std::count(data + 1, data + size, '\n')) + 1;
    if (sums.status == ravelin::ForeignSums::Read) {
        if (sums.entries.empty() || sums.entries.size() > lines) __builtin_trap();
        if (chosen == 0 && sums.entries.size() != 1) __builtin_trap();
        for (const ravelin::ForeignSum& entry : sums.entries) {
            if (entry.name.empty() || entry.digest.size() != ravelin::DigestLength(sums.kind))
                __builtin_trap();
            for (const char c : ravelin::ShownName(entry.name))
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) __builtin_trap();
        }
    } else if (sums.status == ravelin::ForeignSums::Refused) {
        if (sums.problem.empty() || !sums.entries.empty()) __builtin_trap();
    } else {
        __builtin_trap();
    }

    ravelin::ForeignCheck check(std::move(sums), "x", nullptr);
    const unsigned char bytes[] = {1, 2, 3, 4, 5};
    for (std::uint64_t part = 1; part <= 3; ++part) {
        check.Bytes(bytes, static_cast<std::size_t>(part), 1);
        check.SourcePartEnded(part, part);
    }
    const ravelin::ForeignCheck::Verdict verdict = check.Judge(true);
    if (verdict.differing.size() > 3) __builtin_trap();
    if (!verdict.Matches()) (void)check.MismatchText(verdict);
    return 0;
}
