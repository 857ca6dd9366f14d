// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/merge/merge_from_folder.h"

#include "core/checksum/checksum_file.h"
#include "core/checksum/fragment_sum_list.h"
#include "core/files/file_io.h"
#include "core/files/file_kind.h"
#include "core/files/fragment_names.h"
#include "core/files/output_file.h"
#include "core/files/path_checks.h"
#include "core/job/ask_user.h"
#include "core/job/job.h"
#include "core/job/stop_check.h"
#include "core/job/window_side.h"
#include "core/merge/append_fragment.h"
#include "core/merge/checksum_verdict.h"
#include "core/merge/fragment_scan.h"
#include "core/merge/fragment_set.h"
#include "core/merge/merge_policy.h"
#include "core/merge/removal_batch.h"
#include "core/merge/sha256_verdict.h"
#include "core/merge/target_close.h"
#include "core/progress/progress_text.h"

#include <cerrno>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace ravelin {

namespace {

// The target being restored. With the remove option a fragment is removed only once the
// target's copy of its bytes is on the disk, so that a crash or power cut never loses them.
class Target {
  public:
    explicit Target(Job& job) : job_(job), file_{job.Control().outputHandle} {}
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;
    ~Target() { Close(); }

    bool Create(const std::string& path) {
        file_.reset(CreateOutputFile(job_, path, 0));
        const std::size_t slash = path.rfind('/');
        folder_ = slash == std::string::npos ? "." : path.substr(0, slash + 1);
        return file_.valid();
    }
    int Fd() const { return file_.get(); }

    // With the room for the target set aside ahead of the writes, the file system maps no
    // block of it on the way. The room goes a fragment at a time, so that a merge killed
    // outright leaves at most one fragment's worth past the target's end; one that ends early
    // gives back what it did not fill. A fragment below SetAsideFrom gets none: for it the two
    // calls cost more than the mapping they save.
    static constexpr std::uint64_t SetAsideFrom = 128u << 10;
    void SetAside(std::uint64_t length) {
        if (length < SetAsideFrom) return;
        const off_t end = ::lseek(file_.get(), 0, SEEK_CUR);
        if (end >= 0) SetAsideSpace(file_.get(), static_cast<std::uint64_t>(end), length);
    }
    // The permission bits of the file that was cut, through the descriptor.
    void GiveMode(unsigned attributes) { GiveWrittenFileMode(file_.get(), attributes); }
    // 0, or the error of the close, where some file systems tell of a failed write.
    int Close() {
        if (file_.valid()) ReleaseUnfilledSpace(file_.get());
        return file_.Close();
    }

    // Puts what was appended since the last flush on the disk, and with the first flush the
    // target's new name as well. 0, or the error number of the failed flush. Costs nothing
    // when nothing was appended since.
    int Flush() {
        const off_t end = ::lseek(file_.get(), 0, SEEK_CUR);
        if (end != flushedUpTo_) {
            if (const int error = FlushToDisk(file_.get())) return error;
            flushedUpTo_ = end;
        }
        if (!nameFlushed_) {
            if (const int error = FlushFolder(folder_)) return error;
            nameFlushed_ = true;
        }
        return 0;
    }

  private:
    Job& job_;
    MirroredFd file_;
    std::string folder_;
    off_t flushedUpTo_ = 0;
    bool nameFlushed_ = false;
};

// Removes an appended fragment. The user is asked about a failure until Abort (this fragment
// stays) or Ignore (it stays, and later failures pass without a question); every answer is
// followed by one more try. A fragment that stays gets its own permission bits back.
void RemoveFragment(Job& job, const std::string& name, std::uint64_t number, Target& target,
                    bool& noMoreQuestions) {
    const unsigned attributes = FileAttributes(name);
    ClearFileAttributes(name);
    bool abandoned = false;
    for (;;) {
        int error = target.Flush();
        if (error == 0) {
            if (::unlink(name.c_str()) == 0) {
                ++job.Outcome().removedFragments;
                return;
            }
            error = errno;
        }
        if (noMoreQuestions || abandoned) break;
        const int answer =
            AskUser(job,
                    Format("    Can't remove the file fragment  No %llu\t\n    %s \t\n    Press  "
                           "Ignore  to  skip this error later. \t",
                           static_cast<unsigned long long>(number), ErrorText(error).c_str()),
                    ErrorCaption, MB_ABORTRETRYIGNORE | MB_ICONHAND);
        if (job.Control().cancelRequested) {
            SetFileAttributes(name, attributes);
            EndTheJob();
        }
        if (answer == IDIGNORE)
            noMoreQuestions = true;
        else if (answer == IDABORT)
            abandoned = true;
    }
    SetFileAttributes(name, attributes);
}

// True when the box that says the sums are equal was shown, with `extraLine` in it.
bool VerifyChecksums(Job& job, const std::string& checksumPath, const FragmentSumList& computed,
                     const std::string& extraLine) {
    FragmentSumList stored;
    const ChecksumFileResult result =
        ReadControlSumFile(stored, checksumPath, MostStoredPairs(computed.Count()));
    if (result != ChecksumFileResult::Done) {
        ReportChecksumFileError(job, result);
        return false;
    }
    return ReportChecksumVerdict(job, stored, computed, extraLine);
}

} // namespace

