// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace ravelin {

// The program's version, such as "2.0", as --version prints it.
const char* ProgramVersion();

} // namespace ravelin
