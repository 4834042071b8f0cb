#include "monitor_console.h"

#include <conio.h>
#include <windows.h>

namespace {

volatile LONG s_interrupted = 0;

BOOL WINAPI interrupt(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    InterlockedExchange(&s_interrupted, 1);
    return TRUE;
}

constexpr DWORD read_chunk = 256;

bool console_input()
{
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

// What standard input, a pipe or a file, holds now; at its end `*open` turns false.
std::string read_input(bool* open)
{
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    char chunk[read_chunk];
    DWORD n = 0;
    switch (GetFileType(input)) {
    case FILE_TYPE_PIPE: {
        // A pipe is read only as far as it holds bytes, so that the board goes on being shown;
        // a pipe whose writer closed it fails to be looked into.
        DWORD waiting = 0;
        if (!PeekNamedPipe(input, nullptr, 0, nullptr, &waiting, nullptr)) {
            *open = false;
            return {};
        }
        if (waiting == 0)
            return {};
        if (!ReadFile(input, chunk, waiting < read_chunk ? waiting : read_chunk, &n, nullptr) ||
            n == 0)
            *open = false;
        return std::string(chunk, n);
    }
    case FILE_TYPE_DISK:
        // A file never keeps a read waiting; one piece each time, its end ends the input.
        if (!ReadFile(input, chunk, read_chunk, &n, nullptr) || n == 0)
            *open = false;
        return std::string(chunk, n);
    default:
        // No input (none given, or a device that is not a console).
        *open = false;
        return {};
    }
}

} // namespace

MonitorConsole::MonitorConsole()
{
    InterlockedExchange(&s_interrupted, 0);
    SetConsoleCtrlHandler(interrupt, TRUE);
    _raw = console_input();
}

MonitorConsole::~MonitorConsole()
{
    SetConsoleCtrlHandler(interrupt, FALSE);
}

std::string MonitorConsole::take()
{
    std::string bytes;
    if (_raw) {
        while (!_end_key_pressed && _kbhit()) {
            const int key = _getch();
            if (key == end_key)
                _end_key_pressed = true;
            else
                bytes.push_back(key == '\r' ? '\n' : static_cast<char>(key));
        }
        return bytes;
    }
    if (_input_open)
        bytes = read_input(&_input_open);
    std::string lines = completeLines(bytes);
    if (!_input_open)
        lines += lastLine();
    return lines;
}

bool MonitorConsole::ended() const
{
    return s_interrupted != 0 || _end_key_pressed;
}
