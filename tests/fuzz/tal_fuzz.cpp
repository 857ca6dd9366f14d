// SPDX-License-Identifier: GPL-3.0-or-later
// The checksum file, as a received set brings it: read beside a set of a few fragments, so
// that the reader's bound on the pairs it takes is in play too.
#include "core/checksum/checksum_file.h"
#include "tests/fuzz/fuzz_folder.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ravelin::fuzz::FuzzFolder& folder = ravelin::fuzz::Folder();
    folder.Put("x.tal", data, size);
    ravelin::FragmentSumList list;
    const std::uint64_t fragmentsFound = size > 0 ? data[0] : 0;
    const ravelin::ChecksumFileResult result = ravelin::ReadControlSumFileAt(
        list, folder.Descriptor(), "x.tal", ravelin::MostStoredPairs(fragmentsFound));
    // A file taken whole holds its length's worth of pairs, and nothing else is kept.
    if (result == ravelin::ChecksumFileResult::Done ? size != 13 + 8 * list.Count()
                                                    : list.Count() != 0)
        __builtin_trap();
    return 0;
}
