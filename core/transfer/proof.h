// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/checksum/sha256.h"
#include "core/job/job.h"
#include "core/transfer/transfer_policy.h"
#include "core/transfer/watcher.h"

#include <cstdint>

namespace ravelin {

// What a resumed job reads to prove the part it keeps. A proof ends at the first failure,
// without a question: whatever cannot be proven is written again.
class ProofPolicy final : public TransferPolicy {
  public:
    // The proof reaches as far as output part `lastPart`, not into the next.
    ProofPolicy(Job& job, std::uint64_t lastPart) : job_(job), lastPart_(lastPart) {}
    bool Continue() override { return !job_.Control().PauseAndCheckStop(); }
    Decision ReadFailed(int) override { return Decision::End; }
    Decision WriteFailed(std::uint64_t, int) override { return Decision::End; }
    Decision OpenFailed(std::uint64_t, const OpenFailure&, bool&) override { return Decision::End; }
    Decision CloseFailed(std::uint64_t, int) override { return Decision::End; }
    bool ReadyForPart(std::uint64_t part) override { return part <= lastPart_; }

  private:
    Job& job_;
    std::uint64_t lastPart_;
};

// The SHA-256 and length of all the bytes a loop stores.
class HashOfStored final : public Watcher {
  public:
    bool WantsBytes() const override { return true; }
    void Bytes(const unsigned char* bytes, std::size_t count, std::uint64_t) override {
        hash_.Update(bytes, count);
        length_ += count;
    }
    Sha256Digest Finish() { return hash_.Finish(); }
    std::uint64_t Length() const { return length_; }

  private:
    Sha256 hash_;
    std::uint64_t length_ = 0;
};

} // namespace ravelin
