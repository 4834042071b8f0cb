/*
 * Runs the ferrolin program as a separate process against a simulated chip and compares its
 * printed lines, its exit status and the files or flash it leaves with what each command must
 * give. Before each row, init makes a new folder and a 256 KiB flash image, which chipOptions
 * hands to the chip. The expected flash or dump is then computed from that same image in _flash,
 * so a byte changed outside the asked range shows up as well. Argument errors run against a silent
 * pseudo-terminal instead, to show that they are found before anything is sent.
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
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// Bounds each single wait in readCutOffByAVanishingChipLeavesNoFile, which drives its QProcess by
// hand. The loop there starts a new wait after every piece of output, so the loop as a whole may
// last longer.
constexpr int run_timeout_ms = 60000;
// 0x40000 is 262144 bytes, the same size as the 256KB in small_flash. The two must change
// together, and with them the expected messages that name 0x40000 or 262144 bytes.
constexpr int flash_256k = 0x40000;
const QStringList small_flash = {"--chip", "esp32s3", "--flash-size", "256KB"};
// What a run on the esp32s3 prints before its command starts. PORT is a placeholder: the chip's
// port is known only once the chip runs, so each test passes these lines through replaced() before
// comparing.
const QStringList connected = {"Connecting to PORT", "Found esp32s3",
                               "Changing baud rate to 460800"};
// The last two lines of a command that succeeded. The rows for failing commands leave them out, so
// a run that fails and still prints Done does not pass.
const QStringList reset_and_done = {"Hard resetting via RTS pin...", "Done"};

} // namespace

// A slot ending in _data fills the table for the slot of the same name, which runs once for each
// row. QFETCH finds a column by its name and type, so renaming or retyping a column means changing
// both slots.
class TestFlashCommands : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each row, not just once for each slot. Files from an earlier row,
    // such as a dump.bin, are therefore gone, which the tests that list the folder's files depend
    // on.
    void init()
    {
        // Replacing the value destroys the previous QTemporaryDir, which deletes its folder,
        // before the new one is made.
        _folder.emplace();
        QVERIFY(_folder->isValid());
        // The fixed seed gives the same flash in each row, so a failure can be repeated.
        _flash = pattern(flash_256k, 0xF1A5);
        // The image must be on disk before a test starts its chip, since chipOptions passes this
        // path to --load-flash.
        QVERIFY(!write_file(_folder->filePath("initial-flash.bin"), _flash).isEmpty());
    }

    void readFlash_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("size");
        QTest::addColumn<int>("length");
        QTest::addColumn<QStringList>("progress");
        // This row and the next ask for the same range in different notations: 0x1001 is 4097 and
        // 101 is 0x65. Both end at 4198, which is 0x1066, the address in the progress line.
        QTest::newRow("stub, unaligned start and length")
            << QStringList() << "0x1001"
            << "101" << 101 << QStringList{"Reading at 0x1066... (100%)"};
        QTest::newRow("ROM, unaligned start and length")
            << QStringList{"--no-stub"} << "4097"
            << "0x65" << 101 << QStringList{"Reading at 0x1066... (100%)"};
        // From 0x10000 to the end at 0x40000 there are 0x30000 bytes, reported in three steps of
        // 0x10000. One third and two thirds are rounded down, to 33% and 66%.
        QTest::newRow("stub, to the end of the flash in several pieces")
            << QStringList() << "0x10000"
            << "all" << 0x30000
            << QStringList{"Reading at 0x20000... (33%)", "Reading at 0x30000... (66%)",
                           "Reading at 0x40000... (100%)"};
        QTest::newRow("ROM, to the end of the flash")
            << QStringList{"--no-stub"} << "0x30000"
            << "all" << 0x10000 << QStringList{"Reading at 0x40000... (100%)"};
    }

    void readFlash()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, address);
        QFETCH(QString, size);
        QFETCH(int, length);
        QFETCH(QStringList, progress);
        ChipProcess chip;
        QVERIFY(chip.start(chipOptions()));

        // The dump is given as a bare name and the folder as the directory to run in, so the
        // message shows "dump.bin" without a path that changes from run to run.
        const Run result = run(FERROLIN_BINARY,
                               QStringList(options) << "-p" << chip.port() << "read_flash"
                                                    << address << size << "dump.bin",
                               _folder->path());

        // Base 0 takes the notation from the text, so both "0x1001" and "4097" give 4097. The
        // message below expects the address in hex whichever way it was typed.
        const uint32_t start = address.toUInt(nullptr, 0);
        QStringList expected = connected;
        expected << progress
                 << QString("Read %1 bytes at 0x%2 into dump.bin").arg(length).arg(start, 0, 16)
                 << reset_and_done;
        QCOMPARE(result.lines, replaced(expected, "PORT", chip.port()));
        QCOMPARE(result.status, 0);
        // The output lines alone would not show wrong data, so the file is compared with the slice
        // of the image that was asked for. For "all" the length column holds the number of bytes
        // up to the end, such as 0x30000 from 0x10000.
        QCOMPARE(read_file(_folder->filePath("dump.bin")), _flash.mid(start, length));
    }

    void failedReadKeepsTheOldFile_data()
    {
        QTest::addColumn<QStringList>("chip_options");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("lines");
        // With --corrupt-md5 the data arrives but the digest does not fit it, so the read fails at
        // its very end, when a careless program would already have replaced the old file.
        QTest::newRow("stub's read stream with a wrong digest")
            << QStringList{"--corrupt-md5"} << QStringList{"read_flash", "0", "4096"} << 4
            << QStringList{"Reading flash failed (ESP_LOADER_ERROR_INVALID_MD5)"};
        // Here the 100% line comes before the error, because the bytes are all read before they
        // are compared with the chip's digest.
        QTest::newRow("ROM reads that the chip's digest contradicts")
            << QStringList{"--corrupt-md5"} << QStringList{"--no-stub", "read_flash", "0", "4096"}
            << 4
            << QStringList{"Reading at 0x1000... (100%)",
                           "The bytes read do not match the chip's digest of the flash",
                           "Reading flash failed (ESP_LOADER_ERROR_INVALID_MD5)"};
        // 0x3f000 plus 0x1001 bytes ends one byte too far: the last address is 0x40000, while the
        // flash ends at 0x3ffff. Messages name the last address of the range, not the one after
        // it.
        QTest::newRow("range past the end of the flash")
            << QStringList() << QStringList{"read_flash", "0x3f000", "0x1001"} << 3
            << QStringList{"Reading flash: 0x3f000 to 0x40000 lies outside the flash of "
                           "0x40000 bytes",
                           "Reading flash failed (ESP_LOADER_ERROR_IMAGE_SIZE)"};
        // At 0x40000 "all" leaves no bytes to read. That is refused as a range outside the flash,
        // with status 3, rather than giving an empty file.
        QTest::newRow("all from the end of the flash")
            << QStringList() << QStringList{"read_flash", "0x40000", "all"} << 3
            << QStringList{"Reading flash: 0x40000 to 0x40000 lies outside the flash of "
                           "0x40000 bytes",
                           "Reading flash failed (ESP_LOADER_ERROR_IMAGE_SIZE)"};
    }

    void failedReadKeepsTheOldFile()
    {
        QFETCH(QStringList, chip_options);
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QStringList, lines);
        ChipProcess chip;
        QVERIFY(chip.start(chipOptions() << chip_options));
        // The file must exist before the run: the test is about what a failed read does to a dump
        // that is already there.
        const QString dump = write_file(_folder->filePath("dump.bin"), "older dump");

        const Run result =
            run(FERROLIN_BINARY, QStringList{"-p", chip.port()} << arguments << "dump.bin",
                _folder->path());

        QCOMPARE(result.lines, replaced(connected, "PORT", chip.port()) << lines);
        QCOMPARE(result.status, status);
        QCOMPARE(read_file(dump), QByteArray("older dump"));
        // The listing is sorted by name, so the expected names stand in that order. A partly
        // written dump left under another name would add an entry and fail the comparison.
        QCOMPARE(QDir(_folder->path()).entryList(QDir::Files),
                 QStringList({"dump.bin", "initial-flash.bin"}));
    }

    void readCutOffByAVanishingChipLeavesNoFile()
    {
        ChipProcess chip;
        // The delay keeps the read going long enough for the chip to be stopped in the middle of
        // it. Without it the whole 256 KiB might arrive before the test gets to act.
        QVERIFY(chip.start(chipOptions() << "--latency-ms"
                                         << "1"));
        // Driven through QProcess instead of run(), because the test has to act while the program
        // is still reading.
        QProcess process;
        process.setWorkingDirectory(_folder->path());
        // waitForReadyRead reports on the current read channel only, which is standard output by
        // default. The progress lines come on standard error, so without this the loop below would
        // wait for the wrong stream.
        process.setReadChannel(QProcess::StandardError);
        process.start(FERROLIN_BINARY,
                      {"-p", chip.port(), "--no-stub", "read_flash", "0", "all", "dump.bin"});
        QString output;
        // The text is gathered over all rounds, since one piece of output may end in the middle of
        // a line. The loop also ends when a wait times out or the program exits, as
        // waitForReadyRead then returns false.
        while (!output.contains("Reading at 0x10000") && process.waitForReadyRead(run_timeout_ms))
            output += QString::fromUtf8(process.readAllStandardError());
        // The read has four steps of 0x10000. Seeing the first but not the second means that the
        // chip is stopped with part of the data already received, which is the case to be tested.
        QVERIFY2(!output.contains("Reading at 0x20000"), "the read ended before the chip vanished");

        chip.kill();
        QVERIFY(process.waitForFinished(run_timeout_ms));

        // Collects what was printed after the loop stopped reading, which includes the error
        // itself.
        output += QString::fromUtf8(process.readAllStandardError());
        // Only the start of the error name is compared, so the test does not fix which error a
        // vanished chip leads to.
        QVERIFY2(output.contains("Reading flash failed (ESP_LOADER_ERROR_"), qPrintable(output));
        QVERIFY(!output.contains("Done"));
        QVERIFY(process.exitCode() != 0);
        QCOMPARE(QDir(_folder->path()).entryList(QDir::Files), QStringList{"initial-flash.bin"});
    }

    void verifyFlash_data()
    {
        QTest::addColumn<QStringList>("options");
        // The index of the image to alter before the run, 0 for a.bin or 1 for b.bin; -1 leaves
        // both as they are in the flash.
        QTest::addColumn<int>("changed_image");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("lines");
        const QStringList both_match = {"0x1000: a.bin, 4096 bytes: match",
                                        "0x20001: b.bin, 100 bytes: match"};
        QTest::newRow("stub, both match") << QStringList() << -1 << 0 << both_match;
        QTest::newRow("ROM, both match") << QStringList{"--no-stub"} << -1 << 0 << both_match;
        QTest::newRow("stub, last byte of the second differs")
            << QStringList() << 1 << 4
            << QStringList{"0x1000: a.bin, 4096 bytes: match", "0x20001: b.bin, 100 bytes: differs",
                           "Verification failed: 1 of 2 images differ from the flash"};
        // With the first image wrong, the line for b.bin must still appear: a difference is
        // counted and the comparison goes on to the next image.
        QTest::newRow("ROM, first differs, the second is still compared")
            << QStringList{"--no-stub"} << 0 << 4
            << QStringList{"0x1000: a.bin, 4096 bytes: differs", "0x20001: b.bin, 100 bytes: match",
                           "Verification failed: 1 of 2 images differ from the flash"};
    }

    void verifyFlash()
    {
        QFETCH(QStringList, options);
        QFETCH(int, changed_image);
        QFETCH(int, status);
        QFETCH(QStringList, lines);
        // Both images are cut out of the chip's own flash, so they match unless one is altered
        // below. The second starts at an odd address and is only 100 bytes long, so it fits
        // neither a sector nor a word boundary.
        QByteArray images[] = {_flash.mid(0x1000, 4096), _flash.mid(0x20001, 100)};
        // Inverting all bits is certain to change the byte, whatever it was. It is the last one,
        // so a comparison that stopped short of the image's end would miss it.
        if (changed_image >= 0)
            images[changed_image].back() = static_cast<char>(~images[changed_image].back());
        write_file(_folder->filePath("a.bin"), images[0]);
        write_file(_folder->filePath("b.bin"), images[1]);
        ChipProcess chip;
        QVERIFY(chip.start(chipOptions()));

        // The second address is given in decimal: 131073 is 0x20001, the form the result line
        // prints.
        const Run result = run(FERROLIN_BINARY,
                               QStringList(options) << "-p" << chip.port() << "verify_flash"
                                                    << "0x1000"
                                                    << "a.bin"
                                                    << "131073"
                                                    << "b.bin",
                               _folder->path());

        QStringList expected = connected;
        expected << lines;
        // A difference ends the run with status 4 and without the closing lines.
        if (status == 0)
            expected << reset_and_done;
        QCOMPARE(result.lines, replaced(expected, "PORT", chip.port()));
        QCOMPARE(result.status, status);
    }

    void verifyPastTheFlashComparesNothing()
    {
        write_file(_folder->filePath("a.bin"), _flash.mid(0x1000, 4096));
        // At 0x3fffc only four of these eight bytes fit: the last would lie at 0x40003, past the
        // end at 0x3ffff.
        write_file(_folder->filePath("tail.bin"), QByteArray(8, 'x'));
        ChipProcess chip;
        QVERIFY(chip.start(chipOptions()));

        const Run result =
            run(FERROLIN_BINARY,
                {"-p", chip.port(), "verify_flash", "0x1000", "a.bin", "0x3fffc", "tail.bin"},
                _folder->path());

        // a.bin would match, yet no line for it is expected. The ranges of all images are checked
        // before the first one is compared, so a bad second range stops the command with nothing
        // compared.
        QCOMPARE(result.lines,
                 replaced(connected, "PORT", chip.port())
                     << "Verifying flash: 0x3fffc to 0x40003 lies outside the flash of 0x40000 "
                        "bytes"
                     << "Verifying flash failed (ESP_LOADER_ERROR_IMAGE_SIZE)");
        QCOMPARE(result.status, 3);
    }

    void writeWithVerify_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QStringList>("chip_options");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("tail");
        QTest::newRow("stub") << QStringList() << QStringList() << 0
                              << (QStringList{"Verified 5000 bytes at 0x10000"} << reset_and_done);
        QTest::newRow("ROM") << QStringList{"--no-stub"} << QStringList() << 0
                             << (QStringList{"Verified 5000 bytes at 0x10000"} << reset_and_done);
        // The second --chip comes after the esp32s3 of chipOptions and takes its place. The test
        // repeats the same image, address and messages on this chip.
        QTest::newRow("ESP8266 ROM, read back")
            << QStringList{"--no-stub"} << QStringList{"--chip", "esp8266"} << 0
            << (QStringList{"Verified 5000 bytes at 0x10000"} << reset_and_done);
        // The write itself goes well in this row and only the digest is wrong, so the status is
        // that of a failed verification, 4.
        QTest::newRow("the chip's digest disagrees")
            << QStringList() << QStringList{"--corrupt-md5"} << 4
            << QStringList{"Verification failed: the flash from 0x10000 differs from the image "
                           "written there",
                           "Flash failed (ESP_LOADER_ERROR_INVALID_MD5)", "Flash failed"};
    }

    void writeWithVerify()
    {
        QFETCH(QStringList, options);
        QFETCH(QStringList, chip_options);
        QFETCH(int, status);
        QFETCH(QStringList, tail);
        const QByteArray image = pattern(5000, 5);
        const QString file = write_file(_folder->filePath("app.bin"), image);
        ChipProcess chip;
        QVERIFY(chip.start(chipOptions() << chip_options));

        const Run result =
            run(FERROLIN_BINARY, QStringList(options) << "-p" << chip.port() << "--verify"
                                                      << "write_flash"
                                                      << "0x10000" << file);
        const QByteArray flash = chip.stopAndReadFlash();

        // Only the end of the output is compared, because the lines before it differ between chips
        // and between the stub and the ROM.
        QCOMPARE(result.lines.mid(result.lines.size() - tail.size()), tail);
        // The line just before the tail must be the last progress line, so nothing may be printed
        // between writing and verifying. 5000 is 0x1388, which puts the end of the image at
        // 0x11388.
        QCOMPARE(result.lines.at(result.lines.size() - tail.size() - 1),
                 QString("Writing at 0x11388... (100%)"));
        QCOMPARE(result.status, status);
        // This holds in the failing row too, where the chip reports a false digest over a flash
        // that was written correctly.
        QCOMPARE(flash.mid(0x10000, image.size()), image);
    }

    void erase_data()
    {
        QTest::addColumn<QStringList>("chip_options");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("message");
        // 12288 is 0x3000, three sectors, so the region runs from 0x2000 to 0x4fff. The size is
        // given in decimal and the address in hex, and the message keeps to those forms.
        const QStringList region = {"erase_region", "0x2000", "12288"};
        const QString region_message = "Erased 12288 bytes from 0x2000 to 0x4fff";
        const QString all_message = "Erased the whole flash, 262144 bytes";
        QTest::newRow("stub, region")
            << QStringList() << region << 0x2000 << 0x3000 << region_message;
        QTest::newRow("ROM, region") << QStringList() << (QStringList{"--no-stub"} << region)
                                     << 0x2000 << 0x3000 << region_message;
        // The ESP8266 ROM erases more than asked for where a range crosses a 64 KiB block.
        QTest::newRow("ESP8266 ROM, region across a 64 KiB block")
            << QStringList{"--chip", "esp8266"}
            << QStringList{"--no-stub", "erase_region", "0xe000", "0x4000"} << 0xE000 << 0x4000
            << "Erased 16384 bytes from 0xe000 to 0x11fff";
        // The start and size columns cover the complete image here, so the expected flash is
        // 262144 bytes of 0xff.
        QTest::newRow("stub, whole flash")
            << QStringList() << QStringList{"erase_all"} << 0 << flash_256k << all_message;
        QTest::newRow("ROM, whole flash") << QStringList() << QStringList{"--no-stub", "erase_all"}
                                          << 0 << flash_256k << all_message;
    }

    void erase()
    {
        QFETCH(QStringList, chip_options);
        QFETCH(QStringList, arguments);
        QFETCH(int, start);
        QFETCH(int, size);
        QFETCH(QString, message);
        ChipProcess chip;
        QVERIFY(chip.start(chipOptions() << chip_options));

        const Run result = run(FERROLIN_BINARY, QStringList{"-p", chip.port()} << arguments);
        const QByteArray flash = chip.stopAndReadFlash();

        // The last three lines are the result message and the two closing lines. What comes before
        // them depends on the chip and is not compared.
        QCOMPARE(result.lines.mid(result.lines.size() - 3), QStringList{message} << reset_and_done);
        QCOMPARE(result.status, 0);
        QByteArray expected = _flash;
        // Erased flash reads as 0xff. The rest of the copy keeps the pattern, so the comparison of
        // the whole flash also finds a sector erased too many or too few.
        expected.replace(start, size, QByteArray(size, '\xff'));
        QCOMPARE(flash, expected);
    }

    // A chip that says flash encryption or secure boot is on keeps its flash, byte for byte,
    // unless --force is given; then the command runs as on any other chip.
    void securedChipIsLeftAlone_data()
    {
        QTest::addColumn<QStringList>("security");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("last");
        // The common end of the refusals. It starts with " on:" so that each row can put its own
        // subject and verb before it: "is" for one feature, "are" for both.
        const QString refused = " on: the chip may not start again after a plain write or erase, "
                                "so nothing was changed (--force goes on all the same)";
        // The number of set bits in the counter decides: 1 has one bit set, an odd number, and
        // means on. The row with 3 below has two bits set and means off.
        const QStringList encryption = {"--flash-crypt-cnt", "1"};
        const QStringList secure_boot = {"--security-flags", "1"};
        const QStringList write = {"write_flash", "0x1000", "image.bin"};
        const QStringList erase_region = {"erase_region", "0x1000", "0x1000"};
        QTest::newRow("write, encryption on")
            << encryption << write << "Flash encryption is" + refused;
        QTest::newRow("erase_region, secure boot on")
            << secure_boot << erase_region << "Secure boot is" + refused;
        QTest::newRow("erase_all, both on")
            << (QStringList(encryption) << secure_boot) << QStringList{"erase_all"}
            << "Flash encryption and secure boot are" + refused;
        QTest::newRow("write, both on, forced") << (QStringList(encryption) << secure_boot)
                                                << (QStringList{"--force"} << write) << "Done";
        QTest::newRow("erase_region, encryption on, forced")
            << encryption << (QStringList{"--force"} << erase_region) << "Done";
        // Enabled and disabled again: an even number of counter bits.
        QTest::newRow("write, encryption off again")
            << QStringList{"--flash-crypt-cnt", "3"} << write << "Done";
    }

    void securedChipIsLeftAlone()
    {
        QFETCH(QStringList, security);
        QFETCH(QStringList, arguments);
        QFETCH(QString, last);
        // Exactly one sector long, the same range that the erase_region rows take, so the changed
        // part is 0x1000 to 0x1fff for both commands.
        const QByteArray image = pattern(0x1000, 0x5EC);
        write_file(_folder->filePath("image.bin"), image);
        ChipProcess chip;
        QVERIFY(chip.start(chipOptions() << security));

        const Run result =
            run(FERROLIN_BINARY, QStringList{"-p", chip.port()} << arguments, _folder->path());
        const QByteArray flash = chip.stopAndReadFlash();

        QCOMPARE(result.lines.last(), last);
        // The expected last line also decides the rest: Done means status 0 and a changed flash,
        // and a refusal means status 8 and the flash as it was.
        const bool changed = last == "Done";
        QCOMPARE(result.status, changed ? 0 : 8);
        QByteArray expected = _flash;
        // The command is searched for in the whole list because --force may stand before it. Any
        // other row that ends in Done is taken for the write, so a forced erase_all row would need
        // a branch of its own.
        if (changed && arguments.contains("erase_region"))
            expected.replace(0x1000, 0x1000, QByteArray(0x1000, '\xff'));
        else if (changed)
            expected.replace(0x1000, 0x1000, image);
        QCOMPARE(flash, expected);
    }

    void eraseRegionPastTheFlashErasesNothing()
    {
        ChipProcess chip;
        QVERIFY(chip.start(chipOptions()));

        // Two sectors from 0x3f000 reach to 0x40fff. The first of them lies inside the flash, and
        // the comparison below shows that it is not erased either.
        const Run result =
            run(FERROLIN_BINARY, {"-p", chip.port(), "erase_region", "0x3f000", "0x2000"});
        const QByteArray flash = chip.stopAndReadFlash();

        QCOMPARE(result.lines,
                 replaced(connected, "PORT", chip.port())
                     << "Erasing flash: 0x3f000 to 0x40fff lies outside the flash of 0x40000 bytes"
                     << "Erasing flash failed (ESP_LOADER_ERROR_IMAGE_SIZE)");
        QCOMPARE(result.status, 3);
        QCOMPARE(flash, _flash);
    }

    // The ESP8266 ROM's erase takes one sector more where it is asked for an odd number of them
    // inside a 64 KiB block; that sector is read first and written back, so exactly the asked
    // range changes. Against a flash filled with a pattern, compared whole.
    void esp8266RomChangesOnlyTheAskedRange_data()
    {
        QTest::addColumn<bool>("write");
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("kept"); // the line on the sector read first, or empty
        // The first placeholder takes the offset of the request, the second the sector that the
        // ROM erases in addition.
        const QString kept_line = "The ROM's erase for %1 also takes %2: reading it first and "
                                  "writing it back";
        // The spill is the sector right after the request. For 0x3000 and 0x2ffc bytes the image
        // touches the three sectors up to 0x5fff, so the fourth, from 0x6000, goes with them. It
        // stays empty where no further sector is taken.
        const struct {
            int offset;
            int size;
            QString spill;
        } cases[] = {
            {0x1000, 0x1000, "0x2000 to 0x2fff"},   // one sector
            {0x3000, 0x2ffc, "0x6000 to 0x6fff"},   // three sectors, the last not full
            {0xe000, 0x3000, "0x11000 to 0x11fff"}, // across a 64 KiB block, two left in it
            {0x10000, 0x2000, {}},                  // an even number: nothing more
            {0x3f000, 0x1000, {}},                  // the last sector of the flash
        };
        for (const auto& c : cases) {
            const QString kept =
                c.spill.isEmpty()
                    ? QString()
                    : kept_line.arg(QString::number(c.offset, 16).prepend("0x"), c.spill);
            // An erase takes whole sectors: the sectors the image touches.
            const int sectors = (c.size + 0xfff) / 0x1000 * 0x1000;
            QTest::addRow("write %#x, %#x bytes", c.offset, c.size)
                << true << c.offset << c.size << kept;
            // The erase row uses the size rounded up to whole sectors, 0x3000 for 0x2ffc, since
            // erase_region refuses a size that is not a multiple of 4096. Both rows share the same
            // spill, because they touch the same sectors.
            QTest::addRow("erase %#x, %#x bytes", c.offset, sectors)
                << false << c.offset << sectors << kept;
        }
    }

    void esp8266RomChangesOnlyTheAskedRange()
    {
        QFETCH(bool, write);
        QFETCH(int, offset);
        QFETCH(int, size);
        QFETCH(QString, kept);
        const QByteArray image = pattern(size, 0x8266);
        write_file(_folder->filePath("image.bin"), image);
        ChipProcess chip;
        QVERIFY(chip.start(chipOptions() << "--chip"
                                         << "esp8266"));

        const QString address = QString::number(offset, 16).prepend("0x");
        // write_flash takes its length from the file, while erase_region has to be told the size,
        // here in decimal.
        const QStringList command =
            write ? QStringList{"write_flash", address, "image.bin"}
                  : QStringList{"erase_region", address, QString::number(size)};
        const Run result =
            run(FERROLIN_BINARY, QStringList{"--no-stub", "-p", chip.port()} << command,
                _folder->path());
        const QByteArray flash = chip.stopAndReadFlash();

        QCOMPARE(result.status, 0);
        QCOMPARE(result.lines.last(), QString("Done"));
        QCOMPARE(result.lines.contains(kept), !kept.isEmpty());
        QByteArray expected = _flash;
        // The end of the last sector touched: 0x3000 plus 0x2ffc is 0x5ffc, which rounds up to
        // 0x6000. The start needs no rounding, as each offset in the cases is a sector boundary.
        const int sectors_end = (offset + size + 0xfff) / 0x1000 * 0x1000;
        expected.replace(offset, sectors_end - offset, QByteArray(sectors_end - offset, '\xff'));
        // The image goes over the erased range last, so the bytes after it in its final sector
        // stay 0xff. For the 0x2ffc case those are the four from 0x5ffc.
        if (write)
            expected.replace(offset, size, image);
        // The whole flash is compared, so a spilled sector that was not put back as it was fails
        // here even when the program reports success.
        QCOMPARE(flash, expected);
    }

    // The ESP8266 ROM has no digest: a read is taken only when a second read agrees with it, and
    // verifying compares what is read back.
    void esp8266RomReadsBack_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("lines");
        // The same progress line is expected twice, once for each pass over the range, with the
        // notice about the second pass between them.
        QTest::newRow("read")
            << QStringList{"read_flash", "0x1000", "0x100", "dump.bin"} << 0
            << (QStringList{"Reading at 0x1100... (100%)",
                            "The ROM has no flash digest: reading the range a second time to "
                            "compare",
                            "Reading at 0x1100... (100%)", "Read 256 bytes at 0x1000 into dump.bin"}
                << reset_and_done);
        // One file is checked at two addresses. It was cut from the flash at 0x1000, so it matches
        // there and differs at 0x3000, where the pattern has other bytes.
        QTest::newRow("verify") << QStringList{"verify_flash", "0x1000", "a.bin", "0x3000", "a.bin"}
                                << 4
                                << QStringList{
                                       "0x1000: a.bin, 4096 bytes: match",
                                       "0x3000: a.bin, 4096 bytes: differs",
                                       "Verification failed: 1 of 2 images differ from the flash"};
    }

    void esp8266RomReadsBack()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QStringList, lines);
        write_file(_folder->filePath("a.bin"), _flash.mid(0x1000, 4096));
        ChipProcess chip;
        QVERIFY(chip.start(chipOptions() << "--chip"
                                         << "esp8266"));

        const Run result =
            run(FERROLIN_BINARY, QStringList{"--no-stub", "-p", chip.port()} << arguments,
                _folder->path());

        // The opening is spelled out instead of taken from connected: the chip is another one, and
        // no change of the baud rate is reported here.
        QCOMPARE(result.lines, QStringList({"Connecting to " + chip.port(), "Found esp8266"})
                                   << lines);
        QCOMPARE(result.status, status);
        // The row with status 0 is the read, the one that makes a dump.bin. The verify row ends
        // with 4 and leaves no such file.
        if (status == 0)
            QCOMPARE(read_file(_folder->filePath("dump.bin")), _flash.mid(0x1000, 0x100));
    }

    // Ranges are refused above the 16 MiB the flash routines address, as writes are; a flash
    // whose size could not be detected is read with all only after being given a size, and every
    // range checked against the assumed size says so.
    void rangeLimits_data()
    {
        QTest::addColumn<QStringList>("chip_options"); // beyond the 256 KiB flash of the others
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("lines");
        // With 32 MB each range in these rows lies inside the flash, so only the 16 MiB limit can
        // be what refuses it.
        const QStringList big_flash = {"--chip", "esp32s3", "--flash-size", "32MB"};
        // The chip reports an identity from which no size can be told; flashId has a row for the
        // same value.
        const QStringList unknown_size = {"--jedec", "0x11609d"};
        const QString above = " reaches above the first 16 MiB of the flash, the most that the "
                              "flash routines can address";
        // 16 MiB is 0x1000000. The read starts one sector below it and is two sectors long, so it
        // is refused although its first half could be read.
        QTest::newRow("ROM read above 16 MiB")
            << big_flash << QStringList{"--no-stub", "read_flash", "0xfff000", "0x2000", "d.bin"}
            << 3
            << QStringList{"Reading flash: 0xfff000 to 0x1000fff" + above,
                           "Reading flash failed (ESP_LOADER_ERROR_IMAGE_SIZE)"};
        QTest::newRow("ROM erase above 16 MiB")
            << big_flash << QStringList{"--no-stub", "erase_region", "0x1000000", "0x1000"} << 3
            << QStringList{"Erasing flash: 0x1000000 to 0x1000fff" + above,
                           "Erasing flash failed (ESP_LOADER_ERROR_IMAGE_SIZE)"};
        // The file has eight bytes: four lie below 0x1000000 and four above, up to 0x1000003.
        QTest::newRow("ROM verify above 16 MiB")
            << big_flash << QStringList{"--no-stub", "verify_flash", "0xfffffc", "tail.bin"} << 3
            << QStringList{"Verifying flash: 0xfffffc to 0x1000003" + above,
                           "Verifying flash failed (ESP_LOADER_ERROR_IMAGE_SIZE)"};
        // Reading to the end needs the real size, so it is refused instead of stopping at the
        // assumed one. The next row shows that a range with a size of its own is read, with a
        // notice about what it was checked against.
        QTest::newRow("unknown size, read all")
            << unknown_size << QStringList{"read_flash", "0", "all", "d.bin"} << 5
            << QStringList{"Flash size detection failed, falling back to default",
                           "Reading flash: the flash size could not be detected, so the end of "
                           "the flash is unknown; give the size to read instead of all",
                           "Reading flash failed (ESP_LOADER_ERROR_INVALID_PARAM)"};
        QTest::newRow("unknown size, read a range")
            << unknown_size << QStringList{"read_flash", "0", "0x100", "d.bin"} << 0
            << (QStringList{"Flash size detection failed, falling back to default",
                            "Reading flash: the flash size could not be detected; 0x0 to 0xff is "
                            "checked only against the assumed 0x200000 bytes",
                            "Reading at 0x100... (100%)", "Read 256 bytes at 0x0 into d.bin"}
                << reset_and_done);
        // Erasing everything needs no size, so it succeeds; the message then names no number of
        // bytes.
        QTest::newRow("unknown size, erase all")
            << unknown_size << QStringList{"erase_all"} << 0
            << (QStringList{"Flash size detection failed, falling back to default",
                            "Erased the whole flash, of unknown size (its size could not be "
                            "detected)"}
                << reset_and_done);
    }

    void rangeLimits()
    {
        QFETCH(QStringList, chip_options);
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QStringList, lines);
        write_file(_folder->filePath("tail.bin"), QByteArray(8, 'x'));
        ChipProcess chip;
        // The 32 MB rows name their chip and flash size themselves and replace chipOptions,
        // together with its 256 KiB image. The rows of unknown size only add their --jedec value
        // to it.
        QVERIFY(chip.start(chip_options.contains("--flash-size") ? chip_options
                                                                 : chipOptions() << chip_options));

        const Run result =
            run(FERROLIN_BINARY, QStringList{"-p", chip.port()} << arguments, _folder->path());

        QCOMPARE(result.lines, replaced(connected, "PORT", chip.port()) << lines);
        QCOMPARE(result.status, status);
    }

    void flashId_data()
    {
        QTest::addColumn<QStringList>("chip_options");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QStringList>("lines");
        // The value is read from its lowest byte up: c8 is the manufacturer, and 40 and 18 follow
        // as device 4018. The final byte gives the size as a power of two: hex 18 is 24, and 2 to
        // the 24th is 16 MiB.
        QTest::newRow("stub, 16 MiB")
            << QStringList{"--chip", "esp32c3", "--jedec", "0x1840c8"} << QStringList()
            << QStringList{"Chip: esp32c3",         "Manufacturer: c8",
                           "Device: 4018",          "Detected flash size: 16MB",
                           "Flash encryption: off", "Secure boot: off"};
        // Hex 12 is 18, and 2 to the 18th is 256 KiB, a size below one megabyte that has to be
        // printed in KB.
        QTest::newRow("ROM, 256 KiB")
            << QStringList{"--chip", "esp32c3", "--jedec", "0x1240ef"} << QStringList{"--no-stub"}
            << QStringList{"Chip: esp32c3",         "Manufacturer: ef",
                           "Device: 4012",          "Detected flash size: 256KB",
                           "Flash encryption: off", "Secure boot: off"};
        // The manufacturer and device are still printed when the size cannot be told from the code
        // 11, and the command still succeeds.
        QTest::newRow("unknown capacity code")
            << QStringList{"--chip", "esp32c3", "--jedec", "0x11609d"} << QStringList()
            << QStringList{"Chip: esp32c3",         "Manufacturer: 9d",
                           "Device: 6011",          "Detected flash size: unknown",
                           "Flash encryption: off", "Secure boot: off"};
        // Three bits of the counter: enabled twice, disabled once.
        QTest::newRow("encryption and secure boot on")
            << QStringList{"--chip",           "esp32c3", "--jedec",           "0x1640ef",
                           "--security-flags", "1",       "--flash-crypt-cnt", "7"}
            << QStringList() << QStringList{"Chip: esp32c3",        "Manufacturer: ef",
                                            "Device: 4016",         "Detected flash size: 4MB",
                                            "Flash encryption: on", "Secure boot: on"};
        // A chip that gives no answer is reported as unknown, not as off, so that the user does
        // not take it for unprotected.
        QTest::newRow("ESP32, whose ROM does not answer the security query")
            << QStringList{"--chip", "esp32", "--jedec", "0x1640ef"} << QStringList()
            << QStringList{"Chip: esp32",
                           "Manufacturer: ef",
                           "Device: 4016",
                           "Detected flash size: 4MB",
                           "Flash encryption: unknown (the chip does not answer the security "
                           "query)",
                           "Secure boot: unknown (the chip does not answer the security query)"};
    }

    void flashId()
    {
        QFETCH(QStringList, chip_options);
        QFETCH(QStringList, options);
        QFETCH(QStringList, lines);
        ChipProcess chip;
        // The options stand alone, without chipOptions: each row names its own chip and identity,
        // and the command reads no flash contents that an image would have to supply.
        QVERIFY(chip.start(chip_options));

        const Run result =
            run(FERROLIN_BINARY, QStringList(options) << "-p" << chip.port() << "flash_id");

        // Eight lines are the six of the report and the two closing ones. A row that adds or drops
        // a report line has to change this number as well.
        QCOMPARE(result.lines.mid(result.lines.size() - 8), lines << reset_and_done);
        QCOMPARE(result.status, 0);
    }

    void argumentErrors_data()
    {
        // These prefixes name the command and its arguments as the program prints them. Errors in
        // options that stand before the command, such as --baud, begin with "error:" alone.
        const QString read = "read_flash: error: argument <address> <size> <filename>: ";
        const QString verify = "verify_flash: error: argument <address> <filename>: ";
        const QString erase = "erase_region: error: argument <address> <size>: ";
        const QString read_shape =
            read + "Must be an address, a size (or all) and the filename to read into";
        const QString verify_pairs =
            verify + "Must be pairs of an address and the binary filename to compare there";
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("read without a file name")
            << QStringList{"read_flash", "0", "16"} << read_shape;
        QTest::newRow("read with one argument too many")
            << QStringList{"read_flash", "0", "16", "a.bin", "b.bin"} << read_shape;
        QTest::newRow("read address no number") << QStringList{"read_flash", "0x1g", "16", "a.bin"}
                                                << read + "Address \"0x1g\" must be a number";
        QTest::newRow("read size zero") << QStringList{"read_flash", "0", "0", "a.bin"}
                                        << read + "Size \"0\" must be a number above 0 or all";
        QTest::newRow("read size a word other than all")
            << QStringList{"read_flash", "0", "everything", "a.bin"}
            << read + "Size \"everything\" must be a number above 0 or all";
        // The folder is missing, so the read could only fail after all the data had come in; the
        // message has to appear before the chip is asked for any.
        QTest::newRow("read into a folder that does not exist")
            << QStringList{"read_flash", "0", "16", "no/such/folder/a.bin"}
            << read + "Cannot write the file: \"no/such/folder/a.bin\"";
        QTest::newRow("read into an empty file name")
            << QStringList{"read_flash", "0", "16", ""} << read + "The file name is empty";
        QTest::newRow("read at a speed that is no number")
            << QStringList{"--baud", "1e6", "read_flash", "0", "16", "a.bin"}
            << "error: Baud rate \"1e6\" must be a number";
        // Written beside and renamed over, either would become a regular file.
        QTest::newRow("read into a device node")
            << QStringList{"read_flash", "0", "16", "/dev/null"}
            << read + "Not a regular file: \"/dev/null\"";
        QTest::newRow("read into a named pipe") << QStringList{"read_flash", "0", "16", "PIPE"}
                                                << read + "Not a regular file: \"PIPE\"";
        QTest::newRow("verify a named pipe, which would block")
            << QStringList{"verify_flash", "0", "PIPE"} << verify + "Not a regular file: \"PIPE\"";
        QTest::newRow("verify without pairs") << QStringList{"verify_flash"} << verify_pairs;
        QTest::newRow("verify address without file")
            << QStringList{"verify_flash", "0", "FILE", "0x1000"} << verify_pairs;
        // 4294967296 is 2 to the 32nd, the first value that no longer fits in 32 bits. It is
        // refused as no number, not cut down to 0.
        QTest::newRow("verify address above 32 bits")
            << QStringList{"verify_flash", "4294967296", "FILE"}
            << verify + "Address \"4294967296\" must be a number";
        // The first pair is good, so this shows that the later files are checked too before the
        // port is used.
        QTest::newRow("verify missing file")
            << QStringList{"verify_flash", "0", "FILE", "0x1000", "missing.bin"}
            << verify + "No such file or directory: \"missing.bin\"";
        QTest::newRow("verify empty file")
            << QStringList{"verify_flash", "0", "EMPTY"} << verify + "Empty file: \"EMPTY\"";
        QTest::newRow("erase region without size")
            << QStringList{"erase_region", "0x1000"} << erase + "Must be an address and a size";
        // 0x800 is 2048, the middle of the first sector. The address and the size are checked
        // separately, and the next row has a good address with a size of one and a half sectors.
        QTest::newRow("erase region address inside a sector")
            << QStringList{"erase_region", "0x800", "0x1000"}
            << erase + "Address \"0x800\" must be a multiple of 4096 (0x1000)";
        QTest::newRow("erase region size inside a sector")
            << QStringList{"erase_region", "0x1000", "0x1800"}
            << erase + "Size \"0x1800\" must be a multiple of 4096 (0x1000) above 0";
        // Zero is a multiple of 4096, so it needs the "above 0" part of the rule to be refused.
        QTest::newRow("erase region of no bytes")
            << QStringList{"erase_region", "0x1000", "0"}
            << erase + "Size \"0\" must be a multiple of 4096 (0x1000) above 0";
        QTest::newRow("erase region size no number") << QStringList{"erase_region", "0x1000", "4k"}
                                                     << erase + "Size \"4k\" must be a number";
        QTest::newRow("erase region of a chip not in the list")
            << QStringList{"--chip", "esp32s9", "erase_region", "0x1000", "0x1000"}
            << "error: Chip \"esp32s9\" is none of esp8266, esp32, esp32s2, esp32c3, esp32s3, "
               "esp32c2, esp32c5, esp32h2, esp32c6, esp32p4, auto";
        QTest::newRow("erase all with an argument")
            << QStringList{"erase_all", "0x1000"}
            << "erase_all: error: unrecognized arguments: 0x1000";
        QTest::newRow("flash id with arguments")
            << QStringList{"flash_id", "a", "b"} << "flash_id: error: unrecognized arguments: a b";
    }

    void argumentErrors()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        QuietLine line;
        // The device name stays empty if the pseudo-terminal could not be set up. Without this
        // check the program would get an empty port name and the row would test something else.
        QVERIFY(!line.device().isEmpty());
        write_file(_folder->filePath("FILE"), "\x01\x02\x03\x04");
        write_file(_folder->filePath("EMPTY"), "");
        // Nothing ever opens the pipe's other end, so a program that opened it for reading would
        // wait there instead of printing its error.
        QCOMPARE(mkfifo(QFile::encodeName(_folder->filePath("PIPE")).constData(), 0600), 0);

        const Run result = run(FERROLIN_BINARY, QStringList{"--port", line.device()} << arguments,
                               _folder->path());

        // The list has a single entry, so any line about connecting, before or after the error,
        // fails the row.
        QCOMPARE(result.lines, QStringList{message});
        QCOMPARE(result.status, 255);
        QVERIFY(line.received_nothing());
        // The read rows name a.bin as their target; a rejected command must not have created it.
        QVERIFY(!QFile::exists(_folder->filePath("a.bin")));
        // A pipe replaced by a dump would now count as a regular file, and so would the device
        // node checked in the next line.
        QVERIFY(!QFileInfo(_folder->filePath("PIPE")).isFile());
        QVERIFY(QFileInfo("/dev/null").exists() && !QFileInfo("/dev/null").isFile());
    }

    void helpDescribesEveryCommand()
    {
        const Run result = run(FERROLIN_BINARY, {"--help"});

        const QString& help = result.out;
        for (const QString command : {"write_flash", "erase_flash", "read_flash", "verify_flash",
                                      "erase_region", "erase_all", "flash_id"}) {
            // Looks for a line that begins with spaces and the command's name and goes on with
            // some text after it. A name that is merely mentioned inside another description, or
            // listed without one, does not match.
            QVERIFY2(QRegularExpression("\n +" + command + " +\\S").match(help).hasMatch(),
                     qPrintable(command));
        }
        // simplified() turns each run of spaces and line breaks into one space, so the sentence is
        // found wherever the help text wraps it.
        QVERIFY(help.simplified().contains(
            "Read the chip's MAC address (erases nothing, despite the name)"));
    }

private:
    // Gives each caller a list of its own, to which it may append. Appended options come after
    // these, and the tests for the ESP8266 rely on that when they give --chip a second time. Valid
    // only after init has made the folder and the image.
    QStringList chipOptions() const
    {
        return QStringList(small_flash) << "--load-flash" << _folder->filePath("initial-flash.bin");
    }

    // Optional because a QTemporaryDir cannot be assigned to: emplace in init is what allows a new
    // folder for each row.
    std::optional<QTemporaryDir> _folder;
    // The bytes the chip starts with. Tests change only copies of it, so it remains the reference
    // for what the flash held before the run.
    QByteArray _flash;
};

// The tests need an event-capable application object but no windows, so they also run where there
// is no display.
QTEST_GUILESS_MAIN(TestFlashCommands)
#include "tst_flash_commands.moc"
