// SPDX-License-Identifier: GPL-3.0-or-later
// Waiting for input with a deadline and a wake-up, and the stop requests, on both halves: on
// Linux, and the Windows half under Wine. A console's Ctrl+C cannot be made under Wine: the
// stop requests are posted through PostStopRequest there, which on Linux is a real signal.
#include "core/platform/folder_files.h"
#include "core/platform/signals.h"
#include "core/platform/terminal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace ravelin::platform {
namespace {

using namespace std::chrono_literals;

// The two ends of an anonymous pipe: what a script's answers come through.
struct Pipe {
    FileHandle read;
    FileHandle write;
    Pipe() {
#if defined(_WIN32)
        HANDLE ends[2] = {nullptr, nullptr};
        if (::CreatePipe(&ends[0], &ends[1], nullptr, 0)) {
#else
        int ends[2] = {-1, -1};
        if (::pipe(ends) == 0) {
#endif
            read = FileHandle(ends[0]);
            write = FileHandle(ends[1]);
        }
    }
    void Put(const std::string& bytes) {
#if defined(_WIN32)
        DWORD put = 0;
        ASSERT_TRUE(::WriteFile(write.Native(), bytes.data(), static_cast<DWORD>(bytes.size()),
                                &put, nullptr));
#else
        ASSERT_EQ(::write(write.Native(), bytes.data(), bytes.size()),
                  static_cast<ssize_t>(bytes.size()));
#endif
    }
};

std::string ReadAll(NativeHandle input, std::size_t most) {
    char buffer[64];
    std::size_t done = 0;
    EXPECT_EQ(ReadSome(input, buffer, std::min(most, sizeof buffer), done), 0);
    return std::string(buffer, done);
}

TEST(TerminalTest, PipeIsReadyOnceItHoldsBytesAndAtItsEnd) {
    Pipe pipe;
    ASSERT_TRUE(pipe.read.Valid());
    Waker waker;
    ASSERT_TRUE(waker.Valid());
    EXPECT_EQ(WaitForInput(pipe.read.Native(), waker, 100ms), InputWait::TimedOut);
    pipe.Put("yes\n");
    EXPECT_EQ(WaitForInput(pipe.read.Native(), waker, 10s), InputWait::Ready);
    EXPECT_EQ(ReadAll(pipe.read.Native(), 64), "yes\n");
    pipe.write.Close();
    EXPECT_EQ(WaitForInput(pipe.read.Native(), waker, 10s), InputWait::Ready);
    EXPECT_EQ(ReadAll(pipe.read.Native(), 64), ""); // the end of input
}

TEST(TerminalTest, WakeFromAnotherThreadEndsTheWaitUntilDrained) {
    Pipe pipe;
    Waker waker;
    std::thread waking([&] { waker.Wake(); });
    // Without the wake this waits the whole minute and fails: nothing is ever written.
    EXPECT_EQ(WaitForInput(pipe.read.Native(), waker, 60s), InputWait::Woken);
    waking.join();
    // Stays woken until drained: a wake sent before a wait begins is not lost.
    EXPECT_EQ(WaitForInput(pipe.read.Native(), waker, 100ms), InputWait::Woken);
    waker.Drain();
    EXPECT_EQ(WaitForInput(pipe.read.Native(), waker, 100ms), InputWait::TimedOut);
    // Bytes and a wake together: the wake wins, so that Ctrl+C answers a box at once.
    pipe.Put("no\n");
    waker.Wake();
    EXPECT_EQ(WaitForInput(pipe.read.Native(), waker, 10s), InputWait::Woken);
}

TEST(TerminalTest, PipesAndEmptyInputAreNoTerminal) {
    Pipe pipe;
    EXPECT_FALSE(IsTerminal(pipe.read.Native()));
    EXPECT_EQ(TerminalColumns(pipe.write.Native()), 0u);
    FileHandle empty;
    ASSERT_EQ(OpenEmptyInput(empty), 0);
    EXPECT_FALSE(IsTerminal(empty.Native()));
    Waker waker;
    EXPECT_EQ(WaitForInput(empty.Native(), waker, 10s), InputWait::Ready);
    EXPECT_EQ(ReadAll(empty.Native(), 64), "");
}

// A split reads a file redirected to it as that file: only a file on a disk counts.
TEST(TerminalTest, OnlyAFileOnADiskIsARegularFile) {
    Pipe pipe;
    EXPECT_FALSE(IsRegularFile(pipe.read.Native()));
    FileHandle empty;
    ASSERT_EQ(OpenEmptyInput(empty), 0);
    EXPECT_FALSE(IsRegularFile(empty.Native()));
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("ravelin-terminal-" + std::to_string(std::random_device()()));
    std::filesystem::create_directory(path);
    FileHandle folder, file;
    ASSERT_EQ(OpenFolder(path.generic_string(), folder), 0);
    EXPECT_FALSE(IsRegularFile(folder.Native()));
    ASSERT_EQ(CreateNewIn(folder, "file", file), 0);
    EXPECT_TRUE(IsRegularFile(file.Native()));
    file.Close();
    folder.Close();
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

TEST(SignalsTest, ExitStatusNumbersAreTheShellsOnEveryPlatform) {
    EXPECT_EQ(SignalNumberOf(StopRequest::Interrupt), 2);
    EXPECT_EQ(SignalNumberOf(StopRequest::Terminate), 15);
    EXPECT_EQ(SignalNumberOf(StopRequest::HangUp), 1);
}

TEST(SignalsTest, PostedRequestsReachTheWaiterInsteadOfEndingTheProcess) {
    ASSERT_EQ(HoldStopRequests(), 0);
    EXPECT_EQ(NextStopRequest(100ms), std::nullopt);
    for (StopRequest request :
         {StopRequest::Interrupt, StopRequest::Terminate, StopRequest::HangUp}) {
        PostStopRequest(request);
        EXPECT_EQ(NextStopRequest(30s), request);
    }
    // Sent from another thread while the waiter waits.
    std::thread sender([] { PostStopRequest(StopRequest::Terminate); });
    EXPECT_EQ(NextStopRequest(30s), StopRequest::Terminate);
    sender.join();
}

} // namespace
} // namespace ravelin::platform
