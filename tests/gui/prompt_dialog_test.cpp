// SPDX-License-Identifier: GPL-3.0-or-later
// The prompt dialogs and the message boxes, asked for from a worker thread as the jobs do.
#include "core/job/message_style.h"
#include "gui/prompt_dialog.h"
#include "gui/styled_message_box.h"
#include "tests/gui/gui_support.h"
#include "tests/support/box_texts.h"

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

namespace ravelin::test {
namespace {

namespace fs = std::filesystem;

// Runs a call on a thread of its own, as a worker would, and waits for it while the window
// thread's loop runs.
template <class Result> Result FromWorker(std::function<Result()> call) {
    Result result{};
    TestThread worker([&] { result = call(); });
    worker.Join("the worker's call to the window", WaitLimit, SpinOnce);
    return result;
}

struct KindCase {
    PromptKind kind;
    const char* title;
    int lines[3]; // the ids showing line1, line2, line3; 0 when not shown
    int edit;
    QStringList buttons; // 1, 2, 602
    const char* pickerTitle;
    QFileDialog::FileMode pickerMode;
};

void PrintTo(const KindCase& c, std::ostream* os) {
    *os << "kind " << static_cast<int>(c.kind);
}

const KindCase KindCases[] = {
    {PromptKind::ChangeDisk,
     "Change disk - Ravelin",
     {337, 339, 0},
     350,
     {"OK", "Cancel", "&Fragment name..."},
     "Choose the name of the file fragment",
     QFileDialog::AnyFile},
    {PromptKind::InsertDisk,
     "Change disk - Ravelin",
     {447, 448, 449},
     450,
     {"&Continue", "&Ready", "&Select file..."},
     "Select the file fragment",
     QFileDialog::ExistingFile},
    {PromptKind::LoadChecksums,
     "Insert the disk - Ravelin",
     {0, 0, 0},
     550,
     {"&Load", "Cancel", "&Select file..."},
     "Select the file of checksums",
     QFileDialog::ExistingFile},
};

class PromptTest : public WindowFixture, public ::testing::WithParamInterface<KindCase> {
  protected:
    PromptRequest Prompt() const {
        PromptRequest prompt;
        prompt.kind = GetParam().kind;
        prompt.line1 = "first line";
        prompt.line2 = "second line";
        prompt.line3 = "third line";
        prompt.name = "big.zip.01";
        return prompt;
    }

    // The control of the open prompt with this id.
    template <class W> static W* ControlOf(PromptDialog* ask, int id) {
        return ask->findChild<W*>(QStringLiteral("control%1").arg(id));
    }
};

TEST_P(PromptTest, ShowsItsTextsAndTheName) {
    const KindCase& c = GetParam();
    PromptDialog ask(dialog, Prompt());
    EXPECT_EQ(ask.windowTitle(), c.title);
    const char* texts[] = {"first line", "second line", "third line"};
    for (int i = 0; i < 3; ++i) {
        if (c.lines[i]) {
            EXPECT_EQ(ControlOf<QLabel>(&ask, c.lines[i])->text(), texts[i]) << c.lines[i];
        }
    }
    if (c.kind ==
        PromptKind::ChangeDisk) { // the instruction between the two lines keeps the template's text
        EXPECT_EQ(ControlOf<QLabel>(&ask, 338)->text(),
                  "Please insert another disk into target drive and press OK to continue, "
                  "Cancel to stop copying.");
    }
    QLineEdit* name = ControlOf<QLineEdit>(&ask, c.edit);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), "big.zip.01");
    EXPECT_EQ(name->cursorPosition(), 0);
    QStringList buttons;
    for (int id : {1, 2, 602})
        buttons << ControlOf<QPushButton>(&ask, id)->text();
    EXPECT_EQ(buttons, c.buttons);
    EXPECT_TRUE(ControlOf<QPushButton>(&ask, 1)->isDefault());
    if (c.kind == PromptKind::ChangeDisk) {
        // The recovery disks' prompt is this dialog with a label of its own for the name.
        EXPECT_EQ(ControlOf<QLabel>(&ask, 340)->text(), "&New fragment name:");
        PromptRequest recovery = Prompt();
        recovery.nameLabel = "Recovery file name:";
        PromptDialog other(dialog, recovery);
        EXPECT_EQ(ControlOf<QLabel>(&other, 340)->text(), "Recovery file name:");
    }
}

