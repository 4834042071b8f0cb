/*
 * Copies the facts of a serial port into texts, then prints them one to a line through a QDebug
 * that writes into a string.
 */
#include "port_record.h"

#include <QDebug>

namespace {

QString identifier_text(bool present, quint16 identifier)
{
    // Lower-case hex without prefix or padding, so 0x0403 gives 403; a missing identifier stays
    // empty rather than looking like 0.
    return present ? QString::number(identifier, 16) : QString();
}

} // namespace

PortRecord port_record(const QSerialPortInfo& port)
{
    // The order has to follow the fields of PortRecord: all are QString, so a swap would still
    // compile.
    return {port.portName(),
            port.systemLocation(),
            port.description(),
            port.manufacturer(),
            port.serialNumber(),
            identifier_text(port.hasVendorIdentifier(), port.vendorIdentifier()),
            identifier_text(port.hasProductIdentifier(), port.productIdentifier())};
}

QString port_message(const PortRecord& record)
{
    QString message;
    // The stream puts a blank after each item and quotes around each QString, so an empty field
    // prints as "".
    QDebug(&message) << "\n"
                     << "Port:" << record.name << "\n"
                     << "Location:" << record.location << "\n"
                     << "Description:" << record.description << "\n"
                     << "Manufacturer:" << record.manufacturer << "\n"
                     << "Serial number:" << record.serial_number << "\n"
                     << "Vendor Identifier:" << record.vendor_identifier << "\n"
                     << "Product Identifier:" << record.product_identifier;
    // A message stream drops the blank after its last item; a string stream keeps it.
    message.chop(1);
    return message;
}
