// SPDX-License-Identifier: GPL-3.0-or-later
// The window as a screen reader reads it: the accessibility tree over AT-SPI, read by the
// library screen readers use, from a process of its own.
#include "core/job/message_style.h"
#include "gui/dialog_template.h"
#include "gui/prompt_dialog.h"
#include "gui/styled_message_box.h"
#include "tests/gui/desktop_actions.h"
#include "tests/gui/gui_support.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace ravelin::test {
namespace {

namespace fs = std::filesystem;

struct Node {
    int depth = 0;
    std::string role;
    std::string name;
    std::string description;
    bool hasValue = false;
    double value = 0;
    std::vector<std::string> labelledBy;
    bool showing = false;
};

// The tree of this test program, as the reader sees it. The program joins the accessibility
// bus once the bus is up, which may be after its window shows: until then the reader finds
// no such application, and looks again.
std::vector<Node> ReadTree() {
    QByteArray output;
    int status = 0;
    const auto read = [&] {
        status = StatusWhileSpinning(QStringLiteral("/usr/bin/python3"),
                                     {QStringLiteral(RAVELIN_ACCESSIBLE_TREE),
                                      QString::number(QCoreApplication::applicationPid())},
                                     &output);
        return status != 3;
    };
    EXPECT_TRUE(SpinUntil("the program on the accessibility bus", read));
    EXPECT_EQ(status, 0) << output.toStdString();
    std::vector<Node> tree;
    for (const QByteArray& line : output.split('\n')) {
        if (line.trimmed().isEmpty()) continue;
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.isEmpty()) {
            ADD_FAILURE() << "not a node: " << line.toStdString();
            continue;
        }
        Node node;
        node.depth = o["depth"].toInt();
        node.role = o["role"].toString().toStdString();
        node.name = o["name"].toString().toStdString();
        node.description = o["description"].toString().toStdString();
        node.hasValue = o["value"].isObject();
        if (node.hasValue) node.value = o["value"].toObject()["current"].toDouble();
        for (const auto& label : o["labelledBy"].toArray())
            node.labelledBy.push_back(label.toString().toStdString());
        node.showing = o["showing"].toBool();
        tree.push_back(node);
    }
    return tree;
}

class AccessibilityTest : public WindowFixture {
  protected:
    void SetUp() override {
        WindowFixture::SetUp();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
        WaitForAutoStart();
    }
};

// The node of this role and name, or null.
const Node* Find(const std::vector<Node>& tree, const std::string& role, const std::string& name) {
    for (const Node& node : tree)
        if (node.role == role && node.name == name) return &node;
    return nullptr;
}

struct Expected {
    const char* role;
    const char* name;
    const char* label = nullptr; // the label a reader is told names it
};

const Expected MainWindow[] = {
    {"text", "Name of the file to split/merge:", "Name of the file to split/merge:"},
    {"push button", "Browse for the file to split or merge"},
    {"text", "Folder of file fragments:", "Folder of file fragments:"},
    {"push button", "Browse for the fragments folder"},
    {"combo box", "KB in each fragment", "KB in each fragment"},
    {"check box", "Remove source file(s)"},
    {"check box", "Calculate checksums"},
    {"push button", "Split"},
    {"push button", "Merge"},
    {"push button", "Verify"},
    {"push button", "About"},
    {"push button", "Quit"},
    {"progress bar", "Progress:", "Progress:"},
};

TEST_F(AccessibilityTest, EveryControlHasItsRoleAndAName) {
    const std::vector<Node> tree = ReadTree();
    ASSERT_FALSE(tree.empty());
    // The program's one top level is a window named by its caption, the dialog its panel.
    std::vector<const Node*> tops;
    for (const Node& node : tree)
        if (node.depth == 1) tops.push_back(&node);
    ASSERT_EQ(tops.size(), 1u);
    EXPECT_EQ(tops[0]->role, "frame");
    EXPECT_EQ(tops[0]->name, "Ravelin");
    EXPECT_NE(Find(tree, "panel", "Ravelin"), nullptr);
    for (const Expected& e : MainWindow) {
        SCOPED_TRACE(std::string(e.role) + " " + e.name);
        const Node* node = Find(tree, e.role, e.name);
        ASSERT_NE(node, nullptr) << "no such node";
        EXPECT_TRUE(node->showing);
        if (e.label) {
            EXPECT_EQ(node->labelledBy, std::vector<std::string>{e.label});
        }
    }
    // A reader tells buttons apart by their names alone; a decorative frame is no control.
    std::set<std::string> buttons;
    for (const Node& node : tree) {
        if (node.role == "push button") {
            EXPECT_TRUE(buttons.insert(node.name).second) << "two buttons named " << node.name;
        }
        EXPECT_NE(node.role, "filler") << node.name;
        if (node.role == "frame") {
            EXPECT_FALSE(node.name.empty());
        }
    }
    const Node* gauge = Find(tree, "progress bar", "Progress:");
    ASSERT_NE(gauge, nullptr);
    EXPECT_TRUE(gauge->hasValue);
    EXPECT_EQ(gauge->value, 0);
    // The status lines are a status bar, named even while they show nothing.
    EXPECT_NE(Find(tree, "status bar", "Status"), nullptr);
}

