// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/merge/fragment_fault.h"

namespace ravelin {

// Picks the wording by the fault's kind; `detail` is used only for Unopened, inside the brackets,
// and for OtherSum, as the whole text.
Message FaultText(const FragmentFault& fault) {
    switch (fault.kind) {
    case FaultKind::Missing:
        return Format("missing");
    case FaultKind::Extra:
        return Format("extra");
    case FaultKind::WrongSize:
        return Format("wrong size");
    case FaultKind::PairDiffers:
        return Format("checksum pair differs");
    case FaultKind::Sha256Differs:
        return Format("SHA-256 differs");
    case FaultKind::Unopened:
        return Format("cannot be opened (%s)", fault.detail.c_str());
    case FaultKind::OtherSum:
        break;
    }
    // A kind added without a case of its own would also end here, showing just its `detail`, empty
    // by default.
    return Message::Value(fault.detail);
}

} // namespace ravelin
