#pragma once

// Choice tables of the command line and the connection panel. A chip name's index is its
// target_chip_t value; "auto" stands at the index of ESP_UNKNOWN_CHIP.
inline constexpr const char* chips[] = {"esp8266", "esp32",   "esp32s2", "esp32c3",
                                        "esp32s3", "esp32c2", "esp32c5", "esp32h2",
                                        "esp32c6", "esp32p4", "auto"};
inline constexpr const char* befores[] = {"default_reset", "no_reset", "usb_reset"};
inline constexpr const char* afters[] = {"hard_reset", "no_reset", "watchdog_reset"};
