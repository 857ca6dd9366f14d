// SPDX-License-Identifier: GPL-3.0-or-later
// The console through its own calls: its mode tells a console from a file or a pipe, its
// input handle is signalled while input events wait, and ReadConsoleW gives its text as
// UTF-16 whatever the code page.
#include "core/platform/terminal.h"
#include "core/platform/windows/wide_names.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>
#include <vector>
// <windows.h> first: the others build on its definitions.
#include <windows.h>

#include <io.h>

namespace ravelin::platform {

namespace {

bool IsConsole(NativeHandle stream) {
    DWORD mode = 0;
    return ::GetConsoleMode(stream, &mode) != 0;
}

// A console whose last read ended inside a line: the rest waits in the console's own line
// buffer, which no peek shows, and the next read returns it at once.
std::atomic<HANDLE> unfinishedLine{nullptr};

// True when a whole line waits in the console's input: only then does a line-mode read
// return at once.
bool LineTyped(HANDLE console) {
    if (unfinishedLine.load() == console) return true;
    DWORD count = 0;
    if (!::GetNumberOfConsoleInputEvents(console, &count)) return true;
    std::vector<INPUT_RECORD> records(count);
    if (count == 0) return false;
    if (!::PeekConsoleInputW(console, records.data(), count, &count)) return true;
    return std::any_of(records.begin(), records.begin() + count, [](const INPUT_RECORD& record) {
        return record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
               (record.Event.KeyEvent.uChar.UnicodeChar == L'\r' ||
                record.Event.KeyEvent.uChar.UnicodeChar == 26); // Ctrl+Z: the end
    });
}

// A pipe holds bytes, or its writer has gone.
bool PipeReady(HANDLE pipe) {
    DWORD available = 0;
    if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return true;
    return available > 0;
}

bool Ready(HANDLE input) {
    if (IsConsole(input)) return LineTyped(input);
    if (::GetFileType(input) == FILE_TYPE_PIPE) return PipeReady(input);
    return true; // a file or a device: a read never waits long
}

} // namespace

NativeHandle StandardStream(int which) {
    const DWORD names[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    return ::GetStdHandle(names[std::clamp(which, 0, 2)]);
}

NativeHandle HandleOf(std::FILE* stream) {
    return reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
}

bool IsRegularFile(NativeHandle stream) {
    BY_HANDLE_FILE_INFORMATION info{};
    return ::GetFileType(stream) == FILE_TYPE_DISK && ::GetFileInformationByHandle(stream, &info) &&
           !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsTerminal(NativeHandle stream) {
    return IsConsole(stream);
}

std::size_t TerminalColumns(NativeHandle stream) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(stream, &info)) return 0;
    return static_cast<std::size_t>(info.srWindow.Right - info.srWindow.Left + 1);
}

int OpenUserTerminal(FileHandle& terminal) {
    const HANDLE handle =
        ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return ENXIO;
    terminal = FileHandle(handle);
    return 0;
}

int OpenEmptyInput(FileHandle& input) {
    const HANDLE handle = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return ErrnoOfWin32(::GetLastError());
    input = FileHandle(handle);
    return 0;
}

InputWait WaitForInput(NativeHandle input, const Waker& waker, std::chrono::milliseconds limit) {
    const bool waitable = IsConsole(input);
    const ULONGLONG start = ::GetTickCount64();
    for (;;) {
        if (::WaitForSingleObject(waker.Native(), 0) == WAIT_OBJECT_0) return InputWait::Woken;
        if (Ready(input)) return InputWait::Ready;
        const ULONGLONG spent = ::GetTickCount64() - start;
        if (limit.count() >= 0 && spent >= static_cast<ULONGLONG>(limit.count()))
            return InputWait::TimedOut;
        DWORD step = 50;
        if (limit.count() >= 0)
            step = static_cast<DWORD>(std::min<ULONGLONG>(step, limit.count() - spent));
        // A console is signalled by every event, a key going up too: it is looked at again
        // each time, and at least every 50 ms as a pipe is.
        HANDLE watched[2] = {waker.Native(), input};
        ::WaitForMultipleObjects(waitable ? 2 : 1, watched, FALSE, step);
        if (waitable && !LineTyped(input)) ::Sleep(std::min<DWORD>(step, 10));
    }
}

int ReadSome(NativeHandle input, char* buffer, std::size_t count, std::size_t& done) {
    done = 0;
    if (IsConsole(input)) {
        // UTF-8 takes up to three bytes for each UTF-16 unit read.
        std::wstring wide(std::max<std::size_t>(count / 3, 1), L'\0');
        DWORD units = 0;
        if (!::ReadConsoleW(input, wide.data(), static_cast<DWORD>(wide.size()), &units, nullptr))
            return ErrnoOfWin32(::GetLastError());
        unfinishedLine = units > 0 && wide[units - 1] != L'\n' ? input : nullptr;
        // Ctrl+Z at the start of a line (it comes as "\x1a\r\n") ends the input.
        if (units > 0 && wide[0] == 26) return 0;
        std::string text;
        if (!FromWide(wide.data(), units, text)) return EILSEQ;
        done = std::min(text.size(), count);
        std::copy_n(text.data(), done, buffer);
        return 0;
    }
    DWORD got = 0;
    if (!::ReadFile(input, buffer, static_cast<DWORD>(std::min<std::size_t>(count, 1u << 30)), &got,
                    nullptr)) {
        const DWORD error = ::GetLastError();
        return error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF ? 0 : ErrnoOfWin32(error);
    }
    done = got;
    return 0;
}

} // namespace ravelin::platform
