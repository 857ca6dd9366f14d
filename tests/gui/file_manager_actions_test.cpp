// SPDX-License-Identifier: GPL-3.0-or-later
// The file managers' "Split with Ravelin" and "Join with Ravelin": each action's command, as its
// file manager runs it on a file, starts the window with the file in its boxes; Join merges
// the set the fragment or checksum file belongs to.
#include "core/control/command_line.h"
#include "core/job/message_style.h"
#include "gui/dialog_template.h"
#include "gui/dialog_values.h"
#include "tests/gui/gui_support.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace ravelin::test {
namespace {

namespace fs = std::filesystem;

// Checks that the menu entries for several file managers start the window correctly. For each case
// a command line is taken from a key file or from the Python extension, turned into words and
// handed to the restarted window. A split case must only fill in the boxes, while a join case must
// restore the source file from a set the test has split beforehand. A separate test checks the
// German labels.
enum class Action { Split, Join };

struct ActionCase {
    const char* file;  // in gui/data/file-managers
    const char* group; // the group that holds the Exec line; empty for the Nautilus extension
    Action action;
};

// GoogleTest finds this overload by argument type and prints it as the case's parameter; otherwise
// it would dump the struct's raw bytes, pointers included.
void PrintTo(const ActionCase& c, std::ostream* os) {
    *os << c.file << " " << (c.action == Action::Split ? "split" : "join");
}

// The Exec line of `group` in a key file.
QString ExecOf(const QString& path, const QString& group) {
    // An unreadable file, an absent group or a group without Exec all give an empty string. Expand
    // makes no words of that, and Run then fails on the empty command.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    bool inside = false;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        // Each header line switches the state again, so an Exec line of another group is passed
        // over. This is how dolphin.desktop yields two different commands.
        if (line.startsWith(QLatin1Char('['))) inside = line == QLatin1Char('[') + group + ']';
        if (inside && line.startsWith(QStringLiteral("Exec="))) return line.mid(5);
    }
    return {};
}

// The command line as the file manager makes it: the field code becomes the file's path, one
// word however many blanks it holds, and "" an empty word.
std::vector<std::string> Expand(const QString& exec, const std::string& path) {
    std::vector<std::string> words;
    // A word is either a quoted run, captured without its quotes, or a run of non-blanks. For
    // example, ravelin "a b" "" %F gives four words: ravelin, a b, an empty one and the path.
    static const QRegularExpression Word(QStringLiteral("\"([^\"]*)\"|(\\S+)"));
    for (auto match = Word.globalMatch(exec); match.hasNext();) {
        const QRegularExpressionMatch word = match.next();
        // Group 2 is empty for a quoted word, so a field code inside quotes stays literal text and
        // is not replaced.
        const QString text = word.captured(2);
        if (text == QStringLiteral("%f") || text == QStringLiteral("%F"))
            words.push_back(path);
        else
            words.push_back((word.hasCaptured(1) ? word.captured(1) : text).toStdString());
    }
    return words;
}

// What the Nautilus extension runs for `path`, read from the extension itself.
std::vector<std::string> NautilusCommand(const std::string& path, Action action) {
    // Python loads the extension by its path, calls its commands() with the file and prints the
    // result as a JSON object that maps each label to its list of words.
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import importlib.util, json, sys\n"
                                 "spec = importlib.util.spec_from_file_location('m', sys.argv[1])\n"
                                 "m = importlib.util.module_from_spec(spec)\n"
                                 "spec.loader.exec_module(m)\n"
                                 "print(json.dumps(dict(m.commands(sys.argv[2]))))\n"),
                  QStringLiteral(RAVELIN_FILE_MANAGER_ACTIONS "/nautilus.py"),
                  QString::fromStdString(path)});
    // EXPECT rather than ASSERT, because GoogleTest's fatal assertions need a function returning
    // void.
    EXPECT_TRUE(python.waitForFinished(static_cast<int>(WaitLimit.count())));
    // Reading drains the buffer, so the output is kept for both the parsing and the failure
    // message below.
    const QByteArray out = python.readAllStandardOutput();
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QJsonObject entries = QJsonDocument::fromJson(out).object();
    const QString label = action == Action::Split ? "Split with Ravelin" : "Join with Ravelin";
    std::vector<std::string> words;
    // A label that is not in the object gives an empty array, so the loop adds nothing and the
    // check below reports the raw output.
    for (const auto& word : entries[label].toArray())
        words.push_back(word.toString().toStdString());
    EXPECT_FALSE(words.empty()) << "no entry " << label.toStdString() << " in "
                                << out.toStdString();
    return words;
}

class FileManagerActionTest : public WindowFixture,
                              public ::testing::WithParamInterface<ActionCase> {
  protected:
    // Starts the window as the action's command does.
    void Run(const std::vector<std::string>& words) {
        // A fatal failure here leaves only Run; the calling test goes on to its own checks.
        ASSERT_FALSE(words.empty());
        EXPECT_EQ(words[0], "ravelin");
        RestartWith(words);
        // A join starts without a click, so its results can be checked only once the window is
        // idle again.
        WaitForIdle();
    }
    BoxAnswerer boxes;
};

