#pragma once

#include <string>

// The terminal side of the monitor on the command line: what the user types, and what ends it.
// On a terminal, standard input is switched to raw keys (no line editing, no echo; Ctrl+C still
// interrupts) until destruction; otherwise it is read line by line. SIGINT, SIGTERM and SIGPIPE
// are caught for the console's life. Free of the toolkit, so the Windows unit compiles on its own.
class MonitorConsole {
public:
    MonitorConsole();
    ~MonitorConsole();
    MonitorConsole(const MonitorConsole&) = delete;
    MonitorConsole& operator=(const MonitorConsole&) = delete;

    // What to send to the board now: the keys typed in a raw terminal, complete lines
    // otherwise (and at the input's end the last line without its line end); empty when there
    // is nothing. Ctrl+] in a raw terminal ends the monitor.
    std::string take();
    // Whether the user ended the monitor: Ctrl+C, SIGTERM, the end of the reader of standard
    // output (SIGPIPE) or, in a raw terminal, Ctrl+].
    bool ended() const;
    // Whether standard input is a terminal switched to raw keys.
    bool raw() const
    {
        return _raw;
    }

    static constexpr char end_key = 0x1D; // Ctrl+]

private:
    // The lines that `bytes` complete, with what came before them; the rest waits.
    std::string completeLines(const std::string& bytes);
    // The line the input ended in without its line end; it goes as it is.
    std::string lastLine();

    bool _raw = false;
    bool _input_open = true;
    bool _end_key_pressed = false;
    std::string _partial_line;
};
