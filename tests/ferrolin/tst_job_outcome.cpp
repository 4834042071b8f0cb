/*
 * Checks how the end of a job becomes a process exit status and the lines printed last. Each table
 * row pairs a JobOutcome, an end with the loader's result where there is one, with both
 * expectations, and outcomes runs once per row. It gives the same outcome to exit_status and
 * closing_lines, and flattens the returned lines to prefixed strings so that level, text and order
 * are compared at once. A second test calls exit_status with a bare loader result, which has to
 * give the same numbers as an outcome carrying it.
 */
#include <ferrolin/job_outcome.h>

#include <QTest>

// Registers the type so that a test table can hold it; the macro has to stay at global scope,
// outside a namespace.
Q_DECLARE_METATYPE(JobOutcome)

// Every way a job ends, its exit status and its closing lines ("debug:" marks a debug line,
// "critical:" a critical one, "info:" an info line).
class TestJobOutcome : public QObject {
    Q_OBJECT

private slots:
    void outcomes_data()
    {
        QTest::addColumn<JobOutcome>("outcome");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("done") << JobOutcome{JobEnd::done} << 0 << QStringList{"info: Done"};
        // On a POSIX system the caller of a process that returns -1 sees 255, since just the low
        // eight bits survive.
        QTest::newRow("argument error")
            << JobOutcome{JobEnd::argument_error} << -1 << QStringList();
        QTest::newRow("no port, port failure or a stop before connecting")
            << JobOutcome{JobEnd::no_connection, ESP_LOADER_ERROR_FAIL} << 1
            << QStringList{"critical: Cannot connect to target (ESP_LOADER_ERROR_FAIL)"};
        // Same end as the row above, but the status follows the loader's result:
        // ESP_LOADER_ERROR_FAIL gives 1, ESP_LOADER_ERROR_TIMEOUT gives 2, and the result's name
        // goes into the line.
        QTest::newRow("no answer")
            << JobOutcome{JobEnd::no_connection, ESP_LOADER_ERROR_TIMEOUT} << 2
            << QStringList{"critical: Cannot connect to target (ESP_LOADER_ERROR_TIMEOUT)"};
        QTest::newRow("another chip than the chosen one (a fixed status)")
            << JobOutcome{JobEnd::no_connection, ESP_LOADER_ERROR_INVALID_RESPONSE} << 9
            << QStringList{
                   "critical: Cannot connect to target (ESP_LOADER_ERROR_INVALID_RESPONSE)"};
        QTest::newRow("no known chip, or one without a stub")
            << JobOutcome{JobEnd::no_connection, ESP_LOADER_ERROR_UNSUPPORTED_CHIP} << 7
            << QStringList{
                   "critical: Cannot connect to target (ESP_LOADER_ERROR_UNSUPPORTED_CHIP)"};
        QTest::newRow("speed change")
            << JobOutcome{JobEnd::no_speed_change, ESP_LOADER_ERROR_TIMEOUT} << 2
            << QStringList{"critical: Cannot change baud rate (ESP_LOADER_ERROR_TIMEOUT)"};
        // A failed image closes with two lines, the critical one first; the lists are compared by
        // position, so swapped lines fail the row.
        QTest::newRow("image outside the flash")
            << JobOutcome{JobEnd::image_failed, ESP_LOADER_ERROR_IMAGE_SIZE} << 3
            << QStringList{"critical: Flash failed (ESP_LOADER_ERROR_IMAGE_SIZE)",
                           "debug: Flash failed"};
        QTest::newRow("digest mismatch of a written image")
            << JobOutcome{JobEnd::image_failed, ESP_LOADER_ERROR_INVALID_MD5} << 4
            << QStringList{"critical: Flash failed (ESP_LOADER_ERROR_INVALID_MD5)",
                           "debug: Flash failed"};
        QTest::newRow("image not a multiple of 4")
            << JobOutcome{JobEnd::image_failed, ESP_LOADER_ERROR_INVALID_PARAM} << 5
            << QStringList{"critical: Flash failed (ESP_LOADER_ERROR_INVALID_PARAM)",
                           "debug: Flash failed"};
        // The result is the same as for a missing port and so is status 1, but the line names no
        // result.
        QTest::newRow("stop while writing") << JobOutcome{JobEnd::stopped, ESP_LOADER_ERROR_FAIL}
                                            << 1 << QStringList{"warning: Stopped"};
        QTest::newRow("flash encryption or secure boot on, which the refusal names")
            << JobOutcome{JobEnd::refused, ESP_LOADER_ERROR_UNSUPPORTED_FUNC} << 8 << QStringList();
        QTest::newRow("MAC read, ended by its warning")
            << JobOutcome{JobEnd::mac_failed, ESP_LOADER_ERROR_TIMEOUT} << 2 << QStringList();
        // For this end the result also decides the lines: the time-out above expects none, an
        // unsupported chip one critical line.
        QTest::newRow("MAC read the protocol does not make (the ESP8266)")
            << JobOutcome{JobEnd::mac_failed, ESP_LOADER_ERROR_UNSUPPORTED_CHIP} << 7
            << QStringList{"critical: The chip's MAC address cannot be read this way "
                           "(ESP_LOADER_ERROR_UNSUPPORTED_CHIP)"};
        QTest::newRow("watchdog reset at the end")
            << JobOutcome{JobEnd::reset_failed, ESP_LOADER_ERROR_TIMEOUT} << 2
            << QStringList{"critical: Watchdog reset failed (ESP_LOADER_ERROR_TIMEOUT)"};
        QTest::newRow("monitor ended by the user")
            << JobOutcome{JobEnd::monitor_ended} << 0
            << QStringList{"info: Monitor ended by the user"};
        // Status 4 matches the digest mismatch of an image above; the end alone makes the
        // difference between two lines and none.
        QTest::newRow("flash command, which prints its own last line")
            << JobOutcome{JobEnd::command_failed, ESP_LOADER_ERROR_INVALID_MD5} << 4
            << QStringList();
    }

    void outcomes()
    {
        QFETCH(JobOutcome, outcome);
        QFETCH(int, status);
        QFETCH(QStringList, lines);

        QStringList printed;
        for (const JobLine& line : closing_lines(outcome)) {
            // A type outside these four becomes "other: ", a prefix no row expects, so an
            // unexpected level shows up as a mismatch.
            const char* level = line.type == QtDebugMsg      ? "debug: "
                                : line.type == QtInfoMsg     ? "info: "
                                : line.type == QtWarningMsg  ? "warning: "
                                : line.type == QtCriticalMsg ? "critical: "
                                                             : "other: ";
            printed << level + line.text;
        }
        // QCOMPARE leaves the function when it fails, so with a wrong status the lines of that row
        // are not compared.
        QCOMPARE(exit_status(outcome), status);
        QCOMPARE(printed, lines);
    }

    void statusOfAnOperationsResult()
    {
        QCOMPARE(exit_status(ESP_LOADER_SUCCESS), 0);
        QCOMPARE(exit_status(ESP_LOADER_ERROR_TIMEOUT), 2);
        QCOMPARE(exit_status(ESP_LOADER_ERROR_INVALID_RESPONSE), 9);
    }
};

QTEST_GUILESS_MAIN(TestJobOutcome)
#include "tst_job_outcome.moc"
