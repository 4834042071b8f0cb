#include "flash_range.h"

#include <QDebug>

namespace {

constexpr int hexadecimal = 16;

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
    const QString range = hex(address) + " to " + hex(address + size - 1);
    const bool detected = esp_loader_flash_size_detected();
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
