/* Responses: direction 1, the request's opcode, size, value word, data, two status bytes. */
#pragma once

#include <stdint.h>

/** Sends one response frame; `status` 0 is success, anything else a failure with that code. */
void respond(uint8_t opcode, uint32_t value, const uint8_t *data, uint32_t size, uint8_t status);

/** Shorthand for a response without value and data. */
void respond_status(uint8_t opcode, uint8_t status);
