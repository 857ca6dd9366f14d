// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/dialog_template.h"

#include <QtGlobal>

#include <stdexcept>
#include <string>

namespace ravelin {

namespace {

using namespace control_style;
using K = ControlKind;

// The style words shared by the tables below. For an edit field the builder tests WS_BORDER and
// ES_READONLY; the Tab chain follows each widget's own focus policy and the order of the entries.
constexpr unsigned Child = WS_CHILD | WS_VISIBLE;
constexpr unsigned Tab = Child | WS_TABSTOP;
// WS_BORDER gives the field its frame. The About box's read-only fields are built from Tab without
// it, so the builder paints them in the window's colour, like text.
constexpr unsigned EditBox = Tab | WS_BORDER | ES_AUTOHSCROLL;
// SS_LEFT is 0, so this equals Child. A label's height decides its wrapping: 16 units are exactly
// two line heights, so a label of 16 or more wraps inside its rectangle, while a lower one stays
// on one line and widens to fit its text.
constexpr unsigned Static = Child | SS_LEFT;

// The order matters twice: it is the Tab order, and a label's mnemonic goes to the next entry that
// takes the focus. That is why the KB label precedes the size box although it stands to its right.
// The English mnemonics are all different, hence W for the second Browse button. With characters
// 16 pixels high, the size box's 110 units are 220 pixels; less a field of 28, that leaves 192, or
// 12 visible rows. The last frame, one unit high, is drawn as a line, and it runs past both sides
// of the 315-unit dialog.
constexpr ControlTemplate MainControls[] = {
    {-1, K::Label, QT_TR_NOOP("&Name of the file to split/merge:"), 24, 9, 119, 8, Static},
    {IdFileBox, K::Edit, "", 18, 18, 220, 12, EditBox},
    {IdBrowseFile, K::PushButton, QT_TR_NOOP("&Browse..."), 247, 17, 50, 15, Tab},
    {-1, K::Label, QT_TR_NOOP("&Folder of file fragments:"), 24, 33, 80, 8, Static},
    {IdFolderBox, K::Edit, "", 18, 42, 220, 12, EditBox},
    {IdBrowseFolder, K::PushButton, QT_TR_NOOP("Bro&wse..."), 247, 41, 50, 15, Tab},
    {-1, K::Label, QT_TR_NOOP("&KB in each fragment"), 67, 117, 73, 9, Static},
    // The height holds the field and the dropped list with all ten entries, and the size the
    // command line adds.
    {IdSize, K::ComboBox, "", 29, 114, 36, 110, Tab | CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL},
    {IdRemoveSource, K::CheckBox, QT_TR_NOOP("&Remove source file(s)"), 167, 113, 93, 9,
     Tab | BS_AUTOCHECKBOX},
    {IdChecksums, K::CheckBox, QT_TR_NOOP("&Calculate checksums"), 167, 126, 85, 12,
     Tab | BS_AUTOCHECKBOX},
    {IdSplit, K::PushButton, QT_TR_NOOP("&Split"), 19, 153, 50, 15, Tab},
    {IdMerge, K::PushButton, QT_TR_NOOP("&Merge"), 76, 153, 50, 15, Tab},
    {IdVerify, K::PushButton, QT_TR_NOOP("&Verify"), 133, 153, 50, 15, Tab},
    {IdAbout, K::PushButton, QT_TR_NOOP("&About"), 190, 153, 50, 15, Tab},
    {IdQuit, K::PushButton, QT_TR_NOOP("&Quit"), 247, 153, 50, 15, Tab},
    {IdProgressLabel, K::Label, QT_TR_NOOP("Progress:"), 26, 63, 36, 8, Static},
    {IdStatus, K::Label, "", 21, 90, 252, 18, Static},
    {-1, K::EtchedFrame, "", 18, 108, 279, 33, Child | SS_ETCHEDFRAME},
    {-1, K::EtchedFrame, "", -3, 0, 360, 1, Child | SS_ETCHEDFRAME},
};

// The texts are marked for the translation tools; the builder shows them translated.

// The About box. Its texts beyond the title are this program's own details.
constexpr ControlTemplate AboutControls[] = {
    {IdAboutOk, K::DefaultPushButton, QT_TR_NOOP("OK"), 74, 156, 50, 14, Tab | BS_DEFPUSHBUTTON},
    {IdBanner, K::Bitmap, "", 5, 2, 20, 170, Child},
    {-1, K::EtchedFrame, "", 32, 6, 160, 30, Child | SS_ETCHEDFRAME},
    {-1, K::Label, QT_TR_NOOP("Ravelin file splitter and joiner, version 2.0"), 37, 10, 152, 9,
     Static},
    {-1, K::Label, QT_TR_NOOP("Written by the Ravelin developers, 2024"), 37, 22, 152, 9, Static},
    {-1, K::EtchedLine, "", 32, 42, 160, 1, Child | SS_ETCHEDHORZ},
    {-1, K::Label,
     QT_TR_NOOP(
         "Ravelin is free software: you may use it, copy it and give it to others, changed or "
         "not, under the GNU General Public License, version 3 or later."),
     32, 48, 160, 44, Static},
    {-1, K::EtchedLine, "", 32, 98, 160, 1, Child | SS_ETCHEDHORZ},
    {-1, K::Label, QT_TR_NOOP("&E-Mail:"), 32, 106, 30, 9, Static},
    {-1, K::Edit, QT_TR_NOOP("ravelin@example.org"), 64, 106, 128, 9,
     Tab | ES_AUTOHSCROLL | ES_READONLY},
    {-1, K::Label, QT_TR_NOOP("Ravelin &Homepage:"), 32, 120, 80, 9, Static},
    {-1, K::Edit, QT_TR_NOOP("https://ravelin.example.org/"), 32, 130, 160, 9,
     Tab | ES_AUTOHSCROLL | ES_READONLY},
};

constexpr unsigned PromptButton = Tab | BS_CENTER;
// Bordered like EditBox, so the builder frames these fields as inputs.
constexpr unsigned PromptEdit = Tab | WS_BORDER;
// The prompts use it for a line along their top edge, 300 units wide: more than the widest of them
// (275), so it reaches the right side and is cut off there.
constexpr unsigned Line = Child | SS_ETCHEDHORZ;

// The buttons come first, so Tab passes through them before the name field. The name label must
// stay ahead of its field, with nothing focusable between them, or Alt+N would go elsewhere. The
// instruction is 18 units high and therefore wraps; the two empty lines, 9 and 8 units high, do
// not.
constexpr ControlTemplate ChangeDiskControls[] = {
    {IdPromptDefault, K::DefaultPushButton, QT_TR_NOOP("OK"), 24, 99, 50, 14,
     PromptButton | BS_DEFPUSHBUTTON},
    {IdPromptOther, K::PushButton, QT_TR_NOOP("Cancel"), 88, 99, 50, 14, PromptButton},
    {IdPickFile, K::PushButton, QT_TR_NOOP("&Fragment name..."), 152, 99, 72, 14, PromptButton},
    {IdChangeDiskNameLabel, K::Label, QT_TR_NOOP("&New fragment name:"), 24, 64, 84, 8, Static},
    {IdChangeDiskName, K::Edit, "", 20, 73, 200, 12, PromptEdit},
    {IdChangeDiskLine1, K::Label, "", 20, 13, 211, 9, Static},
    {IdChangeDiskInstruction, K::Label,
     QT_TR_NOOP(
         "Please insert another disk into target drive and press OK to continue, Cancel to stop "
         "copying."),
     20, 26, 215, 18, Static},
    {IdChangeDiskLine3, K::Label, "", 20, 47, 211, 8, Static},
    {-1, K::EtchedLine, "", 0, 0, 300, 1, Line},
};

// The labels are listed roughly from the bottom up, which does not disturb the Tab order, since
// labels take no focus. Only the one with a mnemonic is tied to its place: it must come before the
// name field that Alt+F is to reach.
constexpr ControlTemplate InsertDiskControls[] = {
    {IdPromptDefault, K::DefaultPushButton, QT_TR_NOOP("&Continue"), 26, 111, 59, 15,
     PromptButton | BS_DEFPUSHBUTTON},
    {IdPromptOther, K::PushButton, QT_TR_NOOP("&Ready"), 103, 111, 50, 15, PromptButton},
    {IdPickFile, K::PushButton, QT_TR_NOOP("&Select file..."), 171, 111, 74, 15, PromptButton},
    {-1, K::Label, QT_TR_NOOP("&File fragment name:"), 28, 75, 87, 8, Static},
    {IdInsertDiskName, K::Edit, "", 24, 84, 224, 13, PromptEdit},
    {-1, K::Label,
     QT_TR_NOOP("You can select the fragment file from the list by choosing \"Select file...\""),
     25, 56, 231, 9, Static},
    {IdInsertDiskLine3, K::Label, "", 25, 42, 100, 8, Static},
    {-1, K::Label,
     QT_TR_NOOP("or press \"\"Ready\" if all fragments are already added to target file."), 25, 28,
     215, 9, Static},
    {IdInsertDiskLine2, K::Label, "", 25, 21, 219, 8, Static},
    {IdInsertDiskLine1, K::Label, "", 25, 9, 211, 9, Static},
    {-1, K::EtchedLine, "", 0, 0, 300, 1, Line},
};

// The explanation with 12 units of height still counts as one line: at 16 pixels a character that
// is 24 pixels, below the 32 of two lines, so a longer translation widens it instead of wrapping.
constexpr ControlTemplate LoadChecksumsControls[] = {
    {IdPromptDefault, K::DefaultPushButton, QT_TR_NOOP("&Load"), 27, 80, 55, 15,
     PromptButton | BS_DEFPUSHBUTTON},
    {IdPromptOther, K::PushButton, QT_TR_NOOP("Cancel"), 100, 80, 55, 15, PromptButton},
    {IdPickFile, K::PushButton, QT_TR_NOOP("&Select file..."), 173, 80, 74, 15, PromptButton},
    {-1, K::Label, QT_TR_NOOP("&Checksums file name:"), 28, 41, 76, 8, Static},
    {IdChecksumFileName, K::Edit, "", 24, 51, 224, 14, PromptEdit},
    {-1, K::Label, QT_TR_NOOP("Now we will load the file of checksums."), 25, 9, 219, 9, Static},
    {-1, K::Label,
     QT_TR_NOOP("You may cancel loading or choose another file by pressing \"Select file...\"."),
     25, 22, 235, 12, Static},
    {-1, K::EtchedLine, "", 0, 0, 300, 1, Line},
};

// The buttons stand left to right in the order the style lists them (Repair, OK), which is
// also their Tab order and the order a screen reader lists them in; OK is the default.
constexpr ControlTemplate RepairOkControls[] = {
    {IdAnswerIcon, K::Bitmap, "", 10, 10, 21, 20, Child},
    {IdAnswerText, K::Label, "", 40, 10, 180, 20, Static},
    {IdAnswerRepair, K::PushButton, QT_TR_NOOP("&Repair"), 78, 40, 50, 14, PromptButton},
    {IdAnswerOk, K::DefaultPushButton, QT_TR_NOOP("OK"), 136, 40, 50, 14,
     PromptButton | BS_DEFPUSHBUTTON},
};

// WS_SYSMENU is left out here; the Repair dialog's row adds it.
constexpr unsigned ModalFrame = WS_POPUP | WS_VISIBLE | WS_CAPTION | DS_MODALFRAME | DS_SETFONT;

// Each row only refers to its control table through a span, so the tables must outlive it, as
// these static arrays do. The font name and point size do not affect the result, because
// TemplateFont returns the desktop's font; widths and heights are dialog units that scale with
// that font.
const DialogTemplate Resources[] = {
    {MainDialogResource, "", "MS Sans Serif", 9, 0, 0, 315, 179,
     WS_CHILD | WS_VISIBLE | WS_BORDER | DS_SETFONT | DS_3DLOOK | DS_NOIDLEMSG | DS_NOFAILCREATE,
     MainControls},
    {AboutBoxResource, QT_TR_NOOP("Ravelin version 2.0"), "MS Sans Serif", 9, 110, 60, 197, 177,
     ModalFrame | DS_3DLOOK, AboutControls},
    {ChangeDiskResource, QT_TR_NOOP("Change disk - Ravelin"), "MS Sans Serif", 8, 30, 30, 251, 121,
     ModalFrame, ChangeDiskControls},
    {InsertDiskResource, QT_TR_NOOP("Change disk - Ravelin"), "MS Sans Serif", 8, 41, 39, 271, 132,
     ModalFrame, InsertDiskControls},
    {LoadChecksumsResource, QT_TR_NOOP("Insert the disk - Ravelin"), "MS Sans Serif", 8, 41, 39,
     275, 102, ModalFrame, LoadChecksumsControls},
    // The title is the message's caption.
    {RepairOkResource, "", "MS Sans Serif", 8, 40, 40, 230, 62, ModalFrame | WS_SYSMENU,
     RepairOkControls},
};

} // namespace

// The reference points into the static table, so it stays valid for the whole run and callers need
// not copy the template.
const DialogTemplate& DialogResource(int resource) {
    // Rows are matched by number, not by position, so their order is free; with a number used
    // twice, the first row would win.
    for (const DialogTemplate& t : Resources)
        if (t.resource == resource) return t;
    // Also reached by 0, the value AnswerDialogResource gives for a style without a template.
    throw std::out_of_range("no dialog resource " + std::to_string(resource));
}

} // namespace ravelin
