#pragma once

#include "job_settings.h"

#include <optional>

class QCommandLineParser;

// The monitor command and the options --monitor, --monitor-baud and --monitor-log in the help.
void add_monitor_arguments(QCommandLineParser& parser);
// Whether the monitor's options are usable (a speed above 0, a log file that can be written);
// false after saying why.
bool monitor_options_valid(const QCommandLineParser& parser);
// The monitor that follows a job that succeeded, with --monitor; nothing without it.
std::optional<AfterJob> monitor_after_job(const QCommandLineParser& parser);
// `monitor`: opens the port (or the first of the search that opens), resets the board into its
// application with the after mode and shows what it sends until the user ends it.
int monitor_command(const QCommandLineParser& parser);
