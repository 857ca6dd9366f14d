// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/progress/progress_text.h"
#include "tests/support/job_fixture.h"

#include <gtest/gtest.h>

namespace ravelin::test {
namespace {

// Checks the arithmetic and the texts of the progress display. Percent rounds down, gives 0 for a
// total of 0 and holds at the top of the 64-bit range, where multiplying by 100 first would
// overflow. The other tests call the display functions and read status, caption and gauge back
// from the fixture's window.
TEST(Percent, TruncatesWithoutOverflow) {
    EXPECT_EQ(Percent(1, 3), 33u);
    EXPECT_EQ(Percent(2, 3), 66u);
    EXPECT_EQ(Percent(5, 0), 0u);
    EXPECT_EQ(Percent(0, 0), 0u);
    EXPECT_EQ(Percent(4'294'967'295u, 4'294'967'295u), 100u);
    EXPECT_EQ(Percent(UINT64_MAX, UINT64_MAX), 100u);
    EXPECT_EQ(Percent(UINT64_MAX / 2, UINT64_MAX), 49u);
    EXPECT_EQ(Percent(3, 2), 150u); // above 100 when a exceeds b; the gauge clamps
}

class ProgressTextTest : public JobFixture {};

TEST_F(ProgressTextTest, StatusLinesAndCaption) {
    // Amounts are cut to whole KB. In the first case 5 * 1024 + 1023 = 6143 bytes show as 5 KB,
    // and 6143 of 10240 is 59%.
    struct Case {
        std::function<void()> show;
        std::string status, caption;
    } cases[] = {
        {[] { ShowJobProgress(10 * 1024, 5 * 1024 + 1023, 3, 10); },
         "Total:  10 KB    Processed: 5 KB\nCurrent fragment  3   of  10", "Ravelin  -  59%"},
        {[] { ShowJobProgress(2048, 4096, 2, 2); }, // processed clamped to the total
         "Total:  2 KB    Processed: 2 KB\nCurrent fragment  2   of  2", "Ravelin  -  100%"},
        {[] { ShowJobProgress(0, 0, 1, 0); }, "", "Ravelin"},
        {[] { ShowDiskSplitProgress(1023, 0, 1); },
         "Total:  0 KB    Processed: 0 KB\nSaving  fragment  number  1", "Ravelin  -  0%"},
        {[] { ShowDiskSplitProgress(0, 0, 4); }, "", "Ravelin - 100%"},
        {[] { ShowFragmentProgress(3 * 1024, 2, 0, 0); },
         "Processed: 3 KB,  current  fragment  2\nFragment  size: 0 KB,   fragment  read: 0 KB",
         "Ravelin  -  0%"},
        {[] { ShowFragmentProgress(6ull << 30, 7, 1ull << 32, 1ull << 31); },
         "Processed: 6291456 KB,  current  fragment  7\nFragment  size: 4194304 KB,   fragment  "
         "read: 2097152 KB",
         "Ravelin  -  50%"},
    };
    // The window is not reset between cases. Where an empty status is expected, the case before it
    // left text there, so the call must have cleared it.
    for (const Case& c : cases) {
        c.show();
        EXPECT_EQ(window.Status(), c.status);
        EXPECT_EQ(window.Caption(), c.caption);
    }
}

TEST_F(ProgressTextTest, GaugeShowsValuesAbove100AsTheMaximum) {
    SetGaugeValue(150);
    EXPECT_EQ(window.Gauge(), 100);
    SetGaugeValue(42);
    EXPECT_EQ(window.Gauge(), 42);
}

} // namespace
} // namespace ravelin::test
