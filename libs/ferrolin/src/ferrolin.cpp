#include "ferrolin/ferrolin.h"

#include "deflated_image.h"
#include "erase_spill.h"
#include "ferrolin/available_port_names.h"
#include "ferrolin/flash_commands.h"
#include "ferrolin/image_check.h"
#include "ferrolin/job_outcome.h"
#include "ferrolin/options.h"
#include "ferrolin/port_adapter.h"
#include "reset_choice.h"
#include "unchanged_pieces.h"
#include "watchdog_reset.h"

#include <esp_loader_deflate.h>

#include <QDebug>
#include <QScopeGuard>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

namespace {

// The chip's answer to a request it does not know.
const QString security_query_refusal = QStringLiteral("Error: INVALID_COMMAND");

constexpr esp_loader_connect_args_t connect_args = {100, 10};
constexpr uint32_t block_size = 1024;
constexpr size_t erase_alignment = 4096;
constexpr uint8_t erased_byte = 0xFF;
constexpr int progress_steps = 10;
constexpr int hexadecimal = 16;
constexpr int mac_length = 6;
constexpr uint32_t inflate_dictionary_size = 32768;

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

// Prints the lines that end a job that ended so; returns its error.
esp_loader_error_t end(JobEnd end, esp_loader_error_t err = ESP_LOADER_SUCCESS)
{
    return print_closing_lines({end, err});
}

QString hex_byte(uint8_t byte)
{
    return QString("%1").arg(byte, 2, hexadecimal, QChar('0'));
}

} // namespace

Ferrolin::Ferrolin(JobSettings settings, QList<Bin> bins)
    : Ferrolin(JobSettingsParse{std::move(settings), {}}, std::move(bins))
{}

Ferrolin::Ferrolin(QString chip, QString port, QString baud, QString before, QString after,
                   QString no_stub, QString trace, QList<Bin> bins, bool fast_program)
    : Ferrolin(parse_job_settings({std::move(chip), std::move(port), std::move(baud),
                                   std::move(before), std::move(after), std::move(no_stub),
                                   std::move(trace), fast_program}),
               std::move(bins))
{}

Ferrolin::Ferrolin(JobSettingsParse parse, QList<Bin> bins)
    : _settings(parse.settings.value_or(JobSettings())), _settings_error(std::move(parse.error)),
      _bins(std::move(bins)),
      _port(std::make_unique<PortAdapter>(_settings.before, _settings.after, _settings.trace))
{}

Ferrolin::~Ferrolin()
{
    _port.reset();
    // Without a port adapter the protocol's call of the port's reset leaves the lines alone.
    esp_loader_reset_target();
}

esp_loader_error_t Ferrolin::settingsRefused() const
{
    qCritical().noquote() << _settings_error;
    return ESP_LOADER_ERROR_INVALID_PARAM;
}

esp_loader_error_t Ferrolin::flash()
{
    const auto guard = qScopeGuard([this] { emit finished(); });

    if (!_settings_error.isEmpty())
        return settingsRefused();
    if (const std::optional<ImageOverlap> overlap = first_overlap(_bins)) {
        qWarning().noquote() << "Nothing written:" << overlap_text(_bins, *overlap);
        return end(JobEnd::image_failed, ESP_LOADER_ERROR_INVALID_PARAM);
    }
    esp_loader_error_t err = openSession();
    if (err != ESP_LOADER_SUCCESS)
        return err;
    if (!_bins.isEmpty() && (err = security_refusal(_settings.force)) != ESP_LOADER_SUCCESS)
        return end(JobEnd::refused, err);
    // Every image is checked before the first erase, so a refused one leaves the flash untouched.
    uint32_t flash_size = 0;
    if (!_bins.isEmpty() && (err = esp_loader_flash_size(&flash_size)) != ESP_LOADER_SUCCESS) {
        announce_erase(_bins.first());
        qCritical().noquote().nospace() << "Erasing flash failed (" << qstrerr(err) << ")";
        return end(JobEnd::image_failed, err);
    }
    const std::optional<ImageRefusal> refusal =
        _bins.isEmpty() ? std::nullopt : first_refusal(_bins, flash_size, chip_erased_range);
    if (refusal) {
        qWarning().noquote() << refusal->reason;
        announce_erase(_bins[refusal->index]);
        qCritical().noquote().nospace()
            << "Erasing flash failed (" << qstrerr(refusal->error) << ")";
        return end(JobEnd::image_failed, refusal->error);
    }
    chooseWritePath();
    for (qsizetype image = 0; image < _bins.size(); ++image) {
        const Bin& bin = _bins.at(image);
        emit imageStarted(static_cast<int>(image) + 1, static_cast<int>(_bins.size()));
        _written_up_to = bin.offset;
        err = writeImage(bin);
        if (err == ESP_LOADER_SUCCESS && verifies()) {
            emit imageVerifying(static_cast<int>(image) + 1);
            err = verify_written_image(bin);
        }
        if (err != ESP_LOADER_SUCCESS && interruption_requested()) {
            reportStop(bin);
            return end(JobEnd::stopped, err);
        }
        if (err != ESP_LOADER_SUCCESS)
            return end(JobEnd::image_failed, err);
    }
    return closeSession();
}

