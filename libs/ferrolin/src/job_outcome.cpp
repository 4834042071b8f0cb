/*
 * Turns the way a job ended into the lines shown last and into its error code. closing_lines picks
 * the lines and their message types without printing; print_closing_lines sends each to the
 * matching Qt stream and hands the outcome's error back. Ends whose main line differs only in the
 * text around the error's name come from error_lines; the others are handled one by one before the
 * table is searched.
 */
#include "ferrolin/job_outcome.h"

#include <QDebug>

namespace {

// The ends whose line names the error: the line's text around the error's name.
struct ErrorLine {
    JobEnd end;
    const char* before;
    const char* after;
};

constexpr ErrorLine error_lines[] = {
    {JobEnd::no_connection, "Cannot connect to target (", ")"},
    {JobEnd::no_speed_change, "Cannot change baud rate (", ")"},
    {JobEnd::image_failed, "Flash failed (", ")"},
    {JobEnd::reset_failed, "Watchdog reset failed (", ")"},
};

} // namespace

QList<JobLine> closing_lines(JobOutcome outcome)
{
    if (outcome.end == JobEnd::done)
        return {{QtInfoMsg, "Done"}};
    // The ESP8266's: the protocol reads no MAC there.
    if (outcome.end == JobEnd::mac_failed && outcome.error == ESP_LOADER_ERROR_UNSUPPORTED_CHIP)
        return {{QtCriticalMsg, "The chip's MAC address cannot be read this way "
                                "(ESP_LOADER_ERROR_UNSUPPORTED_CHIP)"}};
    if (outcome.end == JobEnd::stopped)
        return {{QtWarningMsg, "Stopped"}};
    if (outcome.end == JobEnd::monitor_ended)
        return {{QtInfoMsg, "Monitor ended by the user"}};
    for (const ErrorLine& line : error_lines) {
        if (line.end != outcome.end)
            continue;
        QList<JobLine> lines{
            {QtCriticalMsg,
             line.before + QString::fromLatin1(esp_loader_error_name(outcome.error)) + line.after}};
        if (outcome.end == JobEnd::image_failed)
            lines.append({QtDebugMsg, "Flash failed"});
        return lines;
    }
    // An end that matched nothing above, such as mac_failed with another error, gets no closing
    // line.
    return {};
}

esp_loader_error_t print_closing_lines(JobOutcome outcome)
{
    for (const JobLine& line : closing_lines(outcome)) {
        switch (line.type) {
        case QtDebugMsg:
            qDebug().noquote() << line.text;
            break;
        case QtInfoMsg:
            qInfo().noquote() << line.text;
            break;
        case QtWarningMsg:
            qWarning().noquote() << line.text;
            break;
        case QtCriticalMsg:
        // A fatal type goes out as critical, because qFatal would end the process before the error
        // is returned.
        case QtFatalMsg:
            qCritical().noquote() << line.text;
            break;
        }
    }
    return outcome.error;
}
