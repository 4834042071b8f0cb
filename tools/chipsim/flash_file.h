/* Loading and saving the virtual chip's flash content. */
#pragma once

#include "flash_memory.h"

#include <string>

/** Presets the flash from the file's bytes (from offset 0); false with a message in `error`. */
bool load_flash_file(const std::string &path, vchip::FlashMemory &flash, std::string *error);

/** Writes the whole flash to the file; false with a message in `error`. */
bool save_flash_file(const std::string &path, const vchip::FlashMemory &flash, std::string *error);
