// The program's line changes reach the virtual chip end to end: the real program on a
// pseudo-terminal, given modem lines by the preload library, against ferrolin-chipsim with a
// model of what the lines drive. The chip starts in its application, silent to the bootloader,
// so a write succeeds only when the lines reset it into the bootloader.
#include "chip_process.h"
#include "line_fixture.h"
#include "program_run.h"
#include "test_files.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int flash_size = 256 * 1024;
constexpr int flash_sector = 4096;
constexpr uint32_t app_offset = 0x10000;
const QString cannot_connect = "Cannot connect to target (ESP_LOADER_ERROR_TIMEOUT)";

class ResetLinesBench {
public:
    bool start(const QString& model, const QStringList& more = {})
    {
        if (!_folder.isValid())
            return false;
        _before = pattern(flash_size, 7);
        return _chip.start(QStringList{"--chip", "esp32s3", "--flash-size", "256KB", "--load-flash",
                                       write_file(_folder, "before.bin", _before), "--lines", model,
                                       "--lines-socket", socket(), "--link", link()}
                           << more);
    }

    // The program with the modem lines (or without them, for a chip that never sees a change).
    Run run(const QStringList& arguments, bool with_lines = true)
    {
        return run(FERROLIN_BINARY, arguments, QProcessEnvironment::systemEnvironment(),
                   with_lines);
    }

    // The test build of the program, whose port list gives the port the USB identity
    // `identity` ("VVVV:PPPP", or empty for none).
    Run runIdentified(const QString& identity, const QStringList& arguments)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("FERROLIN_TEST_PORTS",
                           identity.isEmpty() ? link() : link() + "=" + identity);
        return run(FERROLIN_TESTPORTS_BINARY, arguments, environment, true);
    }

    Run run(const QString& program, const QStringList& arguments, QProcessEnvironment environment,
            bool with_lines)
    {
        if (with_lines) {
            environment.insert("LD_PRELOAD", FERROLIN_MODEM_LINES_LIBRARY);
            environment.insert("FERROLIN_MODEM_LINES_SOCKET", socket());
            environment.insert("FERROLIN_MODEM_LINES_RECORD", _folder.filePath("lines.txt"));
            // A sanitizer's runtime would insist on coming first among the preloaded libraries.
            const QString asan = environment.value("ASAN_OPTIONS");
            environment.insert("ASAN_OPTIONS",
                               (asan.isEmpty() ? "" : asan + ":") + "verify_asan_link_order=0");
        }
        return ::run(program, QStringList{"--port", link()} << arguments, {}, environment);
    }

    QString writeImage(const QByteArray& image)
    {
        return write_file(_folder, "app.bin", image);
    }

    // What the flash must hold after `image` was written at app_offset: the sectors it touches
    // erased and the image in them, every other byte as the chip started with.
    QByteArray expected(const QByteArray& image) const
    {
        QByteArray flash = _before;
        const int end =
            (int(app_offset) + int(image.size()) + flash_sector - 1) / flash_sector * flash_sector;
        flash.replace(int(app_offset), end - int(app_offset),
                      QByteArray(end - int(app_offset), '\xff'));
        flash.replace(int(app_offset), image.size(), image);
        return flash;
    }

    QByteArray before() const
    {
        return _before;
    }
    QByteArray stopAndReadFlash()
    {
        return _chip.stopAndReadFlash();
    }
    // The line updates the program made, "DTR=d RTS=r" each, in order.
    QStringList lineUpdates() const
    {
        QFile file(_folder.filePath("lines.txt"));
        QStringList updates;
        if (!file.open(QIODevice::ReadOnly))
            return updates;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            if (fields.size() == 4)
                updates << QString::fromUtf8(fields[2] + ' ' + fields[3]);
        }
        return updates;
    }
    QString link() const
    {
        return _folder.filePath("port");
    }

private:
    QString socket() const
    {
        return _folder.filePath("lines");
    }

    QTemporaryDir _folder;
    ChipProcess _chip;
    QByteArray _before;
};

} // namespace

