// SPDX-License-Identifier: GPL-3.0-or-later
// The target is looked at as a node (a link held as itself) and only then opened anew for
// writing: the same file, never what a link there names.
#include "core/platform/transfer_calls.h"
#include "core/platform/borrowed_handle.h"
#include "core/platform/file_calls.h"
#include "core/platform/folder_files.h"
#include "core/platform/windows/wide_names.h"

#include <cerrno>
// <windows.h> first: the others build on its definitions.
#include <windows.h>

namespace ravelin::platform {

int ReadAheadFar(NativeHandle) {
    return ENOSYS;
}

int OpenToWriteAt(NativeHandle folder, const std::string& name, FileHandle& opened) {
    FileHandle node;
    if (const int error = OpenAt(folder, name, OpenAs::NodeNoFollow, node)) return error;
    FileFacts facts;
    if (const int error = FactsOf(node, facts)) return error;
    if (facts.kind == NodeKind::Link) return ELOOP;
    constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const HANDLE again = ReOpenFile(node.Native(), GENERIC_WRITE, shareAll, 0);
    if (again == INVALID_HANDLE_VALUE) return ErrnoOfWin32(GetLastError());
    opened = FileHandle(again);
    return 0;
}

} // namespace ravelin::platform
