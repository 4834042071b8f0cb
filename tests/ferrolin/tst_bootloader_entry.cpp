#include "bootloader_entry.h"

#include <QTest>

namespace {

constexpr uint32_t reset_hold_ms = 100;
constexpr uint32_t boot_hold_ms = 50;
constexpr uint32_t settle_ms = 50;

// What a board's circuit makes of the two lines (true: asserted, the pin driven low).
struct Pins {
    bool en_low;
    bool io0_low;
};
using Wiring = Pins (*)(bool dtr, bool rts);

Pins twoTransistors(bool dtr, bool rts)
{
    return {rts && !dtr, dtr && !rts};
}

Pins direct(bool dtr, bool rts)
{
    return {rts, dtr};
}

} // namespace

Q_DECLARE_METATYPE(Wiring)

class TestBootloaderEntry : public QObject {
    Q_OBJECT

private slots:
    void entersTheBootloader_data()
    {
        QTest::addColumn<Wiring>("wiring");
        QTest::newRow("two cross-coupled transistors") << Wiring(twoTransistors);
        QTest::newRow("RTS to EN, DTR to IO0") << Wiring(direct);
    }

    // From the lines as the job opens the port (both asserted): EN is held low for the reset
    // time, rises while IO0 is low and IO0 stays low for the boot hold; at the end both pins are
    // released, so the chip runs its bootloader.
    void entersTheBootloader()
    {
        QFETCH(Wiring, wiring);
        Pins pins = wiring(true, true);
        uint32_t en_low_ms = 0;
        bool entered = false;
        for (const LineStep& step :
             bootloader_entry_steps(reset_hold_ms, boot_hold_ms, settle_ms)) {
            const Pins next = wiring(step.dtr, step.rts);
            if (pins.en_low && !next.en_low) {
                QVERIFY2(en_low_ms >= reset_hold_ms, "EN rose before the reset hold");
                QVERIFY2(next.io0_low, "EN rose while IO0 was high");
                QVERIFY(step.hold_ms >= boot_hold_ms);
                entered = true;
            }
            en_low_ms = next.en_low ? en_low_ms + step.hold_ms : 0;
            pins = next;
        }
        QVERIFY2(entered, "EN never went low and rose again");
        QVERIFY(!pins.en_low);
        QVERIFY(!pins.io0_low);
    }
};

QTEST_GUILESS_MAIN(TestBootloaderEntry)
#include "tst_bootloader_entry.moc"
