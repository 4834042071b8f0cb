/*
 * Builds the selector's list in two passes: first the names from available_port_names(),
 * remembered in searched, then the ports Qt reports that are not among them. An entry carries the
 * search's own name in the first pass and the system location in the second.
 */
#include "port_choices.h"

#include <ferrolin/available_port_names.h>
#include <ferrolin/port_identity.h>

#include <QSerialPortInfo>
#include <QStringList>

namespace {

std::optional<UsbIdentity> usb_identity(const QSerialPortInfo& port)
{
    // Both halves are needed; one alone gives no identity.
    if (!port.hasVendorIdentifier() || !port.hasProductIdentifier())
        return std::nullopt;
    return UsbIdentity{port.vendorIdentifier(), port.productIdentifier()};
}

// What is known of a port: its description and, where its identity is known, what it is.
QString what_it_is(const QString& description, std::optional<UsbIdentity> usb)
{
    QStringList parts;
    if (!description.isEmpty())
        parts.append(description);
    const QString part = port_part(usb);
    if (!part.isEmpty())
        parts.append(part);
    // Empty when nothing is known, and port_choices() then leaves out the brackets or shows the
    // mark alone.
    return parts.join(", ");
}

} // namespace

QList<PortChoice> port_choices()
{
    QList<PortChoice> choices;
    QStringList searched;
    for (const PortName& port : available_port_names()) {
        searched.append(port.name);
        const QString what = what_it_is(QSerialPortInfo(port.name).description(), port.usb);
        choices.append({port.name, what.isEmpty() ? port.name : port.name + " (" + what + ")"});
    }
    for (const QSerialPortInfo& port : QSerialPortInfo::availablePorts()) {
        // Both forms of the name are compared, so that a port is not listed twice whichever of
        // them the search used.
        if (searched.contains(port.portName()) || searched.contains(port.systemLocation()))
            continue;
        const QString what = what_it_is(port.description(), usb_identity(port));
        const QString mark = "no description, not searched by auto";
        choices.append(
            {port.systemLocation(),
             port.systemLocation() + " (" + (what.isEmpty() ? mark : what + "; " + mark) + ")"});
    }
    return choices;
}
