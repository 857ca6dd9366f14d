// SPDX-License-Identifier: GPL-3.0-or-later
// The records of disk jobs in the user's state folder, as a split or a merge across disks finds
// them on being started again: the record is taken up by the classes the jobs use, matched
// against a job and its sums taken up as a resume would.
#include "core/checksum/fragment_sum_list.h"
#include "core/files/file_kind.h"
#include "core/files/state_folder.h"
#include "core/merge/disk_merge_record.h"
#include "core/split/disk_split_record.h"
#include "tests/fuzz/fuzz_folder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {

// The records the seeds came from name the job's file by its identity in their title; the
// input's title is given the name this run's record has, so that mutations reach the rest.
std::string Retitled(const std::uint8_t* data, std::size_t size, const std::string& name) {
    std::string text(reinterpret_cast<const char*>(data), size);
    const std::size_t end = text.find('\n');
    const std::size_t of = text.rfind(' ', end);
    if (end != std::string::npos && of != std::string::npos && of < end)
        text.replace(of + 1, end - of - 1, name);
    return text;
}

const std::string& StateFolder() {
    static const std::string path = [] {
        const std::string root = ravelin::fuzz::Folder().Path() + "/state";
        ::mkdir(root.c_str(), 0700);
        ::mkdir((root + "/ravelin").c_str(), 0700);
        ::setenv("XDG_STATE_HOME", root.c_str(), 1);
        return root + "/ravelin";
    }();
    return path;
}

void Put(const std::string& path, const std::string& text) {
    const ravelin::fuzz::FuzzFolder& folder = ravelin::fuzz::Folder();
    const std::string relative = path.substr(folder.Path().size() + 1);
    folder.Put(relative, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

void Split(const std::uint8_t* data, std::size_t size) {
    const ravelin::FileIdentity source{65024, 10968828, 3000000, {1, 2}, {3, 4}};
    const std::string name = ravelin::DiskJobRecordName("split", source);
    Put(StateFolder() + "/" + name + ".partial", Retitled(data, size, name));
    ravelin::DiskSplitRecord record(source);
    if (!record.Found()) return;
    if (record.Kept() > ravelin::MostDiskRecordLines(3000000)) __builtin_trap();
    if (!record.Matches(record.Recorded().setName, 3000000, 1, record.Recorded().checksums)) return;
    if (record.KeptBytes() > 3000000) __builtin_trap();
    ravelin::FragmentSumList pairs;
    std::optional<ravelin::HashPipeline::Start> start;
    record.StartSums(pairs, start);
}

void Merge(const std::uint8_t* data, std::size_t size) {
    const ravelin::fuzz::FuzzFolder& folder = ravelin::fuzz::Folder();
    static const std::string target = [&] {
        const std::uint8_t bytes[100] = {};
        folder.Put("target.bin", bytes, sizeof bytes);
        return folder.Path() + "/target.bin";
    }();
    struct stat info {};
    if (::lstat(target.c_str(), &info) != 0) __builtin_trap();
    const std::string name = ravelin::DiskJobRecordName("merge", ravelin::IdentityOf(info));
    Put(StateFolder() + "/" + name + ".partial", Retitled(data, size, name));
    ravelin::DiskMergeRecord record(target);
    if (!record.Found()) return;
    const ravelin::MergeRecord& recorded = record.Recorded();
    if (recorded.fragments.size() > ravelin::MostDiskRecordLines(100)) __builtin_trap();
    if (!record.Matches(recorded.setName, recorded.width, recorded.checksums)) __builtin_trap();
    // A resume with checksums takes up only the fragments recorded with their sums.
    std::uint64_t summed = 0;
    while (summed < recorded.fragments.size() && recorded.fragments[summed].sums)
        ++summed;
    ravelin::FragmentSumList pairs;
    std::optional<ravelin::HashPipeline::Start> start;
    record.StartSums(summed, pairs, start);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    StateFolder();
    if (size > 0 &&
        std::memcmp(data, "Ravelin: an unfinished merge", std::min<std::size_t>(size, 28)) == 0)
        Merge(data, size);
    else
        Split(data, size);
    return 0;
}
