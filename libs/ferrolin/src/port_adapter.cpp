/*
 * Carries the bootloader protocol's port operations over a Qt serial port: transfers, resets by
 * the control lines, delays and a timer. The C functions at the end find their adapter through
 * current_adapter, a process-wide pointer set by the constructor, so the protocol works with one
 * adapter at a time. open must succeed before any transfer or line change, and it records the port
 * kind that later helps to pick the reset sequence. read and write wait in slices, so that an
 * interruption request on the thread ends them early.
 */
#include "ferrolin/port_adapter.h"

#include "bootloader_entry.h"
#include "byte_trace.h"
#include "control_lines.h"
#include "port_open_report.h"
#include "reset_choice.h"

#include <esp_loader_io.h>

#include <QDebug>
#include <QThread>
#include <QtGlobal>

#include <algorithm>
#include <thread>
#include <utility>

namespace {

PortAdapter* current_adapter = nullptr;

} // namespace

// Called, if set, after each waiting slice in read; it is static and so shared by all adapters.
void (*PortAdapter::wait_hook)() = nullptr;

PortAdapter::PortAdapter(ResetBefore before, ResetAfter after, bool trace)
    : _before(before), _after(after), _trace(trace)
{
    current_adapter = this;
}

PortAdapter::~PortAdapter()
{
    // An older adapter must not clear the pointer once a newer one has taken its place.
    if (current_adapter == this)
        current_adapter = nullptr;
}

PortAdapter* PortAdapter::current()
{
    return current_adapter;
}

bool PortAdapter::open(const QString& port, int32_t speed, PortKind kind)
{
    _kind = kind;
    // Each call makes a new port object; one left from an earlier open is destroyed here, which
    // closes it.
    _serial = std::make_unique<QSerialPort>();
    _name = port;
    _serial->setPortName(port);
    if (!_serial->open(QIODevice::ReadWrite)) {
        report_port_open_failure(port, *_serial);
        return false;
    }
    if (!_serial->setBaudRate(speed)) {
        report_port_speed_refused(port, speed);
        return false;
    }
    // No flow control: with XON/XOFF the line driver would swallow the bytes 0x11 and 0x13 of
    // the chip's binary answers.
    if (!_serial->setDataBits(QSerialPort::Data8) || !_serial->setStopBits(QSerialPort::OneStop) ||
        !_serial->setParity(QSerialPort::NoParity) ||
        !_serial->setFlowControl(QSerialPort::NoFlowControl))
        return false;

    ControlLines(_serial->handle()).set(true, true);
    delay_ms(_reset_hold_time_ms);
    return true;
}

PortKind PortAdapter::kind() const
{
    return _kind;
}

// Each step sets both lines and then holds them for its own time, so the timing of a sequence
// comes from `steps`.
template <size_t N> void PortAdapter::run_lines(const std::array<LineStep, N>& steps)
{
    ControlLines lines(_serial->handle());
    for (const LineStep& step : steps) {
        lines.set(step.dtr, step.rts);
        delay_ms(step.hold_ms);
    }
}

// Takes the bytes only once all `size` have arrived, so a timeout or a stop leaves a partial
// answer in the port's buffer, where a later read or discard_input meets it.
esp_loader_error_t PortAdapter::read(uint8_t* data, uint16_t size, uint32_t timeout_ms)
{
    Q_ASSERT(_serial && _serial->isOpen());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (_serial->bytesAvailable() < size) {
        const std::optional<int> slice = wait_slice(deadline);
        if (!slice) {
            // What arrived while this thread did not run (a paused process) is an answer in time.
            _serial->waitForReadyRead(0);
            if (_serial->bytesAvailable() >= size)
                break;
            return ESP_LOADER_ERROR_TIMEOUT;
        }
        // Looked at before each waiting slice; an answer that is already buffered is still
        // returned after a stop request.
        if (stop_requested())
            return ESP_LOADER_ERROR_FAIL;
        _serial->waitForReadyRead(*slice);
        if (wait_hook)
            wait_hook();
    }
    if (_serial->read(reinterpret_cast<char*>(data), size) != size)
        return ESP_LOADER_ERROR_FAIL;
    trace(data, size, false);
    return ESP_LOADER_SUCCESS;
}

