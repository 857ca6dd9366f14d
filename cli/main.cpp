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
#include "core/platform/folder_files.h"
#include "core/platform/signals.h"
#include "core/platform/terminal.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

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
void AnswerStopRequest(platform::StopRequest request, OperationControl& jobs,
                       cli::TerminalWindow& window, cli::LineReader& input, bool interactive) {
    const int signal = platform::SignalNumberOf(request);
    const bool interrupt = request == platform::StopRequest::Interrupt;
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
        if (!interrupt || !interactive) {
            jobs.Control().cancelRequested = true;
            input.InterruptFromNowOn(); // this box and any after it give up
        } else {
            input.Interrupt(); // answers the waiting box with its give-up button
        }
    } else if (interrupt && interactive) {
        confirming = true;
        // On a thread of its own, so that the next signal is still received here.
        std::thread([&jobs] {
            // Taken back unless the answer itself stopped the job: a No, or a job that
            // ended on its own meanwhile, leaves the job's own exit status.
            stoppedBy = platform::SignalNumberOf(platform::StopRequest::Interrupt);
            if (!jobs.ConfirmStop()) stoppedBy = 0;
            confirming = false;
        }).detach();
    } else {
        stoppedBy = signal;
        jobs.Control().cancelRequested = true; // nobody to ask: a confirmed Stop
        // A box may be printed already and about to wait: it must not wait for ever.
        input.InterruptFromNowOn();
    }
}

void WatchSignals(OperationControl& jobs, cli::TerminalWindow& window, cli::LineReader& input,
                  bool interactive) {
    for (;;)
        if (const auto request = platform::NextStopRequest(std::chrono::hours(1)))
            AnswerStopRequest(*request, jobs, window, input, interactive);
}

int UsageError(const std::string& reason) {
    std::fprintf(stderr, "ravelin-cli: %s\nTry 'ravelin-cli --help'.\n", reason.c_str());
    return cli::ExitUsage;
}

// Where answers are read from: standard input, unless it carries the data; then the user's
// terminal, or where there is none nothing, so that every question gives up as at the end of
// input. `held` keeps what was opened for it.
platform::NativeHandle AnswerInput(bool dataOnStdin, bool& interactive,
                                   platform::FileHandle& held) {
    if (!dataOnStdin) {
        const platform::NativeHandle in = platform::StandardStream(0);
        interactive = platform::IsTerminal(in);
        return in;
    }
    interactive = platform::OpenUserTerminal(held) == 0;
    if (!interactive) platform::OpenEmptyInput(held);
    return held.Native();
}

// A stream that is one of the set's own files would be read while it is written, or written
// over before it is read, as cat refuses: the name of that file, or empty.
std::string StreamInTheSet(platform::NativeHandle stream, const std::string& folder,
                           const std::string& name) {
    platform::FileFacts info;
    platform::FileHandle borrowed(stream); // not ours: released, never closed
    const int error = platform::FactsOf(borrowed, info);
    borrowed.Release();
    if (error != 0 || info.kind != platform::NodeKind::Regular) return {};
    platform::FileHandle held;
    if (platform::OpenFolder(folder, held) != 0) return {};
    for (const std::string& file : FilesOfSet(held.Native(), name)) {
        platform::FileFacts own;
        if (platform::FactsIn(held, file, own) == 0 && own.device == info.device &&
            own.index == info.index)
            return file;
    }
    return {};
}

StartResult StartJob(const cli::Request& request, OperationControl& jobs) {
    if (request.refusal) return jobs.Refuse(*request.refusal);
    JobDescription job = request.job;
    job.existing = request.existing;
    job.fragmentBase = request.fragmentBase;
    switch (request.command) {
    case cli::Command::Split:
        return jobs.StartSplit(std::move(job));
    case cli::Command::Merge:
        return jobs.StartMerge(std::move(job));
    case cli::Command::Verify:
        return jobs.StartVerify(std::move(job));
    case cli::Command::Repair:
        return jobs.StartRepair(std::move(job), RepairTelling::Lines);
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
    // A repair's lines, its end last: a quiet repair that succeeded has nothing more to say.
    const std::size_t said =
        outcome.lines.size() - (request.quiet && outcome.Succeeded() && !outcome.lines.empty());
    for (std::size_t i = 0; i < said; ++i)
        window.Say("ravelin-cli: " + outcome.lines[i]);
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
                   ShownName(request.job.folder + "/" + request.name));
    return status;
}

bool CanRedraw() {
    const char* term = std::getenv("TERM");
    return platform::IsTerminal(platform::StandardStream(2)) &&
           !(term && std::string(term) == "dumb");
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
    if (request.streamIn || request.streamOut) {
        const platform::NativeHandle stream = platform::StandardStream(request.streamIn ? 0 : 1);
        const std::string file = StreamInTheSet(stream, request.setFolder, request.setName);
        if (!file.empty()) {
            std::fprintf(stderr, "ravelin-cli: %s: input file is output file\n", file.c_str());
            return cli::ExitFailed;
        }
    }
    if (!request.note.empty()) std::fprintf(stderr, "ravelin-cli: %s\n", request.note.c_str());

    platform::HoldStopRequests(); // for every thread started from here on too

    bool interactive = false;
    platform::FileHandle answerFile;
    const platform::NativeHandle answers = AnswerInput(request.streamIn, interactive, answerFile);
    cli::TerminalOptions options;
    options.progressLine = !request.quiet && CanRedraw();
    options.echoAnswers = !interactive;
    options.yes = request.yes;
    options.quiet = request.quiet;
    options.oneLine = !platform::IsTerminal(platform::StandardStream(2));
    options.name = request.name;
    cli::LineReader input(answers);
    cli::TerminalWindow window(input, stderr, options);
    InstallFrontEnd(&window);
    OperationControl jobs;
    std::thread(WatchSignals, std::ref(jobs), std::ref(window), std::ref(input), interactive)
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
