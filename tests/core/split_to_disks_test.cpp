// SPDX-License-Identifier: GPL-3.0-or-later
// The split across disks on an ordinary folder. A file-size limit stands in for a disk that
// fills: every fragment file stops at the limit with EFBIG, after a short write, as a FAT
// stick stops a file at 4 GiB - 1.
#include "core/files/drive_info.h"
#include "core/files/file_io.h"
#include "core/job/message_style.h"
#include "core/job/start_directory.h"
#include "core/merge/merge_from_disks.h"
#include "core/split/split_to_disks.h"
#include "tests/support/box_texts.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/fragment_name.h"
#include "tests/support/job_fixture.h"
#include "tests/support/reference_sums.h"
#include "tests/support/system_call_faults.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace ravelin::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::string Changed = "   The source file has changed while it was being split. \t";

PromptReply KeepName(const PromptRequest& dialog) {
    return {PromptButton::Default, dialog.name, std::nullopt};
}

class SplitToDisksTest : public JobFixture {
  protected:
    void SetUp() override {
        JobFixture::SetUp();
        folder = dir / "drive";
        fs::create_directory(folder);
        window.onPrompt = KeepName;
    }

    fs::path MakeSource(std::size_t size) {
        const fs::path source = dir / "big.zip";
        WriteFile(source, PatternBytes(size, 7));
        return source;
    }

    void Split(const fs::path& source, bool remove = false, bool checksums = false) {
        Run(SplitToDisks, source, folder, 0, remove, checksums);
    }

    std::string Fragment(int n) { return ReadFile(folder / FragmentFileName("big.zip", n)); }

    fs::path folder;
};

