#include "flash_read.h"

#include "flash_access.h"
#include "platform.h"
#include "response.h"
#include "slip.h"
#include "stub_protocol.h"

enum {
    READ_BODY_SIZE = 16,
    MD5_BODY_SIZE = 16,
    ACK_SIZE = 4,
};

static platform_md5_t s_md5;
static uint8_t s_digest[MD5_STUB_SIZE];
static uint32_t s_ack; /* little-endian like every stub target */

/* Digest of `size` bytes at `address` into s_digest; false on a read failure. */
static bool digest_range(uint32_t address, uint32_t size)
{
    platform_md5_start(&s_md5);
    while (size > 0) {
        uint32_t piece = size < MAX_READ_PACKET ? size : MAX_READ_PACKET;
        const uint8_t *data = flash_read_any(address, piece);
        if (!data) {
            return false;
        }
        platform_md5_update(&s_md5, data, piece);
        address += piece;
        size -= piece;
    }
    platform_md5_finish(&s_md5, s_digest);
    return true;
}

void flash_md5(const request_t *request)
{
    if (request->size != MD5_BODY_SIZE) {
        respond_status(request->opcode, STUB_BAD_DATA_LEN);
        return;
    }
    uint32_t address = request_word(request, 0);
    uint32_t size = request_word(request, 1);
    if (!flash_range_ok(address, size)) {
        respond_status(request->opcode, STUB_FAILED_SPI_OP);
    } else if (!digest_range(address, size)) {
        respond_status(request->opcode, STUB_FAILED_SPI_OP);
    } else {
        respond(request->opcode, 0, s_digest, MD5_STUB_SIZE, RESPONSE_OK);
    }
}

/* Waits for the host's acknowledgement of everything sent so far; false when the frame is not
 * one or acknowledges another count. */
static bool receive_ack(uint32_t sent)
{
    uint32_t length;
    return slip_receive((uint8_t *)&s_ack, ACK_SIZE, &length) == SLIP_FRAME && length == ACK_SIZE &&
           s_ack == sent;
}

void flash_read_stream(const request_t *request)
{
    if (request->size != READ_BODY_SIZE) {
        respond_status(request->opcode, STUB_BAD_DATA_LEN);
        return;
    }
    uint32_t address = request_word(request, 0);
    uint32_t total = request_word(request, 1);
    uint32_t packet = request_word(request, 2);
    if (packet == 0 || packet > MAX_READ_PACKET) {
        respond_status(request->opcode, STUB_BAD_BLOCKSIZE);
        return;
    }
    if (!flash_range_ok(address, total)) {
        respond_status(request->opcode, STUB_FAILED_SPI_OP);
        return;
    }
    respond_status(request->opcode, RESPONSE_OK);

    /* One packet in flight whatever the host allows: each waits for its acknowledgement. */
    platform_md5_start(&s_md5);
    uint32_t sent = 0;
    while (sent < total) {
        uint32_t piece = total - sent < packet ? total - sent : packet;
        const uint8_t *data = flash_read_any(address + sent, piece);
        if (!data) {
            return; /* the host sees the stream stop and times out */
        }
        slip_send_frame(data, piece);
        platform_md5_update(&s_md5, data, piece);
        sent += piece;
        if (!receive_ack(sent)) {
            return;
        }
    }
    platform_md5_finish(&s_md5, s_digest);
    slip_send_frame(s_digest, MD5_STUB_SIZE);
}
