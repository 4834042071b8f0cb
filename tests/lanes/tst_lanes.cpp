// Many boards at once, end to end: the real program runs one command on several virtual chips,
// each on its own pseudo-terminal, one lane (a child process) per port. A fault in one lane
// leaves the others to finish and pass; the summary and the CSV log name every lane's outcome;
// a lane that did not end on its own is failed, never passed.
#include "chip_process.h"
#include "line_fixture.h"
#include "test_files.h"

#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <vector>

namespace {

// 16 whole sectors of 4096 bytes, so the image starts on a sector boundary and no byte before it
// shares a sector with it.
constexpr quint32 image_offset = 0x10000;
constexpr int image_size = 20000; // ends inside a sector, whose rest is erased
constexpr int sector_size = 4096;
// Must agree with the --flash-size that startChip passes, as the initial contents fill the whole
// flash.
constexpr int flash_size = 256 * 1024;
// The limit of a single waitFor or finish, not of a whole test.
constexpr int run_timeout_ms = 30000;
// The tests pick fields by their place here, counted from 0: 1 is the port, 2 the chip, 6 the
// result, 7 the error.
constexpr const char* csv_header = "utc_time,port,chip,mac,command,images,result,error,seconds";

// A CSV line's fields; quoted fields may hold commas and doubled quotes.
QStringList csv_fields(const QString& line)
{
    // Starts with one empty field so that last() is valid from the first character on; an empty
    // line gives one empty field.
    QStringList fields = {QString()};
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        // Must be tested before the single quote: a doubled quote inside a quoted field stands for
        // one quote and does not end the field. The field "a""b" is read as a"b.
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
            fields.last() += '"';
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            fields.append(QString());
        } else {
            fields.last() += c;
        }
    }
    return fields;
}

// The process ids of the children of process `pid`.
QList<qint64> child_processes(qint64 pid)
{
    QList<qint64> pids;
    // Linux lists children per thread, under the thread that started them, so every thread's list
    // is read and joined.
    const QDir tasks(QString("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QByteArray list = read_file(tasks.filePath(task + "/children"));
        for (const QByteArray& child : list.split(' '))
            if (!child.trimmed().isEmpty())
                pids.append(child.trimmed().toLongLong());
    }
    return pids;
}

} // namespace

// A test starts its virtual chips with startChip, runs the program on their ports with startRun,
// and collects what it prints through waitFor and finish. The outcome is then read from lastLine,
// summaryRow and logRows, and from the chips' flash with checkFlash. A failed check inside a
// helper returns from that helper alone, so a test that goes on to use the result has to ask
// whether it has already failed.
class TestLanes : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init()
    {
        // The numbering of the chips starts again at 1, which fixes their MAC addresses and their
        // places in _chips for each test.
        _chips.clear();
        _log = _folder.filePath(QString("log-%1.csv").arg(QTest::currentTestFunction()));
    }
    void writesEveryBoard();
    void faultsStayInTheirLane();
    void killedLaneFails();
    void stopEndsEveryLane();
    void argumentErrorsOpenNoPort_data();
    void argumentErrorsOpenNoPort();

private:
    // A chip with the common initial flash and `options`; its port.
    QString startChip(const QStringList& options = {});
    void startRun(const QStringList& arguments, const QString& program = FERROLIN_BINARY,
                  const QStringList& environment = {});
    bool waitFor(const QString& text);
    bool finish();
    QString lastLine() const;
    // The summary row of `port`.
    QString summaryRow(const QString& port) const;
    // The log's lines after its header, by port; fails the test where a line is not well formed.
    QMap<QString, QStringList> logRows(int expected_rows);
    QByteArray expectedFlash() const;
    void checkFlash(ChipProcess& chip);

    QTemporaryDir _folder;
    QString _image;
    QString _log;
    // The same bytes as initial.bin, kept to work out the expected flash.
    QByteArray _initial;
    // In the order of starting: the tests reach a chip by its index.
    std::vector<std::unique_ptr<ChipProcess>> _chips;
    // One process object for all runs, so a run has to be finished before the next one starts.
    QProcess _run;
    // All that the current run has printed so far, both output channels together.
    QString _output;
};

void TestLanes::initTestCase()
{
    QVERIFY(_folder.isValid());
    _image = write_file(_folder, "app.bin", pattern(image_size, 7));
    _initial = pattern(flash_size, 3);
    write_file(_folder, "initial.bin", _initial);
}

QString TestLanes::startChip(const QStringList& options)
{
    // Added before the start, so the count includes it: the first chip is number 1 and its MAC
    // ends in 01. A chip that fails to start keeps its place.
    _chips.push_back(std::make_unique<ChipProcess>());
    const int number = static_cast<int>(_chips.size());
    const QStringList common = {
        "--chip",       "esp32s3",
        "--mac",        QString("24:0a:c4:00:00:%1").arg(number, 2, 10, QChar('0')),
        "--flash-size", "256KB",
        "--load-flash", _folder.filePath("initial.bin")};
    // A failed start gives a null string, which the callers look for in their list of ports.
    if (!_chips.back()->start(common + options))
        return {};
    return _chips.back()->port();
}

