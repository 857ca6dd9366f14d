// SPDX-License-Identifier: GPL-3.0-or-later
// Hostile and broken layouts, met by root in folders that an unprivileged user fills: links
// planted where the job writes, pipes and devices where it reads, set-user-ID fragments, a
// source replaced under a split, closes that fail. Each case checks what the user is told and
// that nothing but the job's own files changed.
#include "core/checksum/checksum_file.h"
#include "core/checksum/fragment_sum_list.h"
#include "core/files/file_io.h"
#include "core/job/message_style.h"
#include "core/merge/merge_from_folder.h"
#include "core/recovery/par2_repair.h"
#include "core/split/split_to_disks.h"
#include "core/split/split_to_folder.h"
#include "tests/support/box_texts.h"
#include "tests/support/deadline.h"
#include "tests/support/file_snapshot.h"
#include "tests/support/job_fixture.h"
#include "tests/support/reference_sums.h"
#include "tests/support/system_call_faults.h"
#include "tests/support/test_user.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <linux/falloc.h>
#include <mutex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ravelin::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::string NotRegular = "Not a regular file";

std::string CantOpenFragment(int number, const std::string& reason) {
    return "     Can't open the file fragment  No " + std::to_string(number) + " \t\n     " +
           reason + " ";
}
std::string CantCreateTarget(const std::string& reason) {
    return "   Can't create the target file: \t\n     " + reason +
           " \t\n   Do you want to try "
           "again?";
}
const std::string SourceChanged = "    Can't remove the source file: \t\n    The file was changed "
                                  "or replaced while it was being split \t";

class HostileInputTest : public JobFixture {
  protected:
    void SetUp() override {
        JobFixture::SetUp();
        if (!user.Made()) GTEST_SKIP() << "needs root, and an unprivileged user made for the test";
        ::chmod(dir.c_str(), 0755);
        frag = dir / "frag";
        outside = dir / "outside";
        target = dir / "restored" / "big.zip";
        for (const fs::path& d : {frag, outside, dir / "restored"}) {
            fs::create_directory(d);
            GiveTo(d, user);
        }
    }

    // Fragments of big.zip, each owned by the user.
    void MakeSet(const std::vector<std::string>& fragments, unsigned mode = 0644) {
        for (std::size_t i = 0; i < fragments.size(); ++i) {
            const fs::path name = frag / ("big.zip." + std::to_string(i + 1));
            WriteFile(name, fragments[i]);
            ::chmod(name.c_str(), mode);
            GiveTo(name, user);
        }
    }

    void Merge(bool remove = false) {
        description.kind = Direction::Merge;
        Run(MergeFromFolder, target, frag, 0, remove, false);
    }

    void Split(const fs::path& source, bool remove = false, std::uint64_t bytes = 1024) {
        description.kind = Direction::Split;
        Run(SplitToFolder, source, frag, bytes, remove, false);
    }

    TestUser user;
    fs::path frag, outside, target;
    FaultScope faults;
};

// ---------------------------------------------------------------------------------------------
// What a merge meets at its target's name, and at a fragment's.

struct Layout {
    const char* name;
    std::function<void(const fs::path& at, const fs::path& outside)> plant;
    std::string reason; // the reason the box gives
};

std::vector<Layout> PlantedThings() {
    return {
        {"a character device",
         [](const fs::path& at, const fs::path&) {
             ASSERT_EQ(::mknod(at.c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
         },
         NotRegular},
        {"a FIFO",
         [](const fs::path& at, const fs::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0666), 0); },
         NotRegular},
        {"a folder", [](const fs::path& at, const fs::path&) { fs::create_directory(at); },
         "Is a directory"},
    };
}

TEST_F(HostileInputTest, ATargetThatIsNoRegularFileIsRefusedAndLeftAlone) {
    MakeSet({"one", "two"});
    for (const Layout& layout : PlantedThings()) {
        SCOPED_TRACE(layout.name);
        window.Reset();
        fs::remove_all(target);
        layout.plant(target, outside);
        GiveTo(target, user);
        const auto before = Snapshot(dir);
        window.AnswerWith(
            {Answer::Retry, Answer::Cancel}); // Retry looks again and never removes it
        Merge(true);
        EXPECT_THAT(window.Texts(),
                    ElementsAre(CantCreateTarget(layout.reason), CantCreateTarget(layout.reason)));
        EXPECT_THAT(Changed(before, Snapshot(dir)), IsEmpty());
        EXPECT_FALSE(Completed());
    }
}

TEST_F(HostileInputTest, AFragmentThatIsNoRegularFileOrCannotBeOpenedEndsTheMergeBeforeTheTarget) {
    std::vector<Layout> layouts = PlantedThings();
    layouts.push_back(
        {"a link in a loop",
         [](const fs::path& at, const fs::path&) { fs::create_symlink(at.filename(), at); },
         "Too many levels of symbolic links"});
    layouts.push_back(
        {"a link that leads nowhere",
         [](const fs::path& at, const fs::path& out) { fs::create_symlink(out / "gone", at); },
         "No such file or directory"});
    for (int number : {1, 2}) {
        for (const Layout& layout : layouts) {
            SCOPED_TRACE(std::string(layout.name) + " as fragment " + std::to_string(number));
            window.Reset();
            fs::remove_all(frag);
            fs::create_directory(frag);
            MakeSet({"one", "two", "three"});
            const fs::path planted = frag / ("big.zip." + std::to_string(number));
            fs::remove(planted);
            layout.plant(planted, outside);
            GiveTo(planted, user);
            const auto before = Snapshot(dir);
            window.AnswerWith({Answer::Ok});
            Merge(true);
            EXPECT_THAT(window.Texts(), ElementsAre(CantOpenFragment(number, layout.reason)));
            EXPECT_THAT(Changed(before, Snapshot(dir)), IsEmpty()); // no target, nothing removed
            EXPECT_FALSE(Completed());
        }
    }
}

