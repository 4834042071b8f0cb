#include "job_settings.h"

#include <QCommandLineParser>

namespace {

QString option_value(const QCommandLineParser& parser, const QString& name, const QString& absent)
{
    return parser.isSet(name) ? parser.value(name) : absent;
}

} // namespace

JobSettings job_settings(const QCommandLineParser& parser)
{
    return {option_value(parser, "chip", "auto"),
            option_value(parser, "port", "auto"),
            option_value(parser, "baud", "auto"),
            option_value(parser, "before", "default_reset"),
            option_value(parser, "after", "hard_reset"),
            parser.isSet("no-stub") ? "no-stub" : "",
            parser.isSet("trace") ? "trace" : ""};
}

int run_job(const JobSettings& settings, const QList<Bin>& bins,
            esp_loader_error_t (Ferrolin::*operation)(), bool verify)
{
    Ferrolin job(settings.chip, settings.port, settings.baud, settings.before, settings.after,
                 settings.no_stub, settings.trace, bins, false);
    job.setVerify(verify);
    return (job.*operation)();
}

int run_on_chip(const JobSettings& settings, const std::function<esp_loader_error_t()>& operation)
{
    Ferrolin job(settings.chip, settings.port, settings.baud, settings.before, settings.after,
                 settings.no_stub, settings.trace, {}, false);
    return job.run(operation);
}
