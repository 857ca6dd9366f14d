// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <unistd.h>
#include <vector>

namespace ravelin::test {

// In a forked child: becomes ravelin-cli with `args`; 127 when it cannot be started.
[[noreturn]] inline void ExecCli(const std::vector<std::string>& args) {
    std::vector<char*> argv{const_cast<char*>(RAVELIN_CLI)};
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(RAVELIN_CLI, argv.data());
    ::_exit(127);
}

} // namespace ravelin::test