// The reader meets the controls in the order they stand: the progress and the status lines
// between the folder box and the size box, before the buttons at the foot.
TEST_F(AccessibilityTest, TheTreeFollowsTheWindowFromTopToBottom) {
    const std::vector<Node> tree = ReadTree();
    const auto at = [&](const std::string& role, const std::string& name) {
        const Node* node = Find(tree, role, name);
        EXPECT_NE(node, nullptr) << role << " " << name;
        return node ? node - tree.data() : -1;
    };
    const auto folder = at("push button", "Browse for the fragments folder");
    const auto gauge = at("progress bar", "Progress:");
    const auto status = at("status bar", "Status");
    const auto size = at("combo box", "KB in each fragment");
    const auto split = at("push button", "Split");
    EXPECT_LT(folder, gauge);
    EXPECT_LT(gauge, status);
    EXPECT_LT(status, size);
    EXPECT_LT(size, split);
}

// The size box keeps its label's name once it holds a value, and the label reads on from
// "Floppy" as it does from a number; the status lines are named by what they show, without
// the layout's blanks.
TEST_F(AccessibilityTest, TheSizeBoxAndTheStatusLinesKeepTheirNames) {
    Fill("", "", "8192");
    dialog->SetStatusText(QStringLiteral("   All 6 fragments are present and intact. \t"));
    std::vector<Node> tree = ReadTree();
    EXPECT_NE(Find(tree, "combo box", "KB in each fragment"), nullptr);
    EXPECT_NE(Find(tree, "status bar", "All 6 fragments are present and intact."), nullptr);
    Fill("", "", "Floppy");
    tree = ReadTree();
    EXPECT_NE(Find(tree, "combo box", "fragments fill each disk"), nullptr);
    EXPECT_NE(Find(tree, "label", "fragments fill each disk"), nullptr);
    for (QLabel* label : dialog->findChildren<QLabel*>())
        if (label->buddy() == dialog->Control(IdSize)) {
            EXPECT_LT(label->geometry().right(), dialog->Control(IdRemoveSource)->x());
            EXPECT_LE(label->sizeHint().width(), label->width());
        }
}

// Every new status text is announced: the status lines tell a reader that their name changed,
// the name a reader then reads being the text itself.
std::vector<QObject*> namesChanged;
void RecordNameChange(QAccessibleEvent* event) {
    if (event->type() == QAccessible::NameChanged) namesChanged.push_back(event->object());
}

TEST_F(AccessibilityTest, StatusLinesAnnounceEachNewText) {
    QWidget* status = dialog->Control(IdStatus);
    namesChanged.clear();
    const QAccessible::UpdateHandler bridge = QAccessible::installUpdateHandler(RecordNameChange);
    dialog->SetStatusText(QStringLiteral("   Total:  320 KB \t\nCurrent fragment  3   of  6"));
    QAccessible::installUpdateHandler(bridge);
    EXPECT_EQ(std::count(namesChanged.begin(), namesChanged.end(), status), 1);
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(status);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->role(), QAccessible::StatusBar);
    EXPECT_EQ(read->text(QAccessible::Name), "Total:  320 KB\nCurrent fragment  3   of  6");
}

