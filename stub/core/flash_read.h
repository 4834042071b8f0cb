/* Reading flash back: the READ_FLASH_STUB stream and SPI_FLASH_MD5. */
#pragma once

#include "request.h"

/** Answers READ_FLASH_STUB, then streams the data and its digest. */
void flash_read_stream(const request_t *request);

/** Answers SPI_FLASH_MD5 with the 16-byte digest of the range. */
void flash_md5(const request_t *request);
