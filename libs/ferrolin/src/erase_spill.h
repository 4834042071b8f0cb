#pragma once

#include "ferrolin/bin.h"

#include <esp_loader.h>

// Through the ESP8266 ROM an erase of an odd number of sectors inside a 64 KiB block cannot be
// asked for: the ROM's erase takes the sector after them too. So that exactly the asked range
// changes, that sector is read first and written back as part of the same, then even-sized, write.

// `image` as it must be written so that only the sectors it touches change: `image` itself, or,
// where the chip's erase reaches further, `image` followed by 0xFF to the end of its last sector
// and the present content of what the erase takes beyond it (read here; a line names it).
esp_loader_error_t keep_erase_spill(const Bin& image, Bin* written);

// Erases `size` bytes at `address` (multiples of 4096) and nothing else: where the chip's erase
// would take more, through a write of 0xFF bytes and of what lay beyond, read before.
esp_loader_error_t erase_exactly(uint32_t address, uint32_t size);
