#include "ferrolin/port_adapter.h"

#include "bootloader_entry.h"
#include "byte_trace.h"
#include "control_lines.h"
#include "port_open_report.h"

#include <esp_loader_io.h>

#include <QDebug>
#include <QtGlobal>

#include <thread>

namespace {

PortAdapter* current_adapter = nullptr;

} // namespace

PortAdapter::PortAdapter(ResetBefore before, ResetAfter after, bool trace)
    : _before(before), _after(after), _trace(trace)
{
    current_adapter = this;
}

PortAdapter::~PortAdapter()
{
    if (current_adapter == this)
        current_adapter = nullptr;
}

PortAdapter* PortAdapter::current()
{
    return current_adapter;
}

bool PortAdapter::open(const QString& port, int32_t speed)
{
    _serial = std::make_unique<QSerialPort>();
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

esp_loader_error_t PortAdapter::read(uint8_t* data, uint16_t size, uint32_t timeout_ms)
{
    Q_ASSERT(_serial && _serial->isOpen());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (_serial->bytesAvailable() < size) {
        _serial->waitForReadyRead(0);
        if (std::chrono::steady_clock::now() >= deadline)
            return ESP_LOADER_ERROR_TIMEOUT;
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
    if (_serial->write(reinterpret_cast<const char*>(data), size) != size)
        return ESP_LOADER_ERROR_FAIL;
    while (_serial->bytesToWrite() > 0) {
        _serial->waitForBytesWritten(0);
        if (std::chrono::steady_clock::now() >= deadline)
            return ESP_LOADER_ERROR_TIMEOUT;
    }
    trace(data, size, true);
    return ESP_LOADER_SUCCESS;
}

void PortAdapter::enter_bootloader()
{
    if (_before != ResetBefore::default_reset)
        return;
    Q_ASSERT(_serial && _serial->isOpen());
    ControlLines lines(_serial->handle());
    for (const LineStep& step : bootloader_entry_steps(_reset_hold_time_ms, _boot_hold_time_ms,
                                                       _bootloader_settle_time_ms)) {
        lines.set(step.dtr, step.rts);
        delay_ms(step.hold_ms);
    }
}

void PortAdapter::reset_target()
{
    if (_after != ResetAfter::hard_reset)
        return;
    Q_ASSERT(_serial && _serial->isOpen());
    ControlLines lines(_serial->handle());
    lines.set_rts(true);
    delay_ms(_reset_hold_time_ms);
    lines.set_rts(false);
}

esp_loader_error_t PortAdapter::change_transmission_rate(uint32_t baudrate)
{
    Q_ASSERT(_serial && _serial->isOpen());
    return _serial->setBaudRate(static_cast<qint32>(baudrate)) ? ESP_LOADER_SUCCESS
                                                               : ESP_LOADER_ERROR_FAIL;
}

void PortAdapter::start_timer(uint32_t ms)
{
    _time_end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
}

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

esp_loader_error_t loader_port_change_transmission_rate(uint32_t baudrate)
{
    return PortAdapter::current()->change_transmission_rate(baudrate);
}

void loader_port_debug_print(const char* str)
{
    qDebug().noquote() << str;
}

} // extern "C"
