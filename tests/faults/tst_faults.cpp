// Faults on a real line: the real program writes an image to the virtual chip on a
// pseudo-terminal while the chip misbehaves. Every run has to end within its time-outs with a
// clear message and a non-zero status: no crash, no hang, no "Done" for an image that was not
// written. A block hit once on the line is repeated and lands where it belongs. With tracing on,
// the trace holds every byte that crossed the line, as the chip itself recorded it.
#include "chip_process.h"
#include "test_files.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

namespace {

constexpr int start_timeout_ms = 5000;
constexpr int stop_timeout_ms = 5000;
constexpr quint32 image_offset = 0x10000;
constexpr int block_size = 1024;
// Longer than any failing run takes: ten synchronisation attempts, or three attempts of a block.
constexpr int run_timeout_s = 20;

// The trace's two directions, each as one stream of bytes.
struct Streams {
    QByteArray written;
    QByteArray read;
};

// Parses the trace format ("\n--- WRITE ---\n" or "\n--- READ ---\n", then "%02x " per byte);
// the chip's record uses the same format and the host's names for the directions.
Streams parse_trace(const QString& path)
{
    QFile file(path);
    Streams streams;
    if (!file.open(QIODevice::ReadOnly))
        return streams;
    const QString text = QString::fromLatin1(file.readAll());
    static const QRegularExpression section("--- (WRITE|READ) ---\n([0-9a-f ]*)");
    for (auto match = section.globalMatch(text); match.hasNext();) {
        const QRegularExpressionMatch next = match.next();
        // Every byte ends in its blank: a record cut off by a kill may end inside one, whose
        // lone digit would shift every byte before it by half.
        QString digits = next.captured(2);
        digits.truncate(digits.lastIndexOf(' ') + 1);
        const QByteArray bytes = QByteArray::fromHex(digits.toLatin1());
        (next.captured(1) == "WRITE" ? streams.written : streams.read) += bytes;
    }
    return streams;
}

// Response frames in a stream of answers whose opcode is `opcode` and whose status says success.
int successful_answers(const QByteArray& answers, quint8 opcode)
{
    int count = 0;
    for (const QByteArray& frame : answers.split(char(0xC0))) {
        constexpr int header_and_status = 10;
        if (frame.size() >= header_and_status && quint8(frame[0]) == 0x01 &&
            quint8(frame[1]) == opcode && frame[8] == 0)
            ++count;
    }
    return count;
}

// The highest address named by a progress message, or the image's offset when there is none.
quint32 progress_end(const QString& output)
{
    static const QRegularExpression progress("Writing at 0x([0-9a-f]+)\\.\\.\\.");
    quint32 end = image_offset;
    for (auto match = progress.globalMatch(output); match.hasNext();)
        end = std::max(end, match.next().captured(1).toUInt(nullptr, 16));
    return end;
}

} // namespace

class TestFaults : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void failsCleanly_data();
    void failsCleanly();
    void repeatsAHitBlock_data();
    void repeatsAHitBlock();
    void chipVanishesMidWrite();

private:
    QString tracePath() const
    {
        return _folder.filePath("trace.log");
    }
    QString recordPath() const
    {
        return _folder.filePath("record.log");
    }
    QString makeImage(const QString& name, int size);
    void startProgram(const QString& port, const QString& image, const QStringList& options = {});
    bool finish(int seconds);
    void checkCleanFailure(int status, const QStringList& messages);
    void checkTraceMatchesRecord(bool chip_killed);

    QTemporaryDir _folder;
    QString _program;
    QString _small_image;
    QString _large_image;
    QProcess _run;
    QString _output;
};

void TestFaults::initTestCase()
{
    QVERIFY(_folder.isValid());
    // The trace goes to trace.log in the folder above the program's: a private copy of it.
    QVERIFY(QDir(_folder.path()).mkdir("bin"));
    _program = _folder.filePath("bin/ferrolin");
    QVERIFY(QFile::copy(FERROLIN_BINARY, _program));
    _small_image = makeImage("small.bin", 8 * block_size);
    _large_image = makeImage("large.bin", 256 * block_size);
}

