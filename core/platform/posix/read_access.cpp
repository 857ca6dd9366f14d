// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/read_access.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace ravelin::platform {

int CanReadAt(NativeHandle folder, const std::string& name) {
    // The effective user's right, as the open that follows will have it.
    return ::faccessat(folder, name.c_str(), R_OK, AT_EACCESS) == 0 ? 0 : errno;
}

} // namespace ravelin::platform