// Compressed writes and digests of pieces where the connected chip has them; through the ESP8266
// ROM, which has neither, each option that asks for them says once that it does nothing there.
void Ferrolin::chooseWritePath()
{
    const bool esp8266_rom = esp_loader_get_target() == ESP8266_CHIP && !_settings.stub;
    _compressing = _settings.compress && !esp8266_rom;
    _skipping = _settings.skip_unchanged && !esp8266_rom;
    if (_settings.compress && !_compressing)
        qWarning().noquote() << "The ESP8266 ROM cannot inflate: --compress writes the images "
                                "uncompressed";
    if (_settings.skip_unchanged && !_skipping)
        qWarning().noquote() << "The ESP8266 ROM gives no flash digests: --skip-unchanged "
                                "writes every image whole";
}

// Connects and raises the speed as every job does; a failure is reported here.
esp_loader_error_t Ferrolin::openSession()
{
    esp_loader_error_t err = connect(connect_args);
    if (err != ESP_LOADER_SUCCESS) {
        return end(JobEnd::no_connection, err);
    }
    // The MAC address is for a lane's record: the job goes on without it, after the warning.
    if (_read_mac)
        static_cast<void>(reportMac());
    if (!_settings.baud && esp_loader_get_target() != ESP8266_CHIP) {
        err = changeBaudRate();
        if (err != ESP_LOADER_SUCCESS) {
            return end(JobEnd::no_speed_change, err);
        }
    }
    return ESP_LOADER_SUCCESS;
}

// The end of a job that succeeded: the after mode's reset, then "Done".
esp_loader_error_t Ferrolin::closeSession()
{
    const esp_loader_error_t err = resetAtEnd(true);
    if (err != ESP_LOADER_SUCCESS)
        return end(JobEnd::reset_failed, err);
    return end(JobEnd::done);
}

// The after mode's reset, as the port and the chip take it; with `announce` it says how. The
// line takes the monitor's speed before the chip restarts, after the watchdog's register writes.
esp_loader_error_t Ferrolin::resetAtEnd(bool announce)
{
    const target_chip_t chip = esp_loader_get_target();
    const EndReset reset = end_reset(_settings.after, _settings.before, _port->kind(), chip);
    if (reset != EndReset::watchdog)
        switchToMonitorSpeed();
    switch (reset) {
    case EndReset::none:
        return ESP_LOADER_SUCCESS;
    case EndReset::rts_pulse:
        if (announce)
            qInfo().noquote() << "Hard resetting via RTS pin...";
        _port->reset_target();
        return ESP_LOADER_SUCCESS;
    case EndReset::usb_serial_jtag:
        if (announce)
            qInfo().noquote() << "Hard resetting via the USB-Serial-JTAG lines...";
        _port->reset_target();
        return ESP_LOADER_SUCCESS;
    case EndReset::watchdog:
        break;
    }
    if (announce)
        qInfo().noquote() << "Hard resetting via the RTC watchdog...";
    // The connection checked that the chip has the watchdog reset.
    const std::optional<std::array<RegisterWrite, 4>> writes = rtc_watchdog_reset_writes(chip);
    for (const RegisterWrite& write : writes.value()) {
        const esp_loader_error_t err = esp_loader_write_register(write.address, write.value);
        if (err != ESP_LOADER_SUCCESS)
            return err;
    }
    switchToMonitorSpeed();
    return ESP_LOADER_SUCCESS;
}

