// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/merge/foreign_check.h"

#include "core/files/file_io.h"
#include "core/job/ask_user.h"
#include "core/job/job.h"
#include "core/merge/sha256_verdict.h"
#include "core/platform/handle_copy.h"
#include "core/transfer/block_loop.h"
#include "core/transfer/file_source.h"
#include "core/transfer/null_sink.h"
#include "core/transfer/proof.h"

#include <atomic>

namespace ravelin {

namespace {

// This program's own numbers after "base.", at any width; 0 for any other name.
std::uint64_t OwnNumber(const std::string& name, const std::string& base) {
    // At least one and at most 19 characters may follow the dot. The largest number,
    // 9999999999999999999, still fits in 64 bits, so the sum below cannot overflow.
    if (name.size() <= base.size() + 1 || name.size() > base.size() + 20 ||
        name.compare(0, base.size() + 1, base + ".") != 0)
        return 0;
    std::uint64_t number = 0;
    for (std::size_t i = base.size() + 1; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return 0;
        number = number * 10 + static_cast<std::uint64_t>(name[i] - '0');
    }
    // Leading zeros do not matter: "base.007" gives 7, while "base.000" gives 0 and is passed over
    // like any other name.
    return number;
}

} // namespace

// fragments_ and whole_ point into sums_.entries, so that list must stay unchanged from here on.
// When the file was not read, both stay empty and no hash is made, which leaves Bytes nothing to
// do but count.
ForeignCheck::ForeignCheck(ForeignSums sums, const std::string& base, const SetNaming* naming)
    : sums_(std::move(sums)) {
    if (sums_.status != ForeignSums::Read) return;
    for (const ForeignSum& entry : sums_.entries) {
        if (entry.name == base) {
            // The first entry wins when the file is listed twice; emplace below does the same for
            // a fragment number.
            if (whole_ == nullptr) whole_ = &entry;
            continue;
        }
        const std::uint64_t number =
            naming ? naming->NumberOf(base, entry.name).value_or(0) : OwnNumber(entry.name, base);
        if (number != 0) fragments_.emplace(number, &entry);
    }
    namesNone_ = fragments_.empty() && whole_ == nullptr;
    if (!fragments_.empty()) fragmentHash_.emplace(sums_.kind);
    if (whole_ != nullptr) wholeHash_.emplace(sums_.kind);
}

// One block feeds both digests: the fragment's, which is closed at the end of each part, and the
// whole file's, which runs on across the parts and so depends on their order.
void ForeignCheck::Bytes(const unsigned char* bytes, std::size_t count, std::uint64_t) {
    if (fragmentHash_) fragmentHash_->Update(bytes, count);
    if (wholeHash_) wholeHash_->Update(bytes, count);
    wholeBytes_ += count;
}

void ForeignCheck::SourcePartEnded(std::uint64_t part, std::uint64_t) {
    if (!fragmentHash_) return;
    // With numbers {3, 7}, part 2 is fragment 7; part 3 lies past the list and gets 0, a number
    // the constructor lets no entry have.
    const std::uint64_t number =
        numbers_ ? (part - 1 < numbers_->size() ? (*numbers_)[part - 1] : 0) : part;
    // Final is taken even for a fragment that is not listed, so that its bytes do not run into the
    // digest of the next one.
    std::vector<unsigned char> digest = fragmentHash_->Final();
    if (fragments_.count(number) != 0) computed_[number] = std::move(digest);
}

ForeignCheck::Verdict ForeignCheck::Judge(bool whole, const std::vector<unsigned char>* wholeDigest,
                                          std::optional<std::uint64_t> wholeSize) {
    Verdict verdict;
    if (sums_.status == ForeignSums::Refused) {
        verdict.problem = sums_.problem;
        return verdict;
    }
    if (namesNone_) {
        verdict.problem = "   The checksum file " + ShownName(sums_.file) +
                          " names no file \t\n   of this set. \t";
        return verdict;
    }
    // A listed fragment that was not read has no digest in computed_ and is not counted as
    // differing, so an empty list does not prove that every listed fragment was there.
    for (const auto& [number, entry] : fragments_) {
        const auto found = computed_.find(number);
        if (found != computed_.end() && found->second != entry->digest)
            verdict.differing.push_back(number);
    }
    // Without a complete pass in order or a digest of the file itself there is nothing to compare,
    // and wholeChecked stays false.
    if (whole_ != nullptr && (whole || wholeDigest != nullptr)) {
        verdict.wholeChecked = true;
        std::vector<unsigned char> digest = wholeDigest ? *wholeDigest : wholeHash_->Final();
        // wholeBytes_ counts what went through Bytes, which need not be the file's size when its
        // digest was taken separately; wholeSize then replaces it. An entry without a size is
        // judged by its digest alone.
        const std::uint64_t size = wholeSize.value_or(wholeBytes_);
        verdict.wholeDiffers = digest != whole_->digest || (whole_->size && *whole_->size != size);
    }
    return verdict;
}

FragmentFault ForeignCheck::DiffersFault() const {
    switch (sums_.kind) {
    case SumKind::Crc32:
        return {FaultKind::OtherSum, "CRC-32 differs"};
    case SumKind::Md5:
        return {FaultKind::OtherSum, "MD5 differs"};
    case SumKind::Sha1:
        return {FaultKind::OtherSum, "SHA-1 differs"};
    case SumKind::Sha256:
        return {FaultKind::Sha256Differs, {}};
    case SumKind::Sha512:
        break;
    }
    return {FaultKind::OtherSum, "SHA-512 differs"};
}

std::string ForeignCheck::WholeDiffersLine(const char* file) const {
    return std::string("   The ") + SumKindName(sums_.kind) + " of the " + file +
           " differs \t\n   from the one in " + ShownName(sums_.file) + ". \t";
}

// Meant for a verdict that found a difference: with no differing fragment it takes the rebuilt
// file to be what differs, without looking at wholeDiffers.
std::string ForeignCheck::MismatchText(const Verdict& verdict) const {
    if (verdict.differing.empty()) return WholeDiffersLine("rebuilt file");
    std::string text = std::string("   Ravelin found ") + SumKindName(sums_.kind) +
                       " mismatch for fragments \t\n   No  " + NumberList(verdict.differing) +
                       " \t";
    if (verdict.wholeChecked)
        text += std::string("\n   The ") + SumKindName(sums_.kind) + " of the rebuilt file " +
                (verdict.wholeDiffers ? "differs too. \t" : "matches. \t");
    return text;
}

std::string ForeignCheck::MatchLine(const Verdict& verdict) const {
    const std::string kind = SumKindName(sums_.kind);
    const std::string file = ShownName(sums_.file);
    // With no fragment listed, the text must not claim that fragment sums were compared.
    if (verdict.wholeChecked && fragments_.empty())
        return "   The " + kind + " of the rebuilt file matches \t\n   the one in " + file + ". \t";
    if (verdict.wholeChecked)
        return "   The " + kind + " sums of the fragments and of the rebuilt file \t\n   match " +
               file + ". \t";
    return "   The " + kind + " sums of the fragments match " + file + ". \t";
}

namespace {

// Digest and length come from the same bytes, so the size handed back is that of what was hashed.
class DigestOfStored final : public Watcher {
  public:
    explicit DigestOfStored(SumKind kind) : hash(kind) {}
    bool WantsBytes() const override { return true; }
    void Bytes(const unsigned char* bytes, std::size_t count, std::uint64_t) override {
        hash.Update(bytes, count);
        length += count;
    }
    SumHash hash;
    std::uint64_t length = 0;
};

} // namespace

// The loop works in the job's own buffer, so this must not run while another loop is filling it.
std::vector<unsigned char> ForeignCheck::DigestOfFile(Job& job, platform::NativeHandle file,
                                                      SumKind kind, std::uint64_t& size) {
    std::atomic<platform::NativeHandle> mirror{platform::FileHandle::Invalid()};
    UniqueFd copy;
    // The source is handed a handle of its own, so that the caller's file stays open after it.
    platform::CopyHandle(file, copy);
    FileSource bytes(std::move(copy), mirror);
    // A copy inside the kernel would bypass the buffer, and the digest would see none of the
    // bytes.
    bytes.AllowKernelCopy(false);
    NullSink nothing;
    ProofPolicy policy(job, 1);
    DigestOfStored digest(kind);
    BlockLoop loop(bytes, nothing, policy, job.Buffer(), JobBufferSize);
    loop.Watch(digest);
    loop.Run({LoopSettings::NoCut, 0, JobBufferSize});
    size = digest.length;
    return digest.hash.Final();
}

} // namespace ravelin
