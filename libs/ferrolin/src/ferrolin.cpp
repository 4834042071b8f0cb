#include "ferrolin/ferrolin.h"

#include "erase_spill.h"
#include "ferrolin/available_port_names.h"
#include "ferrolin/flash_commands.h"
#include "ferrolin/image_check.h"
#include "ferrolin/options.h"
#include "ferrolin/port_adapter.h"

#include <QDebug>
#include <QScopeGuard>
#include <QThread>

#include <algorithm>
#include <optional>
#include <utility>

namespace {

constexpr esp_loader_connect_args_t connect_args = {100, 10};
constexpr uint32_t block_size = 1024;
constexpr size_t erase_alignment = 4096;
constexpr uint8_t erased_byte = 0xFF;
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
        return flash_failed(ESP_LOADER_ERROR_INVALID_PARAM);
    }
    esp_loader_error_t err = openSession();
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
        err = writeImage(bin);
        if (err == ESP_LOADER_SUCCESS && _verify)
            err = verify_written_image(bin);
        if (err != ESP_LOADER_SUCCESS)
            return flash_failed(err);
    }
    closeSession();
    return ESP_LOADER_SUCCESS;
}

// Connects and raises the speed as every job does; a failure is reported here.
esp_loader_error_t Ferrolin::openSession()
{
    esp_loader_error_t err = connect(connect_args);
    if (err != ESP_LOADER_SUCCESS) {
        qCritical().noquote().nospace() << "Cannot connect to target (" << qstrerr(err) << ")";
        return err;
    }
    if (!_settings.baud && esp_loader_get_target() != ESP8266_CHIP) {
        err = changeBaudRate();
        if (err != ESP_LOADER_SUCCESS) {
            qCritical().noquote().nospace() << "Cannot change baud rate (" << qstrerr(err) << ")";
            return err;
        }
    }
    return ESP_LOADER_SUCCESS;
}

// The end of a job that succeeded: the after mode's reset, then "Done".
void Ferrolin::closeSession()
{
    if (_settings.after == ResetAfter::hard_reset) {
        qInfo().noquote() << "Hard resetting via RTS pin...";
        _port->reset_target();
    }
    qInfo().noquote() << "Done";
}

esp_loader_error_t Ferrolin::erase()
{
    const auto guard = qScopeGuard([this] { emit finished(); });

    if (!_settings_error.isEmpty())
        return settingsRefused();
    return readMac();
}

// Connects, prints the MAC address and resets the chip; a MAC that cannot be read is a warning.
esp_loader_error_t Ferrolin::readMac()
{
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
    _port->reset_target();
    return ESP_LOADER_SUCCESS;
}

// Every port of the search in turn, or the named one; then the chip check.
esp_loader_error_t Ferrolin::connect(esp_loader_connect_args_t connect_config)
{
    esp_loader_error_t err = ESP_LOADER_ERROR_FAIL;
    if (!_settings.port) {
        const QStringList ports = available_port_names();
        qInfo().noquote() << "Found" << ports.size() << "serial"
                          << (ports.size() == 1 ? "port" : "ports");
        for (const QString& port : ports) {
            if (interruption_requested())
                return ESP_LOADER_ERROR_FAIL;
            err = connectTo(port, connect_config);
            if (err == ESP_LOADER_SUCCESS)
                break;
        }
    } else {
        if (interruption_requested())
            return ESP_LOADER_ERROR_FAIL;
        err = connectTo(*_settings.port, connect_config);
    }
    if (err != ESP_LOADER_SUCCESS)
        return err;
    err = checkChip();
    if (err != ESP_LOADER_SUCCESS)
        return err;
    return interruption_requested() ? ESP_LOADER_ERROR_FAIL : ESP_LOADER_SUCCESS;
}

esp_loader_error_t Ferrolin::connectTo(const QString& port,
                                       esp_loader_connect_args_t connect_config)
{
    qInfo().noquote() << "Connecting to" << port;
    if (!_port->open(port, openingSpeed()))
        return ESP_LOADER_ERROR_FAIL;
    return _settings.stub ? esp_loader_connect_with_stub(&connect_config)
                          : esp_loader_connect(&connect_config);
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

esp_loader_error_t Ferrolin::writeImage(const Bin& image)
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
            emit progress(percentage);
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
