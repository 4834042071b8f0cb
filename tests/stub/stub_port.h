/* The nine port operations of the bootloader protocol for the stub tests, on the real clock.
 * A virtual chip plays the ROM bootloader (synchronisation, detection, the RAM load of the
 * stub); once its MEM_END has started the stub, the line goes either to the real stub, the
 * command core built for Linux and run under qemu-riscv32 on a pipe, or to the virtual chip's
 * own stub mode. Every frame the host receives is recorded, so two sessions can be compared. */
#pragma once

#include "virtual_chip.h"

#include <cstdint>
#include <string>
#include <vector>

namespace stub_port {

/** Plays the ROM with `rom` and hands the line to the stub process `command` (program and
 *  arguments, e.g. qemu-riscv32 STUB_ELF FLASH_FILE) once the ROM has started the stub. The
 *  process starts at once. */
void start_process(vchip::VirtualChip *rom, const std::vector<std::string> &command);

/** Plays both the ROM and the stub with `chip`. */
void start_virtual(vchip::VirtualChip *chip);

/** Ends the session: the stub process sees the end of its input. Returns the process's exit
 *  status (0 for the virtual chip). */
int finish();

/** Every frame the host received, unescaped, in order. */
const std::vector<vchip::Bytes> &received_frames();

/** Lines the protocol handed to loader_port_debug_print. */
const std::vector<std::string> &debug_lines();

/** The speed the host side of the line was last switched to. */
std::uint32_t host_baud();

/** Sends one frame with `body` as it is, for requests the protocol library would not send. */
void send_frame(const vchip::Bytes &body);

/** Receives the next frame within `timeout_ms`; false on a time-out. */
bool receive_frame(vchip::Bytes *frame, std::uint32_t timeout_ms);

} // namespace stub_port
