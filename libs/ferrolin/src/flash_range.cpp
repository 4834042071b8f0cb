/*
 * Gives the flash commands a common size lookup, range check, chunked read and form of error line.
 * A caller passes its own `what` to head the messages and gets the error code back once the
 * failure is logged, so it can return that code without printing again. read_range checks no
 * bounds itself, so the range must be settled before it is called.
 */
#include "flash_range.h"

#include <QDebug>

#include <algorithm>

namespace {

constexpr int hexadecimal = 16;
// Bytes asked for per read; each read through the stub carries its own digest.
constexpr uint32_t read_chunk_size = 0x10000;
constexpr int progress_steps = 10;

} // namespace

QString hex(uint64_t value)
{
    return "0x" + QString::number(value, hexadecimal);
}

esp_loader_error_t report_failure(const QString& what, esp_loader_error_t err)
{
    qCritical().noquote().nospace() << what << " failed (" << esp_loader_error_name(err) << ")";
    return err;
}

esp_loader_error_t flash_size(const QString& what, uint32_t* size)
{
    const esp_loader_error_t err = esp_loader_flash_size(size);
    return err == ESP_LOADER_SUCCESS ? err : report_failure(what, err);
}

esp_loader_error_t check_range(const QString& what, uint32_t address, uint64_t size,
                               uint32_t flash_size)
{
    // The text names the last byte, not the one after it: 0x1000 bytes at 0x8000 print as 0x8000
    // to 0x8fff.
    const QString range = hex(address) + " to " + hex(address + size - 1);
    const bool detected = esp_loader_flash_size_detected();
    // `size` is 64-bit, so the sum is too and does not wrap at 4 GiB: 0xffffffff plus 2 still
    // exceeds the flash size.
    if (address + size > flash_size) {
        qCritical().noquote().nospace()
            << what << ": " << range << " lies outside the "
            << (detected ? "flash" : "assumed flash") << " of " << hex(flash_size) << " bytes"
            << (detected ? "" : " (its size could not be detected)");
        return report_failure(what, ESP_LOADER_ERROR_IMAGE_SIZE);
    }
    if (address + size > ESP_LOADER_FLASH_ADDRESS_LIMIT) {
        qCritical().noquote().nospace()
            << what << ": " << range
            << " reaches above the first 16 MiB of the flash, the most that the flash routines "
               "can address";
        return report_failure(what, ESP_LOADER_ERROR_IMAGE_SIZE);
    }
    if (!detected)
        qWarning().noquote().nospace()
            << what << ": the flash size could not be detected; " << range
            << " is checked only against the assumed " << hex(flash_size) << " bytes";
    return ESP_LOADER_SUCCESS;
}

esp_loader_error_t read_range(const QString& what, uint32_t address, uint32_t size,
                              QByteArray* bytes, bool progress)
{
    // On failure `bytes` keeps this full length with only the pieces read so far filled in, so it
    // is usable only after success.
    bytes->resize(size);
    const uint32_t step = size / progress_steps;
    uint32_t mark = 0;
    for (uint32_t position = 0; position < size;) {
        const uint32_t n = std::min(size - position, read_chunk_size);
        const esp_loader_error_t err = esp_loader_flash_read(
            reinterpret_cast<uint8_t*>(bytes->data()) + position, address + position, n);
        if (err != ESP_LOADER_SUCCESS)
            return report_failure(what, err);
        position += n;
        if (progress && mark < position) {
            // The mark moves on by a tenth of the size or by one piece, whichever is larger. For 1
            // MiB the step is 104857, so lines come at 65536, 131072 and 262144 bytes, while
            // 196608 is passed over.
            mark += std::max(step, n);
            const int percentage = static_cast<int>(position * 100.0 / size);
            qInfo().noquote().nospace()
                << "Reading at " << hex(address + position) << "... (" << percentage << "%)";
        }
    }
    return ESP_LOADER_SUCCESS;
}
