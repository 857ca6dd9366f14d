// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/merge/merge_policy.h"

#include "core/job/ask_user.h"
#include "core/job/front_end.h"
#include "core/merge/set_check.h"
#include "core/prompts/disk_follower.h"
#include "core/prompts/prompt_functions.h"

namespace ravelin {

namespace {
// The verify's box lists this many faults at most, then how many more there are.
constexpr std::size_t ShownFaults = 30;
} // namespace

// The answer itself is dropped, so this suits boxes whose buttons decide nothing. The result says
// whether the job goes on: false only when a cancel is on record once the box has closed.
bool MergePolicy::Told(const std::string& text, const std::string& caption, BoxStyle style) {
    Ask(text, caption, style);
    // Read after Ask has returned, so that a cancel requested while the box stood open counts as
    // well.
    return !job_.Control().cancelRequested;
}

// The box names the fragment by `reading_`, since the failure brings only an error code.
// `reading_` must therefore name the open fragment before a read from it can fail, or the user is
// sent to the wrong file.
TransferPolicy::Decision MergePolicy::ReadFailed(int error) {
    return TryAgain(Format("   Error reading the file fragment No %llu: \t\n   %s \t\n   Do you "
                           "want to try again? \t",
                           static_cast<unsigned long long>(reading_), ErrorText(error).c_str()),
                    BoxStyle::YesNo | BoxStyle::StopIcon, Answer::Yes)
               ? Decision::Retry
               : Decision::End;
}

// The part number goes unused: a merge writes one target, which OpenTarget opens as part 1.
TransferPolicy::Decision MergePolicy::WriteFailed(std::uint64_t, int error) {
    return TryAgain(Format("   Error saving data to target file: \t\n   %s \t\n   "
                           "Do you want to try again?",
                           ErrorText(error).c_str()),
                    BoxStyle::YesNo | BoxStyle::StopIcon, Answer::Yes)
               ? Decision::Retry
               : Decision::End;
}

// A failed close offers no second try, unlike a failed write: the user is told and the transfer
// ends whatever the box returns.
TransferPolicy::Decision MergePolicy::CloseFailed(std::uint64_t, int error) {
    Tell(Format("   Error saving data to target file: \t\n   %s \t", ErrorText(error).c_str()));
    return Decision::End;
}

// The part number is shown as the fragment number unchanged, so the loop's parts must be numbered
// as the fragments are.
TransferPolicy::Decision MergePolicy::PartFailed(std::uint64_t part, int error) {
    CantOpenFragment(part, error);
    return Decision::End;
}

// With `markFile` the input field is marked before the box opens; without it the user gets the box
// alone.
void MergePolicy::NoFirstFragment(bool markFile) {
    if (markFile) Window().MarkInputError(InputField::File);
    Tell(English("    Can't find the first fragment \t "));
}

void MergePolicy::CantOpenFragment(std::uint64_t number, int error) {
    Tell(Format("     Can't open the file fragment  No %llu \t\n     %s ",
                static_cast<unsigned long long>(number), ErrorText(error).c_str()));
}

// A warning, not a refusal: true lets the merge go on with the short fragment, and false comes
// from a cancel alone.
bool MergePolicy::ShorterThanFirst(std::uint64_t number) {
    return Told(Format("   The file fragment No %llu is shorter than the first one: \t\n   the "
                       "set may be damaged or mixed with another. \t",
                       static_cast<unsigned long long>(number)),
                English("WARNING!"), BoxStyle::Ok | BoxStyle::InformationIcon);
}

// `missing` is the number of the gap, not of the last fragment joined. For a set holding 1, 2 and
// 4 the text is right with 3: fragment 4 was left out.
bool MergePolicy::GapAt(std::uint64_t missing) {
    return Told(
        Format("   The file fragment No %llu is missing: \t\n   the fragments after it were "
               "not joined. \t",
               static_cast<unsigned long long>(missing)),
        English("WARNING!"), BoxStyle::Ok | BoxStyle::StopIcon);
}

// Gives back the button itself, where its neighbours give a go-on flag, because Abort, Retry and
// Ignore each need a different step from the caller. A cancel is not looked at here.
Answer MergePolicy::CantRemoveFragment(std::uint64_t number, int error) {
    return Ask(Format("    Can't remove the file fragment  No %llu\t\n    %s \t\n    Press  "
                      "Ignore  to  skip this error later. \t",
                      static_cast<unsigned long long>(number), ErrorText(error).c_str()),
               ErrorCaption, BoxStyle::AbortRetryIgnore | BoxStyle::StopIcon);
}

PromptButton MergePolicy::InsertDisk(const DiskPresence& drive, std::uint64_t appended,
                                     std::uint64_t number, std::string& name) {
    // Has to be a named local although nothing below mentions it: it lives until AskMergeDisk has
    // returned. An unnamed temporary would be destroyed at the semicolon, before the question is
    // put.
    DiskFollower follow(drive, job_.folder, name);
    return AskMergeDisk(job_, appended, number, name);
}

bool MergePolicy::DiskIn(const DiskPresence& drive, const std::string& folder) {
    return WaitForDisk(drive, folder);
}

// The counterpart of CantOpenFragment for a merge that may go on: it reports whether the job was
// cancelled instead of returning nothing.
bool MergePolicy::CantOpenOnDisk(std::uint64_t number, int error) {
    return Told(Format("   Can't open the file fragment No %llu: \t\n   %s \t",
                       static_cast<unsigned long long>(number), ErrorText(error).c_str()),
                ErrorCaption, BoxStyle::Ok | BoxStyle::StopIcon);
}

PromptButton MergePolicy::ChecksumFileName(std::string& name) {
    return AskChecksumFile(job_, name);
}

bool MergePolicy::ChecksumFileUnreadable(ChecksumFileResult result) {
    return Told(
        Format("Error reading the file of checksums: \t\n%s", ChecksumFileErrorText(result)),
        ErrorCaption, BoxStyle::Ok | BoxStyle::StopIcon);
}

// The sign of `first` alone picks the box: zero for equal sums, positive for fragments that
// differ, negative for a count that does not match. `differing` is read only in the positive case
// and `extraLine` only in the zero case, so either may be empty elsewhere.
bool MergePolicy::ChecksumVerdict(long long first, const std::string& differing,
                                  const std::string& extraLine) {
    // `extraLine` comes without a line break, which is added here; when it is empty no blank line
    // is left in the box.
    if (first == 0)
        return Told("   Check sums of the file fragments are equal \t\n   to check sums which were "
                    "read from the file. \t" +
                        (extraLine.empty() ? std::string() : "\n" + extraLine),
                    English("Check result"), BoxStyle::Ok | BoxStyle::InformationIcon);
    if (first > 0)
        return Told(
            Format("   Ravelin found CRC error for fragments \t\n   No  %s \t", differing.c_str()),
            English("WARNING!"), BoxStyle::Ok | BoxStyle::StopIcon);
    // Only a negative `first` gets this far. No fragment is named, as the two counts disagree as a
    // whole.
    return Told(
        English("   The number of found fragments is not \t\n   equal to the number of stored "
                "checksums. \t"),
        English("WARNING!"), BoxStyle::Ok | BoxStyle::StopIcon);
}

// Shows up to two boxes: one for a problem with the manifest, then at most one for the outcome.
// The outcomes are tested from worst to mildest, so a mismatch is never hidden behind a friendlier
// text. The result tells of a cancel, not of the match.
bool MergePolicy::Sha256Result(const Sha256Verdict& verdict, bool matchShown) {
    // Without a SHA-256 check there is nothing to show, and the caller goes on without the cancel
    // flag being read here.
    if (!verdict.used) return true;
    // No return follows this box, as mismatches found in spite of the problem must still be told.
    // The last branch below tests `problem` again, so that a manifest with a problem is not also
    // reported as merely lacking a line.
    if (!verdict.problem.empty())
        Ask(verdict.problem, ErrorCaption, BoxStyle::Ok | BoxStyle::StopIcon);
    if (!verdict.differing.empty()) {
        std::string text =
            Format("   Ravelin found SHA-256 mismatch for fragments \t\n   No  %s \t",
                   NumberList(verdict.differing).c_str());
        // `wholeDiffers` means something only when the manifest lists the whole file. Without this
        // test a false value would be shown as a match that was never checked.
        if (verdict.wholeListed)
            text += verdict.wholeDiffers ? "\n   The SHA-256 of the rebuilt file differs too. \t"
                                         : "\n   The SHA-256 of the rebuilt file matches. \t";
        Ask(text, English("WARNING!"), BoxStyle::Ok | BoxStyle::StopIcon);
    } else if (verdict.wholeDiffers) {
        Ask(English("   The SHA-256 of the rebuilt file differs \t\n   from the one in the "
                    "manifest. \t"),
            English("WARNING!"), BoxStyle::Ok | BoxStyle::StopIcon);
    } else if (verdict.Matches() && !matchShown) {
        // `matchShown` keeps a match from being told twice. When it is set, control passes on to
        // the last test, which may still point out that the whole file has no line.
        Ask(Sha256MatchesLine, English("Check result"), BoxStyle::Ok | BoxStyle::InformationIcon);
    } else if (verdict.problem.empty() && !verdict.wholeListed) {
        // A manifest the user made of the fragments alone (sha256sum NAME.* > NAME.sha256).
        Ask(English("   The SHA-256 manifest lists no line for the whole file: \t\n   the rebuilt "
                    "file was checked fragment by fragment only. \t"),
            English("Check result"), BoxStyle::Ok | BoxStyle::InformationIcon);
    }
    return !job_.Control().cancelRequested;
}

// `matches` chooses the caption and the icon only. A mismatch still returns true unless the job
// was cancelled, so the caller has to keep the verdict itself.
bool MergePolicy::OtherSumsResult(const std::string& text, bool matches) {
    return Told(text, matches ? English("Check result") : English("WARNING!"),
                BoxStyle::Ok | (matches ? BoxStyle::InformationIcon : BoxStyle::StopIcon));
}

namespace {
// A fault of SetCheck's, made again just before its box with a Format of its own, so that a
// window finds it to translate; what it does not know stays as it is.
std::string Remade(const std::string& fault) {
    // These literals must equal SetCheck's wording letter for letter. A text changed there and not
    // here falls through to the end and is shown as it came.
    if (fault == "missing") return Format("missing");
    if (fault == "extra") return Format("extra");
    if (fault == "wrong size") return Format("wrong size");
    if (fault == "checksum pair differs") return Format("checksum pair differs");
    if (fault == "SHA-256 differs") return Format("SHA-256 differs");
    const std::string opened = "cannot be opened (";
    // The prefix is tested first, which also guarantees that `fault` is not empty when back() is
    // called. The prefix has 18 characters: in "cannot be opened (Access denied)", 32 long,
    // substr(18, 13) yields "Access denied", and the closing bracket is left to the format.
    if (fault.rfind(opened, 0) == 0 && fault.back() == ')')
        return Format("cannot be opened (%s)",
                      fault.substr(opened.size(), fault.size() - opened.size() - 1).c_str());
    return fault;
}

// Gives "a, b" for two names and an empty string for none.
std::string Joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

// What a repair gave back; `whole` the line after it, with its line break. What was lost is
// mended by now: the box says what came back, not what was missing, which would read as a
// fault still there.
std::string RebuiltText(const RepairResult& repair, const std::string& whole) {
    std::string text =
        Format("   Rebuilt from the recovery data: %s. \t", Joined(repair.rebuilt).c_str()) + whole;
    // The line about files kept aside comes last, after `whole`, and is left out when there are
    // none.
    if (!repair.keptAside.empty())
        text += Format("\n   The damaged fragments are kept as %s. \t",
                       Joined(repair.keptAside).c_str());
    return text;
}
} // namespace

// Nothing in `repair` is tested for success here, so this is to be called only after a repair that
// worked. Unlike RepairEnded, the text vouches for the joined file too.
bool MergePolicy::RebuiltFromRecovery(const RepairResult& repair, const std::string&) {
    return Told(
        RebuiltText(repair, English("\n   The set is whole again, and so is the file joined from "
                                    "it. \t")),
        English("Recovery data"), BoxStyle::Ok | BoxStyle::InformationIcon);
}

// Tells one of three endings: fragments were rebuilt, the set was intact from the start, or the
// repair failed with a reason.
bool MergePolicy::RepairEnded(const RepairResult& repair, const std::string& base) {
    // A repair that succeeded with nothing to rebuild goes on to the next test, so the box never
    // shows an empty list of names.
    if (repair.Repaired() && !repair.rebuilt.empty())
        return Told(RebuiltText(repair, English("\n   The set is whole again. \t")),
                    English("Recovery data"), BoxStyle::Ok | BoxStyle::InformationIcon);
    const RecoveryCheck& check = repair.before;
    // All three are needed: Intact() is trusted only for recovery data that was found and read
    // without an error.
    if (check.found && check.error == 0 && check.Intact())
        return Told(Format("   Recovery data: %s. \t", check.Summary(base).c_str()),
                    English("Recovery data"), BoxStyle::Ok | BoxStyle::InformationIcon);
    // The first reason that applies wins, in the order the work is done: files not found, files
    // not readable, then an error on a file during the repair. If none of these holds, the summary
    // of the check has to explain the failure.
    const std::string why =
        !check.found   ? Format("no recovery files %s.par2", base.c_str())
        : check.error  ? check.Summary(base)
        : repair.error ? Format("%s: %s", repair.file.c_str(), ErrorText(repair.error).c_str())
                       : check.Summary(base);
    return Told(Format("   The set could not be repaired: \t\n   %s; \t\n   nothing changed. \t",
                       why.c_str()),
                ErrorCaption, BoxStyle::Ok | BoxStyle::StopIcon);
}

// `line` is followed by a semicolon inside a sentence, so it should come without a full stop of
// its own.
bool MergePolicy::RecoveryRefused(const std::string& line) {
    return Told(Format("   %s; \t\n   nothing was rebuilt from it. \t", line.c_str()),
                English("Recovery data"), BoxStyle::Ok | BoxStyle::InformationIcon);
}

// Picks between three boxes: complete but with nothing to check against, intact, or a list of
// faults that may offer a repair. The choice of a repair goes into the job's outcome; the returned
// value tells only whether the job was cancelled.
bool MergePolicy::SetCheckResult(const SetCheck& check, std::uint64_t count) {
    // Any one source of comparison is enough to skip this box: stored checksums, a manifest that
    // is not absent, recovery data or other sums.
    if (check.Intact() && !check.stored && check.manifest.status == ManifestReading::Absent &&
        !check.checkedByRecovery && !check.checkedByOtherSums)
        // Nothing to compare the bytes with: "intact" would be a promise the check cannot
        // keep, and a script that removes the source after a verify must not take it as one.
        return Told(
            Format("   All %llu fragments are there, but the set has \t\n   no checksum file "
                   "and no SHA-256 manifest: \t\n   their contents cannot be checked. \t",
                   static_cast<unsigned long long>(count)),
            English("WARNING!"), BoxStyle::Ok | BoxStyle::StopIcon);
    if (check.Intact())
        return Told(Format("   All %llu fragments are present and intact. \t",
                           static_cast<unsigned long long>(count)),
                    English("Check result"), BoxStyle::Ok | BoxStyle::InformationIcon);
    std::string text = English("   Ravelin found faults in the set of fragments: \t");
    std::size_t shown = 0;
    for (const auto& [number, what] : check.Faults()) {
        // The old value of `shown` is compared, so the test holds at the 31st entry. With 32
        // faults, 30 are listed and the line says 2 more; with exactly 30 the loop ends first and
        // no such line appears. Getting here proves more than 30 entries, so the subtraction
        // cannot wrap.
        if (shown++ == ShownFaults) {
            text += Format("\n   and %zu fragments more. \t", check.Faults().size() - ShownFaults);
            break;
        }
        std::string list;
        for (const std::string& fault : what)
            list += (list.empty() ? "" : ", ") + Remade(fault);
        text +=
            Format("\n   No  %llu: %s \t", static_cast<unsigned long long>(number), list.c_str());
    }
    // Faults of the set as a whole are outside the limit on fragments and are listed even when the
    // loop above was cut short.
    for (const std::string& line : check.General())
        text += "\n" + line;
    // The outcome's `recovery` must be set before this box is shown. Otherwise a set that could be
    // mended is reported without the Repair button.
    const bool mendable = job_.Description().offerRepair &&
                          job_.Outcome().recovery == JobOutcome::Recovery::Repairable;
    if (!mendable) return Told(text, English("WARNING!"), BoxStyle::Ok | BoxStyle::StopIcon);
    // Ok stores false, so an earlier choice does not linger. The other paths through this method
    // leave `repairChosen` as it was.
    job_.Outcome().repairChosen = Ask(text, English("WARNING!"),
                                      BoxStyle::RepairOk | BoxStyle::StopIcon |
                                          BoxStyle::SecondButtonDefault) == Answer::Repair;
    return !job_.Control().cancelRequested;
}

// The text takes the base name before the folder, the reverse of the parameters. Both are strings,
// so a swap would compile without a word.
void MergePolicy::SetIncomplete(const std::string& folder, const std::string& base) {
    Tell(Format("   The set %s in %s is incomplete: \t\n   a split of it did not finish "
                "(%s.partial). \t",
                base.c_str(), folder.c_str(), base.c_str()));
}

void MergePolicy::TargetIsInTheSet(const std::string& target) {
    Window().MarkInputError(InputField::File);
    Tell(Format("   Can't create the target file: \t\n     %s is a file of the set itself. \t",
                target.c_str()));
}

// `first` is a file name, not a number: a join that starts at fragment 1 would silently lose the
// bytes of that file.
void MergePolicy::NumberedFromZero(const std::string& folder, const std::string& first) {
    Tell(Format("   The set in %s begins with %s, numbered from 0: \t\n   a join from "
                "fragment 1 would leave it out. \t",
                folder.c_str(), first.c_str()));
}

// `joined` is the one width the merge uses, and fragments of the others are left out.
bool MergePolicy::TwoWidths(const std::string& base, const std::vector<int>& widths, int joined) {
    std::string shown;
    // The first item is tested before the last one, so a single width gets no " and ". Widths 3
    // and 4 give "3 and 4"; 2, 3 and 4 give "2, 3 and 4".
    for (std::size_t i = 0; i < widths.size(); ++i)
        shown += (i == 0                   ? ""
                  : i + 1 == widths.size() ? " and "
                                           : ", ") +
                 std::to_string(widths[i]);
    return Told(Format("   Fragments of the set %s are numbered at widths %s: \t\n   only "
                       "those of width %d are joined, and none is removed. \t",
                       base.c_str(), shown.c_str(), joined),
                English("WARNING!"), BoxStyle::Ok | BoxStyle::StopIcon);
}

// `number` is the first fragment kept, and the text covers all those after it. `bySha256` only
// says which file the fragment failed against.
bool MergePolicy::KeptFrom(std::uint64_t number, bool bySha256) {
    // %llu needs exactly this type, while std::uint64_t is unsigned long on some platforms.
    const auto n = static_cast<unsigned long long>(number);
    return Told(bySha256 ? Format("   Fragment No %llu does not match its SHA-256 in the manifest: "
                                  "\t\n   it and every fragment after it were kept. \t",
                                  n)
                         : Format("   Fragment No %llu does not match the file of checksums: \t\n "
                                  "  it and every fragment after it were kept. \t",
                                  n),
                ErrorCaption, BoxStyle::Ok | BoxStyle::StopIcon);
}

void MergePolicy::ResumeRefused(const std::string& target) {
    Tell(Format("   The unfinished merge into %s is not one of this set, \t\n   or was made "
                "with other checksum options: it cannot be resumed. \t",
                target.c_str()));
}

void MergePolicy::TargetNotReopened(int error) {
    Tell(Format("   Can't open the target file to go on: \t\n   %s \t", ErrorText(error).c_str()));
}

// `count` is how many fragments were kept, not the number of one, unlike in KeptFrom. The reason
// given is that the fragments themselves are gone.
bool MergePolicy::KeptUnchecked(std::uint64_t count) {
    return Told(Format("   %llu fragments that the target holds were kept unchecked: \t\n   "
                       "they were removed, and the merge had no checksums for them. \t",
                       static_cast<unsigned long long>(count)),
                ErrorCaption, BoxStyle::Ok | BoxStyle::StopIcon);
}

// The same report for a merge from disks: here the fragments are out of reach instead of removed.
bool MergePolicy::KeptUncheckedOnDisks(std::uint64_t count) {
    return Told(Format("   %llu fragments that the target holds were kept unchecked: \t\n   "
                       "their disks are out of the drive, and the merge had no checksums for "
                       "them. \t",
                       static_cast<unsigned long long>(count)),
                ErrorCaption, BoxStyle::Ok | BoxStyle::StopIcon);
}

// The result of Told is dropped on purpose: the output ends before this fragment whether or not
// the user cancels.
void MergePolicy::StreamStoppedBefore(const std::string& name, const std::string& fault) {
    Told(Format("   The file fragment %s is damaged: %s. \t\n   The output stops before it. \t",
                name.c_str(), fault.c_str()),
         ErrorCaption, BoxStyle::Ok | BoxStyle::StopIcon);
}

void MergePolicy::StreamLacks(std::uint64_t number, const std::string& name) {
    Told(Format("   The file fragment No %llu (%s) is missing: \t\n   the output stops before "
                "it. \t",
                static_cast<unsigned long long>(number), name.c_str()),
         ErrorCaption, BoxStyle::Ok | BoxStyle::StopIcon);
}

Answer MergePolicy::InterruptedMergeFound(const std::string& target, std::uint64_t fragments) {
    const Answer answer =
        Ask(Format("   The target file %s holds fragments 1 to %llu \t\n   of a merge "
                   "that did not finish: replace it, or resume the merge? \t",
                   target.c_str(), static_cast<unsigned long long>(fragments)),
            English("Confirmation - Ravelin"),
            BoxStyle::ReplaceResumeCancel | BoxStyle::QuestionIcon | BoxStyle::ThirdButtonDefault);
    // A cancel outranks the button pressed, so that an answer of Replace or Resume is not acted on
    // after the user has stopped the job.
    return job_.Control().cancelRequested ? Answer::Cancel : answer;
}

// Leaves a note on a merge that stopped part-way. `job.source` is the target here, the file being
// rebuilt.
void LeaveMergeBehind(Job& job, const std::string& base) {
    const JobOutcome& outcome = job.Outcome();
    const auto fragments = static_cast<unsigned long long>(outcome.fragments);
    // One removed fragment is enough for the first text: the target then holds bytes that the
    // folder no longer has, and the note must say so. With none removed it names the target and
    // the set instead.
    LeaveBehind(job,
                outcome.removedFragments > 0
                    ? Format("The target holds fragments 1 to %llu, which were removed from %s",
                             fragments, job.folder.c_str())
                    : Format("Stopped: %s holds fragments 1 to %llu of %s", job.source.c_str(),
                             fragments, base.c_str()),
                true);
}

} // namespace ravelin