// The survey found a regular fragment 2; while fragment 1 is copied it is replaced. The open
// does not look at the name first, so what it opened must be refused from the descriptor:
// the pipe without waiting for a writer, the device and the folder without a byte read.
TEST_F(HostileInputTest, AFragmentReplacedAfterTheSurveyIsRefusedByItsOpen) {
    // The swap is planted in the pread of fragment 1, which only the plain way calls; a batch
    // opens fragment 2 with it.
    description.batchedReads = false;
    for (const Layout& layout : PlantedThings()) {
        SCOPED_TRACE(layout.name);
        window.Reset();
        fs::remove_all(frag);
        fs::create_directory(frag);
        fs::remove(target);
        fs::remove(target.string() + ".partial");
        MakeSet({"one", "two", "three"});
        const fs::path first = frag / "big.zip.1";
        const fs::path planted = frag / "big.zip.2";
        const auto before = Snapshot(dir);
        bool done = false;
        {
            std::lock_guard lock(Faults().mutex);
            Faults().onRead = [&](int fd, std::uint64_t, std::size_t&, bool) {
                if (!done && PathOf(fd) == first.string()) {
                    done = true;
                    fs::remove(planted);
                    layout.plant(planted, outside);
                }
                return 0;
            };
        }
        window.AnswerWith({Answer::Ok});
        Merge();
        {
            std::lock_guard lock(Faults().mutex);
            Faults().onRead = nullptr;
        }
        EXPECT_TRUE(done);
        EXPECT_THAT(window.Texts(), ElementsAre(CantOpenFragment(2, layout.reason)));
        EXPECT_FALSE(Completed());
        // The merge's record stays beside the target it did not finish.
        EXPECT_THAT(Changed(before, Snapshot(dir)),
                    ElementsAre("frag/big.zip.2", "restored/big.zip", "restored/big.zip.partial"));
        EXPECT_EQ(ReadFile(target), "one"); // nothing of what took fragment 2's name
    }
}

// As the user who planted the set: a fragment only root could read is no end of the set.
TEST_F(HostileInputTest, AFragmentTheUserMayNotReadIsAnErrorNotTheEndOfTheSet) {
    MakeSet({"one", "two", "three"});
    ::chmod((frag / "big.zip.2").c_str(), 0);
    const auto before = Snapshot(dir);
    window.AnswerWith({Answer::Ok});
    {
        const ActingAs acting(user);
        ASSERT_TRUE(acting.Acting());
        Merge(true);
    }
    EXPECT_THAT(window.Texts(), ElementsAre(CantOpenFragment(2, "Permission denied")));
    EXPECT_THAT(Changed(before, Snapshot(dir)), IsEmpty());
    EXPECT_FALSE(Completed());
}

// A large set is looked over by several threads at once, in runs of names: a refused fragment
// deep in it still ends the merge before the target is made, and where two are refused the box
// names the first, whichever thread came to the other one sooner. A missing name there ends the
// set as it does anywhere.
TEST_F(HostileInputTest, ARefusedFragmentDeepInALargeSetIsToldBeforeAnythingIsAppended) {
    const std::vector<std::string> set(1200, "x");
    struct Case {
        const char* name;
        std::vector<int> refused; // each a folder at the name
        int told;
    };
    for (const Case& c :
         {Case{"in a large window", {700}, 700}, Case{"two in one window", {900, 640}, 640},
          Case{"the last", {1200}, 1200}}) {
        SCOPED_TRACE(c.name);
        window.Reset();
        fs::remove_all(frag);
        fs::create_directory(frag);
        MakeSet(set);
        for (int number : c.refused) {
            const fs::path planted = frag / ("big.zip." + std::to_string(number));
            fs::remove(planted);
            fs::create_directory(planted);
        }
        const auto before = Snapshot(dir);
        window.AnswerWith({Answer::Ok});
        Merge(true);
        EXPECT_THAT(window.Texts(), ElementsAre(CantOpenFragment(c.told, "Is a directory")));
        EXPECT_THAT(Changed(before, Snapshot(dir)), IsEmpty());
        EXPECT_FALSE(Completed());
    }
    // Fragment 800 missing: the set is 1 to 799, and the later ones are a gap to be told of.
    window.Reset();
    fs::remove_all(frag);
    fs::create_directory(frag);
    MakeSet(set);
    fs::remove(frag / "big.zip.800");
    window.AnswerWith({Answer::Ok});
    Merge();
    EXPECT_EQ(Outcome().fragments, 799u);
    EXPECT_EQ(ReadFile(target), std::string(799, 'x'));
    ASSERT_EQ(window.Texts().size(), 1u);
    EXPECT_NE(window.Texts()[0].find("800"), std::string::npos) << window.Texts()[0];
}

struct LinkCase {
    const char* name;
    std::function<fs::path(const fs::path& outside)> makeTarget; // what the link points to
};

std::vector<LinkCase> LinkTargets() {
    return {
        {"a link that leads nowhere", [](const fs::path& out) { return out / "planted"; }},
        {"a link to a read-only file",
         [](const fs::path& out) {
             WriteFile(out / "readonly", "root's own");
             ::chmod((out / "readonly").c_str(), 0444);
             return out / "readonly";
         }},
        {"a link into a folder the user cannot write",
         [](const fs::path& out) {
             fs::create_directory(out / "locked");
             ::chmod((out / "locked").c_str(), 0555);
             return out / "locked" / "new";
         }},
    };
}