TEST_P(FileManagerActionTest, StartsTheWindowWithTheFile) {
    const ActionCase c = GetParam();
    const fs::path source = MakeSource(3 * 65536 + 7);
    const std::string original = ReadFile(source);
    // A file manager passes the path whole, blanks and all.
    const fs::path folder = dir / "my files";
    fs::create_directories(folder);
    const fs::path file = folder / "big.zip";
    fs::rename(source, file);
    // Join needs a real set, so the dialog splits the file first. The source is then removed, so
    // that the final comparison can succeed only if the join wrote it anew.
    if (c.action == Action::Join) {
        Fill(file, folder, "64");
        Click(IdSplit);
        WaitForIdle();
        ASSERT_TRUE(Completed());
        fs::remove(file);
    }
    // Join is given the second fragment, not the first, yet the file box must end up naming
    // big.zip itself.
    const fs::path given = c.action == Action::Split ? file : folder / "big.zip.2";
    const std::string path = given.string();
    const std::vector<std::string> words =
        *c.group ? Expand(ExecOf(QStringLiteral(RAVELIN_FILE_MANAGER_ACTIONS "/") + c.file,
                                 QString::fromLatin1(c.group)),
                          path)
                 : NautilusCommand(path, c.action);
    Run(words);
    EXPECT_EQ(boxes.Unexpected(), 0);
    if (c.action == Action::Split) {
        EXPECT_EQ(Text(IdFileBox).toStdString(), path);
        EXPECT_FALSE(fs::exists(folder / "big.zip.1")) << "a split started by itself";
    } else {
        EXPECT_TRUE(Completed());
        EXPECT_EQ(Text(IdFileBox).toStdString(), file.string());
        EXPECT_EQ(Text(IdFolderBox).toStdString(), folder.string());
        EXPECT_EQ(ReadFile(file), original);
    }
}

// Every file manager's entries read German on a German desktop.
TEST(FileManagerActionLabels, AreGermanOnAGermanDesktop) {
    for (const char* file : {"dolphin.desktop", "split.nemo_action", "join.nemo_action",
                             "fma-split.desktop", "fma-join.desktop"}) {
        QFile entry(QStringLiteral(RAVELIN_FILE_MANAGER_ACTIONS "/") + file);
        ASSERT_TRUE(entry.open(QIODevice::ReadOnly)) << file;
        const QString text = QString::fromUtf8(entry.readAll());
        // The line breaks on both sides make the whole line match, not just a part of a longer
        // label.
        EXPECT_TRUE(text.contains(QStringLiteral("\nName[de]=Mit Ravelin teilen\n")) ||
                    text.contains(QStringLiteral("\nName[de]=Mit Ravelin zusammenfügen\n")))
            << file;
    }
    QProcess python;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Set in a copy of the environment that only the child process gets, so this test process
    // keeps its own language.
    environment.insert(QStringLiteral("LANGUAGE"), QStringLiteral("de"));
    python.setProcessEnvironment(environment);
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import importlib.util, sys\n"
                                 "spec = importlib.util.spec_from_file_location('m', sys.argv[1])\n"
                                 "m = importlib.util.module_from_spec(spec)\n"
                                 "spec.loader.exec_module(m)\n"
                                 "print(m.translated('Split with Ravelin'))\n"
                                 "print(m.translated('Join with Ravelin'))\n"),
                  QStringLiteral(RAVELIN_FILE_MANAGER_ACTIONS "/nautilus.py")});
    ASSERT_TRUE(python.waitForFinished(static_cast<int>(WaitLimit.count())));
    EXPECT_EQ(QString::fromUtf8(python.readAllStandardOutput()),
              QStringLiteral("Mit Ravelin teilen\nMit Ravelin zusammenfügen\n"));
}

// Without a name generator the cases are numbered from 0 in this order, so inserting one shifts
// the names of those after it.
INSTANTIATE_TEST_SUITE_P(
    Actions, FileManagerActionTest,
    ::testing::Values(ActionCase{"dolphin.desktop", "Desktop Action split", Action::Split},
                      ActionCase{"dolphin.desktop", "Desktop Action join", Action::Join},
                      ActionCase{"split.nemo_action", "Nemo Action", Action::Split},
                      ActionCase{"join.nemo_action", "Nemo Action", Action::Join},
                      ActionCase{"fma-split.desktop", "X-Action-Profile file", Action::Split},
                      ActionCase{"fma-join.desktop", "X-Action-Profile file", Action::Join},
                      ActionCase{"nautilus.py", "", Action::Split},
                      ActionCase{"nautilus.py", "", Action::Join}));

} // namespace
} // namespace ravelin::test
