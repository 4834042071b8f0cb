#pragma once

class QCommandLineParser;

// Whether the options ask for a run on many ports: --port more than once, --ports or --log.
bool lanes_requested(const QCommandLineParser& parser);

// Runs the command of the command line on every port the options name at once, one lane per
// port (see lane.h): each lane's lines prefixed with its port, then the summary table, and
// with --log one CSV line per lane. SIGINT and SIGTERM stop every lane. The exit status is 0
// when every lane passed, else the status of the first failed lane in port order; a port list
// or image arguments that are wrong are an argument error before any lane starts.
int run_lanes(const QCommandLineParser& parser);
