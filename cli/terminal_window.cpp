// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/terminal_window.h"

#include "cli/message_line.h"
#include "cli/progress_line.h"
#include "core/job/message_style.h"
#include "core/platform/terminal.h"

#include <algorithm>
#include <cctype>
#include <chrono>

namespace ravelin::cli {

namespace {

// Plays the part of a window on a text terminal: message boxes and name prompts become printed
// text and a line read as the answer, and the job's reports become one status line redrawn by a
// thread of its own. ShowMessage and RunPrompt hold boxMutex_ from printing to answer and share
// AskButton for the choice of button. outMutex_ guards the output, shown_ and name_; stateMutex_
// guards the meter, the status, the caption and the flags that end the waits. BeginJob readies the
// window for a job, OnJobFinished ends WaitForJobEnd, and Close stops the thread.
std::string Blanked(std::string text) {
    std::replace(text.begin(), text.end(), '\t', ' ');
    return text;
}

std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// The buttons an answer names: the one whose name it is, else every one whose name it begins.
// An answer that begins two names is taken for neither, so that Replace is never chosen for
// a Resume meant, nor the other way round.
std::vector<std::size_t> Named(const std::vector<std::string>& names, const std::string& word) {
    std::vector<std::size_t> named;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (Lower(names[i]) == word) return {i};
        if (Lower(names[i]).compare(0, word.size(), word) == 0) named.push_back(i);
    }
    return named;
}

// The percentage at the end of a caption such as "Ravelin  -  57%".
std::string PercentOf(const std::string& caption) {
    // The last dash is taken, so one in the name before it does no harm; a caption that does not
    // end in % gives no percentage.
    const auto dash = caption.rfind('-');
    if (dash == std::string::npos || caption.empty() || caption.back() != '%') return {};
    return Trimmed(caption.substr(dash + 1));
}

std::size_t TerminalWidth(std::FILE* out) {
    const std::size_t columns = platform::TerminalColumns(platform::HandleOf(out));
    return columns > 0 ? columns : 80;
}

struct PromptLayout {
    const char* title;
    const char* label;
    // The first is PromptButton::Default, the second Other: RunPrompt pairs them by position.
    std::vector<std::string> buttons;
};

PromptLayout LayoutOf(PromptKind kind) {
    switch (kind) {
    case PromptKind::ChangeDisk:
        return {"Change disk - Ravelin", "New fragment name:", {"OK", "Cancel"}};
    case PromptKind::InsertDisk:
        return {"Change disk - Ravelin", "File fragment name:", {"Continue", "Ready"}};
    default:
        return {"Insert the disk - Ravelin", "Checksums file name:", {"Load", "Cancel"}};
    }
}

// The lines of a prompt dialog from top to bottom, its own fixed texts among them.
std::vector<std::string> LinesOf(const PromptRequest& d) {
    switch (d.kind) {
    case PromptKind::ChangeDisk:
        return {d.line1.Text(),
                "Please insert another disk into target drive and press OK to continue, Cancel "
                "to stop copying.",
                d.line2.Text()};
    case PromptKind::InsertDisk:
        return {d.line1.Text(), d.line2.Text(),
                "or press \"\"Ready\" if all fragments are already added to target file.",
                d.line3.Text(),
                "You can select the fragment file from the list by choosing \"Select file...\""};
    default:
        return {"Now we will load the file of checksums.",
                "You may cancel loading or choose another file by pressing \"Select file...\"."};
    }
}

} // namespace

TerminalWindow::TerminalWindow(LineReader& input, std::FILE* out, TerminalOptions options)
    : input_(input), out_(out), options_(std::move(options)), name_(options_.name) {
    // Without a progress line no thread starts, and Close finds nothing to join.
    if (options_.progressLine) progress_ = std::thread(&TerminalWindow::ProgressLoop, this);
}

TerminalWindow::~TerminalWindow() {
    Close();
}

void TerminalWindow::Close() {
    {
        // The flag is set under the lock the loop tests it under, and the lock is let go before
        // the join, as the loop must take it again to leave.
        std::lock_guard lock(stateMutex_);
        stopping_ = true;
    }
    stateChanged_.notify_all();
    // Joined before the line is cleared, or the loop could draw it once more.
    if (progress_.joinable()) progress_.join();
    std::lock_guard lock(outMutex_);
    ClearProgressLine();
}

// The caller holds outMutex_. The carriage return and the erase to the end of the line wipe the
// status line, so that the next text starts on an empty row.
void TerminalWindow::ClearProgressLine() {
    if (shown_) {
        std::fputs("\r\033[K", out_);
        std::fflush(out_);
        shown_ = false;
    }
}