void MergeFromFolder(Job& job) {
    SetGaugeValue(0);
    if (!MergePolicy(job).PathsAreGood(PrepareFragmentFolder(job))) return;
    const std::string& base = job.base;
    const std::string checksumPath = MakeChecksumFileName(job.folder, base);
    FragmentSumList computed;

    Window().SetStatusText("Please wait while reading directory...");
    // The whole set is looked over before the target is made: a target with data is replaced
    // only once fragment 1 is known to be there.
    // Every fragment is looked at and opened relative to the folder, held open for the job:
    // one name to walk for each call instead of the whole path.
    const UniqueFd folder = OpenFolderForLookups(job.folder);
    if (!folder.valid()) {
        Window().MarkInputError(InputField::Folder);
        AskUser(job, "     Can't find the file fragments folder \t", ErrorCaption,
                MB_OK | MB_ICONHAND);
        return;
    }
    FragmentSet set;
    const bool checksums = job.Description().checksums;
    if (!SurveyFragments(job, folder.get(), base, checksums, set)) return;
    const int width = set.width;
    const std::uint64_t count = set.count;
    const std::uint64_t total = set.total;
    // The length of fragment 1 stands for every fragment's in the progress estimate.
    const std::uint64_t fragmentSize = set.firstLength;
    JobOutcome& outcome = job.Outcome();
    outcome.fragmentSize = fragmentSize;
    Target target(job);
    if (!target.Create(job.source)) return;

    bool noMoreQuestions = false;
    // Fragments carry the permission bits of the file they were cut from.
    unsigned attributes = 0;
    const bool remove = job.Description().removeInputs;
    RemovalBatch removals;
    // However the merge ends, what it appended goes from the folder once the target holds it.
    const auto removeBatch = [&] {
        removals.RemoveAll([&](std::uint64_t n) {
            RemoveFragment(job, MakeFragmentName(job.folder, base, n, width), n, target,
                           noMoreQuestions);
        });
    };
    // The manifest, when there is one, is read before the first fragment: the hashing that
    // checks against it then runs beside the copy.
    ManifestReading manifest;
    std::optional<HashPipeline> hashes;
    if (checksums) {
        computed.Reserve(static_cast<std::size_t>(count));
        manifest = ReadSha256Manifest(job.folder + ManifestFileName(base), base);
        if (manifest.status != ManifestReading::Absent) hashes.emplace(count);
    }

    for (std::uint64_t i = 1; i <= count; ++i) {
        FragmentSum sum;
        try {
            PauseIfConfirming(job);
        } catch (const EndJob&) {
            removeBatch();
            throw;
        }
        MirroredFd fragment{job.Control().inputHandle};
        std::uint64_t length = 0;
        {
            // The survey refused every name that is no regular file before the target was
            // made; the open's own fstat refuses one put in its place since, and gives the
            // length the copy goes by.
            struct stat info {};
            UniqueFd opened =
                OpenRegularAt(folder.get(), FragmentNameInFolder(base, i, width), &info);
            const int error = errno;
            if (!opened.valid()) {
                AskUser(job,
                        Format("     Can't open the file fragment  No %llu \t\n     %s ",
                               static_cast<unsigned long long>(i), ErrorText(error).c_str()),
                        ErrorCaption, MB_OK | MB_ICONHAND);
                return removeBatch();
            }
            if (i == 1) attributes = info.st_mode & 07777;
            length = static_cast<std::uint64_t>(info.st_size);
            target.SetAside(length);
            fragment.reset(std::move(opened));
        }
        if (!AppendFragment(job, fragment.get(), target.Fd(), sum, 0, i, false,
                            hashes ? &*hashes : nullptr, length))
            return removeBatch();
        if (hashes) hashes->EndFragment();
        outcome.fragments = i;
        outcome.bytes += length;
        // The length it had when opened is close enough to size the batch.
        if (remove) removals.Add(i, length);
        fragment.reset();
        if (checksums) computed.Add(sum);
        if (removals.Due()) removeBatch();
        // An estimate from the length of fragment 1; the progress display holds it at total.
        ShowJobProgress(total, i * fragmentSize, i, count);
        SetGaugeValue(Percent(i * fragmentSize, total));
    }

    removeBatch();
    // The target is whole now; it takes the permission bits the file had before it was cut.
    if (attributes != 0) target.GiveMode(attributes);
    if (const int error = target.Close()) FailedTargetClose(job, error);

    ReportGapAfter(job, base, width, count);
    if (checksums) {
        Sha256Verdict sha;
        if (hashes) sha = JudgeSha256(manifest, hashes->Finish());
        const bool shown = VerifyChecksums(job, checksumPath, computed,
                                           sha.Matches() ? Sha256MatchesLine : std::string());
        ReportSha256Verdict(job, sha, shown);
    }
    MarkNormalEnd(job);
}

} // namespace ravelin
