// SPDX-License-Identifier: GPL-3.0-or-later
// ravelin-cli: the jobs of the window program, from a terminal, a script or over ssh.
#include "cli/line_reader.h"
#include "cli/terminal_window.h"
#include "core/control/command_line.h"
#include "core/control/operation_control.h"
#include "core/job/job_settings.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <pthread.h>
#include <thread>
#include <unistd.h>

using namespace ravelin;

namespace {

const char* const Usage =
    "Usage: ravelin-cli FILE FOLDER SIZE SWITCHES...\n"
    "\n"
    "Cuts FILE into numbered fragments in FOLDER, or joins them back into FILE.\n"
    "\n"
    "  SIZE      the fragment size in KB, or FLOPPY to spread the fragments over\n"
    "            removable disks swapped in the drive FOLDER (a merge ignores a number)\n"
    "  /SPLIT    cut FILE into fragments\n"
    "  /MERGE    join the fragments back into FILE\n"
    "  /VERIFY   check the fragments against the checksum file and the SHA-256\n"
    "            manifest without joining them; status 0 only for a complete, intact set\n"
    "  /TEST     write the checksum file (split), verify against it (merge)\n"
    "  /MOVE     remove the source file (split) or each fragment once appended (merge)\n"
    "  /QUIT     accepted for the window program's command lines; changes nothing\n"
    "\n"
    "Questions are asked on stderr and answered with a line of standard input naming a\n"
    "button (its first letter is enough; an empty line takes the default). At the end of\n"
    "input a question takes its give-up answer. Ctrl+C asks whether to stop the job.\n"
    "\n"
    "Exit status: 0 when the job ran to its end without an error given up on, 1 otherwise,\n"
    "2 for a usage error.\n"
    "\n"
    "  --help      show this text\n"
    "  --version   show the version\n";

// Ctrl+C and SIGTERM arrive on a thread of their own, so that a Stop is confirmed exactly as
// the window's Stop button does it, with the job's own flags and boxes.
void WatchSignals(sigset_t signals, cli::TerminalWindow& window, cli::LineReader& input,
                  bool interactive) {
    for (;;) {
        int signal = 0;
        if (::sigwait(&signals, &signal) != 0) continue;
        if (window.Asking()) {
            input.Interrupt(); // answers the waiting box with its give-up button
        } else if (signal == SIGINT && interactive) {
            ConfirmStop();
        } else if (JobSettings.OperationRunning) {
            JobSettings.CancelRequested = true; // nobody to ask: a confirmed Stop
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(Usage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("ravelin-cli %s\n", RAVELIN_VERSION);
            return 0;
        }
    }
    ReadCommandLine(argc, argv);
    JobSettings.QuitWhenDone = false; // the terminal front end ends with its job anyway
    if (JobSettings.AutoStartMode == AutoStart::None) {
        std::fputs(Usage, stderr);
        return 2;
    }

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &signals, nullptr); // every thread started from here on too

    cli::LineReader input(STDIN_FILENO);
    cli::TerminalWindow window(input, stderr, ::isatty(STDERR_FILENO) == 1,
                               ::isatty(STDIN_FILENO) != 1);
    InstallWindowSide(&window);
    std::thread(WatchSignals, signals, std::ref(window), std::ref(input),
                ::isatty(STDIN_FILENO) == 1)
        .detach();

    DialogFields fields;
    fields.fileText = JobSettings.SourcePath;
    fields.folderText = JobSettings.FragmentFolder;
    fields.sizeText = SizeTextFromCommandLine();
    fields.removeSource = JobSettings.RemoveSource;
    fields.calculateChecksums = JobSettings.CalculateChecksums;
    const StartResult started = JobSettings.AutoStartMode == AutoStart::Split ? StartSplit(fields)
                                : JobSettings.AutoStartMode == AutoStart::Verify
                                    ? StartVerify(fields)
                                    : StartMerge(fields);
    if (started != StartResult::Started) return 1;
    window.WaitForJobEnd();
    window.Close();
    const bool clean = JobSettings.ReachedNormalEnd && !JobSettings.GaveUpOnError;
    // The worker may still be returning from FinishOperation; end without waiting for it.
    std::fflush(nullptr);
    std::_Exit(clean ? 0 : 1);
}
