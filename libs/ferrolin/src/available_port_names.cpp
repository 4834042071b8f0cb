#include "ferrolin/available_port_names.h"

#include "ferrolin/available_ports.h"

QStringList available_port_names()
{
    QStringList names;
    for (const QSerialPortInfo& port : available_ports())
        names.append(port.portName());
    return names;
}
