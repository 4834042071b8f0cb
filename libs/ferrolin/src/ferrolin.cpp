#include "ferrolin/ferrolin.h"

#include "bootloader_entry.h"
#include "control_lines.h"
#include "erase_spill.h"
#include "ferrolin/available_port_names.h"
#include "ferrolin/flash_commands.h"
#include "ferrolin/image_check.h"
#include "ferrolin/options.h"
#include "port_open_report.h"

#include <esp_loader_io.h>

#include <QCoreApplication>
#include <QDebug>
#include <QScopeGuard>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace {

constexpr esp_loader_connect_args_t connect_args = {100, 10};
constexpr uint32_t block_size = 1024;
constexpr size_t erase_alignment = 4096;
constexpr uint8_t erased_byte = 0xFF;
constexpr uint32_t bootloader_settle_time_ms = 50;
constexpr int progress_steps = 10;
constexpr int hexadecimal = 16;
constexpr int mac_length = 6;

QString qstrerr(esp_loader_error_t err)
{
    return QString::fromLatin1(esp_loader_error_name(err));
}

size_t align(size_t alignment, size_t value)
{
    return value + (alignment - value % alignment) % alignment;
}

bool interruption_requested()
{
    return QThread::currentThread()->isInterruptionRequested();
}

// What writing an image erases on the connected chip: whole sectors from the one it starts in.
ErasedRange chip_erased_range(const Bin& bin)
{
    const uint64_t start = bin.offset / erase_alignment * erase_alignment;
    return {start, start + esp_loader_flash_erase_extent(bin.offset,
                                                         static_cast<uint32_t>(bin.bytes.size()))};
}

// The erase-range line of an image, warning first when the erase begins before the image.
void announce_erase(const Bin& bin)
{
    const ErasedRange erased = chip_erased_range(bin);
    const bool erases = erased.end > erased.start;
    if (erases && erased.start != bin.offset)
        qWarning().noquote().nospace()
            << bin.name << " starts at 0x" << QString::number(bin.offset, hexadecimal)
            << ", inside a flash sector: the " << bin.offset - erased.start
            << " bytes in front of it, from 0x" << QString::number(erased.start, hexadecimal)
            << ", are erased too";
    // An empty image erases nothing; its line keeps the form of the sector-aligned end.
    const uint64_t end = erases ? erased.end : align(erase_alignment, bin.offset);
    qInfo().noquote().nospace() << "Flash will be erased from 0x"
                                << QString::number(erased.start, hexadecimal) << " to 0x"
                                << QString::number(end - 1, hexadecimal);
}

esp_loader_error_t flash_failed(esp_loader_error_t err)
{
    qCritical().noquote().nospace() << "Flash failed (" << qstrerr(err) << ")";
    qDebug().noquote() << "Flash failed";
    return err;
}

QString hex_byte(uint8_t byte)
{
    return QString("%1").arg(byte, 2, hexadecimal, QChar('0'));
}

// The byte trace's file, created at the first traced transfer and closed at process exit.
struct TraceFile {
    std::string log_path;
    FILE* fd = nullptr;
    bool write_prev = false;

    TraceFile()
        : log_path(QCoreApplication::applicationDirPath().toStdString() + "/../trace.log"),
          fd(std::fopen(log_path.c_str(), "w"))
    {
        if (!fd)
            qWarning().noquote() << "Cannot create the trace file"
                                 << QString::fromStdString(log_path)
                                 << "- going on without a byte trace";
    }
    ~TraceFile()
    {
        if (fd)
            std::fclose(fd);
    }
    TraceFile(const TraceFile&) = delete;
    TraceFile& operator=(const TraceFile&) = delete;
};

} // namespace

Ferrolin* Ferrolin::_job = nullptr;
std::unique_ptr<QSerialPort> Ferrolin::_serial;
QString Ferrolin::_chip;
QString Ferrolin::_port;
QString Ferrolin::_baud;
QString Ferrolin::_before;
QString Ferrolin::_after;
QString Ferrolin::_no_stub;
QString Ferrolin::_trace;
QList<Bin> Ferrolin::_bins;
bool Ferrolin::_verify = false;
std::chrono::steady_clock::time_point Ferrolin::_time_end;
int Ferrolin::_higher_baud = Ferrolin::_normal_higher_baud;

