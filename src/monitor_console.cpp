/*
 * Cuts input that arrives in pieces into whole lines: of "ab\ncd" it hands out "ab\n", and "cd"
 * waits for its newline.
 */
#include "monitor_console.h"

std::string MonitorConsole::completeLines(const std::string& bytes)
{
    _partial_line += bytes;
    const size_t last_newline = _partial_line.rfind('\n');
    if (last_newline == std::string::npos)
        return {};
    std::string lines = _partial_line.substr(0, last_newline + 1);
    _partial_line.erase(0, last_newline + 1);
    return lines;
}

std::string MonitorConsole::lastLine()
{
    std::string line;
    line.swap(_partial_line);
    return line;
}