void TestLanes::startRun(const QStringList& arguments, const QString& program,
                         const QStringList& environment)
{
    // Otherwise waitFor could find its text in the output of an earlier run.
    _output.clear();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Only the first equals sign splits name from value; the port list in FERROLIN_TEST_PORTS
    // holds more of them, which must stay in the value.
    for (const QString& variable : environment)
        env.insert(variable.section('=', 0, 0), variable.section('=', 1));
    _run.setProcessEnvironment(env);
    _run.setProcessChannelMode(QProcess::MergedChannels);
    _run.start(program, arguments);
    QVERIFY(_run.waitForStarted());
}

// Looks at the output collected so far before waiting, so text that came during an earlier wait is
// found at once. Gives false when the time is up or the program has ended without printing the
// text.
bool TestLanes::waitFor(const QString& text)
{
    QElapsedTimer clock;
    clock.start();
    while (!_output.contains(text)) {
        if (clock.elapsed() > run_timeout_ms || _run.state() == QProcess::NotRunning)
            return false;
        // Short waits, so that the clock and the state of the process are looked at again even
        // when nothing is printed.
        _run.waitForReadyRead(100);
        _output += QString::fromUtf8(_run.readAll());
    }
    return true;
}

// True when the program ended in time and not by a crash or signal; its exit code may still tell
// of failed boards and is checked apart. A program that overruns is killed and waited for.
bool TestLanes::finish()
{
    const bool ended = _run.waitForFinished(run_timeout_ms);
    if (!ended) {
        _run.kill();
        _run.waitForFinished();
    }
    // What came after the last waitFor; the summary is usually in this part.
    _output += QString::fromUtf8(_run.readAll());
    return ended && _run.exitStatus() == QProcess::NormalExit;
}

QString TestLanes::lastLine() const
{
    // Trimmed first, as the closing line break would make the last section empty.
    return _output.trimmed().section('\n', -1);
}

QString TestLanes::summaryRow(const QString& port) const
{
    for (const QString& line : _output.split('\n')) {
        // The two spaces end the port's name, so /dev/pts/1 does not match the row of /dev/pts/12,
        // and lane lines, which begin with a bracket, are passed over. The column padding is then
        // reduced to single spaces for the comparisons.
        if (line.startsWith(port + "  "))
            return line.simplified();
    }
    return {};
}

QMap<QString, QStringList> TestLanes::logRows(int expected_rows)
{
    const QStringList lines = QString::fromUtf8(read_file(_log)).split('\n');
    QMap<QString, QStringList> rows;
    // The check macros return without a value, which this function cannot do, so they run in a
    // lambda. After a failure the rows read so far are returned, perhaps none.
    [&] {
        QCOMPARE(lines.first(), QString(csv_header));
        QCOMPARE(lines.last(), QString()); // every line ends with its line break
        // The header and the empty piece after the last line break make the two extra: three
        // boards give five pieces.
        QCOMPARE(lines.size(), expected_rows + 2);
        for (const QString& line : lines.mid(1, expected_rows)) {
            const QStringList fields = csv_fields(line);
            // Checked before the fields are picked by index.
            QCOMPARE(fields.size(), 9);
            QVERIFY2(QDateTime::fromString(fields[0], Qt::ISODate).isValid(), qPrintable(line));
            QVERIFY2(!rows.contains(fields[1]), qPrintable("two lines for " + fields[1]));
            rows[fields[1]] = fields;
        }
    }();
    return rows;
}

// The initial flash with the image at its offset and the rest of its last sector erased.
QByteArray TestLanes::expectedFlash() const
{
    QByteArray flash = _initial;
    const QByteArray image = read_file(_image);
    const qsizetype start = image_offset;
    // Rounds the end up to a whole sector: 65536 + 20000 = 85536 becomes 86016, so 20480 bytes are
    // replaced, 20000 of the image and 480 of 0xFF.
    const qsizetype end = (start + image.size() + sector_size - 1) / sector_size * sector_size;
    flash.replace(start, end - start, image + QByteArray(end - start - image.size(), char(0xFF)));
    return flash;
}

void TestLanes::checkFlash(ChipProcess& chip)
{
    // Compares the whole flash, so a byte changed outside the image's sectors fails too.
    QVERIFY(chip.stopAndReadFlash() == expectedFlash());
}

