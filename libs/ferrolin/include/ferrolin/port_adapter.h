#pragma once

#include "ferrolin/job_settings.h"

#include <esp_loader.h>

#include <QSerialPort>
#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>

// One serial port as the bootloader protocol's port operations see it: the port, its deadline
// waits, the control-line sequences of the reset modes and the byte trace. The port operations
// run on the adapter that exists, so at most one exists at a time; all its calls come from the
// thread that created it.
class PortAdapter {
public:
    PortAdapter(ResetBefore before, ResetAfter after, bool trace);
    ~PortAdapter();
    PortAdapter(const PortAdapter&) = delete;
    PortAdapter& operator=(const PortAdapter&) = delete;

    // The adapter the port operations run on, or null.
    static PortAdapter* current();

    // Opens `port` in place of the one open before, at `speed`, eight data bits, one stop bit,
    // no parity and no flow control, asserts both control lines and holds them for the reset
    // hold time. A port that does not open or refuses the speed is reported with its reason.
    bool open(const QString& port, int32_t speed);

    // Waits until `size` bytes have arrived, then takes them; ESP_LOADER_ERROR_TIMEOUT when they
    // have not after `timeout_ms` (what arrived stays for the next read).
    esp_loader_error_t read(uint8_t* data, uint16_t size, uint32_t timeout_ms);
    // Sends `size` bytes; ESP_LOADER_ERROR_TIMEOUT when they have not left after `timeout_ms`.
    esp_loader_error_t write(const uint8_t* data, uint16_t size, uint32_t timeout_ms);
    // The line sequence that restarts the chip into its bootloader, in the before mode
    // default_reset; nothing otherwise.
    void enter_bootloader();
    // RTS asserted for the reset hold time, in the after mode hard_reset; nothing otherwise.
    void reset_target();
    esp_loader_error_t change_transmission_rate(uint32_t baudrate);

    void start_timer(uint32_t ms);
    uint32_t remaining_time() const;
    static void delay_ms(uint32_t ms);

private:
    void trace(const uint8_t* data, uint16_t size, bool write) const;

    std::unique_ptr<QSerialPort> _serial;
    const ResetBefore _before;
    const ResetAfter _after;
    const bool _trace;
    std::chrono::steady_clock::time_point _time_end;

    static constexpr uint32_t _reset_hold_time_ms = 100;
    static constexpr uint32_t _boot_hold_time_ms = 50;
    static constexpr uint32_t _bootloader_settle_time_ms = 50;
};
