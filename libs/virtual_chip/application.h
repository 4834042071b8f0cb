/* The application a chip runs after a reset into it, as a serial monitor sees it: a short boot
 * text, then a numbered line every 100 ms carrying the first bytes of the image at the
 * application's offset (so a test can tell which image booted), and an echo of every byte it
 * receives. With a crash count it prints a crash text after that many lines and restarts. */
#pragma once

#include "flash_memory.h"
#include "output_line.h"

#include <cstdint>
#include <string>
#include <utility>

namespace vchip {

inline constexpr std::uint32_t application_offset = 0x10000;
/** How many bytes of the image each numbered line carries. */
inline constexpr std::uint32_t application_mark_size = 16;
inline constexpr std::uint64_t application_line_period_us = 100000;

class Application {
  public:
    /** `crash_after`: the lines after which it crashes and restarts; 0 never. */
    Application(std::string chip_name, std::uint32_t crash_after)
        : chip_name_(std::move(chip_name)), crash_after_(crash_after) {}

    /** Starts anew; the boot text goes out at the next `advance`. */
    void boot();
    /** Sends what is due by `now_us`: the boot text, numbered lines, a crash and its restart. */
    void advance(std::uint64_t now_us, const FlashMemory &flash, OutputLine &out);
    /** Sends back what it received. */
    void echo(const Bytes &bytes, std::uint64_t now_us, OutputLine &out) const;
    /** When it next has something to send (0 while its boot text waits). */
    std::uint64_t next_due_us() const { return booting_ ? 0 : next_line_us_; }

  private:
    void boot_text(std::uint64_t at_us, OutputLine &out) const;

    std::string chip_name_;
    std::uint32_t crash_after_;
    bool booting_ = false;
    std::uint64_t next_line_us_ = 0;
    std::uint32_t lines_ = 0;
};

} // namespace vchip
