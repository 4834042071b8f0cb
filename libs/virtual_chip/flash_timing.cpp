/*
 * Turns flash operations into microseconds by counting the pages, blocks or sectors they touch and
 * multiplying by the chosen set of figures. It keeps no state and changes no flash content. With
 * the timing "none" each result is 0.
 */
#include "flash_timing.h"

#include "flash_memory.h"

namespace vchip {

namespace {

constexpr std::uint32_t sectors_per_block = flash_block_size / flash_sector_size;
constexpr std::uint64_t four_mib = 4u << 20;

} // namespace

const FlashTimes &flash_times(FlashTiming timing) {
    static constexpr FlashTimes none{0, 0, 0, 0};
    static constexpr FlashTimes typical{400, 45000, 150000, 10000000};
    static constexpr FlashTimes maximum{3000, 400000, 2000000, 50000000};
    switch (timing) {
    case FlashTiming::typical:
        return typical;
    case FlashTiming::maximum:
        return maximum;
    case FlashTiming::none:
        break;
    }
    return none;
}

bool flash_timing_from_name(const std::string &name, FlashTiming *timing) {
    if (name == "none")
        *timing = FlashTiming::none;
    else if (name == "typical")
        *timing = FlashTiming::typical;
    else if (name == "maximum")
        *timing = FlashTiming::maximum;
    else
        return false;
    return true;
}

std::uint64_t program_time_us(FlashTiming timing, std::uint32_t offset, std::uint32_t length) {
    // Without this, length - 1 below would count a page for an empty write.
    if (length == 0)
        return 0;
    const std::uint64_t first = offset / flash_page_size;
    // The last page is that of the last byte, not of the end offset. Ten bytes at offset 250 touch
    // pages 0 and 1, which takes 800 us with typical timing.
    const std::uint64_t last = (std::uint64_t{offset} + length - 1) / flash_page_size;
    return (last - first + 1) * flash_times(timing).page_program;
}

std::uint64_t erase_time_us(FlashTiming timing, std::uint32_t first_sector, std::uint32_t count,
                            bool blocks) {
    const FlashTimes &t = flash_times(timing);
    std::uint64_t us = 0;
    for (std::uint64_t s = first_sector, end = std::uint64_t{first_sector} + count; s < end;) {
        // A block needs an aligned start and 16 sectors still to go. Erasing 18 sectors from
        // sector 15 on takes sector 15, the block 16 to 31 and sector 32: typically 45000 + 150000
        // + 45000 = 240000 us.
        if (blocks && s % sectors_per_block == 0 && end - s >= sectors_per_block) {
            us += t.block_erase;
            s += sectors_per_block;
        } else {
            us += t.sector_erase;
            ++s;
        }
    }
    return us;
}

std::uint64_t chip_erase_time_us(FlashTiming timing, std::uint32_t flash_size) {
    // Multiplying first keeps the fraction for chips below 4 MiB: 1 MiB typically takes 2500000
    // us.
    return flash_times(timing).chip_erase_4mb * flash_size / four_mib;
}

} // namespace vchip
