/*
 * Runs the flashing program as a separate process against simulated chips and compares its output
 * lines, exit status and the resulting flash with exact expectations. A typical test writes image
 * files into a shared temporary folder, starts a chip with the options of the case, runs the
 * program on that chip's port, then stops the chip and reads its flash back. Cases that must fail
 * before a byte goes out use a quiet line instead of a chip and check that it received nothing.
 * Tests of the port search and of the byte trace run a second binary, which takes its ports from
 * an environment variable and writes its trace to one fixed path. The trace tests therefore share
 * that file, and each clears it before its run.
 */
#include "chip_process.h"
#include "line_fixture.h"
#include "program_run.h"
#include "test_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Has to agree with the literal "0x10000" that writeImage() puts on the command line: the constant
// only locates the image in the flash that is read back.
constexpr uint32_t app_offset = 0x10000;
// Long enough for the first synchronisation attempt to reach the trace, and well below the two
// seconds and more that all ten attempts take, so the run is still waiting when it is killed.
constexpr int killed_after_ms = 1000;

// Lies one level above the folder of the test-ports binary. The path is the same for every trace
// test, so a test that did not remove the old file first could read the trace of an earlier one.
const QString trace_path = QStringLiteral(FERROLIN_TESTPORTS_DIR "/../trace.log");

// The environment in which the test build's port search finds `ports`, comma-separated.
QProcessEnvironment search_finding(const QString& ports)
{
    // Starting from the inherited environment keeps variables such as PATH for the child. Only the
    // port list is set, replacing a value that the caller's environment may already hold.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("FERROLIN_TEST_PORTS", ports);
    return environment;
}

// Erasing works in whole sectors, so written() rounds both ends of an image's range to a multiple
// of this size.
constexpr int flash_sector = 4096;

// One image as given on the command line: `offset` is a byte address in the flash and need not lie
// on a sector boundary. The image has to end inside the flash passed to written(), or the expected
// flash would grow.
struct Image {
    uint32_t offset;
    QByteArray bytes;
};

// What the flash must hold after writing `images` over `flash`: the sectors they touch erased and
// the images in them, every other byte as it was.
QByteArray written(QByteArray flash, const QList<Image>& images)
{
    // The order of the list matters: an image whose sectors overlap those of an earlier one would
    // wipe that part of it, as an erase before each write does.
    for (const Image& image : images) {
        // Rounds down to the sector start, and the end below rounds up. For 8192 bytes at 0x10ff0
        // the start is 0x10000; the image ends at 0x12ff0, which rounds up to 0x13000, so three
        // sectors are erased.
        const int start = int(image.offset) / flash_sector * flash_sector;
        const int end = (int(image.offset) + int(image.bytes.size()) + flash_sector - 1) /
                        flash_sector * flash_sector;
        // Erased flash reads as 0xff. The replacement is exactly as long as the range it replaces,
        // so the bytes behind it keep their addresses. The erase has to come before the image is
        // laid in, or it would blank it again.
        flash.replace(start, end - start, QByteArray(end - start, '\xff'));
        flash.replace(int(image.offset), image.bytes.size(), image.bytes);
    }
    return flash;
}

// The lines of a run from the first one that starts with `text` on.
QStringList from(const QStringList& lines, const QString& text)
{
    // Compares prefixes, not whole lines, so a file path finds the first message that begins with
    // that path. The matching line itself is part of the result.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].startsWith(text))
            return lines.mid(i);
    }
    // Without a match the result is empty, so a comparison with the expected lines fails instead
    // of passing on unrelated output.
    return {};
}

} // namespace

