/*
 * Turns the command-line options into job settings and runs one job on the calling thread, giving
 * its result as an exit status. Both run functions take the same path: they build the job, attach
 * the lane report, set the monitor's speed, run the operation through run_with_hint() and hand the
 * port to the follow-up only when the status is 0.
 */
#include "job_settings.h"

#include "lane_report.h"

#include <ferrolin/job_outcome.h>
#include <ferrolin/options.h>
#include <ferrolin/stub_hint.h>

#include <QCommandLineParser>
#include <QDebug>

namespace {

// An option given with an empty value keeps that empty text; only an absent one takes the default.
QString option_value(const QCommandLineParser& parser, const QString& name, const QString& absent)
{
    return parser.isSet(name) ? parser.value(name) : absent;
}

} // namespace

std::optional<JobSettings> job_settings(const QCommandLineParser& parser)
{
    const JobSettingsParse parse = parse_job_settings({
        option_value(parser, "chip", "auto"),
        // A lane of a run on many ports runs on its one port.
        parser.isSet("lane") ? parser.value("lane") : option_value(parser, "port", "auto"),
        option_value(parser, "baud", "auto"),
        option_value(parser, "before", "default_reset"),
        option_value(parser, "after", "hard_reset"),
        parser.isSet("no-stub") ? "no-stub" : "",
        parser.isSet("trace") ? "trace" : "",
        false,
        parser.isSet("compress"),
        parser.isSet("skip-unchanged"),
    });
    if (!parse.settings) {
        qCritical().noquote() << "error:" << parse.error;
        return std::nullopt;
    }
    JobSettings settings = *parse.settings;
    settings.force = parser.isSet("force");
    return settings;
}

namespace {

// Runs a job's operation; when it failed on a chip without a flasher stub, says how to reach its
// ROM bootloader.
int run_with_hint(const JobSettings& settings, const std::function<esp_loader_error_t()>& job)
{
    // Read before the job, because the loader keeps the target outside the job object and the job
    // may change it.
    const target_chip_t found_before = esp_loader_get_target();
    const esp_loader_error_t err = job();
    // No hint when the stub is already off: it would advise the option in force.
    if (!settings.stub)
        return exit_status(err);
    if (const std::optional<target_chip_t> chip = chip_without_stub(err, found_before))
        qWarning().noquote().nospace() << "The " << chips[*chip]
                                       << " has no flasher stub: give --no-stub to talk to its "
                                          "ROM bootloader";
    return exit_status(err);
}

} // namespace

int run_job(const JobSettings& settings, const QList<Bin>& bins,
            esp_loader_error_t (Ferrolin::*operation)(), Ferrolin::Verify verify,
            const std::optional<AfterJob>& after)
{
    Ferrolin job(settings, bins);
    job.setVerify(verify);
    report_job_to_lane(job);
    // Must come before the operation, whose closing reset already uses the monitor's speed.
    job.setMonitorSpeed(after ? std::optional<int32_t>(after->speed) : std::nullopt);
    const int status = run_with_hint(settings, [&] { return (job.*operation)(); });
    // A failed job keeps its own status and the follow-up does not run; after a success the
    // follow-up's result replaces the 0.
    if (status != 0 || !after)
        return status;
    // The port comes from `job`, which therefore has to stay in scope until this call returns.
    return after->run(job.port());
}

int run_on_chip(const JobSettings& settings, const std::function<esp_loader_error_t()>& operation,
                const std::optional<AfterJob>& after)
{
    // There are no images to write, so the list is empty and the work comes in as `operation`.
    Ferrolin job(settings, {});
    report_job_to_lane(job);
    job.setMonitorSpeed(after ? std::optional<int32_t>(after->speed) : std::nullopt);
    const int status = run_with_hint(settings, [&] { return job.run(operation); });
    if (status != 0 || !after)
        return status;
    return after->run(job.port());
}
