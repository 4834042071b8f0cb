/* Opcodes of the bootloader and stub commands the virtual chip answers. The virtual chip writes
 * its opcodes, status codes, sizes, checksum, SLIP bytes and MD5 on its own, not from the wire
 * header and MD5 unit that the host library shares with the stub: it is the independent check of
 * both, so a wrong value there shows up as a failing exchange instead of agreeing with itself. */
#pragma once

#include <cstddef>
#include <cstdint>

namespace vchip {

enum Opcode : std::uint8_t {
    op_flash_begin = 0x02,
    op_flash_data = 0x03,
    op_flash_end = 0x04,
    op_mem_begin = 0x05,
    op_mem_end = 0x06,
    op_mem_data = 0x07,
    op_sync = 0x08,
    op_write_reg = 0x09,
    op_read_reg = 0x0A,
    op_spi_set_params = 0x0B,
    op_spi_attach = 0x0D,
    op_read_flash_rom = 0x0E,
    op_change_baudrate = 0x0F,
    op_flash_defl_begin = 0x10,
    op_flash_defl_data = 0x11,
    op_flash_defl_end = 0x12,
    op_spi_flash_md5 = 0x13,
    op_get_security_info = 0x14,
    op_erase_flash = 0xD0,
    op_erase_region = 0xD1,
    op_read_flash_stub = 0xD2,
};

inline constexpr std::uint8_t request_direction = 0x00;
inline constexpr std::uint8_t response_direction = 0x01;
inline constexpr std::size_t header_size = 8;
inline constexpr std::uint8_t checksum_seed = 0xEF;

/** The checksum of a FLASH_DATA or MEM_DATA payload: 0xEF XOR every byte. */
inline std::uint8_t payload_checksum(const std::uint8_t *data, std::size_t size) {
    std::uint8_t sum = checksum_seed;
    for (std::size_t i = 0; i < size; ++i)
        sum ^= data[i];
    return sum;
}

} // namespace vchip
