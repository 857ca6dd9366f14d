// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>

namespace ravelin::gf16 {

// The field of the PAR2 recovery data: GF(2^16) built on x^16 + x^12 + x^3 + x + 1, in
// which 2 generates every non-zero element. Slices are read as 16-bit little-endian words.
inline constexpr unsigned Polynomial = 0x1100B;
inline constexpr unsigned Order = 65535; // of the multiplicative group

std::uint16_t Multiply(std::uint16_t a, std::uint16_t b);
// a^n; a^0 is 1 for every a, 0 included.
std::uint16_t Power(std::uint16_t a, std::uint32_t n);
// 2^n.
std::uint16_t Exp(std::uint32_t n);
// The multiplicative inverse; 0 has none and gives 0.
std::uint16_t Inverse(std::uint16_t a);

// The constant of input slice `index` (in the main packet's order): 2^n with n the index-th
// exponent coprime to 65535 (1, 2, 4, 7, 8, 11, …). Only the first MaxInputSlices exist.
inline constexpr std::uint32_t MaxInputSlices = 32768;
std::uint16_t InputConstant(std::uint32_t index);

// The ways of computing dest ^= factor · source over `bytes` bytes (an even count; the
// buffers need no alignment). Scalar runs everywhere; the others only where the processor
// has the instructions.
enum class Kernel { Scalar, Avx2, Gfni };
const char* KernelName(Kernel kernel);
bool KernelAvailable(Kernel kernel);
// The fastest kernel this processor runs; MultiplyAdd uses it unless one is forced.
Kernel BestKernel();
// Makes MultiplyAdd use `kernel` (one that is available) from now on, for every thread: the
// tests run each kernel in turn, and a bench compares them.
void ForceKernel(Kernel kernel);
Kernel ActiveKernel();

void MultiplyAdd(std::uint16_t factor, const unsigned char* source, unsigned char* dest,
                 std::size_t bytes);
// With the named kernel, whatever is active.
void MultiplyAddWith(Kernel kernel, std::uint16_t factor, const unsigned char* source,
                     unsigned char* dest, std::size_t bytes);

// Multiplication by one factor made ready for one kernel: the tables or matrices a kernel
// otherwise builds on every call, made once for the many blocks a factor is used on.
struct Multiplier {
    std::uint16_t factor = 0;
    Kernel kernel = Kernel::Scalar;
    // Avx2: the byte tables of the four nibbles' products. Gfni: the four matrices of
    // detail::AffineMatrices in the first 32 bytes.
    alignas(16) unsigned char tables[8][16] = {};
};
// For the active kernel, or for `kernel` (one that is available).
Multiplier Prepare(std::uint16_t factor);
Multiplier PrepareWith(Kernel kernel, std::uint16_t factor);
void MultiplyAdd(const Multiplier& multiplier, const unsigned char* source, unsigned char* dest,
                 std::size_t bytes);

namespace detail {
// The 8×8 bit matrices of multiplication by `factor` for GF2P8AFFINEQB, as that instruction
// reads them: [0] low byte from low byte, [1] low from high, [2] high from low, [3] high from
// high. Public so that a test can check them on a processor without the instruction.
void AffineMatrices(std::uint16_t factor, std::uint64_t matrices[4]);
// What GF2P8AFFINEQB does to one byte with matrix `m` (and no constant).
unsigned char AffineByte(std::uint64_t m, unsigned char x);

void MultiplyAddScalar(std::uint16_t factor, const unsigned char* source, unsigned char* dest,
                       std::size_t bytes);
void MultiplyAddAvx2(std::uint16_t factor, const unsigned char* source, unsigned char* dest,
                     std::size_t bytes);
void MultiplyAddGfni(std::uint16_t factor, const unsigned char* source, unsigned char* dest,
                     std::size_t bytes);
// The byte tables of MultiplyAddAvx2, and the kernels with them (or the matrices) made.
void NibbleTables(std::uint16_t factor, unsigned char tables[8][16]);
void MultiplyAddAvx2With(const unsigned char tables[8][16], const unsigned char* source,
                         unsigned char* dest, std::size_t bytes);
void MultiplyAddGfniWith(const std::uint64_t matrices[4], const unsigned char* source,
                         unsigned char* dest, std::size_t bytes);
} // namespace detail

} // namespace ravelin::gf16
