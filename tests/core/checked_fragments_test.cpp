// SPDX-License-Identifier: GPL-3.0-or-later
// Fragments given out only once checked, as a merge to a pipe reads them.
#include "core/checksum/fragment_sum.h"
#include "core/checksum/sha256.h"
#include "core/files/file_kind.h"
#include "core/transfer/block_loop.h"
#include "core/transfer/checked_fragments_source.h"
#include "tests/support/job_fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

namespace ravelin::test {
namespace {

namespace fs = std::filesystem;

// Keeps what it is given, as the reader at the end of a pipe would.
class KeepingSink final : public Sink {
  public:
    OpenFailure Open(std::uint64_t, bool) override { return {}; }
    IoResult Write(const unsigned char* bytes, std::size_t count) override {
        kept.append(reinterpret_cast<const char*>(bytes), count);
        return {count, 0};
    }
    int Close() override { return 0; }
    std::string kept;
};

class EndingPolicy final : public TransferPolicy {
  public:
    bool Continue() override { return true; }
    Decision ReadFailed(int) override { return Decision::End; }
    Decision WriteFailed(std::uint64_t, int) override { return Decision::End; }
    Decision OpenFailed(std::uint64_t, const OpenFailure&, bool&) override { return Decision::End; }
    Decision CloseFailed(std::uint64_t, int) override { return Decision::End; }
    Decision PartFailed(std::uint64_t part, int) override {
        failedPart = part;
        return fix && fix() ? Decision::Retry : Decision::End;
    }
    std::uint64_t failedPart = 0;
    // Puts right what failed, where the user would before answering Retry; false: End.
    std::function<bool()> fix;
};

class CheckedFragments : public JobFixture {
  protected:
    // Seven fragments of different lengths (the last one empty), their digests recorded as
    // the set's records would have them.
    void SetUp() override {
        JobFixture::SetUp();
        for (int n = 1; n <= 7; ++n) {
            fragments.push_back(PatternBytes(n == 7 ? 0 : 10'000 + 3'000 * n, n));
            WriteFile(dir / ("f." + std::to_string(n)), fragments.back());
            Sha256 sha;
            sha.Update(reinterpret_cast<const unsigned char*>(fragments.back().data()),
                       fragments.back().size());
            digests.push_back(sha.Finish());
            FragmentSum pair;
            UpdateFragmentSum(reinterpret_cast<const unsigned char*>(fragments.back().data()),
                              fragments.back().size(), pair);
            pairs.push_back(pair);
        }
        folder = OpenFolderForLookups(dir.string());
    }

    // Runs the loop over the seven through slots of `stripe` bytes.
    std::string Run(std::size_t stripe) {
        const auto open = [this](std::uint64_t number, struct stat& info, int& error) {
            UniqueFd opened = OpenRegularAt(folder.get(), "f." + std::to_string(number), &info);
            error = errno;
            return opened;
        };
        const auto judge = [this](std::uint64_t number, const FragmentSum& pair,
                                  const Sha256Digest& digest) -> std::string {
            if (!(pair == pairs[number - 1])) return "pair";
            if (digest != digests[number - 1]) return "sha";
            return {};
        };
        source.emplace(7, open, judge, mirror, stripe);
        KeepingSink sink;
        std::vector<unsigned char> buffer(1 << 16);
        BlockLoop loop(*source, sink, policy, buffer.data(), buffer.size());
        LoopSettings settings;
        settings.bufferBlock = 4096;
        settings.kernelBlock = 4096;
        settings.closeLastPart = true;
        result = loop.Run(settings);
        return sink.kept;
    }

    std::vector<std::string> fragments;
    std::vector<Sha256Digest> digests;
    std::vector<FragmentSum> pairs;
    UniqueFd folder;
    std::atomic<int> mirror{-1};
    EndingPolicy policy;
    std::optional<CheckedFragmentsSource> source;
    LoopResult result;
};

// The stripes: every fragment held, the first four alone and the rest in one run; runs that
// end short where the buffer has no room for the next fragment; some held and some checked
// through the buffer; every fragment checked through it and read again as it goes out.
constexpr std::size_t Stripes[] = {std::size_t{1} << 24, 40'000, 20'000, 4096};

// Held in memory or read again from the disk, every byte comes out once and in order.
TEST_F(CheckedFragments, GivesEveryFragmentOnceInOrder) {
    std::string all;
    for (const std::string& f : fragments)
        all += f;
    for (const std::size_t stripe : Stripes) {
        SCOPED_TRACE(stripe);
        const std::string got = Run(stripe);
        EXPECT_EQ(result.end, LoopResult::End::Done);
        EXPECT_EQ(got.size(), all.size());
        EXPECT_TRUE(got == all);
        EXPECT_EQ(source->Damaged(), 0u);
    }
}

// A fragment that fails its check, first, in the middle or last: the output holds exactly the
// fragments before it, and the source names it and why.
TEST_F(CheckedFragments, StopsBeforeTheFirstDamagedFragment) {
    struct Case {
        int damaged;
        bool pairToo; // the pair is also recorded wrong, so the pair catches it first
    };
    for (const Case c : {Case{1, false}, Case{4, true}, Case{6, false}}) {
        for (const std::size_t stripe : Stripes) {
            SCOPED_TRACE(std::to_string(c.damaged) + " " + std::to_string(stripe));
            const std::vector<Sha256Digest> kept = digests;
            const std::vector<FragmentSum> keptPairs = pairs;
            digests[static_cast<std::size_t>(c.damaged - 1)][0] ^= 1;
            if (c.pairToo) pairs[static_cast<std::size_t>(c.damaged - 1)].xorWord ^= 1;
            const std::string got = Run(stripe);
            std::string before;
            for (int n = 1; n < c.damaged; ++n)
                before += fragments[static_cast<std::size_t>(n - 1)];
            EXPECT_TRUE(got == before) << got.size() << " bytes where " << before.size();
            EXPECT_EQ(source->Damaged(), static_cast<std::uint64_t>(c.damaged));
            EXPECT_EQ(source->Fault(), c.pairToo ? "pair" : "sha");
            digests = kept;
            pairs = keptPairs;
        }
    }
}

// A fragment that cannot be opened is the policy's question, with its number.
TEST_F(CheckedFragments, AFragmentThatCannotBeOpenedIsAskedAbout) {
    fs::remove(dir / "f.3");
    const std::string got = Run(Stripes[0]);
    EXPECT_EQ(result.end, LoopResult::End::GaveUp);
    EXPECT_EQ(policy.failedPart, 3u);
    EXPECT_TRUE(got == fragments[0] + fragments[1]);
}

// A fragment inside a run that is back when the user answers Retry: the checks start again from
// it, and every byte still comes out once and in order.
TEST_F(CheckedFragments, RetriesFromTheFragmentThatFailed) {
    std::string all;
    for (const std::string& f : fragments)
        all += f;
    for (const std::size_t stripe : Stripes) {
        SCOPED_TRACE(stripe);
        fs::remove(dir / "f.6");
        int asked = 0;
        policy.fix = [&] {
            ++asked;
            WriteFile(dir / "f.6", fragments[5]);
            return true;
        };
        const std::string got = Run(stripe);
        EXPECT_EQ(result.end, LoopResult::End::Done);
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(policy.failedPart, 6u);
        EXPECT_TRUE(got == all) << got.size() << " bytes where " << all.size();
    }
}

} // namespace
} // namespace ravelin::test
