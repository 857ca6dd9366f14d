// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/recovery/gf16.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace ravelin::gf16 {

// Names the kernel in the test's name and messages.
void PrintTo(Kernel kernel, std::ostream* os);
void PrintTo(Kernel kernel, std::ostream* os) {
    *os << KernelName(kernel);
}

namespace {

// Multiplication the long way: shift and add, reduced by the polynomial bit by bit. Nothing
// shared with the tables the kernels are built from.
std::uint16_t SlowMultiply(std::uint16_t a, std::uint16_t b) {
    std::uint32_t product = 0;
    for (unsigned bit = 0; bit < 16; ++bit)
        if (b & (1u << bit)) product ^= static_cast<std::uint32_t>(a) << bit;
    for (int bit = 31; bit >= 16; --bit)
        if (product & (1u << bit)) product ^= Polynomial << (bit - 16);
    return static_cast<std::uint16_t>(product);
}

TEST(GaloisField, TablesAgreeWithLongMultiplication) {
    std::mt19937 random(7);
    for (int i = 0; i < 200000; ++i) {
        const auto a = static_cast<std::uint16_t>(random());
        const auto b = static_cast<std::uint16_t>(random());
        ASSERT_EQ(Multiply(a, b), SlowMultiply(a, b)) << a << " * " << b;
    }
    for (unsigned a = 1; a < 65536; ++a)
        ASSERT_EQ(Multiply(static_cast<std::uint16_t>(a), Inverse(static_cast<std::uint16_t>(a))),
                  1)
            << a;
    EXPECT_EQ(Power(3, 0), 1);
    EXPECT_EQ(Power(0, 0), 1);
    EXPECT_EQ(Power(0, 5), 0);
    EXPECT_EQ(Power(5, 3), SlowMultiply(5, SlowMultiply(5, 5)));
    EXPECT_EQ(Exp(Order), 1);
}

TEST(GaloisField, InputConstantsAreTwoToTheExponentsCoprimeTo65535) {
    // 3, 5, 6, 9, 10 … share a factor with 65535 = 3·5·17·257.
    const std::uint32_t exponents[] = {1, 2, 4, 7, 8, 11, 13, 14, 16, 19};
    for (std::uint32_t i = 0; i < std::size(exponents); ++i) {
        std::uint16_t expected = 1;
        for (std::uint32_t n = 0; n < exponents[i]; ++n)
            expected = SlowMultiply(expected, 2);
        EXPECT_EQ(InputConstant(i), expected) << i;
    }
    // All 32,768 are distinct, which the Vandermonde rows need.
    std::vector<bool> seen(65536);
    for (std::uint32_t i = 0; i < MaxInputSlices; ++i) {
        ASSERT_FALSE(seen[InputConstant(i)]) << i;
        seen[InputConstant(i)] = true;
    }
    EXPECT_THROW(InputConstant(MaxInputSlices), std::out_of_range);
}

TEST(GaloisField, AffineMatricesMultiplyEveryByteAsTheFieldDoes) {
    // The GFNI kernel's matrices, through a model of the instruction, for processors that
    // cannot run it.
    std::mt19937 random(11);
    for (int f = 0; f < 300; ++f) {
        const auto factor = static_cast<std::uint16_t>(f < 2 ? f + 1 : random());
        std::uint64_t m[4];
        detail::AffineMatrices(factor, m);
        for (unsigned w = 0; w < 65536; w += f < 2 ? 1 : 97) {
            const auto low = static_cast<unsigned char>(w),
                       high = static_cast<unsigned char>(w >> 8);
            const unsigned got = (detail::AffineByte(m[0], low) ^ detail::AffineByte(m[1], high)) |
                                 (detail::AffineByte(m[2], low) ^ detail::AffineByte(m[3], high))
                                     << 8;
            ASSERT_EQ(got, SlowMultiply(factor, static_cast<std::uint16_t>(w)))
                << "factor " << factor << " word " << w;
        }
    }
}

TEST(GaloisField, TheFastestKernelOnTheProcessorIsChosen) {
    // The start-up check against the scalar loop passes every kernel that is right; on a
    // processor where it fails, this names the kernel that was passed over.
    const Kernel fastest = KernelAvailable(Kernel::Gfni)   ? Kernel::Gfni
                           : KernelAvailable(Kernel::Avx2) ? Kernel::Avx2
                                                           : Kernel::Scalar;
    EXPECT_EQ(BestKernel(), fastest)
        << KernelName(BestKernel()) << " instead of " << KernelName(fastest);
}

class KernelTest : public ::testing::TestWithParam<Kernel> {};

TEST_P(KernelTest, MultiplyAddMatchesLongMultiplicationOnRandomData) {
    const Kernel kernel = GetParam();
    if (!KernelAvailable(kernel)) GTEST_SKIP() << KernelName(kernel) << " is not on this processor";
    std::mt19937 random(static_cast<unsigned>(kernel) + 3);
    // Lengths around the 64-byte step and its scalar tail, and odd offsets to leave the
    // buffers unaligned.
    for (std::size_t bytes : {2u, 62u, 64u, 66u, 126u, 128u, 1000u, 4096u, 65538u}) {
        for (std::size_t offset : {0u, 1u, 6u}) {
            const auto factor = static_cast<std::uint16_t>(random() | 1);
            std::vector<unsigned char> source(bytes + offset), dest(bytes + offset);
            for (auto& b : source)
                b = static_cast<unsigned char>(random());
            for (auto& b : dest)
                b = static_cast<unsigned char>(random());
            std::vector<unsigned char> expected = dest;
            for (std::size_t i = offset; i < offset + bytes; i += 2) {
                const std::uint16_t w = static_cast<std::uint16_t>(source[i] | source[i + 1] << 8);
                const std::uint16_t p = SlowMultiply(factor, w);
                expected[i] ^= static_cast<unsigned char>(p);
                expected[i + 1] ^= static_cast<unsigned char>(p >> 8);
            }
            // The multiplier made once for many calls gives what the one-off call gives.
            std::vector<unsigned char> prepared = dest;
            MultiplyAdd(PrepareWith(kernel, factor), source.data() + offset,
                        prepared.data() + offset, bytes);
            ForceKernel(kernel);
            ASSERT_EQ(ActiveKernel(), kernel);
            MultiplyAdd(factor, source.data() + offset, dest.data() + offset, bytes);
            ASSERT_EQ(dest, expected)
                << KernelName(kernel) << " bytes " << bytes << " offset " << offset;
            ASSERT_EQ(prepared, expected)
                << KernelName(kernel) << " prepared, bytes " << bytes << " offset " << offset;
        }
    }
    ForceKernel(BestKernel());
}

INSTANTIATE_TEST_SUITE_P(EveryKernel, KernelTest,
                         ::testing::Values(Kernel::Scalar, Kernel::Avx2, Kernel::Gfni),
                         [](const auto& info) { return std::string(KernelName(info.param)); });

} // namespace
} // namespace ravelin::gf16
