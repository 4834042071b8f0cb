/* The nine port operations of the bootloader protocol, served in-process by a virtual chip
 * on a simulated clock: waiting costs no real time. A read that finds no byte moves the clock
 * to its deadline; delays move it on, and so do writes when the chip paces its line. Bytes
 * sent at a speed the other side does not run at are lost. Every frame the host sends is
 * recorded. */
#pragma once

#include "virtual_chip.h"

#include <cstdint>
#include <string>
#include <vector>

namespace chip_port {

/** Binds the port operations to `chip`: clock at 0, host speed 115200, nothing recorded. */
void attach(vchip::VirtualChip *chip);

/** Every frame the host sent since `attach` or `clear_records`, unescaped. */
const std::vector<vchip::Bytes> &sent_frames();
/** The request frames among them with this opcode, in order. */
std::vector<vchip::Bytes> sent_requests(std::uint8_t opcode);
/** Lines the protocol handed to loader_port_debug_print. */
const std::vector<std::string> &debug_lines();
/** Durations passed to loader_port_delay_ms, in order. */
const std::vector<std::uint32_t> &delays();
void clear_records();

/** The simulated clock, in milliseconds since `attach`. */
std::uint64_t now_ms();
/** The speed the host side of the line runs at. */
std::uint32_t host_baud();

/** The 32-bit little-endian word at byte `offset` of a frame (0 past its end). */
std::uint32_t frame_word(const vchip::Bytes &frame, std::size_t offset);
/** Word `index` of a request's body (after the 8-byte header). */
inline std::uint32_t body_word(const vchip::Bytes &frame, std::size_t index) {
    return frame_word(frame, 8 + 4 * index);
}

} // namespace chip_port
