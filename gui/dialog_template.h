// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <span>

namespace ravelin {

// What a control of a dialog template is; the builder picks the widget from it.
enum class ControlKind {
    Label,
    Edit,
    PushButton,
    DefaultPushButton,
    CheckBox,
    ComboBox,
    EtchedFrame,
    EtchedLine,
    Bitmap, // drawn by a control of the dialog's own; the builder only reserves its place
};

// The style words of a template's `styles`, as bits. Only the words that change what the
// builder makes are listed.
namespace control_style {
enum : unsigned {
    WS_CHILD = 0x40000000,
    WS_VISIBLE = 0x10000000,
    WS_BORDER = 0x00800000,
    WS_CAPTION = 0x00C00000,
    WS_SYSMENU = 0x00080000,
    WS_POPUP = 0x80000000,
    WS_VSCROLL = 0x00200000,
    WS_TABSTOP = 0x00010000,
    WS_GROUP = 0x00020000,
    DS_MODALFRAME = 0x80,
    DS_SETFONT = 0x40,
    DS_3DLOOK = 0x4,
    DS_NOIDLEMSG = 0x100,
    DS_NOFAILCREATE = 0x10,
    ES_AUTOHSCROLL = 0x80,
    ES_READONLY = 0x800,
    CBS_DROPDOWN = 0x2,
    CBS_AUTOHSCROLL = 0x40,
    BS_AUTOCHECKBOX = 0x3,
    BS_DEFPUSHBUTTON = 0x1,
    BS_CENTER = 0x300,
    SS_LEFT = 0x0,
    SS_ETCHEDHORZ = 0x10,
    SS_ETCHEDFRAME = 0x12,
};
} // namespace control_style

// One control: position and size in dialog units of the template's font.
struct ControlTemplate {
    int id; // -1 for a control without identifier
    ControlKind kind;
    const char* text;
    int x, y, width, height;
    unsigned styles;
};

// A dialog resource. The controls are listed in tab order.
struct DialogTemplate {
    int resource;
    const char* title; // empty for the main dialog, which has no caption
    const char* font;
    int pointSize;
    int x, y, width, height;
    unsigned styles;
    std::span<const ControlTemplate> controls;
};

// The dialog resources. The prompts' numbers are the values of their PromptKind.
enum DialogResourceId : int {
    MainDialogResource = 1,
    AboutBoxResource = 2,
    ChangeDiskResource = 3,
    InsertDiskResource = 4,
    LoadChecksumsResource = 5,
    // A job's message whose buttons a system message box lacks: Repair beside OK.
    RepairOkResource = 6,
};

// One of the resources above. Any other number is a programming error: it throws
// std::out_of_range.
const DialogTemplate& DialogResource(int resource);

// Control ids of the main dialog that the program reaches by id.
enum MainDialogId : int {
    IdSplit = 101,
    IdAbout = 102,
    IdQuit = 103,
    IdBrowseFile = 104,
    IdBrowseFolder = 105,
    IdMerge = 106,
    IdSize = 107,
    IdVerify = 108,
    IdFileBox = 201,
    IdFolderBox = 202,
    IdRemoveSource = 301,
    IdChecksums = 302,
    IdGauge = 303,
    IdStatus = 401,
    IdProgressLabel = 987,
};

// Control ids of the About box.
enum AboutBoxId : int {
    IdAboutOk = 1,
    IdBanner = 800,
};

// Control ids of the three prompt dialogs. The two closing buttons are the PromptButton
// values; each dialog has its own edit field and lines.
enum PromptDialogId : int {
    IdPromptDefault = 1, // OK, Continue, Load
    IdPromptOther = 2,   // Cancel, Ready, Cancel
    IdPickFile = 602,
    IdChangeDiskLine1 = 337,
    IdChangeDiskInstruction = 338,
    IdChangeDiskLine3 = 339,
    IdChangeDiskNameLabel = 340,
    IdChangeDiskName = 350,
    IdInsertDiskLine1 = 447,
    IdInsertDiskLine2 = 448,
    IdInsertDiskLine3 = 449,
    IdInsertDiskName = 450,
    IdChecksumFileName = 550,
};

// Control ids of the message dialogs of our own. Each button's id is its answer (Answer::Repair,
// Answer::Ok in message_style.h); the text grows with the message and the buttons move down with
// it.
enum AnswerDialogId : int {
    IdAnswerOk = 1,
    IdAnswerRepair = 10,
    IdAnswerIcon = 701,
    IdAnswerText = 702,
};

} // namespace ravelin
