// SPDX-License-Identifier: GPL-3.0-or-later
// The calendar and file-time calls, the same cases on both halves: on Linux, and the Windows
// half under Wine.
#include "core/platform/folder_files.h"
#include "core/platform/time_calls.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

namespace ravelin::platform {
namespace {

namespace fs = std::filesystem;

// Checks the conversions between seconds since 1970 and UTC calendar fields, and the setting of a
// file's modified time through an open handle. A Day pairs a count of seconds with its date as
// people write it, the year in full and the months from 1. Each row goes through UtcOf, and the
// fields it gives go back through SecondsOfUtc, which must return the same count.
struct Day {
    std::time_t seconds;
    int year, month, day, hour, minute, second;
};

TEST(TimeCalls, UtcDatesBothWays) {
    const Day days[] = {
        {0, 1970, 1, 1, 0, 0, 0},
        {951825599, 2000, 2, 29, 11, 59, 59}, // a leap day
        {4102444800, 2100, 1, 1, 0, 0, 0},    // past 2038
    };
    for (const Day& day : days) {
        std::tm utc{};
        ASSERT_TRUE(UtcOf(day.seconds, utc)) << day.seconds;
        // std::tm counts years from 1900 and months from 0, so February 2000 is year 100, month 1.
        EXPECT_EQ(utc.tm_year, day.year - 1900) << day.seconds;
        EXPECT_EQ(utc.tm_mon, day.month - 1) << day.seconds;
        EXPECT_EQ(utc.tm_mday, day.day) << day.seconds;
        EXPECT_EQ(utc.tm_hour, day.hour) << day.seconds;
        EXPECT_EQ(utc.tm_min, day.minute) << day.seconds;
        EXPECT_EQ(utc.tm_sec, day.second) << day.seconds;
        EXPECT_EQ(SecondsOfUtc(utc), day.seconds);
    }
}

TEST(TimeCalls, ADayThatDoesNotExistRollsOver) {
    std::tm utc{};
    utc.tm_year = 2001 - 1900;
    utc.tm_mon = 1;
    utc.tm_mday = 29; // 2001 has no 29 February
    const std::time_t seconds = SecondsOfUtc(utc);
    std::tm back{};
    ASSERT_TRUE(UtcOf(seconds, back));
    // Month 2 is March: 29 February 2001 becomes 1 March.
    EXPECT_EQ(back.tm_mon, 2);
    EXPECT_EQ(back.tm_mday, 1);
}

TEST(TimeCalls, ModifiedTimeIsSetThroughTheHandle) {
    std::random_device random;
    const fs::path path = fs::temp_directory_path() / ("ravelin-time-" + std::to_string(random()));
    fs::create_directory(path);
    {
        FileHandle folder;
        ASSERT_EQ(OpenFolder(path.generic_string(), folder), 0);
        FileHandle file;
        ASSERT_EQ(CreateNewIn(folder, "new", file), 0);
        // The nanoseconds are a multiple of 100, the step of Windows file times, so an exact
        // comparison can hold there too.
        const struct timespec modified = {1234567890, 123456700};
        ASSERT_EQ(SetModifiedTime(file.get(), modified), 0);
        FileFacts facts;
        ASSERT_EQ(FactsOf(file, facts), 0);
        EXPECT_EQ(facts.modified, std::int64_t{1234567890} * 1000000000 + 123456700);
    }
    fs::remove_all(path);
}

} // namespace
} // namespace ravelin::platform
