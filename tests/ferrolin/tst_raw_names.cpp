// File names that are not UTF-8 on the command line: such a name is a file of its own, found,
// read and created under exactly its bytes, and named readably in messages.
#include "chip_process.h"
#include "line_fixture.h"
#include "program_run.h"
#include "test_files.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int flash_256k = 0x40000;
// "caf\xE9.bin": é in Latin-1, no valid UTF-8. The toolkit would read it as "caf\uFFFD.bin".
const QByteArray latin1_name("caf\xe9.bin");
// The same name with another byte: the toolkit's reading of both would be one name.
const QByteArray other_latin1_name("caf\xe8.bin");

// Runs ferrolin in `folder` with `arguments`, where "NAME" stands for the raw bytes `name`: the
// bytes go through a shell, since the toolkit's process class would encode them as UTF-8.
Run run_with_name(const QString& folder, const QByteArray& name, const QStringList& arguments)
{
    QString octal;
    for (const char byte : name)
        octal += QString("\\0%1").arg(uint(static_cast<unsigned char>(byte)), 3, 8, QChar('0'));
    const QString script =
        "name=$(printf '%b' \"$1\"); shift; "
        "for a do shift; [ \"$a\" = NAME ] && a=$name; set -- \"$@\" \"$a\"; done; "
        "exec \"$@\"";
    return run("/bin/sh", QStringList{"-c", script, "sh", octal, FERROLIN_BINARY} << arguments,
               folder);
}

QByteArray native(const QTemporaryDir& folder, const QByteArray& name)
{
    return QFile::encodeName(folder.path()) + '/' + name;
}

bool write_raw(const QByteArray& path, const QByteArray& bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    return ::close(fd) == 0 && written;
}

QByteArray read_raw(const QByteArray& path)
{
    QFile file;
    const int fd = ::open(path.constData(), O_RDONLY);
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return "(cannot be opened)";
    return file.readAll();
}

} // namespace

class TestRawNames : public QObject {
    Q_OBJECT

    QTemporaryDir _folder;
    QByteArray _flash = pattern(flash_256k, 0xCAFE);

    QStringList chipOptions()
    {
        return {"--chip", "esp32s3",      "--flash-size",
                "256KB",  "--load-flash", _folder.filePath("initial-flash.bin")};
    }

private slots:
    void init()
    {
        QVERIFY(_folder.isValid());
        for (const QByteArray& name : raw_entries(QFile::encodeName(_folder.path())))
            QVERIFY(::unlink(native(_folder, name).constData()) == 0 ||
                    ::rmdir(native(_folder, name).constData()) == 0);
        QVERIFY(write_raw(native(_folder, "initial-flash.bin"), _flash));
    }

    // Two images whose names differ only in a byte that is not UTF-8: each is read as itself.
    void writeFlashReadsTheFileOfThoseBytes()
    {
        const QByteArray image = pattern(0x1800, 0xE9);
        QVERIFY(write_raw(native(_folder, latin1_name), image));
        QVERIFY(write_raw(native(_folder, other_latin1_name), pattern(0x1800, 0xE8)));
        ChipProcess chip;
        QVERIFY(chip.start(chipOptions()));

        const Run result = run_with_name(_folder.path(), latin1_name,
                                         {"-p", chip.port(), "write_flash", "0x2000", "NAME"});
        const QByteArray flash = chip.stopAndReadFlash();

        QCOMPARE(result.status, 0);
        QCOMPARE(result.lines.last(), QString("Done"));
        QByteArray expected = _flash;
        expected.replace(0x2000, 0x2000, QByteArray(0x2000, '\xff'));
        expected.replace(0x2000, image.size(), image);
        QCOMPARE(flash, expected);
    }

    // The read lands in a file of exactly the given bytes, and in no other.
    void readFlashCreatesTheFileOfThoseBytes()
    {
        ChipProcess chip;
        QVERIFY(chip.start(chipOptions()));

        const Run result =
            run_with_name(_folder.path(), latin1_name,
                          {"-p", chip.port(), "read_flash", "0x1000", "0x100", "NAME"});

        QCOMPARE(result.status, 0);
        QVERIFY2(result.lines.contains("Read 256 bytes at 0x1000 into caf\\xE9.bin"),
                 qPrintable(result.lines.join('\n')));
        QCOMPARE(result.lines.last(), QString("Done"));
        QCOMPARE(raw_entries(QFile::encodeName(_folder.path())),
                 (QList<QByteArray>{latin1_name, "initial-flash.bin"}));
        QCOMPARE(read_raw(native(_folder, latin1_name)), _flash.mid(0x1000, 0x100));
    }

    // Messages show such a name escaped, never its raw bytes; a verify compares the right file.
    void messagesShowTheNameEscaped_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("line");
        const QByteArray control_name("caf\xe9\x1b[2J.bin");
        QTest::newRow("missing image")
            << control_name << QStringList{"write_flash", "0x0", "NAME"} << 255
            << "write_flash: error: argument <address> <filename>: No such file or directory: "
               "\"caf\\xE9\\x1B[2J.bin\"";
        QTest::newRow("output that is a folder")
            << control_name << QStringList{"read_flash", "0x0", "0x100", "NAME"} << 255
            << "read_flash: error: argument <address> <size> <filename>: Not a regular file: "
               "\"caf\\xE9\\x1B[2J.bin\"";
        QTest::newRow("verified image")
            << latin1_name << QStringList{"verify_flash", "0x3000", "NAME"} << 0
            << "0x3000: caf\\xE9.bin, 4096 bytes: match";
    }

    void messagesShowTheNameEscaped()
    {
        QFETCH(QByteArray, name);
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, line);
        if (QTest::currentDataTag() == QString("output that is a folder"))
            QVERIFY(::mkdir(native(_folder, name).constData(), 0755) == 0);
        if (QTest::currentDataTag() == QString("verified image"))
            QVERIFY(write_raw(native(_folder, name), _flash.mid(0x3000, 0x1000)));
        ChipProcess chip;
        QVERIFY(chip.start(chipOptions()));

        const Run result =
            run_with_name(_folder.path(), name, QStringList{"-p", chip.port()} << arguments);

        QCOMPARE(result.status, status);
        QVERIFY2(result.lines.contains(line), qPrintable(result.lines.join('\n')));
        QVERIFY(!result.err.contains(QChar(0x1b)));
        QVERIFY(!result.err.contains(QChar(0xFFFD)));
    }
};

QTEST_GUILESS_MAIN(TestRawNames)
#include "tst_raw_names.moc"
