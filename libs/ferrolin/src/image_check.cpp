/*
 * Judges a list of images by their offsets and sizes, without touching the chip. erased_range
 * widens an image to whole 4096-byte sectors, first_overlap compares these ranges pair by pair,
 * and overlap_text words the result. first_refusal instead applies the alignment and size limits
 * and takes its erase rule from the caller; there the list order counts as the order of writing.
 */
#include "ferrolin/image_check.h"
#include "flash_range.h"

#include <algorithm>

namespace {

constexpr uint64_t sector_size = 4096;
constexpr uint32_t word_size = 4;
constexpr uint32_t kibibyte = 1024;
constexpr uint32_t mebibyte = 1024 * kibibyte;

// The end is exclusive, hence the 1 taken off; the range must hold at least one byte, or an end of
// 0 would wrap.
QString span(const ErasedRange& range)
{
    return hex(range.start) + " to " + hex(range.end - 1);
}

QString size_text(uint32_t bytes)
{
    if (bytes % mebibyte == 0)
        return QString("%1 MiB").arg(bytes / mebibyte);
    if (bytes % kibibyte == 0)
        return QString("%1 KiB").arg(bytes / kibibyte);
    return QString("%1 byte").arg(bytes);
}

} // namespace

// Rounds the start down and the end up: 0x1000 bytes at 0x1100 end at 0x2100 and erase 0x1000 up
// to 0x3000. An empty image gets an empty range, which overlaps nothing.
ErasedRange erased_range(const Bin& bin)
{
    if (bin.bytes.isEmpty())
        return {};
    const uint64_t end = uint64_t{bin.offset} + uint64_t(bin.bytes.size());
    return {bin.offset / sector_size * sector_size,
            (end + sector_size - 1) / sector_size * sector_size};
}

std::optional<ImageOverlap> first_overlap(const QList<Bin>& bins)
{
    for (qsizetype second = 1; second < bins.size(); ++second) {
        const ErasedRange later = erased_range(bins[second]);
        for (qsizetype first = 0; first < second; ++first) {
            const ErasedRange earlier = erased_range(bins[first]);
            const uint64_t start = std::max(earlier.start, later.start);
            const uint64_t end = std::min(earlier.end, later.end);
            // Ends are exclusive, so ranges that only touch, such as 0x1000 to 0x2000 and 0x2000
            // to 0x3000, do not count.
            if (start < end)
                return ImageOverlap{first, second, {start, end}};
        }
    }
    return std::nullopt;
}

QString overlap_text(const QList<Bin>& bins, const ImageOverlap& overlap)
{
    const Bin& first = bins[overlap.first];
    const Bin& second = bins[overlap.second];
    // One arg call fills all the places in a single pass, so a percent sign and digit in an
    // image's name are not taken for a place.
    return QString("%1 (%2) and %3 (%4) both erase %5")
        .arg(first.name, span(erased_range(first)), second.name, span(erased_range(second)),
             span(overlap.overlap));
}

std::optional<ImageRefusal> first_refusal(const QList<Bin>& bins, uint32_t flash_size,
                                          const EraseRule& erased)
{
    // Images are judged in list order and each by the checks in the order below; the first that
    // fails is the only one returned.
    for (qsizetype i = 0; i < bins.size(); ++i) {
        const Bin& bin = bins[i];
        const uint64_t size = uint64_t(bin.bytes.size());
        const uint64_t end = bin.offset + size;
        if (bin.offset % word_size != 0)
            return ImageRefusal{
                i, ESP_LOADER_ERROR_INVALID_PARAM,
                QString("%1: offset %2 is not a multiple of 4").arg(bin.name, hex(bin.offset))};
        if (size % word_size != 0)
            return ImageRefusal{
                i, ESP_LOADER_ERROR_INVALID_PARAM,
                QString("%1: size %2 is not a multiple of 4").arg(bin.name).arg(size)};
        if (end > flash_size)
            return ImageRefusal{i, ESP_LOADER_ERROR_IMAGE_SIZE,
                                QString("%1: ends at %2, past the end of the %3 flash")
                                    .arg(bin.name, hex(end), size_text(flash_size))};
        if (end > ESP_LOADER_FLASH_ADDRESS_LIMIT)
            return ImageRefusal{i, ESP_LOADER_ERROR_IMAGE_SIZE,
                                QString("%1: ends at %2, above the first 16 MiB of the flash, "
                                        "the most that the flash routines can address")
                                    .arg(bin.name, hex(end))};
        const ErasedRange range = erased(bin);
        for (qsizetype before = 0; before < i; ++before) {
            const Bin& earlier = bins[before];
            // This image's erase range is set against the bytes of the earlier image, not against
            // its erase range, since only written bytes can be lost. With 0x1800 bytes at 0x1000
            // written first, an erase of 0x2000 to 0x3000 would take 0x2000 to 0x2800.
            const uint64_t start = std::max<uint64_t>(range.start, earlier.offset);
            const uint64_t stop =
                std::min<uint64_t>(range.end, earlier.offset + uint64_t(earlier.bytes.size()));
            if (start < stop)
                return ImageRefusal{i, ESP_LOADER_ERROR_INVALID_PARAM,
                                    QString("%1: the chip erases %2 for it, which holds part of "
                                            "%3, written before it")
                                        .arg(bin.name, span({start, stop}), earlier.name)};
        }
    }
    return std::nullopt;
}
