// SPDX-License-Identifier: GPL-3.0-or-later
// A file's identity, taken through its handle: the same on Linux and under Wine, and on Linux
// the same as the one its stat gives.
#include "core/files/file_kind.h"

#include "tests/platform/held_folder_test.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace ravelin {
namespace {

namespace fs = std::filesystem;

class FileIdentityTest : public platform::HeldFolderTest {
  protected:
    FileIdentity Identity(const std::string& name) {
        struct stat info {};
        const UniqueFd file = OpenRegularAt(folder_.get(), name, &info);
        EXPECT_TRUE(file.valid()) << name;
        FileIdentity identity;
        EXPECT_EQ(IdentityOfFile(file.get(), identity), 0);
#if !defined(_WIN32)
        EXPECT_TRUE(SameIdentity(identity, IdentityOf(info)));
#endif
        return identity;
    }
};

TEST_F(FileIdentityTest, OneFileKeepsItsIdentityAndAnotherOrALongerOneHasAnother) {
    Put("a", "bytes");
    Put("b", "bytes");
    const FileIdentity a = Identity("a");
    EXPECT_TRUE(SameIdentity(a, Identity("a")));
    EXPECT_EQ(a.size, 5);
    EXPECT_FALSE(SameIdentity(a, Identity("b")));
    Put("a", "more bytes");
    EXPECT_FALSE(SameIdentity(a, Identity("a")));
}

// A time before 1970 with a fraction of a second: the seconds go down, the nanoseconds stay
// positive, as a struct stat has them, so that a split's identity of its source still matches
// the one its removal looks at.
TEST_F(FileIdentityTest, ATimeBefore1970KeepsItsNanosecondsPositive) {
    Put("old", "bytes");
    const std::chrono::sys_time<std::chrono::nanoseconds> when{
        std::chrono::nanoseconds(-1'500'000'000)};
    std::error_code error;
    fs::last_write_time(path_ / "old", std::chrono::file_clock::from_sys(when), error);
    ASSERT_FALSE(error) << error.message();
    const FileIdentity old = Identity("old");
    EXPECT_LT(old.modified.tv_sec, 0);
    EXPECT_GE(old.modified.tv_nsec, 0);
    EXPECT_LT(old.modified.tv_nsec, 1'000'000'000);
#if !defined(_WIN32)
    // MinGW's C++ library sets a file's time to the second only, so the fraction is Linux's.
    EXPECT_EQ(old.modified.tv_sec, -2);
    EXPECT_EQ(old.modified.tv_nsec, 500'000'000);
#endif
}

} // namespace
} // namespace ravelin
