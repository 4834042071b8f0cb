#pragma once

#include <ferrolin/bin.h>
#include <ferrolin/ferrolin.h>
#include <ferrolin/job_settings.h>

#include <QList>

#include <functional>
#include <optional>

class QCommandLineParser;

// The job's settings as the options give them (absent options take the defaults), or nothing
// when an option's value is none, which is then reported.
std::optional<JobSettings> job_settings(const QCommandLineParser& parser);

// Runs one operation of a job on this thread; its result is the exit status.
int run_job(const JobSettings& settings, const QList<Bin>& bins,
            esp_loader_error_t (Ferrolin::*operation)(), bool verify = false);

// Runs `operation` on the chip a job connects to; its result is the exit status.
int run_on_chip(const JobSettings& settings, const std::function<esp_loader_error_t()>& operation);
