// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/read_access.h"

#include "core/platform/file_calls.h"

namespace ravelin::platform {

int CanReadAt(NativeHandle folder, const std::string& name) {
    // Windows tells a right to read only by an open that asks for it.
    FileHandle opened;
    return OpenAt(folder, name, OpenAs::Read, opened);
}

} // namespace ravelin::platform
