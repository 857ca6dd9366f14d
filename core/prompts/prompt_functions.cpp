// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/prompts/prompt_functions.h"

#include "core/files/path_checks.h"
#include "core/job/ask_user.h"
#include "core/job/front_end.h"

namespace ravelin {

namespace {

// Builds the disk and checksum dialogs and turns the user's reply into a usable file name. Each
// Ask function fills a request with its kind and texts and leaves the rest to RunUntilUsable,
// which adds the proposed name and the job's folder, runs the dialog and repeats it while the
// answer is a device name. The name parameter is both proposal and result.
std::string FirstLine(const std::string& text) {
    // Without a line break the search gives npos, and substr then takes the whole text.
    std::string line = text.substr(0, text.find_first_of("\r\n"));
    if (line.size() > PromptNameLimit) line.resize(PromptNameLimit);
    return line;
}

// Shows the dialog until it gives a name that is no device name. A refused name is never
// offered again: the dialog comes back with the caller's own proposal.
PromptButton RunUntilUsable(Job& job, PromptRequest dialog, std::string& name) {
    dialog.name = name;
    dialog.folder = job.folder;
    for (;;) {
        const PromptReply reply = Window().RunPrompt(dialog);
        std::string chosen = name;
        if (reply.button == PromptButton::Default)
            chosen = FirstLine(reply.editText);
        else if (reply.picked)
            chosen = *reply.picked;
        if (!IsDeviceName(chosen)) {
            // Written only once the check has passed, so until then `name` still holds the
            // proposal that each new round starts from.
            name = chosen;
            // Whatever button is not Default is folded into Other, which leaves callers two
            // outcomes to handle.
            return reply.button == PromptButton::Default ? PromptButton::Default
                                                         : PromptButton::Other;
        }
        AskUser(job, English("     Ports  logical  names  are  not  supported. \t"), ErrorCaption,
                BoxStyle::Ok | BoxStyle::StopIcon);
    }
}

} // namespace

PromptButton AskSplitDisk(Job& job, std::uint64_t bytesLeft, long long diskNumber,
                          std::string& name) {
    PromptRequest dialog;
    dialog.kind = PromptKind::ChangeDisk;
    // A disk number of 0 means that no disk has been filled yet, so the opening text is shown.
    dialog.line1 = diskNumber > 0 ? Format("Disk number  %lld  is full, current fragment is saved.",
                                           diskNumber)
                                  : "Starting to split the source file into the fragments";
    // The marker for an unknown size must be caught before the shift, or it would be shown as
    // 18014398509481983 KB.
    dialog.line2 =
        bytesLeft == UnknownBytesLeft
            ? "Size left:  not known (standard input)"
            : Format("Size left:  %llu KB", static_cast<unsigned long long>(bytesLeft >> 10));
    return RunUntilUsable(job, std::move(dialog), name);
}

PromptButton AskRecoveryDisk(Job& job, long long diskNumber, bool first, std::uint64_t bytesLeft,
                             std::uint64_t disksLeft, std::string& name) {
    PromptRequest dialog;
    dialog.kind = PromptKind::ChangeDisk;
    // `diskNumber` is read only when `first` is false, so its value does not matter for the
    // opening prompt.
    dialog.line1 =
        first ? English("All fragments are saved, now come the recovery files.")
              : Format("Disk number  %lld  is full, its recovery files are saved.", diskNumber);
    // The shift divides by 1024 and rounds down: 1500000 bytes show as 1464 KB.
    const auto kb = static_cast<unsigned long long>(bytesLeft >> 10);
    // An estimate of 0 disks means not known, so that half of the line is dropped instead of
    // announcing that no disks are to come.
    dialog.line2 = disksLeft > 0
                       ? Format("Recovery files left:  %llu KB, disks to come:  about %llu", kb,
                                static_cast<unsigned long long>(disksLeft))
                       : Format("Recovery files left:  %llu KB", kb);
    dialog.nameLabel = English("Recovery file name:");
    return RunUntilUsable(job, std::move(dialog), name);
}

PromptButton AskMergeDisk(Job& job, std::uint64_t bytesAppended, std::uint64_t fragmentNumber,
                          std::string& name) {
    PromptRequest dialog;
    dialog.kind = PromptKind::InsertDisk;
    const auto number = static_cast<unsigned long long>(fragmentNumber);
    dialog.line1 =
        fragmentNumber > 0
            ? Format("Fragment number  %llu  was added to the file we are restoring.", number)
            : "Now we are starting to restore the source file.";
    // The fragment wanted is the one after the last appended: 0 asks for No 1, 3 asks for No 4.
    dialog.line2 =
        Format("Insert the disk with fragment  No %llu  and press Continue,", number + 1);
    dialog.line3 =
        Format("Total processed:  %llu KB", static_cast<unsigned long long>(bytesAppended >> 10));
    return RunUntilUsable(job, std::move(dialog), name);
}

PromptButton AskChecksumFile(Job& job, std::string& name) {
    PromptRequest dialog;
    // Only the kind is set here; the shared loop adds the name and folder.
    dialog.kind = PromptKind::LoadChecksums;
    return RunUntilUsable(job, std::move(dialog), name);
}

} // namespace ravelin
