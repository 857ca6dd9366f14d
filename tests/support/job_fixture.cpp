// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/job_fixture.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace ravelin::test {

// Provides file helpers and the surroundings of one job test. SetUp makes the temporary folder and
// installs the window; Run and MakeJob then both start from description, and TearDown drops the
// job before the folder and the window's installation go.
std::string PatternBytes(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    std::uint32_t state = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        // The top byte is taken because the low bits of such a generator repeat after a short
        // period.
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

void JobFixture::SetUp() {
    startCwd_ = std::filesystem::current_path();
    std::string pattern = (std::filesystem::temp_directory_path() / "ravelin-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    // Disk jobs keep their records in the user's state folder: the test's own, never the
    // home of whoever runs the tests, empty at the start of each test, and beside `dir`, whose
    // contents the tests look over.
    stateHome = dir.string() + "-state";
    std::filesystem::create_directory(stateHome);
    ::setenv("XDG_STATE_HOME", stateHome.c_str(), 1);
    InstallFrontEnd(&window);
}

void JobFixture::TearDown() {
    job_.reset();
    // A test may enter a folder of its own; no job does.
    std::filesystem::current_path(startCwd_);
    std::error_code ignored;
    // Read-only fragments are removable once their folder is writable, which it is.
    std::filesystem::remove_all(dir, ignored);
    std::filesystem::remove_all(stateHome, ignored);
    InstallFrontEnd(nullptr);
}

JobOutcome JobFixture::Run(JobBody body, const std::filesystem::path& source,
                           const std::filesystem::path& folder, std::uint64_t fragmentBytes,
                           bool removeSource, bool checksums) {
    // A copy, so that one run's arguments do not stay in description for the next.
    JobDescription job = description;
    job.source = source.string();
    job.folder = folder.string();
    job.fragmentSize = fragmentBytes;
    job.removeInputs = removeSource;
    job.checksums = checksums;
    const std::optional<JobOutcome> outcome = jobs.RunHere(body, std::move(job));
    EXPECT_TRUE(outcome.has_value()) << "a job held the slot already";
    return outcome.value_or(JobOutcome{});
}

Job& JobFixture::MakeJob() {
    // The old job is destroyed first; assignment alone would build the new one while the old still
    // existed on the same control.
    job_.reset();
    job_ = std::make_unique<Job>(description, Control());
    return *job_;
}

} // namespace ravelin::test
