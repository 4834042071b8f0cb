#include "board_wiring.h"
#include "bootloader_entry.h"
#include "watchdog_reset.h"

#include <QTest>

#include <vector>

namespace {

constexpr uint32_t reset_hold_ms = 100;
constexpr uint32_t boot_hold_ms = 50;
constexpr uint32_t settle_ms = 50;
constexpr uint32_t usb_step_ms = 100;

// The chip's USB-Serial-JTAG controller, after its table: (RTS, DTR) 0,0 clears the download
// flag, 0,1 sets it, 1,0 resets the chip (into download mode when the flag is set), 1,1 does
// nothing. A driver may pass on every update or only those that change the lines.
struct UsbSerialJtag {
    bool every_update;
    bool dtr = true, rts = true; // as the job opens the port
    bool flag = false;
    int resets = 0;
    bool download = false;

    void update(bool new_dtr, bool new_rts)
    {
        if (!every_update && new_dtr == dtr && new_rts == rts)
            return;
        dtr = new_dtr;
        rts = new_rts;
        if (!rts) {
            flag = dtr;
        } else if (!dtr) {
            ++resets;
            download = flag;
        }
    }
    template <std::size_t N> void run(const std::array<LineStep, N>& steps)
    {
        for (const LineStep& step : steps)
            update(step.dtr, step.rts);
    }
};

using Writes = std::vector<std::pair<uint32_t, uint32_t>>;

} // namespace

Q_DECLARE_METATYPE(Wiring)
Q_DECLARE_METATYPE(target_chip_t)

class TestBootloaderEntry : public QObject {
    Q_OBJECT

private slots:
    void entersTheBootloader_data()
    {
        QTest::addColumn<Wiring>("wiring");
        QTest::newRow("two cross-coupled transistors") << Wiring(two_transistors);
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

    void usbSerialJtag_data()
    {
        QTest::addColumn<bool>("every_update");
        QTest::addColumn<bool>("dtr");
        QTest::addColumn<bool>("rts");
        QTest::addColumn<bool>("flag");
        for (const bool every_update : {true, false}) {
            for (int state = 0; state < 8; ++state) {
                const bool dtr = state & 1, rts = state & 2, flag = state & 4;
                QTest::addRow("%s, from DTR %d RTS %d flag %d",
                              every_update ? "every update" : "changes only", dtr, rts, flag)
                    << every_update << dtr << rts << flag;
            }
        }
    }

    // From whatever the lines and the flag were, the download sequence resets the chip with the
    // flag set and leaves it clear; the application sequence resets it with the flag clear.
    // Every step is one update, held the step time.
    void usbSerialJtag()
    {
        QFETCH(bool, every_update);
        QFETCH(bool, dtr);
        QFETCH(bool, rts);
        QFETCH(bool, flag);
        UsbSerialJtag usb{every_update, dtr, rts, flag};

        const auto download = usb_serial_jtag_download_steps(usb_step_ms);
        usb.run(download);
        QVERIFY(usb.resets > 0);
        QVERIFY2(usb.download, "the chip did not restart into download mode");
        QVERIFY2(!usb.flag, "the download flag was left set");
        for (const LineStep& step : download)
            QCOMPARE(step.hold_ms, usb_step_ms);

        usb.resets = 0;
        usb.run(usb_serial_jtag_application_steps(usb_step_ms));
        QCOMPARE(usb.resets, 1);
        QVERIFY2(!usb.download, "the chip restarted into download mode, not its application");
        QVERIFY(!usb.flag);
    }

    // The bridge sequence resets the chip only while the download flag is clear.
    void bridgeSequenceOnUsbSerialJtag()
    {
        for (const bool every_update : {true, false}) {
            UsbSerialJtag usb{every_update};
            usb.run(bootloader_entry_steps(reset_hold_ms, boot_hold_ms, settle_ms));
            QCOMPARE(usb.resets, 1);
            QVERIFY(!usb.download);
        }
    }

    void watchdogReset_data()
    {
        QTest::addColumn<target_chip_t>("chip");
        QTest::addColumn<Writes>("writes");
        QTest::newRow("ESP32-S2") << ESP32S2_CHIP
                                  << Writes{{0x3F4080AC, 0x50D83AA1},
                                            {0x3F408098, 2000},
                                            {0x3F408094, 0xB0000000},
                                            {0x3F4080AC, 0}};
        QTest::newRow("ESP32-S3") << ESP32S3_CHIP
                                  << Writes{{0x600080B0, 0x50D83AA1},
                                            {0x6000809C, 2000},
                                            {0x60008098, 0xB0000000},
                                            {0x600080B0, 0}};
        const std::pair<const char*, target_chip_t> refused[] = {
            {"ESP8266", ESP8266_CHIP},  {"ESP32", ESP32_CHIP},      {"ESP32-C3", ESP32C3_CHIP},
            {"ESP32-C2", ESP32C2_CHIP}, {"ESP32-C5", ESP32C5_CHIP}, {"ESP32-H2", ESP32H2_CHIP},
            {"ESP32-C6", ESP32C6_CHIP}, {"ESP32-P4", ESP32P4_CHIP}};
        for (const auto& [name, chip] : refused)
            QTest::addRow("refused on the %s", name) << chip << Writes{};
    }

    // Unlock, stage 0's time-out, enable with the system-reset action, lock; nothing on chips
    // without a usable RTC watchdog reset.
    void watchdogReset()
    {
        QFETCH(target_chip_t, chip);
        QFETCH(Writes, writes);
        const auto sequence = rtc_watchdog_reset_writes(chip);
        QCOMPARE(sequence.has_value(), !writes.empty());
        Writes got;
        if (sequence) {
            for (const RegisterWrite& write : *sequence)
                got.emplace_back(write.address, write.value);
        }
        QCOMPARE(got, writes);
    }
};

QTEST_GUILESS_MAIN(TestBootloaderEntry)
#include "tst_bootloader_entry.moc"