// A link where the job writes is a file with data: Cancel keeps it and what it points to, as
// they were; Retry removes the link alone and writes a file of the job's own there.
TEST_F(HostileInputTest, ALinkAtTheTargetsNameIsNeverWrittenThrough) {
    const std::string whole = "onetwo";
    for (const LinkCase& c : LinkTargets()) {
        for (Answer answer : {Answer::Cancel, Answer::Retry}) {
            SCOPED_TRACE(std::string(c.name) + (answer == Answer::Retry ? ", Retry" : ", Cancel"));
            window.Reset();
            fs::remove_all(frag);
            fs::create_directory(frag);
            MakeSet({"one", "two"});
            fs::remove_all(outside);
            fs::create_directory(outside);
            fs::remove(target);
            fs::create_symlink(c.makeTarget(outside), target);
            GiveTo(target, user);
            const auto before = Snapshot(dir);
            window.AnswerWith({answer});
            Merge();
            EXPECT_THAT(window.Texts(), ElementsAre(CantCreateTarget("File already exists")));
            const auto after = Snapshot(dir);
            if (answer == Answer::Cancel) {
                EXPECT_THAT(Changed(before, after), IsEmpty());
            } else {
                EXPECT_THAT(Changed(before, after), ElementsAre("restored/big.zip"));
                EXPECT_FALSE(fs::is_symlink(target));
                EXPECT_EQ(ReadFile(target), whole);
            }
        }
    }
}

TEST_F(HostileInputTest, ALinkAtAFragmentsNameIsNeverWrittenThrough) {
    const fs::path source = dir / "big.zip";
    for (const LinkCase& c : LinkTargets()) {
        SCOPED_TRACE(c.name);
        window.Reset();
        fs::remove_all(frag);
        fs::create_directory(frag);
        fs::remove_all(outside);
        fs::create_directory(outside);
        WriteFile(source, PatternBytes(3000));
        fs::create_symlink(c.makeTarget(outside), frag / "big.zip.2");
        GiveTo(frag / "big.zip.2", user);
        const auto before = Snapshot(dir);
        window.AnswerWith({Answer::Cancel});
        Split(source, true);
        // A link at a fragment's name is a file of the set in the way: asked about before the
        // first fragment, and Cancel leaves everything, the link and what it points to, as it was.
        ASSERT_EQ(window.Texts().size(), 1u);
        EXPECT_THAT(window.Texts()[0], ::testing::HasSubstr("(big.zip.2): \t\n   replace it?"));
        EXPECT_THAT(Changed(before, Snapshot(dir)), ::testing::IsEmpty());
        EXPECT_FALSE(Completed());
    }
}

TEST_F(HostileInputTest, ASourceThatIsNoRegularFileIsRefusedBeforeAnyFragment) {
    for (const Layout& layout : PlantedThings()) {
        SCOPED_TRACE(layout.name);
        window.Reset();
        const fs::path source = dir / "source";
        fs::remove_all(source);
        fs::remove_all(frag); // not even the fragment folder is made
        layout.plant(source, outside);
        GiveTo(source, user);
        const auto before = Snapshot(dir);
        window.AnswerWith({Answer::Ok});
        Split(source, true); // a FIFO with no writer: this would wait for ever if it blocked
        EXPECT_THAT(window.Texts(),
                    ElementsAre("   Error opening source file: \t\n   " + layout.reason));
        EXPECT_THAT(Changed(before, Snapshot(dir)), IsEmpty());
        EXPECT_FALSE(Completed());
    }
}

// Root joining a user's set-user-ID fragments makes no set-user-ID file of root; a split
// passes the read, write and execute bits on and nothing more.
TEST_F(HostileInputTest, SetUserIdAndStickyBitsAreNeverPassedOn) {
    MakeSet({"one", "two"}, 04755);
    for (const fs::path& f : {frag / "big.zip.1", frag / "big.zip.2"})
        ::chmod(f.c_str(), 06755 | S_ISVTX);
    auto before = Snapshot(dir);
    Merge();
    EXPECT_EQ(ModeOf(target), 0755u);
    EXPECT_EQ(ReadFile(target), "onetwo");
    EXPECT_THAT(Changed(before, Snapshot(dir)), ElementsAre("restored/big.zip"));

    const fs::path source = dir / "suid";
    WriteFile(source, PatternBytes(3000));
    ::chmod(source.c_str(), 06750);
    GiveTo(source, user);
    fs::remove_all(frag);
    before = Snapshot(dir);
    Split(source);
    for (const auto& entry : fs::directory_iterator(frag))
        EXPECT_EQ(ModeOf(entry.path()), 0750u) << entry.path();
    EXPECT_THAT(Changed(before, Snapshot(dir)),
                ElementsAre("frag", "frag/suid.1", "frag/suid.2", "frag/suid.3"));
}

// The first merge with removal took the fragments; the second finds none and must not touch
// the only copy, whatever the answer to a question about it would have been.
TEST_F(HostileInputTest, ARepeatedMergeKeepsTheTargetItMadeBefore) {
    MakeSet({"one", "two"});
    Merge(true);
    ASSERT_EQ(ReadFile(target), "onetwo");
    ASSERT_TRUE(fs::is_empty(frag));
    const auto before = Snapshot(dir);
    window.AnswerWith({Answer::Ok});
    Merge(true);
    EXPECT_THAT(window.Texts(), ElementsAre("    Can't find the first fragment \t "));
    EXPECT_THAT(Changed(before, Snapshot(dir)), IsEmpty());
}

// ---------------------------------------------------------------------------------------------
// A source that is not what was split by the time it would be removed.

