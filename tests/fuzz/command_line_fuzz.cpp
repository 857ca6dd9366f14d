// SPDX-License-Identifier: GPL-3.0-or-later
// The command lines both front ends read: the window's switch form, and ravelin-cli's commands
// with their options. The input is the arguments, separated by NUL bytes.
#include "cli/arguments.h"
#include "core/control/command_line.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> words{"ravelin-cli"};
    std::string word;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] != 0) {
            word += static_cast<char>(data[i]);
            continue;
        }
        words.push_back(word);
        word.clear();
    }
    words.push_back(word);
    // getopt_long may reorder the pointers, so each reader gets a fresh list.
    const auto arguments = [&] {
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        return argv;
    };
    std::vector<char*> argv = arguments();
    const ravelin::CommandLine line =
        ravelin::ReadCommandLine(static_cast<int>(words.size()), argv.data());
    if (line.recovery > 0 && (line.recoveryPercent ? line.recovery > 100 : line.recovery > 65535))
        __builtin_trap();
    for (const std::string& w : words) {
        std::uint32_t count = 0;
        bool percent = false;
        if (ravelin::ReadRecoveryCount(w, count, percent) &&
            (count == 0 || count > (percent ? 100u : 65535u)))
            __builtin_trap();
    }
    argv = arguments();
    const ravelin::cli::Parsed parsed =
        ravelin::cli::ParseArguments(static_cast<int>(words.size()), argv.data());
    if (parsed.kind == ravelin::cli::Parsed::Kind::UsageError && parsed.error.empty())
        __builtin_trap();
    return 0;
}
