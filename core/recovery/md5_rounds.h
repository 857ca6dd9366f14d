// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <type_traits>

namespace ravelin::md5_detail {

template <int S> using Shift = std::integral_constant<int, S>;

// The four rounds' functions from plain logic (Xor, And, Or, AndNot, Not), for a word type
// without a three-input one; each keeps its latest input (x) to two operations.
template <class W> W PlainF(const W& x, const W& y, const W& z) {
    return W::Xor(z, W::And(x, W::Xor(y, z)));
}
template <class W> W PlainG(const W& x, const W& y, const W& z) {
    return W::Or(W::And(x, z), W::AndNot(z, y));
}
template <class W> W PlainH(const W& x, const W& y, const W& z) {
    return W::Xor(x, W::Xor(y, z));
}
template <class W> W PlainI(const W& x, const W& y, const W& z) {
    return W::Xor(y, W::Or(x, W::Not(z)));
}

// The four functions of a word type that has the plain logic.
#define RAVELIN_MD5_PLAIN_LOGIC(W)                                                                 \
    static W F(const W& x, const W& y, const W& z) {                                               \
        return ::ravelin::md5_detail::PlainF(x, y, z);                                             \
    }                                                                                              \
    static W G(const W& x, const W& y, const W& z) {                                               \
        return ::ravelin::md5_detail::PlainG(x, y, z);                                             \
    }                                                                                              \
    static W H(const W& x, const W& y, const W& z) {                                               \
        return ::ravelin::md5_detail::PlainH(x, y, z);                                             \
    }                                                                                              \
    static W I(const W& x, const W& y, const W& z) {                                               \
        return ::ravelin::md5_detail::PlainI(x, y, z);                                             \
    }

// The 64 steps of MD5's block function, written once for any word type W: a 32-bit word, or
// a vector holding the same word of several streams side by side. W provides Add, Constant,
// Rotate<s> and the four rounds' functions F, G, H and I. Each step adds the word that
// depends on the step before last, so that the rest is ready by then.
template <class W>
inline void Rounds(W& a0, W& b0, W& c0, W& d0, const W m[16], const std::uint32_t* k) {
    W a = a0, b = b0, c = c0, d = d0;
    const auto step = [&](auto f, W& w, const W& x, const W& y, const W& z, int i, int g,
                          auto shift) {
        constexpr int s = decltype(shift)::value;
        w = W::Add(x, W::template Rotate<s>(
                          W::Add(W::Add(w, W::Add(m[g], W::Constant(k[i]))), f(x, y, z))));
    };
    const auto fF = [](const W& x, const W& y, const W& z) { return W::F(x, y, z); };
    const auto fG = [](const W& x, const W& y, const W& z) { return W::G(x, y, z); };
    const auto fH = [](const W& x, const W& y, const W& z) { return W::H(x, y, z); };
    const auto fI = [](const W& x, const W& y, const W& z) { return W::I(x, y, z); };
#pragma GCC unroll 4
    for (int i = 0; i < 16; i += 4) {
        step(fF, a, b, c, d, i, i, Shift<7>{});
        step(fF, d, a, b, c, i + 1, i + 1, Shift<12>{});
        step(fF, c, d, a, b, i + 2, i + 2, Shift<17>{});
        step(fF, b, c, d, a, i + 3, i + 3, Shift<22>{});
    }
#pragma GCC unroll 4
    for (int i = 16; i < 32; i += 4) {
        step(fG, a, b, c, d, i, (5 * i + 1) % 16, Shift<5>{});
        step(fG, d, a, b, c, i + 1, (5 * i + 6) % 16, Shift<9>{});
        step(fG, c, d, a, b, i + 2, (5 * i + 11) % 16, Shift<14>{});
        step(fG, b, c, d, a, i + 3, (5 * i + 16) % 16, Shift<20>{});
    }
#pragma GCC unroll 4
    for (int i = 32; i < 48; i += 4) {
        step(fH, a, b, c, d, i, (3 * i + 5) % 16, Shift<4>{});
        step(fH, d, a, b, c, i + 1, (3 * i + 8) % 16, Shift<11>{});
        step(fH, c, d, a, b, i + 2, (3 * i + 11) % 16, Shift<16>{});
        step(fH, b, c, d, a, i + 3, (3 * i + 14) % 16, Shift<23>{});
    }
#pragma GCC unroll 4
    for (int i = 48; i < 64; i += 4) {
        step(fI, a, b, c, d, i, (7 * i) % 16, Shift<6>{});
        step(fI, d, a, b, c, i + 1, (7 * i + 7) % 16, Shift<10>{});
        step(fI, c, d, a, b, i + 2, (7 * i + 14) % 16, Shift<15>{});
        step(fI, b, c, d, a, i + 3, (7 * i + 21) % 16, Shift<21>{});
    }
    a0 = W::Add(a0, a);
    b0 = W::Add(b0, b);
    c0 = W::Add(c0, c);
    d0 = W::Add(d0, d);
}

} // namespace ravelin::md5_detail