TEST_F(HostileInputTest, ASourceReplacedOrGrownDuringTheSplitIsKept) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& source, const fs::path& other)> meddle;
    } cases[] = {
        {"another file renamed onto it",
         [](const fs::path& source, const fs::path& other) { fs::rename(other, source); }},
        {"bytes appended to it",
         [](const fs::path& source, const fs::path&) {
             const int fd = ::open(source.c_str(), O_WRONLY | O_APPEND);
             ASSERT_GE(fd, 0);
             ASSERT_EQ(::write(fd, "tail", 4), 4);
             ::close(fd);
         }},
        // Size and mtime as they were: only the change time tells.
        {"rewritten in place, its time set back",
         [](const fs::path& source, const fs::path&) { RewriteKeepingSizeAndTime(source); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.Reset();
        fs::remove_all(frag);
        const fs::path source = dir / "big.zip";
        const fs::path other = outside / "other";
        // Three blocks of the split, one fragment each: the meddling comes with the second,
        // so a tail grown then is still planned as a block of its own.
        WriteFile(source, PatternBytes(3 * SplitBlockSize));
        WriteFile(other, "the user's other file");
        for (const fs::path& f : {source, other})
            GiveTo(f, user);
        const auto before = Snapshot(dir);
        bool done = false;
        {
            std::lock_guard lock(Faults().mutex);
            Faults().onRead = [&](int fd, std::uint64_t offset, std::size_t&, bool) {
                if (!done && offset > 0 && PathOf(fd) == source.string()) {
                    done = true;
                    c.meddle(source, other);
                }
                return 0;
            };
        }
        window.AnswerWith({Answer::Ok});
        Split(source, true, SplitBlockSize);
        {
            std::lock_guard lock(Faults().mutex);
            Faults().onRead = nullptr;
        }
        EXPECT_TRUE(done);
        EXPECT_THAT(window.Texts(), ElementsAre(SourceChanged));
        EXPECT_TRUE(fs::exists(source));
        EXPECT_TRUE(GaveUpOnError()); // the exit status says so
        // The job made its fragments; the rest is what the meddling did.
        // The record of an unfinished set stays: the set holds the file neither as it was nor
        // as it is.
        std::vector<std::string> expected{"big.zip",        "frag",
                                          "frag/big.zip.1", "frag/big.zip.2",
                                          "frag/big.zip.3", "frag/big.zip.partial"};
        if (c.name == cases[0].name) expected.push_back("outside/other");
        if (c.name == cases[1].name) expected.push_back("frag/big.zip.4"); // the grown tail
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Changed(before, Snapshot(dir)), expected);
    }
}

// A source that cannot be removed is said so in both modes, and keeps its permission bits.
TEST_F(HostileInputTest, ASourceThatCannotBeRemovedIsToldAndKeepsItsMode) {
    const fs::path source = dir / "big.zip";
    const std::string cantRemove =
        "    Can't remove the source file: \t\n    Device or resource busy \t";
    for (bool disks : {false, true}) {
        SCOPED_TRACE(disks ? "across disks" : "into a folder");
        window.Reset();
        fs::remove_all(frag);
        fs::create_directory(frag);
        WriteFile(source, PatternBytes(3000));
        ::chmod(source.c_str(), 0444);
        GiveTo(source, user);
        const auto before = Snapshot(dir);
        {
            std::lock_guard lock(Faults().mutex);
            // By value: the hook outlives this test body, to the fixture's own clean-up.
            Faults().onUnlink = [source](const std::string& path) {
                return path == source.string() ? EBUSY : 0;
            };
        }
        if (disks) {
            window.onPrompt = [](const PromptRequest& d) {
                return PromptReply{PromptButton::Default, d.name, std::nullopt};
            };
            window.AnswerWith({Answer::Yes, Answer::Ok});
            description.kind = Direction::Split;
            Run(SplitToDisks, source, frag, 0, true, false);
            EXPECT_THAT(window.Texts(), ElementsAre(FloppyConfirmation, cantRemove));
        } else {
            window.AnswerWith({Answer::Ok});
            Split(source, true);
            EXPECT_THAT(window.Texts(), ElementsAre(cantRemove));
        }
        EXPECT_TRUE(fs::exists(source));
        EXPECT_EQ(ModeOf(source), 0444u);
        EXPECT_TRUE(GaveUpOnError()); // no success in the exit status
        // One disk holds the whole source; a folder takes fragments of 1024 bytes.
        const std::vector<std::string> made =
            disks ? std::vector<std::string>{"frag/big.zip.1"}
                  : std::vector<std::string>{"frag/big.zip.1", "frag/big.zip.2", "frag/big.zip.3"};
        EXPECT_EQ(Changed(before, Snapshot(dir)), made);
    }
}

// Without the checksum file nothing else would show that fragment 2 was cut short.
TEST_F(HostileInputTest, AShortFragmentInTheMiddleOfASetIsAWarningWithoutChecksums) {
    const std::string warning = "   The file fragment No 2 is shorter than the first one: \t\n "
                                "  the set may be damaged or mixed with another. \t";
    MakeSet({"one", "tw", "three", "x"});
    const auto before = Snapshot(dir);
    window.AnswerWith({Answer::Ok});
    Merge();
    EXPECT_THAT(Changed(before, Snapshot(dir)), ElementsAre("restored/big.zip"));
    EXPECT_THAT(window.Texts(), ElementsAre(warning));
    EXPECT_EQ(window.Boxes()[0].style, BoxStyle::Ok | BoxStyle::InformationIcon);
    EXPECT_EQ(ReadFile(target), "onetwthreex");
    EXPECT_TRUE(Completed());
    EXPECT_FALSE(GaveUpOnError());

    // A short last fragment is how every set ends.
    window.Reset();
    fs::remove(target);
    fs::remove(frag / "big.zip.4");
    WriteFile(frag / "big.zip.2", "two");
    Merge();
    EXPECT_THAT(window.Boxes(), IsEmpty());
}

// A merge killed outright before its first write leaves an empty target that still holds the
// room set aside for it; the next run gives that room back.
TEST_F(HostileInputTest, RoomLeftBehindByAKilledMergeIsGivenBackByTheNextRun) {
    MakeSet({"one", "two"});
    {
        const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        const int set = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, 8 << 20);
        ::close(fd);
        if (set != 0) GTEST_SKIP() << "no fallocate on this file system";
    }
    GiveTo(target, user);
    const auto before = Snapshot(dir);
    Merge();
    EXPECT_THAT(Changed(before, Snapshot(dir)), ElementsAre("restored/big.zip"));
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(ReadFile(target), "onetwo");
    EXPECT_LT(info.st_blocks * 512, 1 << 20);
}

