// The serial monitor end to end: the real program, given modem lines by the preload library,
// against ferrolin-chipsim's board circuit, where a reset into the application boots the image
// at 0x10000: a boot text, then "line N: " with the image's first 16 bytes every 100 ms, and an
// echo of what it receives.
#include "chip_process.h"
#include "line_fixture.h"
#include "program_run.h"
#include "test_files.h"

#include <QFile>
#include <QProcess>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int flash_size = 256 * 1024;
constexpr int flash_sector = 4096;
constexpr int app_offset = 0x10000;
constexpr int wait_ms = 10000;
const QByteArray boot_text =
    "\r\nesp32s3 virtual chip: booting the application at 0x10000\r\napp: running\r\n";
const QString ended = "Monitor ended by the user";

// A pseudo-terminal for the program's standard input: the test types on its master side, the
// program gets the other side as its controlling terminal, as in a shell.
class Terminal {
public:
    Terminal()
    {
        _master = posix_openpt(O_RDWR | O_NOCTTY);
        if (_master >= 0 && grantpt(_master) == 0 && unlockpt(_master) == 0)
            _keys = open(ptsname(_master), O_RDWR | O_NOCTTY);
    }
    ~Terminal()
    {
        if (_keys >= 0)
            close(_keys);
        if (_master >= 0)
            close(_master);
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    bool isValid() const
    {
        return _keys >= 0;
    }
    // Makes the terminal the standard input and controlling terminal of a child process.
    void takeInChild() const
    {
        setsid();
        ioctl(_keys, TIOCSCTTY, 0);
        dup2(_keys, STDIN_FILENO);
    }
    void type(const QByteArray& keys) const
    {
        QCOMPARE_EQ(write(_master, keys.constData(), size_t(keys.size())), keys.size());
    }
    // Whether the terminal reads lines and echoes them, as a shell leaves it.
    bool cooked() const
    {
        termios settings{};
        return tcgetattr(_keys, &settings) == 0 && (settings.c_lflag & ICANON) &&
               (settings.c_lflag & ECHO);
    }

private:
    int _master = -1;
    int _keys = -1;
};

// A pipe for the program's standard output that the test reads itself and closes when it has
// seen enough, as `ferrolin monitor | head` does.
class OutputPipe {
public:
    OutputPipe()
    {
        _valid = pipe2(_ends, O_CLOEXEC) == 0;
    }
    ~OutputPipe()
    {
        closeReader();
        if (_ends[1] >= 0)
            close(_ends[1]);
    }
    OutputPipe(const OutputPipe&) = delete;
    OutputPipe& operator=(const OutputPipe&) = delete;

    bool isValid() const
    {
        return _valid;
    }
    void takeInChild() const
    {
        dup2(_ends[1], STDOUT_FILENO);
    }
    // Reads until the output holds `text`.
    bool waitFor(const QByteArray& text)
    {
        QElapsedTimer timer;
        timer.start();
        while (!_read.contains(text) && timer.elapsed() < wait_ms) {
            pollfd output{_ends[0], POLLIN, 0};
            if (poll(&output, 1, 100) != 1)
                continue;
            char chunk[256];
            const ssize_t n = read(_ends[0], chunk, sizeof chunk);
            if (n <= 0)
                return false;
            _read.append(chunk, n);
        }
        return _read.contains(text);
    }
    void closeReader()
    {
        if (_ends[0] >= 0)
            close(_ends[0]);
        _ends[0] = -1;
    }

private:
    int _ends[2] = {-1, -1};
    bool _valid = false;
    QByteArray _read;
};

class MonitorBench {
public:
    bool start(const QStringList& more = {})
    {
        if (!_folder.isValid())
            return false;
        _before = pattern(flash_size, 11);
        _before.replace(app_offset, 16, "image before it!");
        return _chip.start(QStringList{"--chip", "esp32s3", "--flash-size", "256KB", "--load-flash",
                                       write_file(_folder, "before.bin", _before), "--lines",
                                       "two-transistors", "--lines-socket", socket(), "--link",
                                       link()}
                           << more);
    }

