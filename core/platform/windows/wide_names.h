// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace ravelin::platform {

// UTF-8 inside the program, UTF-16 at the Windows calls. False for bytes that are no UTF-8
// (or UTF-16 that is no Unicode): such a name is refused, not guessed at.
bool ToWide(const std::string& text, std::wstring& wide);
bool FromWide(const wchar_t* wide, std::size_t length, std::string& text);

// The errno value for a Win32 error code or an NT status.
int ErrnoOfWin32(unsigned long error);
int ErrnoOfStatus(long status);

} // namespace ravelin::platform