void TestLanes::writesEveryBoard()
{
    QStringList ports;
    for (int i = 0; i < 3; ++i)
        ports.append(startChip());
    QVERIFY(!ports.contains(QString()));
    // The test build's search list: the chips behind two kinds of UART bridge and the chip's
    // own USB port, and a port of no known identity, which auto leaves out.
    QuietLine unknown;
    startRun({"--ports", "auto", "--log", _log, "write_flash", "0x10000", _image},
             FERROLIN_TESTPORTS_BINARY,
             {QString("FERROLIN_TEST_PORTS=%1=10C4:EA60,%2,%3=1A86:7523,%4=303A:1001")
                  .arg(ports[0], unknown.device(), ports[1], ports[2])});
    QVERIFY2(finish(), qPrintable(_output));
    QCOMPARE(_run.exitCode(), 0);
    QCOMPARE(lastLine(), QString("3 of 3 boards passed"));

    const QString digest =
        QCryptographicHash::hash(read_file(_image), QCryptographicHash::Md5).toHex();
    const QMap<QString, QStringList> rows = logRows(3);
    // After a failure in logRows a port may have no row, and the indexing below would reach into
    // an empty list.
    if (QTest::currentTestFailed())
        return;
    QVERIFY(unknown.received_nothing());
    for (int i = 0; i < 3; ++i) {
        const QString& port = ports[i];
        // The chips were given their MAC in lower case; the program reports it in upper case.
        const QString mac = QString("24:0A:C4:00:00:0%1").arg(i + 1);
        QVERIFY2(_output.contains("[" + port + "] Done"), qPrintable(_output));
        QVERIFY2(summaryRow(port).startsWith(port + " esp32s3 " + mac + " passed "),
                 qPrintable(_output));
        // Leaves out the first and last fields, the time and the duration, which differ from run
        // to run.
        QCOMPARE(rows[port].mid(1, 7), (QStringList{port, "esp32s3", mac, "write_flash",
                                                    "0x10000:" + digest, "passed", ""}));
        checkFlash(*_chips[i]);
    }
}

void TestLanes::faultsStayInTheirLane()
{
    const QString good = startChip();
    const QString silent = startChip({"--silent"});
    const QString lost_answer = startChip({"--lose-answer", "5"});
    const QString stopped_answering = startChip({"--stop-after-blocks", "8"});
    // Paced, so that it is still writing when the test kills it.
    const QString vanishing = startChip({"--baud-pace"});
    const QStringList ports = {good, silent, lost_answer, stopped_answering, vanishing};
    QVERIFY(!ports.contains(QString()));
    QStringList arguments;
    for (const QString& port : ports)
        arguments << "--port" << port;
    startRun(arguments + QStringList{"--log", _log, "write_flash", "0x10000", _image});
    // The chip has to vanish in the middle of the write, not before its lane has connected.
    QVERIFY2(waitFor("[" + vanishing + "] Writing at"), qPrintable(_output));
    _chips[4]->kill();
    QVERIFY2(finish(), qPrintable(_output));

    // The first failed lane in port order gives the status: the silent chip's time-out.
    QCOMPARE(_run.exitCode(), 2);
    QCOMPARE(lastLine(), QString("3 of 5 boards failed"));
    const QMap<QString, QStringList> rows = logRows(5);
    if (QTest::currentTestFailed())
        return;
    const QList<std::pair<QString, QString>> outcomes = {
        {good, "passed"},
        {silent, "failed (ESP_LOADER_ERROR_TIMEOUT)"},
        {lost_answer, "passed"},
        {stopped_answering, "failed (ESP_LOADER_ERROR_TIMEOUT)"},
    };
    for (const auto& [port, result] : outcomes) {
        QVERIFY2(summaryRow(port).contains(" " + result + " "), qPrintable(_output));
        // Takes the expected text apart: "failed (ESP_LOADER_ERROR_TIMEOUT)" gives "failed" for
        // the result and the name without its parentheses for the error; "passed" has no
        // parenthesis and expects an empty error.
        const QString error = result.section('(', 1).chopped(result.contains('(') ? 1 : 0);
        QCOMPARE(rows[port][6], result.section(' ', 0, 0));
        QCOMPARE(rows[port][7], result.contains('(') ? error : QString());
    }
    QVERIFY2(summaryRow(vanishing).contains(" failed ("), qPrintable(_output));
    QCOMPARE(rows[vanishing][6], QString("failed"));
    // Which error the lane meets is left open; it only has to name one.
    QVERIFY(!rows[vanishing][7].isEmpty());
    QCOMPARE(rows[silent][2], QString()); // no chip answered there
    // The two boards that passed, the good one and the one with a lost answer, hold the complete
    // image.
    checkFlash(*_chips[0]);
    checkFlash(*_chips[2]);
}

