// SPDX-License-Identifier: GPL-3.0-or-later
// ravelin-cli: the jobs of the window program, from a terminal, a script or over ssh.
#include "cli/arguments.h"
#include "cli/batch.h"
#include "cli/json_report.h"
#include "cli/line_reader.h"
#include "cli/terminal_window.h"
#include "core/control/operation_control.h"
#include "core/files/file_io.h"
#include "core/files/file_kind.h"
#include "core/files/partial_record.h"
#include "core/files/set_files.h"
#include "core/files/set_lock.h"
#include "core/files/standard_streams.h"
#include "core/job/ask_user.h"
#include "core/job/message_style.h"
#include "core/recovery/par2_repair.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace ravelin;

namespace {

// The signal that ended the job, or 0: the exit status is then 128 + it.
std::atomic<int> stoppedBy{0};
// A Stop question asked because of a Ctrl+C is open, or about to be.
std::atomic<bool> confirming{false};

// Ctrl+C, SIGTERM and SIGHUP arrive on a thread of their own, so that a Stop is confirmed
// exactly as the window's Stop button does it, with the job's own flags and boxes. A hang-up
// (a dropped ssh connection, a logout) asks nobody, as SIGTERM does: the job ends at its next
// stop check and what it leaves is marked as such, instead of the process dying mid-write.
void WatchSignals(sigset_t signals, OperationControl& jobs, cli::TerminalWindow& window,
                  cli::LineReader& input, bool interactive) {
    JobControl& control = jobs.Control();
    for (;;) {
        int signal = 0;
        if (::sigwait(&signals, &signal) != 0) continue;
        if (!jobs.Running()) {
            window.Close();
            std::fflush(nullptr);
            std::_Exit(128 + signal);
        }
        if (confirming) {
            // Asked once already: the second signal is the answer.
            stoppedBy = signal;
            while (confirming && !window.Asking())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            window.InterruptWith(Answer::Yes);
        } else if (window.Asking()) {
            stoppedBy = signal;
            // Without a terminal nobody can confirm a Stop, and SIGTERM asks nobody anyway:
            // the job stops at its next stop check, whatever the box's give-up answer does.
            if (signal != SIGINT || !interactive) {
                control.cancelRequested = true;
                input.InterruptFromNowOn(); // this box and any after it give up
            } else {
                input.Interrupt(); // answers the waiting box with its give-up button
            }
        } else if (signal == SIGINT && interactive) {
            confirming = true;
            // On a thread of its own, so that the next signal is still received here.
            std::thread([&jobs] {
                // Taken back unless the answer itself stopped the job: a No, or a job that
                // ended on its own meanwhile, leaves the job's own exit status.
                stoppedBy = SIGINT;
                if (!jobs.ConfirmStop()) stoppedBy = 0;
                confirming = false;
            }).detach();
        } else {
            stoppedBy = signal;
            control.cancelRequested = true; // nobody to ask: a confirmed Stop
            // A box may be printed already and about to wait: it must not wait for ever.
            input.InterruptFromNowOn();
        }
    }
}

int UsageError(const std::string& reason) {
    std::fprintf(stderr, "ravelin-cli: %s\nTry 'ravelin-cli --help'.\n", reason.c_str());
    return cli::ExitUsage;
}

// Ctrl+C, SIGTERM and SIGHUP during a repair, which runs outside the job runner: the repair
// ends at its next read, removes what it made and unlocks the set, and the exit status is
// then 128 + the signal. Nothing is asked: the repair has not changed anything yet.
void WatchSignalsDuringRepair(sigset_t signals) {
    for (;;) {
        int signal = 0;
        if (::sigwait(&signals, &signal) == 0 && stoppedBy == 0) stoppedBy = signal;
    }
}

// Rebuilds the set's lost fragments from its recovery files, the set locked meanwhile as a
// merge locks it.
int Repair(const cli::Request& request) {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    ::pthread_sigmask(SIG_BLOCK, &signals, nullptr); // the repair's threads too
    std::thread(WatchSignalsDuringRepair, signals).detach();

    const std::string& base = request.name;
    const std::string folder = request.fields.folderText + "/";
    const UniqueFd held = OpenFolderForLookups(folder);
    if (!held.valid()) {
        std::fprintf(stderr, "ravelin-cli: %s: %s\n", folder.c_str(), ErrorText(errno).c_str());
        return cli::ExitFailed;
    }
    SetLock::Refusal refusal;
    const std::optional<SetLock> lock = SetLock::Take(held.get(), base, refusal);
    if (!lock) {
        if (!refusal.holder.empty())
            std::fprintf(stderr, "ravelin-cli: %s: the set is in use by a job of user %s\n",
                         base.c_str(), refusal.holder.c_str());
        else
            std::fprintf(stderr, "ravelin-cli: %s: the set is in use (%s)\n", base.c_str(),
                         ErrorText(refusal.error).c_str());
        return cli::ExitFailed;
    }
    if (lock->Found() != SetLock::Stranger::None)
        std::fprintf(stderr,
                     "ravelin-cli: %s: %s is no lock file; it is left alone, and the whole "
                     "folder is locked instead\n",
                     base.c_str(), lock->Name().c_str());
    // An unfinished split has no recovery data for the fragments it has not written yet.
    if (PartialRecord::Exists(held.get(), base)) {
        std::fprintf(stderr,
                     "ravelin-cli: %s: the set is incomplete (an unfinished split); "
                     "nothing changed\n",
                     base.c_str());
        return cli::ExitFailed;
    }
    const RepairResult result =
        RepairSet(held.get(), base, 0, [] { return stoppedBy.load() != 0; });
    const RecoveryCheck& check = result.before;
    if (!check.found) {
        std::fprintf(stderr, "ravelin-cli: %s: no recovery files %s.par2 in %s\n", base.c_str(),
                     base.c_str(), folder.c_str());
        return cli::ExitFailed;
    }
    if (result.error == ECANCELED && stoppedBy != 0) {
        std::fprintf(stderr, "ravelin-cli: %s: repair stopped; nothing changed\n", base.c_str());
        return 128 + stoppedBy;
    }
    if (result.error) {
        // A refused recovery file says so in one line that names it; a failed read names the
        // file it failed on.
        const std::string what =
            check.error ? check.Summary(base) : result.file + ": " + ErrorText(result.error);
        std::fprintf(stderr, "ravelin-cli: %s: %s; nothing changed\n", base.c_str(), what.c_str());
        return cli::ExitFailed;
    }
    if (check.Intact()) {
        if (!request.quiet)
            std::fprintf(stderr, "ravelin-cli: %s: %s\n", base.c_str(),
                         check.Summary(base).c_str());
        return cli::ExitDone;
    }
    if (!check.Repairable()) {
        std::fprintf(stderr, "ravelin-cli: %s: %s; nothing changed\n", base.c_str(),
                     check.Summary(base).c_str());
        return cli::ExitFailed;
    }
    if (!request.quiet) {
        std::string rebuilt;
        for (const std::string& name : result.rebuilt)
            rebuilt += (rebuilt.empty() ? "" : ", ") + name;
        std::string aside;
        for (const std::string& name : result.keptAside)
            aside += (aside.empty() ? "" : ", ") + name;
        std::fprintf(stderr, "ravelin-cli: %s: %s; rebuilt %s%s%s\n", base.c_str(),
                     check.Summary(base).c_str(), rebuilt.c_str(),
                     aside.empty() ? "" : "; the damaged kept as ", aside.c_str());
    }
    return cli::ExitDone;
}

// The descriptor answers are read from: standard input, unless it carries the data; then the
// controlling terminal, or where there is none nothing, so that every question gives up as at
// the end of input.
int AnswerInput(bool dataOnStdin, bool& interactive) {
    if (!dataOnStdin) {
        interactive = ::isatty(STDIN_FILENO) == 1;
        return STDIN_FILENO;
    }
    int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    interactive = fd >= 0;
    if (fd < 0) fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    return fd;
}

// A stream that is one of the set's own files would be read while it is written, or written
// over before it is read, as cat refuses: the name of that file, or empty.
std::string StreamInTheSet(int stream, const std::string& folder, const std::string& name) {
    struct stat info {};
    if (::fstat(stream, &info) != 0 || !S_ISREG(info.st_mode)) return {};
    const int held = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (held < 0) return {};
    std::string found;
    for (const std::string& file : FilesOfSet(held, name)) {
        struct stat own {};
        if (::fstatat(held, file.c_str(), &own, 0) == 0 && own.st_dev == info.st_dev &&
            own.st_ino == info.st_ino) {
            found = file;
            break;
        }
    }
    ::close(held);
    return found;
}

StartResult StartJob(const cli::Request& request, OperationControl& jobs) {
    DialogFields fields = request.fields;
    fields.existing = request.existing;
    fields.fragmentBase = request.fragmentBase;
    switch (request.command) {
    case cli::Command::Split:
        return jobs.StartSplit(fields);
    case cli::Command::Merge:
        return jobs.StartMerge(fields);
    case cli::Command::Verify:
        return jobs.StartVerify(fields);
    case cli::Command::Repair:
        break;
    }
    return StartResult::NoThread;
}

// The exit status of one job, as --help lists them.
int StatusOf(const JobOutcome& outcome) {
    if (outcome.Succeeded()) return cli::ExitDone;
    if (stoppedBy != 0) return 128 + stoppedBy;
    if (outcome.end == JobOutcome::End::NothingToDo) return cli::ExitNothingToDo;
    return cli::ExitFailed;
}

// Runs one job to its end; a job that could not start ends as failed.
JobOutcome RunToItsEnd(const cli::Request& request, OperationControl& jobs,
                       cli::TerminalWindow& window) {
    window.BeginJob(request.name);
    if (StartJob(request, jobs) != StartResult::Started) return JobOutcome{};
    window.WaitForJobEnd();
    // The slot is free a moment after the window heard of the end: the next job needs it.
    while (jobs.Running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return jobs.LastOutcome();
}

// Runs one job, says what it left behind, reports it with --json, and gives its exit status.
int RunJob(const cli::Request& request, OperationControl& jobs, cli::TerminalWindow& window) {
    const JobOutcome outcome = RunToItsEnd(request, jobs, window);
    const int status = StatusOf(outcome);
    if (request.json) {
        std::fputs(cli::JsonReport(request, outcome, status).c_str(), stdout);
        std::fflush(stdout);
    }
    if (!outcome.summary.empty())
        window.Say("ravelin-cli: " + request.name + ": " + outcome.summary +
                   (!outcome.resumable ? ""
                    : request.command == cli::Command::Split
                        ? "; run the same split with --resume to go on"
                        : "; run the same merge with --resume to go on"));
    // The window offers Repair in its box; here the repair is a command of its own.
    if (request.command == cli::Command::Verify &&
        outcome.recovery == JobOutcome::Recovery::Repairable)
        window.Say("ravelin-cli: " + request.name +
                   ": to rebuild the set from its recovery data: "
                   "ravelin-cli repair " +
                   ShownName(request.fields.folderText + "/" + request.name));
    return status;
}

bool CanRedraw() {
    const char* term = std::getenv("TERM");
    return ::isatty(STDERR_FILENO) == 1 && !(term && std::string(term) == "dumb");
}

} // namespace

int main(int argc, char** argv) {
    OpenMissingStandardStreams();
    const cli::Parsed parsed = cli::ParseArguments(argc, argv);
    switch (parsed.kind) {
    case cli::Parsed::Kind::Help:
        std::fputs(cli::HelpText().c_str(), stdout);
        return cli::ExitDone;
    case cli::Parsed::Kind::Version:
        std::fputs(cli::VersionText().c_str(), stdout);
        return cli::ExitDone;
    case cli::Parsed::Kind::UsageError:
        return UsageError(parsed.error);
    case cli::Parsed::Kind::Run:
        break;
    }
    const cli::Request& request = parsed.request;
    if (request.command == cli::Command::Repair) return Repair(request);
    if (request.streamIn || request.streamOut) {
        const int stream = request.streamIn ? STDIN_FILENO : STDOUT_FILENO;
        const std::string file = StreamInTheSet(stream, request.setFolder, request.setName);
        if (!file.empty()) {
            std::fprintf(stderr, "ravelin-cli: %s: input file is output file\n", file.c_str());
            return cli::ExitFailed;
        }
    }
    if (!request.note.empty()) std::fprintf(stderr, "ravelin-cli: %s\n", request.note.c_str());

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    ::pthread_sigmask(SIG_BLOCK, &signals, nullptr); // every thread started from here on too

    bool interactive = false;
    const int answers = AnswerInput(request.streamIn, interactive);
    cli::TerminalOptions options;
    options.progressLine = !request.quiet && CanRedraw();
    options.echoAnswers = !interactive;
    options.yes = request.yes;
    options.quiet = request.quiet;
    options.oneLine = ::isatty(STDERR_FILENO) != 1;
    options.name = request.name;
    cli::LineReader input(answers);
    cli::TerminalWindow window(input, stderr, options);
    InstallFrontEnd(&window);
    OperationControl jobs;
    std::thread(WatchSignals, signals, std::ref(jobs), std::ref(window), std::ref(input),
                interactive)
        .detach();

    cli::BatchStatus batch;
    for (const cli::Request& job : cli::JobsOf(request)) {
        batch.Add(RunJob(job, jobs, window));
        if (stoppedBy != 0) break; // a stop ends the whole run, not one file of it
    }
    window.Close();
    // The worker may still be returning from FinishOperation; end without waiting for it.
    std::fflush(nullptr);
    std::_Exit(batch.Status());
}