// Enter closes with 1 and the edit field's text, Escape with 2, from a worker's call.
TEST_P(PromptTest, EnterAndEscapeFromAWorker) {
    const KindCase& c = GetParam();
    for (int key : {Qt::Key_Return, Qt::Key_Escape}) {
        Repeatedly answer("the prompt", [&] {
            auto* ask = VisibleTopLevel<PromptDialog>();
            if (!ask) return false;
            EXPECT_TRUE(ask->isModal());
            QLineEdit* name = ControlOf<QLineEdit>(ask, c.edit);
            name->setFocus();
            name->selectAll();
            QTest::keyClicks(name, "typed.02");
            QTest::keyClick(name, static_cast<Qt::Key>(key));
            return true;
        });
        const PromptRequest prompt = Prompt();
        const PromptReply reply =
            FromWorker<PromptReply>([&] { return Window().RunPrompt(prompt); });
        EXPECT_EQ(reply.button,
                  key == Qt::Key_Return ? PromptButton::Default : PromptButton::Other);
        if (key == Qt::Key_Return) {
            EXPECT_EQ(reply.editText, "typed.02");
        }
        EXPECT_FALSE(reply.picked.has_value());
    }
}

// The mount watch's thread proposes a name while the prompt is open: the name box takes it,
// its tooltip tells why, and Enter takes the proposed name. Once the prompt has been
// answered, a late proposal never reaches the next one.
TEST_P(PromptTest, ANameProposedFromAnotherThreadFillsTheOpenPrompt) {
    const KindCase& c = GetParam();
    const std::string proposed = (dir / "OTHER" / "big.zip.2").string();
    std::optional<TestThread> watch;
    QString tip;
    Repeatedly answer("the prompt with the proposed name", [&] {
        auto* ask = VisibleTopLevel<PromptDialog>();
        if (!ask) return false;
        QLineEdit* name = ControlOf<QLineEdit>(ask, c.edit);
        if (!watch) {
            watch.emplace([&] { Window().UpdatePromptName(proposed, "mounted elsewhere"); });
            return false;
        }
        if (name->text().toStdString() != proposed) return false;
        tip = name->toolTip();
        QTest::keyClick(name, Qt::Key_Return);
        return true;
    });
    const PromptRequest prompt = Prompt();
    const PromptReply reply = FromWorker<PromptReply>([&] { return Window().RunPrompt(prompt); });
    ASSERT_TRUE(watch) << "the prompt was never seen open";
    watch->Join("the mount watch's proposal");
    EXPECT_EQ(reply.button, PromptButton::Default);
    EXPECT_EQ(reply.editText, proposed);
    EXPECT_EQ(tip, "mounted elsewhere");

    Window().UpdatePromptName("late", "too late");
    Repeatedly next("the next prompt", [&] {
        auto* ask = VisibleTopLevel<PromptDialog>();
        if (!ask) return false;
        QTest::keyClick(ControlOf<QLineEdit>(ask, c.edit), Qt::Key_Return);
        return true;
    });
    const PromptReply second = FromWorker<PromptReply>([&] { return Window().RunPrompt(prompt); });
    EXPECT_EQ(second.editText, "big.zip.01");
}

