#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A virtual chip served by ferrolin-chipsim on a pseudo-terminal for the length of a test.
// Its flash is saved when it stops, so a test can compare it with what was written.
class ChipProcess {
public:
    ChipProcess() = default;
    ~ChipProcess();
    ChipProcess(const ChipProcess&) = delete;
    ChipProcess& operator=(const ChipProcess&) = delete;

    // Starts the chip with the given options; false if it did not name its device.
    bool start(const QStringList& options);
    // The device path of the pseudo-terminal.
    QString port() const
    {
        return _port;
    }
    // Stops the chip and returns its saved flash content (empty if it saved none).
    QByteArray stopAndReadFlash();
    // Stops the chip, letting it save its flash and close its files.
    void stop();
    // The chip vanishes: no chance to answer, close or save anything.
    void kill();

private:
    QProcess _process;
    QTemporaryDir _folder;
    QString _port;
};
