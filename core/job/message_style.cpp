// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/job/message_style.h"

namespace ravelin {

std::vector<int> ButtonsOf(unsigned style) {
    switch (style & 0xF) {
    case MB_OKCANCEL:
        return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE:
        return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNO:
        return {IDYES, IDNO};
    case MB_RETRYCANCEL:
        return {IDRETRY, IDCANCEL};
    case MB_REPLACECANCEL:
        return {IDREPLACE, IDCANCEL};
    case MB_REPLACERESUMECANCEL:
        return {IDREPLACE, IDRESUME, IDCANCEL};
    case MB_REPAIROK:
        return {IDREPAIR, IDOK};
    default:
        return {IDOK};
    }
}

int DefaultButton(unsigned style) {
    const auto buttons = ButtonsOf(style);
    if ((style & MB_DEFBUTTON3) && buttons.size() > 2) return buttons[2];
    if ((style & MB_DEFBUTTON2) && buttons.size() > 1) return buttons[1];
    return buttons[0];
}

int GiveUpButton(unsigned style) {
    switch (style & 0xF) {
    case MB_OKCANCEL:
    case MB_RETRYCANCEL:
    case MB_REPLACECANCEL:
    case MB_REPLACERESUMECANCEL:
        return IDCANCEL;
    case MB_ABORTRETRYIGNORE:
        return IDABORT;
    case MB_YESNO:
        return IDNO;
    default:
        return IDOK;
    }
}

BoxIcon IconOf(unsigned style) {
    switch (style & 0xF0) {
    case MB_ICONHAND:
        return BoxIcon::Stop;
    case MB_ICONQUESTION:
        return BoxIcon::Question;
    case MB_ICONASTERISK:
        return BoxIcon::Information;
    default:
        return BoxIcon::None;
    }
}

std::string ButtonName(int id) {
    switch (id) {
    case IDOK:
        return "OK";
    case IDCANCEL:
        return "Cancel";
    case IDABORT:
        return "Abort";
    case IDRETRY:
        return "Retry";
    case IDIGNORE:
        return "Ignore";
    case IDYES:
        return "Yes";
    case IDNO:
        return "No";
    case IDREPLACE:
        return "Replace";
    case IDRESUME:
        return "Resume";
    case IDREPAIR:
        return "Repair";
    default:
        return "?";
    }
}

bool IsTryAgain(unsigned style, int answer) {
    if (answer == IDRETRY || answer == IDYES || answer == IDREPLACE) return true;
    return answer == IDOK && (style & 0xF) == MB_OKCANCEL;
}

} // namespace ravelin
