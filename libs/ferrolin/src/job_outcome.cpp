#include "ferrolin/job_outcome.h"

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
};

} // namespace

QList<JobLine> closing_lines(JobOutcome outcome)
{
    if (outcome.end == JobEnd::done)
        return {{QtInfoMsg, "Done"}};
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
    return {};
}
