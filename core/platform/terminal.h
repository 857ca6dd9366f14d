// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform/file_handle.h"
#include "core/platform/signals.h"

#include <chrono>
#include <cstddef>
#include <cstdio>

namespace ravelin::platform {

// Standard input, output and error (0, 1, 2) as the system names them; not owned.
NativeHandle StandardStream(int which);

// The system's handle under a C stream; not owned.
NativeHandle HandleOf(std::FILE* stream);

// True when the stream is a file on a disk: what is redirected from one, not a pipe.
bool IsRegularFile(NativeHandle stream);

// True when the stream is a terminal (a console on Windows) rather than a file or a pipe.
bool IsTerminal(NativeHandle stream);

// The terminal's width in columns, or 0 when the stream is no terminal or will not say.
std::size_t TerminalColumns(NativeHandle stream);

// The terminal the user sits at, for answers when standard input carries data: /dev/tty
// (never made the controlling terminal when it is not) or the console's input (CONIN$).
// 0 or an errno value (ENXIO: there is none).
int OpenUserTerminal(FileHandle& terminal);
// An input that is at its end at once: every question read from it gives up.
int OpenEmptyInput(FileHandle& input);

enum class InputWait { Ready, Woken, TimedOut };
// Waits until `input` has bytes (or its end, or a fault) for ReadSome, `waker` is woken, or
// `limit` passes; a negative limit waits as long as it takes. A console is ready once a line
// has been typed in full; a pipe on Windows, which no wait can watch, is looked at every
// 50 ms.
InputWait WaitForInput(NativeHandle input, const Waker& waker, std::chrono::milliseconds limit);

// Reads what `input` has, up to `count` bytes: `done` is 0 at the end of input. A console's
// text comes as UTF-8. 0 or an errno value (EINTR: try again).
int ReadSome(NativeHandle input, char* buffer, std::size_t count, std::size_t& done);

} // namespace ravelin::platform