// During a job the reader hears the gauge's value, and the caption with its percentage.
TEST_F(AccessibilityTest, TheGaugeReadsItsValueDuringAJob) {
    BoxAnswerer boxes;
    Fill(MakeSource(5 * 65536 + 100), dir / "frag", "64");
    HoldingWindow holding(Window());
    holding.HoldWhenStatusHas("fragment  3");
    Click(IdSplit);
    ASSERT_TRUE(SpinUntil("the worker held at its report", [&] { return holding.Held(); }));
    ExpectShown("Total:  320 KB    Processed: 192 KB\nCurrent fragment  3   of  6",
                "Ravelin  -  59%", 59);
    const std::vector<Node> tree = ReadTree();
    holding.Release();
    WaitForIdle();
    const Node* gauge = Find(tree, "progress bar", "Progress:");
    ASSERT_NE(gauge, nullptr);
    ASSERT_TRUE(gauge->hasValue);
    EXPECT_EQ(gauge->value, 59);
    EXPECT_NE(Find(tree, "frame", "Ravelin  -  59%"), nullptr) << "the caption is not read";
    EXPECT_NE(Find(tree, "push button", "Stop"), nullptr);
    EXPECT_EQ(boxes.Unexpected(), 0);
}

// A question box as the keyboard and a screen reader meet it: its buttons stand left to right
// in the order its style lists them, Tab walks them in that order from the default, which
// the style names and which has the focus, and the reader's tree lists them so too.
struct BoxCase {
    BoxStyle style;
    const char* text;
};

void PrintTo(const BoxCase& c, std::ostream* os) {
    *os << "style 0x" << std::hex << c.style;
}

class QuestionBoxTest : public AccessibilityTest, public ::testing::WithParamInterface<BoxCase> {};

QString Unmarked(QString text) {
    return text.remove(QLatin1Char('&'));
}

TEST_P(QuestionBoxTest, TabAccessibleAndVisualOrderAreOne) {
    const BoxCase c = GetParam();
    Answer answer{};
    OpenMessageBox(dialog, c.text, "Question - Ravelin", c.style, [&](Answer id) { answer = id; });
    QMessageBox* box = nullptr;
    ASSERT_TRUE(SpinUntil("the box to be active", [&] {
        box = VisibleMessageBox();
        return box && box->isActiveWindow();
    }));
    std::vector<QAbstractButton*> buttons;
    for (QAbstractButton* button : box->findChildren<QAbstractButton*>())
        if (button->isVisible()) buttons.push_back(button);
    std::sort(buttons.begin(), buttons.end(), [](QAbstractButton* a, QAbstractButton* b) {
        return a->mapToGlobal(QPoint(0, 0)).x() < b->mapToGlobal(QPoint(0, 0)).x();
    });
    std::vector<int> seen;
    QStringList names;
    for (QAbstractButton* button : buttons) {
        seen.push_back(button->property("answerId").toInt());
        names << Unmarked(button->text());
    }
    ASSERT_EQ(seen, ButtonsOf(c.style)) << "left to right";
    const int defaultId = DefaultButton(c.style);
    ASSERT_TRUE(SpinUntil("the default button to have the focus", [&] {
        QWidget* focus = QApplication::focusWidget();
        return focus && focus->property("answerId").toInt() == defaultId;
    }));

    // Tab from the default goes round every button in their order, back to the default.
    const auto start = std::find(seen.begin(), seen.end(), defaultId) - seen.begin();
    for (std::size_t step = 1; step <= seen.size(); ++step) {
        const int expected = seen[(static_cast<std::size_t>(start) + step) % seen.size()];
        ASSERT_TRUE(RunWhileSpinning(QStringLiteral("xdotool"),
                                     {QStringLiteral("key"), QStringLiteral("Tab")}));
        EXPECT_TRUE(SpinUntil("Tab to reach button " + std::to_string(expected), [&] {
            QWidget* focus = QApplication::focusWidget();
            return focus && focus->property("answerId").toInt() == expected;
        }));
    }

    // The reader's tree: the buttons in the same order, the text without the layout's blanks
    // and tabs.
    const std::vector<Node> tree = ReadTree();
    QStringList read;
    bool textRead = false;
    for (const Node& node : tree) {
        const QString name = QString::fromStdString(node.name);
        if (node.role == "push button" && names.contains(name)) read << name;
        for (const std::string& said : {node.name, node.description}) {
            const QString text = QString::fromStdString(said);
            EXPECT_FALSE(text.contains(QLatin1Char('\t')) || text.startsWith(QLatin1Char(' ')) ||
                         text.endsWith(QLatin1Char(' ')))
                << node.role << " \"" << said << "\"";
        }
        if (name == QString::fromLatin1(c.text).simplified()) textRead = true;
    }
    EXPECT_EQ(read, names);
    EXPECT_TRUE(textRead) << "no node reads the box's text";
    box->reject();
    EXPECT_TRUE(SpinUntil("the answer", [&] { return answer != 0; }));
    EXPECT_EQ(answer, GiveUpButton(c.style));
}

