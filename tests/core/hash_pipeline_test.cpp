// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/checksum/hash_pipeline.h"
#include "core/checksum/sha256.h"
#include "tests/support/deadline.h"
#include "tests/support/job_fixture.h"

#include <gtest/gtest.h>

#include <random>

namespace ravelin::test {
namespace {

Sha256Digest DigestOf(const std::string& bytes) {
    Sha256 hash;
    hash.Update(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return hash.Finish();
}

// Pieces of every length, fragments ending inside pieces and between them, empty fragments,
// and more bytes than the ring holds: the digests are those of one pass over each fragment
// and over everything.
TEST(HashPipeline, DigestsAreThoseOfEachFragmentAndOfTheWhole) {
    const std::string bytes = PatternBytes(9 << 20, 3);
    std::mt19937 random(7);
    const std::vector<std::size_t> fragmentLengths = {1, 0, 65536, 3 << 20, 12345, 0, 5 << 20};
    std::vector<Sha256Digest> expected;
    HashPipeline hashes;
    std::size_t at = 0;
    for (const std::size_t length : fragmentLengths) {
        const std::size_t end = std::min(bytes.size(), at + length);
        expected.push_back(DigestOf(bytes.substr(at, end - at)));
        while (at < end) {
            const std::size_t piece = std::min<std::size_t>(end - at, 1 + random() % 300'000);
            hashes.Add(reinterpret_cast<const unsigned char*>(bytes.data()) + at, piece);
            at += piece;
        }
        hashes.EndFragment();
    }
    const HashPipeline::Result result = hashes.Finish();
    EXPECT_EQ(result.fragments, expected);
    EXPECT_EQ(result.whole, DigestOf(bytes.substr(0, at)));
}

// Thousands of fragments of a few hundred bytes, some empty, with the whole file's state kept:
// the hashing threads are woken only once a batch has come, so a job that asks for a digest or
// a state at once, before a batch is full, must still get it (the ask wakes them), and each is
// the one of its own bytes.
TEST(HashPipeline, SmallFragmentsAskedForAsTheyEnd) {
    const std::string bytes = PatternBytes(1 << 20, 11);
    std::mt19937 random(5);
    TestThread job([&] {
        HashPipeline hashes(0, true);
        std::size_t at = 0;
        for (std::uint64_t n = 1; at < bytes.size(); ++n) {
            const std::size_t length =
                std::min<std::size_t>(bytes.size() - at, random() % 5 == 0 ? 0 : random() % 700);
            hashes.Add(reinterpret_cast<const unsigned char*>(bytes.data()) + at, length);
            hashes.EndFragment();
            const std::string mine = bytes.substr(at, length);
            at += length;
            // Every 97th at once; the others are left for the batch.
            if (n % 97 != 0) continue;
            ASSERT_EQ(hashes.FragmentDigest(n), DigestOf(mine)) << "fragment " << n;
            Sha256 resumed;
            ASSERT_TRUE(resumed.Resume(hashes.WholeStateAt(n))) << "fragment " << n;
            ASSERT_EQ(resumed.Finish(), DigestOf(bytes.substr(0, at))) << "fragment " << n;
        }
        EXPECT_EQ(hashes.Finish().whole, DigestOf(bytes));
    });
    job.Join("the small fragments' digests");
}

// A job that ends early (an error, a Stop) leaves the pipeline with bytes not yet hashed:
// its threads end with it, however full the ring.
TEST(HashPipeline, EndsItsThreadsWhenTheJobEndsEarly) {
    const std::string bytes = PatternBytes(6 << 20, 5);
    for (int i = 0; i < 20; ++i) {
        HashPipeline hashes;
        hashes.Add(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    }
    HashPipeline unused;
    EXPECT_EQ(unused.Finish().whole, DigestOf(""));
}

} // namespace
} // namespace ravelin::test