// The third button opens the picker in the job's folder; a picked path goes into the field
// and comes back beside the button that closed the dialog.
TEST_P(PromptTest, PickerFillsTheNameField) {
    const KindCase& c = GetParam();
    fs::create_directory(dir / "frag");
    WriteFile(dir / "frag" / "big.zip.07", "x");
    bool pickedOnce = false;
    Repeatedly answer("the prompt, then its closing", [&] {
        auto* ask = VisibleTopLevel<PromptDialog>();
        if (!ask) return false;
        if (!pickedOnce) {
            pickedOnce = true;
            Repeatedly pick("the prompt's picker", [&] {
                auto* picker = VisibleTopLevel<QFileDialog>();
                if (!picker) return false;
                EXPECT_EQ(picker->windowTitle(), c.pickerTitle);
                EXPECT_EQ(picker->fileMode(), c.pickerMode);
                // The change-disk prompt names a fragment still to be written.
                EXPECT_EQ(picker->acceptMode(), c.kind == PromptKind::ChangeDisk
                                                    ? QFileDialog::AcceptSave
                                                    : QFileDialog::AcceptOpen);
                EXPECT_EQ(fs::path(picker->directory().absolutePath().toStdString()), dir / "frag");
                Pick(picker, dir / "frag" / "big.zip.07");
                return true;
            });
            ControlOf<QPushButton>(ask, 602)->click();
            EXPECT_TRUE(pick.Done());
            EXPECT_EQ(ControlOf<QLineEdit>(ask, c.edit)->text().toStdString(),
                      (dir / "frag" / "big.zip.07").string());
            return false; // close it on the next turn
        }
        ControlOf<QPushButton>(ask, 2)->click();
        return true;
    });
    PromptRequest prompt = Prompt();
    prompt.folder = (dir / "frag").string() + "/"; // the job's fragment folder
    const PromptReply reply = FromWorker<PromptReply>([&] { return Window().RunPrompt(prompt); });
    EXPECT_EQ(reply.button, PromptButton::Other);
    ASSERT_TRUE(reply.picked.has_value());
    EXPECT_EQ(*reply.picked, (dir / "frag" / "big.zip.07").string());
}

INSTANTIATE_TEST_SUITE_P(Kinds, PromptTest, ::testing::ValuesIn(KindCases), [](const auto& info) {
    return "Kind" + std::to_string(static_cast<int>(info.param.kind));
});

class PromptKindTest : public WindowFixture {};

TEST_F(PromptKindTest, OtherKindsAreRefused) {
    for (int kind : {0, 1, 2, 6}) {
        PromptRequest prompt;
        prompt.kind = static_cast<PromptKind>(kind);
        EXPECT_THROW(PromptDialog(nullptr, prompt), std::invalid_argument) << kind;
        // asked for by a worker, the caller gets the error, not the window's event loop, which
        // does not run meanwhile
        TestThread worker([&] { Window().RunPrompt(prompt); });
        EXPECT_THROW(worker.Join("the refusal"), std::invalid_argument) << kind;
    }
}

// Each style gives its buttons, its icon and its default; each button answers its id,
// whether the box is asked for from a worker or on the window thread.
struct StyleCase {
    BoxStyle style;
    QMessageBox::Icon icon;
    std::vector<Answer> answers;
    int defaultId;
};

void PrintTo(const StyleCase& c, std::ostream* os) {
    *os << "style " << c.style;
}

