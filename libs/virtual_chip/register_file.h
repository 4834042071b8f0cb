/* The chip's registers as the bootloader's READ_REG and WRITE_REG see them: identity words,
 * eFuse words and the SPI flash controller, whose user command runs on a write of the start
 * bit. Registers nobody set read as 0. */
#pragma once

#include "chip_config.h"

#include <cstdint>
#include <map>

namespace vchip {

inline constexpr std::uint32_t spi_cmd_usr = 0x40000;
inline constexpr std::uint32_t spi_usr_miso = 0x10000000;
inline constexpr std::uint8_t spi_flash_read_id = 0x9F;

class RegisterFile {
  public:
    explicit RegisterFile(const ChipConfig &config);

    std::uint32_t read(std::uint32_t address);
    void write(std::uint32_t address, std::uint32_t value, std::uint32_t mask);
    std::uint32_t peek(std::uint32_t address) const;

  private:
    void run_user_command();
    std::uint32_t miso_bits() const;

    ChipKind kind_;
    SpiRegisters spi_;
    std::uint32_t jedec_id_;
    int busy_polls_;
    int busy_left_ = 0;
    std::map<std::uint32_t, std::uint32_t> words_;
};

} // namespace vchip
