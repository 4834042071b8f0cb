// What a port's USB identity makes of the automatic search and of the resets.
#include "reset_choice.h"

#include <ferrolin/port_identity.h>

#include <QTest>

// Registered for the test table: resets_data has a column of each of these types.
Q_DECLARE_METATYPE(ResetBefore)
Q_DECLARE_METATYPE(ResetAfter)
Q_DECLARE_METATYPE(PortKind)
Q_DECLARE_METATYPE(target_chip_t)
Q_DECLARE_METATYPE(EntryReset)
Q_DECLARE_METATYPE(EndReset)

namespace {

constexpr UsbIdentity cp210x{0x10C4, 0xEA60};
constexpr UsbIdentity ch9102{0x1A86, 0x55D4};
constexpr UsbIdentity ftdi_x{0x0403, 0x6015};
// Three identities share the vendor id 0x303A and differ in the product id: 0x1001 and 0x0002 are
// known kinds, 0x4001 is not, so a lookup by vendor alone fails the checks.
constexpr UsbIdentity usb_serial_jtag{0x303A, 0x1001};
constexpr UsbIdentity usb_otg{0x303A, 0x0002};
constexpr UsbIdentity other_device{0x303A, 0x4001};

// Reduces the ports to their names, so that one comparison checks the whole order.
QStringList names(const QList<PortName>& ports)
{
    QStringList list;
    for (const PortName& port : ports)
        list << port.name;
    return list;
}

} // namespace

// Follows the decisions from identity to reset. port_kind and port_part classify an identity,
// port_search_order and port_identity work on a list of named ports, and entry_reset and end_reset
// combine a kind with the chosen modes. The ports are plain values made here.
class TestPortKinds : public QObject {
    Q_OBJECT

private slots:
    void kindsAndParts()
    {
        QVERIFY(port_kind(cp210x) == PortKind::bridge);
        QVERIFY(port_kind(ftdi_x) == PortKind::bridge);
        QVERIFY(port_kind(usb_serial_jtag) == PortKind::usb_serial_jtag);
        QVERIFY(port_kind(usb_otg) == PortKind::usb_otg);
        // The chip maker's vendor id alone says nothing.
        QVERIFY(port_kind(other_device) == PortKind::unknown);
        // A port without a USB identity counts as unknown and is no error.
        QVERIFY(port_kind(std::nullopt) == PortKind::unknown);
        QCOMPARE(port_part(ch9102), QString("CH9102 UART bridge"));
        QCOMPARE(port_part(usb_serial_jtag), QString("the chip's own USB-Serial-JTAG"));
        QCOMPARE(port_part(usb_otg), QString("the S2/S3 ROM's USB-OTG CDC"));
        QCOMPARE(port_part(other_device), QString());
    }

    // Known identities first in the table's order, the rest after them as the platform gave them.
    void searchOrder()
    {
        const QList<PortName> ports = {{"a", std::nullopt},    {"b", usb_otg}, {"c", other_device},
                                       {"d", usb_serial_jtag}, {"e", ftdi_x},  {"f", cp210x},
                                       {"g", std::nullopt}};
        // f (cp210x), e (ftdi_x), d (usb_serial_jtag) and b (usb_otg) come out in table order
        // although the list has them as b, d, e, f. Then a, c and g keep their order: c has an
        // identity, but an unknown one ranks the same as none.
        QCOMPARE(names(port_search_order(ports)), (QStringList{"f", "e", "d", "b", "a", "c", "g"}));
    }

    void identityOfANamedPort()
    {
        // The list holds bare names, and a name with /dev/ in front finds the same entry. A port
        // that is not listed gives an empty optional, which port_kind reads as unknown.
        const QList<PortName> ports = {{"ttyUSB0", cp210x}, {"ttyACM0", usb_serial_jtag}};
        QVERIFY(port_kind(port_identity("ttyACM0", ports)) == PortKind::usb_serial_jtag);
        QVERIFY(port_kind(port_identity("/dev/ttyACM0", ports)) == PortKind::usb_serial_jtag);
        QVERIFY(!port_identity("/dev/ttyACM1", ports));
    }

