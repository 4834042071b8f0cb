/* The command loop: receives requests, checks them and answers each one. */
#pragma once

#include <stdint.h>

/** Checks one received frame and answers it. */
void commands_handle(uint8_t *frame, uint32_t length);