void Ferrolin::switchToMonitorSpeed()
{
    if (_monitor_speed)
        _port->change_transmission_rate(static_cast<uint32_t>(*_monitor_speed));
}

esp_loader_error_t Ferrolin::erase()
{
    const auto guard = qScopeGuard([this] { emit finished(); });

    if (!_settings_error.isEmpty())
        return settingsRefused();
    return readMac();
}

// Connects, prints the MAC address and resets the chip. A MAC that cannot be read is warned
// about, the chip reset all the same, and the read's error returned.
esp_loader_error_t Ferrolin::readMac()
{
    const esp_loader_error_t err = connect(connect_args);
    if (err != ESP_LOADER_SUCCESS) {
        return end(JobEnd::no_connection, err);
    }
    const esp_loader_error_t mac_err = reportMac();
    const esp_loader_error_t reset_err = resetAtEnd(false);
    if (mac_err != ESP_LOADER_SUCCESS)
        return end(JobEnd::mac_failed, mac_err);
    if (reset_err != ESP_LOADER_SUCCESS)
        return end(JobEnd::reset_failed, reset_err);
    return ESP_LOADER_SUCCESS;
}

esp_loader_error_t Ferrolin::reportMac()
{
    uint8_t mac[mac_length] = {};
    const esp_loader_error_t mac_err = esp_loader_read_mac(mac);
    if (mac_err != ESP_LOADER_SUCCESS) {
        qWarning() << "Failed to read MAC, err =" << static_cast<int>(mac_err);
        return mac_err;
    }
    const QString text = QString("%1:%2:%3:%4:%5:%6")
                             .arg(hex_byte(mac[0]), hex_byte(mac[1]), hex_byte(mac[2]),
                                  hex_byte(mac[3]), hex_byte(mac[4]), hex_byte(mac[5]))
                             .toUpper();
    qDebug() << "ESP MAC:" << text;
    emit macRead(text);
    return ESP_LOADER_SUCCESS;
}

// Every port of the search in turn, or the named one; then the chip check.
esp_loader_error_t Ferrolin::connect(esp_loader_connect_args_t connect_config)
{
    esp_loader_error_t err = ESP_LOADER_ERROR_FAIL;
    const QList<PortName> ports = available_port_names();
    if (!_settings.port) {
        qInfo().noquote() << "Found" << ports.size() << "serial"
                          << (ports.size() == 1 ? "port" : "ports");
        // Ports known to lead to a chip first; one that does not open is named with the reason.
        for (const PortName& port : port_search_order(ports)) {
            if (interruption_requested())
                return ESP_LOADER_ERROR_FAIL;
            err = connectTo(port.name, port_kind(port.usb), connect_config);
            if (err == ESP_LOADER_SUCCESS)
                break;
        }
    } else {
        if (interruption_requested())
            return ESP_LOADER_ERROR_FAIL;
        err = connectTo(*_settings.port, port_kind(port_identity(*_settings.port, ports)),
                        connect_config);
    }
    if (err != ESP_LOADER_SUCCESS)
        return err;
    err = checkChip();
    if (err == ESP_LOADER_SUCCESS)
        err = checkEndReset();
    if (err != ESP_LOADER_SUCCESS)
        return err;
    emit chipFound(QString::fromLatin1(chips[esp_loader_get_target()]));
    return interruption_requested() ? ESP_LOADER_ERROR_FAIL : ESP_LOADER_SUCCESS;
}

