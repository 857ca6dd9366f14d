// SPDX-License-Identifier: GPL-3.0-or-later
// The SHA-256 manifest, as a received set brings it or as a user's own sha256sum wrote it: read
// for the set of this program's names and for coreutils split's, as a merge and a verify read
// it.
#include "core/checksum/sha256_manifest.h"
#include "core/files/set_naming.h"
#include "core/job/ask_user.h"
#include "tests/fuzz/fuzz_folder.h"

#include <cstddef>
#include <cstdint>

namespace {

void Check(const ravelin::ManifestReading& reading, std::size_t size) {
    // A line is 67 bytes at least: no more digests than the file has lines.
    if (reading.fragments.Count() > size / 66 + 1) __builtin_trap();
    if (reading.status == ravelin::ManifestReading::Read && !reading.foreign.empty())
        __builtin_trap();
    // However the name was spelt, the message shows it on one line, with no control character.
    for (const char c : ravelin::ShownName(reading.foreign))
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ravelin::fuzz::FuzzFolder& folder = ravelin::fuzz::Folder();
    folder.Put("x.sha256", data, size);
    Check(ravelin::ReadSha256ManifestAt(folder.Descriptor(), "x.sha256", "x"), size);
    const ravelin::SetNaming own = ravelin::SetNaming::Own(2);
    Check(ravelin::ReadSha256ManifestAt(folder.Descriptor(), "x.sha256", "x", &own), size);
    const ravelin::SetNaming split{ravelin::SetNaming::Kind::Alphabetic, 2, 1,
                                   ravelin::SetNaming::Growth::Auto};
    Check(ravelin::ReadSha256ManifestAt(folder.Descriptor(), "x.sha256", "x", &split), size);
    return 0;
}