class TestResetLines : public QObject {
    Q_OBJECT

private slots:
    void write_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("with_lines");
        QTest::addColumn<bool>("written");
        QTest::newRow("two transistors") << "two-transistors" << QStringList() << true << true;
        QTest::newRow("direct wiring") << "direct" << QStringList() << true << true;
        QTest::newRow("two transistors, no reset before")
            << "two-transistors" << QStringList{"--before", "no_reset"} << true << false;
        QTest::newRow("two transistors, a line without modem lines")
            << "two-transistors" << QStringList() << false << false;
        QTest::newRow("USB-Serial-JTAG, the bridge sequence")
            << "usb-serial-jtag" << QStringList() << true << false;
    }

    // Written byte for byte when the lines reset the chip into its bootloader; otherwise the
    // chip keeps running its application, the program cannot connect and the flash is as it
    // was.
    void write()
    {
        QFETCH(QString, model);
        QFETCH(QStringList, options);
        QFETCH(bool, with_lines);
        QFETCH(bool, written);
        ResetLinesBench bench;
        QVERIFY(bench.start(model));
        const QByteArray image = pattern(5000, 3);
        const Run result = bench.run(QStringList(options) << "write_flash"
                                                          << "0x10000" << bench.writeImage(image),
                                     with_lines);
        const QByteArray flash = bench.stopAndReadFlash();

        QVERIFY(!result.lines.isEmpty());
        QCOMPARE(result.lines.last(), written ? QString("Done") : cannot_connect);
        QCOMPARE(result.status == 0, written);
        QCOMPARE(flash.size(), flash_size);
        QVERIFY(flash == (written ? bench.expected(image) : bench.before()));
    }

    // The lines as the program set them on the way: opened with both asserted, the bridge
    // sequence, the end reset's pulse on RTS, both released as the port closes.
    void lineUpdatesOfAWrite()
    {
        ResetLinesBench bench;
        QVERIFY(bench.start("two-transistors"));
        const Run result = bench.run({"write_flash", "0x10000", bench.writeImage(pattern(100, 1))});
        QCOMPARE(result.lines.last(), QString("Done"));
        QCOMPARE(bench.lineUpdates(),
                 (QStringList{"DTR=1 RTS=1", "DTR=0 RTS=1", "DTR=1 RTS=0", "DTR=0 RTS=0",
                              "DTR=0 RTS=1", "DTR=0 RTS=0", "DTR=0 RTS=0"}));
    }

    void usbSerialJtag_data()
    {
        QTest::addColumn<QString>("identity");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("written");
        QTest::addColumn<QStringList>("updates");
        // Opened with both lines asserted, the controller's sequence into download mode, the one
        // into the application at the end, both released as the port closes.
        const QStringList download = {"DTR=1 RTS=1", "DTR=0 RTS=0", "DTR=1 RTS=0", "DTR=1 RTS=0",
                                      "DTR=1 RTS=1", "DTR=0 RTS=1", "DTR=0 RTS=1", "DTR=0 RTS=0"};
        const QStringList application = {"DTR=0 RTS=0", "DTR=0 RTS=1", "DTR=0 RTS=0"};
        QTest::newRow("usb_reset on a port of no known identity")
            << QString() << QStringList{"--before", "usb_reset"} << true
            << (QStringList(download) << application << "DTR=0 RTS=0");
        QTest::newRow("default_reset on the port of the controller's identity")
            << "303A:1001" << QStringList() << true
            << (QStringList(download) << application << "DTR=0 RTS=0");
        QTest::newRow("default_reset on a bridge's identity: the bridge sequence")
            << "10C4:EA60" << QStringList() << false
            << QStringList{"DTR=1 RTS=1", "DTR=0 RTS=1", "DTR=1 RTS=0", "DTR=0 RTS=0",
                           "DTR=0 RTS=0"};
    }

    // The chip's own USB-Serial-JTAG controller enters download mode only through its own
    // sequence, which default_reset takes on a port that reports the controller's identity.
    void usbSerialJtag()
    {
        QFETCH(QString, identity);
        QFETCH(QStringList, options);
        QFETCH(bool, written);
        QFETCH(QStringList, updates);
        ResetLinesBench bench;
        QVERIFY(bench.start("usb-serial-jtag"));
        const QByteArray image = pattern(5000, 11);

        const Run result = bench.runIdentified(
            identity, QStringList(options) << "write_flash"
                                           << "0x10000" << bench.writeImage(image));
        const QByteArray flash = bench.stopAndReadFlash();

        QCOMPARE(result.lines.last(), written ? QString("Done") : cannot_connect);
        QCOMPARE(result.status == 0, written);
        QVERIFY(result.lines.contains("Hard resetting via the USB-Serial-JTAG lines...") ==
                written);
        QVERIFY(flash == (written ? bench.expected(image) : bench.before()));
        QCOMPARE(bench.lineUpdates(), updates);
    }

    void endResetStartsTheApplication_data()
    {
        QTest::addColumn<QString>("after");
        QTest::addColumn<bool>("application");
        QTest::newRow("hard_reset") << "hard_reset" << true;
        QTest::newRow("no_reset") << "no_reset" << false;
    }

    // After a write the controller's sequence into the application leaves the chip running its
    // application, deaf to the bootloader; without an end reset it stays in download mode.
    void endResetStartsTheApplication()
    {
        QFETCH(QString, after);
        QFETCH(bool, application);
        ResetLinesBench bench;
        QVERIFY(bench.start("usb-serial-jtag"));
        const QString file = bench.writeImage(pattern(3000, 4));

        const Run write =
            bench.runIdentified("303A:1001", {"--after", after, "write_flash", "0x10000", file});
        const Run again = bench.runIdentified("303A:1001", {"--before", "no_reset", "erase_flash"});

        QCOMPARE(write.lines.last(), QString("Done"));
        QCOMPARE(write.status, 0);
        QCOMPARE(again.status == 0, !application);
        QCOMPARE(again.lines.last(),
                 application ? cannot_connect : QString("ESP MAC: \"24:0A:C4:5E:6A:7C\""));
    }

    void watchdogResetStartsTheApplication_data()
    {
        QTest::addColumn<QString>("identity");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("reset_line");
        QTest::addColumn<bool>("application");
        const QString watchdog = "Hard resetting via the RTC watchdog...";
        QTest::newRow("watchdog_reset")
            << QString() << QStringList{"--after", "watchdog_reset"} << watchdog << true;
        QTest::newRow("hard_reset on the ROM's USB-OTG identity")
            << "303A:0002" << QStringList() << watchdog << true;
        QTest::newRow("no_reset: the chip stays in its bootloader")
            << "303A:0002" << QStringList{"--after", "no_reset"} << QString() << false;
    }

    // The watchdog's register writes restart an S3 into its application (no line changes at the
    // end), which then ignores the bootloader; without an end reset it stays in download mode.
    void watchdogResetStartsTheApplication()
    {
        QFETCH(QString, identity);
        QFETCH(QStringList, options);
        QFETCH(QString, reset_line);
        QFETCH(bool, application);
        ResetLinesBench bench;
        QVERIFY(bench.start("two-transistors"));
        const QByteArray image = pattern(3000, 8);
        const QString file = bench.writeImage(image);

        const Run write = bench.runIdentified(identity, QStringList(options) << "write_flash"
                                                                             << "0x10000" << file);
        const Run again = bench.runIdentified(identity, {"--before", "no_reset", "erase_flash"});
        const QByteArray flash = bench.stopAndReadFlash();

        QCOMPARE(write.lines.last(), QString("Done"));
        QCOMPARE(write.status, 0);
        if (!reset_line.isEmpty())
            QCOMPARE(write.lines.at(write.lines.size() - 2), reset_line);
        QVERIFY(!write.lines.contains("Hard resetting via RTS pin..."));
        QVERIFY(flash == bench.expected(image));
        QCOMPARE(again.status == 0, !application);
        QCOMPARE(again.lines.last(),
                 application ? cannot_connect : QString("ESP MAC: \"24:0A:C4:5E:6A:7C\""));
    }

    // A port that leaves and comes back under a new name when the chip restarts: the link
    // leads to the new terminal, and the chip, restarted into its bootloader, is still there.
    void linkFollowsANewTerminal()
    {
        ResetLinesBench bench;
        QVERIFY(bench.start("two-transistors", {"--new-terminal-on-restart"}));
        const QString first = QFile::symLinkTarget(bench.link());
        const QByteArray image = pattern(3000, 5);
        const QString file = bench.writeImage(image);

        const Run lost = bench.run({"write_flash", "0x10000", file});
        QVERIFY(lost.status != 0);
        QVERIFY(QFile::symLinkTarget(bench.link()) != first);

        const Run again = bench.run({"--before", "no_reset", "write_flash", "0x10000", file});
        const QByteArray flash = bench.stopAndReadFlash();
        QCOMPARE(again.lines.last(), QString("Done"));
        QCOMPARE(again.status, 0);
        QVERIFY(flash == bench.expected(image));
    }
};

QTEST_GUILESS_MAIN(TestResetLines)
#include "tst_reset_lines.moc"
