// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/deadline.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace ravelin::test {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// After SIGKILL a child ends at once, unless it sleeps in the kernel, as on a hung mount.
constexpr std::chrono::milliseconds KillGrace = 5s;

// Puts a limit on what tests wait for: a condition, a child process, a shell command or a thread.
// The waits look again and again against an end time on the steady clock, and a wait that runs out
// gives a failure worded by TimedOut. A child is killed and reaped at its limit. A thread cannot
// be killed that way, so TestThread ends the whole program through EndHungTest instead.
std::string Duration(std::chrono::milliseconds span) {
    if (span.count() % 1000 == 0) return std::to_string(span.count() / 1000) + " s";
    return std::to_string(span.count()) + " ms";
}

// Reaps `pid` if it has ended by `end`; false when it has not, or cannot be waited for.
bool Reaped(pid_t pid, int& status, Clock::time_point end, int& error) {
    // The child is looked at before the clock, so an end time already past still allows one look,
    // and a limit of 0 ms takes a child that has ended.
    for (;;) {
        const pid_t got = ::waitpid(pid, &status, WNOHANG);
        if (got == pid) return true;
        // A result of 0 means the child still runs. `error` is set only here, so a caller that
        // starts it at 0 can tell a failed wait from a timeout.
        if (got < 0 && errno != EINTR) {
            error = errno;
            return false;
        }
        if (Clock::now() >= end) return false;
        std::this_thread::sleep_for(1ms);
    }
}

} // namespace

::testing::AssertionResult TimedOut(std::string_view what, std::chrono::milliseconds limit) {
    return ::testing::AssertionFailure()
           << "timed out after " << Duration(limit) << " waiting for " << what;
}

::testing::AssertionResult WaitFor(std::string_view what, const std::function<bool()>& done,
                                   std::chrono::milliseconds limit,
                                   const std::function<void()>& between) {
    // `done` comes before the clock here too. `between` is not cut short, so a slow one can carry
    // the wait past the limit.
    const Clock::time_point end = Clock::now() + limit;
    for (;;) {
        if (done()) return ::testing::AssertionSuccess();
        if (Clock::now() >= end) return TimedOut(what, limit);
        if (between)
            between();
        else
            std::this_thread::sleep_for(1ms);
    }
}

::testing::AssertionResult WaitForExit(std::string_view what, pid_t pid, int* status,
                                       std::chrono::milliseconds limit) {
    int got = 0;
    int error = 0;
    if (Reaped(pid, got, Clock::now() + limit, error)) {
        if (status) *status = got;
        return ::testing::AssertionSuccess();
    }
    if (error != 0)
        return ::testing::AssertionFailure()
               << "cannot wait for " << what << ": " << std::strerror(error);
    ::kill(pid, SIGKILL);
    ::testing::AssertionResult failure = TimedOut(what, limit);
    // The second wait collects the killed child, so that no zombie stays, and `status` then tells
    // of the signal.
    if (Reaped(pid, got, Clock::now() + KillGrace, error)) {
        if (status) *status = got;
        return failure << " (killed)";
    }
    return failure << " (killed, but it has not ended either)";
}

ShellRun RunShell(const std::string& command, std::chrono::milliseconds limit,
                  std::string_view started) {
    // With `started` "\n" and a limit of 50 ms, the end is first WaitLimit away, then 50 ms after
    // the first newline has been read.
    bool counting = started.empty();
    Clock::time_point end = Clock::now() + (counting ? limit : WaitLimit);
    ShellRun run;
    int out[2];
    if (::pipe(out) != 0) {
        ADD_FAILURE() << "no pipe for " << command << ": " << std::strerror(errno);
        return run;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        // A group of its own, so that a kill reaches what it started too.
        ::setpgid(0, 0);
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        ::close(out[0]);
        ::close(out[1]);
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    if (pid < 0) {
        ::close(out[0]);
        ADD_FAILURE() << "cannot start " << command << ": " << std::strerror(errno);
        return run;
    }
    bool ended = false; // its output
    // End of file comes only when every holder of the pipe's write end has closed it, so a
    // background process that keeps the shell's output open keeps this loop going.
    while (!ended) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        if (left <= 0ms) break;
        pollfd fd{out[0], POLLIN, 0};
        // A timeout or an interrupted poll goes round again, where the time left is worked out
        // anew.
        if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
        char chunk[4096];
        const ssize_t n = ::read(out[0], chunk, sizeof chunk);
        if (n > 0) {
            run.output.append(chunk, static_cast<std::size_t>(n));
            // The whole output is searched, not just the new chunk, because `started` may be split
            // between two reads.
            if (!counting && run.output.find(started) != std::string::npos) {
                counting = true;
                end = Clock::now() + limit;
            }
        } else if (n == 0 || errno != EINTR)
            ended = true;
    }
    ::close(out[0]);
    int status = 0;
    if (!ended) {
        ::kill(-pid, SIGKILL);
        ADD_FAILURE() << TimedOut(command, counting ? limit : WaitLimit).message() << " (killed)";
        // The failure is recorded already; this call only reaps the shell. `run.status` stays -1.
        static_cast<void>(WaitForExit(command, pid, &status, KillGrace));
        return run;
    }
    // Its output has ended, so it is ending too.
    if (const ::testing::AssertionResult exited = WaitForExit(command, pid, &status, limit);
        !exited) {
        ::kill(-pid, SIGKILL);
        ADD_FAILURE() << exited.message();
        return run;
    }
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    return run;
}

void EndHungTest(const ::testing::AssertionResult& failure, std::source_location where) {
    const std::string why = std::string(failure.message()) +
                            "; it may still use the test's objects, so the test program ends here";
    ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line())) << why;
    std::fprintf(stderr, "%s:%u: %s\n", where.file_name(), static_cast<unsigned>(where.line()),
                 why.c_str());
    // _Exit runs no destructors or exit handlers, so nothing the thread still uses is torn down,
    // but buffered output has to be flushed by hand.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(EXIT_FAILURE);
}

TestThread::TestThread(std::function<void()> body)
    : thread_([this, body = std::move(body)] {
          // An exception that left the thread's function would call std::terminate, so it is kept
          // for Join. `finished_` is set last, after `thrown_`. Both members are declared before
          // `thread_`, so they exist when the thread starts.
          try {
              body();
          } catch (...) {
              thrown_ = std::current_exception();
          }
          finished_ = true;
      }) {}

TestThread::~TestThread() {
    Wait("the test's thread to end", WaitLimit, {}, std::source_location::current());
    // Join empties `thrown_`, so an exception found here was never handed to the test. A
    // destructor must not throw it, so it becomes a failure.
    if (thrown_) ADD_FAILURE() << "a test's thread threw, and nobody joined it to see that";
}

void TestThread::Join(std::string_view what, std::chrono::milliseconds limit,
                      const std::function<void()>& between, std::source_location where) {
    Wait(what, limit, between, where);
    if (thrown_) std::rethrow_exception(std::exchange(thrown_, nullptr));
}

void TestThread::Wait(std::string_view what, std::chrono::milliseconds limit,
                      const std::function<void()>& between, std::source_location where) {
    // A thread already joined returns at once, which lets the destructor call this after Join.
    if (!thread_.joinable()) return;
    if (const ::testing::AssertionResult ended = WaitFor(
            what, [this] { return finished_.load(); }, limit, between);
        !ended)
        EndHungTest(ended, where);
    thread_.join();
}

} // namespace ravelin::test