esp_loader_error_t Ferrolin::connectTo(const QString& port, PortKind kind,
                                       esp_loader_connect_args_t connect_config)
{
    qInfo().noquote() << "Connecting to" << port;
    if (!_port->open(port, openingSpeed(), kind))
        return ESP_LOADER_ERROR_FAIL;
    _port->hold_messages();
    const esp_loader_error_t err = _settings.stub ? esp_loader_connect_with_stub(&connect_config)
                                                  : esp_loader_connect(&connect_config);
    QStringList lines = _port->take_held_messages();
    esp_loader_target_security_info_t security{};
    // The ROMs of the older chips know no security query and refuse it: detection goes on by
    // the chip's registers. In a connection that succeeded that refusal is no error; the byte
    // trace keeps the chip's answer.
    const qsizetype refusal = lines.indexOf(security_query_refusal);
    if (err == ESP_LOADER_SUCCESS && refusal >= 0 &&
        !esp_loader_get_target_security_info(&security))
        lines.removeAt(refusal);
    for (const QString& line : lines)
        qDebug().noquote() << line;
    if (err == ESP_LOADER_ERROR_UNSUPPORTED_FUNC &&
        esp_loader_get_target_security_info(&security) && security.secure_download_mode_enabled)
        qCritical().noquote() << "The chip is in secure download mode: it refuses the register "
                                 "access and the flasher stub that this program needs";
    return err;
}

// The watchdog reset asked for by name exists only on some chips; refused before anything else.
esp_loader_error_t Ferrolin::checkEndReset() const
{
    const target_chip_t target = esp_loader_get_target();
    if (_settings.after != ResetAfter::watchdog_reset || has_watchdog_reset(target))
        return ESP_LOADER_SUCCESS;
    qCritical().noquote().nospace() << "The RTC watchdog reset (--after watchdog_reset) is not "
                                       "available on the "
                                    << chips[target] << "; it works on the esp32s2 and esp32s3";
    return ESP_LOADER_ERROR_UNSUPPORTED_FUNC;
}

esp_loader_error_t Ferrolin::checkChip() const
{
    const target_chip_t target = esp_loader_get_target();
    if (target >= ESP_UNKNOWN_CHIP) {
        qCritical().noquote() << "Unknown chip";
        return ESP_LOADER_ERROR_UNSUPPORTED_CHIP;
    }
    if (_settings.chip && *_settings.chip != target) {
        qCritical().noquote() << "Selected target" << chips[*_settings.chip] << ", but found"
                              << chips[target];
        return ESP_LOADER_ERROR_INVALID_RESPONSE;
    }
    qInfo().noquote() << "Found" << chips[target];
    return ESP_LOADER_SUCCESS;
}

int32_t Ferrolin::openingSpeed() const
{
    return _settings.baud.value_or(_default_baud);
}

esp_loader_error_t Ferrolin::changeBaudRate()
{
    const uint32_t higher_baud = _settings.fast ? _fast_higher_baud : _normal_higher_baud;
    const esp_loader_error_t err = _settings.stub
                                       ? esp_loader_change_transmission_rate_stub(
                                             static_cast<uint32_t>(openingSpeed()), higher_baud)
                                       : esp_loader_change_transmission_rate(higher_baud);
    if (err != ESP_LOADER_SUCCESS)
        return err;
    if (_port->change_transmission_rate(higher_baud) != ESP_LOADER_SUCCESS)
        return ESP_LOADER_ERROR_FAIL;
    qInfo().noquote() << QString("Changing baud rate to %1").arg(higher_baud);
    return ESP_LOADER_SUCCESS;
}

// An image, or with skip-unchanged the parts of it that the flash does not hold yet.
esp_loader_error_t Ferrolin::writeImage(const Bin& image)
{
    QList<Bin> parts{image};
    if (_skipping) {
        const esp_loader_error_t err = changed_parts(image, &parts);
        if (err != ESP_LOADER_SUCCESS)
            return err;
    }
    for (const Bin& part : parts) {
        Bin bin; // the part, and what the chip's erase takes beyond it, read first to be kept
        esp_loader_error_t err = keep_erase_spill(part, &bin);
        if (err != ESP_LOADER_SUCCESS)
            return err;
        announce_erase(bin);
        err = _compressing ? writeCompressed(bin) : writePlain(bin);
        if (err != ESP_LOADER_SUCCESS)
            return err;
    }
    return ESP_LOADER_SUCCESS;
}

