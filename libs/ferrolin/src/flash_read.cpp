/*
 * Reads a range of the flash and stores it only after the bytes have been confirmed. read_flash
 * settles the length, checks the range and reads it, then check_digest compares the chip's MD5
 * with one computed here; where the chip offers no digest, read_again reads the range a second
 * time instead. An error in any of these steps ends the command before output.store is called.
 */
#include "ferrolin/flash_commands.h"
#include "flash_range.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDebug>
#include <QFileInfo>

#include <algorithm>

namespace {

const QString reading = QStringLiteral("Reading flash");
constexpr int digest_size = 16;

// Without a digest (the ESP8266 ROM) the range is read a second time: only two equal reads count.
esp_loader_error_t read_again(uint32_t address, const QByteArray& bytes)
{
    qInfo().noquote() << "The ROM has no flash digest: reading the range a second time to compare";
    QByteArray again;
    const esp_loader_error_t err =
        read_range(reading, address, static_cast<uint32_t>(bytes.size()), &again, true);
    if (err != ESP_LOADER_SUCCESS)
        return err;
    if (again != bytes) {
        qCritical().noquote() << "The two reads of the flash differ";
        return report_failure(reading, ESP_LOADER_ERROR_INVALID_MD5);
    }
    return ESP_LOADER_SUCCESS;
}

esp_loader_error_t check_digest(uint32_t address, const QByteArray& bytes)
{
    uint8_t chip_digest[digest_size] = {};
    const esp_loader_error_t err =
        esp_loader_flash_md5(address, static_cast<uint32_t>(bytes.size()), chip_digest);
    // An unsupported digest is not a failure but the sign to use the second read; any other error
    // ends the check.
    if (err == ESP_LOADER_ERROR_UNSUPPORTED_FUNC)
        return read_again(address, bytes);
    if (err != ESP_LOADER_SUCCESS)
        return report_failure(reading, err);
    const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Md5);
    // Both digests are 16 raw bytes, so they compare directly, without a conversion to hexadecimal
    // text.
    if (digest != QByteArray(reinterpret_cast<const char*>(chip_digest), digest_size)) {
        qCritical().noquote() << "The bytes read do not match the chip's digest of the flash";
        return report_failure(reading, ESP_LOADER_ERROR_INVALID_MD5);
    }
    return ESP_LOADER_SUCCESS;
}

} // namespace

esp_loader_error_t read_flash(uint32_t address, std::optional<uint32_t> size,
                              const ReadOutput& output)
{
    uint32_t flash_bytes = 0;
    esp_loader_error_t err = flash_size(reading, &flash_bytes);
    if (err != ESP_LOADER_SUCCESS)
        return err;
    // Only a read without a size needs the detected flash size, since that sets its end; with a
    // size given, an assumed flash size merely bounds the range.
    if (!size && !esp_loader_flash_size_detected()) {
        qCritical().noquote() << "Reading flash: the flash size could not be detected, so the end "
                                 "of the flash is unknown; give the size to read instead of all";
        return report_failure(reading, ESP_LOADER_ERROR_INVALID_PARAM);
    }
    const uint32_t length = size ? *size : (address < flash_bytes ? flash_bytes - address : 0);
    // An address exactly at the end gives the length 0, which would pass as an empty range.
    // Checking at least one byte refuses it: at 0x400000 in a flash of 0x400000 bytes the checked
    // range ends at 0x400001.
    err = check_range(reading, address, std::max<uint32_t>(length, 1), flash_bytes);
    if (err != ESP_LOADER_SUCCESS)
        return err;

    QByteArray bytes;
    err = read_range(reading, address, length, &bytes, true);
    if (err == ESP_LOADER_SUCCESS)
        err = check_digest(address, bytes);
    if (err != ESP_LOADER_SUCCESS)
        return err;
    const QString failure = output.store(bytes);
    if (!failure.isEmpty()) {
        qCritical().noquote() << "Cannot write" << output.name << "-" << failure;
        return ESP_LOADER_ERROR_FAIL;
    }
    qInfo().noquote().nospace() << "Read " << length << " bytes at " << hex(address) << " into "
                                << QFileInfo(output.name).fileName();
    return ESP_LOADER_SUCCESS;
}