void TestFaults::init()
{
    QFile::remove(tracePath());
    QFile::remove(recordPath());
    _output.clear();
}

// Content with every byte value, the two the framing escapes among them.
QString TestFaults::makeImage(const QString& name, int size)
{
    QByteArray content(size, '\0');
    for (int i = 0; i < size; ++i)
        content[i] = char((i * 31 + i / 251) & 0xFF);
    return write_file(_folder, name, content);
}

void TestFaults::startProgram(const QString& port, const QString& image, const QStringList& options)
{
    _run.setProgram(_program);
    _run.setArguments(QStringList(options) << "--trace"
                                           << "--port" << port << "write_flash"
                                           << "0x" + QString::number(image_offset, 16) << image);
    _run.setProcessChannelMode(QProcess::MergedChannels);
    _run.start();
    QVERIFY(_run.waitForStarted(start_timeout_ms));
}

// Waits for the run to end on its own within `seconds` and collects its output; a run still
// going then is killed.
bool TestFaults::finish(int seconds)
{
    const bool ended = _run.waitForFinished(seconds * 1000);
    if (!ended) {
        _run.kill();
        _run.waitForFinished(stop_timeout_ms);
    }
    _output += QString::fromUtf8(_run.readAll());
    return ended;
}

// The run ended normally with `status`, each of `messages` and no sanitizer report, and
// neither "Done" nor the final reset followed.
void TestFaults::checkCleanFailure(int status, const QStringList& messages)
{
    QVERIFY2(_run.exitStatus() == QProcess::NormalExit, qPrintable("crashed:\n" + _output));
    QVERIFY2(!_output.contains("Sanitizer") && !_output.contains("runtime error"),
             qPrintable(_output));
    QCOMPARE(_run.exitCode(), status);
    for (const QString& message : messages)
        QVERIFY2(_output.contains(message), qPrintable("no \"" + message + "\" in:\n" + _output));
    QVERIFY2(!_output.contains("Done") && !_output.contains("Hard resetting"), qPrintable(_output));
}

// Every byte the host wrote reached the chip in order, and the chip took no other (a killed
// chip took a beginning of them); every byte the host read is, in order, what the chip sent
// (the host may stop reading before the chip stops sending). And no progress message claims a
// block the chip did not acknowledge.
void TestFaults::checkTraceMatchesRecord(bool chip_killed)
{
    const Streams host = parse_trace(tracePath());
    const Streams chip = parse_trace(recordPath());
    QVERIFY(!host.written.isEmpty());
    if (chip_killed)
        QVERIFY(host.written.startsWith(chip.written));
    else
        QCOMPARE(host.written.toHex(' '), chip.written.toHex(' '));
    QVERIFY2(chip.read.startsWith(host.read), qPrintable(QString("host read %1 bytes, chip sent %2")
                                                             .arg(host.read.size())
                                                             .arg(chip.read.size())));
    constexpr quint8 flash_data = 0x03;
    const quint32 acknowledged =
        image_offset + successful_answers(host.read, flash_data) * block_size;
    QVERIFY2(progress_end(_output) <= acknowledged, qPrintable(_output));
}

