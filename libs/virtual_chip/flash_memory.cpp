/*
 * Models the flash as one byte array on which erasing and programming obey NOR rules. Both check
 * their whole range before they change a cell, so a refused call leaves the content as it was.
 */
#include "flash_memory.h"

#include <algorithm>

namespace vchip {

namespace {

constexpr std::uint8_t erased = 0xFF;

} // namespace

FlashMemory::FlashMemory(std::uint32_t size, std::uint32_t seed) : cells_(size) {
    // A xorshift generator started at 0 would yield 0 forever, so 1 takes its place.
    std::uint32_t x = seed ? seed : 1;
    for (std::size_t i = 0; i < cells_.size(); ++i) {
        // One generator step fills four cells, lowest byte first.
        if (i % 4 == 0) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
        }
        cells_[i] = static_cast<std::uint8_t>(x >> (8 * (i % 4)));
    }
}

bool FlashMemory::contains(std::uint32_t offset, std::uint32_t length) const {
    // Subtracting after the first test avoids the wrap-around that offset + length could have in
    // 32 bits.
    return offset <= size() && length <= size() - offset;
}

bool FlashMemory::erase_sectors(std::uint32_t first_sector, std::uint32_t count) {
    // 64-bit arithmetic keeps a huge sector number from wrapping into the valid range.
    std::uint64_t begin = std::uint64_t{first_sector} * flash_sector_size;
    std::uint64_t end = begin + std::uint64_t{count} * flash_sector_size;
    if (end > size())
        return false;
    std::fill(cells_.begin() + begin, cells_.begin() + end, erased);
    return true;
}

void FlashMemory::erase_all() { std::fill(cells_.begin(), cells_.end(), erased); }

bool FlashMemory::program(std::uint32_t offset, const std::uint8_t *data, std::uint32_t length) {
    // With a 4096-byte flash, offset 4080 and length 32, 16 bytes are inside and the other 16 must
    // be 0xFF.
    std::uint32_t inside = offset >= size() ? 0 : std::min(length, size() - offset);
    if (!std::all_of(data + inside, data + length, [](std::uint8_t b) { return b == erased; }))
        return false;
    for (std::uint32_t i = 0; i < inside; ++i)
        cells_[offset + i] &= data[i];
    return true;
}

Bytes FlashMemory::read(std::uint32_t offset, std::uint32_t length) const {
    // The range is not checked here: the caller must make sure that it lies inside the flash.
    return Bytes(cells_.begin() + offset, cells_.begin() + offset + length);
}

bool FlashMemory::load(const Bytes &content) {
    if (content.size() > cells_.size())
        return false;
    std::copy(content.begin(), content.end(), cells_.begin());
    return true;
}

} // namespace vchip