// ---------------------------------------------------------------------------------------------
// A close that fails is a failed write of that file.

TEST_F(HostileInputTest, AFailedCloseIsTheWriteErrorOfThatFile) {
    const fs::path source = dir / "big.zip";
    const std::string bytes = PatternBytes(3000);
    auto failCloseOf = [](const fs::path& path) {
        std::lock_guard lock(Faults().mutex);
        Faults().onClose = [path](const std::string& closed) {
            return closed == path.string() ? EIO : 0;
        };
    };

    WriteFile(source, bytes);
    GiveTo(source, user);
    auto before = Snapshot(dir);
    failCloseOf(frag / "big.zip.2");
    window.AnswerWith({Answer::Ok});
    Split(source, true);
    // No fragment after it is made; it stays, as after any failed write, for the user to see.
    // The record says the set is unfinished.
    EXPECT_THAT(Changed(before, Snapshot(dir)),
                ElementsAre("frag/big.zip.1", "frag/big.zip.2", "frag/big.zip.partial"));
    EXPECT_THAT(window.Texts(),
                ElementsAre("   Error saving data to file fragment: \t\n   Input/output error \t"));
    EXPECT_EQ(ReadFile(source), bytes); // not removed
    EXPECT_FALSE(fs::exists(frag / "big.zip.3"));
    EXPECT_FALSE(Completed());

    window.Reset();
    fs::remove_all(frag);
    fs::create_directory(frag);
    MakeSet({"one", "two"});
    before = Snapshot(dir);
    failCloseOf(target);
    window.AnswerWith({Answer::Ok});
    Merge();
    EXPECT_THAT(Changed(before, Snapshot(dir)),
                ElementsAre("restored/big.zip", "restored/big.zip.partial"));
    EXPECT_THAT(window.Texts(),
                ElementsAre("   Error saving data to target file: \t\n   Input/output error \t"));
    EXPECT_FALSE(Completed());

    window.Reset();
    fs::remove_all(frag);
    failCloseOf(frag / "big.zip.tal");
    window.AnswerWith({Answer::Ok});
    description.kind = Direction::Split;
    Run(SplitToFolder, source, frag, 1024, false, true);
    EXPECT_THAT(window.Texts(), ElementsAre("   Error saving the file of checksums: \t\n   Ошибка "
                                            "записи в файл \t"));
    EXPECT_FALSE(fs::exists(frag / "big.zip.tal"));
}

// ---------------------------------------------------------------------------------------------
// A checksum file far larger than any set: refused from its length, never read into memory.

// A checksum file of this many bytes: the magic, holes, and with `rightLength` its own
// length stored in the last four bytes (it fits those only below 4 GiB). Sparse, so that it
// costs no room.
void PlantChecksumFile(const fs::path& path, std::uint64_t length, bool rightLength) {
    WriteFile(path, std::string("TALLIES\0\0", 9));
    fs::resize_file(path, rightLength ? length - 4 : length);
    if (!rightLength) return;
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    const auto stored = static_cast<std::uint32_t>(length);
    const unsigned char tail[4] = {
        static_cast<unsigned char>(stored), static_cast<unsigned char>(stored >> 8),
        static_cast<unsigned char>(stored >> 16), static_cast<unsigned char>(stored >> 24)};
    ASSERT_EQ(::write(fd, tail, 4), 4);
    ::close(fd);
}

// Runs `body` in a child process whose address space is limited to 256 MiB; true when it
// returned true there, false when it returned false or the limit killed it.
bool UnderAMemoryLimit(const std::function<bool()>& body, std::string& how) {
    const pid_t child = ::fork();
    if (child == 0) {
        const rlimit limit{256u << 20, 256u << 20};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(2);
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    if (const ::testing::AssertionResult ended =
            WaitForExit("the child under a memory limit", child, &status);
        !ended) {
        how = ended.message();
        return false;
    }
    how = WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                            : "killed by signal " + std::to_string(WTERMSIG(status));
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// 16 GiB whose last four bytes cannot hold its length; 3.2 GB of pairs with a right stored
// length, which only the count of fragments refuses.
struct HugeChecksumFile {
    const char* name;
    std::uint64_t length;
    bool rightLength;
};
const HugeChecksumFile HugeChecksumFiles[] = {
    {"a wrong stored length", (16ull << 30) + 13, false},
    {"a count far beyond the fragments", 13 + 8ull * 400'000'000, true},
};

TEST(ChecksumFileLimits, AHugeOrOvercountedFileIsRefusedUnderAMemoryLimit) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer reserves more address space than the limit allows";
#endif
    const fs::path folder =
        fs::temp_directory_path() / ("ravelin-sums-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    for (const HugeChecksumFile& c : HugeChecksumFiles) {
        SCOPED_TRACE(c.name);
        const fs::path path = folder / "sums.tal";
        PlantChecksumFile(path, c.length, c.rightLength);
        std::string how;
        EXPECT_TRUE(UnderAMemoryLimit(
            [&] {
                FragmentSumList list;
                return ReadControlSumFile(list, path.string(), MostStoredPairs(3)) ==
                           ChecksumFileResult::WrongFormat &&
                       list.Count() == 0;
            },
            how))
            << how;
    }
    fs::remove_all(folder);
}

// Through the merge: the target is whole and the user is told that the checksum file is
// broken, in a moment and within the memory limit; nothing else changes.
TEST_F(HostileInputTest, AMergeRefusesAHugeChecksumFileUnderAMemoryLimit) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer reserves more address space than the limit allows";
#endif
    MakeSet({"one", "two", "three"});
    const std::string broken = "Error reading the file of checksums: \t\n" +
                               std::string(ChecksumFileErrorText(ChecksumFileResult::WrongFormat));
    for (const HugeChecksumFile& c : HugeChecksumFiles) {
        SCOPED_TRACE(c.name);
        fs::remove(target);
        const fs::path sums = frag / "big.zip.tal";
        PlantChecksumFile(sums, c.length, c.rightLength);
        GiveTo(sums, user);
        const auto before = Snapshot(dir);
        std::string how;
        EXPECT_TRUE(UnderAMemoryLimit(
            [&] {
                window.AnswerWith({Answer::Ok});
                description.kind = Direction::Merge;
                Run(MergeFromFolder, target, frag, 0, false, true);
                const auto texts = window.Texts();
                return texts.size() == 1 && texts[0] == broken &&
                       ReadFile(target) == "onetwothree" && Completed();
            },
            how))
            << how;
        EXPECT_THAT(Changed(before, Snapshot(dir)), ElementsAre("restored/big.zip"));
    }
}

