// SPDX-License-Identifier: GPL-3.0-or-later
// New files made durable together, on Linux and under Wine.
#include "core/files/durable_group.h"
#include "core/files/file_kind.h"
#include "core/files/output_open.h"

#include "tests/platform/held_folder_test.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <random>
#include <string>

namespace ravelin {
namespace {

namespace fs = std::filesystem;

// Takes a DurableGroup through its cycle: Open with the folder's handle and a length, Closing for
// each written file just before its Close, then Finish, where zero means success. One test writes
// real files of two lengths, the other opens the group on a handle that holds no folder.
class DurableGroupTest : public platform::HeldFolderTest {};

TEST_F(DurableGroupTest, SmallAndLargeFilesOfAGroupAreFlushedTogether) {
    for (const std::uint64_t length : {std::uint64_t{5}, DurableGroup::EarlyWriteBackFrom}) {
        DurableGroup group;
        group.Open(folder_.get(), length);
        const std::string bytes(static_cast<std::size_t>(length), 'x');
        for (const char* name : {"s.bin.1", "s.bin.2"}) {
            // The length keeps the two rounds' names apart in the one folder: the first round
            // makes s.bin.1-5 and s.bin.2-5.
            const std::string unique = std::string(name) + "-" + std::to_string(length);
            UniqueFd file = MakeNewFile(folder_.get(), unique);
            ASSERT_TRUE(file.valid()) << unique;
            ASSERT_EQ(WriteAll(file.get(), bytes.data(), bytes.size()).error, 0);
            // The group gets the descriptor while it is still open; after Close the number no
            // longer names this file.
            group.Closing(file.get());
            ASSERT_EQ(file.Close(), 0);
        }
        EXPECT_EQ(group.Finish(), 0) << length;
        EXPECT_EQ(fs::file_size(path_ / ("s.bin.2-" + std::to_string(length))), length);
    }
}

TEST_F(DurableGroupTest, AFolderThatCannotBeHeldFailsTheGroup) {
    const UniqueFd gone;
    DurableGroup group;
    // Nothing is checked here, so the failure has to come out of Finish.
    group.Open(gone.get(), 1);
    EXPECT_NE(group.Finish(), 0);
}

} // namespace
} // namespace ravelin
