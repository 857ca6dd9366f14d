// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ravelin {

// How the fragments of a set are named after "NAME.": this program's numbers from 1, or the
// suffixes coreutils split writes, numeric from 0 or 1 or alphabetic. Fragment numbers count
// from 1 whatever the names say.
struct SetNaming {
    enum class Kind { Numeric, Alphabetic };
    // How the names go on once the suffixes of `width` characters run out: written in full
    // (this program's numbers; coreutils with -a, which stops there), or grown as coreutils split
    // grows them without -a: 89 -> 9000, yz -> zaaa.
    enum class Growth { Full, Auto };
    Kind kind = Kind::Numeric;
    int width = 1;
    int start = 1; // the value of the first suffix: 0 or 1, numeric only
    Growth growth = Growth::Full;

    // This program's own naming at `width`.
    static SetNaming Own(int width) { return {Kind::Numeric, width, 1, Growth::Full}; }
    bool IsOwn() const { return kind == Kind::Numeric && start == 1 && growth == Growth::Full; }

    // The suffix of fragment `number` (from 1) and its whole name.
    std::string Suffix(std::uint64_t number) const;
    std::string Name(const std::string& base, std::uint64_t number) const {
        return base + "." + Suffix(number);
    }
    // The fragment number that `name` has in this naming, or nothing when it is no name of it.
    std::optional<std::uint64_t> NumberOf(const std::string& base, const std::string& name) const;
    // The same naming with the other growth: the two agree up to the first growth point.
    SetNaming OtherGrowth() const {
        SetNaming other = *this;
        other.growth = growth == Growth::Full ? Growth::Auto : Growth::Full;
        return other;
    }
};

} // namespace ravelin
