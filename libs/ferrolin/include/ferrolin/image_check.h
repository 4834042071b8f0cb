#pragma once

#include "ferrolin/bin.h"

#include <esp_loader.h>

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

// The flash bytes that writing an image erases: the whole 4 KiB sectors it touches, from `start`
// up to but not including `end`. Empty for an empty image.
struct ErasedRange {
    uint64_t start = 0;
    uint64_t end = 0;
};

ErasedRange erased_range(const Bin& bin);

// Two images of one list whose erased ranges overlap: writing the later one would erase part of
// the earlier. `first` < `second` are their positions in the list.
struct ImageOverlap {
    qsizetype first = 0;
    qsizetype second = 0;
    ErasedRange overlap;
};

// The first pair of images, in list order, whose erased ranges overlap.
std::optional<ImageOverlap> first_overlap(const QList<Bin>& bins);

// "a.bin (0x20000 to 0x21fff) and b.bin (0x21000 to 0x21fff) both erase 0x21000 to 0x21fff"
QString overlap_text(const QList<Bin>& bins, const ImageOverlap& overlap);

// An image that must not be written, with the job's error code and the reason in words.
struct ImageRefusal {
    qsizetype index = 0;
    esp_loader_error_t error = ESP_LOADER_ERROR_INVALID_PARAM;
    QString reason;
};

// What writing an image really erases on the connected chip.
using EraseRule = std::function<ErasedRange(const Bin&)>;

// The first image, in list order, that a write would refuse: offset or size not a multiple of 4,
// past the end of a flash of `flash_size` bytes, past the highest address the flash routines
// reach, or erasing, by the chip's `erased` rule, bytes of an image written before it.
std::optional<ImageRefusal> first_refusal(const QList<Bin>& bins, uint32_t flash_size,
                                          const EraseRule& erased);
