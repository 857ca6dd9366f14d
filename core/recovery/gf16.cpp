// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/recovery/gf16.h"

#include <array>
#include <atomic>
#include <cstring>
#include <numeric>
#include <vector>

namespace ravelin::gf16 {

namespace {

struct Tables {
    // exp has twice the group's order, so that log a + log b needs no reduction.
    std::vector<std::uint16_t> exp = std::vector<std::uint16_t>(2 * Order + 2);
    std::vector<std::uint16_t> log = std::vector<std::uint16_t>(65536);
    std::vector<std::uint32_t> inputExponent;

    Tables() {
        unsigned value = 1;
        for (unsigned n = 0; n < Order; ++n) {
            exp[n] = static_cast<std::uint16_t>(value);
            log[value] = static_cast<std::uint16_t>(n);
            value <<= 1;
            if (value & 0x10000) value ^= Polynomial;
        }
        for (unsigned n = Order; n < exp.size(); ++n)
            exp[n] = exp[n - Order];
        inputExponent.reserve(MaxInputSlices);
        for (std::uint32_t n = 1; inputExponent.size() < MaxInputSlices; ++n)
            if (std::gcd(n, Order) == 1) inputExponent.push_back(n);
    }
};

const Tables& Field() {
    static const Tables tables;
    return tables;
}

// A vector kernel is taken only once it gives the scalar loop's bytes on this processor: a
// fault there would write recovery data that repairs nothing, and no reader would notice
// before the day it is needed.
bool AgreesWithScalar(Kernel kernel) {
    std::array<unsigned char, 256> source{}, scalar{}, vector{};
    for (std::size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<unsigned char>(i * 151 + 7);
    for (const std::uint16_t factor :
         {std::uint16_t{1}, std::uint16_t{2}, std::uint16_t{0x8E3B}, std::uint16_t{0xFFFF}}) {
        detail::MultiplyAddScalar(factor, source.data(), scalar.data(), source.size());
        MultiplyAddWith(kernel, factor, source.data(), vector.data(), source.size());
    }
    return scalar == vector;
}

Kernel Detect() {
    if (KernelAvailable(Kernel::Gfni) && AgreesWithScalar(Kernel::Gfni)) return Kernel::Gfni;
    if (KernelAvailable(Kernel::Avx2) && AgreesWithScalar(Kernel::Avx2)) return Kernel::Avx2;
    return Kernel::Scalar;
}

std::atomic<Kernel>& Active() {
    static std::atomic<Kernel> active{BestKernel()};
    return active;
}

} // namespace

std::uint16_t Multiply(std::uint16_t a, std::uint16_t b) {
    if (a == 0 || b == 0) return 0;
    const Tables& t = Field();
    return t.exp[t.log[a] + t.log[b]];
}

std::uint16_t Power(std::uint16_t a, std::uint32_t n) {
    if (n == 0) return 1;
    if (a == 0) return 0;
    const Tables& t = Field();
    return t.exp[(static_cast<std::uint64_t>(t.log[a]) * n) % Order];
}

std::uint16_t Exp(std::uint32_t n) {
    return Field().exp[n % Order];
}

std::uint16_t Inverse(std::uint16_t a) {
    if (a == 0) return 0;
    const Tables& t = Field();
    return t.exp[(Order - t.log[a]) % Order];
}

std::uint16_t InputConstant(std::uint32_t index) {
    const Tables& t = Field();
    return t.exp[t.inputExponent.at(index)];
}

const char* KernelName(Kernel kernel) {
    switch (kernel) {
    case Kernel::Scalar:
        return "scalar";
    case Kernel::Avx2:
        return "AVX2";
    case Kernel::Gfni:
        return "GFNI";
    }
    return "?";
}

bool KernelAvailable(Kernel kernel) {
    switch (kernel) {
    case Kernel::Scalar:
        return true;
    case Kernel::Avx2:
        return __builtin_cpu_supports("avx2");
    case Kernel::Gfni:
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("gfni");
    }
    return false;
}

Kernel BestKernel() {
    static const Kernel best = Detect();
    return best;
}

void ForceKernel(Kernel kernel) {
    Active().store(KernelAvailable(kernel) ? kernel : Kernel::Scalar);
}

Kernel ActiveKernel() {
    return Active().load(std::memory_order_relaxed);
}

void MultiplyAdd(std::uint16_t factor, const unsigned char* source, unsigned char* dest,
                 std::size_t bytes) {
    MultiplyAddWith(ActiveKernel(), factor, source, dest, bytes);
}

void MultiplyAddWith(Kernel kernel, std::uint16_t factor, const unsigned char* source,
                     unsigned char* dest, std::size_t bytes) {
    if (factor == 0 || bytes == 0) return;
    switch (kernel) {
    case Kernel::Gfni:
        detail::MultiplyAddGfni(factor, source, dest, bytes);
        return;
    case Kernel::Avx2:
        detail::MultiplyAddAvx2(factor, source, dest, bytes);
        return;
    case Kernel::Scalar:
        break;
    }
    detail::MultiplyAddScalar(factor, source, dest, bytes);
}

Multiplier Prepare(std::uint16_t factor) {
    return PrepareWith(ActiveKernel(), factor);
}

Multiplier PrepareWith(Kernel kernel, std::uint16_t factor) {
    Multiplier m;
    m.factor = factor;
    m.kernel = kernel;
    if (kernel == Kernel::Avx2) {
        detail::NibbleTables(factor, m.tables);
    } else if (kernel == Kernel::Gfni) {
        std::uint64_t matrices[4];
        detail::AffineMatrices(factor, matrices);
        std::memcpy(m.tables, matrices, sizeof matrices);
    }
    return m;
}

void MultiplyAdd(const Multiplier& multiplier, const unsigned char* source, unsigned char* dest,
                 std::size_t bytes) {
    if (multiplier.factor == 0 || bytes == 0) return;
    switch (multiplier.kernel) {
    case Kernel::Gfni: {
        std::uint64_t matrices[4];
        std::memcpy(matrices, multiplier.tables, sizeof matrices);
        detail::MultiplyAddGfniWith(matrices, source, dest, bytes);
        return;
    }
    case Kernel::Avx2:
        detail::MultiplyAddAvx2With(multiplier.tables, source, dest, bytes);
        return;
    case Kernel::Scalar:
        break;
    }
    detail::MultiplyAddScalar(multiplier.factor, source, dest, bytes);
}

namespace detail {

void NibbleTables(std::uint16_t factor, unsigned char table[8][16]) {
    // factor · w is the sum of factor · (nibble k of w, in its place) over the word's four
    // nibbles: eight 16-entry byte tables, the low and the high byte of each product, built
    // from factor · 2^j by shifts alone.
    std::uint16_t power[16];
    unsigned value = factor;
    for (unsigned j = 0; j < 16; ++j) {
        power[j] = static_cast<std::uint16_t>(value);
        value <<= 1;
        if (value & 0x10000) value ^= Polynomial;
    }
    for (unsigned k = 0; k < 4; ++k)
        for (unsigned x = 0; x < 16; ++x) {
            std::uint16_t p = 0;
            for (unsigned bit = 0; bit < 4; ++bit)
                if (x & (1u << bit)) p ^= power[4 * k + bit];
            table[2 * k][x] = static_cast<unsigned char>(p);
            table[2 * k + 1][x] = static_cast<unsigned char>(p >> 8);
        }
}

void MultiplyAddScalar(std::uint16_t factor, const unsigned char* source, unsigned char* dest,
                       std::size_t bytes) {
    // Two byte tables (the products of the low byte and of the high byte) keep the loop to
    // two lookups a word, with no branch for a zero word.
    std::array<std::uint16_t, 256> low{}, high{};
    for (unsigned b = 0; b < 256; ++b) {
        low[b] = Multiply(factor, static_cast<std::uint16_t>(b));
        high[b] = Multiply(factor, static_cast<std::uint16_t>(b << 8));
    }
    for (std::size_t i = 0; i + 1 < bytes; i += 2) {
        const std::uint16_t p = low[source[i]] ^ high[source[i + 1]];
        dest[i] ^= static_cast<unsigned char>(p);
        dest[i + 1] ^= static_cast<unsigned char>(p >> 8);
    }
}

void AffineMatrices(std::uint16_t factor, std::uint64_t matrices[4]) {
    // Column j of the 16×16 matrix is factor · 2^j; output bit i of block (out, in) is taken
    // from row i, which the instruction keeps in byte 7 - i.
    std::uint16_t column[16];
    unsigned value = factor;
    for (unsigned j = 0; j < 16; ++j) {
        column[j] = static_cast<std::uint16_t>(value);
        value <<= 1;
        if (value & 0x10000) value ^= Polynomial;
    }
    for (unsigned block = 0; block < 4; ++block) {
        const unsigned outShift = (block >> 1) * 8; // 0: low byte out, 8: high byte out
        const unsigned inShift = (block & 1) * 8;   // 0: from the low byte, 8: from the high
        std::uint64_t m = 0;
        for (unsigned i = 0; i < 8; ++i) {
            unsigned row = 0;
            for (unsigned j = 0; j < 8; ++j)
                if ((column[inShift + j] >> (outShift + i)) & 1) row |= 1u << j;
            m |= static_cast<std::uint64_t>(row) << (8 * (7 - i));
        }
        matrices[block] = m;
    }
}

unsigned char AffineByte(std::uint64_t m, unsigned char x) {
    unsigned out = 0;
    for (unsigned i = 0; i < 8; ++i) {
        const unsigned row = static_cast<unsigned>(m >> (8 * (7 - i))) & 0xFF;
        out |= static_cast<unsigned>(__builtin_parity(row & x)) << i;
    }
    return static_cast<unsigned char>(out);
}

} // namespace detail

} // namespace ravelin::gf16
