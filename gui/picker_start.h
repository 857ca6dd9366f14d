// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace ravelin {

// The folder a file picker opens in: the typed path's folder, read as the jobs read it
// (relative to the folder the program started in), or the typed folder itself when
// `typedIsFolder` and it exists; else `fallback` when it is an existing folder; else the
// user's home. Never the folder the last job happened to leave the process in.
QString PickerStartFolder(const QString& typed, bool typedIsFolder,
                          const QString& fallback = QString());

} // namespace ravelin
