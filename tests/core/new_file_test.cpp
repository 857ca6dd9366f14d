// SPDX-License-Identifier: GPL-3.0-or-later
// A file that takes its name only once complete, on Linux (unnamed where the kernel allows)
// and under Wine (always under a temporary name, renamed without replacing).
#include "core/files/folder_listing.h"
#include "core/files/output_open.h"

#include "tests/platform/held_folder_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace ravelin {
namespace {

namespace fs = std::filesystem;

// Makes new files through NewFile in the fixture's held folder and checks what each way of placing
// them leaves there. Made creates a file and writes its bytes, a test places it by PlaceAt or
// PlaceOver, and TakeFile().Close() ends it. The tests compare the folder's whole listing as well
// as the bytes, since a leftover temporary would show only in the listing.
class NewFileTest : public platform::HeldFolderTest {
  protected:
    std::vector<std::string> Names() {
        std::vector<std::string> names = ListFolder(folder_.get()).names;
        // Sorted so that the comparisons do not hang on the order in which the folder is listed.
        std::sort(names.begin(), names.end());
        return names;
    }
    NewFile Made(bool unnamed, const std::string& bytes) {
        int error = 0;
        NewFile made = NewFile::Make(folder_.get(), ".s.bin.new", unnamed, error);
        // EXPECT, not ASSERT: a fatal assertion returns without a value, which a function
        // returning NewFile cannot do.
        EXPECT_TRUE(made.valid()) << error;
        EXPECT_EQ(WriteAll(made.Fd(), bytes.data(), bytes.size()).error, 0);
        return made;
    }
};

TEST_F(NewFileTest, APlacedFileHasItsNameAndLeavesNoTemporaryBehind) {
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed" : "named");
        const std::string name = unnamed ? "s.bin.1" : "s.bin.2";
        {
            NewFile made = Made(unnamed, "fragment");
            ASSERT_EQ(made.PlaceAt(name), 0);
            ASSERT_EQ(made.TakeFile().Close(), 0);
        }
        EXPECT_EQ(Bytes(name), "fragment");
    }
    EXPECT_EQ(Names(), (std::vector<std::string>{"s.bin.1", "s.bin.2"}));
}

TEST_F(NewFileTest, WhatHasTheNameStaysUnlessTheFileIsPlacedOverIt) {
    Put("s.bin.1", "old");
    {
        // Never placed, the refused file goes at the end of this scope, before the folder is
        // listed.
        NewFile made = Made(false, "new");
        EXPECT_EQ(made.PlaceAt("s.bin.1"), EEXIST);
    }
    EXPECT_EQ(Bytes("s.bin.1"), "old");
    EXPECT_EQ(Names(), (std::vector<std::string>{"s.bin.1"})) << "the temporary went with it";
    {
        NewFile made = Made(true, "new");
        ASSERT_EQ(made.PlaceOver("s.bin.1"), 0);
        ASSERT_EQ(made.TakeFile().Close(), 0);
    }
    EXPECT_EQ(Bytes("s.bin.1"), "new");
    EXPECT_EQ(Names(), (std::vector<std::string>{"s.bin.1"}));
}

} // namespace
} // namespace ravelin
