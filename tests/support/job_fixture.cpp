// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/job_fixture.h"

#include "core/checksum/fragment_sum_list.h"
#include "core/job/job_settings.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace ravelin::test {

std::string PatternBytes(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    std::uint32_t state = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        bytes[i] = static_cast<char>(state >> 24);
    }
    return bytes;
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

unsigned ModeOf(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

void ResetJobSettings() {
    JobSettings.SourcePath.clear();
    JobSettings.FragmentFolder.clear();
    JobSettings.FragmentSize = 0;
    JobSettings.FloppyMode = false;
    JobSettings.RemoveSource = false;
    JobSettings.CalculateChecksums = false;
    JobSettings.QuitWhenDone = false;
    JobSettings.AutoStartMode = AutoStart::None;
    JobSettings.JobDirection = Direction::Split;
    JobSettings.OperationRunning = false;
    JobSettings.ConfirmationOpen = false;
    JobSettings.CancelRequested = false;
    JobSettings.InputHandle = -1;
    JobSettings.OutputHandle = -1;
    JobSettings.ReachedNormalEnd = false;
    JobSettings.GaveUpOnError = false;
    JobSettings.NothingToDo = false;
    JobSettings.ExistingOutput = ExistingFiles::Ask;
    JobSettings.FragmentBase.clear();
    ChecksumList.Clear();
}

void JobFixture::SetUp() {
    startCwd_ = std::filesystem::current_path();
    std::string pattern = (std::filesystem::temp_directory_path() / "ravelin-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    ResetJobSettings();
    InstallWindowSide(&window);
}

void JobFixture::TearDown() {
    std::filesystem::current_path(startCwd_);
    std::error_code ignored;
    // Read-only fragments are removable once their folder is writable, which it is.
    std::filesystem::remove_all(dir, ignored);
    InstallWindowSide(nullptr);
}

void JobFixture::Run(JobBody body, const std::filesystem::path& source,
                     const std::filesystem::path& folder, std::uint64_t fragmentBytes,
                     bool removeSource, bool checksums) {
    JobSettings.SourcePath = source.string();
    JobSettings.FragmentFolder = folder.string();
    JobSettings.FragmentSize = fragmentBytes;
    JobSettings.RemoveSource = removeSource;
    JobSettings.CalculateChecksums = checksums;
    JobSettings.OperationRunning = true; // as a start claims the job slot
    JobSettings.ReachedNormalEnd = false;
    JobSettings.GaveUpOnError = false;
    JobSettings.NothingToDo = false;
    RunWorker(body);
}

} // namespace ravelin::test
