// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/control/command_line.h"

#include "core/files/path_checks.h"
#include "core/job/job_settings.h"

#include <cctype>
#include <limits>

namespace ravelin {

std::uint64_t ReadLeadingUnsigned(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    std::uint64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
        if (value > std::numeric_limits<std::uint32_t>::max()) return 0;
    }
    return value;
}

std::string ReadCommandLine(int argc, const char* const* argv) {
    std::string unknown;
    JobSettings.FragmentSize = 0;
    JobSettings.SourcePath.clear();
    JobSettings.FragmentFolder.clear();
    JobSettings.AutoStartMode = AutoStart::None;
    JobSettings.FloppyMode = false;
    if (argc > 1) JobSettings.SourcePath = argv[1];
    if (argc > 2) JobSettings.FragmentFolder = argv[2];
    if (argc > 3) {
        const std::string size = UpperCaseCopy(argv[3]);
        JobSettings.FragmentSize = ReadLeadingUnsigned(size);
        if (JobSettings.FragmentSize == 0 && size == "FLOPPY") JobSettings.FloppyMode = true;
    }
    for (int i = 4; i < argc; ++i) {
        const std::string word = UpperCaseCopy(argv[i]);
        if (word == "/MOVE")
            JobSettings.RemoveSource = true;
        else if (word == "/TEST")
            JobSettings.CalculateChecksums = true;
        else if (word == "/QUIT")
            JobSettings.QuitWhenDone = true;
        else if (word == "/SPLIT")
            JobSettings.AutoStartMode = AutoStart::Split;
        else if (word == "/MERGE")
            JobSettings.AutoStartMode = AutoStart::Merge;
        else if (word == "/VERIFY")
            JobSettings.AutoStartMode = AutoStart::Verify;
        else if (!word.empty() && word[0] == '/' && unknown.empty())
            unknown = argv[i];
    }
    return unknown;
}

} // namespace ravelin