// names[i] belongs to buttons[i], and the ids given as answers must be among buttons, since nameOf
// looks them up unchecked. No id may be 0, which marks an answer not understood. Both callers hold
// boxMutex_, which also guards lastRetried_.
int TerminalWindow::AskButton(const std::vector<int>& buttons,
                              const std::vector<std::string>& names, int preferred, int atEnd,
                              int onInterrupt, int goOn, const std::string& key) {
    std::string question;
    for (std::size_t i = 0; i < names.size(); ++i)
        question += (i ? "/" : "") + names[i];
    const auto nameOf = [&](int id) {
        return names[static_cast<std::size_t>(std::find(buttons.begin(), buttons.end(), id) -
                                              buttons.begin())];
    };
    question += " [" + nameOf(preferred) + "]? ";
    interruptAnswer_ = 0; // meant for an earlier box
    if (options_.yes) {
        // With yes answering by itself, a retry that fails the same way could loop for ever. So
        // the key is kept when goOn is chosen, and the same question asked next gets atEnd, which
        // clears the key again unless atEnd is goOn too.
        const int answer = key == lastRetried_ ? atEnd : preferred;
        lastRetried_ = answer == goOn ? key : std::string();
        std::lock_guard lock(outMutex_);
        std::fprintf(out_, "%s%s\n", question.c_str(), nameOf(answer).c_str());
        return answer;
    }
    const auto startsWith = [&](const std::string& word) {
        for (const std::string& name : names)
            if (Lower(name).compare(0, word.size(), word) == 0) return true;
        return false;
    };
    for (;;) {
        {
            std::lock_guard lock(outMutex_);
            std::fputs(question.c_str(), out_);
            std::fflush(out_);
        }
        std::string line;
        PauseMeter(true);
        const auto result = input_.ReadLine(line);
        PauseMeter(false);
        if (result != LineReader::Result::Line) {
            std::lock_guard lock(outMutex_);
            // After an interrupt, a button left in interruptAnswer_ is taken only if this question
            // has it; else onInterrupt answers. The end of input gives atEnd whatever was left
            // there.
            const int forced = interruptAnswer_.exchange(0);
            const bool known = std::find(buttons.begin(), buttons.end(), forced) != buttons.end();
            const int answer = result == LineReader::Result::End ? atEnd
                               : known                           ? forced
                                                                 : onInterrupt;
            std::fprintf(out_, "%s\n", nameOf(answer).c_str());
            return answer;
        }
        std::string word = Lower(Trimmed(line));
        int answer = 0;
        // "yes" and "no" where no button says so: go on, or give up.
        if ((word == "y" || word == "yes") && !startsWith("y"))
            answer = goOn;
        else if ((word == "n" || word == "no") && !startsWith("n"))
            answer = atEnd;
        else if (word.empty())
            answer = preferred;
        else if (const std::vector<std::size_t> named = Named(names, word); named.size() == 1)
            answer = buttons[named[0]];
        else if (named.size() > 1)
            RefuseAmbiguous(line, names, named);
        // An unknown or ambiguous word leaves 0, and the question is put again.
        if (answer == 0) continue;
        if (options_.echoAnswers) {
            std::lock_guard lock(outMutex_);
            std::fprintf(out_, "%s\n", nameOf(answer).c_str());
        }
        return answer;
    }
}

void TerminalWindow::RefuseAmbiguous(const std::string& answer,
                                     const std::vector<std::string>& names,
                                     const std::vector<std::size_t>& named) {
    std::string which;
    for (std::size_t i = 0; i < named.size(); ++i)
        which += (i == 0 ? "" : i + 1 == named.size() ? " or " : ", ") + names[named[i]];
    std::lock_guard lock(outMutex_);
    if (options_.echoAnswers) std::fprintf(out_, "%s\n", answer.c_str());
    std::fprintf(out_, "'%s' may be %s: type more of it.\n", Trimmed(answer).c_str(),
                 which.c_str());
}

// The caller holds outMutex_, which also keeps name_ from changing meanwhile.
void TerminalWindow::PrintMessage(const std::string& text, const std::string& caption) {
    if (!options_.oneLine) {
        std::fprintf(out_, "\n%s\n%s\n", caption.c_str(), Blanked(text).c_str());
        return;
    }
    const std::string line = OneLine(text);
    std::fprintf(out_, "ravelin-cli: %s: %s\n", name_.c_str(), line.c_str());
}

