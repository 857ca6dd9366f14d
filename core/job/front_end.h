// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/job/job_kinds.h"
#include "core/job/message.h"
#include "core/job/message_style.h"

#include <cstdint>
#include <optional>
#include <string>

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
    Message line1;     // ChangeDisk: the first line; InsertDisk: the first of three
    Message line2;     // ChangeDisk: the "Size left" line; InsertDisk: which disk to insert
    Message line3;     // InsertDisk only: the bytes appended so far
    std::string name;  // the proposed name, shown in the edit field
    // The edit field's label where it is not the dialog's own (the recovery disks' prompt
    // reuses the change-disk dialog), without an access key; empty for the dialog's own.
    Message nameLabel;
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
// terminal front end implement it; tests plug in a scripted one. The texts come as messages: a
// window translates them, the terminal shows their English text. Every call may come from the
// worker thread; the message box and the prompt block their caller until answered, the
// progress calls must return quickly (they are made after every 64 KiB block).
class FrontEnd {
  public:
    virtual ~FrontEnd() = default;

    // A modal message box; returns the answer id (Answer::Ok…) of the button pressed.
    virtual Answer ShowMessage(const Message& text, const Message& caption, BoxStyle style) = 0;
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

    // False for a front end that shows no progress texts at all (the terminal without its
    // progress line): the jobs then make none, which at a report for every small fragment is
    // most of what the job's thread does. The gauge and the bytes are still reported.
    virtual bool ShowsProgressTexts() const { return true; }
    virtual void SetStatusText(const Message& text) = 0;
    virtual void SetCaption(const Message& caption) = 0;
    virtual void SetGauge(int percent) = 0;
    // The bytes behind the status text, for a front end that shows a speed; total 0 when the
    // job cannot know it (a merge across disks).
    virtual void SetTransferred(std::uint64_t /*processed*/, std::uint64_t /*total*/) {}

    // The dialog's busy look, and the relabelling of the pressed button to "&Stop".
    virtual void SetBusy(bool /*busy*/) {}
    virtual void ShowJobRunning(JobKind /*direction*/) {}
    // What the job that is ending left where, said once from the worker before OnJobFinished
    // (JobOutcome::summary), and whether the same job run again with its Resume answer goes on
    // from there. A window says it when the job has ended, unless the program ends with it.
    virtual void LeftBehind(const Message& /*text*/, bool /*resumable*/) {}
    // The window's part of FinishOperation: buttons back to "&Split" and "&Merge", enabled;
    // the transfer record written back into the controls.
    virtual void OnJobFinished() {}
    // Said just before the message that tells of a wrong input, so that a window can put the
    // focus back on that field once the user has read why.
    virtual void MarkInputError(InputField /*field*/) {}
};

// The front end in use; installed once at start-up, before any job.
void InstallFrontEnd(FrontEnd* window);
FrontEnd& Window();

} // namespace ravelin
