// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/drive_info.h"
#include "core/files/file_kind.h"
#include "core/files/fragment_names.h"
#include "core/files/output_open.h"
#include "core/files/path_checks.h"
#include "core/files/state_folder.h"
#include "core/job/message_style.h"
#include "core/merge/merge_policy.h"
#include "core/split/split_policy.h"
#include "tests/support/job_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ravelin::test {
namespace {

// The folder made ready, and what is wrong told as a split tells it.
bool Prepared(Job& job) {
    return SplitPolicy(job).PathsAreGood(PrepareFragmentFolder(job));
}

namespace fs = std::filesystem;

TEST(IsDeviceName, ReservedNamesWithoutTheirLastExtension) {
    struct Case {
        const char* path;
        bool device;
        const char* last;
    } cases[] = {
        {"con.txt", true, "con.txt"},
        {"CON", true, "CON"},
        {"nul", true, "nul"},
        {"LPT9.DOC", true, "LPT9.DOC"},
        {"/data/con.txt", true, "con.txt"},
        {"/x/lpt1.zip", true, "lpt1.zip"},
        {"com1.x.y", false, "com1.x.y"},
        {"aux.tar.gz", false, "aux.tar.gz"},
        {"com10", false, "com10"},
        {"LPT0", false, "LPT0"},
        {"/data/.cfg", false, ".cfg"},
        {"", false, ""},
        {"/my.dir/file", false, "file"},
        {"/data/readme", false, "readme"},
        {"/data/big.zip", false, "big.zip"},
        {"prn.", true, "prn."},
    };
    for (const Case& c : cases) {
        std::string last = "unset";
        EXPECT_EQ(IsDeviceName(c.path, &last), c.device) << c.path;
        EXPECT_EQ(last, c.last) << c.path;
    }
    EXPECT_EQ(UpperCaseCopy("abc\xe4z9"), "ABC\xe4Z9");
}

TEST(DigitCount, CountsDecimalDigitsUpTo64Bits) {
    EXPECT_EQ(DigitCount(0), 1);
    EXPECT_EQ(DigitCount(9), 1);
    EXPECT_EQ(DigitCount(10), 2);
    EXPECT_EQ(DigitCount(4'294'967'295u), 10);
    EXPECT_EQ(DigitCount(UINT64_MAX), 20);
}

class FilesTest : public JobFixture {};

TEST_F(FilesTest, FragmentNames) {
    EXPECT_EQ(MakeFragmentName("/frag/", "big.zip", 3, 2), "/frag/big.zip.03");
    EXPECT_EQ(MakeFragmentName("/frag/", "big.zip", 123, 2), "/frag/big.zip.123");
    EXPECT_EQ(MakeFragmentName("/frag/", "big.zip", 1, 10), "/frag/big.zip.0000000001");
    EXPECT_EQ(MakeDiskFragmentName("/frag/", "readme", 10), "/frag/readme.10");
    EXPECT_EQ(MakeChecksumFileName("/frag/", "big.zip"), "/frag/big.zip.tal");
}

// The state folder holds what a resumed disk job trusts: it is made private where missing,
// and one that is a link, or that others may write to, is not used.
TEST_F(FilesTest, TheStateFolderIsMadePrivateAndOneOthersControlIsRefused) {
    int error = 0;
    EXPECT_FALSE(OpenStateFolder(false, error).valid());
    EXPECT_FALSE(fs::exists(Records())) << "a look for a record makes nothing";
    {
        const UniqueFd made = OpenStateFolder(true, error);
        ASSERT_TRUE(made.valid()) << ErrorText(error);
    }
    EXPECT_EQ(ModeOf(Records()), 0700u);

    ::chmod(Records().c_str(), 0777);
    EXPECT_FALSE(OpenStateFolder(true, error).valid());
    EXPECT_EQ(error, EPERM);
    fs::remove(Records());
    fs::create_directory(dir / "elsewhere");
    fs::create_directory_symlink(dir / "elsewhere", Records());
    EXPECT_FALSE(OpenStateFolder(true, error).valid());
    EXPECT_TRUE(error == ENOTDIR || error == ELOOP) << ErrorText(error);
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
    fs::remove(Records());

    // Without XDG_STATE_HOME, or with a relative one, the folder is under the home's
    // .local/state, made level by level.
    fs::create_directory(dir / "home");
    ::setenv("HOME", (dir / "home").c_str(), 1);
    for (const char* state : {static_cast<const char*>(nullptr), "relative/state"}) {
        if (state)
            ::setenv("XDG_STATE_HOME", state, 1);
        else
            ::unsetenv("XDG_STATE_HOME");
        EXPECT_TRUE(OpenStateFolder(true, error).valid()) << ErrorText(error);
        EXPECT_TRUE(fs::is_directory(dir / "home" / ".local" / "state" / "ravelin"));
        fs::remove_all(dir / "home" / ".local");
    }
}

TEST_F(FilesTest, FolderWithOrWithoutItsSlashGivesTheSameNames) {
    for (const std::string folder : {"/frag", "/frag/"}) {
        description.folder = folder;
        description.source = "/data/big.zip";
        Job& job = MakeJob();
        ASSERT_EQ(CheckJobPaths(job), PathFault::None);
        EXPECT_EQ(job.base, "big.zip");
        EXPECT_EQ(job.source, "/data/big.zip");
        EXPECT_EQ(MakeFragmentName(job.folder, job.base, 1, 1), "/frag/big.zip.1");
    }
}

TEST_F(FilesTest, PrepareMakesOneLevelForASplitAndNoneForAMerge) {
    fs::create_directory(dir / "new");
    const fs::path here = fs::current_path();
    description.source = "/data/big.zip";
    description.folder = (dir / "new" / "deeper").string();
    ASSERT_EQ(PrepareFragmentFolder(MakeJob()), PathFault::None);
    EXPECT_TRUE(fs::is_directory(dir / "new" / "deeper"));
    // The job names its files by their paths: the process stays where it was.
    EXPECT_EQ(fs::current_path(), here);

    description.kind = Direction::Merge;
    description.folder = (dir / "absent").string();
    window.AnswerWith({Answer::Ok});
    EXPECT_FALSE(Prepared(MakeJob()));
    EXPECT_THAT(window.Texts(),
                ::testing::ElementsAre("     Can't find the file fragments folder \t"));
    EXPECT_FALSE(fs::exists(dir / "absent"));
}

TEST_F(FilesTest, FolderThatCannotBeMadeIsReported) {
    // A file stands where the folder should be made.
    WriteFile(dir / "taken", "x");
    description.source = "/data/big.zip";
    description.folder = (dir / "taken").string();
    window.AnswerWith({Answer::Ok});
    Job& job = MakeJob();
    EXPECT_FALSE(Prepared(job));
    EXPECT_THAT(window.Texts(),
                ::testing::ElementsAre("     There was an error while creating/changing "
                                       "\t\n     the file fragments folder. \t"));
    // Not shown once a Stop has been confirmed.
    Control().cancelRequested = true;
    EXPECT_FALSE(Prepared(job));
    EXPECT_EQ(window.Boxes().size(), 1u);
}

// Opens `path` as the block loop opens a part: the open, then the policy's answer to each
// failure, until it is open or the policy gives up.
bool OpenAsTheLoopDoes(JobPolicy& policy, const fs::path& path, std::uint64_t part) {
    bool replace = false;
    for (;;) {
        const OpenedOutput opened = OpenEmptyOutput(AT_FDCWD, path.string(), replace);
        if (!opened.failure) return true;
        if (policy.OpenFailed(part, opened.failure, replace) != TransferPolicy::Decision::Retry)
            return false;
    }
}

TEST_F(FilesTest, AnOutputIsOpenedEmptyAfterAQuestionBeforeDataIsReplacedAndTellsWhyItCannot) {
    const fs::path empty = dir / "empty";
    WriteFile(empty, "");
    ::chmod(empty.c_str(), 0444); // replaced by a new file, whatever its mode
    Job& job = MakeJob();
    SplitPolicy fragments(job);
    MergePolicy target(job);
    EXPECT_TRUE(OpenAsTheLoopDoes(fragments, empty, 1));
    EXPECT_TRUE(window.Boxes().empty());

    const fs::path full = dir / "full";
    WriteFile(full, "data");
    window.AnswerWith({Answer::Cancel});
    EXPECT_FALSE(OpenAsTheLoopDoes(target, full, 1));
    EXPECT_EQ(window.Boxes().back().text, "   Can't create the target file: \t\n     File already "
                                          "exists \t\n   Do you want to try again?");
    EXPECT_EQ(ReadFile(full), "data");

    window.AnswerWith({Answer::Retry});
    EXPECT_TRUE(OpenAsTheLoopDoes(fragments, full, 7));
    EXPECT_EQ(window.Boxes().back().text, "   Error creating fragment file No 7: \t\n   File "
                                          "already exists \t\n   Do you want to try again?");
    EXPECT_EQ(fs::file_size(full), 0u);

    window.AnswerWith({Answer::Cancel});
    EXPECT_FALSE(OpenAsTheLoopDoes(fragments, dir / "no" / "such", 2));
    EXPECT_EQ(window.Boxes().back().text, "   Error creating fragment file No 2: \t\n   No such "
                                          "file or directory \t\n   Do you want to try again?");

    Control().cancelRequested = true; // a confirmed Stop gives up without a box
    EXPECT_FALSE(OpenAsTheLoopDoes(fragments, fs::path(full.string() + "x") / "y", 3));
    EXPECT_EQ(window.Boxes().size(), 3u);
}

// A name in a shared folder may be swapped for a link to a pipe or a device after it was looked
// at; opening a device has effects of its own, so what a link reaches is only opened once it is
// known to be a regular file. inotify tells whether it was opened at all.
TEST_F(FilesTest, OpenRegularAtOpensWhatALinkReachesOnlyWhenItIsARegularFile) {
    const fs::path regular = dir / "regular";
    WriteFile(regular, "bytes");
    const fs::path pipe = dir / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    fs::create_directory(dir / "folder");
    fs::create_symlink(regular, dir / "to-regular");
    fs::create_symlink(pipe, dir / "to-pipe");
    fs::create_symlink(dir / "folder", dir / "to-folder");
    fs::create_symlink(dir / "loop", dir / "loop");
    struct Case {
        const char* name;
        const fs::path* watched; // the file the name reaches, when it exists
        int error;               // 0: opens
    };
    const fs::path folder = dir / "folder";
    const Case cases[] = {
        {"regular", &regular, 0},
        {"to-regular", &regular, 0},
        {"pipe", nullptr, NotARegularFile}, // opened without waiting: no one but root makes devices
        {"to-pipe", &pipe, NotARegularFile},
        {"to-folder", &folder, EISDIR},
        {"loop", nullptr, ELOOP},
    };
    UniqueFd at = OpenFolderForLookups(dir.string());
    ASSERT_TRUE(at.valid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UniqueFd watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        ASSERT_TRUE(watch.valid());
        if (c.watched) {
            ASSERT_GE(::inotify_add_watch(watch.get(), c.watched->c_str(), IN_OPEN), 0);
        }
        struct stat info {};
        errno = 0;
        UniqueFd file = OpenRegularAt(at.get(), c.name, &info);
        const int error = errno;
        char events[4096];
        const bool opened = ::read(watch.get(), events, sizeof events) > 0;
        if (c.error == 0) {
            ASSERT_TRUE(file.valid());
            EXPECT_EQ(info.st_size, 5);
            char text[8] = {};
            EXPECT_EQ(::read(file.get(), text, sizeof text), 5);
            EXPECT_STREQ(text, "bytes");
        } else {
            EXPECT_FALSE(file.valid());
            EXPECT_EQ(error, c.error);
            EXPECT_FALSE(opened) << "what the name reaches was opened before it was refused";
        }
    }
}

TEST(DiskFreeBytes, CapsAndLooksAtTheNearestExistingFolder) {
    const std::uint64_t free = DiskFreeBytes("/tmp/this/does/not/exist/yet");
    EXPECT_GT(free, 0u);
    EXPECT_LE(free, 4'294'967'295u);
    EXPECT_EQ(DiskFreeBytes(""), 0u);
}

} // namespace
} // namespace ravelin::test