    // `in_child` runs in the program's process before it starts (to give it other standard
    // files).
    void startProgram(const QStringList& arguments, const std::function<void()>& in_child = {})
    {
        if (in_child)
            _program.setChildProcessModifier(in_child);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("LD_PRELOAD", FERROLIN_MODEM_LINES_LIBRARY);
        environment.insert("FERROLIN_MODEM_LINES_SOCKET", socket());
        // A sanitizer's runtime would insist on coming first among the preloaded libraries.
        const QString asan = environment.value("ASAN_OPTIONS");
        environment.insert("ASAN_OPTIONS",
                           (asan.isEmpty() ? "" : asan + ":") + "verify_asan_link_order=0");
        _program.setProcessEnvironment(environment);
        _program.start(FERROLIN_BINARY, QStringList{"--port", link()} << arguments);
    }

    // Waits until the program's standard output holds `text` `times` times after its first
    // `from` bytes.
    bool waitForOutput(const QByteArray& text, int times = 1, qsizetype from = 0)
    {
        return waitUntil([&] { return _out.mid(from).count(text) >= times; });
    }
    // Waits until the program's messages (its standard error) hold `text`.
    bool waitForMessage(const QString& text)
    {
        return waitUntil([&] { return QString::fromUtf8(_err).contains(text); });
    }

    void type(const QByteArray& text)
    {
        _program.write(text);
        _program.waitForBytesWritten();
    }
    void endInput()
    {
        _program.closeWriteChannel();
    }

    // Sends SIGINT, as Ctrl+C does, and waits for the end.
    Run interrupt()
    {
        ::kill(pid_t(_program.processId()), SIGINT);
        return finish();
    }

    Run finish(int timeout_ms = wait_ms)
    {
        Run result;
        if (!_program.waitForFinished(timeout_ms)) {
            _program.kill();
            _program.waitForFinished();
        } else if (_program.exitStatus() == QProcess::NormalExit) {
            result.status = _program.exitCode();
        }
        _out += _program.readAllStandardOutput();
        _err += _program.readAllStandardError();
        result.out = QString::fromUtf8(_out);
        result.err = QString::fromUtf8(_err);
        for (const QString& line : result.err.split('\n'))
            if (!line.trimmed().isEmpty())
                result.lines << line.trimmed();
        return result;
    }

    QByteArray output() const
    {
        return _out;
    }

    QString file(const QString& name) const
    {
        return _folder.filePath(name);
    }
    QString link() const
    {
        return _folder.filePath("port");
    }
    // What the flash must hold after `image` was written at 0x10000.
    QByteArray expected(const QByteArray& image) const
    {
        QByteArray flash = _before;
        const int end =
            (app_offset + int(image.size()) + flash_sector - 1) / flash_sector * flash_sector;
        flash.replace(app_offset, end - app_offset, QByteArray(end - app_offset, '\xff'));
        flash.replace(app_offset, image.size(), image);
        return flash;
    }
    QByteArray before() const
    {
        return _before;
    }

    ChipProcess& chip()
    {
        return _chip;
    }

private:
    QString socket() const
    {
        return _folder.filePath("lines");
    }

    bool waitUntil(const std::function<bool()>& done)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > wait_ms || _program.state() == QProcess::NotRunning)
                return false;
            _program.waitForReadyRead(100);
            _out += _program.readAllStandardOutput();
            _err += _program.readAllStandardError();
        }
        return true;
    }

    QTemporaryDir _folder;
    ChipProcess _chip;
    QProcess _program;
    QByteArray _out;
    QByteArray _err;
    QByteArray _before;
};

} // namespace

