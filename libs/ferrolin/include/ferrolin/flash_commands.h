#pragma once

#include "ferrolin/bin.h"

#include <esp_loader.h>

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

// Where read_flash puts what it read: `store` makes the bytes the file's whole content at once and
// gives the reason in words when it cannot (empty when stored); `name` is the file in messages.
struct ReadOutput {
    QString name;
    std::function<QString(const QByteArray&)> store;
};

// Operations on a connected chip, run through Ferrolin::run(). Each reports its own failure at
// critical level and returns its code.

// Reads `size` bytes at `address` (without a size: from there to the end of the flash) into
// `output`, which is stored only when every byte arrived and the chip's digest of the range
// matches them (through the ESP8266 ROM, which has no digest: when a second read agrees).
esp_loader_error_t read_flash(uint32_t address, std::optional<uint32_t> size,
                              const ReadOutput& output);
// Compares each image with the chip's digest of its range (through the ESP8266 ROM: with the
// range read back) and says whether it matches;
// ESP_LOADER_ERROR_INVALID_MD5 when any differs.
esp_loader_error_t verify_flash(const QList<Bin>& images);
// The digest check (or read-back) of an image just written.
esp_loader_error_t verify_written_image(const Bin& bin);
// Erases `size` bytes at `address`, both multiples of 4096.
esp_loader_error_t erase_region(uint32_t address, uint32_t size);
// Erases the whole flash.
esp_loader_error_t erase_all();
// Prints the chip, the flash's JEDEC id bytes, its detected size and whether flash encryption
// and secure boot are on.
esp_loader_error_t flash_id();
// Before the first erase or write: when the chip said during detection that flash encryption or
// secure boot is on, names what is on and refuses (ESP_LOADER_ERROR_UNSUPPORTED_FUNC), as
// plain images written then would not boot; with `force` it only warns.
esp_loader_error_t security_refusal(bool force);
