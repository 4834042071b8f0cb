/*
 * Erases a region or the whole flash through the connected chip, asking for the flash size first
 * and stopping at the first error.
 */
#include "erase_spill.h"
#include "ferrolin/flash_commands.h"
#include "flash_range.h"

#include <QDebug>

namespace {

const QString erasing = QStringLiteral("Erasing flash");

} // namespace

esp_loader_error_t erase_region(uint32_t address, uint32_t size)
{
    uint32_t flash_bytes = 0;
    esp_loader_error_t err = flash_size(erasing, &flash_bytes);
    if (err != ESP_LOADER_SUCCESS)
        return err;
    err = check_range(erasing, address, size, flash_bytes);
    if (err != ESP_LOADER_SUCCESS)
        return err;
    err = erase_exactly(address, size);
    // Only the erase's own error passes through report_failure here; those of flash_size and
    // check_range are returned as they come.
    if (err != ESP_LOADER_SUCCESS)
        return report_failure(erasing, err);
    // The last erased byte is named, not the one after it: 4096 bytes from 0x1000 end at 0x1fff.
    qInfo().noquote().nospace() << "Erased " << size << " bytes from " << hex(address) << " to "
                                << hex(uint64_t{address} + size - 1);
    return ESP_LOADER_SUCCESS;
}

esp_loader_error_t erase_all()
{
    uint32_t flash_bytes = 0;
    esp_loader_error_t err = flash_size(erasing, &flash_bytes);
    if (err != ESP_LOADER_SUCCESS)
        return err;
    err = esp_loader_flash_erase();
    if (err != ESP_LOADER_SUCCESS)
        return report_failure(erasing, err);
    // Without detection flash_bytes is not a size read from the chip, so the line leaves it out.
    if (esp_loader_flash_size_detected())
        qInfo().noquote().nospace() << "Erased the whole flash, " << flash_bytes << " bytes";
    else
        qInfo().noquote() << "Erased the whole flash, of unknown size (its size could not be "
                             "detected)";
    return ESP_LOADER_SUCCESS;
}
