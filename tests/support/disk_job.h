// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tests/support/box_texts.h" // FloppyConfirmation, which every disk job asks
#include "tests/support/disk_drive.h"
#include "tests/support/job_fixture.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ravelin::test {

// Jobs on real disks that fill up, swapped in one drive by a scripted user. Skips, saying
// why, where this process cannot mount them; every disk is unmounted afterwards, whatever
// happened.
class DiskJobTest : public JobFixture {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Disks numbered from 1 in the order made; none is in the drive.
    void AddDisks(int count, const std::string& size = "1440k");

    // What the user does at one prompt: put a disk into the drive (0 leaves it as it is),
    // then close the prompt with a button, keeping the proposed name unless one is given.
    struct Step {
        int disk = 0;
        int button = 1; // the PromptButton's value: 1 Default, 2 Other, short in step tables
        std::optional<std::string> name = std::nullopt;
    };
    // The user's part for the prompts to come, one step each, in order. A prompt beyond them
    // fails the test and is answered with its second button.
    void PlanPrompts(std::vector<Step> steps);

    // The drive's folder, as a job is given it.
    std::string Folder() const { return drive->DriveFolder(); }
    std::filesystem::path OnDisk(int disk, const std::string& file) const {
        return drive->DiskPath(disk) / file;
    }
    // The names on a disk, sorted.
    std::vector<std::string> FilesOn(int disk) const;
    // Disks 1 to `count` with nothing on them, as a job that starts anew finds them.
    void EmptyDisks(int count);

    // `source`, `size` bytes of a pattern, and `original`, its bytes.
    std::filesystem::path MakeSource(std::size_t size);
    // The confirmation for a drive that is not removable (tmpfs is not) gets Yes; every other
    // box goes to `then`, or fails the test as unexpected.
    void AnswerBoxes(std::function<Answer(const RecordedBox&)> then = nullptr);

    std::optional<DiskDrive> drive;
    std::filesystem::path source;
    std::string original;
};

} // namespace ravelin::test
