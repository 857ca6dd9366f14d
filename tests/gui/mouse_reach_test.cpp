// SPDX-License-Identifier: GPL-3.0-or-later
// The mouse reaches every control: each is clicked at its centre through the X server, as a
// user's pointer does (xdotool), under a window manager, and the control itself must take the
// click. Nothing drawn over a control may swallow it.
#include "core/job/message_style.h"
#include "gui/about_box.h"
#include "gui/dialog_template.h"
#include "gui/main_dialog.h"
#include "gui/prompt_dialog.h"
#include "tests/gui/desktop_actions.h"
#include "tests/gui/gui_support.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>

#include <gtest/gtest.h>

namespace ravelin::test {
namespace {

namespace fs = std::filesystem;

// What taking the click looks like for a control.
enum class Takes {
    Focus,     // an edit field: it has the focus, and typed text goes into it
    Toggle,    // a check box: its state flips
    Press,     // a button: it is clicked, and what it opens is the `opens` window
    SizeArrow, // the size box's arrow: the list drops down
};

struct ControlCase {
    int id;
    Takes takes;
    const char* opens = ""; // the title of the window a button opens; "box" for a message box
};

void PrintTo(const ControlCase& c, std::ostream* os) {
    *os << "control " << c.id << (c.takes == Takes::SizeArrow ? " arrow" : "");
}

const ControlCase MainControls[] = {
    {IdFileBox, Takes::Focus},
    {IdBrowseFile, Takes::Press, "Select the file to split/merge"},
    {IdFolderBox, Takes::Focus},
    {IdBrowseFolder, Takes::Press, "Select the file fragments folder"},
    {IdSize, Takes::Focus},
    {IdSize, Takes::SizeArrow},
    {IdRemoveSource, Takes::Toggle},
    {IdChecksums, Takes::Toggle},
    {IdSplit, Takes::Press, "box"},
    {IdMerge, Takes::Press, "box"},
    {IdVerify, Takes::Press, "box"},
    {IdAbout, Takes::Press, "Ravelin version 2.0"},
};

// Closes whatever modal window a press opened, and keeps its title.
class Closer {
  public:
    Closer()
        : watch_("a window to close", [this] {
              QWidget* modal = QApplication::activeModalWidget();
              if (!modal || qobject_cast<QMessageBox*>(modal)) return false;
              seen_ << modal->windowTitle();
              if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
              return false; // keeps watching: a test may open more than one
          }) {}
    QStringList Seen() const { return seen_; }

