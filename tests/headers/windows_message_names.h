// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The message-box names as <windows.h> defines them: macros, which a native Windows window
// will have in scope beside the core's headers. A core name spelled like one of them would be
// replaced by a number before the compiler sees it.
#define MB_OK 0x00000000L
#define MB_OKCANCEL 0x00000001L
#define MB_ABORTRETRYIGNORE 0x00000002L
#define MB_YESNOCANCEL 0x00000003L
#define MB_YESNO 0x00000004L
#define MB_RETRYCANCEL 0x00000005L
#define MB_CANCELTRYCONTINUE 0x00000006L
#define MB_ICONHAND 0x00000010L
#define MB_ICONQUESTION 0x00000020L
#define MB_ICONEXCLAMATION 0x00000030L
#define MB_ICONASTERISK 0x00000040L
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_ICONSTOP MB_ICONHAND
#define MB_DEFBUTTON1 0x00000000L
#define MB_DEFBUTTON2 0x00000100L
#define MB_DEFBUTTON3 0x00000200L
#define MB_DEFBUTTON4 0x00000300L
// Not Windows' own, but the names the program's own buttons would take beside them.
#define MB_REPLACECANCEL 0x00000007L
#define MB_REPLACERESUMECANCEL 0x00000008L
#define MB_REPAIROK 0x00000009L

#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
#define IDCLOSE 8
#define IDHELP 9
#define IDTRYAGAIN 10
#define IDCONTINUE 11
// As above: the program's own answers, under the names a Windows front end would give them.
#define IDREPLACE 8
#define IDRESUME 9
#define IDREPAIR 10
