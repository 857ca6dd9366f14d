// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/disk_job.h"

#include "core/job/message_style.h"

#include <algorithm>
#include <memory>

namespace ravelin::test {

namespace fs = std::filesystem;

// Runs job tests against a drive whose disks are swapped by a scripted user. SetUp makes the
// drive, or skips the test and leaves `drive` empty, which TearDown allows for. PlanPrompts and
// AnswerBoxes install the window's callbacks, which act as the user while a job runs. TearDown
// drops those callbacks before the drive they use.
void DiskJobTest::SetUp() {
    JobFixture::SetUp();
    const std::string why = DiskDrive::Unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    fs::create_directory(dir / "disks");
    drive.emplace(dir / "disks");
}

void DiskJobTest::TearDown() {
    window.onPrompt = nullptr;
    window.onBox = nullptr;
    if (drive) drive->UnmountAll();
    drive.reset();
    JobFixture::TearDown();
}

void DiskJobTest::AddDisks(int count, const std::string& size) {
    for (int i = 0; i < count; ++i)
        ASSERT_NE(drive->AddDisk(size), 0);
}

void DiskJobTest::PlanPrompts(std::vector<Step> steps) {
    // The plan and the position are shared, so copies of the callback go on through the same
    // steps.
    auto plan = std::make_shared<std::vector<Step>>(std::move(steps));
    auto next = std::make_shared<std::size_t>(0);
    window.onPrompt = [this, plan, next](const PromptRequest& dialog) -> PromptReply {
        if (*next >= plan->size()) {
            ADD_FAILURE() << "a prompt nobody expected: " << dialog.line1;
            return {PromptButton::Other, dialog.name, std::nullopt};
        }
        const Step step = (*plan)[(*next)++];
        // The disk goes in before the reply is returned, so the job finds it when it goes on. Step
        // {2, 1} inserts disk 2 and answers Default.
        if (step.disk != 0) drive->Insert(step.disk);
        return {static_cast<PromptButton>(step.button), step.name.value_or(dialog.name),
                std::nullopt};
    };
}

std::vector<std::string> DiskJobTest::FilesOn(int disk) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(drive->DiskPath(disk)))
        names.push_back(entry.path().filename().string());
    // A directory iterator gives names in no set order.
    std::sort(names.begin(), names.end());
    return names;
}

void DiskJobTest::EmptyDisks(int count) {
    for (int n = 1; n <= count; ++n)
        for (const auto& entry : fs::directory_iterator(drive->DiskPath(n)))
            fs::remove(entry.path());
}

fs::path DiskJobTest::MakeSource(std::size_t size) {
    source = dir / "big.zip";
    WriteFile(source, PatternBytes(size, 3));
    original = ReadFile(source);
    return source;
}

void DiskJobTest::AnswerBoxes(std::function<Answer(const RecordedBox&)> then) {
    window.onBox = [then](const RecordedBox& box) -> Answer {
        // This is answered first, so `then` never sees the floppy confirmation.
        if (box.text == FloppyConfirmation) return Answer::Yes;
        if (then) return then(box);
        ADD_FAILURE() << "an unexpected box: " << box.text;
        return GiveUpButton(box.style);
    };
}

} // namespace ravelin::test
