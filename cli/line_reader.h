// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform/signals.h"
#include "core/platform/terminal.h"

#include <atomic>
#include <mutex>
#include <string>

namespace ravelin::cli {

// Reads answer lines from an input (standard input or the terminal), one at a time, and lets
// another thread break off a read that is waiting: Ctrl+C answers the box that is asking.
class LineReader {
  public:
    explicit LineReader(platform::NativeHandle input);
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    enum class Result { Line, End, Interrupted };
    // Blocks until a whole line (without its line break), the end of input, or Interrupt().
    Result ReadLine(std::string& line);
    // Safe from any thread; breaks off the read that waits now.
    void Interrupt();
    // Safe from any thread; breaks off the read that waits now and every later one, for a job
    // that is stopping: a box that comes up after the signal, or is about to wait when it
    // comes, gets its give-up answer too instead of waiting on input that may never come.
    void InterruptFromNowOn();
    // True while a ReadLine waits for input.
    bool Waiting() const;

  private:
    platform::NativeHandle input_;
    platform::Waker wake_;
    std::string pending_;
    // How far pending_ is known to hold no line break: each byte is looked at once, so that
    // an answer of any length is read in time linear in it.
    std::size_t scanned_ = 0;
    bool ended_ = false;
    mutable std::mutex mutex_;
    bool waiting_ = false;
    std::atomic<bool> interruptAll_{false};
};

} // namespace ravelin::cli
