#pragma once

#include <functional>

class QObject;

// Calls `stop` on the thread of `context` when the process is asked to end (SIGINT or SIGTERM;
// on Windows Ctrl+C, Ctrl+Break or the console closing) instead of ending it, for as long as
// `context` lives.
void on_stop_signals(QObject* context, std::function<void()> stop);
