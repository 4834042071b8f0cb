/*
 * Watches register writes for the sequence that arms a system reset and works out when it is due.
 * The order matters: first the key, then the time-out, then the configuration word. The owner has
 * to ask for the deadline and carry out the reset.
 */
#include "rtc_watchdog.h"

namespace vchip {

namespace {

constexpr std::uint32_t unlock_key = 0x50D83AA1;
constexpr std::uint32_t enable = 1u << 31;
constexpr unsigned stage0_action_shift = 28;
constexpr std::uint32_t stage0_action_mask = 7;
constexpr std::uint32_t system_reset = 3;
// The RTC slow clock runs at about 90 to 150 kHz: the fastest gives the earliest reset.
constexpr std::uint64_t slow_clock_hz = 150000;
constexpr std::uint64_t us_per_s = 1000000;

} // namespace

RtcWatchdog::RtcWatchdog(ChipKind kind) {
    // For other kinds the address stays 0, which makes write() ignore everything.
    if (kind == ChipKind::esp32s2) {
        write_protect_ = 0x3F4080AC;
        config0_ = 0x3F408094;
    } else if (kind == ChipKind::esp32s3) {
        write_protect_ = 0x600080B0;
        config0_ = 0x60008098;
    }
}

void RtcWatchdog::write(std::uint32_t address, std::uint32_t value, std::uint64_t now_us) {
    if (write_protect_ == 0)
        return;
    if (address == write_protect_) {
        // Writing any other value locks the registers again.
        unlocked_ = value == unlock_key;
        return;
    }
    if (!unlocked_)
        return;
    if (address == config0_ + 4) {
        stage0_timeout_ = value;
    } else if (address == config0_) {
        const bool resets = (value & enable) != 0 &&
                            ((value >> stage0_action_shift) & stage0_action_mask) == system_reset;
        // Each configuration write cancels the pending reset first, so one without the enable bit
        // or with another action disarms. The deadline uses the time-out stored by then: 150000
        // ticks give one second.
        fires_at_us_.reset();
        if (resets)
            fires_at_us_ = now_us + std::uint64_t{stage0_timeout_} * us_per_s / slow_clock_hz;
    }
}

} // namespace vchip
