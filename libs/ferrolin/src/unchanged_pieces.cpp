/*
 * Works out which parts of an image differ from the flash, so that only those need writing. It
 * walks through the image piece by piece, asks the chip for the MD5 digest of each range and
 * compares it with the image's own. An error ends the walk and leaves the parts gathered so far in
 * the list, so the list is complete only on success.
 */
#include "unchanged_pieces.h"

#include "flash_range.h"

#include <QCryptographicHash>
#include <QDebug>

#include <algorithm>

namespace {

constexpr uint32_t piece_boundary = 0x10000;
constexpr uint32_t sector_size = 4096;
constexpr int digest_size = 16;

const QString comparing = QStringLiteral("Comparing with the flash");

void report_pieces(const Bin& image, qsizetype kept, qsizetype written)
{
    qInfo().noquote().nospace() << image.name << ": " << kept << " of " << kept + written
                                << " pieces unchanged and kept, " << written << " written";
}

esp_loader_error_t piece_unchanged(const Bin& image, uint32_t from, uint32_t size, bool* unchanged)
{
    uint8_t chip_digest[digest_size] = {};
    const esp_loader_error_t err = esp_loader_flash_md5(image.offset + from, size, chip_digest);
    if (err != ESP_LOADER_SUCCESS)
        return report_failure(comparing, err);
    *unchanged = QCryptographicHash::hash(image.bytes.mid(from, size), QCryptographicHash::Md5) ==
                 QByteArray(reinterpret_cast<const char*>(chip_digest), digest_size);
    return ESP_LOADER_SUCCESS;
}

} // namespace

esp_loader_error_t changed_parts(const Bin& image, QList<Bin>* parts)
{
    parts->clear();
    // Flash is erased in whole sectors. Later pieces begin on 64 KiB boundaries, so the image's
    // own start is the only one to check.
    if (image.offset % sector_size != 0) {
        qInfo().noquote().nospace() << image.name << " starts inside a flash sector ("
                                    << hex(image.offset) << "): it is written whole";
        parts->append(image);
        report_pieces(image, 0, 1);
        return ESP_LOADER_SUCCESS;
    }
    // Images are bounded far below 4 GiB when they are read.
    const auto size = static_cast<uint32_t>(image.bytes.size());
    qsizetype kept = 0;
    qsizetype written = 0;
    bool run_open = false; // the last part ends where this piece starts
    for (uint32_t from = 0; from < size;) {
        // Offsets count from the image's start: an image of 0x18000 bytes at 0x9000 has pieces
        // that end at 0x7000, 0x17000 and 0x18000.
        const uint32_t boundary =
            (image.offset + from) / piece_boundary * piece_boundary + piece_boundary - image.offset;
        const uint32_t piece = std::min(size, boundary) - from;
        bool unchanged = false;
        const esp_loader_error_t err = piece_unchanged(image, from, piece, &unchanged);
        if (err != ESP_LOADER_SUCCESS)
            return err;
        if (unchanged) {
            ++kept;
            run_open = false;
        } else {
            ++written;
            // A kept piece breaks the run: changed, changed, kept, changed gives two parts, the
            // second starting at the fourth piece.
            if (!run_open)
                parts->append({image.offset + from, {}, image.name});
            parts->last().bytes += image.bytes.mid(from, piece);
            run_open = true;
        }
        from += piece;
    }
    report_pieces(image, kept, written);
    return ESP_LOADER_SUCCESS;
}
