// SPDX-License-Identifier: GPL-3.0-or-later
// The names in a received set's folder, which decide what counts as a fragment and its number.
// The input is the names, separated by '/' (which no name can hold); each becomes an empty file
// beside the set "x".
#include "core/files/file_io.h"
#include "core/files/set_naming.h"
#include "core/merge/fragment_scan.h"
#include "core/merge/fragment_set.h"
#include "tests/fuzz/fuzz_folder.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ravelin::fuzz::FuzzFolder& folder = ravelin::fuzz::Folder();
    std::vector<std::string> names;
    std::string name;
    for (std::size_t i = 0; i <= size && names.size() < 64; ++i) {
        if (i < size && data[i] != '/') {
            if (data[i] != 0) name += static_cast<char>(data[i]);
            continue;
        }
        if (!name.empty() && name != "." && name != ".." && name.size() < 200)
            names.push_back(name);
        name.clear();
    }
    for (const std::string& n : names)
        folder.Put(n, nullptr, 0);
    const int width = size > 0 ? data[0] % 22 : 1;
    for (const auto& [number, found] : ravelin::ScanFragments(folder.Descriptor(), "x", width))
        if (number == 0 || found.compare(0, 2, "x.") != 0) __builtin_trap();
    if (const std::optional<ravelin::SetNaming> naming =
            ravelin::FindSetNaming(folder.Descriptor(), "x", 0, false))
        for (const std::string& n : names)
            // A number read from a name is the number of that very name.
            if (const std::optional<std::uint64_t> number = naming->NumberOf("x", n))
                if (*number == 0 || naming->Name("x", *number) != n) __builtin_trap();
    for (const std::string& n : names)
        folder.Remove(n);
    return 0;
}