Ferrolin::Ferrolin(QString chip, QString port, QString baud, QString before, QString after,
                   QString no_stub, QString trace, QList<Bin> bins, bool fast_program)
{
    _job = this;
    _chip = std::move(chip);
    _port = std::move(port);
    _baud = std::move(baud);
    _before = std::move(before);
    _after = std::move(after);
    _no_stub = std::move(no_stub);
    _trace = std::move(trace);
    _bins = std::move(bins);
    _higher_baud = fast_program ? _fast_higher_baud : _normal_higher_baud;
}

Ferrolin::~Ferrolin()
{
    _job = nullptr;
    _serial.reset();
    _chip.clear();
    _port.clear();
    _baud.clear();
    _before.clear();
    _after.clear();
    _no_stub.clear();
    _trace.clear();
    _bins.clear();
    _verify = false;
    _time_end = std::chrono::steady_clock::time_point();
    // The after mode is cleared, so the protocol's call of the port's reset leaves the lines.
    esp_loader_reset_target();
}

esp_loader_error_t Ferrolin::flash()
{
    const auto guard = qScopeGuard([this] { emit finished(); });

    if (const std::optional<ImageOverlap> overlap = first_overlap(_bins)) {
        qWarning().noquote() << "Nothing written:" << overlap_text(_bins, *overlap);
        return flash_failed(ESP_LOADER_ERROR_INVALID_PARAM);
    }
    esp_loader_error_t err = open_session();
    if (err != ESP_LOADER_SUCCESS)
        return err;
    // Every image is checked before the first erase, so a refused one leaves the flash untouched.
    uint32_t flash_size = 0;
    if (!_bins.isEmpty() && (err = esp_loader_flash_size(&flash_size)) != ESP_LOADER_SUCCESS) {
        announce_erase(_bins.first());
        qCritical().noquote().nospace() << "Erasing flash failed (" << qstrerr(err) << ")";
        return flash_failed(err);
    }
    const std::optional<ImageRefusal> refusal =
        _bins.isEmpty() ? std::nullopt : first_refusal(_bins, flash_size, chip_erased_range);
    if (refusal) {
        qWarning().noquote() << refusal->reason;
        announce_erase(_bins[refusal->index]);
        qCritical().noquote().nospace()
            << "Erasing flash failed (" << qstrerr(refusal->error) << ")";
        return flash_failed(refusal->error);
    }
    for (qsizetype image = 0; image < _bins.size(); ++image) {
        const Bin& bin = _bins.at(image);
        emit imageStarted(static_cast<int>(image) + 1, static_cast<int>(_bins.size()));
        err = flash(bin);
        if (err == ESP_LOADER_SUCCESS && _verify)
            err = verify_written_image(bin);
        if (err != ESP_LOADER_SUCCESS)
            return flash_failed(err);
    }
    close_session();
    return ESP_LOADER_SUCCESS;
}

// Connects and raises the speed as every job does; a failure is reported here.
esp_loader_error_t Ferrolin::open_session()
{
    esp_loader_error_t err = connect(connect_args);
    if (err != ESP_LOADER_SUCCESS) {
        qCritical().noquote().nospace() << "Cannot connect to target (" << qstrerr(err) << ")";
        return err;
    }
    if (_baud == "auto" && esp_loader_get_target() != ESP8266_CHIP) {
        err = changeBaudRate();
        if (err != ESP_LOADER_SUCCESS) {
            qCritical().noquote().nospace() << "Cannot change baud rate (" << qstrerr(err) << ")";
            return err;
        }
    }
    return ESP_LOADER_SUCCESS;
}

