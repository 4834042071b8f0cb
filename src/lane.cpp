/*
 * Runs a child process and turns its two output streams into messages and a status. Standard error
 * is cut into lines and passed on, while standard output is read as one JSON record per line, each
 * updating the status. The records alone never settle the outcome: that happens in end() once the
 * process has finished, or in fail(), and finished() follows. Output and exit arrive as signals,
 * so the owner needs a running event loop or a call that waits on the process.
 */
#include "lane.h"

#include <esp_loader.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <utility>

namespace {

constexpr int argument_error_status = 255;
constexpr int stopped_status = ESP_LOADER_ERROR_FAIL;

QString error_name(int status)
{
    // Named here because this status is the command line's own and is not looked up among the
    // loader's errors.
    if (status == argument_error_status)
        return "argument error";
    const char* name = esp_loader_error_name(static_cast<esp_loader_error_t>(status));
    // A status the loader has no name for is shown by its number.
    return *name != '\0' ? QString::fromLatin1(name) : QString("exit status %1").arg(status);
}

// Takes every whole line from `buffer`, leaving an unfinished one.
QList<QByteArray> whole_lines(QByteArray& buffer)
{
    QList<QByteArray> lines;
    // With "ab\ncd\nef" in the buffer this returns "ab" and "cd" and leaves "ef", which the next
    // read completes.
    for (qsizetype end = buffer.indexOf('\n'); end >= 0; end = buffer.indexOf('\n')) {
        lines.append(buffer.left(end));
        buffer.remove(0, end + 1);
    }
    return lines;
}

} // namespace

QString result_text(const LaneStatus& status)
{
    if (status.phase == LanePhase::passed)
        return "passed";
    if (status.phase == LanePhase::failed)
        return QString("failed (%1)").arg(status.error);
    return "running";
}

Lane::Lane(QString port, QStringList arguments, QString program, QObject* parent)
    : QObject(parent), _arguments(std::move(arguments)),
      _program(program.isEmpty() ? QCoreApplication::applicationFilePath() : std::move(program))
{
    _status.port = std::move(port);
    connect(&_process, &QProcess::readyReadStandardError, this, &Lane::readMessages);
    connect(&_process, &QProcess::readyReadStandardOutput, this, &Lane::readReport);
    connect(&_process, &QProcess::finished, this, &Lane::end);
    // Only a failed start is handled here, because QProcess emits no finished() after it. A crash
    // raises an error too, but finished() follows and end() settles the outcome.
    connect(&_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            fail(stopped_status, "cannot start: " + _process.errorString());
    });
}

// The wait can still deliver finished(), so end() may run and emit signals from inside the
// destructor.
Lane::~Lane()
{
    if (_process.state() != QProcess::NotRunning) {
        _process.kill();
        _process.waitForFinished();
    }
}

void Lane::start()
{
    _clock.start();
    // First, so that no "--" among the arguments can make it a positional argument.
    _process.start(_program, QStringList{"--lane", _status.port} + _arguments);
}

void Lane::stop()
{
    if (_process.state() == QProcess::NotRunning)
        return;
    // Set before the kill: end() runs inside the wait below and reads this flag to say "stopped"
    // and not "killed".
    _stopping = true;
    _process.kill();
    // The lane has ended, and said so, when this returns.
    _process.waitForFinished();
}

// Also true before start(), since it follows the outcome and not the state of the process.
bool Lane::running() const
{
    return !_ended;
}

void Lane::readMessages()
{
    // Bytes are collected and decoded only as whole lines, so a UTF-8 character split between two
    // reads stays intact.
    _messages += _process.readAllStandardError();
    for (const QByteArray& text : whole_lines(_messages))
        emit line(QString::fromUtf8(text));
}

void Lane::readReport()
{
    _report += _process.readAllStandardOutput();
    for (const QByteArray& record : whole_lines(_report))
        takeRecord(record);
}

void Lane::takeRecord(const QByteArray& text)
{
    // Text that is not a JSON object gives an empty object here, and so does a plain "{}"; both
    // are shown as messages.
    const QJsonObject record = QJsonDocument::fromJson(text).object();
    if (record.isEmpty()) {
        // Not a record: shown as the lane's message, so nothing it wrote is lost.
        emit line(QString::fromUtf8(text));
        return;
    }
    if (record.contains("chip"))
        _status.chip = record["chip"].toString();
    if (record.contains("mac"))
        _status.mac = record["mac"].toString();
    if (record.contains("image")) {
        _status.phase = LanePhase::writing;
        _status.image = record["image"].toInt();
        _status.images = record["images"].toInt();
        // Back to 0, or the new image would show the progress of the one before it.
        _status.percentage = 0;
    }
    if (record.contains("progress"))
        _status.percentage = record["progress"].toInt();
    if (record.contains("verifying")) {
        _status.phase = LanePhase::verifying;
        _status.image = record["verifying"].toInt();
    }
    if (record.contains("result")) {
        // Only noted: a lane may report 0 and still crash, so the phase waits for the end of the
        // process.
        _result_reported = true;
        _reported_status = record["result"].toInt();
    }
    emit changed();
}

void Lane::end(int exit_code, QProcess::ExitStatus exit_status)
{
    // Output may have arrived since the last read, the result record among it, so both streams are
    // drained before the outcome is judged.
    readMessages();
    readReport();
    // A last message without a line break is still shown. A record cut off in the same way stays
    // unread, so a partial result counts as none.
    if (!_messages.isEmpty())
        emit line(QString::fromUtf8(std::exchange(_messages, {})));
    const bool exited = exit_status == QProcess::NormalExit;
    // A nonzero exit code wins over the reported status: exit code 3 with a reported 0 fails as 3,
    // while exit code 0 with a reported 5 fails as 5.
    const int status = exit_code != 0 ? exit_code : _reported_status;
    if (!exited || !_result_reported || status != 0) {
        // The order matters: a lane killed by stop() may not have exited normally either, so
        // "stopped" is tested before "killed".
        if (_stopping)
            return fail(stopped_status, "stopped");
        if (!exited)
            return fail(stopped_status, "killed");
        if (!_result_reported)
            return fail(exit_code != 0 ? exit_code : stopped_status, "ended without a result");
        return fail(status, error_name(status));
    }
    _status.phase = LanePhase::passed;
    _status.status = 0;
    _status.seconds = static_cast<double>(_clock.elapsed()) / 1000;
    _ended = true;
    emit changed();
    emit finished();
}

void Lane::fail(int status, const QString& error)
{
    // The first outcome stands, and finished() is not emitted again for a later failure.
    if (_ended)
        return;
    _status.phase = LanePhase::failed;
    _status.status = status;
    _status.error = error;
    _status.seconds = static_cast<double>(_clock.elapsed()) / 1000;
    // Set before the signals, so that a slot asking running() already gets false.
    _ended = true;
    emit changed();
    emit finished();
}
