// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/files/file_io.h"

#include <string>

namespace ravelin {

// Why an output could not be opened for writing.
struct OpenFailure {
    enum class Kind {
        None,    // it is open
        HasData, // a file with data, or a link, stands at its name
        Refused, // a folder, pipe, device or socket stands there: never written to or removed
        Error,   // the open failed with `error`
    };
    Kind kind = Kind::None;
    int error = 0;
    explicit operator bool() const { return kind != Kind::None; }
};

struct OpenedOutput {
    UniqueFd file;
    OpenFailure failure;
};

// Opens `name` in the folder held open as `folder` (AT_FDCWD: relative to the working folder,
// or an absolute name) as an empty regular file for writing; never through a link, never
// waiting on a pipe. A new file is made with O_EXCL, mode 0666 under the umask, so that
// nothing put there meanwhile is taken over; an empty file that stands there is used as it is.
// A file with data, or a link, is HasData, unless `replace`: then it is removed first (a link
// goes, never what it points to) and the name made anew. Asks no one: the caller's policy
// decides what a failure means.
OpenedOutput OpenEmptyOutput(int folder, const std::string& name, bool replace);

} // namespace ravelin
