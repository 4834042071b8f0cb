/*
 * Compares the sectors an image touches with the range the chip's erase takes and, where the erase
 * goes further, reads the surplus and appends it to the image. The caller must then write the
 * extended image, since only that write puts the surplus back. erase_exactly does this with an
 * image of 0xFF bytes, and picks a plain region erase or a block-by-block write by whether
 * anything was appended.
 */
#include "erase_spill.h"
#include "flash_range.h"

#include <QDebug>

#include <algorithm>

namespace {

constexpr uint64_t sector_size = 4096;
constexpr uint32_t block_size = 1024;
constexpr char erased_byte = '\xff';

const QString restoring = QStringLiteral("Restoring flash");

// Writes `bin` in blocks, from the erase of its write start to its end.
esp_loader_error_t write_whole(const Bin& bin)
{
    const auto size = static_cast<uint32_t>(bin.bytes.size());
    esp_loader_error_t err = esp_loader_flash_start(bin.offset, size, block_size);
    for (uint32_t position = 0; err == ESP_LOADER_SUCCESS && position < size;) {
        // A fresh 0xFF-filled block each time keeps bytes of the previous one out of a short last
        // block; 2500 bytes go out as 1024, 1024 and 452.
        QByteArray block(block_size, erased_byte);
        const uint32_t n = std::min(size - position, block_size);
        std::copy_n(bin.bytes.constData() + position, n, block.data());
        err = esp_loader_flash_write(block.data(), n);
        position += n;
    }
    if (err == ESP_LOADER_SUCCESS)
        err = esp_loader_flash_finish(false);
    return err;
}

} // namespace

esp_loader_error_t keep_erase_spill(const Bin& image, Bin* written)
{
    *written = image;
    const auto size = static_cast<uint32_t>(image.bytes.size());
    const uint64_t start = image.offset / sector_size * sector_size;
    // Rounded up to a sector end in 64 bits: 100 bytes at 0x1000 give 0x2000. An erase extent of
    // 0x2000 would end at 0x3000, so 0x2000 to 0x2fff must be kept.
    const uint64_t touched_end =
        (uint64_t{image.offset} + size + sector_size - 1) / sector_size * sector_size;
    const uint64_t erase_end = start + esp_loader_flash_erase_extent(image.offset, size);
    if (size == 0 || erase_end <= touched_end)
        return ESP_LOADER_SUCCESS;

    const auto spill_start = static_cast<uint32_t>(touched_end);
    const auto spill_size = static_cast<uint32_t>(erase_end - touched_end);
    qInfo().noquote().nospace() << "The ROM's erase for " << hex(image.offset) << " also takes "
                                << hex(spill_start) << " to " << hex(erase_end - 1)
                                << ": reading it first and writing it back";
    QByteArray kept;
    const esp_loader_error_t err = read_range(restoring, spill_start, spill_size, &kept, false);
    if (err != ESP_LOADER_SUCCESS)
        return err;
    // The kept bytes must land at touched_end, so the gap after the image is filled first: 3996
    // bytes for 100 bytes at 0x1000.
    written->bytes.append(
        QByteArray(static_cast<qsizetype>(touched_end - image.offset) - size, erased_byte));
    written->bytes.append(kept);
    return ESP_LOADER_SUCCESS;
}

esp_loader_error_t erase_exactly(uint32_t address, uint32_t size)
{
    const Bin erased{address, QByteArray(static_cast<qsizetype>(size), erased_byte), {}};
    Bin written;
    const esp_loader_error_t err = keep_erase_spill(erased, &written);
    if (err != ESP_LOADER_SUCCESS)
        return err;
    if (written.bytes.size() == erased.bytes.size())
        return esp_loader_flash_erase_region(address, size);
    return write_whole(written);
}
