// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/transfer/job_policy.h"

#include "core/files/state_folder.h"
#include "core/job/ask_user.h"
#include "core/job/front_end.h"
#include "core/job/retry.h"
#include "core/platform/accounts.h"

#include <cerrno>
#include <cstdint>

namespace ravelin {

namespace {

bool WaitAsking(Job& job, const DiskPresence& drive, const std::string& folder) {
    for (;;) {
        switch (CheckForDisk(drive, folder, job.Control())) {
        case DiskCheck::Present:
            return true;
        case DiskCheck::Stopped:
            return false;
        case DiskCheck::NoDisk:
            if (!UserWantsToTryAgain(job,
                                     Format("   There is no disk in the drive: \t\n   %s \t\n   "
                                            "Please insert the disk and press Retry. \t",
                                            folder.c_str()),
                                     ErrorCaption, BoxStyle::RetryCancel | BoxStyle::StopIcon,
                                     Answer::Retry))
                return false;
        }
    }
}

// The account name of `owner`, or its number where it has none.
Message UserName(std::uint32_t owner) {
    if (std::string name; platform::AccountName(owner, name))
        return Format("the user %s", name.c_str());
    return Format("the user with number %u", static_cast<unsigned>(owner));
}

} // namespace

bool JobPolicy::Continue() {
    // The control answers true for a stop, the loop expects true for going on, hence the negation.
    return !job_.Control().PauseAndCheckStop();
}

Answer JobPolicy::Ask(const Message& text, const Message& caption, BoxStyle style) {
    return AskUser(job_, text, caption, style);
}

bool JobPolicy::TryAgain(const Message& text, BoxStyle style, Answer wanted) {
    return UserWantsToTryAgain(job_, text, ErrorCaption, style, wanted);
}

void JobPolicy::Tell(const Message& text) {
    Ask(text, ErrorCaption, BoxStyle::Ok | BoxStyle::StopIcon);
}

void JobPolicy::CantFindFolder() {
    Window().MarkInputError(InputField::Folder);
    Tell(English("     Can't find the file fragments folder \t"));
}

void JobPolicy::SetInUse(const std::string& folder, const std::string& base, int error,
                         const std::string& holder) {
    if (error == EWOULDBLOCK && !holder.empty())
        Tell(Format("   The set %s in %s is in use by a job of user %s. \t", base.c_str(),
                    folder.c_str(), holder.c_str()));
    else if (error == EWOULDBLOCK)
        Tell(Format("   The set %s in %s is in use by another job. \t", base.c_str(),
                    folder.c_str()));
    else
        Tell(Format("   The set %s in %s cannot be locked for the job: \t\n   %s \t", base.c_str(),
                    folder.c_str(), ErrorText(error).c_str()));
}

void JobPolicy::TellLockStranger(const std::string& folder, const SetLock& lock) {
    Message kind;
    switch (lock.Found()) {
    case SetLock::Stranger::None:
        return;
    case SetLock::Stranger::Link:
        kind = English("a symbolic link");
        break;
    case SetLock::Stranger::Fifo:
        kind = English("a FIFO");
        break;
    case SetLock::Stranger::Folder:
        kind = English("a folder");
        break;
    case SetLock::Stranger::Socket:
        kind = English("a socket");
        break;
    case SetLock::Stranger::Device:
        kind = English("a device");
        break;
    case SetLock::Stranger::Unreadable:
        kind = English("a file this user may not read");
        break;
    }
    Ask(Format("   %s in %s is no lock file but %s: \t\n   it is left alone, and the job locks "
               "the whole folder instead. \t",
               lock.Name(), folder, kind),
        English("WARNING!"), BoxStyle::Ok | BoxStyle::InformationIcon);
}

void JobPolicy::NoRecordKept(int error) {
    const Message reason =
        error == EPERM
            ? Message(English("it is not this user's own folder, or others may write to it"))
            : Message::Value(ErrorText(error));
    const std::string folder = StateFolderPath();
    Ask(Format("No record of this job can be kept (%s: %s); if it stops, it cannot be resumed.",
               folder.empty() ? "~/.local/state/ravelin" : folder.c_str(), reason),
        English("WARNING!"), BoxStyle::Ok | BoxStyle::InformationIcon);
}

void JobPolicy::RecordRefused(const std::string& record) {
    Ask(Format("   %s is not a record this program can take up: \t\n   the job goes on as "
               "though there were none. \t",
               record.c_str()),
        English("WARNING!"), BoxStyle::Ok | BoxStyle::InformationIcon);
}

void JobPolicy::NothingToResume(const std::string& file) {
    Ask(Format("   There is nothing to resume: no unfinished job of %s was recorded. \t\n   The "
               "job starts from the beginning. \t",
               file.c_str()),
        English("WARNING!"), BoxStyle::Ok | BoxStyle::InformationIcon);
}

bool JobPolicy::PathsAreGood(PathFault fault) {
    switch (fault) {
    case PathFault::None:
        return true;
    case PathFault::NoFolderName:
        Window().MarkInputError(InputField::Folder);
        Tell(English("    The name of the file fragments folder expected. \t"));
        break;
    case PathFault::NoFileName:
        Window().MarkInputError(InputField::File);
        Tell(English("    The name of the file to split/merge expected. \t"));
        break;
    case PathFault::DeviceName:
        Window().MarkInputError(InputField::File);
        Tell(English("     Ports  logical  names  are  not  supported. \t"));
        break;
    case PathFault::NoFolder:
        CantFindFolder();
        break;
    case PathFault::FolderNotMade:
        // With a cancel already requested, no box is shown and no field marked, but the result is
        // still false.
        if (job_.Control().cancelRequested) break;
        Window().MarkInputError(InputField::Folder);
        Tell(English("     There was an error while creating/changing \t\n     the file fragments "
                     "folder. \t"));
        break;
    }
    return false;
}

bool JobPolicy::WaitForDisk(const DiskPresence& drive, const std::string& folder) {
    return WaitAsking(job_, drive, folder);
}

Message JobPolicy::CreateFailure(std::uint64_t number, const Message& reason) {
    return number >= 1 ? Format("   Error creating fragment file No %llu: \t\n   %s \t",
                                static_cast<unsigned long long>(number), reason)
                       : Format("   Can't create the target file: \t\n     %s \t", reason);
}

TransferPolicy::Decision JobPolicy::OpenFailed(std::uint64_t part, const OpenFailure& failure,
                                               bool& replace) {
    const std::uint64_t number = target_ ? 0 : part;
    // Only its owner may replace it, so no answer helps: the job ends with nothing written there.
    if (failure.kind == OpenFailure::Kind::OtherUser) {
        Tell(CreateFailure(number, Format("%s belongs to %s, and only they may replace it",
                                          failure.name, UserName(failure.owner))));
        return Decision::End;
    }
    const bool hasData = failure.kind == OpenFailure::Kind::HasData;
    const ExistingFiles existing = job_.Description().existing;
    if (hasData && existing == ExistingFiles::Keep) {
        Tell(CreateFailure(number, "File already exists"));
        return Decision::End;
    }
    // Replaced unasked once only: a file that cannot be removed is asked about as any other.
    replace = hasData && existing == ExistingFiles::Replace && replacedPart_ != part;
    if (replace) {
        replacedPart_ = part;
        return Decision::Retry;
    }
    const Message reason =
        hasData ? Message("File already exists") : Message::Value(ErrorText(failure.error));
    // Enter on a file with data must not replace it: Cancel is its default.
    if (!TryAgain(CreateFailure(number, reason) + "\n   Do you want to try again?",
                  BoxStyle::RetryCancel | BoxStyle::StopIcon |
                      (hasData ? BoxStyle::SecondButtonDefault : BoxStyle::FirstButtonDefault),
                  Answer::Retry))
        return Decision::End;
    // Only a file with data, or a link, is replaced; a folder, pipe or device never is: Retry
    // looks again.
    replace = hasData;
    return Decision::Retry;
}

} // namespace ravelin
