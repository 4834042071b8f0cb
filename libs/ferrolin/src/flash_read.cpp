#include "ferrolin/flash_commands.h"
#include "flash_range.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDebug>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace {

const QString reading = QStringLiteral("Reading flash");
// Bytes asked for per read; each read through the stub carries its own digest.
constexpr uint32_t read_chunk_size = 0x10000;
constexpr int progress_steps = 10;
constexpr int digest_size = 16;

esp_loader_error_t read_range(uint32_t address, uint32_t size, QByteArray* bytes)
{
    bytes->resize(size);
    const uint32_t step = size / progress_steps;
    uint32_t mark = 0;
    for (uint32_t position = 0; position < size;) {
        const uint32_t n = std::min(size - position, read_chunk_size);
        const esp_loader_error_t err = esp_loader_flash_read(
            reinterpret_cast<uint8_t*>(bytes->data()) + position, address + position, n);
        if (err != ESP_LOADER_SUCCESS)
            return report_failure(reading, err);
        position += n;
        if (mark < position) {
            mark += std::max(step, n);
            const int percentage = static_cast<int>(position * 100.0 / size);
            qInfo().noquote().nospace()
                << "Reading at " << hex(address + position) << "... (" << percentage << "%)";
        }
    }
    return ESP_LOADER_SUCCESS;
}

esp_loader_error_t check_digest(uint32_t address, const QByteArray& bytes)
{
    uint8_t chip_digest[digest_size] = {};
    const esp_loader_error_t err =
        esp_loader_flash_md5(address, static_cast<uint32_t>(bytes.size()), chip_digest);
    if (err != ESP_LOADER_SUCCESS)
        return report_failure(reading, err);
    const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Md5);
    if (digest != QByteArray(reinterpret_cast<const char*>(chip_digest), digest_size)) {
        qCritical().noquote() << "The bytes read do not match the chip's digest of the flash";
        return report_failure(reading, ESP_LOADER_ERROR_INVALID_MD5);
    }
    return ESP_LOADER_SUCCESS;
}

} // namespace

esp_loader_error_t read_flash(uint32_t address, std::optional<uint32_t> size, QSaveFile& file)
{
    uint32_t flash_bytes = 0;
    esp_loader_error_t err = flash_size(reading, &flash_bytes);
    if (err != ESP_LOADER_SUCCESS)
        return err;
    if (!size && !esp_loader_flash_size_detected()) {
        qCritical().noquote() << "Reading flash: the flash size could not be detected, so the end "
                                 "of the flash is unknown; give the size to read instead of all";
        return report_failure(reading, ESP_LOADER_ERROR_INVALID_PARAM);
    }
    const uint32_t length = size ? *size : (address < flash_bytes ? flash_bytes - address : 0);
    err = check_range(reading, address, std::max<uint32_t>(length, 1), flash_bytes);
    if (err != ESP_LOADER_SUCCESS)
        return err;

    QByteArray bytes;
    err = read_range(address, length, &bytes);
    if (err == ESP_LOADER_SUCCESS)
        err = check_digest(address, bytes);
    if (err != ESP_LOADER_SUCCESS)
        return err;
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        qCritical().noquote() << "Cannot write" << file.fileName() << "-" << file.errorString();
        return ESP_LOADER_ERROR_FAIL;
    }
    qInfo().noquote().nospace() << "Read " << length << " bytes at " << hex(address) << " into "
                                << QFileInfo(file.fileName()).fileName();
    return ESP_LOADER_SUCCESS;
}
