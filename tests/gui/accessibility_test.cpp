// SPDX-License-Identifier: GPL-3.0-or-later
// The window as a screen reader reads it: the accessibility tree over AT-SPI, read by the
// library screen readers use, from a process of its own.
#include "gui/dialog_template.h"
#include "tests/gui/desktop_actions.h"
#include "tests/gui/gui_support.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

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

} // namespace
} // namespace ravelin::test
