/*
 * Runs the virtual chip as a child process: start() learns the device path from its first output
 * line, and the flash file can be read once stop() has let it exit.
 */
#include "chip_process.h"
#include "test_files.h"

#include <csignal>

namespace {

constexpr int start_timeout_ms = 5000;
constexpr int stop_timeout_ms = 5000;

} // namespace

ChipProcess::~ChipProcess()
{
    stop();
}

bool ChipProcess::start(const QStringList& options)
{
    _process.setProgram(FERROLIN_CHIPSIM_BINARY);
    _process.setArguments(QStringList(options) << "--save-flash" << _folder.filePath("flash.bin"));
    _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    _process.start();
    if (!_process.waitForStarted(start_timeout_ms))
        return false;
    // Output may arrive in pieces, so this waits for a whole line. A silent or ended chip makes
    // the wait fail.
    while (!_process.canReadLine()) {
        if (!_process.waitForReadyRead(start_timeout_ms))
            return false;
    }
    _port = QString::fromUtf8(_process.readLine()).trimmed();
    return !_port.isEmpty();
}

QByteArray ChipProcess::stopAndReadFlash()
{
    stop();
    return read_file(_folder.filePath("flash.bin"));
}

void ChipProcess::stop()
{
    if (_process.state() == QProcess::NotRunning)
        return;
    _process.terminate();
    // The flash is saved on a polite exit; killing is the last resort.
    if (!_process.waitForFinished(stop_timeout_ms)) {
        _process.kill();
        _process.waitForFinished(stop_timeout_ms);
    }
}

void ChipProcess::kill()
{
    ::kill(pid_t(_process.processId()), SIGKILL);
}