TEST_F(SplitToDisksTest, ASourceThatFitsGivesFragmentOneAndTheChecksumFileBeside) {
    for (std::size_t size : {0u, 1u, 65536u, 200'000u}) {
        SCOPED_TRACE(size);
        fs::remove_all(folder);
        fs::create_directory(folder);
        const fs::path source = MakeSource(size);
        window.AnswerWith({Answer::Yes});
        Split(source, false, true);
        ASSERT_THAT(window.Texts(), ElementsAre(FloppyConfirmation));
        EXPECT_EQ(window.Boxes()[0].caption, "Confirmation - Ravelin");
        EXPECT_EQ(window.Boxes()[0].style,
                  BoxStyle::YesNo | BoxStyle::QuestionIcon | BoxStyle::SecondButtonDefault);
        EXPECT_TRUE(SameBytes(Fragment(1), ReadFile(source)));
        EXPECT_FALSE(fs::exists(folder / "big.zip.2"));
        EXPECT_TRUE(
            SameBytes(ReadFile(folder / "big.zip.tal"), ReferenceChecksumFile({ReadFile(source)})));
        const auto prompts = window.Prompts();
        ASSERT_EQ(prompts.size(), 1u);
        EXPECT_EQ(prompts[0].kind, PromptKind::ChangeDisk);
        EXPECT_EQ(prompts[0].line1, "Starting to split the source file into the fragments");
        EXPECT_EQ(prompts[0].line2, "Size left:  " + std::to_string(size / 1024) + " KB");
        EXPECT_EQ(prompts[0].name, (folder / "big.zip.1").string());
        EXPECT_TRUE(Completed());
        EXPECT_FALSE(Runner().Running());
        EXPECT_EQ(window.Unexpected(), 0);
        window.Reset();
        window.onPrompt = KeepName;
    }
}

struct FillCase {
    const char* what;
    rlim_t disk;        // bytes each "disk" takes of its fragment
    std::size_t source; // bytes to split
};

class SplitFillTest : public SplitToDisksTest, public ::testing::WithParamInterface<FillCase> {};

// Every fragment but the last holds exactly what its disk took, and together they give the
// source; the checksum pairs are those of the fragments as files, wherever the blocks broke.
TEST_P(SplitFillTest, EachFragmentHoldsWhatItsDiskTookAndNoByteIsLostOrDoubled) {
    const FillCase c = GetParam();
    const fs::path source = MakeSource(c.source);
    const std::string original = ReadFile(source);
    ::chmod(source.c_str(), 0640);
    window.AnswerWith({Answer::Yes});
    {
        FileSizeLimit limit(c.disk);
        Split(source, true, true);
    }
    EXPECT_THAT(window.Texts(), ElementsAre(FloppyConfirmation));
    const std::size_t count = (c.source + c.disk - 1) / c.disk;
    std::vector<std::string> fragments;
    std::string joined;
    for (std::size_t n = 1; n <= count; ++n) {
        fragments.push_back(Fragment(static_cast<int>(n)));
        joined += fragments.back();
        if (n < count) {
            EXPECT_EQ(fragments.back().size(), c.disk) << "fragment " << n;
        }
    }
    EXPECT_FALSE(fs::exists(folder / FragmentFileName("big.zip", count + 1)));
    EXPECT_TRUE(SameBytes(joined, original));
    EXPECT_TRUE(SameBytes(ReadFile(folder / "big.zip.tal"), ReferenceChecksumFile(fragments)));
    EXPECT_FALSE(fs::exists(source)); // removed last

    // One change-disk prompt per full disk, telling what is left after it.
    const auto prompts = window.Prompts();
    ASSERT_EQ(prompts.size(), count);
    for (std::size_t n = 1; n < count; ++n) {
        EXPECT_EQ(prompts[n].line1,
                  "Disk number  " + std::to_string(n) + "  is full, current fragment is saved.");
        EXPECT_EQ(prompts[n].line2,
                  "Size left:  " + std::to_string((c.source - n * c.disk) / 1024) + " KB");
        EXPECT_EQ(prompts[n].name, (folder / FragmentFileName("big.zip", n + 1)).string());
    }
    // Only the last fragment carries the source's permission bits.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    for (std::size_t n = 1; n <= count; ++n) {
        struct stat info {};
        ::stat((folder / FragmentFileName("big.zip", n)).c_str(), &info);
        EXPECT_EQ(info.st_mode & 0777, n == count ? 0640u : (0666u & ~mask)) << "fragment " << n;
    }
    EXPECT_TRUE(Completed());
    EXPECT_EQ(window.Unexpected(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Disks, SplitFillTest,
    ::testing::Values(
        // The disk fills inside a block at an odd offset: the rest starts the next fragment
        // unaligned, and the pairs must still count words from each fragment's start.
        FillCase{"odd", 100'001, 700'000},
        // Blocks end each disk exactly: the next block fails whole, every piece fails, and the
        // next fragment begins with that whole block.
        FillCase{"blocks", 3 * 65'536, 800'000},
        // One block per disk: each fragment after the first is one carried block.
        FillCase{"one block", 65'536, 300'000},
        // The last fragment ends with a short block of a few bytes.
        FillCase{"short last block", 70'000, 3 * 70'000 + 5}),
    [](const auto& info) {
        std::string name = info.param.what;
        for (char& ch : name)
            if (ch == ' ') ch = '_';
        return name;
    });

// A source of 4 GiB and more is counted whole: 32-bit sizes would see 100 KB of it.
// --digits names a disk set's fragments at that width too (3: 7-Zip's volumes), in the
// prompts, on the disks and in the manifest, and a merge named by fragment 1 reads them back.
TEST_F(SplitToDisksTest, DigitsNameTheDisksFragmentsAtTheirWidth) {
    const fs::path source = MakeSource(150'000);
    const std::string original = ReadFile(source);
    window.AnswerWith({Answer::Yes});
    description.digits = 3;
    {
        FileSizeLimit limit(64 * 1024);
        Split(source, false, true);
    }
    ASSERT_TRUE(Completed());
    const auto prompts = window.Prompts();
    ASSERT_EQ(prompts.size(), 3u);
    std::string joined;
    for (int n = 1; n <= 3; ++n) {
        const std::string name = "big.zip.00" + std::to_string(n);
        EXPECT_EQ(prompts[static_cast<std::size_t>(n - 1)].name, (folder / name).string());
        joined += ReadFile(folder / name);
        EXPECT_FALSE(fs::exists(folder / FragmentFileName("big.zip", n)));
    }
    EXPECT_TRUE(SameBytes(joined, original));
    const std::string manifest = ReadFile(folder / "big.zip.sha256");
    EXPECT_NE(manifest.find("  big.zip.001\n"), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("  big.zip.003\n"), std::string::npos) << manifest;

    window.Reset();
    // The three disks in turn, then "all are in".
    int asked = 0;
    window.onPrompt = [asked](const PromptRequest& d) mutable -> PromptReply {
        return {++asked <= 3 ? PromptButton::Default : PromptButton::Other, d.name, std::nullopt};
    };
    description = JobDescription{};
    description.fragmentBase = "big.zip";
    description.fragmentWidth = 3;
    description.exactWidth = true;
    const fs::path target = dir / "restored";
    Run(MergeFromDisks, target, folder, 0, false, true);
    EXPECT_TRUE(Completed());
    EXPECT_TRUE(SameBytes(ReadFile(target), original));
}

// Standard input spread over disks: each disk filled as a file's would be, the prompts saying
// that what is left is not known, the records written at the end.
TEST_F(SplitToDisksTest, StandardInputIsSpreadOverTheDisks) {
    const fs::path source = MakeSource(150'000);
    const std::string original = ReadFile(source);
    const int saved = ::dup(STDIN_FILENO);
    ASSERT_GE(saved, 0);
    {
        const UniqueFd data = OpenForReading(source.string());
        ASSERT_EQ(::dup2(data.get(), STDIN_FILENO), STDIN_FILENO);
    }
    window.AnswerWith({Answer::Yes});
    description.standardStream = true;
    description.fragmentBase = "big.zip";
    {
        FileSizeLimit limit(64 * 1024);
        Run(SplitToDisks, "-", folder, 0, false, true);
    }
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
    ASSERT_TRUE(Completed());
    const auto prompts = window.Prompts();
    ASSERT_EQ(prompts.size(), 3u);
    std::vector<std::string> fragments;
    std::string joined;
    for (int n = 1; n <= 3; ++n) {
        EXPECT_EQ(prompts[static_cast<std::size_t>(n - 1)].line2,
                  "Size left:  not known (standard input)");
        fragments.push_back(Fragment(n));
        joined += fragments.back();
    }
    EXPECT_TRUE(SameBytes(joined, original));
    EXPECT_TRUE(SameBytes(ReadFile(folder / "big.zip.tal"), ReferenceChecksumFile(fragments)));
    EXPECT_TRUE(fs::exists(folder / "big.zip.sha256"));
    EXPECT_TRUE(fs::exists(source)); // nothing is removed: the file was only standard input
}

TEST_F(SplitToDisksTest, ASourceOfFourGibibytesAndMoreIsCountedWhole) {
    const fs::path source = dir / "big.zip";
    WriteFile(source, "");
    fs::resize_file(source, (std::uint64_t{4} << 30) + 100 * 1024); // sparse: nothing stored
    int asked = 0;
    window.onPrompt = [&](const PromptRequest& d) -> PromptReply {
        return {++asked == 1 ? PromptButton::Default : PromptButton::Other, d.name,
                std::nullopt}; // Cancel after the first disk
    };
    window.AnswerWith({Answer::Yes});
    {
        FileSizeLimit limit(1 << 20);
        Split(source, true, true);
    }
    const auto prompts = window.Prompts();
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_EQ(prompts[0].line2, "Size left:  4194404 KB");
    EXPECT_EQ(prompts[1].line2, "Size left:  4193380 KB");
    EXPECT_EQ(fs::file_size(folder / "big.zip.1"), 1u << 20);
    EXPECT_TRUE(fs::exists(source));
}

TEST_F(SplitToDisksTest, ANameEditedInAPromptServesThatOneFragment) {
    const fs::path source = MakeSource(250'000);
    const std::string savedStart = StartDirectory;
    StartDirectory = dir.string();
    int asked = 0;
    window.onPrompt = [&](const PromptRequest& d) -> PromptReply {
        ++asked;
        if (asked == 2)
            return {PromptButton::Default, "drive/renamed.two",
                    std::nullopt}; // relative to where the program started
        return KeepName(d);
    };
    window.AnswerWith({Answer::Yes});
    {
        FileSizeLimit limit(100'000);
        Split(source);
    }
    StartDirectory = savedStart;
    const auto prompts = window.Prompts();
    ASSERT_EQ(prompts.size(), 3u);
    EXPECT_EQ(prompts[2].name, (folder / "big.zip.3").string());
    EXPECT_FALSE(fs::exists(folder / "big.zip.2"));
    EXPECT_TRUE(
        SameBytes(Fragment(1) + ReadFile(folder / "renamed.two") + Fragment(3), ReadFile(source)));
}

TEST_F(SplitToDisksTest, NothingIsMadeWhenTheUserDoesNotGoOn) {
    struct Case {
        const char* what;
        std::function<PromptReply(const PromptRequest&)> prompt;
        std::vector<Answer> answers;
        std::vector<std::string> texts;
    } cases[] = {
        {"Cancel at the first disk",
         [](const PromptRequest& d) {
             return PromptReply{PromptButton::Other, d.name, std::nullopt};
         },
         {},
         {}},
        {"Stop during the first prompt",
         [this](const PromptRequest& d) {
             Control().cancelRequested = true;
             return KeepName(d);
         },
         {},
         {}},
        {"No to the drive that is not removable", KeepName, {Answer::No}, {FloppyConfirmation}},
    };
    const fs::path source = MakeSource(5000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        window.Reset();
        window.onPrompt = c.prompt;
        for (Answer a : c.answers)
            window.AnswerWith({a});
        Split(source, true, true);
        EXPECT_EQ(window.Texts(), c.texts);
        EXPECT_EQ(window.Prompts().size(), 1u);
        EXPECT_TRUE(fs::is_empty(folder));
        EXPECT_TRUE(fs::exists(source));
        EXPECT_FALSE(Completed());
        EXPECT_FALSE(Control().cancelRequested);
        EXPECT_FALSE(Runner().Running());
        EXPECT_EQ(window.Finished(), 1);
    }
}

TEST_F(SplitToDisksTest, ASourceThatCannotBeOpenedIsSaidSo) {
    window.AnswerWith({Answer::Ok});
    Split(dir / "absent.zip");
    EXPECT_THAT(window.Texts(), ElementsAre("    Can't  open  the  source  file. \t"));
    EXPECT_EQ(window.Boxes()[0].style, BoxStyle::Ok | BoxStyle::StopIcon);
    EXPECT_TRUE(window.Prompts().empty());
}

// A source that shrinks would leave the count of bytes to store above 0 for ever, and one
// that grows would be cut short without a word: both end the job and keep the source.
TEST_F(SplitToDisksTest, ASourceThatChangesWhileItIsSplitEndsTheJobAndIsKept) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> change;
    } cases[] = {
        {"shrinks", [](const fs::path& s) { fs::resize_file(s, 100'000); }},
        {"grows", [](const fs::path& s) { fs::resize_file(s, 400'000); }},
        {"is emptied", [](const fs::path& s) { fs::resize_file(s, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder);
        fs::create_directory(folder);
        window.Reset();
        window.onPrompt = KeepName;
        const fs::path source = MakeSource(300'000);
        int reports = 0;
        window.onProgress = [&] {
            if (++reports == 2) c.change(source);
        };
        window.AnswerWith({Answer::Yes, Answer::Ok});
        Split(source, true, true);
        EXPECT_THAT(window.Texts(), ElementsAre(FloppyConfirmation, Changed));
        EXPECT_EQ(window.Boxes()[1].caption, ErrorBoxCaption);
        EXPECT_EQ(window.Boxes()[1].style, BoxStyle::Ok | BoxStyle::StopIcon);
        EXPECT_TRUE(fs::exists(source));
        EXPECT_FALSE(fs::exists(folder / "big.zip.tal"));
        EXPECT_FALSE(Completed());
        EXPECT_TRUE(GaveUpOnError());
        EXPECT_EQ(window.Unexpected(), 0);
    }
}

TEST_F(SplitToDisksTest, AStopDuringTheCopyEndsAtTheNextStopCheckAndKeepsTheFragments) {
    const fs::path source = MakeSource(500'000);
    // Stop is confirmed as the first block read for fragment 2 is shown; that block is still
    // written, and the check after the next read ends the job.
    window.onProgress = [&] {
        if (window.Status().find("Saving  fragment  number  2") != std::string::npos)
            Control().cancelRequested = true;
    };
    window.AnswerWith({Answer::Yes});
    {
        FileSizeLimit limit(150'000);
        Split(source, true, true);
    }
    EXPECT_THAT(window.Texts(), ElementsAre(FloppyConfirmation));
    EXPECT_EQ(Fragment(1).size(), 150'000u);
    EXPECT_TRUE(SameBytes(Fragment(1) + Fragment(2), ReadFile(source).substr(0, 4 * 65'536)));
    EXPECT_FALSE(fs::exists(folder / "big.zip.3"));
    EXPECT_FALSE(fs::exists(folder / "big.zip.tal"));
    EXPECT_TRUE(fs::exists(source));
    EXPECT_FALSE(Control().cancelRequested);
    EXPECT_FALSE(Completed());
}

// A disk taken out once the next one is asked for must hold its fragment: each fragment and
// its folder are flushed before that prompt, the last ones and the checksum file before the
// source is removed.
TEST_F(SplitToDisksTest, EachFragmentIsFlushedBeforeTheNextDiskIsAskedFor) {
    FaultScope faults;
    const fs::path source = MakeSource(250'000);
    const std::string at = folder.string() + "/";
    std::vector<std::vector<std::string>> seenAtPrompt;
    window.onPrompt = [&](const PromptRequest& d) {
        seenAtPrompt.push_back(Events());
        return KeepName(d);
    };
    window.AnswerWith({Answer::Yes});
    Faults().logging = true;
    {
        FileSizeLimit limit(100'000);
        Split(source, true, true);
    }
    Faults().logging = false;
    // The job's record, in the state folder, is synced once a fragment is on its disk and
    // before that disk may go: a resume trusts what it lists.
    const std::string records = Records().string();
    const auto onDrive = [&](std::vector<std::string> events) {
        std::erase_if(events, [&](const std::string& e) {
            return e.find(" " + records) != std::string::npos;
        });
        return events;
    };
    for (std::size_t prompt = 1; prompt < seenAtPrompt.size(); ++prompt) {
        ASSERT_FALSE(seenAtPrompt[prompt].empty());
        const std::string& last = seenAtPrompt[prompt].back();
        EXPECT_EQ(last.rfind("fsync " + records + "/split-", 0), 0u) << last;
        EXPECT_TRUE(last.ends_with(".partial")) << last;
    }
    ASSERT_EQ(seenAtPrompt.size(), 3u);
    EXPECT_THAT(seenAtPrompt[0], IsEmpty());
    EXPECT_THAT(onDrive(seenAtPrompt[1]),
                ElementsAre("fsync " + at + "big.zip.1", "fsync " + folder.string()));
    EXPECT_THAT(onDrive(seenAtPrompt[2]),
                ElementsAre("fsync " + at + "big.zip.1", "fsync " + folder.string(),
                            "fsync " + at + "big.zip.2", "fsync " + folder.string()));
    const auto events = onDrive(Events());
    ASSERT_GE(events.size(), 4u);
    EXPECT_THAT(std::vector<std::string>(events.end() - 7, events.end()),
                ElementsAre("fsync " + at + "big.zip.3", "fsync " + folder.string(),
                            "fsync " + at + "big.zip.tal", "fsync " + folder.string(),
                            "fsync " + at + "big.zip.sha256.tmp", "fsync " + folder.string(),
                            "unlink " + source.string()));
}

// A flush that fails means the disk may not hold what was written to it: the job ends
// before the user is told to take the disk out, and the source stays.
TEST_F(SplitToDisksTest, AFragmentThatCannotBeFlushedEndsTheJobBeforeTheNextPrompt) {
    FaultScope faults;
    const fs::path source = MakeSource(250'000);
    Faults().onFsync = [](int fd) { return PathOf(fd).ends_with("big.zip.1") ? EIO : 0; };
    window.AnswerWith({Answer::Yes, Answer::Ok});
    {
        FileSizeLimit limit(100'000);
        Split(source, true, true);
    }
    EXPECT_THAT(window.Texts(),
                ElementsAre(FloppyConfirmation, "   Error saving data to file fragment: \t\n   "
                                                "Input/output error \t"));
    EXPECT_EQ(window.Boxes()[1].style, BoxStyle::Ok | BoxStyle::StopIcon);
    EXPECT_EQ(window.Prompts().size(), 1u);
    EXPECT_FALSE(fs::exists(folder / "big.zip.2"));
    EXPECT_TRUE(fs::exists(source));
    EXPECT_FALSE(Completed());
}

TEST(DiskFullTest, TheFullDeviceErrorsAreToldApartFromOthers) {
    struct Case {
        int error;
        bool full;
    } cases[] = {{ENOSPC, true},  {EDQUOT, true}, {EFBIG, true}, {EIO, false},
                 {EACCES, false}, {EROFS, false}, {EINTR, false}};
    for (const Case& c : cases)
        EXPECT_EQ(MeansDiskFull(c.error), c.full) << c.error;
}

} // namespace
} // namespace ravelin::test
