/* A scripted port for the protocol tests: a queue of bytes to deliver, a record of every
 * write, a virtual clock behind the timer and delay operations, and staged misbehaviour.
 * Time passes only when a read waits (until the window ends, or for a staged pause) and in
 * loader_port_delay_ms(), so time-outs cost no real time. */
#pragma once

#include <stddef.h>
#include <stdint.h>

/** Empties the queue and every record, sets the clock to 0 and removes the responder. */
void fake_port_reset(void);

/** Queues raw bytes for delivery. */
void fake_port_queue(const uint8_t *bytes, size_t size);

/** Queues `body` as one SLIP frame (escaped, between two delimiters). */
void fake_port_queue_frame(const uint8_t *body, size_t size);

/** Queues a response frame: header with `command` and `value`, `data`, then `status`
 *  (`status_size` bytes; the ROMs send 2, the ESP32 ROM 4). */
void fake_port_queue_answer(uint8_t command, uint32_t value, const uint8_t *data, size_t size,
                            const uint8_t *status, size_t status_size);

/** Queues a response with data and the two status bytes of success. */
void fake_port_queue_ok(uint8_t command, uint32_t value, const uint8_t *data, size_t size);

/** A read that reaches this point waits `ms` first; one that would outlast its window ends
 *  with ESP_LOADER_ERROR_TIMEOUT at the window's end (and the pause is used up). */
void fake_port_queue_pause(uint32_t ms);

/** The `nth` loader_port_write call from now (0 = the next) fails with `error` and sends
 *  nothing. */
void fake_port_fail_write(size_t nth, int error);

/** Called with the body of every request frame as soon as its closing delimiter is written;
 *  it may queue the answer. NULL removes it. */
typedef void (*fake_port_responder_t)(const uint8_t *frame, size_t size);
void fake_port_set_responder(fake_port_responder_t responder);

/** Bytes still queued. */
size_t fake_port_pending(void);

/** The loader_port_write calls so far and the bytes of the i-th. */
size_t fake_port_write_count(void);
const uint8_t *fake_port_write(size_t i, size_t *size);

/** The frames written so far, decoded, and the body of the i-th. */
size_t fake_port_frame_count(void);
const uint8_t *fake_port_frame(size_t i, size_t *size);

/** Number of written frames whose opcode (byte 1) is `command`. */
size_t fake_port_frames_with_command(uint8_t command);

/** The virtual clock, ms. */
uint32_t fake_port_now(void);

/** The loader_port_delay_ms calls so far and the i-th's argument. */
size_t fake_port_delay_count(void);
uint32_t fake_port_delay(size_t i);

/** Lines passed to loader_port_debug_print, the i-th of them. */
size_t fake_port_line_count(void);
const char *fake_port_line(size_t i);

/** Calls of loader_port_enter_bootloader and loader_port_reset_target. */
int fake_port_enter_bootloader_calls(void);
int fake_port_reset_target_calls(void);

/** Little-endian word at `p`. */
uint32_t fake_port_le32(const uint8_t *p);