// ---------------------------------------------------------------------------------------------
// The fragment folder swapped for a link to another folder while the job runs: every file of
// the job stays in the folder it began with, and nothing in the other folder is touched.

TEST_F(HostileInputTest, AFragmentFolderSwappedForALinkMidJobSendsNothingElsewhere) {
    struct Case {
        const char* name;
        bool split; // else a merge
    };
    const fs::path moved = dir / "frag.moved";
    const std::string bytes = PatternBytes(6 * 1024 + 10, 5); // 7 fragments of 1 KiB
    for (const Case c : {Case{"split -c --move", true}, Case{"merge -c --move", false}}) {
        SCOPED_TRACE(c.name);
        for (const fs::path& d : {frag, moved, outside, target.parent_path()})
            fs::remove_all(d);
        for (const fs::path& d : {frag, outside, target.parent_path()})
            fs::create_directory(d);
        const fs::path source = dir / "big.zip";
        WriteFile(source, bytes);
        if (!c.split) {
            description.kind = Direction::Split;
            Run(SplitToFolder, source, frag, 1024, true, true);
            ASSERT_TRUE(Completed());
        }
        // Another set of the same name where the link will point.
        for (int n = 1; n <= 7; ++n)
            WriteFile(outside / ("big.zip." + std::to_string(n)),
                      "another set's " + std::to_string(n));
        const auto outsideBefore = Snapshot(outside);
        bool swapped = false;
        window.onProgress = [&] {
            if (swapped || window.Status().find("Current fragment  3   of") == std::string::npos)
                return;
            swapped = true;
            fs::rename(frag, moved);
            fs::create_directory_symlink(outside, frag);
        };
        window.AnswerWith({Answer::Ok});
        description.kind = c.split ? Direction::Split : Direction::Merge;
        if (c.split)
            Run(SplitToFolder, source, frag, 1024, true, true);
        else
            Run(MergeFromFolder, target, frag, 0, true, true);
        window.onProgress = nullptr;
        ASSERT_TRUE(swapped);
        EXPECT_TRUE(Completed());
        EXPECT_THAT(Changed(outsideBefore, Snapshot(outside)), IsEmpty());
        if (c.split) {
            EXPECT_FALSE(fs::exists(source));
            for (int n = 1; n <= 7; ++n)
                EXPECT_TRUE(fs::exists(moved / ("big.zip." + std::to_string(n)))) << n;
            EXPECT_TRUE(fs::exists(moved / "big.zip.tal"));
            EXPECT_TRUE(fs::exists(moved / "big.zip.sha256"));
            EXPECT_FALSE(fs::exists(moved / "big.zip.partial"));
        } else {
            EXPECT_EQ(ReadFile(target), bytes);
            std::vector<std::string> left;
            for (const auto& entry : fs::directory_iterator(moved))
                left.push_back(entry.path().filename().string());
            std::sort(left.begin(), left.end());
            EXPECT_THAT(left, ElementsAre("big.zip.sha256", "big.zip.tal"));
        }
        fs::remove(frag);
    }
}

// ---------------------------------------------------------------------------------------------
// Other users in a world-writable folder with the sticky bit (a shared /tmp): what they plant at
// the names the jobs write, and what they could read while the jobs write.

