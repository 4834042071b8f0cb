/*
 * Queries the platform afresh on each call and copies the ports that pass.
 */
#include "ferrolin/available_ports.h"

QList<QSerialPortInfo> available_ports()
{
    QList<QSerialPortInfo> ports;
    for (const QSerialPortInfo& port : QSerialPortInfo::availablePorts()) {
        if (!port.description().isEmpty())
            ports.append(port);
    }
    return ports;
}
