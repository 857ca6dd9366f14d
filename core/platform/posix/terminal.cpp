// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/terminal.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ravelin::platform {

// Finds, classifies and opens streams for interactive input, then waits and reads in two steps.
// WaitForInput polls the input beside a Waker and consumes nothing from either, so a woken waker
// stays woken until its Drain. ReadSome then makes a single read.
NativeHandle StandardStream(int which) {
    return which;
}

NativeHandle HandleOf(std::FILE* stream) {
    return ::fileno(stream);
}

bool IsRegularFile(NativeHandle stream) {
    struct stat info {};
    return ::fstat(stream, &info) == 0 && S_ISREG(info.st_mode);
}

bool IsTerminal(NativeHandle stream) {
    return ::isatty(stream) == 1;
}

std::size_t TerminalColumns(NativeHandle stream) {
    winsize size{};
    if (::ioctl(stream, TIOCGWINSZ, &size) == 0) return size.ws_col;
    return 0;
}

int OpenUserTerminal(FileHandle& terminal) {
    const int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return errno;
    terminal = FileHandle(fd);
    return 0;
}

int OpenEmptyInput(FileHandle& input) {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    input = FileHandle(fd);
    return 0;
}

InputWait WaitForInput(NativeHandle input, const Waker& waker, std::chrono::milliseconds limit) {
    // Any negative limit becomes -1, which poll takes as no limit; 0 makes it look once and
    // return.
    const int timeout = limit.count() < 0 ? -1 : static_cast<int>(limit.count());
    for (;;) {
        pollfd fds[2] = {{input, POLLIN, 0}, {waker.Native(), POLLIN, 0}};
        const int ready = ::poll(fds, 2, timeout);
        if (ready < 0 && errno == EINTR) continue; // the limit starts over: it is never short
        if (ready < 0) return InputWait::Ready;    // the read tells what is wrong
        if (ready == 0) return InputWait::TimedOut;
        // The waker is tested first: when both are ready the wake wins, and the input's bytes stay
        // for a later read.
        if (fds[1].revents & POLLIN) return InputWait::Woken;
        // A hang-up or error without POLLIN also ends here, for ReadSome to meet.
        return InputWait::Ready;
    }
}

int ReadSome(NativeHandle input, char* buffer, std::size_t count, std::size_t& done) {
    done = 0;
    // May give fewer than `count` bytes; looping to fill the buffer could block after a terminal's
    // first line.
    const ssize_t got = ::read(input, buffer, count);
    if (got < 0) return errno;
    done = static_cast<std::size_t>(got);
    return 0;
}

} // namespace ravelin::platform