esp_loader_error_t Ferrolin::writePlain(const Bin& bin)
{
    // Images are bounded far below 4 GiB when they are read.
    const auto size = static_cast<uint32_t>(bin.bytes.size());
    esp_loader_error_t err = esp_loader_flash_start(bin.offset, size, block_size);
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
        _written_up_to = bin.offset + position;
        if (mark < position) {
            mark += step;
            reportProgress(bin, position);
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

// Sends the image as a zlib stream that the chip inflates, then checks the chip's digest of it
// (unless the job checks every whole image anyway).
esp_loader_error_t Ferrolin::writeCompressed(const Bin& bin)
{
    const auto started = std::chrono::steady_clock::now();
    const auto size = static_cast<uint32_t>(bin.bytes.size());
    const DeflatedImage deflated = deflate_image(bin.bytes, block_size);
    if (deflated.stream.isEmpty()) {
        qCritical().noquote() << "Cannot deflate" << bin.name;
        return ESP_LOADER_ERROR_FAIL;
    }
    const auto sent = static_cast<uint32_t>(deflated.stream.size());
    esp_loader_error_t err = esp_loader_flash_defl_start(bin.offset, size, sent, block_size);
    if (err != ESP_LOADER_SUCCESS) {
        qCritical().noquote().nospace() << "Erasing flash failed (" << qstrerr(err) << ")";
        return err;
    }
    if (interruption_requested())
        return ESP_LOADER_ERROR_FAIL;

    const uint32_t step = size / progress_steps;
    uint32_t mark = 0;
    uint32_t position = 0; // the image bytes the packets sent so far inflate to
    for (qsizetype packet = 0; packet < deflated.inflated_after.size(); ++packet) {
        QByteArray block(block_size, static_cast<char>(erased_byte));
        const qsizetype at = packet * qsizetype{block_size};
        const auto n = static_cast<uint32_t>(std::min<qsizetype>(sent - at, block_size));
        std::copy_n(deflated.stream.constData() + at, n, block.data());
        const uint32_t reach = deflated.inflated_after[packet];
        // A chip may hold back up to its dictionary's worth of output before it writes.
        const uint32_t completes = std::min(size, reach - position + inflate_dictionary_size);

        err = esp_loader_flash_defl_write(block.data(), n, completes);
        if (err != ESP_LOADER_SUCCESS) {
            qCritical().noquote().nospace() << "Writing flash failed (" << qstrerr(err) << ")";
            return err;
        }
        // A line once a tenth more of the image is written, and one at its end.
        if (reach > position && (reach >= mark || reach == size)) {
            reportProgress(bin, reach);
            mark = reach + step;
        }
        position = reach;
        _written_up_to = bin.offset + reach;
        if (interruption_requested())
            return ESP_LOADER_ERROR_FAIL;
    }

    err = esp_loader_flash_defl_finish(false);
    if (err != ESP_LOADER_SUCCESS) {
        qCritical().noquote().nospace() << "Finishing flash failed (" << qstrerr(err) << ")";
        return err;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    qInfo().noquote() << QString("Wrote %1 bytes at 0x%2, %3 bytes sent, in %4 s (%5 KiB/s)")
                             .arg(size)
                             .arg(bin.offset, 0, hexadecimal)
                             .arg(sent)
                             .arg(seconds, 0, 'f', 2)
                             .arg(size / 1024.0 / std::max(seconds, 1e-3), 0, 'f', 1);
    return verifies() ? ESP_LOADER_SUCCESS : verify_written_image(bin);
}

// The progress line after `position` bytes of `bin` are written.
// The job ends without its end reset: the chip stays in its bootloader.
void Ferrolin::reportStop(const Bin& image) const
{
    const qint64 size = image.bytes.size();
    const qint64 reached = std::clamp<qint64>(qint64{_written_up_to} - image.offset, 0, size);
    qWarning().noquote() << QString("Stopped while writing %1: %2 of its %3 bytes reached the "
                                    "chip, which stays in its bootloader, so that the incomplete "
                                    "image does not boot")
                                .arg(image.name)
                                .arg(reached)
                                .arg(size);
}

void Ferrolin::reportProgress(const Bin& bin, uint32_t position)
{
    const auto size = static_cast<uint32_t>(bin.bytes.size());
    const int percentage = static_cast<int>(uint64_t{position} * 100 / size);
    qInfo().noquote().nospace() << "Writing at 0x"
                                << QString::number(bin.offset + position, hexadecimal) << "... ("
                                << percentage << "%)";
    emit progress(percentage);
}
