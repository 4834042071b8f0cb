// write_flash --compress and --skip-unchanged, run as the real program against ferrolin-chipsim;
// every case compares the chip's whole flash with what it must hold.
#include "chip_process.h"
#include "line_fixture.h"
#include "program_run.h"
#include "test_files.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int flash_size = 4 << 20;
constexpr int sector = 4096;
constexpr int piece = 0x10000;

// Machine-code-like bytes: three words in four from a vocabulary of 64, the rest fresh.
QByteArray compressible(int size, uint32_t seed)
{
    const QByteArray vocabulary = pattern(256, seed);
    const QByteArray fresh = pattern(size, seed + 1);
    QByteArray image = fresh;
    for (int i = 0; i + 4 <= size; i += 4) {
        if (uchar(fresh[i]) % 4 != 0)
            image.replace(i, 4, vocabulary.mid(uchar(fresh[i + 1]) % 64 * 4, 4));
    }
    return image;
}

// The flash after writing `image` at `offset` over `flash`: the sectors it touches erased and
// the image in them, every other byte as it was.
QByteArray written(QByteArray flash, int offset, const QByteArray& image)
{
    const int start = offset / sector * sector;
    const int end = (offset + int(image.size()) + sector - 1) / sector * sector;
    flash.replace(start, end - start, QByteArray(end - start, '\xff'));
    flash.replace(offset, image.size(), image);
    return flash;
}

QString hex(int value)
{
    return "0x" + QString::number(value, 16);
}

QStringList starting_with(const QStringList& lines, const QString& text)
{
    QStringList found;
    for (const QString& line : lines) {
        if (line.startsWith(text))
            found << line;
    }
    return found;
}

} // namespace