// The end of a job that succeeded: the after mode's reset, then "Done".
void Ferrolin::close_session()
{
    if (_after == "hard_reset") {
        qInfo().noquote() << "Hard resetting via RTS pin...";
        loader_port_reset_target();
    }
    qInfo().noquote() << "Done";
}

esp_loader_error_t Ferrolin::erase()
{
    const auto guard = qScopeGuard([this] { emit finished(); });

    const esp_loader_error_t err = connect(connect_args);
    if (err != ESP_LOADER_SUCCESS) {
        qCritical().noquote().nospace() << "Cannot connect to target (" << qstrerr(err) << ")";
        return err;
    }
    uint8_t mac[mac_length] = {};
    const esp_loader_error_t mac_err = esp_loader_read_mac(mac);
    if (mac_err == ESP_LOADER_SUCCESS) {
        const QString text = QString("%1:%2:%3:%4:%5:%6")
                                 .arg(hex_byte(mac[0]), hex_byte(mac[1]), hex_byte(mac[2]),
                                      hex_byte(mac[3]), hex_byte(mac[4]), hex_byte(mac[5]))
                                 .toUpper();
        qDebug() << "ESP MAC:" << text;
    } else {
        qWarning() << "Failed to read MAC, err =" << static_cast<int>(mac_err);
    }
    loader_port_reset_target();
    return ESP_LOADER_SUCCESS;
}

esp_loader_error_t Ferrolin::connect(esp_loader_connect_args_t connect_config)
{
    esp_loader_error_t err = ESP_LOADER_ERROR_FAIL;
    const auto connect_function =
        _no_stub == "no-stub" ? esp_loader_connect : esp_loader_connect_with_stub;

    if (_port == "auto") {
        const QStringList ports = available_port_names();
        qInfo().noquote() << "Found" << ports.size() << "serial"
                          << (ports.size() == 1 ? "port" : "ports");
        for (const QString& port : ports) {
            if (interruption_requested())
                return ESP_LOADER_ERROR_FAIL;
            qInfo().noquote() << "Connecting to" << port;
            _port = port;
            if (open(_port, _baud) != QSerialPort::NoError)
                continue;
            err = connect_function(&connect_config);
            if (err == ESP_LOADER_SUCCESS)
                break;
        }
        if (err != ESP_LOADER_SUCCESS)
            return err;
    } else {
        if (interruption_requested())
            return ESP_LOADER_ERROR_FAIL;
        qInfo().noquote() << "Connecting to" << _port;
        if (open(_port, _baud) != QSerialPort::NoError)
            return ESP_LOADER_ERROR_FAIL;
        err = connect_function(&connect_config);
        if (err != ESP_LOADER_SUCCESS)
            return err;
    }

    const target_chip_t target = esp_loader_get_target();
    if (target >= ESP_UNKNOWN_CHIP) {
        qCritical().noquote() << "Unknown chip";
        return ESP_LOADER_ERROR_UNSUPPORTED_CHIP;
    }
    if (_chip != "auto" && _chip != chips[target]) {
        qCritical().noquote() << "Selected target" << _chip << ", but found" << chips[target];
        return ESP_LOADER_ERROR_INVALID_RESPONSE;
    }
    _chip = chips[target];
    qInfo().noquote() << "Found" << _chip;
    return interruption_requested() ? ESP_LOADER_ERROR_FAIL : ESP_LOADER_SUCCESS;
}

QSerialPort::SerialPortError Ferrolin::open(QString port, QString baud)
{
    _serial = std::make_unique<QSerialPort>();
    _serial->setPortName(port);
    if (!_serial->open(QIODevice::ReadWrite)) {
        report_port_open_failure(port, *_serial);
        return _serial->error();
    }

    const int speed = baud == "auto" ? _default_baud : baud.toInt();
    if (!_serial->setBaudRate(speed)) {
        report_port_speed_refused(port, speed);
        return _serial->error();
    }
    // No flow control: with XON/XOFF the line driver would swallow the bytes 0x11 and 0x13 of
    // the chip's binary answers.
    if (!_serial->setDataBits(QSerialPort::Data8) || !_serial->setStopBits(QSerialPort::OneStop) ||
        !_serial->setParity(QSerialPort::NoParity) ||
        !_serial->setFlowControl(QSerialPort::NoFlowControl))
        return _serial->error();

    ControlLines(_serial->handle()).set(true, true);
    loader_port_delay_ms(_reset_hold_time_ms);
    return QSerialPort::NoError;
}

