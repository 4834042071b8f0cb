/*
 * Sets DTR and RTS through ControlLines on an open QSerialPort, then reads them back from the
 * port's own pin signals. Without a port in the environment, the skip in initTestCase skips the
 * tests after it too.
 */
#include "control_lines.h"

#include <QSerialPort>
#include <QTest>

// Needs a real serial port: a pseudo-terminal has no control lines.
class TestControlLines : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        _device = qEnvironmentVariable("FERROLIN_HARDWARE_PORT");
        if (_device.isEmpty())
            QSKIP("Set FERROLIN_HARDWARE_PORT to a serial port device (for example /dev/ttyUSB0) "
                  "to check its DTR and RTS lines");
    }

    void bootloaderSequenceChangesOneLineAtATime()
    {
        QSerialPort port(_device);
        QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));
        ControlLines lines(port.handle());
        // Each pair is DTR, then RTS, and neighbours differ in one of them: the second step drops
        // only RTS.
        const bool steps[][2] = {{true, true}, {true, false}, {false, false}, {false, true}};
        for (const auto& step : steps) {
            lines.set(step[0], step[1]);
            const QSerialPort::PinoutSignals pins = port.pinoutSignals();
            QCOMPARE(pins.testFlag(QSerialPort::DataTerminalReadySignal), step[0]);
            QCOMPARE(pins.testFlag(QSerialPort::RequestToSendSignal), step[1]);
        }
    }

    void speedChangeLeavesTheLines()
    {
        QSerialPort port(_device);
        QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));
        // The two lines get opposite values, so a speed change that raised both or dropped both
        // would fail one of the checks below.
        ControlLines(port.handle()).set(true, false);
        QVERIFY(port.setBaudRate(460800));
        const QSerialPort::PinoutSignals pins = port.pinoutSignals();
        QVERIFY(pins.testFlag(QSerialPort::DataTerminalReadySignal));
        QVERIFY(!pins.testFlag(QSerialPort::RequestToSendSignal));
    }

private:
    QString _device;
};

QTEST_GUILESS_MAIN(TestControlLines)
#include "tst_control_lines.moc"
