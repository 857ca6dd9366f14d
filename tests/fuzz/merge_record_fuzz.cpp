// SPDX-License-Identifier: GPL-3.0-or-later
// The record of an unfinished merge, TARGET.partial beside a target: read as a merge that asks
// about it or resumes it reads it, for a target of a few KiB. What it takes must be what this
// program's own writer makes of it again.
#include "core/checksum/fragment_record.h"
#include "core/files/partial_record.h"
#include "core/merge/merge_resume.h"
#include "tests/fuzz/fuzz_folder.h"

#include <cstddef>
#include <cstdint>
#include <sys/stat.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ravelin::fuzz::FuzzFolder& folder = ravelin::fuzz::Folder();
    folder.Put("r.bin.partial", data, size);
    ravelin::PartialRecord::IsMergeRecord(folder.Descriptor(), "r.bin");
    constexpr std::uint64_t MostLines = 4096 + 4;
    ravelin::PartialRecord found;
    if (!ravelin::PartialRecord::Read(folder.Descriptor(), "r.bin", found, true, MostLines))
        return 0;
    if (found.lines.size() > MostLines) __builtin_trap();
    ravelin::MergeRecord record;
    if (!ravelin::ParseMergeRecord(found.lines, record)) return 0;
    if (record.width < 1 || record.width > 20 || record.fragments.size() > record.count)
        __builtin_trap();
    std::vector<std::string> lines;
    if (record.onDisks) {
        lines = ravelin::DiskMergeRecordHead(record.setName, record.width, record.checksums);
    } else {
        struct stat folderInfo {};
        folderInfo.st_dev = record.folderDevice;
        folderInfo.st_ino = record.folderInode;
        lines = ravelin::MergeRecordHead(folderInfo, record.width, record.count, record.checksums);
    }
    for (std::size_t i = 0; i < record.fragments.size(); ++i)
        lines.push_back(ravelin::FragmentRecordLine(i + 1, record.fragments[i]));
    ravelin::MergeRecord again;
    if (!ravelin::ParseMergeRecord(lines, again) || again.width != record.width ||
        again.setName != record.setName || again.fragments.size() != record.fragments.size())
        __builtin_trap();
    for (std::size_t i = 0; i < record.fragments.size(); ++i)
        if (again.fragments[i].length != record.fragments[i].length ||
            !(again.fragments[i].pair == record.fragments[i].pair))
            __builtin_trap();
    return 0;
}