esp_loader_error_t Ferrolin::changeBaudRate()
{
    esp_loader_error_t err;
    if (_no_stub == "no-stub") {
        err = esp_loader_change_transmission_rate(_higher_baud);
    } else {
        const int old_baud = _baud == "auto" ? _default_baud : _baud.toInt();
        err = esp_loader_change_transmission_rate_stub(old_baud, _higher_baud);
    }
    if (err != ESP_LOADER_SUCCESS)
        return err;

    err = loader_port_change_transmission_rate(_higher_baud);
    if (err != ESP_LOADER_SUCCESS)
        return err;
    qInfo().noquote() << QString("Changing baud rate to %1").arg(_higher_baud);
    return ESP_LOADER_SUCCESS;
}

esp_loader_error_t Ferrolin::flash(const Bin& image)
{
    Bin bin; // the image, and what the chip's erase takes beyond it, read first to be kept
    esp_loader_error_t err = keep_erase_spill(image, &bin);
    if (err != ESP_LOADER_SUCCESS)
        return err;
    // Images are bounded far below 4 GiB when they are read.
    const auto size = static_cast<uint32_t>(bin.bytes.size());
    announce_erase(bin);

    err = esp_loader_flash_start(bin.offset, size, block_size);
    if (err != ESP_LOADER_SUCCESS) {
        qCritical().noquote().nospace() << "Erasing flash failed (" << qstrerr(err) << ")";
        return err;
    }
    if (interruption_requested())
        return ESP_LOADER_ERROR_FAIL;

    const uint32_t step = size / progress_steps;
    uint32_t mark = 0;
    uint32_t position = 0;
    while (position < size) {
        QByteArray block(block_size, static_cast<char>(erased_byte));
        const uint32_t n = std::min(size - position, block_size);
        std::copy_n(bin.bytes.constData() + position, n, block.data());

        err = esp_loader_flash_write(block.data(), n);
        if (err != ESP_LOADER_SUCCESS) {
            qCritical().noquote().nospace() << "Writing flash failed (" << qstrerr(err) << ")";
            return err;
        }
        position += n;
        if (mark < position) {
            mark += step;
            const int percentage = static_cast<int>(uint64_t{position} * 100 / size);
            qInfo().noquote().nospace()
                << "Writing at 0x" << QString::number(bin.offset + position, hexadecimal) << "... ("
                << percentage << "%)";
            emit _job->progress(percentage);
        }
        if (interruption_requested())
            return ESP_LOADER_ERROR_FAIL;
    }

    err = esp_loader_flash_finish(false);
    if (err != ESP_LOADER_SUCCESS) {
        qCritical().noquote().nospace() << "Finishing flash failed (" << qstrerr(err) << ")";
        return err;
    }
    return ESP_LOADER_SUCCESS;
}

esp_loader_error_t Ferrolin::loader_port_read(uint8_t* data, uint16_t size, uint32_t timeout)
{
    Q_ASSERT(_serial && _serial->isOpen());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
    while (_serial->bytesAvailable() < size) {
        _serial->waitForReadyRead(0);
        if (std::chrono::steady_clock::now() >= deadline)
            return ESP_LOADER_ERROR_TIMEOUT;
    }
    if (_serial->read(reinterpret_cast<char*>(data), size) != size)
        return ESP_LOADER_ERROR_FAIL;
    transfer_debug_print(data, size, false);
    return ESP_LOADER_SUCCESS;
}