esp_loader_error_t PortAdapter::write(const uint8_t* data, uint16_t size, uint32_t timeout_ms)
{
    Q_ASSERT(_serial && _serial->isOpen());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // This only queues the bytes in Qt's buffer. The loop below waits until that buffer is empty,
    // and after a timeout or a stop the rest is still queued.
    if (_serial->write(reinterpret_cast<const char*>(data), size) != size)
        return ESP_LOADER_ERROR_FAIL;
    while (_serial->bytesToWrite() > 0) {
        const std::optional<int> slice = wait_slice(deadline);
        if (!slice) {
            // As in read, one last look without waiting, so that bytes which can go out at once do
            // not count as a timeout.
            _serial->waitForBytesWritten(0);
            if (_serial->bytesToWrite() == 0)
                break;
            return ESP_LOADER_ERROR_TIMEOUT;
        }
        if (stop_requested())
            return ESP_LOADER_ERROR_FAIL;
        _serial->waitForBytesWritten(*slice);
    }
    trace(data, size, true);
    return ESP_LOADER_SUCCESS;
}

// Drops input until a wait of `quiet_ms` brings nothing; each arrival starts the wait anew.
void PortAdapter::discard_input(uint32_t quiet_ms)
{
    Q_ASSERT(_serial && _serial->isOpen());
    do {
        _serial->readAll();
    } while (_serial->waitForReadyRead(static_cast<int>(quiet_ms)));
}

std::optional<int> PortAdapter::wait_slice(std::chrono::steady_clock::time_point deadline)
{
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline)
        return std::nullopt;
    // Rounding up keeps a rest below one millisecond from becoming a wait of 0: 0.3 ms gives 1.
    // The slice limit then bounds how long a stop request goes unseen.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    return static_cast<int>(std::min(left, _wait_slice).count());
}

bool PortAdapter::stop_requested()
{
    return QThread::currentThread()->isInterruptionRequested();
}

void PortAdapter::enter_bootloader()
{
    // The requested reset and the port kind stored by open decide the sequence together; `none`
    // leaves the lines untouched.
    const EntryReset reset = entry_reset(_before, _kind);
    if (reset == EntryReset::none)
        return;
    Q_ASSERT(_serial && _serial->isOpen());
    if (reset == EntryReset::usb_serial_jtag)
        run_lines(usb_serial_jtag_download_steps(usb_reset_step_ms));
    else
        run_lines(bootloader_entry_steps(_reset_hold_time_ms, _boot_hold_time_ms,
                                         _bootloader_settle_time_ms));
}

void PortAdapter::reset_target()
{
    const EndReset reset = line_end_reset(_after, _before, _kind);
    if (reset == EndReset::none)
        return;
    Q_ASSERT(_serial && _serial->isOpen());
    if (reset == EndReset::usb_serial_jtag) {
        run_lines(usb_serial_jtag_application_steps(usb_reset_step_ms));
        return;
    }
    // This way sets only RTS, on for the hold time and then off; DTR is not set here.
    ControlLines lines(_serial->handle());
    lines.set_rts(true);
    delay_ms(_reset_hold_time_ms);
    lines.set_rts(false);
}

// Sets the speed of this port only and sends nothing to the chip, so the caller has to see that
// both ends use the same rate.
esp_loader_error_t PortAdapter::change_transmission_rate(uint32_t baudrate)
{
    Q_ASSERT(_serial && _serial->isOpen());
    return _serial->setBaudRate(static_cast<qint32>(baudrate)) ? ESP_LOADER_SUCCESS
                                                               : ESP_LOADER_ERROR_FAIL;
}

