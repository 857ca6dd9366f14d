// SPDX-License-Identifier: GPL-3.0-or-later
// A set's own files in a folder, and the lock that keeps two jobs off one set.
#include "core/files/file_kind.h"
#include "core/files/partial_record.h"
#include "core/files/set_files.h"
#include "core/files/set_lock.h"
#include "tests/support/job_fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <unistd.h>

namespace ravelin::test {
namespace {

class SetFiles : public JobFixture {
  protected:
    void Touch(const std::vector<std::string>& names) {
        for (const std::string& name : names)
            WriteFile(dir / name, "x");
    }
    UniqueFd Folder() { return OpenFolderForLookups(dir.string()); }
};

TEST_F(SetFiles, FindsEveryFileOfTheSetAndNoOther) {
    Touch({"s.bin.1", "s.bin.07", "s.bin.123456789012", "s.bin.tal", "s.bin.sha256",
           "s.bin.partial", "s.bin", "s.bin.", "s.bin.1a", "s.bin.sha256.tmp", "s.binx.1",
           "other.1", ".s.bin.lock", "s.bin.01.bak"});
    EXPECT_EQ(FilesOfSet(Folder().get(), "s.bin"),
              (std::vector<std::string>{"s.bin.07", "s.bin.1", "s.bin.123456789012",
                                        "s.bin.partial", "s.bin.sha256", "s.bin.tal"}));
    EXPECT_TRUE(FilesOfSet(Folder().get(), "none").empty());
}

TEST_F(SetFiles, TellsTheWidthsFragmentsStandAt) {
    struct Case {
        std::vector<std::string> names;
        std::vector<int> widths;
    };
    const std::vector<Case> cases = {
        {{}, {}},
        {{"f.1", "f.2", "f.12"}, {1}},            // a disk set outgrowing one digit
        {{"f.01", "f.02", "f.10", "f.11"}, {2}},  // padded to two
        {{"f.01", "f.12", "f.100"}, {2}},         // a padded set past its padding
        {{"f.1", "f.9", "f.01", "f.12"}, {1, 2}}, // leftovers of a set at width 1
        {{"f.001", "f.01"}, {2, 3}},              // two padded widths
        {{"f.00", "f.01", "f.19"}, {2}},          // numbered from 0
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        Touch(c.names);
        EXPECT_EQ(FragmentWidthsOfSet(Folder().get(), "f"), c.widths)
            << ::testing::PrintToString(c.names);
    }
}

TEST_F(SetFiles, ALockIsHeldByOneJobPerSetAndGoesWithIt) {
    const UniqueFd folder = Folder();
    int error = 0;
    {
        auto first = SetLock::Take(folder.get(), "s.bin", error);
        ASSERT_TRUE(first) << ErrorText(error);
        EXPECT_TRUE(std::filesystem::exists(dir / ".s.bin.lock"));
        // flock locks belong to the open file, so a second open in this process stands for a
        // second job as another process would.
        EXPECT_FALSE(SetLock::Take(folder.get(), "s.bin", error));
        EXPECT_EQ(error, EWOULDBLOCK);
        EXPECT_TRUE(SetLock::Take(folder.get(), "other.bin", error)) << "another set is free";
    }
    EXPECT_FALSE(std::filesystem::exists(dir / ".s.bin.lock"));
    EXPECT_TRUE(SetLock::Take(folder.get(), "s.bin", error));
}

TEST_F(SetFiles, ALockLeftByAKilledJobIsTakenOverAndAnyNameFitsTheFolder) {
    WriteFile(dir / ".s.bin.lock", "");
    int error = 0;
    EXPECT_TRUE(SetLock::Take(Folder().get(), "s.bin", error));
    const std::string longName(NAME_MAX - 4, 'n');
    const std::string lockName = SetLock::NameFor(longName);
    EXPECT_LE(lockName.size(), std::size_t{NAME_MAX});
    EXPECT_NE(lockName, SetLock::NameFor(longName.substr(1) + "m")) << "long names stay apart";
    EXPECT_TRUE(SetLock::Take(Folder().get(), longName, error)) << ErrorText(error);
}

TEST_F(SetFiles, ALinkAtTheLockNameIsNotFollowed) {
    WriteFile(dir / "victim", "data");
    std::filesystem::create_symlink(dir / "victim", dir / ".s.bin.lock");
    int error = 0;
    EXPECT_FALSE(SetLock::Take(Folder().get(), "s.bin", error));
    EXPECT_EQ(error, ELOOP);
    EXPECT_EQ(ReadFile(dir / "victim"), "data");
}

TEST_F(SetFiles, TheRecordOfAnUnfinishedSplitIsWrittenOverALinkNeverThroughIt) {
    WriteFile(dir / "victim", "data");
    std::filesystem::create_symlink(dir / "victim", dir / "s.bin.partial");
    const UniqueFd folder = Folder();
    for (const bool durable : {false, true}) {
        const PartialRecord record{12345, 1024, 2, {}};
        ASSERT_EQ(record.Write(folder.get(), "s.bin", durable), 0);
        EXPECT_TRUE(PartialRecord::Exists(folder.get(), "s.bin"));
        EXPECT_FALSE(std::filesystem::is_symlink(dir / "s.bin.partial"));
        EXPECT_NE(ReadFile(dir / "s.bin.partial").find("source size 12345\n"), std::string::npos);
    }
    EXPECT_EQ(ReadFile(dir / "victim"), "data");
    EXPECT_EQ(PartialRecord::Remove(folder.get(), "s.bin"), 0);
    EXPECT_FALSE(PartialRecord::Exists(folder.get(), "s.bin"));
    EXPECT_EQ(PartialRecord::Remove(folder.get(), "s.bin"), 0) << "gone already is gone";
}

} // namespace
} // namespace ravelin::test
