// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

namespace ravelin {

// The style word of a message box: its buttons, its icon and which button is the default,
// one of each, joined with |. The values are the message-box style words the front ends map
// onto their own boxes.
enum class BoxStyle : unsigned {
    Ok = 0x0,
    OkCancel = 0x1,
    AbortRetryIgnore = 0x2,
    YesNo = 0x4,
    RetryCancel = 0x5,
    // Replace and Cancel, for the question about files of an older set in the way.
    ReplaceCancel = 0x7,
    ReplaceResumeCancel = 0x8,
    // Repair and OK, for a verify's faults that the set's recovery data can mend.
    RepairOk = 0x9,
    StopIcon = 0x10,
    QuestionIcon = 0x20,
    InformationIcon = 0x40,
    FirstButtonDefault = 0x0,
    SecondButtonDefault = 0x100,
    ThirdButtonDefault = 0x200,
};

constexpr BoxStyle operator|(BoxStyle a, BoxStyle b) {
    return BoxStyle(unsigned(a) | unsigned(b));
}
// The buttons of a style without its icon and default (BoxStyle::OkCancel…).
constexpr BoxStyle ButtonsPart(BoxStyle style) {
    return BoxStyle(unsigned(style) & 0xFu);
}
// The icon of a style (BoxStyle::StopIcon…), or BoxStyle::Ok for none.
constexpr BoxStyle IconPart(BoxStyle style) {
    return BoxStyle(unsigned(style) & 0xF0u);
}
// True when `style` holds every bit of `part`.
constexpr bool Has(BoxStyle style, BoxStyle part) {
    return (unsigned(style) & unsigned(part)) == unsigned(part);
}

// The button that closed a message box. The values are the buttons' answer ids.
enum class Answer : int {
    Ok = 1,
    Cancel = 2,
    Abort = 3,
    Retry = 4,
    Ignore = 5,
    Yes = 6,
    No = 7,
    Replace = 8,
    Resume = 9,
    Repair = 10,
    // What AskUser answers, without showing anything, once a Stop has been confirmed.
    Stopped = -127,
};

enum class BoxIcon { None, Stop, Question, Information };

// The buttons of a style, left to right.
std::vector<Answer> ButtonsOf(BoxStyle style);
Answer DefaultButton(BoxStyle style);
// The answer that gives up: Cancel, No or Abort, or OK where OK is the only button.
Answer GiveUpButton(BoxStyle style);
BoxIcon IconOf(BoxStyle style);
// "OK", "Cancel", "Abort", "Retry", "Ignore", "Yes", "No", "Replace", "Resume", "Repair".
std::string ButtonName(Answer id);
// True when this answer to this box goes on (Retry, Yes, Replace, or the OK of an OK/Cancel
// box).
bool IsTryAgain(BoxStyle style, Answer answer);

} // namespace ravelin
