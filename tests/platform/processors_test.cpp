// SPDX-License-Identifier: GPL-3.0-or-later
// The processors a process may use: what the crews are sized by, so that a job pinned to two
// processors does not start eight threads on them.
#include "core/platform/processors.h"

#include <gtest/gtest.h>

#include <thread>
#if !defined(_WIN32)
#include <sched.h>
#endif

namespace ravelin::platform {
namespace {

TEST(ProcessorsTest, AtLeastOneAndNoMoreThanTheMachineHas) {
    const unsigned usable = UsableProcessors();
    EXPECT_GE(usable, 1u);
    if (std::thread::hardware_concurrency() > 0) {
        EXPECT_LE(usable, std::thread::hardware_concurrency());
    }
}

#if !defined(_WIN32)
// As `taskset -c 0` would: on Linux the calling thread's mask is the one asked.
TEST(ProcessorsTest, APinnedThreadCountsOnlyItsProcessors) {
    cpu_set_t before;
    ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
    int first = 0;
    while (!CPU_ISSET(first, &before))
        ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    const unsigned pinned = UsableProcessors();
    ASSERT_EQ(::sched_setaffinity(0, sizeof before, &before), 0);
    EXPECT_EQ(pinned, 1u);
}
#endif

} // namespace
} // namespace ravelin::platform