const StyleCase StyleCases[] = {
    {BoxStyle::Ok | BoxStyle::StopIcon, QMessageBox::Critical, {Answer::Ok}, Answer::Ok},
    {BoxStyle::Ok | BoxStyle::InformationIcon, QMessageBox::Information, {Answer::Ok}, Answer::Ok},
    {BoxStyle::YesNo | BoxStyle::QuestionIcon,
     QMessageBox::Question,
     {Answer::Yes, Answer::No},
     Answer::Yes},
    {BoxStyle::RetryCancel | BoxStyle::StopIcon,
     QMessageBox::Critical,
     {Answer::Retry, Answer::Cancel},
     Answer::Retry},
    {BoxStyle::AbortRetryIgnore | BoxStyle::StopIcon,
     QMessageBox::Critical,
     {Answer::Abort, Answer::Retry, Answer::Ignore},
     Answer::Abort},
    {BoxStyle::YesNo | BoxStyle::StopIcon | BoxStyle::SecondButtonDefault,
     QMessageBox::Critical,
     {Answer::Yes, Answer::No},
     Answer::No},
    {BoxStyle::OkCancel, QMessageBox::NoIcon, {Answer::Ok, Answer::Cancel}, Answer::Ok},
    // Files in the way: Replace, never the default.
    {BoxStyle::ReplaceCancel | BoxStyle::QuestionIcon | BoxStyle::SecondButtonDefault,
     QMessageBox::Question,
     {Answer::Replace, Answer::Cancel},
     Answer::Cancel},
    // An interrupted split's files: Replace, Resume, and Cancel by default.
    {BoxStyle::ReplaceResumeCancel | BoxStyle::QuestionIcon | BoxStyle::ThirdButtonDefault,
     QMessageBox::Question,
     {Answer::Replace, Answer::Resume, Answer::Cancel},
     Answer::Cancel},
};

class MessageBoxTest : public WindowFixture, public ::testing::WithParamInterface<StyleCase> {};

TEST_P(MessageBoxTest, ButtonsIconDefaultAndAnswers) {
    const StyleCase& c = GetParam();
    const std::string text = "    Line one \t\n    line two \t";
    const auto box = MakeMessageBox(dialog, text, ErrorBoxCaption, c.style);
    EXPECT_EQ(box->text().toStdString(), text);
    EXPECT_EQ(box->icon(), c.icon);
    EXPECT_EQ(box->buttons().size(), static_cast<qsizetype>(c.answers.size()));
    EXPECT_EQ(box->defaultButton()->property("answerId").toInt(), c.defaultId);
    for (QAbstractButton* button : box->buttons()) {
        if (button->property("answerId").toInt() == Answer::Replace) {
            EXPECT_EQ(button->text(), QStringLiteral("&Replace"));
        }
        if (button->property("answerId").toInt() == Answer::Resume) {
            EXPECT_EQ(button->text(), QStringLiteral("Res&ume"));
        }
    }
    for (Answer answer : c.answers) {
        BoxAnswerer boxes;
        boxes.AnswerWith(answer);
        EXPECT_EQ(
            FromWorker<int>([&] { return Window().ShowMessage(text, ErrorBoxCaption, c.style); }),
            answer);
        boxes.AnswerWith(answer);
        EXPECT_EQ(Window().ShowMessage(text, ErrorBoxCaption, c.style), answer);
        ASSERT_EQ(boxes.Seen().size(), 2u);
        EXPECT_EQ(boxes.Seen()[0].text, text);
        EXPECT_EQ(boxes.Seen()[0].caption, ErrorBoxCaption);
    }
}

INSTANTIATE_TEST_SUITE_P(Styles, MessageBoxTest, ::testing::ValuesIn(StyleCases),
                         [](const auto& info) {
                             return "Style" + std::to_string(info.param.style);
                         });

class MessageBoxEscapeTest : public WindowFixture {};

// Escape gives up: No, Cancel, Abort, or OK where it is the only button.
TEST_F(MessageBoxEscapeTest, EscapeGivesTheGiveUpAnswer) {
    for (BoxStyle style :
         {BoxStyle::Ok, BoxStyle::YesNo, BoxStyle::RetryCancel, BoxStyle::AbortRetryIgnore,
          BoxStyle::OkCancel, BoxStyle::ReplaceCancel, BoxStyle::ReplaceResumeCancel}) {
        Repeatedly escape("the message box", [] {
            QMessageBox* box = VisibleMessageBox();
            if (!box) return false;
            QTest::keyClick(box, Qt::Key_Escape);
            return true;
        });
        const Answer answer =
            FromWorker<int>([&] { return Window().ShowMessage("text", "caption", style); });
        EXPECT_EQ(answer, GiveUpButton(style)) << style;
    }
}

} // namespace
} // namespace ravelin::test
