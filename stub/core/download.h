/* Block downloads into flash (FLASH_BEGIN/DATA/END, compressed FLASH_DEFL_BEGIN/DATA/END) and
 * RAM (MEM_BEGIN/DATA/END). */
#pragma once

#include "request.h"

uint8_t flash_begin(const request_t *request);
uint8_t flash_data(const request_t *request);
uint8_t flash_defl_begin(const request_t *request);
uint8_t flash_defl_data(const request_t *request);

/** Answers FLASH_END or FLASH_DEFL_END; restarts the chip afterwards when asked to. */
void flash_end(const request_t *request);

uint8_t mem_begin(const request_t *request);
uint8_t mem_data(const request_t *request);

/** Answers MEM_END; starts the loaded code afterwards when it names an entry point. */
void mem_end(const request_t *request);
