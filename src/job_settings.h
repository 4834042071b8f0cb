#pragma once

#include <ferrolin/bin.h>
#include <ferrolin/ferrolin.h>
#include <ferrolin/job_settings.h>
#include <ferrolin/port_adapter.h>

#include <QList>

#include <functional>
#include <optional>

class QCommandLineParser;

// The job's settings as the options give them (absent options take the defaults), or nothing
// when an option's value is none, which is then reported.
std::optional<JobSettings> job_settings(const QCommandLineParser& parser);

// What follows a job that succeeded, on its port still open (the monitor): the port's speed for
// the end-of-job reset and after it, and the run, whose result is then the exit status.
struct AfterJob {
    int32_t speed;
    std::function<int(PortAdapter& port)> run;
};

// Runs one operation of a job on this thread, and `after` when it succeeded; the result is the
// exit status.
int run_job(const JobSettings& settings, const QList<Bin>& bins,
            esp_loader_error_t (Ferrolin::*operation)(),
            Ferrolin::Verify verify = Ferrolin::Verify::by_default,
            const std::optional<AfterJob>& after = std::nullopt);

// Runs `operation` on the chip a job connects to, and `after` when it succeeded; the result is
// the exit status.
int run_on_chip(const JobSettings& settings, const std::function<esp_loader_error_t()>& operation,
                const std::optional<AfterJob>& after = std::nullopt);