// The terminal speaks English: the box's texts are shown as the core made them.
Answer TerminalWindow::ShowMessage(const Message& message, const Message& title, BoxStyle style) {
    const std::string text = message.Text();
    const std::string caption = title.Text();
    // Held until the answer is in, so that boxes from other threads wait their turn and the
    // progress loop stays off the question.
    std::lock_guard box(boxMutex_);
    const auto buttons = ButtonsOf(style);
    const bool onlyOk = buttons.size() == 1;
    // Quiet drops only notices: a one-button box with another icon is still printed, and so is a
    // box with a choice.
    if (onlyOk && options_.quiet && IconOf(style) == BoxIcon::Information) return Answer::Ok;
    {
        std::lock_guard lock(outMutex_);
        ClearProgressLine();
        PrintMessage(text, caption);
        std::fflush(out_);
    }
    // Nothing to decide: waiting would only stop a script.
    if (onlyOk) return Answer::Ok;
    std::vector<std::string> names;
    std::vector<int> ids; // as AskButton takes them, which asks for the prompts' buttons too
    // Going on means the try-again button where the box has one, else its default; AskButton uses
    // it for "y" and to notice a repeated retry.
    Answer goOn = DefaultButton(style);
    for (Answer id : buttons) {
        names.push_back(ButtonName(id));
        ids.push_back(static_cast<int>(id));
        if (IsTryAgain(style, id)) goOn = id;
    }
    const int giveUpId = static_cast<int>(GiveUpButton(style));
    return static_cast<Answer>(AskButton(ids, names, static_cast<int>(DefaultButton(style)),
                                         giveUpId, giveUpId, static_cast<int>(goOn),
                                         caption + text));
}

PromptReply TerminalWindow::RunPrompt(const PromptRequest& dialog) {
    std::lock_guard box(boxMutex_);
    PromptLayout layout = LayoutOf(dialog.kind);
    const std::string label = dialog.nameLabel.Text();
    // layout.label points into label from here on, so label must live as long as layout is used.
    if (!label.empty()) layout.label = label.c_str();
    {
        std::lock_guard lock(outMutex_);
        ClearProgressLine();
        std::fprintf(out_, "\n%s\n", layout.title);
        for (const std::string& line : LinesOf(dialog))
            std::fprintf(out_, "%s\n", line.c_str());
        std::fprintf(out_, "%s %s\nName (empty keeps it)? ", layout.label, dialog.name.c_str());
        std::fflush(out_);
    }
    PromptReply reply;
    {
        // Opens the prompt to UpdatePromptName, which may put in another name while this thread
        // waits in ReadLine.
        std::lock_guard lock(promptMutex_);
        promptOpen_ = true;
        promptName_ = dialog.name;
        promptLabel_ = layout.label;
    }
    std::string line;
    PauseMeter(true);
    const auto result = options_.yes ? LineReader::Result::Line : input_.ReadLine(line);
    PauseMeter(false);
    {
        std::lock_guard lock(promptMutex_);
        promptOpen_ = false;
        // Taken from promptName_, not dialog.name, to pick up a name set during the wait; a typed
        // line then overrides it.
        reply.editText = promptName_;
    }
    if (result != LineReader::Result::Line) {
        std::lock_guard lock(outMutex_);
        std::fprintf(out_, "%s\n", layout.buttons[1].c_str());
        reply.button = PromptButton::Other;
        return reply;
    }
    if (!line.empty()) reply.editText = line;
    if (options_.echoAnswers || options_.yes) {
        std::lock_guard lock(outMutex_);
        std::fprintf(out_, "%s\n", reply.editText.c_str());
    }
    // The whole prompt makes the key, so that with yes the same prompt twice running gets the
    // first button, then the second, while a changed name or text counts as a new question.
    const std::string key = std::to_string(static_cast<int>(dialog.kind)) + dialog.line1.Text() +
                            "\n" + dialog.line2.Text() + "\n" + dialog.line3.Text() + "\n" +
                            dialog.name;
    const int use = static_cast<int>(PromptButton::Default);
    const int other = static_cast<int>(PromptButton::Other);
    reply.button = static_cast<PromptButton>(
        AskButton({use, other}, layout.buttons, use, other, other, use, key));
    return reply;
}

void TerminalWindow::UpdatePromptName(const std::string& name, const std::string& note) {
    // Locks promptMutex_ before outMutex_; RunPrompt never holds both, so the order cannot cross.
    // boxMutex_ must not be taken here, as RunPrompt keeps it for the whole wait.
    std::lock_guard prompt(promptMutex_);
    if (!promptOpen_) return;
    promptName_ = name;
    std::lock_guard lock(outMutex_);
    if (!note.empty()) std::fprintf(out_, "\n%s", note.c_str());
    std::fprintf(out_, "\n%s %s\nName (empty keeps it)? ", promptLabel_.c_str(), name.c_str());
    std::fflush(out_);
}