// A disk prompt, read by a screen reader: its lines, its name box and its buttons in the order
// they stand, top to bottom and left to right, whatever order its template lists them in; Tab
// walks the same round.
class PromptOrderTest : public AccessibilityTest,
                        public ::testing::WithParamInterface<PromptKind> {};

TEST_P(PromptOrderTest, TheTreeAndTabFollowTheDialogAsShown) {
    PromptRequest request;
    request.kind = GetParam();
    request.line1 = "   Disk number  2  is full, current fragment is saved. \t";
    request.line2 = "Fragment  3  of  5";
    request.folder = dir.string() + "/";
    PromptDialog prompt(dialog, request);
    if (GetParam() != PromptKind::LoadChecksums) prompt.OfferEject([] { return QString(); });
    prompt.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&prompt));
    ASSERT_TRUE(SpinUntil("the prompt to be active", [&] { return prompt.isActiveWindow(); }));
    // What is shown, in reading order.
    std::vector<QWidget*> shown;
    for (QWidget* widget : prompt.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (widget->isVisible() &&
            (qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLineEdit*>(widget) ||
             (qobject_cast<QLabel*>(widget) && !static_cast<QLabel*>(widget)->text().isEmpty())))
            shown.push_back(widget);
    std::sort(shown.begin(), shown.end(), [](QWidget* a, QWidget* b) {
        return a->y() != b->y() ? a->y() < b->y() : a->x() < b->x();
    });
    std::vector<std::string> expected;
    for (QWidget* widget : shown) {
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(widget);
        ASSERT_NE(read, nullptr);
        expected.push_back(read->text(QAccessible::Name).toStdString());
    }
    const std::vector<Node> tree = ReadTree();
    std::vector<std::string> names;
    bool inPrompt = false;
    int promptDepth = 0;
    for (const Node& node : tree) {
        if (node.depth <= promptDepth) inPrompt = false;
        if (node.role == "dialog" && node.name == prompt.windowTitle().toStdString()) {
            inPrompt = true;
            promptDepth = node.depth;
            continue;
        }
        if (inPrompt && node.depth == promptDepth + 1 &&
            std::find(expected.begin(), expected.end(), node.name) != expected.end())
            names.push_back(node.name);
    }
    EXPECT_EQ(names, expected);
    // Tab goes round the controls that take the focus in the order they are shown.
    std::vector<QWidget*> focusable;
    for (QWidget* widget : shown)
        if (widget->focusPolicy() & Qt::TabFocus) focusable.push_back(widget);
    ASSERT_FALSE(focusable.empty());
    focusable.front()->setFocus(Qt::TabFocusReason);
    for (std::size_t step = 1; step <= focusable.size(); ++step) {
        QWidget* next = focusable[step % focusable.size()];
        ASSERT_TRUE(RunWhileSpinning(QStringLiteral("xdotool"),
                                     {QStringLiteral("key"), QStringLiteral("Tab")}));
        EXPECT_TRUE(SpinUntil("Tab to reach " + next->objectName().toStdString(),
                              [&] { return next->hasFocus(); }));
    }
    prompt.Command(IdPromptOther);
}

INSTANTIATE_TEST_SUITE_P(Kinds, PromptOrderTest,
                         ::testing::Values(PromptKind::ChangeDisk, PromptKind::InsertDisk,
                                           PromptKind::LoadChecksums));

INSTANTIATE_TEST_SUITE_P(
    Styles, QuestionBoxTest,
    ::testing::Values(
        BoxCase{BoxStyle::ReplaceResumeCancel | BoxStyle::QuestionIcon |
                    BoxStyle::SecondButtonDefault,
                "    Fragments of an earlier split of this file are in the folder. \t"},
        BoxCase{BoxStyle::ReplaceCancel | BoxStyle::QuestionIcon, "    Replace the older set? \t"},
        BoxCase{BoxStyle::YesNo | BoxStyle::QuestionIcon | BoxStyle::SecondButtonDefault,
                "    Do you wish to cancel this operation? \t"},
        BoxCase{BoxStyle::OkCancel | BoxStyle::QuestionIcon, "    Go on? \t"},
        BoxCase{BoxStyle::AbortRetryIgnore | BoxStyle::StopIcon, "    The disk cannot be read. \t"},
        BoxCase{BoxStyle::RetryCancel | BoxStyle::StopIcon | BoxStyle::SecondButtonDefault,
                "    The disk is full. \t"}));

} // namespace
} // namespace ravelin::test
