// SPDX-License-Identifier: GPL-3.0-or-later
// ravelin-cli --json, as a script reads it: every report through Python's json module.
#include "cli/json_report.h"
#include "tests/support/deadline.h"
#include "tests/support/job_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

namespace ravelin::test {
namespace {

namespace fs = std::filesystem;

// Reads every line of `file` as one JSON object with Python's json module, checks the types of
// its fields, and prints each as one line: the command, the file, the set's name and count,
// each fragment as name:state, the recovery verdict, the result and the exit status. Names are
// printed as the bytes os.fsencode gives back, escaped as Python writes bytes.
const char* const Reader = R"(
import json, os, sys
def b(name):
    assert isinstance(name, str)
    return repr(os.fsencode(name))[2:-1]
with open(sys.argv[1], encoding='utf-8') as lines:
    for line in lines:
        o = json.loads(line)
        s, out = o['set'], o['outcome']
        assert isinstance(s['fragments'], int) and isinstance(out['status'], int)
        assert isinstance(out['succeeded'], bool) and isinstance(out['summary'], str)
        assert all(isinstance(p, str) for p in out['problems'])
        assert [f['number'] for f in o['fragments']] == list(range(1, len(o['fragments']) + 1))
        print(' '.join([o['command'], b(o['file']), b(s['name']), b(s['folder']),
                        str(s['fragments'])] +
                       [b(f['name']) + ':' + f['state'] for f in o['fragments']] +
                       ['recovery=' + o['recovery'], out['result'], str(out['status'])]))
)";

class JsonTest : public JobFixture {
  protected:
    // Runs ravelin-cli with `arguments` (shell words) in the fixture's folder, its standard
    // output to a file, and gives what Python read from it, or the failure.
    std::string Report(const std::string& arguments) {
        const ShellRun run = RunShell("cd '" + dir.string() + "' && '" RAVELIN_CLI "' " +
                                      arguments + " >report.json 2>/dev/null; echo \"$?\"");
        WriteFile(dir / "reader.py", Reader);
        const ShellRun read = RunShell("python3 '" + (dir / "reader.py").string() + "' '" +
                                       (dir / "report.json").string() + "'");
        EXPECT_EQ(read.status, 0) << read.output << ReadFile(dir / "report.json");
        EXPECT_THAT(run.output, ::testing::Not(::testing::StartsWith("127")));
        return read.output;
    }
    void Shell(const std::string& command) {
        const ShellRun run = RunShell("cd '" + dir.string() + "' && " + command);
        ASSERT_EQ(run.status, 0) << command << ": " << run.output;
    }
};

// A set as split, verified, damaged, repaired on the way into a merge, and merged past a gap:
// each report names every fragment's state, the recovery verdict and the outcome.
TEST_F(JsonTest, EachReportGivesTheSetItsFragmentsAndTheOutcome) {
    WriteFile(dir / "big.zip", PatternBytes(300'000));
    const struct {
        const char* before; // shell commands that change the set first, or ""
        const char* arguments;
        const char* report;
    } steps[] = {
        {"", "split --json -q --recovery 1 -b 100K big.zip frag",
         "split big.zip big.zip frag 3 big.zip.1:ok big.zip.2:ok big.zip.3:ok recovery=written "
         "completed 0\n"},
        {"", "verify --json frag/big.zip.2",
         "verify big.zip big.zip frag 3 big.zip.1:ok big.zip.2:ok big.zip.3:ok recovery=intact "
         "completed 0\n"},
        {"printf Z | dd of=frag/big.zip.2 bs=1 seek=5 conv=notrunc 2>/dev/null && "
         "cp frag/big.zip.1 frag/big.zip.4",
         "verify --json frag/big.zip",
         "verify big.zip big.zip frag 3 big.zip.1:ok big.zip.2:damaged big.zip.3:ok "
         "big.zip.4:extra recovery=repairable completed 1\n"},
        {"rm frag/big.zip.4", "merge --json -c -o joined frag/big.zip",
         "merge joined big.zip frag 3 big.zip.1:ok big.zip.2:rebuilt big.zip.3:ok "
         "recovery=repairable completed 0\n"},
        {"cmp joined big.zip && rm frag/big.zip*par2 frag/big.zip.2",
         "merge --json -c -f -o joined frag/big.zip",
         "merge joined big.zip frag 3 big.zip.1:ok big.zip.2:missing big.zip.3:ok recovery=none "
         "completed 1\n"},
        // One object per file, one a line; a file that fails has its own.
        {"", "split --json -q -b 100K -t many big.zip gone.bin",
         "split big.zip big.zip many 3 big.zip.1:ok big.zip.2:ok big.zip.3:ok recovery=none "
         "completed 0\n"
         "split gone.bin gone.bin many 0 recovery=none failed 1\n"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.arguments);
        if (*step.before) Shell(step.before);
        EXPECT_EQ(Report(step.arguments), step.report);
    }
}

// Quotes, line breaks, control characters and bytes that are no UTF-8 in a name: the report
// still parses, and gives the name's very bytes back.
TEST_F(JsonTest, NamesOfAnyBytesComeBackWhole) {
    Shell("printf '%1500s' x > \"$(printf 'we\"i\\\\rd\\n\\001\\377')\"");
    EXPECT_EQ(Report("split --json -q -b 1K \"$(printf 'we\"i\\\\rd\\n\\001\\377')\" odd"),
              "split we\"i\\\\rd\\n\\x01\\xff we\"i\\\\rd\\n\\x01\\xff odd 2 "
              "we\"i\\\\rd\\n\\x01\\xff.1:ok we\"i\\\\rd\\n\\x01\\xff.2:ok recovery=none "
              "completed 0\n");
}

TEST(JsonString, EscapesWhatJsonMustAndKeepsUtf8) {
    const struct {
        std::string text, json;
    } cases[] = {
        {"plain.zip", "\"plain.zip\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"\n\t\r\b\f", "\"\\n\\t\\r\\b\\f\""},
        {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\\u007f\""},
        {std::string("nul\0x", 5), "\"nul\\u0000x\""},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
         "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
        // No UTF-8: a stray byte, an overlong form, a surrogate, past U+10FFFF, cut short.
        {"\xff", "\"\\udcff\""},
        {"\xc0\xaf", "\"\\udcc0\\udcaf\""},
        {"\xed\xa0\x80", "\"\\udced\\udca0\\udc80\""},
        {"\xf4\x90\x80\x80", "\"\\udcf4\\udc90\\udc80\\udc80\""},
        {"\xe2\x82", "\"\\udce2\\udc82\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cli::JsonString(c.text), c.json) << c.json;
}

} // namespace
} // namespace ravelin::test
