// SPDX-License-Identifier: GPL-3.0-or-later
// The record of an unfinished split, NAME.partial beside a set anyone may have handed on: read
// for a set of a few fragments, as a resumed split reads it. What it takes must be what this
// program's own writer makes of it again.
#include "core/checksum/fragment_record.h"
#include "core/files/partial_record.h"
#include "core/split/split_resume.h"
#include "tests/fuzz/fuzz_folder.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ravelin::fuzz::FuzzFolder& folder = ravelin::fuzz::Folder();
    folder.Put("big.bin.partial", data, size);
    constexpr std::uint64_t MostLines = 64;
    ravelin::PartialRecord found;
    if (!ravelin::PartialRecord::Read(folder.Descriptor(), "big.bin", found, false, MostLines))
        return 0;
    if (found.lines.size() > MostLines) __builtin_trap();
    ravelin::SplitRecord record;
    if (!ravelin::ParseSplitRecord(found.lines, record)) return 0;
    if (record.fragments.size() > found.lines.size()) __builtin_trap();
    // Written again by the program's own writer, it reads back the same.
    std::vector<std::string> lines = ravelin::SplitRecordHead(
        record.source, record.checksums, record.onDisks ? &record.setName : nullptr);
    for (std::size_t i = 0; i < record.fragments.size(); ++i)
        lines.push_back(ravelin::FragmentRecordLine(i + 1, record.fragments[i]));
    ravelin::SplitRecord again;
    if (!ravelin::ParseSplitRecord(lines, again) ||
        !ravelin::SameIdentity(again.source, record.source) || again.setName != record.setName ||
        again.fragments.size() != record.fragments.size())
        __builtin_trap();
    for (std::size_t i = 0; i < record.fragments.size(); ++i)
        if (again.fragments[i].length != record.fragments[i].length ||
            again.fragments[i].sha != record.fragments[i].sha)
            __builtin_trap();
    return 0;
}
