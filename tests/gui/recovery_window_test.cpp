// SPDX-License-Identifier: GPL-3.0-or-later
// A set that its recovery data mends, met in the window: the merge's box after it rebuilt
// fragments, and Verify's box with Repair beside OK, which runs the repair with its progress and
// the Stop of the window.
#include "core/job/message_style.h"
#include "core/split/split_to_folder.h"
#include "gui/answer_dialog.h"
#include "gui/dialog_template.h"
#include "tests/gui/gui_support.h"

#include <QLabel>
#include <QPushButton>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace ravelin::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

const std::string StopQuestion = "    Do you wish to cancel this operation? \t";

// big.zip of five 64 KiB fragments but a shorter last, with checksums and two recovery slices
// in dir/frag, fragment 2 then lost and fragment 4 damaged; the source is gone.
class RecoveryWindowTest : public WindowFixture {
  protected:
    void SetUp() override {
        WindowFixture::SetUp();
        source = MakeSource(4 * 65536 + 1000);
        original = ReadFile(source);
        description.kind = Direction::Split;
        description.recoverySlices = 2;
        ASSERT_TRUE(Run(SplitToFolder, source, dir / "frag", 65536, false, true).Succeeded());
        description = JobDescription{};
        fs::remove(source);
        fs::remove(Fragment(2));
        std::string bytes = ReadFile(Fragment(4));
        bytes[100] ^= 0x11;
        WriteFile(Fragment(4), bytes);
    }

    fs::path Fragment(int n) const { return dir / "frag" / ("big.zip." + std::to_string(n)); }
    std::string Joined() const {
        std::string joined;
        for (int n = 1; n <= 5; ++n)
            joined += ReadFile(Fragment(n));
        return joined;
    }

    fs::path source;
    std::string original;
    BoxAnswerer boxes;
};

TEST_F(RecoveryWindowTest, AMergeThatRebuiltSaysWhatCameBackAndThatTheFileIsWhole) {
    Fill(source, dir / "frag", "", false, true);
    boxes.AnswerWith(Answer::Ok);
    boxes.AnswerWith(Answer::Ok);
    Click(IdMerge);
    WaitForIdle();
    const std::vector<SeenBox> seen = boxes.Seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].caption, "Recovery data");
    EXPECT_EQ(seen[0].text,
              "   Rebuilt from the recovery data: big.zip.2, big.zip.4. \t\n   The set "
              "is whole again, and so is the file joined from it. \t\n   The "
              "damaged fragments are kept as big.zip.damaged.4. \t");
    EXPECT_EQ(seen[1].caption, "Check result");
    for (const SeenBox& box : seen)
        EXPECT_THAT(box.text, Not(HasSubstr("missing")));
    EXPECT_EQ(boxes.Unexpected(), 0);
    EXPECT_TRUE(Outcome().Succeeded());
    EXPECT_EQ(ReadFile(source), original);
}

// Verify's box is a dialog of our own with Repair and OK, in one order for the eye, Tab and a
// screen reader, OK the default. Repair runs the repair: Verify's button stays Stop, the gauge
// shows its progress, a Stop answered Yes leaves the set as it was, and Repair again mends it.
TEST_F(RecoveryWindowTest, VerifysBoxOffersRepairWhichRunsWithProgressAndStop) {
    Fill(source, dir / "frag", "", false, true);
    for (const bool stop : {true, false}) {
        SCOPED_TRACE(stop ? "stopped" : "to its end");
        const std::size_t before = boxes.Seen().size();
        HoldingWindow holding(Window());
        holding.HoldWhen([](const std::string& status, int gauge) {
            return status.find("Rebuilding") != std::string::npos && gauge > 0;
        });
        QStringList order, tabs;
        QString defaultButton;
        boxes.AnswerWith(Answer::Repair, [&] {
            auto* box = VisibleTopLevel<AnswerDialog>();
            if (!box) return;
            QList<QPushButton*> buttons = box->findChildren<QPushButton*>();
            std::sort(buttons.begin(), buttons.end(),
                      [](auto* a, auto* b) { return a->x() < b->x(); });
            for (QPushButton* button : buttons) {
                order << button->text();
                if (button->isDefault()) defaultButton = button->text();
            }
            QWidget* at = buttons.front();
            for (int i = 0; i < 2; ++i, at = at->nextInFocusChain())
                tabs << static_cast<QPushButton*>(at)->text();
        });
        Click(IdVerify);
        ASSERT_TRUE(SpinUntil("the repair held at its progress", [&] { return holding.Held(); }));
        EXPECT_EQ(order, QStringList({"&Repair", "OK"}));
        EXPECT_EQ(tabs, order) << "Tab goes from Repair to OK";
        EXPECT_EQ(defaultButton, "OK");
        ExpectBusy(Direction::Verify);
        EXPECT_TRUE(
            SpinUntil("the gauge to show the repair's progress", [&] { return Gauge() > 0; }));
        EXPECT_EQ(Status(), "Rebuilding fragments from the recovery data...");
        if (stop) {
            boxes.AnswerWith(Answer::Yes, [&] { holding.Release(); });
            Click(IdVerify); // it reads "&Stop"
        } else {
            boxes.AnswerWith(Answer::Ok);
            holding.Release();
        }
        WaitForIdle();
        const std::vector<SeenBox> seen = boxes.Seen();
        ASSERT_EQ(seen.size() - before, 2u);
        EXPECT_EQ(seen[before].style,
                  BoxStyle::RepairOk | BoxStyle::StopIcon | BoxStyle::SecondButtonDefault);
        EXPECT_THAT(seen[before].text, HasSubstr("repairable with 2 of the 2 recovery slices"));
        EXPECT_EQ(boxes.Unexpected(), 0);
        EXPECT_EQ(Runner().LastDescription().kind, Direction::Repair);
        if (stop) {
            EXPECT_EQ(seen[before + 1].text, StopQuestion);
            EXPECT_EQ(Outcome().end, JobOutcome::End::Stopped);
            EXPECT_FALSE(fs::exists(Fragment(2))) << "a stopped repair changes nothing";
        } else {
            EXPECT_EQ(seen[before + 1].caption, "Recovery data");
            EXPECT_THAT(seen[before + 1].text, HasSubstr("The set is whole again."));
            EXPECT_TRUE(Outcome().Succeeded());
            EXPECT_EQ(Joined(), original);
        }
        ExpectIdle();
    }
}

} // namespace
} // namespace ravelin::test
