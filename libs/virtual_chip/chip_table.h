/* What tells the ten chip kinds apart on the serial line: identity registers, eFuse layout,
 * SPI flash controller registers and the flasher stub's load layout. */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vchip {

/** Chip kinds, numbered as the host's chip values. */
enum class ChipKind : std::uint8_t {
    esp8266,
    esp32,
    esp32s2,
    esp32c3,
    esp32s3,
    esp32c2,
    esp32c5,
    esp32h2,
    esp32c6,
    esp32p4,
};

inline constexpr std::size_t chip_kind_count = 10;

/** How the ROM answers GET_SECURITY_INFO. */
enum class SecurityInfo : std::uint8_t { none, short12, full20 };

/** The SPI flash controller registers that run a user command. */
struct SpiRegisters {
    std::uint32_t cmd, usr, usr1, usr2, w0, mosi_dlen, miso_dlen;
};

/** One RAM segment of the flasher stub. */
struct StubSegment {
    std::uint32_t addr, size;
};

/** The stub's load layout; entry 0 means there is no stub for this chip. */
struct StubLayout {
    std::uint32_t entry;
    StubSegment segments[2];
};

struct ChipFacts {
    const char *name;
    SpiRegisters spi;
    std::uint32_t efuse_base;
    std::vector<std::uint32_t> magic_values;
    std::uint32_t mac_efuse_offset;
    std::uint32_t chip_id;
    SecurityInfo security_info;
    bool four_status_bytes_in_rom;
    StubLayout stub;
};

const ChipFacts &chip_facts(ChipKind kind);

/** The kind named `name` ("esp32c3"); false when no kind has that name. */
bool chip_kind_from_name(const std::string &name, ChipKind *kind);

inline constexpr std::uint32_t chip_detect_register = 0x40001000;
inline constexpr std::uint32_t p4_detect_register = 0x500D0000;
inline constexpr std::uint32_t p4_detect_value = 0x02207202;
inline constexpr std::uint32_t c2_uart_divider_register = 0x60000014;

} // namespace vchip
