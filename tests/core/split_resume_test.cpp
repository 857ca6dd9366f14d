// SPDX-License-Identifier: GPL-3.0-or-later
// A split cut off and taken up again with resume: whatever it keeps must be proven, and the
// finished set, checksum file and manifest must be those of a split never interrupted.
#include "core/job/message_style.h"
#include "core/split/split_to_folder.h"
#include "tests/support/file_snapshot.h"
#include "tests/support/job_fixture.h"
#include "tests/support/system_call_faults.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <sys/stat.h>
#include <sys/wait.h>

namespace ravelin::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Every file of a folder by name, with its bytes.
std::map<std::string, std::string> FilesIn(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder))
        files[entry.path().filename().string()] = ReadFile(entry.path());
    return files;
}

ino_t InodeOf(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

class SplitResumeTest : public JobFixture {
  protected:
    void SetUp() override {
        JobFixture::SetUp();
        source = dir / "big.zip";
        WriteFile(source, PatternBytes(7 * 1024 + 100, 21)); // 8 fragments of 1 KiB, width 1
    }

    // The split as it runs through, into `folder`.
    void Split(const fs::path& folder, bool checksums, bool resume = false) {
        description.kind = Direction::Split;
        description.resume = resume;
        Run(SplitToFolder, source, folder, 1024, false, checksums);
        description.resume = false;
    }

    // The split, stopped as the progress shows fragment `k`.
    void SplitStoppedAt(int k, bool checksums) {
        const std::string marker = "Current fragment  " + std::to_string(k) + "   of";
        window.onProgress = [this, marker] {
            if (window.Status().find(marker) != std::string::npos) Control().cancelRequested = true;
        };
        Split(dir / "f", checksums);
        window.onProgress = nullptr;
        ASSERT_EQ(Outcome().end, JobOutcome::End::Stopped);
        ASSERT_TRUE(fs::exists(dir / "f" / "big.zip.partial"));
    }

    fs::path source;
};

struct Damage {
    const char* name;
    bool checksums;
    std::function<void(const fs::path& folder)> apply;
    int keptFrom; // the first fragment written again (those before keep their inode)
};

void CutRecord(const fs::path& folder, std::size_t keepLines, bool tornLine) {
    std::string text = ReadFile(folder / "big.zip.partial");
    std::size_t at = 0;
    for (std::size_t i = 0; i < keepLines; ++i)
        at = text.find('\n', at) + 1;
    text.resize(tornLine ? at + (text.find('\n', at) - at) / 2 : at);
    WriteFile(folder / "big.zip.partial", text);
}

void ZeroTail(const fs::path& fragment) {
    std::string bytes = ReadFile(fragment);
    std::fill(bytes.end() - 100, bytes.end(), '\0');
    WriteFile(fragment, bytes);
}

class SplitResumeCases : public SplitResumeTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(SplitResumeCases, ResumesToTheSetOfAnUninterruptedSplit) {
    const Damage c = GetParam();
    Split(dir / "ref", c.checksums);
    ASSERT_TRUE(Completed());
    SplitStoppedAt(5, c.checksums);
    c.apply(dir / "f");
    std::map<int, ino_t> before;
    std::map<int, fs::file_time_type> modified;
    for (int n = 1; n < c.keptFrom; ++n) {
        before[n] = InodeOf(dir / "f" / ("big.zip." + std::to_string(n)));
        modified[n] = fs::last_write_time(dir / "f" / ("big.zip." + std::to_string(n)));
    }
    Split(dir / "f", c.checksums, true);
    EXPECT_TRUE(Completed());
    EXPECT_THAT(window.Texts(), IsEmpty());
    EXPECT_EQ(FilesIn(dir / "f"), FilesIn(dir / "ref"));
    for (int n = 1; n < c.keptFrom; ++n) {
        const fs::path kept = dir / "f" / ("big.zip." + std::to_string(n));
        EXPECT_EQ(InodeOf(kept), before[n]) << n;
        EXPECT_EQ(fs::last_write_time(kept), modified[n]) << n;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Interruptions, SplitResumeCases,
    ::testing::Values(
        Damage{"PlainStopped", false, [](const fs::path&) {}, 4},
        Damage{"ChecksumsStopped", true, [](const fs::path&) {}, 4},
        // Header (5: title, version, sizes, width), source and checksums lines (2), then one line
        // per fragment.
        Damage{"RecordCutShort", true, [](const fs::path& f) { CutRecord(f, 7 + 2, false); }, 3},
        Damage{"RecordLineTorn", true, [](const fs::path& f) { CutRecord(f, 7 + 2, true); }, 3},
        Damage{"NoRecordWithChecksums", true,
               [](const fs::path& f) { fs::remove(f / "big.zip.partial"); }, 4},
        Damage{"NoRecordPlain", false, [](const fs::path& f) { fs::remove(f / "big.zip.partial"); },
               4},
        Damage{"KeptFragmentTailZeroed", true, [](const fs::path& f) { ZeroTail(f / "big.zip.2"); },
               2},
        Damage{"PlainKeptFragmentTailZeroed", false,
               [](const fs::path& f) { ZeroTail(f / "big.zip.3"); }, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// A split killed outright at the steps a Stop never ends at: after a fragment was written and
// before it was closed, while the checksum file was written (a power cut then leaves half of
// it), and with the manifest written under its temporary name. The resume gives the set of an
// uninterrupted split, and the fragments the record lists keep their inode.
TEST_F(SplitResumeTest, AKillBetweenFragmentsOrWhileTheChecksumFilesAreWrittenResumes) {
    struct Kill {
        const char* name;
        const char* at; // the file whose close is never reached
        bool halve;     // the file is then cut to half its length
        int keptFrom;   // the first fragment not listed in the record
    };
    Split(dir / "ref", true);
    ASSERT_TRUE(Completed());
    for (const Kill& k : {Kill{"after fragment 5 was written", "big.zip.5", false, 5},
                          Kill{"inside the checksum file", "big.zip.tal", true, 9},
                          Kill{"inside the manifest", "big.zip.sha256.tmp", false, 9}}) {
        SCOPED_TRACE(k.name);
        fs::remove_all(dir / "f");
        const std::string at = (dir / "f" / k.at).string();
        const int status = RunUntilKilled([&] {
            FaultScope faults;
            {
                std::lock_guard lock(Faults().mutex);
                Faults().onClose = [at](const std::string& path) {
                    if (path == at) KillHere();
                    return 0;
                };
            }
            Split(dir / "f", true);
        });
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        ASSERT_TRUE(fs::exists(dir / "f" / "big.zip.partial"));
        if (k.halve) fs::resize_file(at, fs::file_size(at) / 2);
        std::map<int, ino_t> before;
        for (int n = 1; n < k.keptFrom; ++n)
            before[n] = InodeOf(dir / "f" / ("big.zip." + std::to_string(n)));
        window.Reset();
        Split(dir / "f", true, true);
        EXPECT_TRUE(Completed());
        EXPECT_THAT(window.Texts(), IsEmpty());
        EXPECT_EQ(FilesIn(dir / "f"), FilesIn(dir / "ref"));
        for (int n = 1; n < k.keptFrom; ++n)
            EXPECT_EQ(InodeOf(dir / "f" / ("big.zip." + std::to_string(n))), before[n]) << n;
    }
}

// The record says which file the set was cut from: another file, or the same one changed,
// is refused and nothing in the folder changes.
TEST_F(SplitResumeTest, ASourceChangedSinceTheInterruptedSplitIsRefused) {
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"written anew", [&] { WriteFile(source, PatternBytes(7 * 1024 + 100, 22)); }},
        {"rewritten in place, its size and mtime kept", [&] { RewriteKeepingSizeAndTime(source); }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        fs::remove_all(dir / "f");
        WriteFile(source, PatternBytes(7 * 1024 + 100, 21));
        window.Reset();
        SplitStoppedAt(4, true);
        change();
        const auto before = Snapshot(dir / "f");
        window.AnswerWith({Answer::Ok});
        Split(dir / "f", true, true);
        EXPECT_THAT(window.Texts(),
                    ElementsAre("   The unfinished set big.zip in " + (dir / "f").string() +
                                "/ was cut from another file \t\n   or at another fragment size: "
                                "it cannot be resumed from this one. \t"));
        EXPECT_THAT(Changed(before, Snapshot(dir / "f")), IsEmpty());
        EXPECT_TRUE(GaveUpOnError());
    }
}

// A record grown far past what its source allows (2,000,000 lines for a set of 8 fragments)
// is refused as soon as it passes that count, never read whole: the resume says so, naming
// it, and goes on as though there were none, proving the kept fragments against the source.
TEST_F(SplitResumeTest, ARecordLongerThanItsSourceAllowsIsRefusedAtOnce) {
    Split(dir / "ref", true);
    ASSERT_TRUE(Completed());
    window.Reset();
    SplitStoppedAt(4, true);
    const std::string record = (dir / "f" / "big.zip.partial").string();
    {
        std::ofstream out(record, std::ios::app);
        for (int n = 4; n < 2'000'004; ++n)
            out << "fragment " << n << " 1024\n";
    }
    std::uint64_t furthest = 0;
    {
        FaultScope faults;
        WatchReadsOf(record, furthest);
        Split(dir / "f", true, true);
    }
    EXPECT_LE(furthest, 256u << 10);
    EXPECT_TRUE(Completed());
    EXPECT_THAT(window.Texts(), ElementsAre("   " + record +
                                            " is not a record this program can take up: \t\n   "
                                            "the job goes on as though there were none. \t"));
    EXPECT_EQ(FilesIn(dir / "f"), FilesIn(dir / "ref"));
}

// Without --resume, an interrupted split's files are one question with a third answer:
// Resume goes on as --resume does, Cancel (the default) changes nothing.
TEST_F(SplitResumeTest, TheQuestionAboutAnInterruptedSplitsFilesOffersResume) {
    Split(dir / "ref", true);
    SplitStoppedAt(5, true);
    const auto before = Snapshot(dir / "f");
    window.Reset();
    window.AnswerWith({Answer::Cancel});
    Split(dir / "f", true);
    ASSERT_EQ(window.Boxes().size(), 1u);
    EXPECT_EQ(window.Boxes()[0].text,
              "   6 files of the set big.zip already exist in " + (dir / "f").string() +
                  "/ (big.zip.1, big.zip.2, big.zip.3, …): \t\n   a split of it did not "
                  "finish: replace them, or resume it? \t");
    EXPECT_EQ(window.Boxes()[0].style, BoxStyle::ReplaceResumeCancel | BoxStyle::QuestionIcon |
                                           BoxStyle::ThirdButtonDefault);
    EXPECT_THAT(Changed(before, Snapshot(dir / "f")), IsEmpty());

    const ino_t first = InodeOf(dir / "f" / "big.zip.1");
    window.Reset();
    window.AnswerWith({Answer::Resume});
    Split(dir / "f", true);
    EXPECT_TRUE(Completed());
    EXPECT_EQ(FilesIn(dir / "f"), FilesIn(dir / "ref"));
    EXPECT_EQ(InodeOf(dir / "f" / "big.zip.1"), first);
}

} // namespace
} // namespace ravelin::test
