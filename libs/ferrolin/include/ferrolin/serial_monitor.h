#pragma once

#include "ferrolin/job_settings.h"

#include <esp_loader.h>

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>

class PortAdapter;
class QIODevice;

// Shows what a board sends on an open port and sends it what the user types, until asked to
// stop. A port that vanishes (a USB port that re-enumerates when its chip restarts) is waited
// for and reopened under the same name, with a message each way.
class SerialMonitor {
public:
    // Text to show, already made safe by MonitorText.
    using Output = std::function<void(const QString& text)>;
    // Bytes to send to the board now; empty when there are none.
    using Input = std::function<QByteArray()>;
    // Whether to stop now.
    using Stop = std::function<bool()>;

    // Monitors `port`, open at `baud`; `log`, when given, gets every byte received, raw.
    SerialMonitor(PortAdapter& port, int32_t baud, QIODevice* log);

    // Runs until `stop` says so (ESP_LOADER_SUCCESS; the caller ends with JobEnd::monitor_ended)
    // or the port vanished and did not return within the time-out (ESP_LOADER_ERROR_FAIL, said
    // at critical level).
    esp_loader_error_t run(const Output& output, const Input& input, const Stop& stop);

    static constexpr std::chrono::seconds return_timeout{10};

private:
    // Waits for the vanished port and reopens it; false when it did not return in time or
    // `stop` said so first (then `*stopped` is set).
    bool reopen(const Stop& stop, bool* stopped);

    PortAdapter& _port;
    const int32_t _baud;
    QIODevice* const _log;
};

// Opens the port of `settings` (or the first of the automatic search that opens) at `baud` for a
// monitor, releases both control lines and resets the board into its application as the after
// mode and the port's kind ask; false after saying why.
bool open_monitor_port(PortAdapter& port, const JobSettings& settings, int32_t baud);
