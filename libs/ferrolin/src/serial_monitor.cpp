/*
 * Opens a port for monitoring and then passes bytes both ways between it and the caller until told
 * to stop. Opening tries the port named in the settings, or else the available ones in search
 * order, keeps the first that opens and resets the board if the settings ask for it and the lines
 * can do it. The loop sends typed bytes, reads what has arrived, and hands it raw to the log and
 * as text to the output. A failed read leads to a wait for the port to return, after which the
 * same loop goes on.
 */
#include "ferrolin/serial_monitor.h"

#include "ferrolin/available_port_names.h"
#include "ferrolin/monitor_text.h"
#include "ferrolin/port_adapter.h"
#include "ferrolin/port_identity.h"
#include "reset_choice.h"

#include <QDebug>
#include <QFileDevice>
#include <QFileInfo>
#include <QIODevice>
#include <QSerialPortInfo>

#include <thread>

namespace {

constexpr qint64 read_chunk = 4096;
// On a quiet line this is also about how late a stop or typed input is noticed, since both are
// asked for once per pass.
constexpr uint32_t read_wait_ms = 50;
constexpr uint32_t write_timeout_ms = 1000;
constexpr auto return_poll = std::chrono::milliseconds(100);

// Whether a device of that name is there to be opened.
bool port_present(const QString& name)
{
#ifdef _WIN32
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        if (info.portName() == name || info.systemLocation() == name)
            return true;
    }
    return false;
#else
    return QFileInfo::exists(name.contains('/') ? name : "/dev/" + name);
#endif
}

} // namespace

SerialMonitor::SerialMonitor(PortAdapter& port, int32_t baud, QIODevice* log)
    : _port(port), _baud(baud), _log(log)
{}

esp_loader_error_t SerialMonitor::run(const Output& output, const Input& input, const Stop& stop)
{
    qInfo().noquote().nospace() << "Monitoring " << _port.port_name() << " at " << _baud << " baud";
    MonitorText text;
    char buffer[read_chunk];
    while (!stop()) {
        const QByteArray typed = input();
        // The length is narrowed to 16 bits below, so long input must be cut: 10000 bytes go out
        // as 4096, 4096 and 1808.
        for (qsizetype at = 0; at < typed.size(); at += read_chunk) {
            const QByteArray piece = typed.mid(at, read_chunk);
            _port.write(reinterpret_cast<const uint8_t*>(piece.constData()),
                        static_cast<uint16_t>(piece.size()), write_timeout_ms);
        }
        const qint64 n = _port.read_available(buffer, read_chunk, read_wait_ms);
        if (n < 0) {
            // Flushed before the wait, so that text still held back appears ahead of the messages
            // about the lost port.
            output(text.flush());
            bool stopped = false;
            // A false result has two meanings that the flag tells apart: a stop during the wait
            // ends the run as a success, a missed deadline as a failure.
            if (!reopen(stop, &stopped))
                return stopped ? ESP_LOADER_SUCCESS : ESP_LOADER_ERROR_FAIL;
            continue;
        }
        if (n == 0) {
            // A pause in the data brings out what is still held back, instead of leaving it until
            // more bytes arrive.
            output(text.flush());
            continue;
        }
        const QByteArray bytes(buffer, n);
        // The log gets the bytes as received, before they are turned into text.
        if (_log) {
            _log->write(bytes);
            // A run that is killed keeps what it received.
            if (auto* file = qobject_cast<QFileDevice*>(_log))
                file->flush();
        }
        output(text.feed(bytes));
    }
    output(text.flush());
    return ESP_LOADER_SUCCESS;
}

bool SerialMonitor::reopen(const Stop& stop, bool* stopped)
{
    const QString name = _port.port_name();
    qWarning().noquote().nospace() << "The port " << name << " is gone; waiting up to "
                                   << return_timeout.count() << " s for it to return";
    // A steady clock keeps a change of the system time from shortening or stretching the wait.
    const auto deadline = std::chrono::steady_clock::now() + return_timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (stop()) {
            *stopped = true;
            return false;
        }
        // The presence check comes first, so that no open is tried on every poll while the device
        // is away. The kind from the first opening is passed on, as no new lookup is made.
        if (port_present(name) && _port.open(name, _baud, _port.kind())) {
            _port.release_lines();
            qInfo().noquote() << "Reopened" << name;
            return true;
        }
        std::this_thread::sleep_for(return_poll);
    }
    qCritical().noquote().nospace()
        << "The port " << name << " did not return within " << return_timeout.count() << " s";
    return false;
}

bool open_monitor_port(PortAdapter& port, const JobSettings& settings, int32_t baud)
{
    const QList<PortName> ports = available_port_names();
    // A port named in the settings is tried even if the system does not list it; its identity is
    // then empty and its kind unknown.
    const QList<PortName> candidates =
        settings.port ? QList<PortName>{{*settings.port, port_identity(*settings.port, ports)}}
                      : port_search_order(ports);
    bool open = false;
    for (const PortName& candidate : candidates) {
        qInfo().noquote() << "Opening" << candidate.name;
        if ((open = port.open(candidate.name, baud, port_kind(candidate.usb))))
            break;
    }
    if (!open) {
        if (!settings.port)
            qCritical().noquote() << "No serial port to monitor";
        return false;
    }
    // Both lines released, so that no board circuit holds the chip in reset or in its strap.
    port.release_lines();
    // Only resets by the control lines are possible here. A wish for the watchdog reset therefore
    // comes back as none and leads to the warning, while no_reset stays silent because nothing was
    // asked for.
    switch (line_end_reset(settings.after, settings.before, port.kind())) {
    case EndReset::none:
    case EndReset::watchdog:
        if (settings.after != ResetAfter::no_reset)
            qWarning().noquote() << "The board is not reset: on this port only a job's "
                                    "connection to the bootloader can restart it";
        break;
    case EndReset::rts_pulse:
        qInfo().noquote() << "Hard resetting via RTS pin...";
        port.reset_target();
        break;
    case EndReset::usb_serial_jtag:
        qInfo().noquote() << "Hard resetting via the USB-Serial-JTAG lines...";
        port.reset_target();
        break;
    }
    return true;
}
