/*
 * Sends a response as header, data and status between two delimiters, straight to the line piece
 * by piece, so no buffer has to hold a whole response.
 */
#include "response.h"

#include "platform.h"
#include "slip.h"
#include "stub_protocol.h"

void respond(uint8_t opcode, uint32_t value, const uint8_t *data, uint32_t size, uint8_t status)
{
    /* Built as words: every stub target is little-endian (see request.h). */
    uint32_t header[HEADER_SIZE / 4] = {
        RESPONSE_DIRECTION | (uint32_t)opcode << 8 | (size + STATUS_SIZE) << 16, value};
    /* A failure flag (0 or 1) comes first, then the code itself. */
    uint8_t tail[STATUS_SIZE] = {status != RESPONSE_OK, status};

    slip_delimiter();
    slip_write((const uint8_t *)header, sizeof header);
    slip_write(data, size);
    slip_write(tail, sizeof tail);
    slip_delimiter();
    platform_line_flush();
}

void respond_status(uint8_t opcode, uint8_t status)
{
    respond(opcode, 0, 0, 0, status);
}
