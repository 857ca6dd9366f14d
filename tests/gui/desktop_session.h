// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace ravelin::test {

// A desktop of the test program's own, made before its QApplication: an X server (Xvfb), a
// window manager on it (openbox, which frames, stacks and focuses windows as a desktop's does)
// and a session bus of its own, on which the accessibility bus starts when asked for. The
// program's environment then names them, so that Qt, xdotool and a screen reader's library
// all reach these and nothing of the user's. Everything it started ends with it.
class DesktopSession {
  public:
    DesktopSession();
    ~DesktopSession();
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    // Empty when every part came up; else what did not, for the test to fail on.
    const std::string& Failure() const { return failure_; }

  private:
    // Starts `argv` and reads what it prints on the descriptor named by the "@FD@" word of its
    // arguments, up to its first line, or up to the line `awaited` when one is given; returns
    // that line, empty on failure.
    std::string StartAndReadLine(std::vector<std::string> argv, const std::string& awaited = {});
    pid_t Start(const std::vector<std::string>& argv);
    // Runs `argv` to its end: true when it ended with status 0.
    bool Serves(const std::vector<std::string>& argv);

    std::vector<pid_t> children_;
    std::string failure_;
    std::string said_;
};

} // namespace ravelin::test
