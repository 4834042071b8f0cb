/* How long the NOR flash takes to program and erase, from a common 32 Mbit part's datasheet:
 * the answers to erasing and writing commands wait for it. */
#pragma once

#include <cstdint>
#include <string>

namespace vchip {

/** Which of the datasheet's figures the flash takes: none (instant), typical or maximum. */
enum class FlashTiming : std::uint8_t { none, typical, maximum };

inline constexpr std::uint32_t flash_page_size = 256;
inline constexpr std::uint32_t flash_block_size = 0x10000;

/** Microseconds per operation. */
struct FlashTimes {
    std::uint64_t page_program;   ///< one 256-byte page
    std::uint64_t sector_erase;   ///< one 4 KiB sector
    std::uint64_t block_erase;    ///< one 64 KiB block
    std::uint64_t chip_erase_4mb; ///< the whole chip, per 4 MiB of it
};

const FlashTimes &flash_times(FlashTiming timing);

/** The timing named `name` ("none", "typical", "maximum"); false for any other name. */
bool flash_timing_from_name(const std::string &name, FlashTiming *timing);

/** Programming `length` bytes at `offset`: every page they touch is one program operation. */
std::uint64_t program_time_us(FlashTiming timing, std::uint32_t offset, std::uint32_t length);

/** Erasing `count` sectors from `first_sector` on: with `blocks`, the whole aligned 64 KiB
 *  blocks among them are erased as blocks, the rest sector by sector. */
std::uint64_t erase_time_us(FlashTiming timing, std::uint32_t first_sector, std::uint32_t count,
                            bool blocks);

/** Erasing a whole chip of `flash_size` bytes. */
std::uint64_t chip_erase_time_us(FlashTiming timing, std::uint32_t flash_size);

} // namespace vchip
