// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/scripted_window.h"

#include "core/job/message_style.h"

namespace ravelin::test {

// Plays the user in front of a job: a question is answered by its hook if one is set, else from
// the front of a queue, and what the job shows is kept for the test to read back. One mutex guards
// the records and queues, and the getters return copies made under it. ShowMessage copies its hook
// under the lock but runs it unlocked, so that the hook may call this object's methods without
// deadlock. A box is recorded once answered, so a hook that reads Boxes() does not find its own
// box yet.
Answer ScriptedWindow::ShowMessage(const std::string& text, const std::string& caption,
                                   BoxStyle style) {
    RecordedBox box{text, caption, style, {}};
    std::function<Answer(const RecordedBox&)> hook;
    {
        std::lock_guard lock(mutex_);
        hook = onBox;
    }
    if (hook) {
        box.answer = hook(box);
    } else {
        std::lock_guard lock(mutex_);
        if (answers_.empty()) {
            ++unexpected_;
            box.answer = GiveUpButton(style);
        } else {
            box.answer = answers_.front();
            answers_.pop_front();
        }
    }
    std::lock_guard lock(mutex_);
    boxes_.push_back(box);
    return box.answer;
}

PromptReply ScriptedWindow::RunPrompt(const PromptRequest& dialog) {
    {
        // Recorded before the reply is chosen, unlike a box, so that onPrompt finds this prompt in
        // Prompts() and its proposed name in PromptName().
        std::lock_guard lock(mutex_);
        prompts_.push_back(dialog);
        promptOpen_ = true;
        promptName_ = dialog.name;
    }
    // Marks the prompt closed on every way out, an exception from the hook included. The lock
    // taken further down is declared later and so released first, which leaves the mutex free for
    // this destructor.
    struct Closing {
        ScriptedWindow& window;
        ~Closing() {
            std::lock_guard lock(window.mutex_);
            window.promptOpen_ = false;
        }
    } closing{*this};
    if (onPrompt) return onPrompt(dialog);
    std::lock_guard lock(mutex_);
    if (promptReplies_.empty()) {
        ++unexpected_;
        return PromptReply{PromptButton::Other, dialog.name, std::nullopt};
    }
    PromptReply reply = promptReplies_.front();
    promptReplies_.pop_front();
    return reply;
}

void ScriptedWindow::UpdatePromptName(const std::string& name, const std::string& note) {
    {
        std::lock_guard lock(mutex_);
        // An update that comes after the prompt has closed changes nothing and wakes no waiter.
        if (!promptOpen_) return;
        promptName_ = name;
        promptUpdates_.emplace_back(name, note);
    }
    updated_.notify_all();
}

std::string ScriptedWindow::PromptName() const {
    std::lock_guard lock(mutex_);
    return promptName_;
}

std::vector<std::pair<std::string, std::string>> ScriptedWindow::PromptUpdates() const {
    std::lock_guard lock(mutex_);
    return promptUpdates_;
}

bool ScriptedWindow::WaitForPromptUpdates(std::size_t count,
                                          std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    // The count runs over all prompts since the last Reset, not the open one alone: after two
    // updates to an earlier prompt, waiting for one more takes a count of 3.
    return updated_.wait_for(lock, limit, [&] { return promptUpdates_.size() >= count; });
}

void ScriptedWindow::SetStatusText(const std::string& text) {
    {
        std::lock_guard lock(mutex_);
        status_ = text;
    }
    // Called with the mutex free, so the hook may read Status() or queue answers.
    if (onProgress) onProgress();
}

void ScriptedWindow::SetCaption(const std::string& caption) {
    std::lock_guard lock(mutex_);
    caption_ = caption;
}

void ScriptedWindow::SetGauge(int percent) {
    std::lock_guard lock(mutex_);
    gauge_ = percent;
}

void ScriptedWindow::SetBusy(bool busy) {
    std::lock_guard lock(mutex_);
    busy_ = busy;
}

void ScriptedWindow::OnJobFinished() {
    std::lock_guard lock(mutex_);
    // The end of a job also ends the busy state, with no SetBusy(false) needed.
    busy_ = false;
    ++finished_;
}

void ScriptedWindow::Reset() {
    std::lock_guard lock(mutex_);
    answers_.clear();
    promptReplies_.clear();
    boxes_.clear();
    prompts_.clear();
    promptOpen_ = false;
    promptName_.clear();
    promptUpdates_.clear();
    unexpected_ = 0;
    finished_ = 0;
    status_.clear();
    caption_ = "Ravelin";
    gauge_ = 0;
    busy_ = false;
    onBox = nullptr;
    onProgress = nullptr;
    onPrompt = nullptr;
}

void ScriptedWindow::AnswerWith(std::initializer_list<Answer> ids) {
    std::lock_guard lock(mutex_);
    // Added behind the answers still waiting, so several calls build up one sequence.
    answers_.insert(answers_.end(), ids);
}

void ScriptedWindow::AnswerPrompt(PromptReply reply) {
    std::lock_guard lock(mutex_);
    promptReplies_.push_back(std::move(reply));
}

std::vector<RecordedBox> ScriptedWindow::Boxes() const {
    std::lock_guard lock(mutex_);
    return boxes_;
}

std::vector<PromptRequest> ScriptedWindow::Prompts() const {
    std::lock_guard lock(mutex_);
    return prompts_;
}

std::vector<std::string> ScriptedWindow::Texts() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> texts;
    for (const auto& box : boxes_)
        texts.push_back(box.text);
    return texts;
}

int ScriptedWindow::Unexpected() const {
    std::lock_guard lock(mutex_);
    return unexpected_;
}

int ScriptedWindow::Finished() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

std::string ScriptedWindow::Status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

std::string ScriptedWindow::Caption() const {
    std::lock_guard lock(mutex_);
    return caption_;
}

int ScriptedWindow::Gauge() const {
    std::lock_guard lock(mutex_);
    return gauge_;
}

bool ScriptedWindow::Busy() const {
    std::lock_guard lock(mutex_);
    return busy_;
}

} // namespace ravelin::test
