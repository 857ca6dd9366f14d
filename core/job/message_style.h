// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

namespace ravelin {

// Message-box style words and answer ids: the jobs' messages are written against them, and
// every front end translates them into its own boxes.
enum : unsigned {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_ABORTRETRYIGNORE = 0x2,
    MB_YESNO = 0x4,
    MB_RETRYCANCEL = 0x5,
    // Replace and Cancel, for the question about files of an older set in the way.
    MB_REPLACECANCEL = 0x7,
    MB_REPLACERESUMECANCEL = 0x8,
    // Repair and OK, for a verify's faults that the set's recovery data can mend.
    MB_REPAIROK = 0x9,
    MB_ICONHAND = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONASTERISK = 0x40,
    MB_DEFBUTTON2 = 0x100,
    MB_DEFBUTTON3 = 0x200,
};

enum : int {
    IDOK = 1,
    IDCANCEL = 2,
    IDABORT = 3,
    IDRETRY = 4,
    IDIGNORE = 5,
    IDYES = 6,
    IDNO = 7,
    IDREPLACE = 8,
    IDRESUME = 9,
    IDREPAIR = 10,
};

// What AskUser answers, without showing anything, once a Stop has been confirmed.
inline constexpr int PromptCancelled = -127;

enum class BoxIcon { None, Stop, Question, Information };

// The buttons of a style, left to right.
std::vector<int> ButtonsOf(unsigned style);
int DefaultButton(unsigned style);
// The answer that gives up: Cancel, No or Abort, or OK where OK is the only button.
int GiveUpButton(unsigned style);
BoxIcon IconOf(unsigned style);
// "OK", "Cancel", "Abort", "Retry", "Ignore", "Yes", "No", "Replace", "Resume", "Repair".
std::string ButtonName(int id);
// True when this answer to this box goes on (Retry, Yes, Replace, or the OK of an OK/Cancel
// box).
bool IsTryAgain(unsigned style, int answer);

} // namespace ravelin
