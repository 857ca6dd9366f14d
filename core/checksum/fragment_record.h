// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/checksum/fragment_sum.h"
#include "core/checksum/fragment_sum_list.h"
#include "core/checksum/hash_pipeline.h"
#include "core/checksum/sha256.h"

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace ravelin {

// One fragment as an unfinished job's record (NAME.partial, TARGET.partial) keeps it: what a
// resumed job needs to prove the fragment and to go on without reading it again.
struct RecordedFragment {
    std::uint64_t length = 0;
    // With checksums: the fragment's pair and SHA-256, and the whole file's SHA-256 stream as
    // it stood at the fragment's end, so that a resume never hashes the kept part again.
    bool sums = false;
    // Only the pair is known (a merge with checksums that has no manifest to hash for).
    bool pairOnly = false;
    FragmentSum pair;
    Sha256Digest sha{};
    std::string wholeState;
};

// "fragment N LENGTH", with sums followed by the pair, the SHA-256 and the stream's state, or
// by the pair alone.
std::string FragmentRecordLine(std::uint64_t number, const RecordedFragment& fragment);
// The fragments of lines[from...] in order from 1, as far as they run without a gap or a line
// that is no such line; with `sums` a line without them ends the run too.
std::vector<RecordedFragment> ParseFragmentRecordLines(const std::vector<std::string>& lines,
                                                       std::size_t from, bool sums);

// Where the sums of a resumed job go on from after fragment `count`: the pairs of fragments 1
// to `count` added to `pairs`, and their SHA-256 with the whole file's stream as it stood at the
// last one's end. `count` is at least 1 and at most fragments.size().
HashPipeline::Start TakeUpSums(const std::vector<RecordedFragment>& fragments, std::uint64_t count,
                               FragmentSumList& pairs);

// The next word of `in` as a number of decimal digits alone (no sign, no blank inside) that
// fits in 64 bits: false otherwise, or when there is no word.
bool ReadPlainNumber(std::istream& in, std::uint64_t& number);

// A set's name in a record's line, as hex digits: a name may hold blanks and line breaks.
std::string NameAsHex(const std::string& name);
bool NameFromHex(const std::string& hex, std::string& name);

} // namespace ravelin
