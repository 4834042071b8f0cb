/*
 * Collects what standard input holds at the moment, without waiting for more, and notes when the
 * user wants to end. The constructor catches the signals and, on a terminal, switches to raw keys;
 * the destructor puts both back. What it puts back is kept at file scope, so only one console may
 * exist at a time.
 */
#include "monitor_console.h"

#include <csignal>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t s_interrupted = 0;
struct sigaction s_old_int {};
struct sigaction s_old_term {};
struct sigaction s_old_pipe {};
termios s_old_terminal{};

void interrupt(int)
{
    // A signal handler may do very little; it sets this flag, and ended() reads it later.
    s_interrupted = 1;
}

constexpr size_t read_chunk = 256;

} // namespace

MonitorConsole::MonitorConsole()
{
    s_interrupted = 0;
    struct sigaction action {};
    action.sa_handler = interrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &s_old_int);
    sigaction(SIGTERM, &action, &s_old_term);
    // The output's reader went away (`ferrolin monitor | head`): the monitor ends as by Ctrl+C,
    // with the terminal restored, instead of being killed in raw mode.
    sigaction(SIGPIPE, &action, &s_old_pipe);

    if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &s_old_terminal) == 0) {
        termios keys = s_old_terminal;
        // ISIG stays set, so Ctrl+C still raises SIGINT instead of arriving as a byte.
        keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
        keys.c_cc[VMIN] = 1;
        keys.c_cc[VTIME] = 0;
        _raw = tcsetattr(STDIN_FILENO, TCSANOW, &keys) == 0;
    }
}

MonitorConsole::~MonitorConsole()
{
    if (_raw)
        tcsetattr(STDIN_FILENO, TCSANOW, &s_old_terminal);
    sigaction(SIGINT, &s_old_int, nullptr);
    sigaction(SIGTERM, &s_old_term, nullptr);
    sigaction(SIGPIPE, &s_old_pipe, nullptr);
}

std::string MonitorConsole::take()
{
    std::string bytes;
    pollfd input{STDIN_FILENO, POLLIN, 0};
    // The timeout of 0 makes poll() return at once, so read() is called only when it has something
    // to report.
    while (_input_open && !_end_key_pressed && poll(&input, 1, 0) == 1) {
        char chunk[read_chunk];
        const ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) {
            // The end of the input ends no monitor: the board goes on being shown.
            _input_open = false;
            break;
        }
        bytes.append(chunk, static_cast<size_t>(n));
    }
    if (_raw) {
        const size_t end = bytes.find(end_key);
        if (end != std::string::npos) {
            _end_key_pressed = true;
            // Keys typed before Ctrl+] are still sent, the rest is dropped: "ab", Ctrl+], "cd"
            // gives "ab".
            bytes.resize(end);
        }
        return bytes;
    }
    std::string lines = completeLines(bytes);
    if (!_input_open)
        lines += lastLine();
    return lines;
}

bool MonitorConsole::ended() const
{
    return s_interrupted != 0 || _end_key_pressed;
}
