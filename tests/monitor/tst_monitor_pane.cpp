// The window's monitor pane against ferrolin-chipsim: this test process gets modem lines from
// the preload library (set by the test's environment), so the pane's reset boots the chip's
// application, which it then shows; a line sent comes back; stop() frees the port at once.
#include "chip_process.h"
#include "line_fixture.h"
#include "main_window.h"
#include "monitor_pane.h"
#include "test_files.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

class TestMonitorPane : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(_lines.isValid());
        qputenv("FERROLIN_MODEM_LINES_SOCKET", lineSocket().toUtf8());
    }

    void showsSendsStopsAndSaves()
    {
        QTemporaryDir folder;
        QByteArray flash = pattern(256 * 1024, 3);
        flash.replace(0x10000, 16, "pane image here!");
        const QString socket = lineSocket();
        const QString link = folder.filePath("port");
        ChipProcess chip;
        QVERIFY(chip.start({"--chip", "esp32s3", "--flash-size", "256KB", "--load-flash",
                            write_file(folder, "flash.bin", flash), "--lines", "two-transistors",
                            "--lines-socket", socket, "--link", link}));

        MonitorPane pane;
        auto* output = pane.findChild<QPlainTextEdit*>("monitor_output");
        auto* input = pane.findChild<QLineEdit*>("monitor_input");
        QVERIFY(output && input);
        JobSettings settings;
        settings.port = link;
        pane.start(settings);
        QVERIFY(pane.running());
        QTRY_VERIFY_WITH_TIMEOUT(output->toPlainText().contains("line 2: pane image here!\n"),
                                 10000);
        QVERIFY(output->toPlainText().startsWith(
            "\nesp32s3 virtual chip: booting the application at 0x10000\napp: running\n"));

        input->setText("ping");
        QTest::keyClick(input, Qt::Key_Return);
        QVERIFY(input->text().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(output->toPlainText().contains("ping\n"), 10000);

        pane.stop();
        QVERIFY(!pane.running());
        QVERIFY(!input->isEnabled());
        QSerialPort again;
        again.setPortName(link);
        QVERIFY2(again.open(QIODevice::ReadWrite), qPrintable(again.errorString()));
        again.close();

        // "Save" asks for a file and writes what the pane shows into it.
        const QString saved = folder.filePath("saved.txt");
        auto* save = pane.findChild<QPushButton*>("monitor_save");
        auto* clear = pane.findChild<QPushButton*>("monitor_clear");
        QVERIFY(save && clear);
        QTimer::singleShot(0, this, [saved] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            dialog->selectFile(saved);
            static_cast<QDialog*>(dialog)->accept();
        });
        save->click();
        QCOMPARE(QString::fromUtf8(read_file(saved)), output->toPlainText());
        clear->click();
        QVERIFY(output->toPlainText().isEmpty());
    }

    // In the window: the switch starts the monitor on the port the search finds; "Read MAC"
    // ends it first and takes the port, and once the job succeeded the monitor shows the board
    // booting again.
    void jobTakesThePortAndTheMonitorFollows()
    {
        QTemporaryDir folder;
        const QString socket = lineSocket();
        const QString link = folder.filePath("port");
        ChipProcess chip;
        QVERIFY(chip.start({"--chip", "esp32s3", "--lines", "two-transistors", "--lines-socket",
                            socket, "--link", link}));
        qputenv("FERROLIN_TEST_PORTS", link.toUtf8());

        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* monitor = window.findChild<MonitorPane*>("monitor");
        auto* output = window.findChild<QPlainTextEdit*>("monitor_output");
        auto* log = window.findChild<QTextEdit*>("log");
        auto* read_mac = window.findChild<QPushButton*>("read_mac");
        auto* flash = window.findChild<QPushButton*>("flash");
        auto* monitor_switch = window.findChild<QPushButton*>("monitor_switch");
        QVERIFY(monitor && output && log && read_mac && flash && monitor_switch);
        // The switch sits on Flash's row, to its right.
        const QRect flash_place(flash->mapTo(&window, QPoint()), flash->size());
        const QRect switch_place(monitor_switch->mapTo(&window, QPoint()), monitor_switch->size());
        QVERIFY(monitor_switch->isVisible());
        QCOMPARE(switch_place.center().y(), flash_place.center().y());
        QVERIFY(switch_place.left() >= flash_place.right());
        // Until the monitor is used the log has the width to itself.
        QVERIFY(!monitor->isVisible());
        QCOMPARE(log->width(), log->parentWidget()->width());
        monitor_switch->click();
        QVERIFY(monitor->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(output->toPlainText().contains("line 1: "), 10000);
        QVERIFY(log->width() < log->parentWidget()->width() * 2 / 3);

        read_mac->click();
        QVERIFY(!monitor->running());
        // What the stopped monitor read is shown by now; the board's text after it is new.
        QCoreApplication::processEvents();
        const qsizetype before_job = output->toPlainText().size();
        QTRY_VERIFY2_WITH_TIMEOUT(log->toPlainText().contains("ESP MAC:"),
                                  qPrintable(log->toPlainText()), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(output->toPlainText().indexOf("app: running", before_job) > 0,
                                 10000);
        QVERIFY(monitor->running());
        QVERIFY(log->toPlainText().contains("Monitor ended by the user"));
        monitor_switch->click();
        QVERIFY(!monitor->running());
        // Switched off, the pane keeps what it showed until it is cleared.
        QVERIFY(monitor->isVisible());
        window.findChild<QPushButton*>("monitor_clear")->click();
        QVERIFY(!monitor->isVisible());
    }

    // Switched on while a job runs, the monitor waits for it and then goes on on the port the
    // job found its chip on, not on the first port of the search.
    void monitorFollowsOnThePortOfTheChip()
    {
        QTemporaryDir folder;
        const QString link = folder.filePath("port");
        ChipProcess chip;
        QVERIFY(chip.start({"--chip", "esp32s3", "--lines", "two-transistors", "--lines-socket",
                            lineSocket(), "--link", link}));
        QuietLine decoy;
        qputenv("FERROLIN_TEST_PORTS", (decoy.device() + ',' + link).toUtf8());

        MainWindow window;
        auto* monitor = window.findChild<MonitorPane*>("monitor");
        auto* output = window.findChild<QPlainTextEdit*>("monitor_output");
        auto* log = window.findChild<QTextEdit*>("log");
        auto* read_mac = window.findChild<QPushButton*>("read_mac");
        auto* monitor_switch = window.findChild<QPushButton*>("monitor_switch");
        QVERIFY(monitor && output && log && read_mac && monitor_switch);
        read_mac->click();
        monitor_switch->click();
        QVERIFY(!monitor->running());
        QTRY_VERIFY2_WITH_TIMEOUT(log->toPlainText().contains("ESP MAC:"),
                                  qPrintable(log->toPlainText()), 20000);
        QTRY_VERIFY2_WITH_TIMEOUT(output->toPlainText().contains("line 1: "),
                                  qPrintable(log->toPlainText()), 10000);
        monitor_switch->click();
        QVERIFY(!monitor->running());
    }

    // A port that does not open ends the monitor by itself and turns the switch off.
    void portThatDoesNotOpenTurnsTheSwitchOff()
    {
        MonitorPane pane;
        pane.switchButton()->setChecked(true);
        JobSettings settings;
        settings.port = "/nonexistent/port";
        pane.start(settings);
        QTRY_VERIFY_WITH_TIMEOUT(!pane.running(), 5000);
        QVERIFY(!pane.switchButton()->isChecked());
    }

private:
    // One socket path for every chip of this process: the modem-line library keeps the first
    // path it sent to.
    QString lineSocket() const
    {
        return _lines.filePath("lines");
    }

    QTemporaryDir _lines;
};

QTEST_MAIN(TestMonitorPane)
#include "tst_monitor_pane.moc"
