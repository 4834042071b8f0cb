#pragma once

#include <QSerialPort>

#include <QString>

// One warning that says why the port named `port` did not open in `serial`, as the platform
// tells it.
void report_port_open_failure(const QString& port, const QSerialPort& serial);

// One warning that the port named `port` does not accept the speed of `baud`.
void report_port_speed_refused(const QString& port, int baud);
