#pragma once

#include <esp_loader.h>

#include <QByteArray>
#include <QString>

#include <cstdint>

// "0x" and the value in lower-case hexadecimal.
QString hex(uint64_t value);
// The flash size of the connected chip; a failure is reported under `what`.
esp_loader_error_t flash_size(const QString& what, uint32_t* size);
// Refuses (with ESP_LOADER_ERROR_IMAGE_SIZE) a range that does not lie inside a flash of
// `flash_size` bytes or that reaches above the 16 MiB the flash routines address, reported under
// `what`; warns when `flash_size` is the size assumed because detection failed.
esp_loader_error_t check_range(const QString& what, uint32_t address, uint64_t size,
                               uint32_t flash_size);
// Reads `size` bytes at `address` into `bytes`, in pieces of 64 KiB, with "Reading at" lines
// when `progress` is set; a failure is reported under `what`.
esp_loader_error_t read_range(const QString& what, uint32_t address, uint32_t size,
                              QByteArray* bytes, bool progress);
// Critical: `what`, " failed (", the error's name, ")". Returns `err`.
esp_loader_error_t report_failure(const QString& what, esp_loader_error_t err);