class TestMonitor : public QObject {
    Q_OBJECT

private slots:
    // write_flash --monitor goes on on the same port into the image just written; bytes that
    // are no text come out escaped, and the log holds them raw.
    void writeThenMonitorShowsTheImageJustWritten()
    {
        MonitorBench bench;
        QVERIFY(bench.start());
        const QByteArray image = QByteArray("ap \x1b[2J\x07\0\xff\\ new!", 16) + pattern(2044, 5);
        bench.startProgram({"write_flash", "--monitor", "--monitor-log", bench.file("log.bin"),
                            "0x10000", write_file(bench.file("app.bin"), image)});
        const QByteArray shown = "line 2: ap \\x1b[2J\\x07\\x00\\xff\\\\ new!\n";
        QVERIFY2(bench.waitForOutput(shown), bench.output().constData());
        const Run result = bench.interrupt();
        const QByteArray flash = bench.chip().stopAndReadFlash();

        QCOMPARE(result.status, 0);
        QCOMPARE(result.lines.last(), ended);
        const qsizetype done = result.lines.indexOf("Done");
        QVERIFY(done >= 0 && done < result.lines.indexOf("Ctrl+C ends the monitor"));
        QVERIFY(flash == bench.expected(image));
        const QByteArray out = result.out.toUtf8();
        QVERIFY(out.startsWith("\nesp32s3 virtual chip: booting the application at 0x10000\n"));
        for (const char control : {'\x1b', '\x07', '\0', '\r'})
            QVERIFY(!out.contains(control));
        const QByteArray log = read_file(bench.file("log.bin"));
        QVERIFY(log.startsWith(boot_text + "line 1: " + image.left(16) + "\r\n"));
    }

    void otherCommandsGoOnIntoTheMonitor_data()
    {
        QTest::addColumn<QStringList>("command");
        // The command's last line, before the monitor's.
        QTest::addColumn<QString>("job_end");
        QTest::newRow("erase_flash (the MAC address)")
            << QStringList{"erase_flash"} << "ESP MAC: \"24:0A:C4:";
        QTest::newRow("flash_id") << QStringList{"flash_id"} << "Done";
    }

    // The other commands go on into the monitor too, on the port they have open, and leave the
    // flash as it was.
    void otherCommandsGoOnIntoTheMonitor()
    {
        QFETCH(QStringList, command);
        QFETCH(QString, job_end);
        MonitorBench bench;
        QVERIFY(bench.start());
        bench.startProgram(command << "--monitor");
        QVERIFY2(bench.waitForOutput("line 1: image before it!\n"), bench.output().constData());
        const Run result = bench.interrupt();
        const QByteArray flash = bench.chip().stopAndReadFlash();

        QCOMPARE(result.status, 0);
        QCOMPARE(result.lines.last(), ended);
        const qsizetype monitor = result.lines.indexOf("Ctrl+C ends the monitor");
        QVERIFY2(monitor > 0 && result.lines[monitor - 1].startsWith(job_end),
                 qPrintable(result.err));
        QVERIFY(!result.lines.contains("Opening " + bench.link()));
        QVERIFY(flash == bench.before());
    }

    // A line typed into standard input (no terminal) reaches the board once it is complete, and
    // the last one when the input ends; SIGINT ends the monitor with status 0 and the port is
    // free at once.
    void typedLineIsEchoedAndSigintEndsCleanly()
    {
        MonitorBench bench;
        QVERIFY(bench.start());
        bench.startProgram({"monitor"});
        QVERIFY(bench.waitForOutput("line 1: "));
        bench.type("hello ");
        QVERIFY(bench.waitForOutput("line 4: "));
        QVERIFY(!bench.output().contains("hello"));
        bench.type("board\n");
        QVERIFY(bench.waitForOutput("hello board\n"));
        bench.type("last words");
        bench.endInput();
        QVERIFY(bench.waitForOutput("last words"));
        const Run result = bench.interrupt();

        QCOMPARE(result.status, 0);
        QCOMPARE(result.lines.last(), ended);
        QVERIFY(result.lines.contains("Hard resetting via RTS pin..."));
        QVERIFY(result.out.startsWith(QString::fromUtf8(boot_text).replace("\r\n", "\n")));
        QSerialPort again;
        again.setPortName(bench.link());
        QVERIFY2(again.open(QIODevice::ReadWrite), qPrintable(again.errorString()));
    }

    void terminalKeys_data()
    {
        QTest::addColumn<QByteArray>("end_key");
        QTest::newRow("Ctrl+]") << QByteArray("\x1d");
        QTest::newRow("Ctrl+C") << QByteArray("\x03");
    }