    void resets_data()
    {
        QTest::addColumn<ResetBefore>("before");
        QTest::addColumn<ResetAfter>("after");
        QTest::addColumn<PortKind>("kind");
        QTest::addColumn<target_chip_t>("chip");
        QTest::addColumn<EntryReset>("entry");
        QTest::addColumn<EndReset>("end");
        QTest::newRow("bridge, defaults")
            << ResetBefore::default_reset << ResetAfter::hard_reset << PortKind::bridge
            << ESP32_CHIP << EntryReset::bridge << EndReset::rts_pulse;
        // An unknown port gets the same resets as a bridge, so an adapter missing from the table
        // is treated as one.
        QTest::newRow("unknown port, defaults")
            << ResetBefore::default_reset << ResetAfter::hard_reset << PortKind::unknown
            << ESP32C3_CHIP << EntryReset::bridge << EndReset::rts_pulse;
        QTest::newRow("USB-Serial-JTAG, defaults")
            << ResetBefore::default_reset << ResetAfter::hard_reset << PortKind::usb_serial_jtag
            << ESP32C3_CHIP << EntryReset::usb_serial_jtag << EndReset::usb_serial_jtag;
        // This is why end_reset takes the entry mode too: usb_reset makes the end usb_serial_jtag
        // though the kind is unknown, where default_reset above gives rts_pulse.
        QTest::newRow("usb_reset on an unknown port")
            << ResetBefore::usb_reset << ResetAfter::hard_reset << PortKind::unknown << ESP32C6_CHIP
            << EntryReset::usb_serial_jtag << EndReset::usb_serial_jtag;
        // no_reset wins over the port's kind, at the entry and at the end.
        QTest::newRow("USB-Serial-JTAG, no resets")
            << ResetBefore::no_reset << ResetAfter::no_reset << PortKind::usb_serial_jtag
            << ESP32C3_CHIP << EntryReset::none << EndReset::none;
        QTest::newRow("USB-OTG of an S3, defaults")
            << ResetBefore::default_reset << ResetAfter::hard_reset << PortKind::usb_otg
            << ESP32S3_CHIP << EntryReset::bridge << EndReset::watchdog;
        // Together with the row above this shows the chip deciding: on a usb_otg port hard_reset
        // ends in watchdog for the S3, but falls back to rts_pulse for a chip without that reset.
        QTest::newRow("USB-OTG identity, a chip without the watchdog reset")
            << ResetBefore::default_reset << ResetAfter::hard_reset << PortKind::usb_otg
            << ESP32_CHIP << EntryReset::bridge << EndReset::rts_pulse;
        // An explicit watchdog_reset changes the end alone; the entry is still the bridge's.
        QTest::newRow("watchdog_reset on a bridge")
            << ResetBefore::default_reset << ResetAfter::watchdog_reset << PortKind::bridge
            << ESP32S2_CHIP << EntryReset::bridge << EndReset::watchdog;
    }

    void resets()
    {
        QFETCH(ResetBefore, before);
        QFETCH(ResetAfter, after);
        QFETCH(PortKind, kind);
        QFETCH(target_chip_t, chip);
        QFETCH(EntryReset, entry);
        QFETCH(EndReset, end);
        QVERIFY(entry_reset(before, kind) == entry);
        QVERIFY(end_reset(after, before, kind, chip) == end);
    }

    void watchdogResetOnlyOnS2AndS3()
    {
        // The loop covers each value below ESP_MAX_CHIP, so a chip added to the enum is expected
        // to have no watchdog reset until this condition names it.
        for (int chip = 0; chip < ESP_MAX_CHIP; ++chip)
            QCOMPARE(has_watchdog_reset(static_cast<target_chip_t>(chip)),
                     chip == ESP32S2_CHIP || chip == ESP32S3_CHIP);
    }
};

QTEST_GUILESS_MAIN(TestPortKinds)
#include "tst_port_kinds.moc"
