/*
 * Pairs each offered port's name with its USB identity, in the order given.
 */
#include "ferrolin/available_port_names.h"

#include "ferrolin/available_ports.h"

QList<PortName> available_port_names()
{
    QList<PortName> names;
    for (const QSerialPortInfo& port : available_ports()) {
        std::optional<UsbIdentity> usb;
        // A port that reports just one id gets no identity.
        if (port.hasVendorIdentifier() && port.hasProductIdentifier())
            usb = UsbIdentity{port.vendorIdentifier(), port.productIdentifier()};
        names.append({port.portName(), usb});
    }
    return names;
}
