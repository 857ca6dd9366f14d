// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/job/message.h"

#include <string>
#include <utility>

namespace ravelin {

// What is wrong with one fragment of a set, as a verify finds it.
enum class FaultKind {
    Missing,
    Extra,
    WrongSize,
    PairDiffers,   // its checksum pair is not the checksum file's
    Sha256Differs, // its SHA-256 is not the manifest's
    Unopened,      // it cannot be opened; `detail` says why
    OtherSum,      // another tool's sum differs; `detail` is the whole text, as that tool names it
};

struct FragmentFault {
    FragmentFault(FaultKind k, std::string d = {}) : kind(k), detail(std::move(d)) {}
    FaultKind kind;
    std::string detail;
};

// The fault as the verify's box names it.
Message FaultText(const FragmentFault& fault);

} // namespace ravelin
