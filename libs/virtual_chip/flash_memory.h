/* A NOR flash: erasing sets 4 KiB sectors to 0xFF, programming can only clear bits. Its
 * content starts as a pseudo-random pattern, so a missing erase shows in the data. */
#pragma once

#include "slip_codec.h"

#include <cstdint>

namespace vchip {

inline constexpr std::uint32_t flash_sector_size = 4096;

class FlashMemory {
  public:
    FlashMemory(std::uint32_t size, std::uint32_t seed);

    std::uint32_t size() const { return static_cast<std::uint32_t>(cells_.size()); }
    bool contains(std::uint32_t offset, std::uint32_t length) const;

    /** Erases the sectors from `first_sector` on; false when they leave the flash. */
    bool erase_sectors(std::uint32_t first_sector, std::uint32_t count);
    void erase_all();
    /** new = old AND data; bytes past the end are accepted only when they are 0xFF. */
    bool program(std::uint32_t offset, const std::uint8_t *data, std::uint32_t length);

    const std::uint8_t *data() const { return cells_.data(); }
    Bytes read(std::uint32_t offset, std::uint32_t length) const;
    /** Replaces the content from offset 0 on (a preset image); false when it does not fit. */
    bool load(const Bytes &content);

  private:
    Bytes cells_;
};

} // namespace vchip
