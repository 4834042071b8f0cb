#pragma once

#include "esp_loader.h"

#include <array>
#include <cstdint>
#include <optional>

// A reset through the RTC watchdog, for chips whose control lines reset nothing (the S2 and S3
// on their ROM's USB-OTG port, which re-enumerates instead): unlock the watchdog's write
// protection, give stage 0 a short time-out with the "system reset" action, enable it, lock
// again. The chip resets within the time-out, a few milliseconds of its slow clock.
struct RegisterWrite {
    uint32_t address;
    uint32_t value;
};

constexpr uint32_t rtc_watchdog_unlock_key = 0x50D83AA1;
constexpr uint32_t rtc_watchdog_enable = 1u << 31;
constexpr uint32_t rtc_watchdog_stage0_system_reset = 3u << 28;
// In cycles of the RTC slow clock (about 90 to 150 kHz): 15 to 20 ms.
constexpr uint32_t rtc_watchdog_reset_timeout = 2000;

// The writes for `chip`, in order; none on chips where the reset is unavailable (ESP8266,
// ESP32, H2), can freeze the chip (C6) or whose watchdog fields are not known here.
constexpr std::optional<std::array<RegisterWrite, 4>> rtc_watchdog_reset_writes(target_chip_t chip)
{
    uint32_t write_protect = 0;
    uint32_t config0 = 0;
    switch (chip) {
    case ESP32S2_CHIP:
        write_protect = 0x3F4080AC;
        config0 = 0x3F408094;
        break;
    case ESP32S3_CHIP:
        write_protect = 0x600080B0;
        config0 = 0x60008098;
        break;
    default:
        return std::nullopt;
    }
    const uint32_t config1 = config0 + 4; // stage 0's time-out
    return std::array<RegisterWrite, 4>{{
        {write_protect, rtc_watchdog_unlock_key},
        {config1, rtc_watchdog_reset_timeout},
        {config0, rtc_watchdog_enable | rtc_watchdog_stage0_system_reset},
        {write_protect, 0},
    }};
}
