#pragma once

#include "ferrolin/bin.h"

#include <esp_loader.h>

#include <QList>
#include <QObject>
#include <QSerialPort>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

// One flash job: a whole write of a list of images, or a MAC read, from opening the port to
// the final reset. All state is process-wide, so exactly one job may exist at a time. The
// class also hosts the port operations the bootloader protocol runs on.
class Ferrolin : public QObject {
    Q_OBJECT

public:
    Ferrolin(QString chip, QString port, QString baud, QString before, QString after,
             QString no_stub, QString trace, QList<Bin> bins, bool fast_program);
    ~Ferrolin() override;

    // With verify set, flash() compares each written image with the chip's digest of it.
    void setVerify(bool verify);
    // Connects as flash() does (port search, chip check, stub, speed change), runs `operation`
    // on the connected chip and, when it succeeded, resets the chip. `operation` reports its
    // own failures; its code is returned.
    esp_loader_error_t run(const std::function<esp_loader_error_t()>& operation);

signals:
    void finished();
    // The write of image number image (counted from 1) of images begins.
    void imageStarted(int image, int images);
    // The share of the current image written, as the progress line gives it.
    void progress(int percentage);

public slots:
    esp_loader_error_t flash();
    esp_loader_error_t erase();

public:
    // Port operations (exported with C linkage under their plain names).
    static esp_loader_error_t loader_port_read(uint8_t* data, uint16_t size, uint32_t timeout);
    static esp_loader_error_t loader_port_write(const uint8_t* data, uint16_t size,
                                                uint32_t timeout);
    static void loader_port_enter_bootloader();
    static void loader_port_reset_target();
    static void loader_port_delay_ms(uint32_t ms);
    static void loader_port_start_timer(uint32_t ms);
    static uint32_t loader_port_remaining_time();
    static esp_loader_error_t loader_port_change_transmission_rate(uint32_t baudrate);
    static void loader_port_debug_print(const char* str);

private:
    static QSerialPort::SerialPortError open(QString port, QString baud);
    static esp_loader_error_t connect(esp_loader_connect_args_t connect_config);
    static esp_loader_error_t flash(const Bin& bin);
    static esp_loader_error_t changeBaudRate();
    static esp_loader_error_t open_session();
    static void close_session();
    static void transfer_debug_print(const uint8_t* data, uint16_t size, bool write);

    static Ferrolin* _job;
    static std::unique_ptr<QSerialPort> _serial;
    static QString _chip;
    static QString _port;
    static QString _baud;
    static QString _before;
    static QString _after;
    static QString _no_stub;
    static QString _trace;
    static QList<Bin> _bins;
    static bool _verify;
    static std::chrono::steady_clock::time_point _time_end;

    static constexpr int _default_baud = 115200;
    static constexpr int _normal_higher_baud = 460800;
    static constexpr int _fast_higher_baud = 1500000;
    static int _higher_baud;
    static constexpr uint32_t _reset_hold_time_ms = 100;
    static constexpr uint32_t _boot_hold_time_ms = 50;
};