// Leaves dirty_ alone: new figures are drawn when the status or the caption is next set.
void TerminalWindow::SetTransferred(std::uint64_t processed, std::uint64_t total) {
    if (!options_.progressLine) return;
    const auto now = ProgressMeter::Clock::now();
    std::lock_guard lock(stateMutex_);
    // A sample every tenth of a second is plenty, and keeps the meter small at any speed.
    if (now - lastSample_ < std::chrono::milliseconds(100)) return;
    lastSample_ = now;
    meter_.Add(now, processed, total);
}

void TerminalWindow::SetStatusText(const Message& text) {
    if (!options_.progressLine) return;
    std::string english = text.Text();
    std::lock_guard lock(stateMutex_);
    status_ = std::move(english);
    dirty_ = true;
}

void TerminalWindow::SetCaption(const Message& caption) {
    if (!options_.progressLine) return;
    std::string english = caption.Text();
    std::lock_guard lock(stateMutex_);
    caption_ = std::move(english);
    dirty_ = true;
}

void TerminalWindow::OnJobFinished() {
    {
        std::lock_guard lock(stateMutex_);
        finished_ = true;
    }
    // All are woken because ProgressLoop waits on the same condition; a single wake-up might go to
    // it and leave WaitForJobEnd asleep.
    stateChanged_.notify_all();
}

// Must come before the job can finish: a finished_ left from the job before would let
// WaitForJobEnd return at once, and clearing it after this job's end would lose that end.
void TerminalWindow::BeginJob(const std::string& name) {
    {
        std::lock_guard lock(outMutex_);
        name_ = name;
    }
    std::lock_guard lock(stateMutex_);
    finished_ = false;
}

void TerminalWindow::Say(const std::string& line) {
    std::lock_guard lock(outMutex_);
    ClearProgressLine();
    std::fprintf(out_, "%s\n", line.c_str());
    std::fflush(out_);
}

void TerminalWindow::WaitForJobEnd() {
    std::unique_lock lock(stateMutex_);
    stateChanged_.wait(lock, [&] { return finished_; });
}

// The caller holds stateMutex_. Before the first report the done field stays empty; with a total
// of 0 it shows the position alone, as "1.5 KiB" for 1536.
ProgressFields TerminalWindow::FieldsNow() const {
    ProgressFields fields;
    fields.percent = PercentOf(caption_);
    if (meter_.Processed() > 0 || meter_.Total() > 0)
        fields.done = BinarySize(static_cast<double>(meter_.Processed())) +
                      (meter_.Total() > 0 ? " of " + BinarySize(static_cast<double>(meter_.Total()))
                                          : std::string());
    fields.speed = meter_.Speed();
    fields.left = meter_.TimeLeft();
    fields.status = StatusField(status_);
    return fields;
}

// Called on both sides of a ReadLine, so that time spent at a question does not lower the speed.
void TerminalWindow::PauseMeter(bool paused) {
    if (!options_.progressLine) return;
    const auto now = ProgressMeter::Clock::now();
    std::lock_guard lock(stateMutex_);
    if (paused)
        meter_.Pause(now);
    else
        meter_.Resume(now);
}

// Redraws the status line at most ten times a second: the jobs report after every block, far
// more often than a terminal can usefully show.
void TerminalWindow::ProgressLoop() {
    std::unique_lock lock(stateMutex_);
    while (!stopping_) {
        // No predicate is needed: a wake-up for whatever reason just looks at the flags again. New
        // texts do not notify, so they wait for the next tenth of a second.
        stateChanged_.wait_for(lock, std::chrono::milliseconds(100));
        if (!dirty_ || stopping_) continue;
        dirty_ = false;
        const ProgressFields fields = FieldsNow();
        // The fields are a copy, so drawing goes on without stateMutex_ and a slow terminal does
        // not hold up the job's reports.
        lock.unlock();
        {
            // Never over a question that waits for its answer.
            std::unique_lock box(boxMutex_, std::try_to_lock);
            // Tried, not waited for: with either lock taken this drawing is skipped, and the next
            // text set brings another.
            std::unique_lock out(outMutex_, std::try_to_lock);
            if (box.owns_lock() && out.owns_lock()) {
                const std::string line = ProgressLine(fields, TerminalWidth(out_));
                std::fprintf(out_, "\r\033[K%s", line.c_str());
                std::fflush(out_);
                // An empty line leaves nothing to clear.
                shown_ = !line.empty();
            }
        }
        lock.lock();
    }
}

} // namespace ravelin::cli
