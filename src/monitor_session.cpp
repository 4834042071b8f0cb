/*
 * Passes typed bytes from the threads that call send() to the worker thread in run(): both sides
 * share one locked buffer, which the running monitor empties through takeInput().
 */
#include "monitor_session.h"

#include <ferrolin/job_outcome.h>
#include <ferrolin/port_adapter.h>
#include <ferrolin/serial_monitor.h>

#include <QDebug>
#include <QMutexLocker>
#include <QScopeGuard>
#include <QThread>

MonitorSession::MonitorSession(JobSettings settings, int32_t baud)
    : _settings(std::move(settings)), _baud(baud)
{}

void MonitorSession::send(const QByteArray& bytes)
{
    const QMutexLocker locker(&_input_lock);
    _input += bytes;
}

QByteArray MonitorSession::takeInput()
{
    const QMutexLocker locker(&_input_lock);
    QByteArray bytes;
    // The swap empties the queue under the lock, so bytes are handed over once.
    bytes.swap(_input);
    return bytes;
}

void MonitorSession::run()
{
    // Declared before the port and so destroyed after it: finished() goes out on every return,
    // with the port object already gone.
    const auto guard = qScopeGuard([this] { emit finished(); });
    PortAdapter port(_settings.before, _settings.after, _settings.trace);
    if (!open_monitor_port(port, _settings, _baud))
        return;
    SerialMonitor monitor(port, _baud, nullptr);
    const esp_loader_error_t err = monitor.run(
        [this](const QString& shown) {
            if (!shown.isEmpty())
                emit text(shown);
        },
        [this] { return takeInput(); },
        [] { return QThread::currentThread()->isInterruptionRequested(); });
    if (err == ESP_LOADER_SUCCESS)
        print_closing_lines({JobEnd::monitor_ended});
}
