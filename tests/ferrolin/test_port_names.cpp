#include <ferrolin/available_port_names.h>

#include <QString>

// The search list of a test build: the devices named in FERROLIN_TEST_PORTS, separated by
// commas, in that order, each optionally with the USB identity the port reports as
// "path=VVVV:PPPP" (hexadecimal vendor and product ids). The shipped program never links this.
QList<PortName> available_port_names()
{
    QList<PortName> ports;
    for (const QString& entry :
         qEnvironmentVariable("FERROLIN_TEST_PORTS").split(',', Qt::SkipEmptyParts)) {
        const QStringList parts = entry.split('=');
        const QStringList ids = parts.value(1).split(':');
        bool vendor_valid = false;
        bool product_valid = false;
        const uint vendor = ids.value(0).toUInt(&vendor_valid, 16);
        const uint product = ids.value(1).toUInt(&product_valid, 16);
        std::optional<UsbIdentity> usb;
        if (vendor_valid && product_valid)
            usb = UsbIdentity{static_cast<uint16_t>(vendor), static_cast<uint16_t>(product)};
        ports.append({parts.value(0), usb});
    }
    return ports;
}
