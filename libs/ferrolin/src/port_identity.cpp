/*
 * Looks up a port's USB vendor and product ids in one fixed table and answers from the index it
 * finds: the kind of port, a text for it and its place in the search order. A port without USB
 * ids, or with ids the table lacks, gets the unknown kind, an empty text and the last rank.
 * Sorting and the lookup by name work on a port list that the caller supplies.
 */
#include "ferrolin/port_identity.h"

#include <QSerialPort>

#include <algorithm>
#include <array>

namespace {

struct KnownPort {
    UsbIdentity identity;
    PortKind kind;
    const char* part;
};

constexpr uint16_t espressif_vendor = 0x303A;

// The USB identities of the common bridges and of the chips' own ports, in search order.
constexpr std::array<KnownPort, 10> known_ports = {{
    {{0x10C4, 0xEA60}, PortKind::bridge, "CP210x UART bridge"},
    {{0x1A86, 0x7523}, PortKind::bridge, "CH340 UART bridge"},
    {{0x1A86, 0x55D4}, PortKind::bridge, "CH9102 UART bridge"},
    {{0x0403, 0x6001}, PortKind::bridge, "FTDI single UART bridge"},
    {{0x0403, 0x6010}, PortKind::bridge, "FTDI dual UART bridge"},
    {{0x0403, 0x6014}, PortKind::bridge, "FTDI high-speed UART bridge"},
    {{0x0403, 0x6015}, PortKind::bridge, "FTDI X-series UART bridge"},
    {{0x067B, 0x2303}, PortKind::bridge, "PL2303 UART bridge"},
    {{espressif_vendor, 0x1001}, PortKind::usb_serial_jtag, "the chip's own USB-Serial-JTAG"},
    {{espressif_vendor, 0x0002}, PortKind::usb_otg, "the S2/S3 ROM's USB-OTG CDC"},
}};

// Returns the position rather than the entry, because the position itself serves as the search
// rank.
std::optional<size_t> known_index(std::optional<UsbIdentity> identity)
{
    if (!identity)
        return std::nullopt;
    for (size_t i = 0; i < known_ports.size(); ++i) {
        if (known_ports[i].identity.vendor == identity->vendor &&
            known_ports[i].identity.product == identity->product)
            return i;
    }
    return std::nullopt;
}

} // namespace

PortKind port_kind(std::optional<UsbIdentity> identity)
{
    const std::optional<size_t> index = known_index(identity);
    return index ? known_ports[*index].kind : PortKind::unknown;
}

QString port_part(std::optional<UsbIdentity> identity)
{
    const std::optional<size_t> index = known_index(identity);
    return index ? QString::fromUtf8(known_ports[*index].part) : QString();
}

// Moving a table row changes which port is tried first: the CP210x bridge ranks 0, the USB-OTG
// entry 9, and a port that is not in the table 10, after all the others.
int port_search_rank(std::optional<UsbIdentity> identity)
{
    const std::optional<size_t> index = known_index(identity);
    return static_cast<int>(index.value_or(known_ports.size()));
}

QList<PortName> port_search_order(QList<PortName> ports)
{
    // The sort must be stable so that ports of equal rank, such as two CP210x bridges or several
    // unlisted ports, keep the order they came in.
    std::stable_sort(ports.begin(), ports.end(), [](const PortName& a, const PortName& b) {
        return port_search_rank(a.usb) < port_search_rank(b.usb);
    });
    return ports;
}

std::optional<UsbIdentity> port_identity(const QString& port, const QList<PortName>& ports)
{
    // The serial port takes a device path as well as a name; its name is the same for both.
    const QString name = QSerialPort(port).portName();
    // A listed port without USB ids gives the same empty result as a port that is not in the list.
    for (const PortName& entry : ports) {
        if (QSerialPort(entry.name).portName() == name)
            return entry.usb;
    }
    return std::nullopt;
}