void TestFaults::failsCleanly_data()
{
    QTest::addColumn<QStringList>("chip");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("messages");

    // Three attempts of 1000 ms for the fourth block, then the job gives up.
    QTest::newRow("stops answering after 3 blocks")
        << QStringList{"--stop-after-blocks", "3"} << 2
        << QStringList{"Writing flash failed (ESP_LOADER_ERROR_TIMEOUT)",
                       "Flash failed (ESP_LOADER_ERROR_TIMEOUT)"};
    // Before each answer more noise than the line carries in a synchronisation window.
    QTest::newRow("flood of garbage")
        << QStringList{"--baud-pace", "--garbage", "4000"} << 2
        << QStringList{"Cannot connect to target (ESP_LOADER_ERROR_TIMEOUT)"};
    // Noise inside the frames: a broken escape ends the synchronisation at once.
    QTest::newRow("answers with broken escapes")
        << QStringList{"--invalid-escape"} << 9
        << QStringList{"Cannot connect to target (ESP_LOADER_ERROR_INVALID_RESPONSE)"};
    // One byte every 200 ms: no answer completes within its window.
    QTest::newRow("answers split into single bytes with long gaps")
        << QStringList{"--split-gap-ms", "200"} << 2
        << QStringList{"Cannot connect to target (ESP_LOADER_ERROR_TIMEOUT)"};
}

void TestFaults::failsCleanly()
{
    QFETCH(QStringList, chip);
    QFETCH(int, status);
    QFETCH(QStringList, messages);

    ChipProcess sim;
    QVERIFY(sim.start(QStringList(chip) << "--record" << recordPath()));
    startProgram(sim.port(), _small_image);
    QVERIFY2(finish(run_timeout_s), qPrintable(_output));
    sim.stop();
    checkCleanFailure(status, messages);
    checkTraceMatchesRecord(false);
}

// One request lost, one answer lost, one payload damaged (the chip refuses its checksum): the
// block goes again under its own sequence number, the job ends "Done", and the flash holds the
// image. MEM_DATA carries the stub's second segment into the chip's RAM.
void TestFaults::repeatsAHitBlock_data()
{
    QTest::addColumn<QStringList>("chip");
    QTest::addColumn<QStringList>("options");
    for (const char* hit : {"--lose-request", "--lose-answer", "--corrupt-request"}) {
        QTest::addRow("FLASH_DATA to the ROM, %s", hit)
            << QStringList{hit, "3"} << QStringList{"--no-stub"};
        QTest::addRow("FLASH_DATA to the stub, %s", hit) << QStringList{hit, "3"} << QStringList{};
        QTest::addRow("MEM_DATA, %s", hit)
            << QStringList{"--hit-opcode", "0x07", hit, "2"} << QStringList{};
    }
}

void TestFaults::repeatsAHitBlock()
{
    QFETCH(QStringList, chip);
    QFETCH(QStringList, options);

    ChipProcess sim;
    QVERIFY(sim.start(QStringList(chip) << "--record" << recordPath()));
    startProgram(sim.port(), _small_image, options);
    QVERIFY2(finish(run_timeout_s), qPrintable(_output));
    const QByteArray flash = sim.stopAndReadFlash();

    QVERIFY2(_run.exitStatus() == QProcess::NormalExit && _run.exitCode() == 0,
             qPrintable(_output));
    QVERIFY2(_output.trimmed().endsWith("Done"), qPrintable(_output));
    const QByteArray content = read_file(_small_image);
    QVERIFY(!content.isEmpty());
    QVERIFY(flash.mid(image_offset, content.size()) == content);
    checkTraceMatchesRecord(false);
}

void TestFaults::chipVanishesMidWrite()
{
    ChipProcess sim;
    // A little latency per answer keeps the write going long enough to cut it.
    QVERIFY(sim.start({"--latency-ms", "2", "--record", recordPath()}));
    startProgram(sim.port(), _large_image);
    while (!_output.contains("Writing at 0x") && _run.waitForReadyRead(start_timeout_ms))
        _output += QString::fromUtf8(_run.readAll());
    QVERIFY2(_output.contains("Writing at 0x"), qPrintable(_output));
    sim.kill();
    QVERIFY2(finish(run_timeout_s), qPrintable(_output));
    checkCleanFailure(2, {"Writing flash failed (ESP_LOADER_ERROR_TIMEOUT)",
                          "Flash failed (ESP_LOADER_ERROR_TIMEOUT)"});
    checkTraceMatchesRecord(true);
}

QTEST_GUILESS_MAIN(TestFaults)
#include "tst_faults.moc"
