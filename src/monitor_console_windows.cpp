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
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD waiting = 0;
    while (_input_open && PeekNamedPipe(input, nullptr, 0, nullptr, &waiting, nullptr) &&
           waiting > 0) {
        char chunk[read_chunk];
        DWORD n = 0;
        if (!ReadFile(input, chunk, waiting < read_chunk ? waiting : read_chunk, &n, nullptr) ||
            n == 0) {
            _input_open = false;
            break;
        }
        bytes.append(chunk, n);
    }
    return completeLines(bytes);
}

bool MonitorConsole::ended() const
{
    return s_interrupted != 0 || _end_key_pressed;
}