void TestLanes::killedLaneFails()
{
    const QString good = startChip();
    const QString paced = startChip({"--baud-pace"});
    startRun({"--ports", good + "," + paced, "--log", _log, "write_flash", "0x10000", _image});
    QVERIFY2(waitFor("[" + paced + "] Writing at"), qPrintable(_output));
    qint64 lane = 0;
    for (const qint64 child : child_processes(_run.processId())) {
        // The arguments in cmdline are separated by NUL bytes. The port is compared as a whole
        // argument, which tells the paced lane from the other one.
        if (read_file(QString("/proc/%1/cmdline").arg(child)).split('\0').contains(paced.toUtf8()))
            lane = child;
    }
    QVERIFY(lane != 0);
    // SIGKILL cannot be caught, so the lane has no chance to report; the parent has to notice the
    // end by itself.
    QCOMPARE(::kill(pid_t(lane), SIGKILL), 0);
    QVERIFY2(finish(), qPrintable(_output));

    QCOMPARE(_run.exitCode(), 1);
    QCOMPARE(lastLine(), QString("1 of 2 boards failed"));
    QVERIFY2(summaryRow(paced).contains(" failed (killed) "), qPrintable(_output));
    QVERIFY2(summaryRow(good).contains(" passed "), qPrintable(_output));
    const QMap<QString, QStringList> rows = logRows(2);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(rows[paced].mid(6, 2), (QStringList{"failed", "killed"}));
    checkFlash(*_chips[0]);
}

void TestLanes::stopEndsEveryLane()
{
    const QString first = startChip({"--baud-pace"});
    const QString second = startChip({"--baud-pace"});
    startRun({"--port", first, "--port", second, "--log", _log, "write_flash", "0x10000", _image});
    // Both lanes must be writing before the stop. The order of the two waits does not matter,
    // since the output is kept.
    QVERIFY2(waitFor("[" + first + "] Writing at"), qPrintable(_output));
    QVERIFY2(waitFor("[" + second + "] Writing at"), qPrintable(_output));
    // Only the parent gets the signal, so ending the lanes is up to it. It must also exit by
    // itself: finish gives false for a program that died from the signal.
    QCOMPARE(::kill(pid_t(_run.processId()), SIGTERM), 0);
    QVERIFY2(finish(), qPrintable(_output));

    QCOMPARE(_run.exitCode(), 1);
    QCOMPARE(lastLine(), QString("2 of 2 boards failed"));
    const QMap<QString, QStringList> rows = logRows(2);
    if (QTest::currentTestFailed())
        return;
    for (const QString& port : {first, second}) {
        QVERIFY2(summaryRow(port).contains(" failed (stopped) "), qPrintable(_output));
        QCOMPARE(rows[port].mid(6, 2), (QStringList{"failed", "stopped"}));
        // Holds only because the paced writes are still under way when the signal comes.
        QVERIFY2(!_output.contains("[" + port + "] Done"), qPrintable(_output));
    }
}

void TestLanes::argumentErrorsOpenNoPort_data()
{
    QTest::addColumn<QStringList>("arguments"); // PORT: a line that must stay quiet
    // PORT and IMAGE are placeholders, filled in by the test, as the device is only known once its
    // line is open.
    const QStringList write = {"write_flash", "0x10000", "IMAGE"};
    QTest::newRow("empty name in the list") << QStringList{"--ports", "PORT,,/dev/null"} + write;
    QTest::newRow("auto beside a name") << QStringList{"--ports", "auto,PORT"} + write;
    QTest::newRow("port twice") << QStringList{"--port", "PORT", "--port", "PORT"} + write;
    QTest::newRow("missing image")
        << QStringList{"--ports", "PORT,/dev/null", "write_flash", "0x10000", "missing.bin"};
    QTest::newRow("trace: one file for every lane")
        << QStringList{"--ports", "PORT,/dev/null", "--trace"} + write;
    QTest::newRow("monitor") << QStringList{"--ports", "PORT,/dev/null", "monitor"};
    // A single port is enough here: the log is found unwritable before that port is touched.
    QTest::newRow("log that cannot be written")
        << QStringList{"--port", "PORT", "--log", "/nonexistent/folder/log.csv"} + write;
}

void TestLanes::argumentErrorsOpenNoPort()
{
    QFETCH(QStringList, arguments);
    QuietLine line;
    for (QString& argument : arguments)
        argument.replace("PORT", line.device()).replace("IMAGE", _image);
    startRun(arguments);
    QVERIFY2(finish(), qPrintable(_output));
    // Differs from 1 and 2, the codes that the tests above see when boards fail.
    QCOMPARE(_run.exitCode(), 255);
    QVERIFY2(_output.contains("error: argument"), qPrintable(_output));
    QVERIFY2(!_output.contains("Connecting to"), qPrintable(_output));
    QVERIFY(line.received_nothing());
}

QTEST_GUILESS_MAIN(TestLanes)
#include "tst_lanes.moc"