class SharedFolderTest : public HostileInputTest {
  protected:
    void SetUp() override {
        // These cases are about another user: without one they fail, never pass unrun.
        ASSERT_TRUE(user.Made()) << "needs root, and an unprivileged user made for the test";
        HostileInputTest::SetUp();
        shared = dir / "shared";
        fs::create_directory(shared);
        ::chmod(shared.c_str(), 01777);
    }
    // big.zip of five 1 KiB fragments split into the shared folder with two recovery slices,
    // every file root's.
    void SplitWithRecovery() {
        for (const auto& entry : fs::directory_iterator(shared))
            fs::remove_all(entry.path());
        bytes = PatternBytes(5 * 1024, 7);
        WriteFile(dir / "big.zip", bytes);
        description = JobDescription{};
        description.kind = Direction::Split;
        description.recoverySlices = 2;
        Run(SplitToFolder, dir / "big.zip", shared, 1024, false, true);
        ASSERT_TRUE(Completed());
        description = JobDescription{};
        window.Reset();
    }
    RepairResult Repair() {
        const UniqueFd held(::open(shared.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        return RepairSet(held.get(), "big.zip");
    }
    // Plants an empty file of mode 0666 at `path` as the user, who keeps it open: the
    // descriptor, to read back what reached that file.
    UniqueFd PlantEmpty(const fs::path& path) {
        WriteFile(path, "");
        ::chmod(path.c_str(), 0666);
        GiveTo(path, user);
        return UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    }
    fs::path shared;
    std::string bytes;
};

struct stat LookAt(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
}

// Every file a split, a repair and a merge make is mode 0600 at its creation, readable by no
// one else until its data is in; each then takes its final mode.
TEST_F(SharedFolderTest, OutputsAreReadableByNoOneElseWhileTheirDataGoesIn) {
    std::mutex mutex;
    std::vector<std::pair<std::string, unsigned>> made;
    Faults().onCreated = [&](int fd) {
        struct stat info {};
        ASSERT_EQ(::fstat(fd, &info), 0);
        const std::lock_guard lock(mutex);
        made.emplace_back(PathOf(fd), info.st_mode & 07777);
    };
    SplitWithRecovery();
    fs::remove(shared / "big.zip.3");
    const RepairResult repaired = Repair();
    EXPECT_THAT(repaired.rebuilt, ElementsAre("big.zip.3"));
    window.AnswerWith({Answer::Ok});
    description.kind = Direction::Merge;
    Run(MergeFromFolder, target, shared, 0, false, true);
    EXPECT_EQ(ReadFile(target), bytes);
    Faults().onCreated = nullptr;

    const auto madeAs = [&](const std::string& tail) {
        for (const auto& [path, mode] : made)
            if (path.size() >= tail.size() &&
                path.compare(path.size() - tail.size(), tail.size(), tail) == 0)
                return static_cast<int>(mode);
        return -1;
    };
    // The manifest and a rebuilt fragment are made under other names, or none, and renamed;
    // the others are made at their own names.
    for (const char* name :
         {"/shared/big.zip.1", "/shared/big.zip.5", "/shared/big.zip.tal", "/shared/big.zip.par2",
          "/shared/big.zip.vol01+01.par2", "/restored/big.zip"})
        EXPECT_EQ(madeAs(name), 0600) << name;
    EXPECT_GE(made.size(), 11u); // and the manifest's, the record's and the rebuilt fragment's
    // The set's lock holds no bytes: its mode is the lock's own business.
    for (const auto& [path, mode] : made) {
        const bool lock = path.size() > 5 && path.compare(path.size() - 5, 5, ".lock") == 0;
        EXPECT_TRUE(lock || (mode & 077) == 0) << path << ": " << std::oct << mode;
    }

    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(ModeOf(shared / "big.zip.1"), ModeOf(dir / "big.zip"));
    EXPECT_EQ(ModeOf(target), ModeOf(dir / "big.zip"));
    EXPECT_EQ(ModeOf(shared / "big.zip.tal"), 0666 & ~mask);
    EXPECT_EQ(ModeOf(shared / "big.zip.sha256"), 0666 & ~mask);
    EXPECT_EQ(ModeOf(shared / "big.zip.par2"), 0644 & ~mask);
    EXPECT_EQ(ModeOf(shared / "big.zip.3"), 0644 & ~mask);
}

// A link the user put at the repair's temporary name is never followed, on a file system with
// unnamed files and on one without (where a temporary name of the repair's own is made).
TEST_F(SharedFolderTest, ALinkAtTheRepairsTemporaryNameIsNeverWrittenThrough) {
    const fs::path victim = outside / "roots-file";
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed files" : "no unnamed files");
        SplitWithRecovery();
        const std::string fourth = ReadFile(shared / "big.zip.4");
        fs::remove(shared / "big.zip.4");
        WriteFile(victim, "root's own");
        const fs::path link = shared / ".big.zip.4.rebuilding";
        fs::create_symlink(victim, link);
        GiveTo(link, user);
        bool refused = false;
        if (!unnamed)
            Faults().onCreate = [&](const std::string&, int flags) {
                if ((flags & O_TMPFILE) != O_TMPFILE) return 0;
                refused = true;
                return EOPNOTSUPP;
            };
        const RepairResult repaired = Repair();
        Faults().onCreate = nullptr;
        EXPECT_EQ(repaired.error, 0) << repaired.file;
        EXPECT_THAT(repaired.rebuilt, ElementsAre("big.zip.4"));
        EXPECT_EQ(refused, !unnamed);
        EXPECT_EQ(ReadFile(victim), "root's own");
        std::error_code noLink;
        EXPECT_EQ(fs::read_symlink(link, noLink), victim);
        EXPECT_TRUE(S_ISREG(LookAt(shared / "big.zip.4").st_mode));
        EXPECT_EQ(LookAt(shared / "big.zip.4").st_uid, 0u);
        EXPECT_EQ(ReadFile(shared / "big.zip.4"), fourth);
        // No temporary of the repair's is left behind.
        std::vector<std::string> hidden;
        for (const auto& entry : fs::directory_iterator(shared))
            if (entry.path().filename().string()[0] == '.')
                hidden.push_back(entry.path().filename().string());
        EXPECT_THAT(hidden, ElementsAre(".big.zip.4.rebuilding"));
    }
}

// What stands at the damaged copy's name (the user's own copy, a copy an earlier repair kept, a
// link) stays as it is: the damaged fragment goes to the next free name, also where the file
// system refuses a rename that must not replace.
TEST_F(SharedFolderTest, ARepairKeepsWhatStandsAtTheDamagedCopysName) {
    const fs::path victim = outside / "roots-file";
    const struct {
        const char* what;
        std::function<void(const fs::path&)> plant;
    } cases[] = {
        {"a file", [](const fs::path& at) { WriteFile(at, "kept before"); }},
        {"a link", [&](const fs::path& at) { fs::create_symlink(victim, at); }},
    };
    for (const bool noReplace : {true, false})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (noReplace ? "" : ", no RENAME_NOREPLACE"));
            SplitWithRecovery();
            bool refused = false;
            if (!noReplace)
                Faults().onRename = [&](unsigned flags) {
                    if ((flags & RENAME_NOREPLACE) == 0) return 0;
                    refused = true;
                    return EINVAL;
                };
            WriteFile(victim, "root's own");
            const fs::path second = shared / "big.zip.2";
            const std::string good = ReadFile(second);
            std::string damaged = good;
            damaged[100] ^= 0x40;
            WriteFile(second, damaged);
            const fs::path kept = shared / "big.zip.damaged.2";
            c.plant(kept);
            GiveTo(kept, user);
            const auto before = LookAt(kept);
            const RepairResult repaired = Repair();
            Faults().onRename = nullptr;
            EXPECT_EQ(refused, !noReplace);
            EXPECT_EQ(repaired.error, 0) << repaired.file;
            EXPECT_THAT(repaired.keptAside, ElementsAre("big.zip.damaged.2.1"));
            EXPECT_EQ(LookAt(kept).st_ino, before.st_ino);
            EXPECT_EQ(fs::is_symlink(kept) ? ReadFile(victim) : ReadFile(kept),
                      fs::is_symlink(kept) ? "root's own" : "kept before");
            EXPECT_EQ(ReadFile(shared / "big.zip.damaged.2.1"), damaged);
            EXPECT_EQ(ReadFile(second), good);
        }
}

