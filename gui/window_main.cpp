// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/control/command_line.h"
#include "core/control/version.h"
#include "core/files/standard_streams.h"
#include "gui/ending_signals.h"
#include "gui/translation.h"
#include "gui/window_app.h"

#include <QApplication>

#include <cstdio>
#include <cstring>
#include <utility>

namespace {

const char* const Help =
    "Usage: ravelin [QT-OPTION]... [FILE [FOLDER [SIZE [/SWITCH]...]]]\n"
    "Open the Ravelin window, which cuts a file into numbered fragments and joins\n"
    "them back. FILE, FOLDER and SIZE fill its boxes; SIZE is a number of KB or\n"
    "FLOPPY. The switches, in any letter case:\n"
    "  /SPLIT   press Split once the window is up\n"
    "  /MERGE   press Merge once the window is up\n"
    "  /VERIFY  press Verify once the window is up: check the fragments, join nothing\n"
    "  /TEST    calculate checksums and the SHA-256 manifest\n"
    "  /MOVE    remove the source file(s)\n"
    "  /RESUME  go on with an interrupted split or merge, keeping what can be proven\n"
    "  /RECOVERY:K   with a split, write K recovery slices, which can rebuild up to K\n"
    "                lost or damaged fragments\n"
    "  /RECOVERY:K%  the same, with K percent of the fragment count\n"
    "  /QUIT    end the program when the job is over\n"
    "\n"
    "  -h, --help     display this help and exit\n"
    "  -V, --version  output version information and exit\n"
    "\n"
    "Qt's own options, such as -platform and -style, are taken as well.\n"
    "Exit status: 0, or 2 when the command line was wrong.\n"
    "For a terminal or a script: ravelin-cli --help.\n";

int UsageError(const char* what, const char* word) {
    std::fprintf(stderr, "ravelin: %s '%s'\nTry 'ravelin --help'.\n", what, word);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    ravelin::OpenMissingStandardStreams();
    // Before Qt starts a thread of its own, so that every one of them inherits the mask.
    ravelin::BlockEndingSignals();
    // Before Qt: a --help that needs no display must not fail for the want of one.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(Help, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0 || std::strcmp(argv[i], "-V") == 0) {
            std::printf("ravelin %s\nLicense GPL-3.0-or-later: GNU GPL version 3 or later "
                        "<https://gnu.org/licenses/gpl.html>.\n",
                        ravelin::ProgramVersion());
            return 0;
        }
    }
    // Qt takes its own options (-platform, -style ...) out of argv first, so that they never
    // shift the file, the folder and the size.
    QApplication application(argc, argv);
    ravelin::InstallTranslations(application);
    // What is left that looks like an option is none of ours: never a file name.
    if (argc > 1 && argv[1][0] == '-' && argv[1][1] != '\0')
        return UsageError("unrecognized option", argv[1]);
    ravelin::CommandLine line = ravelin::ReadCommandLine(argc, argv);
    if (!line.badSwitch.empty()) return UsageError("unknown switch", line.badSwitch.c_str());
    ravelin::WindowApp app(std::move(line));
    ravelin::WatchEndingSignals(app.Jobs());
    return app.Run();
}
