// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace ravelin {

// Which job the command line starts by itself (/SPLIT, /MERGE, /VERIFY), if any.
enum class AutoStart : int { None = 0, Split = 1, Merge = 2, Verify = 3 };

// Which job runs, or ran last. A repair rebuilds a set's fragments from its recovery data; the
// window starts it from a verify's box.
enum class JobKind : int { Split = 0, Merge = 1, Verify = 2, Repair = 3 };

} // namespace ravelin