esp_loader_error_t Ferrolin::loader_port_write(const uint8_t* data, uint16_t size, uint32_t timeout)
{
    Q_ASSERT(_serial && _serial->isOpen());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
    if (_serial->write(reinterpret_cast<const char*>(data), size) != size)
        return ESP_LOADER_ERROR_FAIL;
    while (_serial->bytesToWrite() > 0) {
        _serial->waitForBytesWritten(0);
        if (std::chrono::steady_clock::now() >= deadline)
            return ESP_LOADER_ERROR_TIMEOUT;
    }
    transfer_debug_print(data, size, true);
    return ESP_LOADER_SUCCESS;
}

void Ferrolin::loader_port_enter_bootloader()
{
    if (_before != "default_reset")
        return;
    Q_ASSERT(_serial && _serial->isOpen());
    ControlLines lines(_serial->handle());
    for (const LineStep& step : bootloader_entry_steps(_reset_hold_time_ms, _boot_hold_time_ms,
                                                       bootloader_settle_time_ms)) {
        lines.set(step.dtr, step.rts);
        loader_port_delay_ms(step.hold_ms);
    }
}

void Ferrolin::loader_port_reset_target()
{
    if (_after != "hard_reset")
        return;
    Q_ASSERT(_serial && _serial->isOpen());
    _serial->setRequestToSend(true);
    loader_port_delay_ms(_reset_hold_time_ms);
    _serial->setRequestToSend(false);
}

void Ferrolin::loader_port_delay_ms(uint32_t ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void Ferrolin::loader_port_start_timer(uint32_t ms)
{
    _time_end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
}

uint32_t Ferrolin::loader_port_remaining_time()
{
    const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
        _time_end - std::chrono::steady_clock::now());
    return remaining.count() > 0 ? static_cast<uint32_t>(remaining.count()) : 0;
}

esp_loader_error_t Ferrolin::loader_port_change_transmission_rate(uint32_t baudrate)
{
    Q_ASSERT(_serial && _serial->isOpen());
    return _serial->setBaudRate(static_cast<qint32>(baudrate)) ? ESP_LOADER_SUCCESS
                                                               : ESP_LOADER_ERROR_FAIL;
}

void Ferrolin::loader_port_debug_print(const char* str)
{
    qDebug().noquote() << str;
}

void Ferrolin::transfer_debug_print(const uint8_t* data, uint16_t size, bool write)
{
    if (_trace != "trace")
        return;
    static TraceFile trace;
    if (!trace.fd)
        return;
    if (write != trace.write_prev) {
        trace.write_prev = write;
        std::fprintf(trace.fd, "\n--- %s ---\n", write ? "WRITE" : "READ");
    }
    for (uint16_t i = 0; i < size; ++i)
        std::fprintf(trace.fd, "%02x ", data[i]);
    // A run that is killed keeps the exchange it was stuck in.
    std::fflush(trace.fd);
}

// The port operations under the plain names the bootloader protocol calls.
extern "C" {

esp_loader_error_t loader_port_read(uint8_t* data, uint16_t size, uint32_t timeout)
{
    return Ferrolin::loader_port_read(data, size, timeout);
}

esp_loader_error_t loader_port_write(const uint8_t* data, uint16_t size, uint32_t timeout)
{
    return Ferrolin::loader_port_write(data, size, timeout);
}

void loader_port_enter_bootloader(void)
{
    Ferrolin::loader_port_enter_bootloader();
}

void loader_port_reset_target(void)
{
    Ferrolin::loader_port_reset_target();
}

void loader_port_delay_ms(uint32_t ms)
{
    Ferrolin::loader_port_delay_ms(ms);
}

void loader_port_start_timer(uint32_t ms)
{
    Ferrolin::loader_port_start_timer(ms);
}

uint32_t loader_port_remaining_time(void)
{
    return Ferrolin::loader_port_remaining_time();
}

esp_loader_error_t loader_port_change_transmission_rate(uint32_t baudrate)
{
    return Ferrolin::loader_port_change_transmission_rate(baudrate);
}

void loader_port_debug_print(const char* str)
{
    Ferrolin::loader_port_debug_print(str);
}

} // extern "C"
