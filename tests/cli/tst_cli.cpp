/*
 * Runs the built program as a child process with different arguments and compares its exit status,
 * standard output and standard error with what the command line promises. Functions ending in
 * _data fill a table, and the test of the same name then runs once per row, fetching the columns
 * by name. Tests about the display start from an environment stripped of platform settings, so the
 * result does not depend on the desktop they run on. Only the port message is checked by a direct
 * call, without a child process.
 */
#include "port_record.h"
#include "program_run.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTest>

namespace {

// The environment of a machine without a display, and without a platform chosen.
QProcessEnvironment without_display()
{
    // This is a copy, so the removals below affect only the child it is handed to, while variables
    // such as PATH stay available.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        environment.remove(name);
    return environment;
}

} // namespace

// QTest keeps table cells as QVariant, so addColumn and QFETCH need this type registered. The
// macro has to stand outside any namespace and before the first use.
Q_DECLARE_METATYPE(PortRecord)

class TestCli : public QObject {
    Q_OBJECT

private slots:
    void helpShowsValueNames()
    {
        const Run help = run(FERROLIN_BINARY, {"--help"});
        QCOMPARE(help.status, 0);
        // The parser wraps long lines; compare without any white space.
        const QString text = QString(help.out).remove(QRegularExpression("\\s"));
        // The chip list is cut by the description column after esp32s3.
        QVERIFY(text.contains("--chip<esp8266,esp32,esp32s2,esp32c3,esp32s3,Targetchiptype"
                              "esp32c2,esp32c5,esp32h2,esp32c6,esp32p4,auto>"));
        QVERIFY(text.contains("--before<default_reset,no_reset,usb_reset>"));
        QVERIFY(text.contains("--after<hard_reset,no_reset,watchdog_reset>"));
        QVERIFY(text.contains("Disablelaunchingtheflasherstub,onlytalktoROMbootloader"));
        QVERIFY(text.contains("write_flash<address><filename>[<address><filename>...]"));
    }

    void versionNamesTheProgram()
    {
        const Run version = run(FERROLIN_BINARY, {"--version"});
        QCOMPARE(version.status, 0);
        QCOMPARE(version.out.trimmed(), QString("Ferrolin 0.0.0"));
    }

    void quietStatuses_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        // A word that is no command ends with 255, and matching is case-sensitive, so
        // "Write_Flash" counts as unknown too. Options alone are no error and give 0.
        QTest::newRow("unknown word") << QStringList{"flash"} << 255;
        QTest::newRow("command in other case") << QStringList{"Write_Flash", "0x0", "x.bin"} << 255;
        QTest::newRow("options without command")
            << QStringList{"--port", "COM3", "-b", "9600"} << 0;
        QTest::newRow("switch without command") << QStringList{"--no-stub"} << 0;
    }

    void quietStatuses()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        const Run result = run(FERROLIN_BINARY, arguments);
        QCOMPARE(result.status, status);
        // A null QString equals an empty one, so these two lines demand complete silence on both
        // streams.
        QCOMPARE(result.out, QString());
        QCOMPARE(result.err, QString());
    }

    void listWinsOverCommand()
    {
        const Run list = run(FERROLIN_BINARY, {"-l"});
        const Run both = run(FERROLIN_BINARY, {"-l", "write_flash", "0x0", "x.bin"});
        // The ports differ between machines, so the expected text comes from a plain "-l" run
        // instead of a constant.
        QCOMPARE(both.status, 0);
        QCOMPARE(both.err, list.err);
        QCOMPARE(both.out, list.out);
    }

    void loneToolkitArgumentOpensWindow()
    {
        QProcess process;
        process.start(FERROLIN_BINARY, {"-platform", "offscreen"});
        QVERIFY(process.waitForStarted());
        // The command line would end at once; the window keeps running its event loop.
        QVERIFY(!process.waitForFinished(1500));
        // The event loop would not end by itself. Waiting afterwards collects the child before
        // QProcess is destroyed, which would otherwise warn about a running process.
        process.kill();
        process.waitForFinished();
    }

    void commandsNeedNoDisplay_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out");
        QTest::newRow("version") << QStringList{"--version"} << 0 << "Ferrolin 0.0.0\n";
        QTest::newRow("list") << QStringList{"--list"} << 0 << "";
        QTest::newRow("short list") << QStringList{"-l"} << 0 << "";
        // The device does not exist, so status 1 comes from the command itself, which shows that
        // it was reached without a display.
        QTest::newRow("command") << QStringList{"-p", "/nonexistent/tty", "erase_flash"} << 1 << "";
        QTest::newRow("flash command")
            << QStringList{"-p", "/nonexistent/tty", "flash_id"} << 1 << "";
    }

    void commandsNeedNoDisplay()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, out);
        const Run result = run(FERROLIN_BINARY, arguments, {}, without_display());
        QCOMPARE(result.status, status);
        QCOMPARE(result.out, out);
        QVERIFY2(!result.err.contains("platform plugin"), qPrintable(result.err));
    }

    void chosenPlatformIsKept_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("variable");
        QTest::newRow("variable") << QStringList{"--version"} << "nonesuch";
        QTest::newRow("argument") << QStringList{"-platform", "nonesuch", "--version"} << "";
    }

    void chosenPlatformIsKept()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, variable);
        QProcessEnvironment environment = without_display();
        // The "argument" row leaves this empty: the variable then stays unset, and the platform
        // name comes from the command line alone.
        if (!variable.isEmpty())
            environment.insert("QT_QPA_PLATFORM", variable);
        // The toolkit finds no such platform and gives up before the command line runs.
        const Run result = run(FERROLIN_BINARY, arguments, {}, environment);
        // The toolkit aborts here, so only a non-zero status is required, not a particular number.
        QVERIFY(result.status != 0);
        QVERIFY2(result.err.contains("nonesuch"), qPrintable(result.err));
    }

    void portMessage_data()
    {
        QTest::addColumn<PortRecord>("record");
        QTest::addColumn<QString>("message");
        QTest::newRow("usb port")
            << PortRecord{"ttyUSB0", "/dev/ttyUSB0", "USB to UART bridge", "Bridge maker", "0001",
                          "1a2b",    "3c4d"}
            << "\n Port: \"ttyUSB0\" \n Location: \"/dev/ttyUSB0\" \n"
               " Description: \"USB to UART bridge\" \n Manufacturer: "
               "\"Bridge maker\" \n Serial number: \"0001\" \n Vendor "
               "Identifier: \"1a2b\" \n Product Identifier: \"3c4d\"";
        // Backslashes are doubled inside the quotes: the location holds three, \\.\COM1, and the
        // message shows six, \\\\.\\COM1. Empty fields keep their label and an empty pair of
        // quotes.
        QTest::newRow("no identifiers, backslashes")
            << PortRecord{"COM1", "\\\\.\\COM1", "Communications Port", "", "", "", ""}
            << "\n Port: \"COM1\" \n Location: \"\\\\\\\\.\\\\COM1\" \n Description: "
               "\"Communications Port\" \n Manufacturer: \"\" \n Serial number: \"\" \n Vendor "
               "Identifier: \"\" \n Product Identifier: \"\"";
    }

    void portMessage()
    {
        QFETCH(PortRecord, record);
        QFETCH(QString, message);
        QCOMPARE(port_message(record), message);
    }
};

// Creates a QCoreApplication only, so the test itself runs without a display.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
