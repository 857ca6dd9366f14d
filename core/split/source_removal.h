// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/files/file_kind.h"

#include <string>

namespace ravelin {

// Removes the source of a finished split, once its fragments are on the disk (`error`: 0, or
// the error of making them durable, which keeps the source) and only when its name still
// names the file that was split. Empty when it is gone, else the reason it stays.
std::string RemoveSplitSource(const NameInFolder& source, const FileIdentity& split, int error);

} // namespace ravelin
