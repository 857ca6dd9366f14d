// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <source_location>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <thread>

namespace ravelin::test {

// How long a test waits for anything before it calls it a hang: a third of the time CTest gives
// a test (RAVELIN_TEST_TIMEOUT in tests/test_registration.cmake), so that a hang fails here,
// naming what it waited for, rather than by CTest's kill. A test may wait more than once.
inline constexpr std::chrono::milliseconds WaitLimit = std::chrono::seconds(40);

// "timed out after 40 s waiting for `what`".
::testing::AssertionResult TimedOut(std::string_view what, std::chrono::milliseconds limit);

// Looks at `done` until it holds or `limit` has passed. `between` runs after each look that
// found it false: a millisecond's sleep when none is given; the window's tests run their event
// loop there.
[[nodiscard]] ::testing::AssertionResult WaitFor(std::string_view what,
                                                 const std::function<bool()>& done,
                                                 std::chrono::milliseconds limit = WaitLimit,
                                                 const std::function<void()>& between = {});

template <class T>
[[nodiscard]] ::testing::AssertionResult WaitFor(std::string_view what,
                                                 const std::future<T>& future,
                                                 std::chrono::milliseconds limit = WaitLimit) {
    if (future.wait_for(limit) == std::future_status::ready) return ::testing::AssertionSuccess();
    return TimedOut(what, limit);
}

// Reaps the child `pid`, its wait status going to `status` when given. A child that has not
// ended by the limit is killed and reaped, and the wait fails.
[[nodiscard]] ::testing::AssertionResult WaitForExit(std::string_view what, pid_t pid,
                                                     int* status = nullptr,
                                                     std::chrono::milliseconds limit = WaitLimit);

// What a shell command gave: its exit status (-1 when it did not end by itself) and its
// standard and error output together.
struct ShellRun {
    int status = -1;
    std::string output;
};

// Runs `command` with /bin/sh -c and reads its output until it ends. One still running at the
// limit is killed with every process it started, and the test fails. With `started` given, the
// limit counts only from when the output holds it (waited for up to WaitLimit), so that a short
// limit is not spent on a busy machine before the command has even begun.
ShellRun RunShell(const std::string& command, std::chrono::milliseconds limit = WaitLimit,
                  std::string_view started = {});

// For a wait that ran out while a thread may still use the test's objects: the test can neither
// go on nor return, so the failure is recorded and printed and the test program ends here, with
// status 1. CTest runs every test in a program of its own.
[[noreturn]] void EndHungTest(const ::testing::AssertionResult& failure,
                              std::source_location where = std::source_location::current());

// A thread of a test, joined within a limit. What its body throws comes out of Join. A body
// still running at the limit ends the test program (EndHungTest). The thread is joined at the
// end of its scope at the latest.
class TestThread {
  public:
    explicit TestThread(std::function<void()> body);
    TestThread(const TestThread&) = delete;
    TestThread& operator=(const TestThread&) = delete;
    ~TestThread();

    bool Finished() const { return finished_; }
    // `between` runs while it waits, as for WaitFor.
    void Join(std::string_view what, std::chrono::milliseconds limit = WaitLimit,
              const std::function<void()>& between = {},
              std::source_location where = std::source_location::current());

  private:
    void Wait(std::string_view what, std::chrono::milliseconds limit,
              const std::function<void()>& between, std::source_location where);

    std::atomic<bool> finished_{false};
    std::exception_ptr thrown_;
    std::thread thread_;
};

} // namespace ravelin::test
