#include "job_settings.h"

#include <QCommandLineParser>
#include <QDebug>

namespace {

QString option_value(const QCommandLineParser& parser, const QString& name, const QString& absent)
{
    return parser.isSet(name) ? parser.value(name) : absent;
}

} // namespace

std::optional<JobSettings> job_settings(const QCommandLineParser& parser)
{
    const JobSettingsParse parse = parse_job_settings({
        option_value(parser, "chip", "auto"),
        option_value(parser, "port", "auto"),
        option_value(parser, "baud", "auto"),
        option_value(parser, "before", "default_reset"),
        option_value(parser, "after", "hard_reset"),
        parser.isSet("no-stub") ? "no-stub" : "",
        parser.isSet("trace") ? "trace" : "",
        false,
    });
    if (!parse.settings)
        qCritical().noquote() << "error:" << parse.error;
    return parse.settings;
}

int run_job(const JobSettings& settings, const QList<Bin>& bins,
            esp_loader_error_t (Ferrolin::*operation)(), bool verify)
{
    Ferrolin job(settings, bins);
    job.setVerify(verify);
    return (job.*operation)();
}

int run_on_chip(const JobSettings& settings, const std::function<esp_loader_error_t()>& operation)
{
    Ferrolin job(settings, {});
    return job.run(operation);
}