  private:
    QStringList seen_;
    Repeatedly watch_;
};

class MouseReachTest : public WindowFixture, public ::testing::WithParamInterface<ControlCase> {
  protected:
    void SetUp() override {
        WindowFixture::SetUp();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
        WaitForAutoStart();
    }
    BoxAnswerer boxes;
};

// The centre of a combo box's arrow, in its own coordinates.
QPoint ArrowCentre(QComboBox* combo) {
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = combo->isEditable();
    return combo->style()
        ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, combo)
        .center();
}

// Checks that `control` took a click at `point` (its own coordinates) as `takes` says. For a
// button, `pressed` tells whether its own action ran.
void ExpectTakesClick(QWidget* control, QPoint point, Takes takes,
                      const std::function<bool()>& pressed = {}) {
    SCOPED_TRACE(control->objectName().toStdString());
    auto* button = qobject_cast<QAbstractButton*>(control);
    int clicks = 0;
    const QObject scope; // the count is kept while this check runs, and no longer
    if (button)
        QObject::connect(button, &QAbstractButton::clicked, &scope, [&clicks] { ++clicks; });
    const bool wasChecked = button && button->isChecked();
    ASSERT_TRUE(ClickAt(control, point));
    switch (takes) {
    case Takes::Focus: {
        QWidget* field = control;
        if (auto* combo = qobject_cast<QComboBox*>(control)) field = combo->lineEdit();
        EXPECT_TRUE(SpinUntil("the field to take the focus", [&] { return field->hasFocus(); }));
        ASSERT_TRUE(TypeText("512"));
        auto* edit = qobject_cast<QLineEdit*>(field);
        ASSERT_NE(edit, nullptr);
        EXPECT_TRUE(SpinUntil("the typed text to go into the field",
                              [&] { return edit->text().endsWith(QStringLiteral("512")); }))
            << "the field holds \"" << edit->text().toStdString() << "\"";
        break;
    }
    case Takes::Toggle:
        EXPECT_TRUE(
            SpinUntil("the check box to flip", [&] { return button->isChecked() != wasChecked; }));
        break;
    case Takes::Press:
        EXPECT_TRUE(SpinUntil("the button to be clicked", [&] { return clicks == 1; }));
        if (pressed) {
            EXPECT_TRUE(SpinUntil("the button's action", pressed));
        }
        break;
    case Takes::SizeArrow: {
        auto* combo = qobject_cast<QComboBox*>(control);
        EXPECT_TRUE(SpinUntil("the list to drop down", [&] { return combo->view()->isVisible(); }));
        combo->hidePopup();
        break;
    }
    }
}

TEST_P(MouseReachTest, MainWindowControlTakesAClickAtItsCentre) {
    const ControlCase c = GetParam();
    // A job started from these fields fails at once, with a message box.
    Fill(dir / "missing.zip", dir / "frag", "64");
    if (c.takes == Takes::Focus) static_cast<QLineEdit*>(dialog->Control(IdFileBox))->clear();
    if (c.id == IdSize && c.takes == Takes::Focus)
        static_cast<QComboBox*>(dialog->Control(IdSize))->setEditText(QString());
    // Another control holds the focus first, so that a click that lands elsewhere shows.
    dialog->Control(c.id == IdFolderBox ? IdFileBox : IdFolderBox)->setFocus();
    Closer closer;
    QWidget* control = dialog->Control(c.id);
    const QPoint point = c.takes == Takes::SizeArrow ? ArrowCentre(static_cast<QComboBox*>(control))
                                                     : control->rect().center();
    const std::string opens = c.opens;
    ExpectTakesClick(control, point, c.takes, [&] {
        if (opens == "box") return !boxes.Seen().empty();
        return closer.Seen().contains(QString::fromStdString(opens));
    });
    WaitForIdle();
}

INSTANTIATE_TEST_SUITE_P(EveryControl, MouseReachTest, ::testing::ValuesIn(MainControls));

// The size list, dropped down by a click on its arrow, shows every entry without a scroll bar
// and leaves every button of the window uncovered, at the usual font and at a large one.
class SizeListTest : public WindowFixture, public ::testing::WithParamInterface<int> {};

TEST_P(SizeListTest, ShowsEveryEntryAndCoversNoButton) {
    QFont font = QApplication::font();
    const QFont saved = font;
    font.setPointSize(GetParam());
    QApplication::setFont(font);
    app.reset();
    app = std::make_unique<WindowApp>();
    dialog = app->Dialog();
    frame = app->MainFrame();
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    WaitForAutoStart();
    auto* combo = static_cast<QComboBox*>(dialog->Control(IdSize));
    ASSERT_TRUE(ClickAt(combo, ArrowCentre(combo)));
    QAbstractItemView* list = combo->view();
    ASSERT_TRUE(SpinUntil("the list to drop down", [&] { return list->isVisible(); }));
    Settle();
    EXPECT_FALSE(list->verticalScrollBar()->isVisible()) << "the list scrolls";
    for (int row = 0; row < combo->count(); ++row) {
        const QRect item = list->visualRect(list->model()->index(row, 0));
        EXPECT_TRUE(list->viewport()->rect().contains(item))
            << "entry " << combo->itemText(row).toStdString() << " is not shown whole";
    }
    const QRect dropped(list->window()->mapToGlobal(QPoint(0, 0)), list->window()->size());
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        const QRect place(button->mapToGlobal(QPoint(0, 0)), button->size());
        EXPECT_FALSE(dropped.intersects(place))
            << "the list covers " << button->text().toStdString();
    }
    combo->hidePopup();
    QApplication::setFont(saved);
}

INSTANTIATE_TEST_SUITE_P(FontSizes, SizeListTest, ::testing::Values(9, 18));

class MouseReachDuringAJobTest : public WindowFixture {
  protected:
    BoxAnswerer boxes;
};

// Stop and Quit are buttons of a running job: each puts its question, answered No.
TEST_F(MouseReachDuringAJobTest, StopAndQuitTakeTheirClicks) {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    Fill(MakeSource(4 * 65536), dir / "frag", "64");
    HoldingWindow holding(Window());
    holding.HoldWhenStatusHas("fragment  1");
    Click(IdSplit);
    ASSERT_TRUE(SpinUntil("the worker held at its report", [&] { return holding.Held(); }));
    boxes.AnswerWith(Answer::No);
    ExpectTakesClick(dialog->Control(IdSplit), dialog->Control(IdSplit)->rect().center(),
                     Takes::Press, [&] { return boxes.Seen().size() == 1; });
    boxes.AnswerWith(Answer::No, [&] { holding.Release(); });
    ExpectTakesClick(dialog->Control(IdQuit), dialog->Control(IdQuit)->rect().center(),
                     Takes::Press, [&] { return boxes.Seen().size() == 2; });
    WaitForIdle();
    ASSERT_EQ(boxes.Seen().size(), 2u);
    EXPECT_EQ(boxes.Seen()[1].caption, "Quit - Ravelin");
    EXPECT_EQ(boxes.Unexpected(), 0);
}

