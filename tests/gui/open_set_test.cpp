// SPDX-License-Identifier: GPL-3.0-or-later
// A set opens from any of its files: a fragment, the checksum file or the manifest, dropped on
// the window or given on its command line (a file manager's Open With), then Merge or Verify.
#include "core/control/command_line.h"
#include "core/job/message_style.h"
#include "gui/dialog_template.h"
#include "gui/dialog_values.h"
#include "tests/gui/gui_support.h"
#include "tests/support/deadline.h"

#include <QApplication>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

namespace ravelin::test {
namespace {

namespace fs = std::filesystem;

// Splits a source into a set, hands one file of that set to the window by a drop or on a command
// line, and then merges or verifies. The given path first stands unchanged in the file box with
// the folder box empty; after the button has run, the boxes show the set's own name and folder. A
// second test covers the opposite case, a source whose own name looks like a fragment.
enum class Given { Dropped, CommandLine };

struct OpenCase {
    const char* file; // in the fragments' folder
    Given given;
    int button; // Merge or Verify
};

// GoogleTest finds this overload by the argument's type and uses it to describe the parameter in
// its output.
void PrintTo(const OpenCase& c, std::ostream* os) {
    *os << c.file << (c.given == Given::Dropped ? " dropped" : " on the command line")
        << (c.button == IdMerge ? ", merged" : ", verified");
}

class OpenSetTest : public WindowFixture, public ::testing::WithParamInterface<OpenCase> {
  protected:
    BoxAnswerer boxes;
};

TEST_P(OpenSetTest, AnyFileOfTheSetOpensIt) {
    const OpenCase c = GetParam();
    const fs::path source = MakeSource(5 * 65536 + 100);
    const std::string original = ReadFile(source);
    Fill(source, dir / "frag", "64", true, true);
    Click(IdSplit);
    WaitForIdle();
    ASSERT_TRUE(Completed()) << "the split before the merge failed";
    ASSERT_FALSE(fs::exists(source));

    const fs::path named = dir / "frag" / c.file;
    const std::string path = named.string();
    if (c.given == Given::Dropped) {
        Fill("", "", "");
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(dialog, &enter);
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(dialog, &drop);
        ASSERT_TRUE(drop.isAccepted());
    } else {
        RestartWith({"ravelin", path});
    }
    // A fragment may be a file of its own that only looks like one (syslog.1): it opens the set
    // only once Merge or Verify starts. The set's checksum file or manifest, given on the
    // command line as a file manager's Open gives it, fills the boxes with the set at once,
    // and checksums are ticked, as the set has them.
    const std::string extension = named.extension().string().substr(1);
    const bool fragment = std::all_of(extension.begin(), extension.end(), [](char d) {
        return std::isdigit(static_cast<unsigned char>(d));
    });
    const bool atOnce = c.given == Given::CommandLine && !fragment;
    if (atOnce) {
        EXPECT_EQ(Text(IdFileBox).toStdString(), (dir / "frag" / "big.zip").string());
        EXPECT_EQ(Text(IdFolderBox).toStdString(), (dir / "frag").string());
        EXPECT_TRUE(static_cast<QCheckBox*>(dialog->Control(IdChecksums))->isChecked());
    } else {
        ASSERT_EQ(Text(IdFileBox).toStdString(), path);
        ASSERT_EQ(Text(IdFolderBox), "");
    }

    // A merge with checksums tells what its check found.
    if (c.button == IdVerify || atOnce) boxes.AnswerWith(Answer::Ok);
    Click(c.button);
    WaitForIdle();
    EXPECT_TRUE(Completed());
    EXPECT_EQ(boxes.Unexpected(), 0);
    // The boxes show the set the file named, and its folder.
    EXPECT_EQ(Text(IdFileBox).toStdString(), (dir / "frag" / "big.zip").string());
    EXPECT_EQ(Text(IdFolderBox).toStdString(), (dir / "frag").string());
    if (c.button == IdMerge) {
        EXPECT_EQ(ReadFile(dir / "frag" / "big.zip"), original);
        ASSERT_EQ(boxes.Seen().size(), atOnce ? 1u : 0u);
        if (atOnce) {
            EXPECT_THAT(boxes.Seen()[0].text,
                        ::testing::HasSubstr("The SHA-256 of the rebuilt file matches."));
        }
    } else {
        ASSERT_EQ(boxes.Seen().size(), 1u);
        EXPECT_EQ(boxes.Seen()[0].text, "   All 6 fragments are present and intact. \t");
        EXPECT_FALSE(fs::exists(dir / "frag" / "big.zip"));
    }
}

// Each kind of file comes once dropped and once on the command line, and once with each button:
// six of the twelve combinations.
INSTANTIATE_TEST_SUITE_P(Files, OpenSetTest,
                         ::testing::Values(OpenCase{"big.zip.3", Given::Dropped, IdMerge},
                                           OpenCase{"big.zip.1", Given::CommandLine, IdVerify},
                                           OpenCase{"big.zip.tal", Given::CommandLine, IdMerge},
                                           OpenCase{"big.zip.tal", Given::Dropped, IdVerify},
                                           OpenCase{"big.zip.sha256", Given::Dropped, IdMerge},
                                           OpenCase{"big.zip.sha256", Given::CommandLine,
                                                    IdVerify}));

// The recovery files open the set from the command line as the checksum file does; a set
// without checksums is opened with the box left unticked.
class OpenByRecoveryFileTest : public WindowFixture,
                               public ::testing::WithParamInterface<const char*> {
  protected:
    BoxAnswerer boxes;
};

TEST_P(OpenByRecoveryFileTest, FillsTheBoxesWithTheSet) {
    const fs::path source = MakeSource(3 * 65536);
    Fill(source, dir / "frag", "64");
    Click(IdSplit);
    WaitForIdle();
    ASSERT_TRUE(Completed());
    WriteFile(dir / "frag" / GetParam(), "PAR2");
    const std::string path = (dir / "frag" / GetParam()).string();
    RestartWith({"ravelin", path});
    EXPECT_EQ(Text(IdFileBox).toStdString(), (dir / "frag" / "big.zip").string());
    EXPECT_EQ(Text(IdFolderBox).toStdString(), (dir / "frag").string());
    EXPECT_FALSE(static_cast<QCheckBox*>(dialog->Control(IdChecksums))->isChecked());
}

INSTANTIATE_TEST_SUITE_P(Names, OpenByRecoveryFileTest,
                         ::testing::Values("big.zip.par2", "big.zip.vol00+01.par2"));

// Given with /SPLIT, the checksum file is a file to split like any other.
TEST_F(OpenByRecoveryFileTest, ACheckSumFileGivenWithSplitSplitsAsItself) {
    WriteFile(dir / "big.zip", std::string(1000, 'b'));
    WriteFile(dir / "big.zip.1", std::string(1000, 'b'));
    WriteFile(dir / "big.zip.tal", std::string(100000, 't'));
    const std::string path = (dir / "big.zip.tal").string();
    const std::string out = (dir / "out").string();
    RestartWith({"ravelin", path, out, "64", "/SPLIT"});
    WaitForIdle();
    EXPECT_TRUE(Completed());
    EXPECT_EQ(Text(IdFileBox).toStdString(), path);
    EXPECT_EQ(ReadFile(dir / "out" / "big.zip.tal.1"), std::string(65536, 't'));
    EXPECT_EQ(ReadFile(dir / "out" / "big.zip.tal.2"), std::string(100000 - 65536, 't'));
}

// Another tool's listing of a set without checksums of its own opens the set from the command
// line as the checksum file does, with checksums ticked, and the merge checks against it.
TEST_F(OpenByRecoveryFileTest, AnMd5sumListingOpensTheSetAndChecksIt) {
    const fs::path source = MakeSource(3 * 65536 + 10);
    const std::string original = ReadFile(source);
    Fill(source, dir / "frag", "64");
    Click(IdSplit);
    WaitForIdle();
    ASSERT_TRUE(Completed());
    ASSERT_EQ(
        RunShell("cd '" + (dir / "frag").string() + "' && md5sum big.zip.* > big.zip.md5").status,
        0);
    const std::string path = (dir / "frag" / "big.zip.md5").string();
    RestartWith({"ravelin", path});
    EXPECT_EQ(Text(IdFileBox).toStdString(), (dir / "frag" / "big.zip").string());
    EXPECT_TRUE(static_cast<QCheckBox*>(dialog->Control(IdChecksums))->isChecked());
    boxes.AnswerWith(Answer::Ok);
    Click(IdMerge);
    WaitForIdle();
    EXPECT_TRUE(Completed());
    ASSERT_EQ(boxes.Seen().size(), 1u);
    EXPECT_EQ(boxes.Seen()[0].text, "   The MD5 sums of the fragments match big.zip.md5. \t");
    EXPECT_EQ(ReadFile(dir / "frag" / "big.zip"), original);
}

class SplitNamedLikeAFragmentTest : public WindowFixture {};

// A file whose name ends in a number is split as itself, never taken for a fragment of a set.
TEST_F(SplitNamedLikeAFragmentTest, SyslogDotOneSplitsAsItself) {
    // An existing "syslog" makes the name "syslog.1" look even more like a fragment of it.
    WriteFile(dir / "syslog", "an older file of that name");
    WriteFile(dir / "syslog.1", std::string(100000, 'l'));
    Fill(dir / "syslog.1", dir / "out", "64");
    Click(IdSplit);
    WaitForIdle();
    EXPECT_TRUE(Completed());
    EXPECT_EQ(ReadFile(dir / "out" / "syslog.1.1"), std::string(65536, 'l'));
    EXPECT_EQ(ReadFile(dir / "out" / "syslog.1.2"), std::string(100000 - 65536, 'l'));
    EXPECT_EQ(Text(IdFileBox).toStdString(), (dir / "syslog.1").string());
    // "syslog.1" in the output folder would be the first fragment of a set called "syslog".
    EXPECT_FALSE(fs::exists(dir / "out" / "syslog.1"));
}

} // namespace
} // namespace ravelin::test
