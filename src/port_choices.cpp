#include "port_choices.h"

#include <ferrolin/available_port_names.h>

#include <QSerialPortInfo>
#include <QStringList>

namespace {

// What the platform tells of a port: its description, maker and USB ids where it knows them.
QString what_it_is(const QSerialPortInfo& port)
{
    QStringList parts;
    if (!port.description().isEmpty())
        parts.append(port.description());
    if (!port.manufacturer().isEmpty() && port.manufacturer() != port.description())
        parts.append(port.manufacturer());
    if (port.hasVendorIdentifier() && port.hasProductIdentifier())
        parts.append(QString("%1:%2")
                         .arg(port.vendorIdentifier(), 4, 16, QChar('0'))
                         .arg(port.productIdentifier(), 4, 16, QChar('0')));
    return parts.join(", ");
}

} // namespace

QList<PortChoice> port_choices()
{
    QList<PortChoice> choices;
    const QStringList searched = available_port_names();
    for (const QString& name : searched) {
        const QString what = what_it_is(QSerialPortInfo(name));
        choices.append({name, what.isEmpty() ? name : name + " (" + what + ")"});
    }
    for (const QSerialPortInfo& port : QSerialPortInfo::availablePorts()) {
        if (searched.contains(port.portName()) || searched.contains(port.systemLocation()))
            continue;
        const QString what = what_it_is(port);
        const QString mark = "no description, not searched by auto";
        choices.append({port.systemLocation(), port.systemLocation() + " (" +
                                                   (what.isEmpty() ? mark : what + "; " + mark) +
                                                   ")"});
    }
    return choices;
}
