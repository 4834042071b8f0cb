#pragma once

#include "ferrolin/job_settings.h"
#include "ferrolin/port_identity.h"

#include <esp_loader.h>

#include <QSerialPort>
#include <QString>
#include <QStringList>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

struct LineStep;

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

    // Opens `port`, a port of `kind`, in place of the one open before, at `speed`, eight data
    // bits, one stop bit, no parity and no flow control, asserts both control lines and holds
    // them for the reset hold time. A port that does not open or refuses the speed is reported
    // with its reason.
    bool open(const QString& port, int32_t speed, PortKind kind);
    // The kind of the port opened last.
    PortKind kind() const;

    // The waits below sleep in slices of at most 50 ms, woken early by the line, and end with
    // ESP_LOADER_ERROR_FAIL as soon as the thread is asked to stop.

    // Waits until `size` bytes have arrived, then takes them; ESP_LOADER_ERROR_TIMEOUT when they
    // have not after `timeout_ms` (what arrived stays for the next read). Bytes that are there
    // at the deadline count, however late this thread looks.
    esp_loader_error_t read(uint8_t* data, uint16_t size, uint32_t timeout_ms);
    // Sends `size` bytes; ESP_LOADER_ERROR_TIMEOUT when they have not left after `timeout_ms`.
    esp_loader_error_t write(const uint8_t* data, uint16_t size, uint32_t timeout_ms);
    // The line sequence that restarts the chip into its bootloader as the before mode and the
    // port's kind ask (see entry_reset); nothing in the mode no_reset.
    void enter_bootloader();
    // In the after mode hard_reset: on the chip's own USB-Serial-JTAG port (or after usb_reset)
    // its sequence into the application, elsewhere RTS asserted for the reset hold time; nothing
    // otherwise.
    void reset_target();
    esp_loader_error_t change_transmission_rate(uint32_t baudrate);
    // Throws away what has arrived and what follows until the line is quiet for `quiet_ms`.
    void discard_input(uint32_t quiet_ms);

    // Takes what has arrived, up to `max` bytes, waiting up to `wait_ms` for the first; -1 when
    // the port failed, as a device that vanished does.
    qint64 read_available(char* data, qint64 max, uint32_t wait_ms);
    // Both control lines released: the board's EN and IO0 left alone.
    void release_lines();
    // The name of the port last opened.
    QString port_name() const;

    void start_timer(uint32_t ms);
    uint32_t remaining_time() const;
    static void delay_ms(uint32_t ms);

    // From hold_messages() on, the protocol's lines are kept back instead of logged, until
    // take_held_messages() hands them over in order.
    void hold_messages();
    QStringList take_held_messages();
    // Whether the protocol's line is kept back; false when it is to be logged.
    bool held(const char* line);

    // Test seam: called after each slice of a read's wait (a test pauses the job there).
    static void (*wait_hook)();

private:
    template <size_t N> void run_lines(const std::array<LineStep, N>& steps);
    // The next slice of a wait until `deadline` in ms; none once it has passed.
    static std::optional<int> wait_slice(std::chrono::steady_clock::time_point deadline);
    static bool stop_requested();
    void trace(const uint8_t* data, uint16_t size, bool write) const;

    std::unique_ptr<QSerialPort> _serial;
    PortKind _kind = PortKind::unknown;
    QString _name;
    const ResetBefore _before;
    const ResetAfter _after;
    const bool _trace;
    bool _holding = false;
    QStringList _held;
    std::chrono::steady_clock::time_point _time_end;

    static constexpr uint32_t _reset_hold_time_ms = 100;
    static constexpr uint32_t _boot_hold_time_ms = 50;
    static constexpr uint32_t _bootloader_settle_time_ms = 50;
    static constexpr std::chrono::milliseconds _wait_slice{50};
};