class TestFastWrites : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        QVERIFY(_folder.isValid());
    }

    // Through the stub and the ROM of an Xtensa and a RISC-V chip, with a packet or its answer
    // lost on the line (repeated under its own number, inflated once), and for bytes that do
    // not compress. The ESP8266 ROM cannot inflate: the image goes plainly, once said.
    void compressedWrite_data()
    {
        QTest::addColumn<QString>("chip");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QStringList>("chip_options");
        QTest::addColumn<bool>("random");
        const QStringList rom{"--no-stub"};
        const QStringList none;
        QTest::newRow("esp32 stub") << "esp32" << none << none << false;
        QTest::newRow("esp32 ROM") << "esp32" << rom << none << false;
        QTest::newRow("esp32c3 stub") << "esp32c3" << none << none << false;
        QTest::newRow("esp32c3 ROM") << "esp32c3" << rom << none << false;
        QTest::newRow("esp32c3 stub, random bytes") << "esp32c3" << none << none << true;
        QTest::newRow("esp32 stub, third packet's answer lost")
            << "esp32" << none << QStringList{"--hit-opcode", "0x11", "--lose-answer", "3"}
            << false;
        QTest::newRow("esp32c3 ROM, second packet lost")
            << "esp32c3" << rom << QStringList{"--hit-opcode", "0x11", "--lose-request", "2"}
            << false;
        QTest::newRow("esp8266 ROM, written plainly") << "esp8266" << rom << none << false;
    }

    void compressedWrite()
    {
        QFETCH(QString, chip);
        QFETCH(QStringList, options);
        QFETCH(QStringList, chip_options);
        QFETCH(bool, random);
        const int offset = 0x11000;
        const int size = 150000; // ends inside a sector
        const QByteArray image = random ? pattern(size, 3) : compressible(size, 3);
        const QByteArray before = pattern(flash_size, 4);
        ChipProcess process;
        QVERIFY(process.start(
            QStringList{"--chip", chip, "--load-flash", write_file(_folder, "before.bin", before)}
            << chip_options));

        const Run result =
            run(FERROLIN_BINARY, QStringList(options) << "--port" << process.port() << "write_flash"
                                                      << "-z" << hex(offset)
                                                      << write_file(_folder, "app.bin", image));
        const QByteArray flash = process.stopAndReadFlash();

        QCOMPARE(result.status, 0);
        QCOMPARE(result.lines.last(), QString("Done"));
        QVERIFY(flash == written(before, offset, image));
        const QStringList wrote = starting_with(result.lines, "Wrote ");
        if (chip == "esp8266") {
            QCOMPARE(wrote, QStringList());
            QCOMPARE(starting_with(result.lines, "The ESP8266 ROM cannot inflate"),
                     QStringList{"The ESP8266 ROM cannot inflate: --compress writes the images "
                                 "uncompressed"});
            return;
        }
        // Progress counts the image's bytes, not the stream's.
        QVERIFY(result.lines.contains("Writing at " + hex(offset + size) + "... (100%)"));
        QCOMPARE(wrote.size(), 1);
        const QStringList words = wrote.first().split(' ');
        QCOMPARE(words.mid(0, 5), (QStringList{"Wrote", "150000", "bytes", "at", "0x11000,"}));
        const int sent = words[5].toInt();
        QVERIFY2(random ? sent > size : sent < size * 3 / 4, qPrintable(wrote.first()));
        QVERIFY(result.lines.contains("Verified 150000 bytes at 0x11000"));
    }

    // A chip that cannot inflate the stream, or whose digest differs, ends the job with its
    // failure named; nothing outside the image's sectors changes. An empty image is refused
    // before anything is sent, as without the option.
    void compressedWriteFails_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QStringList>("chip_options");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("closing");
        const QString invalid = "Flash failed (ESP_LOADER_ERROR_INVALID_RESPONSE)";
        QTest::newRow("stub answers a corrupt stream")
            << QStringList() << QStringList{"--fail-opcode", "0x11", "--error-code", "0xc7"} << 9
            << QStringList{"Error: INFLATE_ERROR",
                           "Writing flash failed "
                           "(ESP_LOADER_ERROR_INVALID_RESPONSE)",
                           invalid, "Flash failed"};
        QTest::newRow("ROM answers a corrupt stream")
            << QStringList{"--no-stub"}
            << QStringList{"--fail-opcode", "0x11", "--error-code", "0x0b"} << 9
            << QStringList{"Error: DEFLATE_ERROR",
                           "Writing flash failed "
                           "(ESP_LOADER_ERROR_INVALID_RESPONSE)",
                           invalid, "Flash failed"};
        QTest::newRow("wrong digest")
            << QStringList() << QStringList{"--corrupt-md5"} << 4
            << QStringList{"Verification failed: the flash from 0x20000 differs from the image "
                           "written there",
                           "Flash failed (ESP_LOADER_ERROR_INVALID_MD5)", "Flash failed"};
    }

    void compressedWriteFails()
    {
        QFETCH(QStringList, options);
        QFETCH(QStringList, chip_options);
        QFETCH(int, status);
        QFETCH(QStringList, closing);
        const int offset = 0x20000;
        const QByteArray image = compressible(3 * piece / 2, 5);
        const QByteArray before = pattern(flash_size, 6);
        ChipProcess process;
        QVERIFY(process.start(QStringList{"--chip", "esp32c3", "--load-flash",
                                          write_file(_folder, "before.bin", before)}
                              << chip_options));

        const Run result =
            run(FERROLIN_BINARY, QStringList(options) << "--port" << process.port() << "write_flash"
                                                      << "--compress" << hex(offset)
                                                      << write_file(_folder, "app.bin", image));
        const QByteArray flash = process.stopAndReadFlash();

        QCOMPARE(result.status, status);
        QCOMPARE(result.lines.mid(result.lines.size() - closing.size()), closing);
        QVERIFY(!result.lines.contains("Done"));
        const int end = offset + int(image.size());
        QVERIFY(flash.left(offset) == before.left(offset));
        QVERIFY(flash.mid(end) == before.mid(end));
    }

    void emptyImageIsRefusedAsWithoutCompression()
    {
        QuietLine line;
        QVERIFY(!line.device().isEmpty());
        const QString empty = write_file(_folder, "empty.bin", {});

        const Run result =
            run(FERROLIN_BINARY, {"--port", line.device(), "write_flash", "-z", "0x0", empty});

        QCOMPARE(result.status, 255);
        QCOMPARE(result.lines.last(),
                 "write_flash: error: argument <address> <filename>: Empty file: \"" + empty +
                     "\"");
        QVERIFY(line.received_nothing());
    }

    // The flash holds the image but for its middle piece: only that piece's sectors are erased
    // and written; the bytes after the image in its last sector stay, which a write of the last
    // piece would have erased. An image that does not start at a sector boundary is written
    // whole; so is every image through the ESP8266 ROM, which gives no digests.
    void skipUnchanged_data()
    {
        QTest::addColumn<QString>("chip");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("offset");
        QTest::addColumn<bool>("changed");
        QTest::addColumn<QStringList>("lines");
        const QString app = "APP";
        const QString five = "APP: 4 of 5 pieces unchanged and kept, 1 written";
        const QStringList middle_erased{"Flash will be erased from 0x40000 to 0x4ffff"};
        QTest::newRow("stub, middle piece changed") << "esp32s3" << QStringList() << 0x20000 << true
                                                    << (QStringList(five) << middle_erased);
        QTest::newRow("ROM, middle piece changed, compressed")
            << "esp32c3" << QStringList{"--no-stub", "-z"} << 0x20000 << true
            << (QStringList(five) << middle_erased);
        QTest::newRow("nothing changed")
            << "esp32s3" << QStringList() << 0x20000 << false
            << QStringList{"APP: 5 of 5 pieces unchanged and kept, 0 written"};
        QTest::newRow("starts inside a sector")
            << "esp32s3" << QStringList() << 0x20ff0 << true
            << QStringList{"APP starts inside a flash sector (0x20ff0): it is written whole",
                           "APP: 0 of 1 pieces unchanged and kept, 1 written",
                           "Flash will be erased from 0x20000 to 0x61fff"};
        QTest::newRow("ESP8266 ROM")
            << "esp8266" << QStringList{"--no-stub"} << 0x20000 << true
            << QStringList{"The ESP8266 ROM gives no flash digests: --skip-unchanged writes every "
                           "image whole",
                           "Flash will be erased from 0x20000 to 0x60fff"};
    }

    void skipUnchanged()
    {
        QFETCH(QString, chip);
        QFETCH(QStringList, options);
        QFETCH(int, offset);
        QFETCH(bool, changed);
        QFETCH(QStringList, lines);
        const QByteArray image = compressible(4 * piece + 1000, 7);
        // The flash holds the image, with the piece from 0x40000 differing if `changed`.
        QByteArray before = pattern(flash_size, 8);
        before.replace(offset, image.size(), image);
        if (changed)
            before.replace(0x40000 + 100, 200, pattern(200, 9));
        const QString file = write_file(_folder, "app.bin", image);
        ChipProcess process;
        QVERIFY(process.start(
            {"--chip", chip, "--load-flash", write_file(_folder, "before.bin", before)}));

        const Run result =
            run(FERROLIN_BINARY, QStringList(options) << "--port" << process.port() << "write_flash"
                                                      << "--skip-unchanged" << hex(offset) << file);
        const QByteArray flash = process.stopAndReadFlash();

        QCOMPARE(result.status, 0);
        QCOMPARE(result.lines.last(), QString("Done"));
        QStringList seen;
        for (const QString& line : result.lines) {
            if (line.contains(" pieces ") || line.startsWith("Flash will be erased") ||
                line.contains("inside a flash sector (") || line.contains("no flash digests"))
                seen << line;
        }
        QCOMPARE(seen, replaced(lines, "APP", file));
        QByteArray expected = before;
        if (chip == "esp8266" || offset % sector != 0)
            expected = written(before, offset, image);
        else
            expected.replace(offset, image.size(), image);
        QVERIFY(flash == expected);
    }

private:
    QTemporaryDir _folder;
};

QTEST_GUILESS_MAIN(TestFastWrites)
#include "tst_fast_writes.moc"
