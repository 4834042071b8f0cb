/*
 * Prints what the connected chip reports of its flash and its security state. flash_id reads the
 * flash id first and stops if that fails. The flash size is then worked out from that id, and a
 * size that cannot be worked out is printed as unknown without failing the command.
 */
#include "ferrolin/flash_commands.h"
#include "ferrolin/options.h"
#include "flash_range.h"

#include <QDebug>

namespace {

constexpr uint32_t byte_mask = 0xFF;
constexpr int byte_bits = 8;
constexpr uint32_t kib = 1024;
constexpr uint32_t mib = kib * kib;
constexpr int hexadecimal = 16;

// Whole mebibytes print as MB, everything else as KB cut to a whole number: 4194304 gives 4MB and
// 524288 gives 512KB.
QString size_text(uint32_t bytes)
{
    return bytes % mib == 0 ? QString("%1MB").arg(bytes / mib) : QString("%1KB").arg(bytes / kib);
}

QString state_text(bool known, bool on)
{
    if (!known)
        return "unknown (the chip does not answer the security query)";
    return on ? "on" : "off";
}

} // namespace

esp_loader_error_t flash_id()
{
    uint32_t id = 0;
    const esp_loader_error_t err = esp_loader_flash_read_id(&id);
    if (err != ESP_LOADER_SUCCESS)
        return report_failure("Reading the flash id", err);
    uint32_t size = 0;
    const bool size_known = esp_loader_flash_size_of_id(id, &size) == ESP_LOADER_SUCCESS;

    qInfo().noquote() << "Chip:" << chips[esp_loader_get_target()];
    // The id arrives as manufacturer, memory type, capacity; the device is type and capacity.
    const uint32_t manufacturer = id & byte_mask;
    // For the id 0x1640EF the manufacturer is ef; 0x40 moves to the high byte and 0x16 to the low
    // one, so the device is 4016.
    const uint32_t device =
        (id >> byte_bits & byte_mask) << byte_bits | (id >> 2 * byte_bits & byte_mask);
    qInfo().noquote() << "Manufacturer:"
                      << QString("%1").arg(manufacturer, 2, hexadecimal, QChar('0'));
    qInfo().noquote() << "Device:" << QString("%1").arg(device, 4, hexadecimal, QChar('0'));
    qInfo().noquote() << "Detected flash size:"
                      << (size_known ? size_text(size) : QString("unknown"));
    // Both flags are read below whatever the query returned, so the structure must start zeroed.
    esp_loader_target_security_info_t security{};
    const bool security_known = esp_loader_get_target_security_info(&security);
    qInfo().noquote() << "Flash encryption:"
                      << state_text(security_known, security.flash_encryption_enabled);
    qInfo().noquote() << "Secure boot:" << state_text(security_known, security.secure_boot_enabled);
    return ESP_LOADER_SUCCESS;
}