    // On a terminal keys go to the board as they are typed, without the terminal's echo, and
    // Ctrl+] or Ctrl+C ends the monitor; the terminal is given back as it was.
    void terminalKeys()
    {
        QFETCH(QByteArray, end_key);
        Terminal terminal;
        QVERIFY(terminal.isValid());
        QVERIFY(terminal.cooked());
        MonitorBench bench;
        QVERIFY(bench.start());
        bench.startProgram({"monitor"}, [&terminal] { terminal.takeInChild(); });
        QVERIFY2(bench.waitForOutput("line 1: "), bench.output().constData());
        QVERIFY(!terminal.cooked());
        terminal.type("qz");
        QVERIFY2(bench.waitForOutput("qz"), bench.output().constData());
        terminal.type(end_key);
        const Run result = bench.finish();

        QCOMPARE(result.status, 0);
        QVERIFY(result.lines.contains("Ctrl+] or Ctrl+C ends the monitor"));
        QCOMPARE(result.lines.last(), ended);
        QVERIFY(terminal.cooked());
    }

    // A reader of the output that goes away ends the monitor as Ctrl+C does: status 0 and the
    // terminal given back, not a program killed with the terminal left in raw keys.
    void readerGoneEndsTheMonitor()
    {
        Terminal terminal;
        OutputPipe output;
        QVERIFY(terminal.isValid() && output.isValid());
        MonitorBench bench;
        QVERIFY(bench.start());
        bench.startProgram({"monitor"}, [&terminal, &output] {
            terminal.takeInChild();
            output.takeInChild();
        });
        QVERIFY(output.waitFor("line 1: "));
        output.closeReader();
        const Run result = bench.finish();

        QCOMPARE(result.status, 0);
        QCOMPARE(result.lines.last(), ended);
        QVERIFY(terminal.cooked());
    }

    // A board that keeps crashing keeps being shown, boot after boot.
    void crashLoopKeepsBeingShown()
    {
        MonitorBench bench;
        QVERIFY(bench.start({"--crash-after", "2"}));
        bench.startProgram({"monitor"});
        QVERIFY(bench.waitForOutput("app: crashed after 2 lines, restarting\n", 3));
        QVERIFY(bench.waitForOutput("app: running\n", 4));
        const Run result = bench.interrupt();
        QCOMPARE(result.status, 0);
        QCOMPARE(result.lines.last(), ended);
    }

    // The reset makes the port leave and come back under a new name behind the same link:
    // the monitor waits for it, says so, and goes on showing the board.
    void vanishedPortIsReopened()
    {
        MonitorBench bench;
        QVERIFY(bench.start({"--new-terminal-on-restart"}));
        const QString first = QFile::symLinkTarget(bench.link());
        bench.startProgram({"monitor"});
        // What the chip printed on the first terminal before the reset reached it may be shown
        // before the port went: a line after the reopening counts.
        QVERIFY(bench.waitForMessage("Reopened " + bench.link()));
        QVERIFY2(bench.waitForOutput(": image before it!\n", 1, bench.output().size()),
                 bench.output().constData());
        const Run result = bench.interrupt();

        QVERIFY(QFile::symLinkTarget(bench.link()) != first);
        QCOMPARE(result.status, 0);
        const QString gone =
            "The port " + bench.link() + " is gone; waiting up to 10 s for it to return";
        QVERIFY2(result.lines.contains(gone), qPrintable(result.err));
        QVERIFY(result.lines.indexOf(gone) < result.lines.indexOf("Reopened " + bench.link()));
        QCOMPARE(result.lines.last(), ended);
    }

    // A port that never comes back ends the monitor with a failure after the time-out.
    void portThatNeverReturnsFails()
    {
        MonitorBench bench;
        QVERIFY(bench.start());
        bench.startProgram({"monitor"});
        QVERIFY(bench.waitForOutput("line 1: "));
        bench.chip().kill();
        Run result = bench.finish(20000);
        // The modem-line library says once that the chip's line socket went with it.
        result.lines.removeIf([](const QString& line) { return line.startsWith("modem lines:"); });
        QCOMPARE(result.status, 1);
        QCOMPARE(result.lines.last(), "The port " + bench.link() + " did not return within 10 s");
    }
};

QTEST_GUILESS_MAIN(TestMonitor)
#include "tst_monitor.moc"