qint64 PortAdapter::read_available(char* data, qint64 max, uint32_t wait_ms)
{
    Q_ASSERT(_serial && _serial->isOpen());
    if (_serial->bytesAvailable() == 0)
        _serial->waitForReadyRead(static_cast<int>(wait_ms));
    const QSerialPort::SerialPortError error = _serial->error();
    // A wait that brings nothing sets TimeoutError, the normal case of a quiet chip, which goes on
    // to the read below; other errors give -1.
    if (error != QSerialPort::NoError && error != QSerialPort::TimeoutError)
        return -1;
    const qint64 n = _serial->read(data, max);
    // trace takes a 16-bit size: without the cap, 70000 bytes would be traced as 4464.
    if (n > 0)
        trace(reinterpret_cast<const uint8_t*>(data),
              static_cast<uint16_t>(std::min<qint64>(n, UINT16_MAX)), false);
    return n;
}

void PortAdapter::release_lines()
{
    Q_ASSERT(_serial && _serial->isOpen());
    ControlLines(_serial->handle()).set(false, false);
}

QString PortAdapter::port_name() const
{
    return _name;
}

void PortAdapter::start_timer(uint32_t ms)
{
    _time_end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
}

// Cut to whole milliseconds and kept from going negative, so an expired timer and one with less
// than a millisecond left both give 0.
uint32_t PortAdapter::remaining_time() const
{
    const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
        _time_end - std::chrono::steady_clock::now());
    return remaining.count() > 0 ? static_cast<uint32_t>(remaining.count()) : 0;
}

void PortAdapter::delay_ms(uint32_t ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void PortAdapter::hold_messages()
{
    _holding = true;
}

// Ends the holding and empties the list, so each message is handed over once and later ones are
// printed again.
QStringList PortAdapter::take_held_messages()
{
    _holding = false;
    return std::exchange(_held, {});
}

// Keeps the line while holding is on; the result tells the caller whether it still has to print
// it.
bool PortAdapter::held(const char* line)
{
    if (_holding)
        _held.append(QString::fromUtf8(line));
    return _holding;
}

void PortAdapter::trace(const uint8_t* data, uint16_t size, bool write) const
{
    if (_trace)
        trace_transfer(data, size, write);
}

// The port operations the bootloader protocol calls, under their plain names, on the adapter that
// exists. Without one no time remains and the reset does nothing. They live in this unit so that
// linking the adapter links them.
extern "C" {

esp_loader_error_t loader_port_read(uint8_t* data, uint16_t size, uint32_t timeout)
{
    return PortAdapter::current()->read(data, size, timeout);
}

esp_loader_error_t loader_port_write(const uint8_t* data, uint16_t size, uint32_t timeout)
{
    return PortAdapter::current()->write(data, size, timeout);
}

void loader_port_enter_bootloader(void)
{
    PortAdapter::current()->enter_bootloader();
}

void loader_port_reset_target(void)
{
    if (PortAdapter* adapter = PortAdapter::current())
        adapter->reset_target();
}

void loader_port_delay_ms(uint32_t ms)
{
    // delay_ms is static, so this works without an adapter.
    PortAdapter::delay_ms(ms);
}

void loader_port_start_timer(uint32_t ms)
{
    if (PortAdapter* adapter = PortAdapter::current())
        adapter->start_timer(ms);
}

uint32_t loader_port_remaining_time(void)
{
    const PortAdapter* adapter = PortAdapter::current();
    return adapter ? adapter->remaining_time() : 0;
}

void loader_port_discard_input(uint32_t quiet_ms)
{
    PortAdapter::current()->discard_input(quiet_ms);
}

esp_loader_error_t loader_port_change_transmission_rate(uint32_t baudrate)
{
    return PortAdapter::current()->change_transmission_rate(baudrate);
}

void loader_port_debug_print(const char* str)
{
    PortAdapter* adapter = PortAdapter::current();
    if (adapter && adapter->held(str))
        return;
    qDebug().noquote() << str;
}

} // extern "C"
