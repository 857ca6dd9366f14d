// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/job/front_end.h"
#include "core/job/message_style.h"
#include "tests/support/deadline.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace ravelin::test {

struct RecordedBox {
    std::string text;
    std::string caption;
    BoxStyle style = BoxStyle::Ok;
    Answer answer{};
};

// A front end for tests: records every box and prompt, answers from queues. A box with no
// queued answer takes its give-up button and is counted as unexpected, so a test that did not
// foresee a question fails on it instead of hanging.
class ScriptedWindow : public FrontEnd {
  public:
    Answer ShowMessage(const std::string& text, const std::string& caption,
                       BoxStyle style) override;
    PromptReply RunPrompt(const PromptRequest& dialog) override;
    void UpdatePromptName(const std::string& name, const std::string& note) override;
    void SetStatusText(const std::string& text) override;
    void SetCaption(const std::string& caption) override;
    void SetGauge(int percent) override;
    void SetBusy(bool busy) override;
    void OnJobFinished() override;

    // Forgets every record, queued answer and hook, for the next case of a table.
    void Reset();

    // Queue answers; each box pops the front one.
    void AnswerWith(std::initializer_list<Answer> ids);
    void AnswerPrompt(PromptReply reply);

    std::vector<RecordedBox> Boxes() const;
    std::vector<PromptRequest> Prompts() const;
    std::vector<std::string> Texts() const; // the texts of the boxes, in order
    int Unexpected() const;
    int Finished() const;
    // The open prompt's name box: the proposed name, or what UpdatePromptName put there since.
    std::string PromptName() const;
    // Every name and note given to an open prompt, in order.
    std::vector<std::pair<std::string, std::string>> PromptUpdates() const;
    // Waits until `count` updates have come, or the time is up; true when they have.
    bool WaitForPromptUpdates(std::size_t count, std::chrono::milliseconds limit = WaitLimit) const;
    std::string Status() const;
    std::string Caption() const;
    int Gauge() const;
    bool Busy() const;

    // Optional hooks, run on the caller's thread: instead of the queue for a box, after each
    // status text (the workers report after every block), and for a prompt.
    std::function<Answer(const RecordedBox&)> onBox;
    std::function<void()> onProgress;
    std::function<PromptReply(const PromptRequest&)> onPrompt;

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable updated_;
    bool promptOpen_ = false;
    std::string promptName_;
    std::vector<std::pair<std::string, std::string>> promptUpdates_;
    std::deque<Answer> answers_;
    std::deque<PromptReply> promptReplies_;
    std::vector<RecordedBox> boxes_;
    std::vector<PromptRequest> prompts_;
    int unexpected_ = 0;
    int finished_ = 0;
    std::string status_;
    std::string caption_ = "Ravelin";
    int gauge_ = 0;
    bool busy_ = false;
};

} // namespace ravelin::test
