#include "monitor_session.h"

#include <ferrolin/available_port_names.h>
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
    bytes.swap(_input);
    return bytes;
}

void MonitorSession::run()
{
    const auto guard = qScopeGuard([this] { emit finished(); });
    PortAdapter port(_settings.before, _settings.after, _settings.trace);
    const QStringList names =
        _settings.port ? QStringList{*_settings.port} : available_port_names();
    bool open = false;
    for (const QString& name : names) {
        qInfo().noquote() << "Opening" << name;
        if ((open = port.open(name, _baud)))
            break;
    }
    if (!open) {
        if (!_settings.port)
            qCritical().noquote() << "No serial port to monitor";
        return;
    }
    port.release_lines();
    if (_settings.after == ResetAfter::hard_reset) {
        qInfo().noquote() << "Hard resetting via RTS pin...";
        port.reset_target();
    }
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
