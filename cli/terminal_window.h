// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli/line_reader.h"
#include "cli/progress_line.h"
#include "cli/progress_meter.h"
#include "core/job/front_end.h"
#include "core/job/message_style.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ravelin::cli {

struct TerminalOptions {
    bool progressLine = false; // redraw a status line in place (stderr is a capable terminal)
    bool echoAnswers = false;  // show the answers that no terminal echoed (a script's)
    bool yes = false;          // take every default answer without reading
    bool quiet = false;        // no messages that only inform
    // Each message as one line 'ravelin-cli: NAME: reason' in place of its box, for a log or
    // a mail that stderr goes to, where the box's caption and layout are only noise.
    bool oneLine = false;
    std::string name; // the job's file, named in those lines
};

// The terminal front end's FrontEnd: boxes and prompts on stderr, answered by lines
// of standard input; the progress as one status line redrawn in place when stderr is a
// terminal.
class TerminalWindow : public FrontEnd {
  public:
    TerminalWindow(LineReader& input, std::FILE* out, TerminalOptions options);
    ~TerminalWindow() override;

    Answer ShowMessage(const Message& text, const Message& caption, BoxStyle style) override;
    PromptReply RunPrompt(const PromptRequest& dialog) override;
    // Prints the new name as the prompt's default, which an empty line then takes.
    void UpdatePromptName(const std::string& name, const std::string& note) override;
    bool ShowsProgressTexts() const override { return options_.progressLine; }
    void SetStatusText(const Message& text) override;
    void SetCaption(const Message& caption) override;
    void SetGauge(int) override {}
    void SetTransferred(std::uint64_t processed, std::uint64_t total) override;
    void OnJobFinished() override;

    // Before each job of a run: the file its one-line messages name. No job may be running.
    void BeginJob(const std::string& name);
    // Blocks until the job begun last has finished.
    void WaitForJobEnd();
    // A line of the front end's own, such as what a job left behind: printed whole, never
    // into the status line.
    void Say(const std::string& line);
    // Stops redrawing and takes the status line off the screen.
    void Close();
    // True while a box or prompt waits for its answer.
    bool Asking() const { return input_.Waiting(); }
    // Answers the box that waits now with `button` (its give-up answer if it has no such).
    void InterruptWith(Answer button) {
        interruptAnswer_ = static_cast<int>(button);
        input_.Interrupt();
    }

  private:
    // Asks for one of the buttons; an empty line takes `preferred`, the end of input `atEnd`,
    // an interruption `onInterrupt`; "y" and "n" `goOn` and `atEnd` unless a button begins
    // with their letter. A button's name or its beginning names it; a beginning of two names
    // (r for Replace and Resume) is refused and the question asked again. With --yes,
    // `preferred` without reading, unless `key` is what the last question answered so asked:
    // nothing has changed since, so it gives up.
    int AskButton(const std::vector<int>& buttons, const std::vector<std::string>& names,
                  int preferred, int atEnd, int onInterrupt, int goOn, const std::string& key);
    // The message, as a box or as one line; the caller holds outMutex_.
    void PrintMessage(const std::string& text, const std::string& caption);
    // Says that `answer` begins the names of the buttons `named`, and so names none.
    void RefuseAmbiguous(const std::string& answer, const std::vector<std::string>& names,
                         const std::vector<std::size_t>& named);
    void ProgressLoop();
    // The status line's fields from the latest reports; the caller holds stateMutex_.
    ProgressFields FieldsNow() const;
    // While a question waits for its answer the job waits too: no time of its work.
    void PauseMeter(bool paused);
    void ClearProgressLine(); // caller holds outMutex_

    LineReader& input_;
    std::FILE* out_;
    const TerminalOptions options_;
    std::string name_;        // the running job's file, guarded by outMutex_
    std::string lastRetried_; // with --yes: the question last answered by going on
    std::atomic<int> interruptAnswer_{0};

    std::mutex boxMutex_; // one box or prompt at a time
    std::mutex outMutex_; // the terminal's lines

    std::mutex promptMutex_; // the open prompt's name, which the mount watch may change
    bool promptOpen_ = false;
    std::string promptName_;
    std::string promptLabel_;

    std::mutex stateMutex_;
    std::condition_variable stateChanged_;
    std::string status_;
    std::string caption_;
    ProgressMeter meter_;
    ProgressMeter::Clock::time_point lastSample_{};
    bool dirty_ = false;
    bool shown_ = false; // a status line is on the screen
    bool finished_ = false;
    bool stopping_ = false;
    std::thread progress_;
};

} // namespace ravelin::cli