// An empty file the user planted at an output's name, and still holds open, is never written
// into: a new file of root's takes its place, so that the user reads nothing of it and, in
// the sticky folder, cannot remove it (a split with --move would otherwise lose that part).
TEST_F(SharedFolderTest, AnEmptyFilePlantedAtAnOutputsNameIsReplacedNotWrittenInto) {
    const std::string secret = PatternBytes(3 * 1024 + 5, 3);
    const struct {
        const char* what;
        bool split;
    } cases[] = {{"split -y --move", true}, {"merge -c", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& entry : fs::directory_iterator(shared))
            fs::remove_all(entry.path());
        fs::remove_all(frag);
        fs::create_directory(frag);
        window.Reset();
        description = JobDescription{};
        const fs::path source = dir / "secret.bin";
        WriteFile(source, secret);
        ::chmod(source.c_str(), 0600);
        fs::path planted;
        if (c.split) {
            planted = shared / "secret.bin.1";
        } else {
            description.kind = Direction::Split;
            Run(SplitToFolder, source, frag, 1024, true, true);
            ASSERT_TRUE(Completed());
            window.Reset();
            planted = shared / "secret.bin";
        }
        const UniqueFd held = PlantEmpty(planted);
        ASSERT_TRUE(held.valid());
        const ino_t plantedInode = LookAt(planted).st_ino;
        if (c.split) {
            description.kind = Direction::Split;
            description.existing = ExistingFiles::Replace;
            Run(SplitToFolder, source, shared, 1024, true, false);
        } else {
            window.AnswerWith({Answer::Ok});
            description.kind = Direction::Merge;
            Run(MergeFromFolder, planted, frag, 0, false, true);
        }
        EXPECT_TRUE(Completed());
        const struct stat now = LookAt(planted);
        EXPECT_NE(now.st_ino, plantedInode);
        EXPECT_EQ(now.st_uid, 0u);
        EXPECT_EQ(now.st_mode & 07777, 0600u);
        char got[16];
        EXPECT_EQ(::pread(held.get(), got, sizeof got, 0), 0);
        {
            const ActingAs acting(user);
            ASSERT_TRUE(acting.Acting());
            EXPECT_NE(::unlink(planted.c_str()), 0);
        }
        if (c.split) {
            EXPECT_FALSE(fs::exists(source));
            window.Reset();
            description = JobDescription{};
            description.kind = Direction::Merge;
            Run(MergeFromFolder, source, shared, 0, false, false);
            EXPECT_EQ(ReadFile(source), secret);
        } else {
            EXPECT_EQ(ReadFile(planted), secret);
        }
    }
}

// Run by the user, a job that would replace a file of root's in the sticky folder may not: it
// ends with a box naming the file and its owner, and the file stays as it was.
TEST_F(SharedFolderTest, AFileOnlyItsOwnerMayReplaceEndsTheJobNamingTheOwner) {
    const std::string bytes = PatternBytes(2 * 1024, 4);
    const fs::path source = dir / "mine.bin";
    WriteFile(source, bytes);
    GiveTo(source, user);
    description.kind = Direction::Split;
    Run(SplitToFolder, source, frag, 1024);
    ASSERT_TRUE(Completed());
    const struct {
        const char* what;
        bool split;
        std::string text;
        std::vector<std::string> changed; // the record of the split it did not finish
    } cases[] = {
        {"split",
         true,
         "   Error creating fragment file No 1: \t\n   mine.bin.1 belongs to the user root, and "
         "only they may replace it \t",
         {"shared/mine.bin.partial"}},
        {"merge",
         false,
         "   Can't create the target file: \t\n     mine.bin belongs to the user root, and only "
         "they may replace it \t",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& entry : fs::directory_iterator(shared))
            fs::remove_all(entry.path());
        const fs::path planted = shared / (c.split ? "mine.bin.1" : "mine.bin");
        WriteFile(planted, "");
        ::chmod(planted.c_str(), 0666);
        const auto before = Snapshot(dir);
        window.Reset();
        description = JobDescription{};
        description.existing = ExistingFiles::Replace;
        {
            const ActingAs acting(user);
            ASSERT_TRUE(acting.Acting());
            description.kind = c.split ? Direction::Split : Direction::Merge;
            if (c.split)
                Run(SplitToFolder, source, shared, 1024);
            else
                Run(MergeFromFolder, planted, frag, 0);
        }
        EXPECT_FALSE(Completed());
        EXPECT_THAT(window.Texts(), ElementsAre(c.text));
        EXPECT_EQ(Changed(before, Snapshot(dir)), c.changed);
        EXPECT_EQ(fs::file_size(planted), 0u);
    }
}

} // namespace
} // namespace ravelin::test
