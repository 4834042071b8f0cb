/*
 * Turns SIGINT and SIGTERM into an ordinary Qt callback: the handler only writes a byte to a pipe,
 * which is allowed inside a signal handler, and a notifier on the read end then runs the callback
 * from the event loop.
 */
#include "stop_signals.h"

#include <QObject>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int signal_pipe[2] = {-1, -1};

void take_signal(int)
{
    const char byte = 1;
    // The pipe is non-blocking: a full pipe already holds a wake-up.
    [[maybe_unused]] const ssize_t written = write(signal_pipe[1], &byte, 1);
}

} // namespace

void on_stop_signals(QObject* context, std::function<void()> stop)
{
    if (signal_pipe[0] < 0) {
        if (pipe(signal_pipe) != 0)
            return;
        for (int end : signal_pipe) {
            fcntl(end, F_SETFL, fcntl(end, F_GETFL) | O_NONBLOCK);
            fcntl(end, F_SETFD, FD_CLOEXEC);
        }
    }
    auto* notifier = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [stop] {
        char bytes[16];
        // Emptying the pipe first folds signals that piled up into one call; being non-blocking,
        // the read fails instead of waiting once nothing is left.
        while (read(signal_pipe[0], bytes, sizeof bytes) > 0) {
        }
        stop();
    });
    struct sigaction action = {};
    action.sa_handler = take_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}
