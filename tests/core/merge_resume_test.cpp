// SPDX-License-Identifier: GPL-3.0-or-later
// A merge cut off and taken up again with resume: the target is cut back to what its record
// and its own bytes prove, removed fragments included, and the merge goes on to the file that
// was split.
#include "core/job/message_style.h"
#include "core/merge/merge_from_folder.h"
#include "core/split/split_to_folder.h"
#include "tests/support/deadline.h"
#include "tests/support/file_snapshot.h"
#include "tests/support/job_fixture.h"
#include "tests/support/system_call_faults.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>

namespace ravelin::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

struct Cut {
    const char* name;
    bool remove;
    bool checksums;
    std::function<void(const fs::path& target)> damage;
    std::vector<std::string> texts; // the boxes of the resumed merge
};

class MergeResumeTest : public JobFixture {
  protected:
    void SetUp() override {
        JobFixture::SetUp();
        frag = dir / "frag";
        target = dir / "restored" / "big.zip";
        fs::create_directory(dir / "restored");
        bytes = PatternBytes(7 * 1024 + 100, 31); // 8 fragments of 1 KiB
        WriteFile(dir / "big.zip", bytes);
        description.kind = Direction::Split;
        Run(SplitToFolder, dir / "big.zip", frag, 1024, true, true);
        ASSERT_TRUE(Completed());
    }

    void Merge(bool remove, bool checksums, bool resume) {
        description.kind = Direction::Merge;
        description.resume = resume;
        Run(MergeFromFolder, target, frag, 0, remove, checksums);
        description.resume = false;
    }

    // The merge, stopped as the progress shows fragment `k`.
    void MergeStoppedAt(int k, bool remove, bool checksums) {
        const std::string marker = "Current fragment  " + std::to_string(k) + "   of";
        window.onProgress = [this, marker] {
            if (window.Status().find(marker) != std::string::npos) Control().cancelRequested = true;
        };
        Merge(remove, checksums, false);
        window.onProgress = nullptr;
        ASSERT_EQ(Outcome().end, JobOutcome::End::Stopped);
        ASSERT_TRUE(fs::exists(target.string() + ".partial"));
    }

    // After `c.damage`, the merge with --resume takes the target up, not made anew: the target
    // stays the file it was and ends as the source. The verdict of the checks comes last; only
    // the boxes before it are the resume's, `c.texts`.
    void ResumesToTheSource(const Cut& c) {
        c.damage(target);
        struct stat was {};
        ::stat(target.c_str(), &was);
        window.Reset();
        window.onBox = [](const RecordedBox&) { return Answer::Ok; };
        Merge(c.remove, c.checksums, true);
        EXPECT_TRUE(Completed());
        EXPECT_EQ(ReadFile(target), bytes);
        struct stat now {};
        ::stat(target.c_str(), &now);
        EXPECT_EQ(now.st_ino, was.st_ino);
        EXPECT_FALSE(fs::exists(target.string() + ".partial"));
        std::vector<std::string> texts = window.Texts();
        if (c.checksums) {
            ASSERT_FALSE(texts.empty());
            EXPECT_EQ(texts.back().rfind("   Check sums of the file fragments are equal", 0), 0u)
                << texts.back();
            texts.pop_back();
        }
        EXPECT_EQ(texts, c.texts);
        EXPECT_EQ(GaveUpOnError(), !c.texts.empty());
        if (c.remove) {
            EXPECT_FALSE(fs::exists(frag / "big.zip.8"));
        }
    }

    fs::path frag, target;
    std::string bytes;
};

const std::string Unchecked = "   4 fragments that the target holds were kept unchecked: \t\n   "
                              "they were removed, and the merge had no checksums for them. \t";

class MergeResumeCases : public MergeResumeTest, public ::testing::WithParamInterface<Cut> {};

TEST_P(MergeResumeCases, GoesOnToTheFileThatWasSplit) {
    const Cut c = GetParam();
    MergeStoppedAt(4, c.remove, c.checksums);
    if (c.remove) {
        EXPECT_FALSE(fs::exists(frag / "big.zip.1"));
    }
    ResumesToTheSource(c);
}

void NoDamage(const fs::path&) {}

// The target's bytes of fragment 2 zeroed: with sums the resume cuts back to fragment 1.
void ZeroSecond(const fs::path& target) {
    std::string held = ReadFile(target);
    std::fill(held.begin() + 1024, held.begin() + 2048, '\0');
    WriteFile(target, held);
}

