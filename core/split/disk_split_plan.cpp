// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/split/disk_split_plan.h"

#include "core/files/drive_info.h"
#include "core/files/fragment_names.h"
#include "core/files/output_open.h"
#include "core/files/path_checks.h"
#include "core/files/state_folder.h"
#include "core/job/front_end.h"
#include "core/job/job.h"
#include "core/job/message_style.h"
#include "core/job/start_directory.h"
#include "core/platform/terminal.h"
#include "core/prompts/prompt_functions.h"
#include "core/split/disk_split_policy.h"
#include "core/transfer/disk_sink.h"

namespace ravelin {

namespace {

// Prepares a split across disks before any fragment is written. PlanDiskSplit checks the paths,
// opens the source, lets PlanDiskResume decide how many recorded fragments stay, and has
// AskFirstDisk prompt for the first disk and name its file in the sink. What they learn gathers in
// one DiskSplitPlan, and the policy is told the size, kept bytes and drive along the way because
// its later prompts count from them. The order matters: the record needs the source's identity,
// and the first prompt needs the kept count. A step that fails or is declined ends the job with no
// plan.
bool OpenSource(Job& job, DiskSplitPolicy& policy, DiskSplitPlan& plan) {
    if (plan.stream) {
        plan.piped = std::make_unique<StreamSource>(platform::StandardStream(0));
        plan.source = plan.piped.get();
        plan.attributes = DefaultFileMode();
        return true;
    }
    struct stat info {};
    UniqueFd opened = OpenRegularForReading(job.source, &info);
    if (!opened.valid()) {
        policy.SourceNotOpened();
        return false;
    }
    plan.sourceName = HoldNameOf(job.source);
    if (!plan.sourceName.valid()) {
        policy.SourceNotOpened();
        return false;
    }
    // Read from the open descriptor rather than the path, and before `opened` is moved into the
    // FileSource below, which leaves it empty.
    if (IdentityOfFile(opened.get(), plan.identity) != 0) {
        policy.SourceNotOpened();
        return false;
    }
    plan.attributes = info.st_mode & 07777;
    plan.file = std::make_unique<FileSource>(std::move(opened), job.Control().inputHandle,
                                             FileSource::Extent::AsAtStart);
    plan.source = plan.file.get();
    plan.sourceSize = plan.file->Size().value_or(0);
    return true;
}

// The first disk's prompt, with the name of the first fragment it is to take, which the user
// may change; then the drive's own check.
bool AskFirstDisk(Job& job, DiskSplitPolicy& policy, DiskSink& sink, DiskSplitPlan& plan) {
    // With 3 fragments kept the prompt names fragment 4; when those 3 are the whole source it
    // names fragment 3, whose disk is to take the checksum file.
    std::string name = MakeFragmentName(job.folder, job.base,
                                        plan.allKept ? plan.kept : plan.kept + 1, plan.width);
    if (!policy.FirstDisk(name)) return false;
    if (!IsRemovableDrive(job.folder) && !policy.UnremovableDriveConfirmed()) return false;
    // The sink must have its name first: the drive is learned from the folder of the sink's path.
    sink.Name(ResolveAgainstStart(name));
    // The disk in the drive now, or the drive the user has just confirmed, is the job's own.
    plan.drive = DiskPresence::Learn(FolderOfFile(sink.Path()));
    policy.Drive(plan.drive);
    return true;
}

} // namespace

std::optional<DiskSplitPlan> PlanDiskSplit(Job& job, DiskSplitPolicy& policy, DiskSink& sink) {
    if (!policy.PathsAreGood(CheckJobPaths(job))) return std::nullopt;
    DiskSplitPlan plan;
    plan.stream = job.Description().standardStream;
    // Refused before the first disk is asked for, rather than a set without what was asked.
    plan.recovery = job.Description().recoverySlices > 0;
    if (plan.recovery && plan.stream) {
        policy.NoRecoveryFromStream();
        return std::nullopt;
    }
    if (!OpenSource(job, policy, plan)) return std::nullopt;
    policy.SourceSize(plan.stream ? UnknownBytesLeft : plan.sourceSize);
    plan.width = DiskFragmentWidth(job.Description());
    // Recovery brings checksums with it, asked for or not: the commit's recovery step reads the
    // whole-file digest that its checksum step sets.
    plan.checksums = job.Description().checksums || plan.recovery;
    if (plan.file) plan.record.emplace(plan.identity);
    if (!PlanDiskResume(job, policy, plan) || !AskFirstDisk(job, policy, sink, plan))
        return std::nullopt;
    return plan;
}

bool PlanDiskResume(Job& job, DiskSplitPolicy& policy, DiskSplitPlan& plan) {
    const JobDescription& description = job.Description();
    const std::optional<DiskSplitRecord>& record = plan.record;
    const bool matches =
        record && record->Matches(job.base, plan.sourceSize, plan.width, plan.checksums);
    // Only a record that was found and differs is refused here; with none found, the split goes on
    // from fragment 1 and the user is told below.
    if (record && record->Found() && description.resume && !matches) {
        policy.ResumeRefused(job.folder, job.base);
        return false;
    }
    // A record that lists no fragment leaves nothing to take up: the split starts over.
    if (matches && record->Kept() > 0) {
        bool resume = description.resume;
        // Without --resume, and with a setting other than Ask, no question is put and `kept` stays
        // 0, so the split starts over.
        if (!resume && description.existing == ExistingFiles::Ask) {
            const Answer answer = policy.InterruptedSplitFound(record->Kept());
            if (answer != Answer::Replace && answer != Answer::Resume) return false;
            resume = answer == Answer::Resume;
        }
        if (resume) plan.kept = record->Kept();
    }
    if (record) {
        if (const int refused = StateFolderRefusal())
            policy.NoRecordKept(refused);
        else if (description.resume && plan.kept == 0)
            policy.NothingToResume(job.source);
    }
    plan.keptBytes = plan.kept > 0 ? record->KeptBytes() : 0;
    // Of a 1000-byte source recorded as 400, 400 and 200, all 3 fragments are kept: the policy is
    // told 2, so that its first part is 3, the same one AskFirstDisk names, with 0 bytes left.
    plan.allKept = plan.kept > 0 && plan.keptBytes == plan.sourceSize;
    if (plan.kept > 0) policy.Resumed(plan.allKept ? plan.kept - 1 : plan.kept, plan.keptBytes);
    return true;
}

} // namespace ravelin
