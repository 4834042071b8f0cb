/*
 * Writes the warnings for a port that did not open or that refused its speed. The reason starts
 * from the serial port's own error. Only a permission error is looked into further through the
 * platform's unit, because it can stand for missing rights as well as for a device in use.
 */
#include "port_open_report.h"

#include "port_open_cause.h"

#include <QDebug>

namespace {

QString reason(const QString& port, const QSerialPort& serial)
{
    if (serial.error() == QSerialPort::DeviceNotFoundError)
        return "no such device";
    if (serial.error() != QSerialPort::PermissionError)
        return serial.errorString();

    // This looks at the device after the failed open, so it may have vanished in between; that is
    // how NoDevice can still come out here.
    const PortOpenFailure failure = port_permission_failure(port_location(port.toStdString()));
    const QString group = QString::fromStdString(failure.group);
    switch (failure.cause) {
    case PortOpenCause::NoDevice:
        return "no such device";
    case PortOpenCause::Permission:
        if (group.isEmpty())
            return "permission denied; this account may not open the device";
        // One arg call fills both places of %1, the sentence and the command.
        return QString("permission denied; the device belongs to the group %1: add this account "
                       "to it (sudo usermod -a -G %1 $USER) and log in again")
            .arg(group);
    case PortOpenCause::Busy:
        // The name decides: a process id found without a name is not shown.
        if (failure.holder.empty())
            return "busy; another program holds it";
        return QString("busy; another program holds it (%1, process %2)")
            .arg(QString::fromStdString(failure.holder))
            .arg(failure.holder_id);
    case PortOpenCause::Unknown:
        break;
    }
    return serial.errorString();
}

} // namespace

void report_port_open_failure(const QString& port, const QSerialPort& serial)
{
    qWarning().noquote().nospace() << "Cannot open " << port << ": " << reason(port, serial);
}

void report_port_speed_refused(const QString& port, int baud)
{
    qWarning().noquote().nospace()
        << "Cannot open " << port << ": the port does not accept the speed of " << baud << " baud";
}
