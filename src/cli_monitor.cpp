/*
 * Shows on standard output what a board sends and passes typed keys to it, until the user ends it.
 * There are two ways in: monitor_command opens the port itself, while monitor_after_job wraps the
 * same run_monitor in a callback that is handed a port after another job. monitor_options_valid
 * has to pass before either, because the later steps convert the speed without checking it.
 */
#include "cli_monitor.h"

#include "monitor_console.h"

#include <ferrolin/job_outcome.h>
#include <ferrolin/port_adapter.h>
#include <ferrolin/serial_monitor.h>

#include <QCommandLineParser>
#include <QDebug>
#include <QFile>

#include <cstdio>

namespace {

constexpr int argument_error = exit_status({JobEnd::argument_error});
constexpr int32_t default_monitor_baud = 115200;
constexpr const char* monitor_usage = "monitor: error:";

int32_t monitor_baud(const QCommandLineParser& parser)
{
    // toInt gives 0 for text that is no number and nothing here notices; monitor_options_valid is
    // what refuses such a speed.
    return parser.isSet("monitor-baud") ? parser.value("monitor-baud").toInt()
                                        : default_monitor_baud;
}

void show(const QString& text)
{
    if (text.isEmpty())
        return;
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    // Without the flush, a prompt that does not end in a newline could stay in the buffer of
    // stdout.
    std::fflush(stdout);
}

// Shows the board on `port` until the user ends it; the monitor's result is the exit status.
int run_monitor(PortAdapter& port, const QCommandLineParser& parser)
{
    QFile log(parser.value("monitor-log"));
    // Truncate starts the log afresh for this session. Without the option the file stays closed,
    // and the monitor gets nullptr for it below.
    if (parser.isSet("monitor-log") && !log.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qCritical().noquote() << "Cannot write the monitor log" << log.fileName();
        return exit_status(ESP_LOADER_ERROR_FAIL);
    }
    MonitorConsole console;
    qInfo().noquote() << (console.raw() ? "Ctrl+] or Ctrl+C ends the monitor"
                                        : "Ctrl+C ends the monitor");
    SerialMonitor monitor(port, monitor_baud(parser), log.isOpen() ? &log : nullptr);
    // The three callbacks show received text, fetch typed keys and tell whether the user has ended
    // the session. Two of them refer to `console`, which must outlive the run.
    const esp_loader_error_t err = monitor.run(
        show, [&console] { return QByteArray::fromStdString(console.take()); },
        [&console] { return console.ended(); });
    if (err != ESP_LOADER_SUCCESS)
        return exit_status(err);
    print_closing_lines({JobEnd::monitor_ended});
    return exit_status({JobEnd::monitor_ended});
}

} // namespace

void add_monitor_arguments(QCommandLineParser& parser)
{
    parser.addOptions({
        {"monitor", "After the command succeeded, show what the board sends (see monitor)"},
        {"monitor-baud", "The monitor's speed (default 115200)", "BAUD"},
        {"monitor-log", "Also write every byte the monitor receives to FILE", "FILE"},
    });
    parser.addPositionalArgument(
        "monitor",
        "Reset the board into its application and show what it sends; keys typed are sent to "
        "it (Ctrl+C, or Ctrl+] on a terminal, ends)",
        "");
}

bool monitor_options_valid(const QCommandLineParser& parser)
{
    if (parser.isSet("monitor-baud")) {
        bool number = false;
        const int baud = parser.value("monitor-baud").toInt(&number);
        if (!number || baud <= 0) {
            qCritical().noquote() << "error: the monitor speed" << parser.value("monitor-baud")
                                  << "is no number above 0";
            return false;
        }
    }
    if (parser.isSet("monitor-log")) {
        QFile log(parser.value("monitor-log"));
        // Append tests that the file can be written without losing what it holds; a missing file
        // is created by this test.
        if (!log.open(QIODevice::Append)) {
            qCritical().noquote() << "error: cannot write the monitor log" << log.fileName();
            return false;
        }
    }
    return true;
}

std::optional<AfterJob> monitor_after_job(const QCommandLineParser& parser)
{
    if (!parser.isSet("monitor"))
        return std::nullopt;
    // The callback keeps a reference to the parser, not a copy: the parser must still exist when
    // the job is over and the monitor starts.
    return AfterJob{monitor_baud(parser),
                    [&parser](PortAdapter& port) { return run_monitor(port, parser); }};
}

int monitor_command(const QCommandLineParser& parser)
{
    const QStringList arguments = parser.positionalArguments().mid(1);
    if (!arguments.isEmpty()) {
        qCritical().noquote() << monitor_usage << "unrecognized arguments:" << arguments.join(' ');
        return argument_error;
    }
    const std::optional<JobSettings> settings = job_settings(parser);
    if (!settings)
        return argument_error;
    PortAdapter port(settings->before, settings->after, settings->trace);
    if (!open_monitor_port(port, *settings, monitor_baud(parser)))
        return exit_status(ESP_LOADER_ERROR_FAIL);
    return run_monitor(port, parser);
}
