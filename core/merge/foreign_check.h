// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/checksum/foreign_sums.h"
#include "core/files/set_naming.h"
#include "core/merge/fragment_fault.h"
#include "core/platform/file_handle.h"
#include "core/transfer/watcher.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ravelin {

class Job;

// Another tool's checksum file held against a set (ForeignSums): its entries for fragments
// by number and for the whole file, and, as the block loop reads the fragments, their digests
// of its kind, computed beside the other checks in the same pass.
class ForeignCheck final : public Watcher {
  public:
    // The entries of `sums` that name a fragment of the set of `base` in `naming` (this
    // program's numbers when null) or the file itself; the others, such as the set's other
    // files that `md5sum NAME.*` lists as well, are passed over.
    ForeignCheck(ForeignSums sums, const std::string& base, const SetNaming* naming);

    bool Used() const { return sums_.status != ForeignSums::Absent; }
    const std::string& File() const { return sums_.file; }
    std::uint64_t HighestListed() const {
        return fragments_.empty() ? 0 : fragments_.rbegin()->first;
    }
    bool WholeListed() const { return whole_ != nullptr; }
    SumKind Kind() const { return sums_.kind; }
    // In a verify the parts read are the fragments numbers[part - 1]; without, part N is
    // fragment N.
    void NumberParts(const std::vector<std::uint64_t>* numbers) { numbers_ = numbers; }

    bool WantsBytes() const override { return true; }
    void Bytes(const unsigned char* bytes, std::size_t count, std::uint64_t part) override;
    void SourcePartEnded(std::uint64_t part, std::uint64_t length) override;

    struct Verdict {
        std::string problem;                  // the file cannot be used: its line
        std::vector<std::uint64_t> differing; // fragments whose digest differs
        bool wholeChecked = false;
        bool wholeDiffers = false; // its digest or its size
        bool Matches() const { return problem.empty() && differing.empty() && !wholeDiffers; }
    };
    // After the loop. `whole`: every fragment was read in order from the first, so the joined
    // bytes' digest is that of the file; or, where given, the digest of the file itself.
    Verdict Judge(bool whole, const std::vector<unsigned char>* wholeDigest = nullptr,
                  std::optional<std::uint64_t> wholeSize = std::nullopt);

    // The lines a verify's result gains, or a merge's box shows: "   The CRC-32 of the whole
    // file differs ...", in the form of the SHA-256 manifest's.
    std::string WholeDiffersLine(const char* file = "whole file") const;
    std::string MismatchText(const Verdict& verdict) const;
    std::string MatchLine(const Verdict& verdict) const;
    FragmentFault DiffersFault() const;

    // The digest of kind `kind` of the file open as `file`, read from its start through the
    // job's block loop; `size` gets the bytes read.
    static std::vector<unsigned char> DigestOfFile(Job& job, platform::NativeHandle file,
                                                   SumKind kind, std::uint64_t& size);

  private:
    ForeignSums sums_;
    std::map<std::uint64_t, const ForeignSum*> fragments_;
    const ForeignSum* whole_ = nullptr;
    bool namesNone_ = false;
    const std::vector<std::uint64_t>* numbers_ = nullptr;
    std::optional<SumHash> fragmentHash_;
    std::optional<SumHash> wholeHash_;
    std::uint64_t wholeBytes_ = 0;
    std::map<std::uint64_t, std::vector<unsigned char>> computed_;
};

} // namespace ravelin
