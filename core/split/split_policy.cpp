// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/split/split_policy.h"

#include "core/job/ask_user.h"
#include "core/job/front_end.h"

#include "core/platform/borrowed_handle.h"
#include "core/platform/folder_files.h"

#include <cerrno>

namespace ravelin {

// Turns a split's failures and questions into messages, and the user's replies into what the job
// does next. The block loop's read and write failures become Retry or End, while a failed close
// can only end. Files already in the way are settled by the description's choice for existing
// files, and the user is asked only under Ask. Failures that need not end the job go through
// TellAndGoOn, whose false passes on a Stop confirmed while the message stood. Refusals about the
// source, the size or the folder also mark the input field concerned.
TransferPolicy::Decision SplitPolicy::ReadFailed(int error) {
    return TryAgain(Format("   Error reading the source file: \t\n   %s \t\n   Do you want to "
                           "try again? \t",
                           ErrorText(error).c_str()),
                    BoxStyle::YesNo | BoxStyle::StopIcon, Answer::Yes)
               ? Decision::Retry
               : Decision::End;
}

// Only an explicit Retry repeats the write; every other answer ends the transfer. The cast makes
// the part number match %llu on platforms where std::uint64_t is unsigned long.
TransferPolicy::Decision SplitPolicy::WriteFailed(std::uint64_t part, int error) {
    return TryAgain(Format("    Error saving data to file fragment No %llu: \t\n    %s",
                           static_cast<unsigned long long>(part), ErrorText(error).c_str()),
                    BoxStyle::RetryCancel | BoxStyle::StopIcon, Answer::Retry)
               ? Decision::Retry
               : Decision::End;
}

// No question here: a failed close is told and ends the transfer, and the part number goes unused.
TransferPolicy::Decision SplitPolicy::CloseFailed(std::uint64_t, int error) {
    Tell(Format("   Error saving data to file fragment: \t\n   %s \t", ErrorText(error).c_str()));
    return Decision::End;
}

void SplitPolicy::CantOpenSource(int error) {
    Window().MarkInputError(InputField::File);
    Tell(Format("   Error opening source file: \t\n   %s", ErrorText(error).c_str()));
}

void SplitPolicy::NothingToDo() {
    Window().MarkInputError(InputField::Size);
    Tell(English("   Nothing to do: \t\n   The size of the source file is less or equal \t\n   "
                 "the size of file fragments."));
}

// Words the refusal as a failure to create fragment `number`, then leaves the decision to the
// overload below.
bool SplitPolicy::KeepsExisting(platform::NativeHandle folder, const std::string& name,
                                std::uint64_t number) {
    return KeepsExisting(folder, name, CreateFailure(number, "File already exists"));
}

bool SplitPolicy::KeepsExisting(platform::NativeHandle folder, const std::string& name,
                                const Message& message) {
    // Under Replace or Ask this is false without a look at the disk; those cases are settled for
    // the whole set in ReplacesExistingSet.
    if (job_.Description().existing != ExistingFiles::Keep) return false;
    platform::FileFacts facts;
    // A name whose facts can't be had, as when nothing stands there, does not stop the split.
    if (platform::FactsIn(platform::Borrowed(folder), name, facts) != 0) return false;
    // An empty regular file holds no data to keep, so it is no obstacle. The kind is tested too,
    // so that a folder or a link reported with size 0 still counts as one.
    if (facts.kind == platform::NodeKind::Regular && facts.size == 0) return false;
    Tell(message);
    return true;
}

bool SplitPolicy::TellAndGoOn(const Message& text) {
    Tell(text);
    // Read after Tell returns, so that a Stop confirmed while the message was open is seen.
    return !job_.Control().cancelRequested;
}

bool SplitPolicy::SourceNotRemoved(const std::string& reason) {
    return TellAndGoOn(Format("    Can't remove the source file: \t\n    %s \t", reason.c_str()));
}

bool SplitPolicy::ChecksumFileNotSaved(ChecksumFileResult result) {
    return TellAndGoOn(Format("   Error saving the file of checksums: \t\n   %s \t",
                              ChecksumFileErrorText(result)));
}

// Static, so that the same wording can be had without a SplitPolicy object.
Message SplitPolicy::ManifestSaveErrorText(int error) {
    return Format("   Error saving the SHA-256 manifest: \t\n   %s \t", ErrorText(error).c_str());
}

bool SplitPolicy::ManifestNotSaved(int error) {
    return TellAndGoOn(ManifestSaveErrorText(error));
}

// The limit stands in the text as a plain number, while ShapeSet tests gf16::MaxInputSlices: a
// change to one needs the other.
void SplitPolicy::TooManyForRecovery(std::uint64_t count) {
    Window().MarkInputError(InputField::Size);
    Tell(Format("   Recovery data covers at most 32,768 fragments (PAR2's limit): \t\n   this "
                "set would have %llu; choose larger fragments. \t",
                static_cast<unsigned long long>(count)));
}

bool SplitPolicy::RecoveryNotSaved(int error, const std::string& file) {
    return TellAndGoOn(Format("   Error saving the recovery data %s: \t\n   %s \t", file.c_str(),
                              ErrorText(error).c_str()));
}

SplitPolicy::SetAnswer SplitPolicy::ReplacesExistingSet(const std::vector<std::string>& files,
                                                        const std::string& folder,
                                                        const std::string& base, bool resumable) {
    std::string shown;
    // At most three names are shown. Five files a to e give "a, b, c, …", while the count in the
    // message still says 5.
    for (std::size_t i = 0; i < files.size() && i < 3; ++i)
        shown += (i ? ", " : "") + files[i];
    if (files.size() > 3) shown += ", …";
    // These pointers reach into `base`, `folder` and `shown`, so none of the three may change
    // until the last Format below has run.
    const char* b = base.c_str();
    const char* f = folder.c_str();
    const char* n = shown.c_str();
    const std::size_t count = files.size();
    // Replace and Keep decide without a question, so Resume can be answered only under Ask.
    switch (job_.Description().existing) {
    case ExistingFiles::Replace:
        return SetAnswer::Replace;
    case ExistingFiles::Keep:
        Tell(count == 1 ? Format("   1 file of the set %s already exists in %s (%s). \t", b, f, n)
                        : Format("   %zu files of the set %s already exist in %s (%s). \t", count,
                                 b, f, n));
        return SetAnswer::Cancel;
    case ExistingFiles::Ask:
        break;
    }
    const Message text =
        resumable && count == 1
            ? Format("   1 file of the set %s already exists in %s (%s): \t\n   a split of it did "
                     "not finish: replace it, or resume it? \t",
                     b, f, n)
        : resumable
            ? Format("   %zu files of the set %s already exist in %s (%s): \t\n   a split of it "
                     "did not finish: replace them, or resume it? \t",
                     count, b, f, n)
        : count == 1
            ? Format("   1 file of the set %s already exists in %s (%s): \t\n   replace it? \t", b,
                     f, n)
            : Format("   %zu files of the set %s already exist in %s (%s): \t\n   replace them? \t",
                     count, b, f, n);
    // The default button is Cancel in both boxes, the third of three or the second of two, so a
    // hasty confirmation leaves the files alone.
    const Answer answer = Ask(
        text, English("Confirmation - Ravelin"),
        resumable
            ? BoxStyle::ReplaceResumeCancel | BoxStyle::QuestionIcon | BoxStyle::ThirdButtonDefault
            : BoxStyle::ReplaceCancel | BoxStyle::QuestionIcon | BoxStyle::SecondButtonDefault);
    // A Stop confirmed while the question was open outranks whatever was answered; below, anything
    // but Replace or Resume counts as Cancel.
    if (job_.Control().cancelRequested) return SetAnswer::Cancel;
    return answer == Answer::Replace  ? SetAnswer::Replace
           : answer == Answer::Resume ? SetAnswer::Resume
                                      : SetAnswer::Cancel;
}

void SplitPolicy::FolderFault(int error) {
    Window().MarkInputError(InputField::Folder);
    Tell(Format("   Error in the file fragments folder: \t\n   %s \t", ErrorText(error).c_str()));
}

void SplitPolicy::SourceChanged() {
    const std::string reason = "The file was changed or replaced while it was being split";
    // When the source was to be removed, the message must also say that it stays, so it goes
    // through SourceNotRemoved. The result is dropped, as this method has none to pass on.
    if (job_.Description().removeInputs)
        SourceNotRemoved(reason);
    else
        Tell("    " + reason + " \t");
}

// Only tells: the job ends through the false that PlanSplitResume returns right after.
void SplitPolicy::ResumeRefused(const std::string& folder, const std::string& base) {
    Tell(Format("   The unfinished set %s in %s was cut from another file \t\n   or at another "
                "fragment size: it cannot be resumed from this one. \t",
                base.c_str(), folder.c_str()));
}

} // namespace ravelin
