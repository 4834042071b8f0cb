/* Everything a virtual chip can be set up with: its identity, its flash and the ways it
 * misbehaves on request. */
#pragma once

#include "chip_table.h"
#include "flash_timing.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace vchip {

/** A wrong answer sent ahead of the right one. */
enum class StaleAnswer : std::uint8_t { none, wrong_opcode, wrong_direction };

/** What the line does to one request: loses it, loses its answer, or flips a payload byte. */
enum class LineHit : std::uint8_t { none, lose_request, lose_answer, corrupt_request };

/** Misbehaviour on request; the defaults make a well-behaved chip. */
struct Faults {
    bool silent = false;                     ///< never answers
    std::size_t garbage_bytes = 0;           ///< bytes of noise before each answer frame
    StaleAnswer stale = StaleAnswer::none;   ///< a stale answer before each right one
    std::size_t overlong_bytes = 0;          ///< extra bytes after the status of each answer
    bool invalid_escape = false;             ///< each answer frame carries a broken escape
    std::optional<std::uint8_t> fail_opcode; ///< answer this opcode with a failure status
    std::uint8_t error_code = 0x06;          ///< its error byte (0 is sent as 0x01)
    std::size_t fail_times = 0;              ///< how many such failures; 0 = every time
    std::size_t drop_data_answer = 0;        ///< drop the answer to the Nth FLASH_DATA (1-based)
    std::size_t stop_after_blocks = 0;       ///< go silent after N FLASH_DATA blocks
    LineHit line_hit = LineHit::none;        ///< what the line does to one request ...
    std::uint8_t hit_opcode = 0x03;          ///< ... of this opcode (default FLASH_DATA) ...
    std::size_t hit_nth = 1;                 ///< ... the Nth since the last reset (1-based)
    std::uint32_t latency_ms = 0;            ///< delay before each answer
    std::uint32_t split_gap_ms = 0;          ///< answers go out a byte at a time with this gap
    std::uint32_t erase_us_per_sector = 0;   ///< erasing costs this per 4 KiB sector instead
    bool corrupt_md5 = false;                ///< digests sent to the host are wrong
    bool four_status_bytes = false;          ///< every answer ends in 4 status bytes
};

struct ChipConfig {
    ChipKind kind = ChipKind::esp32;
    std::uint8_t mac[6] = {0x24, 0x0A, 0xC4, 0x5E, 0x6A, 0x7C};
    std::uint32_t flash_size = 4u << 20;
    std::uint32_t jedec_id = 0x001640EF;
    std::uint32_t flash_seed = 0x5EED1234;
    std::size_t magic_index = 0;               ///< which of the kind's magic values it holds
    std::optional<std::uint32_t> magic_value;  ///< a magic value of its own instead
    std::optional<SecurityInfo> security_info; ///< overrides the kind's answer
    std::optional<std::uint32_t> chip_id;      ///< overrides the reported chip id
    std::uint32_t security_flags = 0; ///< bit 0 secure boot, bit 2 secure download mode ...
    std::uint8_t flash_crypt_cnt = 0; ///< the counter eFuse: an odd number of bits, encryption on
    std::uint32_t eco_version = 1;
    std::uint32_t p4_detect_top_bits = 0xA8000000; ///< arbitrary bits above the P4 value
    bool xtal_26mhz = false;                       ///< ESP32-C2 crystal: 26 MHz instead of 40
    int spi_busy_polls = 0; ///< reads of the busy bit before it clears; -1 never
    bool stub_support = true;
    std::optional<std::string> greeting = std::string("OHAI"); ///< none: no greeting at all
    bool pace_baud = false;                       ///< bytes take 10 bit times at the line rate
    FlashTiming flash_timing = FlashTiming::none; ///< what erasing and programming cost
    std::uint32_t initial_baud = 115200;
    std::uint32_t crash_after = 0; ///< the application crashes after this many lines; 0 never
    std::map<std::uint32_t, std::uint32_t> registers; ///< preset registers (eFuse words ...)
    Faults faults;
};

} // namespace vchip