// A crash after fragment 3 was appended and before the next: the target holds more than
// the record lists, and less than a whole fragment of it.
void TornTail(const fs::path& target) {
    WriteFile(target, ReadFile(target) + std::string(500, 'x'));
}

INSTANTIATE_TEST_SUITE_P(
    Interruptions, MergeResumeCases,
    ::testing::Values(Cut{"Plain", false, false, NoDamage, {}},
                      Cut{"Checksums", false, true, NoDamage, {}},
                      Cut{"ChecksumsMove", true, true, NoDamage, {}},
                      Cut{"PlainMoveIsKeptUnchecked", true, false, NoDamage, {Unchecked}},
                      Cut{"ChecksumsDamagedTarget", false, true, ZeroSecond, {}},
                      Cut{"PlainDamagedTarget", false, false, ZeroSecond, {}},
                      Cut{"ChecksumsTornTail", false, true, TornTail, {}},
                      Cut{"ChecksumsMoveTornTail", true, true, TornTail, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A merge with checksums that removes its fragments, killed outright where a Stop never ends
// it: at the target's flush before a removal, and inside the removals (fragments 1 and 2 gone,
// 3 and on still there). The resume proves the target, removed fragments included, removes
// what is left and ends with the file that was split.
TEST_F(MergeResumeTest, AKillAtTheFlushOrInsideTheRemovalsResumes) {
    struct Kill {
        const char* name;
        bool atFlush; // else at the removal of fragment 3
    };
    for (const Kill& k :
         {Kill{"at the target's flush", true}, Kill{"inside the removals", false}}) {
        SCOPED_TRACE(k.name);
        fs::remove(target);
        fs::remove(target.string() + ".partial");
        fs::remove_all(frag);
        WriteFile(dir / "big.zip", bytes);
        description.kind = Direction::Split;
        Run(SplitToFolder, dir / "big.zip", frag, 1024, true, true);
        ASSERT_TRUE(Completed());
        const std::string third = (frag / "big.zip.3").string();
        const std::string restored = target.string();
        const int status = RunUntilKilled([&] {
            FaultScope faults;
            {
                std::lock_guard lock(Faults().mutex);
                if (k.atFlush)
                    Faults().onFsync = [restored](int fd) {
                        if (PathOf(fd) == restored) KillHere();
                        return 0;
                    };
                else
                    Faults().onUnlink = [third](const std::string& path) {
                        if (path == third) KillHere();
                        return 0;
                    };
            }
            window.AnswerWith({Answer::Ok});
            Merge(true, true, false);
        });
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        ASSERT_TRUE(fs::exists(target.string() + ".partial"));
        EXPECT_EQ(fs::exists(frag / "big.zip.1"), k.atFlush);
        EXPECT_TRUE(fs::exists(frag / "big.zip.3"));
        window.Reset();
        window.AnswerWith({Answer::Ok});
        Merge(true, true, true);
        EXPECT_TRUE(Completed());
        EXPECT_EQ(ReadFile(target), bytes);
        ASSERT_EQ(window.Texts().size(), 1u);
        EXPECT_EQ(window.Texts()[0].rfind("   Check sums of the file fragments are equal", 0), 0u)
            << window.Texts()[0];
        EXPECT_FALSE(fs::exists(target.string() + ".partial"));
        for (int n = 1; n <= 8; ++n)
            EXPECT_FALSE(fs::exists(frag / ("big.zip." + std::to_string(n)))) << n;
    }
}

// A record of a merge with other checksum options, or of another set, is refused and the
// target is left as it is.
TEST_F(MergeResumeTest, ARecordOfAnotherMergeIsRefused) {
    MergeStoppedAt(4, false, true);
    const auto before = Snapshot(dir / "restored");
    window.Reset();
    window.AnswerWith({Answer::Ok});
    Merge(false, false, true);
    EXPECT_THAT(window.Texts(),
                ElementsAre("   The unfinished merge into " + target.string() +
                            " is not one of this set, \t\n   or was made with other checksum "
                            "options: it cannot be resumed. \t"));
    EXPECT_THAT(Changed(before, Snapshot(dir / "restored")), IsEmpty());
    EXPECT_TRUE(GaveUpOnError());
}

// Without --resume, a target that an interrupted merge left is one question with a third
// answer: Cancel (the default) changes nothing, Resume goes on as --resume does, Replace
// merges anew.
TEST_F(MergeResumeTest, TheQuestionAboutAnInterruptedMergesTargetOffersResume) {
    for (const Answer answer : {Answer::Cancel, Answer::Resume, Answer::Replace}) {
        SCOPED_TRACE(answer);
        fs::remove(target);
        fs::remove(target.string() + ".partial");
        window.Reset();
        MergeStoppedAt(4, false, true);
        const auto before = Snapshot(dir / "restored");
        struct stat was {};
        ::stat(target.c_str(), &was);
        window.Reset();
        window.AnswerWith({answer, Answer::Ok});
        Merge(false, true, false);
        const auto boxes = window.Boxes();
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes[0].text, "   The target file " + target.string() +
                                     " holds fragments 1 to 4 \t\n   of a merge that did not "
                                     "finish: replace it, or resume the merge? \t");
        EXPECT_EQ(boxes[0].style, BoxStyle::ReplaceResumeCancel | BoxStyle::QuestionIcon |
                                      BoxStyle::ThirdButtonDefault);
        if (answer == Answer::Cancel) {
            EXPECT_THAT(Changed(before, Snapshot(dir / "restored")), IsEmpty());
            continue;
        }
        EXPECT_TRUE(Completed());
        EXPECT_EQ(ReadFile(target), bytes);
        EXPECT_FALSE(fs::exists(target.string() + ".partial"));
        struct stat now {};
        ::stat(target.c_str(), &now);
        if (answer == Answer::Resume) {
            EXPECT_EQ(now.st_ino, was.st_ino);
        }
    }
}

// A merge that ends at a missing fragment keeps its record, marked so. Without --resume its
// target is an existing file like any other (the question that the target cannot be created;
// Cancel keeps all), and the set one whose first fragment may be gone; a resume while the fragment
// is still missing says so and changes nothing; once it is there, the resume proves what the target
// holds, cuts it back to the last fragment proven, and goes on to the file that was split.
class MergeAfterAGap : public MergeResumeTest, public ::testing::WithParamInterface<Cut> {};

TEST_P(MergeAfterAGap, GoesOnOnceTheMissingFragmentIsThere) {
    const Cut c = GetParam();
    const std::string missing = "   The file fragment No 3 is missing: \t\n   the fragments "
                                "after it were not joined. \t";
    fs::rename(frag / "big.zip.3", dir / "big.zip.3");
    window.onBox = [](const RecordedBox&) { return Answer::Ok; };
    Merge(c.remove, c.checksums, false);
    ASSERT_EQ(fs::file_size(target), 2048u);
    EXPECT_TRUE(GaveUpOnError());
    EXPECT_THAT(window.Texts(), ::testing::Contains(missing));
    ASSERT_TRUE(fs::exists(target.string() + ".partial"));
    const auto left = Snapshot(dir / "restored");

    // Fragments removed, the set lacks its first one, which is told before any target is made.
    window.Reset();
    window.AnswerWith({Answer::Cancel});
    Merge(c.remove, c.checksums, false);
    ASSERT_FALSE(window.Texts().empty());
    EXPECT_EQ(window.Texts()[0].rfind(c.remove ? "    Can't find the first fragment"
                                               : "   Can't create the target file: ",
                                      0),
              0u)
        << window.Texts()[0];
    EXPECT_THAT(Changed(left, Snapshot(dir / "restored")), IsEmpty());

    window.Reset();
    window.onBox = [](const RecordedBox&) { return Answer::Ok; };
    Merge(c.remove, c.checksums, true);
    EXPECT_THAT(window.Texts(), ElementsAre(missing));
    EXPECT_TRUE(GaveUpOnError());
    EXPECT_THAT(Changed(left, Snapshot(dir / "restored")), IsEmpty());

    fs::rename(dir / "big.zip.3", frag / "big.zip.3");
    ResumesToTheSource(c);
}

const std::string TwoUnchecked = "   2 fragments that the target holds were kept unchecked: "
                                 "\t\n   they were removed, and the merge had no checksums for "
                                 "them. \t";

INSTANTIATE_TEST_SUITE_P(
    Gaps, MergeAfterAGap,
    ::testing::Values(Cut{"Plain", false, false, NoDamage, {}},
                      Cut{"Checksums", false, true, NoDamage, {}},
                      Cut{"ChecksumsMove", true, true, NoDamage, {}},
                      Cut{"PlainMoveIsKeptUnchecked", true, false, NoDamage, {TwoUnchecked}},
                      Cut{"ChecksumsDamagedTarget", false, true, ZeroSecond, {}},
                      Cut{"PlainDamagedTarget", false, false, ZeroSecond, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A file of the user's that happens to bear the record's name is never replaced or removed:
// the merge then runs without a record.
TEST_F(MergeResumeTest, AUsersFileAtTheRecordsNameIsLeftAlone) {
    const fs::path notes = target.string() + ".partial";
    WriteFile(notes, "my notes\n");
    window.AnswerWith({Answer::Ok});
    Merge(false, true, false);
    EXPECT_TRUE(Completed());
    EXPECT_EQ(ReadFile(target), bytes);
    EXPECT_EQ(ReadFile(notes), "my notes\n");
}

// A record put beside a plain merge's target costs nothing in proportion to its size: with
// -y it is not read at all, and where the merge asks about an interrupted merge it is read
// only as far as a record of that target can run, then refused whole.
TEST_F(MergeResumeTest, AHugeRecordBesideTheTargetIsReadNoFurtherThanTheTargetAllows) {
    MergeStoppedAt(4, false, true);
    const std::string record = target.string() + ".partial";
    {
        std::ofstream out(record, std::ios::app);
        for (int n = 5; n < 1'000'005; ++n)
            out << "fragment " << n << " 1\n";
    }
    ASSERT_GT(fs::file_size(record), 15u << 20);
    for (const ExistingFiles existing : {ExistingFiles::Ask, ExistingFiles::Replace}) {
        SCOPED_TRACE(static_cast<int>(existing));
        std::uint64_t furthest = 0;
        FaultScope faults;
        WatchReadsOf(record, furthest);
        window.Reset();
        window.onBox = [](const RecordedBox&) { return Answer::Cancel; };
        description.existing = existing;
        Merge(false, true, false);
        {
            std::lock_guard lock(Faults().mutex);
            Faults().onRead = nullptr;
        }
        description.existing = ExistingFiles::Ask;
        EXPECT_LE(furthest, 256u << 10);
        for (const std::string& text : window.Texts())
            EXPECT_EQ(text.find("of a merge that did not finish"), std::string::npos) << text;
        if (existing == ExistingFiles::Ask) {
            // --resume asked: the record is named as refused.
            window.Reset();
            window.onBox = [](const RecordedBox&) { return Answer::Cancel; };
            Merge(false, true, true);
            ASSERT_FALSE(window.Texts().empty());
            EXPECT_EQ(window.Texts()[0], "   " + record +
                                             " is not a record this program can take up: \t\n"
                                             "   the job goes on as though there were none. \t");
        }
        if (existing == ExistingFiles::Replace) {
            EXPECT_TRUE(Completed());
            EXPECT_EQ(ReadFile(target), bytes);
            EXPECT_FALSE(fs::exists(record)) << "the merge's own record, replaced, and gone";
        }
    }
}

// A set whose only check is a file manager's .crc of the whole file: a resumed merge did not
// read the fragments it kept, so the whole file's CRC-32 is that of the target as it ends.
TEST_F(MergeResumeTest, AResumedMergeChecksTheWholeTargetAgainstAnotherToolsCrc) {
    fs::remove(frag / "big.zip.tal");
    fs::remove(frag / "big.zip.sha256");
    WriteFile(dir / "source", bytes);
    for (const bool right : {true, false}) {
        SCOPED_TRACE(right);
        fs::remove(target);
        fs::remove(target.string() + ".partial");
        const ShellRun made = RunShell(
            "cd '" + dir.string() +
            "' && python3 -c 'import zlib;d=open(\"source\",\"rb\").read();"
            "print(\"filename=big.zip\\r\\nsize=%d\\r\\ncrc32=%08X\\r\" % (len(d), zlib.crc32(d)"
            " ^ " +
            (right ? "0" : "1") + "))' > frag/big.zip.crc");
        ASSERT_EQ(made.status, 0) << made.output;
        MergeStoppedAt(4, false, true);
        window.Reset();
        window.AnswerWith({Answer::Ok, Answer::Ok});
        Merge(false, true, true);
        EXPECT_EQ(ReadFile(target), bytes);
        const std::vector<std::string> texts = window.Texts();
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(
            texts.back(),
            right ? "   The CRC-32 of the rebuilt file matches \t\n   the one in big.zip.crc. \t"
                  : "   The CRC-32 of the rebuilt file differs \t\n   from the one in "
                    "big.zip.crc. \t");
        EXPECT_EQ(GaveUpOnError(), !right);
    }
}

} // namespace
} // namespace ravelin::test
