/* The RTC watchdog of the ESP32-S2 and -S3 as far as a host reaches it through register
 * writes: unlocked by a key in its write-protect register, armed by enabling stage 0 with the
 * "system reset" action, which resets the chip once stage 0's time-out has passed. */
#pragma once

#include "chip_config.h"

#include <cstdint>
#include <optional>

namespace vchip {

class RtcWatchdog {
  public:
    /** The watchdog of `kind`; one that nothing arms on chips whose fields are not modelled. */
    explicit RtcWatchdog(ChipKind kind);

    /** A register write at `now_us`; writes to the watchdog count only while it is unlocked. */
    void write(std::uint32_t address, std::uint32_t value, std::uint64_t now_us);
    /** When an armed system reset happens; none while none is armed. */
    std::optional<std::uint64_t> fires_at_us() const { return fires_at_us_; }

  private:
    std::uint32_t write_protect_ = 0, config0_ = 0;
    bool unlocked_ = false;
    std::uint32_t stage0_timeout_ = 0;
    std::optional<std::uint64_t> fires_at_us_;
};

} // namespace vchip
