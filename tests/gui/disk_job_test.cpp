// SPDX-License-Identifier: GPL-3.0-or-later
// Removable-disk jobs run through the real dialog: "Floppy" in the size box, the prompt
// dialogs and message boxes answered as a user would, in the order the user meets them, and
// what the "disk" holds afterwards. A plain temporary folder stands in for the disk; it is not
// removable, so the split asks whether to go on.
#include "core/job/message_style.h"
#include "tests/gui/gui_support.h"
#include "tests/support/box_texts.h"
#include "tests/support/reference_sums.h"

#include <QComboBox>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>

namespace ravelin::test {
namespace {

namespace fs = std::filesystem;

// Three whole blocks and a part: "Size left:  193 KB".
constexpr std::size_t SourceSize = 3 * 65536 + 1234;

std::set<std::string> FilesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Every file under a folder with its bytes: what "nothing changed" means on disk.
std::map<std::string, std::string> Tree(const fs::path& folder) {
    std::map<std::string, std::string> tree;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
        tree[entry.path().string()] = entry.is_regular_file() ? ReadFile(entry.path()) : "/";
    return tree;
}

void ExpectPrompt(const SeenBox& seen, int kind, const std::vector<std::string>& lines,
                  const fs::path& name) {
    EXPECT_EQ(seen.kind, kind);
    EXPECT_EQ(seen.caption, kind == 5 ? "Insert the disk - Ravelin" : "Change disk - Ravelin");
    EXPECT_EQ(seen.lines, lines);
    EXPECT_EQ(seen.name, name.string());
}

void ExpectBox(const SeenBox& seen, const std::string& text, const std::string& caption,
               BoxStyle style) {
    EXPECT_EQ(seen.kind, 0);
    EXPECT_EQ(seen.text, text);
    EXPECT_EQ(seen.caption, caption);
    EXPECT_EQ(seen.style, style);
}

class DiskJobTest : public WindowFixture {
  protected:
    void SetUp() override {
        WindowFixture::SetUp();
        disk = dir / "disk";
        fs::create_directory(disk);
    }

    fs::path disk;
    BoxAnswerer boxes;
};

TEST_F(DiskJobTest, SplitAndMergeOnOneDiskRestoreTheFileByteForByte) {
    const fs::path source = MakeSource(SourceSize);
    const std::string bytes = ReadFile(source);

    Fill(source, disk, "Floppy", false, true);
    EXPECT_EQ(static_cast<QComboBox*>(dialog->Control(107))->currentIndex(), 0);
    // The dialog is busy from the first question on.
    boxes.AnswerPrompt(3, 1, [&] { ExpectBusy(Direction::Split); });
    boxes.AnswerWith(Answer::Yes);
    Click(101);
    WaitForIdle();

    std::vector<SeenBox> seen = boxes.Seen();
    ASSERT_EQ(seen.size(), 2u);
    ExpectPrompt(seen[0], 3,
                 {"Starting to split the source file into the fragments", "Size left:  193 KB"},
                 disk / "big.zip.1");
    ExpectBox(seen[1], FloppyConfirmation, "Confirmation - Ravelin",
              BoxStyle::YesNo | BoxStyle::QuestionIcon | BoxStyle::SecondButtonDefault);
    EXPECT_TRUE(Completed());
    EXPECT_EQ(FilesIn(disk), (std::set<std::string>{"big.zip.1", "big.zip.sha256", "big.zip.tal"}));
    EXPECT_TRUE(SameBytes(ReadFile(disk / "big.zip.1"), bytes));
    EXPECT_TRUE(SameBytes(ReadFile(disk / "big.zip.tal"), ReferenceChecksumFile({bytes})));
    EXPECT_EQ(Text(107), "Floppy");
    ExpectIdle();

    fs::remove(source);
    Fill(source, disk, "Floppy", false, true);
    boxes.AnswerPrompt(4, 1, [&] { ExpectBusy(Direction::Merge); }); // Continue with fragment 1
    boxes.AnswerPrompt(4, 2);                                        // Ready: it was the only one
    boxes.AnswerPrompt(5, 1); // Load the proposed checksum file
    boxes.AnswerWith(Answer::Ok);
    Click(106);
    WaitForIdle();

    seen = boxes.Seen();
    ASSERT_EQ(seen.size(), 6u);
    ExpectPrompt(seen[2], 4,
                 {"Now we are starting to restore the source file.",
                  "Insert the disk with fragment  No 1  and press Continue,",
                  "Total processed:  0 KB"},
                 disk / "big.zip.1");
    ExpectPrompt(seen[3], 4,
                 {"Fragment number  1  was added to the file we are restoring.",
                  "Insert the disk with fragment  No 2  and press Continue,",
                  "Total processed:  193 KB"},
                 disk / "big.zip.2");
    ExpectPrompt(seen[4], 5, {}, disk / "big.zip.tal");
    ExpectBox(seen[5], ChecksumsAndSha256Equal, "Check result",
              BoxStyle::Ok | BoxStyle::InformationIcon);
    EXPECT_EQ(boxes.Unexpected(), 0);
    EXPECT_TRUE(Completed());
    EXPECT_TRUE(SameBytes(ReadFile(source), bytes));
    EXPECT_EQ(FilesIn(disk), (std::set<std::string>{"big.zip.1", "big.zip.sha256", "big.zip.tal"}));
    ExpectIdle();
}

// A disk job that the user ends at its first question leaves every file as it was: no
// fragment, no checksum file, no target.
struct EarlyEndCase {
    const char* name;
    int button;                              // 101 Split, 106 Merge
    std::vector<std::pair<int, int>> script; // kind (0 for a message box) and answer
};

void PrintTo(const EarlyEndCase& c, std::ostream* os) {
    *os << c.name;
}

const EarlyEndCase EarlyEndCases[] = {
    {"SplitCancelledAtTheFirstDisk", 101, {{3, 2}}},
    {"SplitRefusedOnAnUnremovableDrive", 101, {{3, 1}, {0, Answer::No}}},
    {"MergeReadyAtTheFirstDisk", 106, {{4, 2}}},
};

class DiskEarlyEndTest : public DiskJobTest, public ::testing::WithParamInterface<EarlyEndCase> {};

TEST_P(DiskEarlyEndTest, LeavesEveryFileAsItWas) {
    const EarlyEndCase& c = GetParam();
    const fs::path target = dir / "big.zip";
    if (c.button == 101)
        MakeSource(SourceSize);
    else
        WriteFile(disk / "big.zip.1", PatternBytes(SourceSize));
    const std::map<std::string, std::string> before = Tree(dir);

    Fill(target, disk, "Floppy", false, true);
    for (const auto& [kind, answer] : c.script) {
        if (kind == 0)
            boxes.AnswerWith(answer);
        else
            boxes.AnswerPrompt(kind, answer);
    }
    Click(c.button);
    WaitForIdle();

    std::vector<std::pair<int, int>> met;
    for (const SeenBox& seen : boxes.Seen())
        met.emplace_back(seen.kind, seen.answer);
    EXPECT_EQ(met, c.script);
    EXPECT_EQ(boxes.Unexpected(), 0);
    EXPECT_EQ(Tree(dir), before);
    EXPECT_FALSE(Control().cancelRequested);
    ExpectIdle();
}

INSTANTIATE_TEST_SUITE_P(Answers, DiskEarlyEndTest, ::testing::ValuesIn(EarlyEndCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace ravelin::test
