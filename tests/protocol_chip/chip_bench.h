/* A virtual chip wired to the protocol's port operations, and small helpers for the protocol
 * tests that run against it. */
#pragma once

#include "chip_opcodes.h"
#include "chip_port.h"
#include "esp_loader.h"
#include "esp_loader_io.h"
#include "virtual_chip.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using vchip::Bytes;
using vchip::ChipKind;

// The tests compare the chip's kind with the host's chip value directly.
static_assert(static_cast<int>(ChipKind::esp8266) == ESP8266_CHIP &&
                  static_cast<int>(ChipKind::esp32c2) == ESP32C2_CHIP &&
                  static_cast<int>(ChipKind::esp32p4) == ESP32P4_CHIP &&
                  vchip::chip_kind_count == ESP_MAX_CHIP,
              "chip kinds are numbered as the host's chip values");

/** The chip under test, attached to the port operations for its lifetime. A leftover stub
 *  flag of the previous bench is cleared first. */
class ChipBench {
  public:
    explicit ChipBench(const vchip::ChipConfig &config)
        : chip_(std::make_unique<vchip::VirtualChip>(config)) {
        chip_port::attach(chip_.get());
        esp_loader_reset_target();
        chip_->reset();
        chip_port::clear_records();
    }
    vchip::VirtualChip &chip() { return *chip_; }

  private:
    std::unique_ptr<vchip::VirtualChip> chip_;
};

inline vchip::ChipConfig config_of(ChipKind kind) {
    vchip::ChipConfig config;
    config.kind = kind;
    return config;
}

/** A case of a session with one chip, through its stub or through its ROM. */
struct ModeCase {
    const char *name;
    ChipKind kind;
    bool stub;
};

/** The job's synchronisation settings: ten attempts of 100 ms. */
inline esp_loader_connect_args_t job_connect_args() { return esp_loader_connect_args_t{100, 10}; }

inline esp_loader_error_t connect_rom() {
    esp_loader_connect_args_t args = job_connect_args();
    return esp_loader_connect(&args);
}

inline esp_loader_error_t connect_stub() {
    esp_loader_connect_args_t args = job_connect_args();
    return esp_loader_connect_with_stub(&args);
}

/** A pseudo-random image that shares no pattern with the chip's initial flash content. */
inline Bytes test_image(std::size_t size, std::uint32_t seed = 0xC0FFEE) {
    Bytes image(size);
    for (auto &b : image) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(seed >> 16);
    }
    return image;
}

/** Writes `image` at `offset` the way the flash job does: 1024-byte blocks, then FLASH_END. */
inline esp_loader_error_t write_image(std::uint32_t offset, const Bytes &image) {
    constexpr std::uint32_t block_size = 1024;
    esp_loader_error_t err =
        esp_loader_flash_start(offset, static_cast<std::uint32_t>(image.size()), block_size);
    for (std::size_t at = 0; err == ESP_LOADER_SUCCESS && at < image.size(); at += block_size) {
        std::size_t n = std::min<std::size_t>(block_size, image.size() - at);
        std::uint8_t block[block_size];
        std::copy(image.begin() + at, image.begin() + at + n, block);
        err = esp_loader_flash_write(block, static_cast<std::uint32_t>(n));
    }
    return err == ESP_LOADER_SUCCESS ? esp_loader_flash_finish(false) : err;
}

/** True when the flash holds exactly `expected` at `offset`. */
inline bool flash_holds(const vchip::VirtualChip &chip, std::uint32_t offset,
                        const Bytes &expected) {
    const std::uint8_t *cells = chip.flash().data() + offset;
    return offset + expected.size() <= chip.flash().size() &&
           std::equal(expected.begin(), expected.end(), cells);
}

inline bool logged(const std::string &line) {
    const auto &lines = chip_port::debug_lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}
