// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/split/split_plan.h"

#include "core/files/fragment_names.h"
#include "core/files/partial_record.h"
#include "core/files/path_checks.h"
#include "core/files/set_file_names.h"
#include "core/job/ask_user.h"
#include "core/job/job.h"
#include "core/job/start_directory.h"
#include "core/platform/file_calls.h"
#include "core/recovery/gf16.h"
#include "core/recovery/recovery_files.h"
#include "core/split/set_in_the_way.h"
#include "core/split/split_policy.h"

#include <cerrno>

namespace ravelin {

namespace {

using Way = SplitPolicy::SetAnswer;

// A pipe, device or folder named as the source is refused before the fragment folder is made.
bool SourceIsNoRegularFile(Job& job, SplitPolicy& policy) {
    struct stat info {};
    const std::string& source = job.Description().source;
    if (source.empty() ||
        platform::StatAt(platform::WorkingFolder(), ResolveAgainstStart(source), true, info) != 0)
        return false;
    const int refusal = RefusalOf(info);
    if (refusal == 0) return false;
    policy.CantOpenSource(refusal);
    return true;
}

bool OpenSource(Job& job, SplitPolicy& policy, SplitPlan& plan) {
    if (SourceIsNoRegularFile(job, policy) || !policy.PathsAreGood(PrepareFragmentFolder(job)))
        return false;
    struct stat info {};
    UniqueFd opened = OpenRegularForReading(job.source, &info);
    if (!opened.valid()) {
        policy.CantOpenSource(errno);
        return false;
    }
    plan.sourceName = HoldNameOf(job.source);
    if (!plan.sourceName.valid()) {
        policy.CantOpenSource(errno);
        return false;
    }
    if (const int error = IdentityOfFile(opened.get(), plan.identity)) {
        policy.CantOpenSource(error);
        return false;
    }
    plan.attributes = info.st_mode & 07777;
    // From the identity: a struct stat of Windows holds a size of 32 bits only.
    plan.sourceSize = static_cast<std::uint64_t>(plan.identity.size);
    plan.source = std::make_unique<FileSource>(std::move(opened), job.Control().inputHandle);
    return true;
}

// The fragments' size, count and width, and the recovery slices; false when there is nothing
// to split or too much for the recovery data.
bool ShapeSet(Job& job, SplitPolicy& policy, SplitPlan& plan) {
    const JobDescription& description = job.Description();
    plan.fragmentSize = description.fragmentSize;
    job.Outcome().fragmentSize = plan.fragmentSize;
    if (plan.sourceSize <= plan.fragmentSize) {
        job.Outcome().end = JobOutcome::End::NothingToDo;
        policy.NothingToDo();
        return false;
    }
    // The digits of one more than the number of whole fragments, not of the count: a source of
    // exactly 9 fragments is numbered 01 to 09, one of 8 and a part 1 to 9. Every set this
    // program writes is named so.
    plan.width = description.digits > 0 ? description.digits
                                        : DigitCount(plan.sourceSize / plan.fragmentSize + 1);
    plan.count = (plan.sourceSize + plan.fragmentSize - 1) / plan.fragmentSize;
    plan.recovery =
        RecoverySliceCount(description.recoverySlices, description.recoveryPercent, plan.count);
    if (plan.recovery && plan.count > gf16::MaxInputSlices) {
        policy.TooManyForRecovery(plan.count);
        return false;
    }
    plan.checksums = description.checksums;
    plan.removeSource = description.removeInputs;
    return true;
}

// With the policy Keep: told before the first byte is written, so that a refusal changes
// nothing.
bool KeepsExisting(Job& job, SplitPolicy& policy, const SplitPlan& plan) {
    const platform::NativeHandle folder = plan.folder.get();
    for (std::uint64_t n = 1; n <= plan.count; ++n)
        if (policy.KeepsExisting(folder, FragmentNameInFolder(job.base, n, plan.width), n))
            return true;
    if (plan.checksums &&
        (policy.KeepsExisting(folder, ChecksumFileName(job.base),
                              English("   The file of checksums already exists. \t")) ||
         policy.KeepsExisting(folder, ManifestFileName(job.base),
                              "   The SHA-256 manifest already exists. \t")))
        return true;
    return plan.recovery &&
           policy.KeepsExisting(folder, RecoveryIndexName(job.base),
                                English("   The recovery file already exists. \t"));
}

bool TakeLock(Job& job, SplitPolicy& policy, SplitPlan& plan) {
    SetLock::Refusal refusal;
    std::optional<SetLock> lock = SetLock::Take(plan.folder.get(), job.base, refusal);
    if (!lock) {
        policy.SetInUse(job.folder, job.base, refusal);
        return false;
    }
    policy.TellLockStranger(job.folder, *lock);
    plan.lock.emplace(std::move(*lock));
    return true;
}

// The fragments found in a row from 1, of the `count` the set has.
std::uint64_t FragmentsPresent(platform::NativeHandle folder, const std::string& base, int width,
                               std::uint64_t count) {
    std::uint64_t present = 0;
    for (struct stat at{};
         present < count &&
         platform::StatAt(folder, FragmentNameInFolder(base, present + 1, width), false, at) == 0;)
        ++present;
    return present;
}

} // namespace

std::optional<SplitPlan> PlanSplit(Job& job, SplitPolicy& policy) {
    SplitPlan plan;
    if (!OpenSource(job, policy, plan) || !ShapeSet(job, policy, plan)) return std::nullopt;
    plan.folder = OpenFolderForLookups(job.folder);
    if (!plan.folder.valid()) {
        policy.CantFindFolder();
        return std::nullopt;
    }
    plan.resume.resuming = job.Description().resume;
    if (!plan.resume.resuming && KeepsExisting(job, policy, plan)) return std::nullopt;
    if (!TakeLock(job, policy, plan)) return std::nullopt;
    // An interrupted split's files are one question, whose answers are Replace, Resume and
    // Cancel; other files of the set, Replace and Cancel.
    if (!plan.resume.resuming) {
        const Way way =
            ClearTheWay(plan.folder.get(), job.folder, job.base, {plan.width, plan.count}, policy);
        if (way == Way::Cancel) return std::nullopt;
        plan.resume.resuming = way == Way::Resume;
    }
    if (plan.resume.resuming && !PlanSplitResume(job, policy, plan)) return std::nullopt;
    return plan;
}

bool PlanSplitResume(Job& job, SplitPolicy& policy, SplitPlan& plan) {
    // A resumed split keeps what it can prove of the set it finds: by the SHA-256 its record
    // holds for each fragment, or else byte for byte against the source.
    const platform::NativeHandle folder = plan.folder.get();
    SplitKept& resume = plan.resume;
    PartialRecord found;
    bool fromRecord = false;
    // A line for its source, its checksums and, across disks, its set: then one for each
    // fragment.
    if (PartialRecord::Read(folder, job.base, found, false, plan.count + 3) &&
        ParseSplitRecord(found.lines, resume.recorded)) {
        if (found.sourceSize != plan.sourceSize || found.fragmentSize != plan.fragmentSize ||
            found.width != plan.width || !SameIdentity(resume.recorded.source, plan.identity)) {
            policy.ResumeRefused(job.folder, job.base);
            return false;
        }
        fromRecord = true;
    } else if (PartialRecord::Exists(folder, job.base)) {
        policy.RecordRefused(job.folder + RecordFileName(job.base));
    }
    const std::uint64_t present = FragmentsPresent(folder, job.base, plan.width, plan.count);
    // What the record proves by its SHA-256, then whatever stands after it, against the
    // source: a record cut short by a crash, or missing, proves less and costs a compare.
    const SplitRecord& recorded = resume.recorded;
    const bool bySha256 =
        fromRecord && plan.checksums && recorded.checksums && !recorded.fragments.empty();
    resume.listed =
        bySha256 ? ProveBySha256(job, folder, job.base, plan.width, recorded, present) : 0;
    if (job.Control().cancelRequested) return false;
    const bool recordHeld = !bySha256 || resume.listed == recorded.fragments.size();
    resume.kept = recordHeld ? ProveFromSource(job, plan.source->Fd(), folder, job.base, plan.width,
                                               plan.fragmentSize, resume.listed, present)
                             : resume.listed;
    if (job.Control().cancelRequested) return false;
    return ClearTheWay(folder, job.folder, job.base, {plan.width, plan.count, true, resume.kept},
                       policy) != Way::Cancel;
}

} // namespace ravelin
