/*
 * Sends a greeting, then loops forever, receiving one frame at a time and passing it to the
 * command handler. The single static buffer is overwritten by the next receive.
 */
#include "stub_main.h"

#include "commands.h"
#include "platform.h"
#include "response.h"
#include "slip.h"
#include "stub_protocol.h"
#include "wire.h"

enum {
    GREETING = 0x4941484F, /* "OHAI" read as a little-endian word */
    GREETING_SIZE = 4,
    FRAME_CAPACITY = HEADER_SIZE + DATA_FIELDS_SIZE + MAX_DATA_BLOCK,
};

/* Words, so that request bodies and data payloads are 4-byte aligned. */
static uint32_t s_frame[FRAME_CAPACITY / 4];

void stub_main(void *boot_arg)
{
    platform_init(boot_arg);
    uint8_t greeting[GREETING_SIZE];
    put_u32(greeting, GREETING);
    slip_send_frame(greeting, GREETING_SIZE);

    uint8_t *frame = (uint8_t *)s_frame;
    for (;;) {
        uint32_t length;
        slip_result_t result = slip_receive(frame, FRAME_CAPACITY, &length);
        if (result == SLIP_FRAME) {
            commands_handle(frame, length);
        } else if (result == SLIP_TOO_LONG && frame[0] == REQUEST_DIRECTION) {
            respond_status(frame[1], STUB_BAD_DATA_LEN);
        }
    }
}