// Qt Test calls the private slots as test functions and pairs each with the slot of the same name
// plus "_data", which supplies its rows; rename both together. The names and types in QFETCH must
// match those in addColumn. A failed QVERIFY or QCOMPARE returns from the function at once, so
// later checks can rely on earlier ones, and local chips and lines are destroyed on the way out.
class TestJob : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and each data row. If it fails, the test body
    // is skipped, so no test works with paths in a folder that could not be created.
    void init()
    {
        QVERIFY(_folder.isValid());
    }

    // `erase_end` is the last erased address, inclusive, as the program prints it. The address in
    // a progress line is the end of what has been written so far, and the percentage is rounded
    // down.
    void writeImage_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("erase_end");
        QTest::addColumn<QStringList>("progress");
        // 1000 is 0x3e8, so the single block ends at 0x103e8, while the erase covers the whole
        // sector up to 0x10fff.
        QTest::newRow("stub, one short block")
            << QStringList() << 1000 << "0x10fff" << QStringList{"Writing at 0x103e8... (100%)"};
        // Blocks are 1024 bytes: 1024 of 3000 is 34.1 %, 2048 is 68.3 %, and the short last block
        // ends at 0x10000 + 3000 = 0x10bb8.
        QTest::newRow("stub, three blocks")
            << QStringList() << 3000 << "0x10fff"
            << QStringList{"Writing at 0x10400... (34%)", "Writing at 0x10800... (68%)",
                           "Writing at 0x10bb8... (100%)"};
        // 20000 bytes reach into a fifth sector, hence 0x14fff. The first block gives 5 % and the
        // second 10 %; the third, at 15 %, has no line, and the next line comes at 20 % (4096 of
        // 20000 is 20.48). The expected list ends at 92 %, with no line for the remaining bytes.
        QTest::newRow("ROM, one message per step, not per block")
            << QStringList{"--no-stub"} << 20000 << "0x14fff"
            << QStringList{"Writing at 0x10400... (5%)",  "Writing at 0x10800... (10%)",
                           "Writing at 0x11000... (20%)", "Writing at 0x11800... (30%)",
                           "Writing at 0x12000... (40%)", "Writing at 0x12800... (51%)",
                           "Writing at 0x13000... (61%)", "Writing at 0x13800... (71%)",
                           "Writing at 0x14000... (81%)", "Writing at 0x14800... (92%)"};
        // With 1024 blocks a line appears at the first block and then at the first block that
        // reaches each further ten percent. At 0x29c00, 105472 of 1048576 bytes are written, or
        // 10.06 %; one block earlier it was still 9.96 %.
        QTest::newRow("stub, one MiB")
            << QStringList() << 1048576 << "0x10ffff"
            << QStringList{"Writing at 0x10400... (0%)",   "Writing at 0x29c00... (10%)",
                           "Writing at 0x43400... (20%)",  "Writing at 0x5d000... (30%)",
                           "Writing at 0x76800... (40%)",  "Writing at 0x90000... (50%)",
                           "Writing at 0xa9c00... (60%)",  "Writing at 0xc3400... (70%)",
                           "Writing at 0xdd000... (80%)",  "Writing at 0xf6800... (90%)",
                           "Writing at 0x110000... (100%)"};
    }

    // Writes one image and checks the complete output, so an extra, missing or reordered line
    // fails as well as a wrong one. The program is not told the chip type and has to find it out
    // itself.
    void writeImage()
    {
        QFETCH(QStringList, options);
        QFETCH(int, size);
        QFETCH(QString, erase_end);
        QFETCH(QStringList, progress);
        const QByteArray image = pattern(size, size);
        const QString file = write_file(_folder, "app.bin", image);
        ChipProcess chip;
        QVERIFY(chip.start({"--chip", "esp32s3"}));

        // The options of the row go before the command; a copy is extended so that the fetched
        // list stays as it was.
        const Run result =
            run(FERROLIN_BINARY, QStringList(options) << "--port" << chip.port() << "write_flash"
                                                      << "0x10000" << file);
        // Read after the program has ended and before the checks, so the content is what the
        // finished run left behind.
        const QByteArray flash = chip.stopAndReadFlash();

        // The speed change is expected because these rows give no --baud and the chip is an
        // esp32s3; jobOutcomes() covers an explicit speed and the ESP8266, where this line is
        // absent.
        QStringList expected = {"Connecting to " + chip.port(), "Found esp32s3",
                                "Changing baud rate to 460800",
                                "Flash will be erased from 0x10000 to " + erase_end};
        expected << progress << QString("Verified %1 bytes at 0x10000").arg(size)
                 << "Hard resetting via RTS pin..."
                 << "Done";
        QCOMPARE(result.lines, expected);
        QCOMPARE(result.status, 0);
        QCOMPARE(flash.mid(app_offset, size), image);
    }

    // Also covers the three notations of an address and options placed behind the pairs. "65536"
    // is decimal for 0x10000, and "040000" is octal: 4 * 8^4 = 16384 = 0x4000.
    void imagesAreWrittenInCommandLineOrder()
    {
        // The second image begins in the sector right after the first; the third lies below both.
        const QByteArray first = pattern(8192, 1);
        // Fills 0x12000 to 0x12fff, directly behind the 8192 bytes that end at 0x11fff. An erase
        // reaching one sector too far, or images sorted by address, would show in the flash or in
        // the order of the erase messages.
        const QByteArray second = pattern(4096, 2);
        const QByteArray third = pattern(1024, 3);
        ChipProcess chip;
        QVERIFY(chip.start({"--chip", "esp32s3"}));

        const Run result =
            run(FERROLIN_BINARY, {"write_flash", "65536", write_file(_folder, "1.bin", first),
                                  "0x12000", write_file(_folder, "2.bin", second), "040000",
                                  write_file(_folder, "3.bin", third), "--port", chip.port(),
                                  "--after", "no_reset"});
        const QByteArray flash = chip.stopAndReadFlash();

        QCOMPARE(result.status, 0);
        // Only the erase messages are collected: one appears per image, so their order is the
        // order of writing, whatever progress lines stand between them.
        QStringList erased;
        for (const QString& line : result.lines) {
            if (line.startsWith("Flash will be erased"))
                erased << line;
        }
        QCOMPARE(erased, QStringList({"Flash will be erased from 0x10000 to 0x11fff",
                                      "Flash will be erased from 0x12000 to 0x12fff",
                                      "Flash will be erased from 0x4000 to 0x4fff"}));
        // With "--after no_reset" the reset line must be missing, while the run still ends with
        // "Done".
        QVERIFY(!result.lines.contains("Hard resetting via RTS pin..."));
        QCOMPARE(result.lines.last(), QString("Done"));
        QCOMPARE(flash.mid(0x10000, 8192), first);
        QCOMPARE(flash.mid(0x12000, 4096), second);
        QCOMPARE(flash.mid(0x4000, 1024), third);
    }

    // The sector an unaligned image starts in is erased whole, through the ROM as through the
    // stub; the message says so, and every byte outside the image's sectors stays.
    void unalignedImageErasesItsWholeFirstSector_data()
    {
        // `chip_options` go to the simulated chip and `options` to the program. `erase_end` is
        // exclusive here, unlike in writeImage_data(), and the test subtracts one for the message.
        QTest::addColumn<QStringList>("chip_options");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("erase_end");
        QTest::newRow("stub") << QStringList{"--chip", "esp32s3"} << QStringList() << 0x13000;
        QTest::newRow("ROM") << QStringList{"--chip", "esp32s3"} << QStringList{"--no-stub"}
                             << 0x13000;
        // That ROM erases an even number of sectors inside a 64 KiB block, so one more here; what
        // lay there is read first and written back.
        QTest::newRow("ESP8266 ROM")
            << QStringList{"--chip", "esp8266"} << QStringList{"--no-stub"} << 0x14000;
    }

    // Fills the flash with known content first, so that the comparison afterwards covers every
    // byte of the 4 MiB and not just the image.
    void unalignedImageErasesItsWholeFirstSector()
    {
        QFETCH(QStringList, chip_options);
        QFETCH(QStringList, options);
        QFETCH(int, erase_end);
        const QByteArray before = pattern(4 << 20, 11);
        const QByteArray image = pattern(8192, 12); // three sectors, the first and last in part
        const QString file = write_file(_folder, "app.bin", image);
        ChipProcess chip;
        QVERIFY(chip.start(QStringList(chip_options)
                           << "--load-flash" << write_file(_folder, "before.bin", before)));

        const Run result =
            run(FERROLIN_BINARY, QStringList(options) << "--port" << chip.port() << "write_flash"
                                                      << "0x10ff0" << file);
        const QByteArray flash = chip.stopAndReadFlash();

        QCOMPARE(result.status, 0);
        // The image path starts the message about the unaligned offset, so from() finds it and the
        // erase message follows as the second line. 0x10ff0 lies 0xff0 = 4080 bytes behind the
        // sector start at 0x10000.
        QCOMPARE(from(result.lines, file).mid(0, 2),
                 QStringList({file + " starts at 0x10ff0, inside a flash sector: the 4080 bytes in "
                                     "front of it, from 0x10000, are erased too",
                              "Flash will be erased from 0x10000 to 0x" +
                                  QString::number(erase_end - 1, 16)}));
        QCOMPARE(result.lines.last(), QString("Done"));
        // written() erases just the three sectors that the image touches, for each row. In the
        // ESP8266 row the chip also erases 0x13000 to 0x13fff, so this comparison passes only if
        // the old content of that sector was put back.
        QVERIFY(flash == written(before, {{0x10ff0, image}}));
    }

    // The clash is between sectors: the four bytes at 0x21ffc need the sector 0x21000 to 0x21fff,
    // which the 8192 bytes from 0x20000 erase too. The image at 0x0 comes first and has no part in
    // it, so the message must pick the right two of three.
    void overlappingImagesAreAnArgumentError()
    {
        QuietLine line;
        QVERIFY(!line.device().isEmpty());
        const QString first = write_file(_folder, "A8k.bin", pattern(8192, 1));
        const QString second = write_file(_folder, "four.bin", "\x01\x02\x03\x04");
        const QString third = write_file(_folder, "far.bin", pattern(4096, 2));

        const Run result = run(FERROLIN_BINARY, {"--port", line.device(), "write_flash", "0x0",
                                                 third, "0x20000", first, "0x21ffc", second});

        QCOMPARE(result.lines, QStringList{"write_flash: error: argument <address> <filename>: " +
                                           first + " (0x20000 to 0x21fff) and " + second +
                                           " (0x21000 to 0x21fff) both erase 0x21000 to 0x21fff"});
        // Errors in the arguments end with 255, apart from the small statuses of failed jobs. The
        // quiet line then shows that the refusal came before anything was sent.
        QCOMPARE(result.status, 255);
        QVERIFY(line.received_nothing());
    }

    // Every image is checked before the first erase: a refused one leaves the flash as it was,
    // also where the images before it would have gone.
    void laterRefusedImageLeavesTheFlash_data()
    {
        // The first two `options` describe the chip and its type; whatever follows goes to the
        // program. In `lines`, BAD and GOOD stand for the paths of the refused image and of the
        // one before it.
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("flash_size");
        QTest::addColumn<QString>("offset");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("lines");
        const QString param = "ESP_LOADER_ERROR_INVALID_PARAM";
        const QString size = "ESP_LOADER_ERROR_IMAGE_SIZE";
        // The erase message is printed even though the erase is then refused, so its presence does
        // not mean that the flash changed; only the comparison of the flash settles that. The
        // status is 5 for an invalid parameter and 3 for a wrong image size.
        QTest::newRow("size not a multiple of 4")
            << QStringList{"--chip", "esp32s3"} << "4MB"
            << "0x20000" << 1023 << 5
            << QStringList{"BAD: size 1023 is not a multiple of 4",
                           "Flash will be erased from 0x20000 to 0x20fff",
                           "Erasing flash failed (" + param + ")", "Flash failed (" + param + ")",
                           "Flash failed"};
        // Two messages begin with the path here: the refusal, then the note on the unaligned
        // start. The refusal must come first, because the expected lines begin with it.
        QTest::newRow("offset not a multiple of 4")
            << QStringList{"--chip", "esp32s3"} << "4MB"
            << "0x20002" << 1024 << 5
            << QStringList{"BAD: offset 0x20002 is not a multiple of 4",
                           "BAD starts at 0x20002, inside a flash sector: the 2 bytes in front of "
                           "it, from 0x20000, are erased too",
                           "Flash will be erased from 0x20000 to 0x20fff",
                           "Erasing flash failed (" + param + ")",
                           "Flash failed (" + param + ")",
                           "Flash failed"};
        // 0x3ff000 + 0x2000 = 0x401000, one sector beyond the end of 4 MiB at 0x400000.
        QTest::newRow("past the end of the flash")
            << QStringList{"--chip", "esp32s3"} << "4MB"
            << "0x3ff000" << 8192 << 3
            << QStringList{"BAD: ends at 0x401000, past the end of the 4 MiB flash",
                           "Flash will be erased from 0x3ff000 to 0x400fff",
                           "Erasing flash failed (" + size + ")", "Flash failed (" + size + ")",
                           "Flash failed"};
        // The image fits the 32 MiB chip, so the size of the flash is not the reason: 0xfff000 +
        // 0x2000 = 0x1001000 crosses the limit at 0x1000000.
        QTest::newRow("above the 16 MiB the flash routines reach")
            << QStringList{"--chip", "esp32s3"} << "32MB"
            << "0xfff000" << 8192 << 3
            << QStringList{"BAD: ends at 0x1001000, above the first 16 MiB of the flash, the most "
                           "that the flash routines can address",
                           "Flash will be erased from 0xfff000 to 0x1000fff",
                           "Erasing flash failed (" + size + ")", "Flash failed (" + size + ")",
                           "Flash failed"};
        // The ESP8266 ROM erases two sectors for one: the second holds the start of good.bin.
        QTest::newRow("ESP8266 ROM erasing an image written before")
            << QStringList{"--chip", "esp8266", "--no-stub"} << "4MB"
            << "0xf000" << 4096 << 5
            << QStringList{"BAD: the chip erases 0x10000 to 0x10fff for it, which holds part of "
                           "GOOD, written before it",
                           "Flash will be erased from 0xf000 to 0x10fff",
                           "Erasing flash failed (" + param + ")", "Flash failed (" + param + ")",
                           "Flash failed"};
    }

    // Runs a good image followed by the bad one and expects the flash to be bytewise the same as
    // that of a second chip started with identical options, which the program never touched.
    void laterRefusedImageLeavesTheFlash()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, flash_size);
        QFETCH(QString, offset);
        QFETCH(int, size);
        QFETCH(int, status);
        QFETCH(QStringList, lines);
        // The flash's own seeded random content: 32 MiB load too slowly from a file.
        const QStringList chip_options = QStringList{options.mid(0, 2)} << "--flash-size"
                                                                        << flash_size << "--seed"
                                                                        << "21";
        ChipProcess untouched;
        // Equal options, the seed among them, have to give both chips the same content; otherwise
        // the final comparison would fail without any write.
        QVERIFY(untouched.start(chip_options));
        const QByteArray before = untouched.stopAndReadFlash();
        // "32MB" without its last two characters is 32, and 32 << 20 is the size in bytes. This
        // makes sure that the chip took the size of the row, on which the limits in the expected
        // messages depend.
        QCOMPARE(before.size(), flash_size.chopped(2).toInt() << 20);
        const QString good = write_file(_folder, "good.bin", pattern(8192, 22));
        const QString bad = write_file(_folder, "bad.bin", pattern(size, 23));
        ChipProcess chip;
        QVERIFY(chip.start(chip_options));

        const Run result = run(FERROLIN_BINARY, QStringList(options.mid(2))
                                                    << "--port" << chip.port() << "write_flash"
                                                    << "0x10000" << good << offset << bad);
        const QByteArray flash = chip.stopAndReadFlash();

        // After the connection's lines the refusal, with no line of the good image before it.
        const QStringList refusal = from(result.lines, bad);
        QCOMPARE(refusal, replaced(replaced(lines, "BAD", bad), "GOOD", good));
        QCOMPARE(result.lines.first(), "Connecting to " + chip.port());
        // The refusal runs to the end of the output, so the lines in front of it are all but the
        // last refusal.size() ones. An erase message among them would mean that the good image was
        // started before the bad one was checked.
        for (const QString& line : result.lines.mid(0, result.lines.size() - refusal.size()))
            QVERIFY2(!line.startsWith("Flash will be erased"), qPrintable(line));
        QCOMPARE(result.status, status);
        QVERIFY(flash == before);
    }

    // Also covers the short form -p and shows that a surplus argument behind erase_flash does not
    // disturb the run. The address is given in lower case and printed in upper case.
    void macWithFlowControlBytes()
    {
        // 0x11 and 0x13 are XON and XOFF: the line must pass them through.
        ChipProcess chip;
        QVERIFY(chip.start({"--chip", "esp32s3", "--mac", "24:0a:c4:11:13:10"}));

        const Run result = run(FERROLIN_BINARY, {"-p", chip.port(), "erase_flash", "ignored"});

        QCOMPARE(result.lines, QStringList({"Connecting to " + chip.port(), "Found esp32s3",
                                            "ESP MAC: \"24:0A:C4:11:13:10\""}));
        QCOMPARE(result.status, 0);
    }

    // PORT, ODD, FOUR and TWO_SECTORS are placeholders that jobOutcomes() fills in. The expected
    // lines may use only PORT and ODD, as the others are replaced in the arguments alone. The
    // status of a failed job follows its error: 1 for FAIL, 2 for TIMEOUT, 5 for INVALID_PARAM, 7
    // for UNSUPPORTED_CHIP, 8 for UNSUPPORTED_FUNC and 9 for INVALID_RESPONSE.
    void jobOutcomes_data()
    {
        QTest::addColumn<QStringList>("chip_options");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("lines");
        // The chip named on the command line is compared with the one that answers, and a mismatch
        // stops the job before a "Found" line.
        QTest::newRow("another chip than chosen")
            << QStringList{"--chip", "esp32s3"}
            << QStringList{"--chip", "esp32", "--port", "PORT", "erase_flash"} << 9
            << QStringList{"Connecting to PORT", "Selected target esp32 , but found esp32s3",
                           "Cannot connect to target (ESP_LOADER_ERROR_INVALID_RESPONSE)"};
        // A port that opens but stays silent ends in a timeout, status 2, in contrast to the next
        // row, where the port itself fails with status 1.
        QTest::newRow("no chip answers")
            << QStringList{"--chip", "esp32s3", "--silent"}
            << QStringList{"--port", "PORT", "erase_flash"} << 2
            << QStringList{"Connecting to PORT",
                           "Cannot connect to target (ESP_LOADER_ERROR_TIMEOUT)"};
        // The empty chip options mean that no chip is started, since this row names a port that
        // does not exist.
        QTest::newRow("port cannot be opened")
            << QStringList() << QStringList{"--port", "/nonexistent/tty", "erase_flash"} << 1
            << QStringList{"Connecting to /nonexistent/tty",
                           "Cannot open /nonexistent/tty: no such device",
                           "Cannot connect to target (ESP_LOADER_ERROR_FAIL)"};
        // The device is there and free; only the speed is refused. The message must therefore name
        // the speed and not claim a missing or busy port.
        QTest::newRow("speed the port refuses")
            << QStringList{"--chip", "esp32s3"}
            << QStringList{"--baud", "0", "--port", "PORT", "erase_flash"} << 1
            << QStringList{"Connecting to PORT",
                           "Cannot open PORT: the port does not accept the speed of 0 baud",
                           "Cannot connect to target (ESP_LOADER_ERROR_FAIL)"};
        // The ESP8266 ROM knows no security information: its refusal is expected and goes to
        // the trace only.
        QTest::newRow("ESP8266 keeps the speed")
            << QStringList{"--chip", "esp8266"}
            << QStringList{"--no-stub", "--port", "PORT", "write_flash", "0x10000", "TWO_SECTORS"}
            << 0
            << QStringList{"Connecting to PORT",
                           "Found esp8266",
                           "Flash will be erased from 0x10000 to 0x11fff",
                           "Writing at 0x10400... (12%)",
                           "Writing at 0x10800... (25%)",
                           "Writing at 0x10c00... (37%)",
                           "Writing at 0x11000... (50%)",
                           "Writing at 0x11400... (62%)",
                           "Writing at 0x11800... (75%)",
                           "Writing at 0x11c00... (87%)",
                           "Writing at 0x12000... (100%)",
                           "Hard resetting via RTS pin...",
                           "Done"};
        // There is no "Changing baud rate" line, because a speed given by the user is kept. The
        // four bytes still cost a whole sector, and the single block ends at 0x10004.
        QTest::newRow("explicit speed is never raised")
            << QStringList{"--chip", "esp32s3"}
            << QStringList{"--baud", "115200",      "--after", "no_reset", "--port",
                           "PORT",   "write_flash", "0x10000", "FOUR"}
            << 0
            << QStringList{"Connecting to PORT",
                           "Found esp32s3",
                           "Flash will be erased from 0x10000 to 0x10fff",
                           "Writing at 0x10004... (100%)",
                           "Verified 4 bytes at 0x10000",
                           "Done"};
        // Differs from a normal run on this chip just by the missing "Verified" line; speed change
        // and reset stay.
        QTest::newRow("no digest check asked for")
            << QStringList{"--chip", "esp32s3"}
            << QStringList{"--no-verify", "--port", "PORT", "write_flash", "0x10000", "FOUR"} << 0
            << QStringList{"Connecting to PORT",
                           "Found esp32s3",
                           "Changing baud rate to 460800",
                           "Flash will be erased from 0x10000 to 0x10fff",
                           "Writing at 0x10004... (100%)",
                           "Hard resetting via RTS pin...",
                           "Done"};
        // The plain ESP8266 row has no "Verified" line; asking with --verify adds it between the
        // last block and the reset. Each 1024 bytes of 8192 are 12.5 %, rounded down to 12, 37, 62
        // and 87 at the odd blocks.
        QTest::newRow("the ESP8266 ROM, without a digest, reads back when asked")
            << QStringList{"--chip", "esp8266"}
            << QStringList{"--verify",    "--no-stub", "--port",     "PORT",
                           "write_flash", "0x10000",   "TWO_SECTORS"}
            << 0
            << QStringList{"Connecting to PORT",
                           "Found esp8266",
                           "Flash will be erased from 0x10000 to 0x11fff",
                           "Writing at 0x10400... (12%)",
                           "Writing at 0x10800... (25%)",
                           "Writing at 0x10c00... (37%)",
                           "Writing at 0x11000... (50%)",
                           "Writing at 0x11400... (62%)",
                           "Writing at 0x11800... (75%)",
                           "Writing at 0x11c00... (87%)",
                           "Writing at 0x12000... (100%)",
                           "Verified 8192 bytes at 0x10000",
                           "Hard resetting via RTS pin...",
                           "Done"};
        // Without --no-stub the connection fails before a "Found" line, and the hint follows the
        // error so that the user learns which option helps.
        QTest::newRow("the empty stub of an ESP8266 gets the no-stub hint")
            << QStringList{"--chip", "esp8266"}
            << QStringList{"--port", "PORT", "write_flash", "0x10000", "FOUR"} << 2
            << QStringList{"Connecting to PORT", "Error: INVALID_COMMAND",
                           "Cannot connect to target (ESP_LOADER_ERROR_TIMEOUT)",
                           "The esp8266 has no flasher stub: give --no-stub to talk to its ROM "
                           "bootloader"};
        // The chip is recognised, so the failure belongs to the MAC read alone. Its code 7 appears
        // in the message and again as the exit status, with a second line that explains it.
        QTest::newRow("MAC read refused by an ESP8266")
            << QStringList{"--chip", "esp8266"}
            << QStringList{"--no-stub", "--port", "PORT", "erase_flash"} << 7
            << QStringList{"Connecting to PORT", "Found esp8266", "Failed to read MAC, err = 7",
                           "The chip's MAC address cannot be read this way "
                           "(ESP_LOADER_ERROR_UNSUPPORTED_CHIP)"};
        // The chip reports its security flags while the connection is made, so the job ends with
        // an explanation and no "Found" line, before the MAC is read.
        QTest::newRow("chip in secure download mode")
            << QStringList{"--chip", "esp32s3", "--security-flags", "4"}
            << QStringList{"--port", "PORT", "erase_flash"} << 8
            << QStringList{"Connecting to PORT",
                           "The chip is in secure download mode: it refuses the register access "
                           "and the flasher stub that this program needs",
                           "Cannot connect to target (ESP_LOADER_ERROR_UNSUPPORTED_FUNC)"};
        // The reset mode is checked as soon as the chip is known, ahead of the speed change and
        // the erase. A check after the write would leave a flashed chip that could not be reset as
        // asked.
        QTest::newRow("watchdog reset asked of a chip without one")
            << QStringList{"--chip", "esp32"}
            << QStringList{"--after",     "watchdog_reset", "--port", "PORT",
                           "write_flash", "0x10000",        "FOUR"}
            << 8
            << QStringList{"Connecting to PORT", "Found esp32",
                           "The RTC watchdog reset (--after watchdog_reset) is not available on "
                           "the esp32; it works on the esp32s2 and esp32s3",
                           "Cannot connect to target (ESP_LOADER_ERROR_UNSUPPORTED_FUNC)"};
        // The chip is told to fail one command. It is still found, and the error code 9 becomes
        // the exit status; the explanation given for an ESP8266 must not appear, since this chip's
        // address can be read in principle.
        QTest::newRow("MAC read that fails")
            << QStringList{"--chip", "esp32s3", "--fail-opcode", "0x0a"}
            << QStringList{"--port", "PORT", "erase_flash"} << 9
            << QStringList{"Connecting to PORT", "Found esp32s3", "Error: COMMAND_FAILED",
                           "Failed to read MAC, err = 9"};
        // As a single image this goes through the same refusal as in
        // laterRefusedImageLeavesTheFlash(), here with the whole output compared, including the
        // speed change before it.
        QTest::newRow("image size not a multiple of 4")
            << QStringList{"--chip", "esp32s3"}
            << QStringList{"--port", "PORT", "write_flash", "0x10000", "ODD"} << 5
            << QStringList{"Connecting to PORT",
                           "Found esp32s3",
                           "Changing baud rate to 460800",
                           "ODD: size 1001 is not a multiple of 4",
                           "Flash will be erased from 0x10000 to 0x10fff",
                           "Erasing flash failed (ESP_LOADER_ERROR_INVALID_PARAM)",
                           "Flash failed (ESP_LOADER_ERROR_INVALID_PARAM)",
                           "Flash failed"};
    }

    // Compares complete output and status for one row. The files are written for each row, whether
    // its arguments name them or not.
    void jobOutcomes()
    {
        QFETCH(QStringList, chip_options);
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QStringList, lines);
        ChipProcess chip;
        // A row without chip options names its own port, so the chip stays unstarted and its port
        // is not used in the arguments.
        if (!chip_options.isEmpty())
            QVERIFY(chip.start(chip_options));
        const QString odd = write_file(_folder, "odd.bin", pattern(1001, 7));
        arguments = replaced(replaced(arguments, "ODD", odd), "FOUR",
                             write_file(_folder, "four.bin", "\x01\x02\x03\x04"));
        arguments = replaced(arguments, "TWO_SECTORS",
                             write_file(_folder, "two_sectors.bin", pattern(8192, 3)));

        const Run result = run(FERROLIN_BINARY, replaced(arguments, "PORT", chip.port()));

        // The same port and path are put into the expected lines as into the arguments, since both
        // differ from run to run.
        QCOMPARE(result.lines, replaced(replaced(lines, "PORT", chip.port()), "ODD", odd));
        QCOMPARE(result.status, status);
    }

    // Each row holds what follows write_flash on the command line; FILE stands for a valid
    // four-byte image. Rows with a bad second pair keep the first one valid, so they show that all
    // pairs are checked before the port is used.
    void argumentErrors_data()
    {
        const QString pairs = "write_flash: error: argument <address> <filename>: Must be pairs "
                              "of an address and the binary filename to write there";
        const QString address = "write_flash: error: argument <address> <filename>: Address "
                                "\"%1\" must be a number";
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("no pairs") << QStringList() << pairs;
        // The pair behind the option is valid, so the chip name is the one thing that can be
        // refused.
        QTest::newRow("chip name not in the list")
            << QStringList{"--chip", "esp33", "0x0", "FILE"}
            << "error: Chip \"esp33\" is none of esp8266, esp32, esp32s2, esp32c3, esp32s3, "
               "esp32c2, esp32c5, esp32h2, esp32c6, esp32p4, auto";
        QTest::newRow("speed that is no number") << QStringList{"--baud", "fast", "0x0", "FILE"}
                                                 << "error: Baud rate \"fast\" must be a number";
        QTest::newRow("address without file") << QStringList{"0x0"} << pairs;
        // Three arguments cannot form pairs. The bad address and the missing file among them must
        // not be reported, because counting comes first.
        QTest::newRow("pairs counted before addresses")
            << QStringList{"0x1g", "missing.bin", "0x0"} << pairs;
        QTest::newRow("bad hexadecimal digit")
            << QStringList{"0x1g", "FILE"} << address.arg("0x1g");
        // The "--" ends the options; without it "-1" would be read as an option and not as an
        // address.
        QTest::newRow("negative") << QStringList{"--", "-1", "FILE"} << address.arg("-1");
        // 4294967296 is 2^32, one more than the largest address that fits 32 bits.
        QTest::newRow("above 32 bits")
            << QStringList{"4294967296", "FILE"} << address.arg("4294967296");
        // Files under /proc count as regular files and report a size of zero, so neither the file
        // type nor the reported size reveals the problem. The program has to notice while reading,
        // and stop.
        QTest::newRow("file that reads on forever")
            << QStringList{"0x0", "FILE", "0x1000", "/proc/self/pagemap"}
            << "write_flash: error: argument <address> <filename>: File \"/proc/self/pagemap\" "
               "is larger than any flash";
        QTest::newRow("missing file in the second pair")
            << QStringList{"0x0", "FILE", "0x1000", "missing.bin"}
            << "write_flash: error: argument <address> <filename>: No such file or directory: "
               "\"missing.bin\"";
        // Opening a named pipe for reading waits until somebody opens it for writing, so the type
        // has to be checked before the file is opened, or the run would hang.
        QTest::newRow("named pipe, which would block")
            << QStringList{"0x0", "FILE", "0x1000", "pipe.bin"}
            << "write_flash: error: argument <address> <filename>: Not a regular file: "
               "\"pipe.bin\"";
        QTest::newRow("device") << QStringList{"0x0", "/dev/zero"}
                                << "write_flash: error: argument <address> <filename>: Not a "
                                   "regular file: \"/dev/zero\"";
        QTest::newRow("empty file in the second pair")
            << QStringList{"0x0", "FILE", "0x1000", "empty.bin"}
            << "write_flash: error: argument <address> <filename>: Empty file: \"empty.bin\"";
    }

    // Runs in the temporary folder because the rows use relative names such as "pipe.bin", and the
    // messages repeat them as they were given.
    void argumentErrors()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        QuietLine line;
        QVERIFY(!line.device().isEmpty());
        arguments =
            replaced(arguments, "FILE", write_file(_folder, "four.bin", "\x01\x02\x03\x04"));
        QVERIFY(!write_file(_folder, "empty.bin", {}).isEmpty());
        const QString pipe = _folder.filePath("pipe.bin");
        // The folder outlives a single row, and mkfifo() fails if the name is taken, so an
        // existing pipe is accepted. The owner may read and write it, which keeps a lack of
        // permission from being the reason for the refusal.
        QVERIFY(QFileInfo::exists(pipe) ||
                mkfifo(QFile::encodeName(pipe).constData(), S_IRUSR | S_IWUSR) == 0);

        const Run result =
            run(FERROLIN_BINARY, QStringList{"--port", line.device(), "write_flash"} << arguments,
                _folder.path());

        // The message has to be the only line: no "Connecting" before it and no usage text after
        // it.
        QCOMPARE(result.lines, QStringList{message});
        QCOMPARE(result.status, 255);
        QVERIFY(line.received_nothing());
    }

    // The search tries the ports of known identities first, in the table's order (bridges, then
    // the chips' own ports), and names a port another program holds before going on.
    void searchTriesKnownPortsFirst()
    {
        // Has no identity in the port list. It is listed first, so a search in plain list order
        // would begin here; its silence at the end shows that it was never tried.
        QuietLine unknown;
        QVERIFY(!unknown.device().isEmpty());
        ChipProcess held_chip;
        QVERIFY(held_chip.start({"--chip", "esp32s3"}));
        // The test process itself plays the other program, hence its own name and process number
        // in the expected message. The port stays open until the test function returns, which
        // covers the whole run.
        QSerialPort holder(held_chip.port());
        QVERIFY(holder.open(QIODevice::ReadWrite));
        ChipProcess chip;
        QVERIFY(chip.start({"--chip", "esp32s3"}));
        // The list runs unknown, chip, held, while the expected order is held, then chip: the
        // identity given to the held port is that of a USB-serial bridge, which ranks before a
        // chip's own port.
        const QString ports = QString("%1,%2=303A:1001,%3=10C4:EA60")
                                  .arg(unknown.device(), chip.port(), held_chip.port());

        const Run result =
            run(FERROLIN_TESTPORTS_BINARY, {"erase_flash"}, {}, search_finding(ports));

        QCOMPARE(result.lines,
                 QStringList({"Found 3 serial ports", "Connecting to " + held_chip.port(),
                              QString("Cannot open %1: busy; another program holds it (tst_job, "
                                      "process %2)")
                                  .arg(held_chip.port())
                                  .arg(getpid()),
                              "Connecting to " + chip.port(), "Found esp32s3",
                              "ESP MAC: \"24:0A:C4:5E:6A:7C\""}));
        QCOMPARE(result.status, 0);
        QVERIFY(unknown.received_nothing());
    }

    // With the port named by the user there is nothing else to try, so the same message that the
    // search passes over is followed by a failed connection and status 1.
    void busyPortNamesItsHolder()
    {
        ChipProcess chip;
        QVERIFY(chip.start({"--chip", "esp32s3"}));
        QSerialPort holder(chip.port());
        QVERIFY(holder.open(QIODevice::ReadWrite));

        const Run result = run(FERROLIN_BINARY, {"--port", chip.port(), "erase_flash"});

        QCOMPARE(result.lines,
                 QStringList({"Connecting to " + chip.port(),
                              QString("Cannot open %1: busy; another program holds it (tst_job, "
                                      "process %2)")
                                  .arg(chip.port())
                                  .arg(getpid()),
                              "Cannot connect to target (ESP_LOADER_ERROR_FAIL)"}));
        QCOMPARE(result.status, 1);
    }

    // Takes the rights to the device away and expects a message that names the group to join. It
    // works both as an ordinary user and as root, with a different way of being refused in each
    // case.
    void deniedPortNamesTheGroupThatMayOpenIt()
    {
        // File modes do not stop the administrator: as root, the program runs as nobody.
        const bool root = geteuid() == 0;
        // An ordinary user may hand a file only to a group of their own, so the own group is used
        // there. The result may lie in static storage that another group lookup overwrites, so
        // none may come before the last use of `owner`.
        const group* owner = root ? getgrnam("dialout") : getgrgid(getgid());
        QVERIFY(owner);
        const QString group = owner->gr_name;
        QuietLine line;
        const QByteArray device = line.device().toLocal8Bit();
        QVERIFY(!device.isEmpty());
        // A user id of -1 leaves the owner unchanged.
        QCOMPARE(chown(device.constData(), static_cast<uid_t>(-1), owner->gr_gid), 0);
        // Only the group may read and write. An ordinary user is refused even as a member of that
        // group, because for the owner of a file the owner bits alone count, and they are empty.
        // As root, the program runs under another account outside the group and falls under the
        // equally empty bits for others.
        QCOMPARE(chmod(device.constData(), S_IRGRP | S_IWGRP), 0);
        const QStringList arguments = {"--port", line.device(), "erase_flash"};

        // A copy of the program where nobody may run it, whatever folder the build lies in.
        QTemporaryDir open_folder;
        const QString copy = open_folder.filePath("ferrolin");
        QVERIFY(QFile::copy(FERROLIN_BINARY, copy));
        // A temporary folder is created for its owner alone. Without read and execute rights for
        // others, the account the program is switched to could neither enter the folder nor run
        // the copy.
        QVERIFY(QFile::setPermissions(open_folder.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                              QFile::ExeOwner | QFile::ReadOther |
                                                              QFile::ExeOther));

        // Clearing the supplementary groups matters as much as the new user id: if root belonged
        // to the group of the device, the program would keep that membership and open the port.
        // The working folder is one that the other account may enter.
        const Run result =
            root ? run("setpriv",
                       QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", copy} +
                           arguments,
                       open_folder.path())
                 : run(copy, arguments, open_folder.path());

        // The marker %2 occurs twice and both get the group name; $USER is literal text for the
        // user's shell.
        const QString denied =
            QString("Cannot open %1: permission denied; the device belongs to the group %2: add "
                    "this account to it (sudo usermod -a -G %2 $USER) and log in again")
                .arg(line.device(), group);
        QVERIFY2(result.lines.contains(denied), qPrintable(result.lines.join('\n')));
        QCOMPARE(result.lines.last(), QString("Cannot connect to target (ESP_LOADER_ERROR_FAIL)"));
        QCOMPARE(result.status, 1);
        QVERIFY(line.received_nothing());
    }

    // None of the ports has an identity, so they are tried as listed. The silent one costs no
    // error line, the search stops at the second, and the different chip types and MAC addresses
    // tell which one answered.
    void searchTakesTheFirstAnsweringPort()
    {
        ChipProcess silent;
        ChipProcess second;
        ChipProcess third;
        QVERIFY(silent.start({"--chip", "esp32s3", "--silent"}));
        QVERIFY(second.start({"--chip", "esp32c3", "--mac", "02:00:00:00:00:02"}));
        QVERIFY(third.start({"--chip", "esp32s3", "--mac", "02:00:00:00:00:03"}));

        const Run result =
            run(FERROLIN_TESTPORTS_BINARY, {"erase_flash"}, {},
                search_finding(silent.port() + "," + second.port() + "," + third.port()));

        QCOMPARE(result.lines,
                 QStringList({"Found 3 serial ports", "Connecting to " + silent.port(),
                              "Connecting to " + second.port(), "Found esp32c3",
                              "ESP MAC: \"02:00:00:00:00:02\""}));
        QCOMPARE(result.status, 0);
    }

    // An empty search is reported with its count and ends as a failed connection, not as a success
    // with nothing to do.
    void searchWithoutPorts()
    {
        const Run result = run(FERROLIN_TESTPORTS_BINARY, {"erase_flash"}, {}, search_finding({}));

        QCOMPARE(result.lines, QStringList({"Found 0 serial ports",
                                            "Cannot connect to target (ESP_LOADER_ERROR_FAIL)"}));
        QCOMPARE(result.status, 1);
    }

    // A silent chip makes the trace predictable: it holds nothing but repeated requests, so the
    // complete file can be compared.
    void traceOfUnansweredSynchronisation()
    {
        QFile::remove(trace_path);
        ChipProcess chip;
        QVERIFY(chip.start({"--chip", "esp32s3", "--silent"}));

        const Run result =
            run(FERROLIN_TESTPORTS_BINARY, {"--trace", "--port", chip.port(), "erase_flash"});

        QCOMPARE(result.status, 2);
        // One SYNC request in its frame: c0 at both ends, then 00 for a request, 08 for the
        // command and the length 24 00, which is 36 bytes. That is the four bytes 07 07 12 20 and
        // 32 times 55.
        QString sync = "c0 00 08 24 00 00 00 00 00 07 07 12 20 ";
        sync += QString("55 ").repeated(32) + "c0 ";
        QFile trace(trace_path);
        QVERIFY(trace.open(QIODevice::ReadOnly));
        // Ten attempts stand under a single heading because a new one is written only when the
        // direction changes, and no answer ever comes.
        QCOMPARE(QString::fromLatin1(trace.readAll()), "\n--- WRITE ---\n" + sync.repeated(10));
    }

    // The trace is on disk as the exchange goes: a run killed while it waits for an answer
    // keeps the request it sent.
    void traceOfAKilledRun()
    {
        QFile::remove(trace_path);
        ChipProcess chip;
        QVERIFY(chip.start({"--chip", "esp32s3", "--silent"}));
        // Started directly, since the test has to act while the program is still running.
        QProcess process;
        process.start(FERROLIN_TESTPORTS_BINARY, {"--trace", "--port", chip.port(), "erase_flash"});
        QVERIFY(process.waitForStarted());
        // Ten synchronisation attempts take more than two seconds; the first one is out.
        QVERIFY(!process.waitForFinished(killed_after_ms));
        // A killed process cannot flush its buffers, so what the file holds afterwards had already
        // been handed to the system. Waiting for the end comes before reading, so that nothing is
        // added meanwhile.
        process.kill();
        process.waitForFinished();

        QFile trace(trace_path);
        QVERIFY(trace.open(QIODevice::ReadOnly));
        // Only the beginning is compared: how many further attempts fit into the time before the
        // kill is not fixed.
        const QString sync =
            "c0 00 08 24 00 00 00 00 00 07 07 12 20 " + QString("55 ").repeated(32) + "c0 ";
        QVERIFY(QString::fromLatin1(trace.readAll()).startsWith("\n--- WRITE ---\n" + sync));
    }

    // The ROM of an ESP32 refuses the security query; in a job that succeeds that is no error,
    // and the trace keeps it.
    void refusedSecurityQueryGoesToTheTrace()
    {
        QFile::remove(trace_path);
        ChipProcess chip;
        QVERIFY(chip.start({"--chip", "esp32"}));

        const Run result =
            run(FERROLIN_TESTPORTS_BINARY, {"--trace", "--port", chip.port(), "erase_flash"});

        QCOMPARE(result.status, 0);
        // Joining the matches into one string makes a failure show the offending lines and not
        // just their number.
        QCOMPARE(result.lines.filter("Error").join('\n'), QString());
        // In the frame searched for below, the length 04 00 counts the four status bytes 01 05 00
        // 00 in front of the closing c0.
        QFile trace(trace_path);
        QVERIFY(trace.open(QIODevice::ReadOnly));
        // The answer to GET_SECURITY_INFO: failed, INVALID_COMMAND.
        QVERIFY(trace.readAll().contains("c0 01 14 04 00 00 00 00 00 01 05 00 00 c0"));
    }

    // Checks the layout of the trace over a real conversation, where the exact bytes are not
    // compared but the alternation of headings and byte lines is.
    void traceOfAnExchangeAlternatesDirections()
    {
        QFile::remove(trace_path);
        ChipProcess chip;
        QVERIFY(chip.start({"--chip", "esp32s3"}));

        const Run result = run(FERROLIN_TESTPORTS_BINARY,
                               {"-t", "--no-stub", "--port", chip.port(), "erase_flash"});

        QCOMPARE(result.status, 0);
        QFile trace(trace_path);
        QVERIFY(trace.open(QIODevice::ReadOnly));
        // The text begins with a line break, so the first part is empty and has to be kept: it
        // puts headings at odd and bytes at even positions.
        const QStringList sections =
            QString::fromLatin1(trace.readAll()).split('\n', Qt::KeepEmptyParts);
        // An empty first line, then header and bytes in turn, starting with a write.
        QVERIFY(sections.size() > 4);
        QCOMPARE(sections[0], QString());
        // Positions 1, 5, 9 give i % 4 == 1 and are writes; 3, 7, 11 are reads. The condition i +
        // 1 < size keeps the access to the byte line behind a heading inside the list.
        for (int i = 1; i + 1 < sections.size(); i += 2) {
            QCOMPARE(sections[i], QString(i % 4 == 1 ? "--- WRITE ---" : "--- READ ---"));
            QVERIFY2(QRegularExpression("^([0-9a-f]{2} )+$").match(sections[i + 1]).hasMatch(),
                     qPrintable(sections[i + 1]));
        }
        // The first answer is a SYNC response frame.
        QVERIFY(sections[4].startsWith("c0 01 08 "));
    }

    // A trace that cannot be written must not stop the job: a message is printed between
    // "Connecting" and "Found", and the run still succeeds.
    void traceFileThatCannotBeCreated()
    {
        // A file left by another test would keep the folder from being created. The folder then
        // occupies the path, so opening it as a file for writing fails, even for root.
        QFile::remove(trace_path);
        QVERIFY(QDir().mkpath(trace_path));
        ChipProcess chip;
        QVERIFY(chip.start({"--chip", "esp32s3", "--mac", "02:00:00:00:00:01"}));

        const Run result =
            run(FERROLIN_TESTPORTS_BINARY, {"--trace", "--port", chip.port(), "erase_flash"});
        // Removed before the comparisons, because a failing one returns at once and would leave
        // the folder in the way of the other trace tests, whose QFile::remove() does not delete
        // folders.
        QDir().rmdir(trace_path);

        QCOMPARE(result.lines, QStringList({"Connecting to " + chip.port(),
                                            "Cannot create the trace file " + trace_path +
                                                " - going on without a byte trace",
                                            "Found esp32s3", "ESP MAC: \"02:00:00:00:00:01\""}));
        QCOMPARE(result.status, 0);
    }

private:
    // Shared by all tests of the object and deleted with it. Files stay between tests and rows, so
    // a name used twice refers to the same file.
    QTemporaryDir _folder;
};

// Runs the tests with a core application, without a display. The include behind it is needed
// because a class with Q_OBJECT is defined in this source file and its generated code has to be
// compiled along with it.
QTEST_GUILESS_MAIN(TestJob)
#include "tst_job.moc"
