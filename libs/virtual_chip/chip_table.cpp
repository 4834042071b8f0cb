/*
 * Keeps one constant record per chip kind and finds it by kind or by name. Rows stand in the order
 * of ChipKind, because an enum value serves directly as the row index and a found index is cast
 * back to the enum. A kind added or moved in only one of the two places would hand out another
 * chip's registers.
 */
#include "chip_table.h"

namespace vchip {

namespace {

constexpr SpiRegisters spi_at(std::uint32_t base) {
    // The values follow the member order of SpiRegisters, so the two length registers come last
    // although their offsets lie below w0. With base 0x60002000, w0 is 0x60002058 and miso_dlen is
    // 0x60002028.
    return {base, base + 0x18, base + 0x1C, base + 0x20, base + 0x58, base + 0x24, base + 0x28};
}

constexpr StubLayout no_stub{0, {{0, 0}, {0, 0}}};

// The first two rows spell out their SPI addresses because spi_at does not fit them: usr sits at
// base + 0x1C there, and w0 at base + 0x40 or + 0x80. An efuse_base of 0 makes RegisterFile leave
// out the MAC words.
const ChipFacts s_facts[chip_kind_count] = {
    {"esp8266",
     {0x60000200, 0x6000021C, 0x60000220, 0x60000224, 0x60000240, 0, 0},
     0,
     {0xFFF0C101},
     0x00,
     255,
     SecurityInfo::none,
     false,
     no_stub},
    {"esp32",
     {0x3FF42000, 0x3FF4201C, 0x3FF42020, 0x3FF42024, 0x3FF42080, 0x3FF42028, 0x3FF4202C},
     0x3FF5A000,
     {0x00F01D83},
     0x04,
     0,
     SecurityInfo::none,
     true,
     {0x400BE5E0, {{0x400BE000, 4608}, {0x3FFDEBA8, 156}}}},
    {"esp32s2",
     spi_at(0x3F402000),
     0x3F41A000,
     {0x000007C6},
     0x44,
     2,
     SecurityInfo::short12,
     false,
     {0x40028828, {{0x40028000, 4404}, {0x3FFE2BFC, 160}}}},
    {"esp32c3",
     spi_at(0x60002000),
     0x60008800,
     {0x6921506F, 0x1B31506F, 0x4881606F, 0x4361606F},
     0x44,
     5,
     SecurityInfo::full20,
     false,
     {0x40380620, {{0x40380000, 3840}, {0x3FC96BB4, 160}}}},
    {"esp32s3",
     spi_at(0x60002000),
     0x60007000,
     {0x00000009},
     0x44,
     9,
     SecurityInfo::full20,
     false,
     {0x40378ADC, {{0x40378000, 5632}, {0x3FCB2BFC, 252}}}},
    {"esp32c2",
     spi_at(0x60002000),
     0x60008800,
     {0x6F51306F, 0x7C41A06F, 0x0C21E06F},
     0x40,
     12,
     SecurityInfo::full20,
     false,
     {0x40380528, {{0x40380000, 3840}, {0x3FCB6BA8, 160}}}},
    {"esp32c5",
     spi_at(0x60003000),
     0x600B4800,
     {0x1101406F},
     0x44,
     23,
     SecurityInfo::full20,
     false,
     no_stub},
    {"esp32h2",
     spi_at(0x60003000),
     0x600B0800,
     {0xD7B73E80},
     0x44,
     16,
     SecurityInfo::full20,
     false,
     {0x40800610, {{0x40800000, 3776}, {0x40842BB0, 160}}}},
    {"esp32c6",
     spi_at(0x60003000),
     0x600B0800,
     {0x2CE0806F},
     0x44,
     13,
     SecurityInfo::full20,
     false,
     {0x40800610, {{0x40800000, 3776}, {0x40852BB0, 160}}}},
    {"esp32p4", spi_at(0x5008D000), 0x5012D000, {}, 0x44, 18, SecurityInfo::full20, false, no_stub},
};

} // namespace

// The kind must be one of the enumerators, since it indexes the table unchecked.
const ChipFacts &chip_facts(ChipKind kind) { return s_facts[static_cast<std::size_t>(kind)]; }

// Compares the whole name, case included, and leaves *kind untouched when nothing matches.
bool chip_kind_from_name(const std::string &name, ChipKind *kind) {
    for (std::size_t i = 0; i < chip_kind_count; ++i) {
        if (name == s_facts[i].name) {
            *kind = static_cast<ChipKind>(i);
            return true;
        }
    }
    return false;
}

} // namespace vchip
