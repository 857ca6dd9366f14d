// SPDX-License-Identifier: GPL-3.0-or-later
// Runs one job from the program's command line (FILE FOLDER SIZE /SPLIT|/MERGE [/TEST] [/MOVE])
// on this thread, without a window and without questions: every box is printed on stderr and
// answered with its give-up button. For the benchmark scripts where ravelin-cli is not built.
// Exit status 0 when the job ran to its end without an error, else 1; 2 for a usage error.
#include "app/command_line.h"
#include "app/job_settings.h"
#include "app/message_style.h"
#include "app/operation_control.h"
#include "app/window_side.h"

#include <cstdio>

using namespace ravelin;

namespace {

class ConsoleWindow : public WindowSide {
  public:
    int ShowMessage(const std::string& text, const std::string& caption, unsigned style) override {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
        return GiveUpButton(style);
    }
    PromptReply RunPrompt(const PromptDialog& dialog) override { return {2, dialog.name, {}}; }
    void SetStatusText(const std::string&) override {}
    void SetCaption(const std::string&) override {}
    void SetGauge(int) override {}
};

void RunHere(JobBody body) {
    RunWorker(body);
}

} // namespace

int main(int argc, char** argv) {
    ReadCommandLine(argc, argv);
    if (JobSettings.AutoStartMode == 0) {
        std::fputs("usage: merge_bench_driver FILE FOLDER SIZE /SPLIT|/MERGE [/TEST] [/MOVE]\n",
                   stderr);
        return 2;
    }
    JobSettings.QuitWhenDone = false;
    ConsoleWindow window;
    InstallWindowSide(&window);
    SetWorkerLauncher(RunHere);
    const DialogFields fields{JobSettings.SourcePath, JobSettings.FragmentFolder,
                              SizeTextFromCommandLine(), JobSettings.RemoveSource,
                              JobSettings.CalculateChecksums};
    const StartResult started =
        JobSettings.AutoStartMode == 1 ? StartSplit(fields) : StartMerge(fields);
    if (started != StartResult::Started) return 1;
    return JobSettings.ReachedNormalEnd && !JobSettings.GaveUpOnError ? 0 : 1;
}
