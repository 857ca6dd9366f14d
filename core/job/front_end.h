// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/job/job_kinds.h"
#include "core/job/message_style.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ravelin {

// The three prompt dialogs of removable-disk mode. The values are the ids of their dialog
// templates.
enum class PromptKind : int { ChangeDisk = 3, InsertDisk = 4, LoadChecksums = 5 };

// The button that closed a prompt dialog: its default one (OK, Continue, Load) or the other
// (Cancel, Ready, Cancel). The values are the buttons' control ids.
enum class PromptButton : int { Default = 1, Other = 2 };

// One of the prompt dialogs, as the core asks for it.
struct PromptRequest {
    PromptKind kind{}; // none until the caller sets it
    std::string line1; // ChangeDisk: the first line; InsertDisk: the first of three
    std::string line2; // ChangeDisk: the "Size left" line; InsertDisk: which disk to insert
    std::string line3; // InsertDisk only: the bytes appended so far
    std::string name;  // the proposed name, shown in the edit field
    // The edit field's label where it is not the dialog's own (the recovery disks' prompt
    // reuses the change-disk dialog), without an access key; empty for the dialog's own.
    std::string nameLabel;
    // The job's fragment folder, ending with '/': where a file picker starts for a name that
    // is not absolute.
    std::string folder;
};

// How the user closed a prompt dialog. The core applies the precedence of the names.
struct PromptReply {
    PromptButton button = PromptButton::Other;
    std::string editText;              // the edit field's text when it closed
    std::optional<std::string> picked; // the path chosen with the file picker, if any
};

// The field of the dialog a wrong input came from.
enum class InputField { File, Folder, Size };

// Everything the jobs need of a front end. The core declares it; the window program and the
// terminal front end implement it; tests plug in a scripted one. Every call may come from the
// worker thread; the message box and the prompt block their caller until answered, the
// progress calls must return quickly (they are made after every 64 KiB block).
class FrontEnd {
  public:
    virtual ~FrontEnd() = default;

    // A modal message box; returns the answer id (Answer::Ok…) of the button pressed.
    virtual Answer ShowMessage(const std::string& text, const std::string& caption,
                               BoxStyle style) = 0;
    virtual PromptReply RunPrompt(const PromptRequest& dialog) = 0;
    // While RunPrompt shows a change-disk or insert-disk prompt, the core may find the disk the
    // user put in mounted somewhere else: the front end puts `name` into the open prompt's name
    // box, where OK takes it and the user may still change it, and says `note` beside it (a
    // status line or a tooltip, never the prompt's own texts; empty takes it away). Comes from
    // another thread than RunPrompt's; ignored while no prompt is open.
    virtual void UpdatePromptName(const std::string& /*name*/, const std::string& /*note*/) {}
    // Everything the job wrote onto the disk that holds `folder` is on the disk now, not only
    // in the kernel's cache: a front end may offer to eject it. From the worker.
    virtual void DiskFlushed(const std::string& /*folder*/) {}

    virtual void SetStatusText(const std::string& text) = 0;
    virtual void SetCaption(const std::string& caption) = 0;
    virtual void SetGauge(int percent) = 0;
    // The bytes behind the status text, for a front end that shows a speed; total 0 when the
    // job cannot know it (a merge across disks).
    virtual void SetTransferred(std::uint64_t /*processed*/, std::uint64_t /*total*/) {}

    // The dialog's busy look, and the relabelling of the pressed button to "&Stop".
    virtual void SetBusy(bool /*busy*/) {}
    virtual void ShowJobRunning(Direction /*direction*/) {}
    // What the job that is ending left where, said once from the worker before OnJobFinished
    // (JobOutcome::summary), and whether the same job run again with its Resume answer goes on
    // from there. A window says it when the job has ended, unless the program ends with it.
    virtual void LeftBehind(const std::string& /*text*/, bool /*resumable*/) {}
    // The window's part of FinishOperation: buttons back to "&Split" and "&Merge", enabled;
    // the transfer record written back into the controls.
    virtual void OnJobFinished() {}
    // Said just before the message that tells of a wrong input, so that a window can put the
    // focus back on that field once the user has read why.
    virtual void MarkInputError(InputField /*field*/) {}
};

// How a text handed to the front end was made, for a front end that shows it translated: its
// pieces in order, each a template from Format with the values that went into it (each already
// formatted by its conversion), or a piece of text as it stands (no values). A window
// translates each template and then puts the values in; the English text is the pieces filled
// as they are. Asked from inside the front-end call, on the thread that made the call: the
// thread's own latest Format calls are what the text is taken apart by.
struct TextPiece {
    std::string format;
    std::vector<std::string> values;
    bool formatted = false; // made by Format: its conversions take the values
};
std::vector<TextPiece> MakingOf(const std::string& text);

// The front end in use; installed once at start-up, before any job.
void InstallFrontEnd(FrontEnd* window);
FrontEnd& Window();

} // namespace ravelin
