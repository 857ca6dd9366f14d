// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/job/message_style.h"

namespace ravelin {

// Turns a style word into what a message box needs, its buttons, default and icon, and reads back
// what an answer to it means. ButtonsPart and IconPart first mask out one part of the word, so
// that the other bits cannot upset a switch. DefaultButton picks from the list made here, which is
// never empty, since a value without a case yields a lone OK.
std::vector<Answer> ButtonsOf(BoxStyle style) {
    switch (ButtonsPart(style)) {
    case BoxStyle::OkCancel:
        return {Answer::Ok, Answer::Cancel};
    case BoxStyle::AbortRetryIgnore:
        return {Answer::Abort, Answer::Retry, Answer::Ignore};
    case BoxStyle::YesNo:
        return {Answer::Yes, Answer::No};
    case BoxStyle::RetryCancel:
        return {Answer::Retry, Answer::Cancel};
    case BoxStyle::ReplaceCancel:
        return {Answer::Replace, Answer::Cancel};
    case BoxStyle::ReplaceResumeCancel:
        return {Answer::Replace, Answer::Resume, Answer::Cancel};
    case BoxStyle::RepairOk:
        return {Answer::Repair, Answer::Ok};
    default:
        return {Answer::Ok};
    }
}

// The size tests keep the index inside the list: YesNo | ThirdButtonDefault has two buttons, so
// Yes, the first, is returned.
Answer DefaultButton(BoxStyle style) {
    const auto buttons = ButtonsOf(style);
    if (Has(style, BoxStyle::ThirdButtonDefault) && buttons.size() > 2) return buttons[2];
    if (Has(style, BoxStyle::SecondButtonDefault) && buttons.size() > 1) return buttons[1];
    return buttons[0];
}

Answer GiveUpButton(BoxStyle style) {
    switch (ButtonsPart(style)) {
    case BoxStyle::OkCancel:
    case BoxStyle::RetryCancel:
    case BoxStyle::ReplaceCancel:
    case BoxStyle::ReplaceResumeCancel:
        return Answer::Cancel;
    case BoxStyle::AbortRetryIgnore:
        return Answer::Abort;
    case BoxStyle::YesNo:
        return Answer::No;
    // RepairOk comes here too: of its two buttons OK is the one that gives up.
    default:
        return Answer::Ok;
    }
}

BoxIcon IconOf(BoxStyle style) {
    switch (IconPart(style)) {
    case BoxStyle::StopIcon:
        return BoxIcon::Stop;
    case BoxStyle::QuestionIcon:
        return BoxIcon::Question;
    case BoxStyle::InformationIcon:
        return BoxIcon::Information;
    // Two icon bits together, such as 0x30, match no case and give no icon.
    default:
        return BoxIcon::None;
    }
}

std::string ButtonName(Answer id) {
    switch (id) {
    case Answer::Ok:
        return "OK";
    case Answer::Cancel:
        return "Cancel";
    case Answer::Abort:
        return "Abort";
    case Answer::Retry:
        return "Retry";
    case Answer::Ignore:
        return "Ignore";
    case Answer::Yes:
        return "Yes";
    case Answer::No:
        return "No";
    case Answer::Replace:
        return "Replace";
    case Answer::Resume:
        return "Resume";
    case Answer::Repair:
        return "Repair";
    // Stopped is no button and ends here.
    default:
        return "?";
    }
}

bool IsTryAgain(BoxStyle style, Answer answer) {
    if (answer == Answer::Retry || answer == Answer::Yes || answer == Answer::Replace) return true;
    // The OK of a lone-OK or RepairOk box is no consent to go on, so it gives false, as do Resume
    // and Repair in any box.
    return answer == Answer::Ok && ButtonsPart(style) == BoxStyle::OkCancel;
}

} // namespace ravelin
