// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/gui/desktop_session.h"

#include "tests/support/deadline.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace ravelin::test {

namespace {

// A child that outlives a test program killed by CTest would keep its X server or bus for good:
// each one is ended when the program goes, however it goes.
pid_t Spawn(const std::vector<std::string>& argv, int outFd, int closeFd, bool errorsToo = false) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (outFd >= 0) ::dup2(outFd, 1);
    if (outFd >= 0 && errorsToo) ::dup2(outFd, 2);
    if (closeFd >= 0) ::close(closeFd);
    std::vector<char*> args;
    for (const std::string& word : argv)
        args.push_back(const_cast<char*>(word.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
}

} // namespace

bool DesktopSession::Serves(const std::vector<std::string>& argv) {
    const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t pid = Spawn(argv, quiet, -1, true);
    if (quiet >= 0) ::close(quiet);
    int status = 0;
    return pid > 0 && WaitForExit(argv[0] + " to end", pid, &status, WaitLimit) &&
           WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

pid_t DesktopSession::Start(const std::vector<std::string>& argv) {
    const pid_t pid = Spawn(argv, -1, -1);
    if (pid > 0) children_.push_back(pid);
    return pid;
}

std::string DesktopSession::StartAndReadLine(std::vector<std::string> argv,
                                             const std::string& awaited) {
    int out[2];
    if (::pipe(out) != 0) return {};
    for (std::string& word : argv)
        if (const auto at = word.find("@FD@"); at != std::string::npos) word.replace(at, 4, "1");
    // What a program that was awaited said on the way goes into the failure, if it fails.
    const pid_t pid = Spawn(argv, out[1], out[0], !awaited.empty());
    ::close(out[1]);
    if (pid > 0) children_.push_back(pid);
    std::string line;
    bool ended = false;
    const auto readLine = [&] {
        pollfd fd{out[0], POLLIN, 0};
        char c = 0;
        while (!ended && ::poll(&fd, 1, 0) == 1) {
            if (::read(out[0], &c, 1) != 1) {
                ended = true;
            } else if (c == '\n') {
                ended = awaited.empty() || line == awaited;
                if (!ended) said_ += line + "; ";
                if (!ended) line.clear();
            } else {
                line += c;
            }
        }
        return ended;
    };
    const ::testing::AssertionResult read = WaitFor(argv[0] + " to start", readLine, WaitLimit);
    ::close(out[0]);
    if (!read) line.clear();
    return line;
}

DesktopSession::DesktopSession() {
    // Xvfb left to find a free display itself races with the test programs starting beside
    // it: two could take one display. Each tries numbers of its own, and one in use ends that
    // Xvfb at once, without a line.
    // A display is taken once a client has been served on it. Xvfb must not reset when its
    // last client leaves, as it does by default: while it resets it turns clients away, and
    // the window manager, coming just after that first client, was turned away now and then.
    std::string display;
    for (int attempt = 0; attempt < 20 && display.empty(); ++attempt) {
        const std::string number = std::to_string(100 + (::getpid() * 7 + attempt * 131) % 30000);
        display = StartAndReadLine({"Xvfb", ":" + number, "-displayfd", "@FD@", "-noreset",
                                    "-nolisten", "tcp", "-screen", "0", "1280x1024x24"});
        if (display.empty()) continue;
        ::setenv("DISPLAY", (":" + display).c_str(), 1);
        if (!Serves({"xdotool", "getdisplaygeometry"})) {
            ::kill(children_.back(), SIGTERM);
            display.clear();
        }
    }
    if (display.empty()) {
        failure_ = "Xvfb did not start";
        return;
    }
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);

    const std::string bus =
        StartAndReadLine({"dbus-daemon", "--session", "--nofork", "--print-address=@FD@"});
    if (bus.empty()) {
        failure_ = "dbus-daemon did not start";
        return;
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
    // Qt offers its accessibility tree only where it sees a screen reader running; the tests
    // read it without one. Nor does Qt start the accessibility bus: it waits for one, as a
    // desktop session starts it.
    ::setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
    if (Start({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately", "--a11y=1"}) <= 0) {
        failure_ = "at-spi-bus-launcher did not start";
        return;
    }

    // openbox runs its start-up command once it manages the screen: the line says it is ready.
    const std::string managed = StartAndReadLine(
        {"openbox", "--sm-disable", "--startup", "echo openbox-ready"}, "openbox-ready");
    if (managed != "openbox-ready") failure_ = "openbox did not start: " + said_ + managed;
}

DesktopSession::~DesktopSession() {
    for (auto child = children_.rbegin(); child != children_.rend(); ++child) {
        ::kill(*child, SIGTERM);
        EXPECT_TRUE(WaitForExit("a part of the test's desktop to end", *child));
    }
}

} // namespace ravelin::test