// The About box's controls: the two address fields take the focus, OK closes it.
TEST_F(MouseReachDuringAJobTest, AboutBoxControlsTakeTheirClicks) {
    AboutBox about(dialog);
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    const QList<QLineEdit*> fields = about.findChildren<QLineEdit*>();
    ASSERT_EQ(fields.size(), 2);
    for (QLineEdit* field : fields) {
        SCOPED_TRACE(field->text().toStdString());
        ASSERT_TRUE(ClickAt(field, field->rect().center()));
        EXPECT_TRUE(SpinUntil("the field to take the focus", [&] { return field->hasFocus(); }));
    }
    auto* ok = about.findChild<QPushButton*>(QStringLiteral("control%1").arg(IdAboutOk));
    ASSERT_NE(ok, nullptr);
    ExpectTakesClick(ok, ok->rect().center(), Takes::Press, [&] { return !about.isVisible(); });
}

struct PromptCase {
    PromptKind kind;
    int nameField;
};

void PrintTo(const PromptCase& c, std::ostream* os) {
    *os << "kind " << static_cast<int>(c.kind);
}

class PromptMouseTest : public WindowFixture, public ::testing::WithParamInterface<PromptCase> {
  protected:
    // A prompt as a job puts it, shown over the main window.
    std::unique_ptr<PromptDialog> Open() {
        PromptRequest request;
        request.kind = GetParam().kind;
        request.line1 = "line one";
        request.line2 = "line two";
        request.line3 = "line three";
        request.name = (dir / "big.zip.1").string();
        request.folder = dir.string() + "/";
        auto prompt = std::make_unique<PromptDialog>(dialog, request);
        if (GetParam().kind != PromptKind::LoadChecksums)
            prompt->OfferEject([this] {
                ++ejects;
                return QString();
            });
        prompt->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(prompt.get()));
        return prompt;
    }
    int ejects = 0;
};

TEST_P(PromptMouseTest, EveryControlTakesAClickAtItsCentre) {
    {
        auto prompt = Open();
        auto* name =
            prompt->findChild<QLineEdit*>(QStringLiteral("control%1").arg(GetParam().nameField));
        ASSERT_NE(name, nullptr);
        name->clear();
        prompt->findChild<QWidget*>(QStringLiteral("control%1").arg(IdPromptOther))->setFocus();
        ExpectTakesClick(name, name->rect().center(), Takes::Focus);
    }
    for (int id : {IdPromptDefault, IdPromptOther}) {
        auto prompt = Open();
        QWidget* button = prompt->findChild<QWidget*>(QStringLiteral("control%1").arg(id));
        ASSERT_NE(button, nullptr);
        ExpectTakesClick(button, button->rect().center(), Takes::Press,
                         [&] { return !prompt->isVisible(); });
        EXPECT_EQ(static_cast<int>(prompt->Reply().button), id);
    }
    {
        auto prompt = Open();
        Closer closer;
        QWidget* pick = prompt->findChild<QWidget*>(QStringLiteral("control%1").arg(IdPickFile));
        ASSERT_NE(pick, nullptr);
        ExpectTakesClick(pick, pick->rect().center(), Takes::Press,
                         [&] { return !closer.Seen().isEmpty(); });
    }
    if (GetParam().kind != PromptKind::LoadChecksums) {
        auto prompt = Open();
        QPushButton* eject = prompt->EjectButton();
        ASSERT_NE(eject, nullptr);
        ExpectTakesClick(eject, eject->rect().center(), Takes::Press, [&] { return ejects == 1; });
    }
}

INSTANTIATE_TEST_SUITE_P(EveryPrompt, PromptMouseTest,
                         ::testing::Values(PromptCase{PromptKind::ChangeDisk, IdChangeDiskName},
                                           PromptCase{PromptKind::InsertDisk, IdInsertDiskName},
                                           PromptCase{PromptKind::LoadChecksums,
                                                      IdChecksumFileName}));

} // namespace
} // namespace ravelin::test
