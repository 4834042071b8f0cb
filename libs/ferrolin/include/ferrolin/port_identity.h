#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

// The USB vendor and product ids a serial port reports.
struct UsbIdentity {
    uint16_t vendor;
    uint16_t product;
};

// What a port is, as far as its USB identity tells: a USB-UART bridge between the host and the
// chip's UART (its DTR and RTS drive EN and IO0 through the board's circuit), the chip's own
// USB-Serial-JTAG controller (which reads DTR and RTS as commands), the ROM's USB-OTG CDC port of
// an S2 or S3 (where the lines reset nothing), or not known.
enum class PortKind { bridge, usb_serial_jtag, usb_otg, unknown };

PortKind port_kind(std::optional<UsbIdentity> identity);

// The part behind a known identity ("CP210x UART bridge", "the chip's own USB-Serial-JTAG" ...);
// empty for an identity that is not known or none.
QString port_part(std::optional<UsbIdentity> identity);

// Where a port comes in the automatic search: the known identities in the order of their table
// (bridges first, then the chips' own ports), every other port after them.
int port_search_rank(std::optional<UsbIdentity> identity);

// A port the flash job may try: its name and, where the serial-port layer reports one, its USB
// identity.
struct PortName {
    QString name;
    std::optional<UsbIdentity> usb;
};

// `ports` in the order the automatic search tries them: by port_search_rank, the platform's
// order kept among equals.
QList<PortName> port_search_order(QList<PortName> ports);

// The identity `ports` give for the port named `port` (by its name or its device path); none
// when it is not among them.
std::optional<UsbIdentity> port_identity(const QString& port, const QList<PortName>& ports);
