/*
 * Takes one received frame, checks its header and hands it to the handler its opcode selects.
 * Handlers that return a status have it sent by the dispatcher; those returning nothing send their
 * own answer, because they return data or must act after answering. The small register, flash
 * setup, erase and speed requests are handled here, while block downloads, flash reads and MD5 go
 * to other modules. Each handler here checks the body's size before it reads any word of it.
 */
#include "commands.h"

#include "download.h"
#include "flash_access.h"
#include "flash_read.h"
#include "line_speed.h"
#include "platform.h"
#include "response.h"
#include "stub_protocol.h"
#include "wire.h"

enum {
    READ_REG_BODY_SIZE = 4,
    WRITE_REG_ENTRY_WORDS = 4, /* address, value, mask, delay */
    SET_PARAMS_WORDS = 6,
    SET_PARAMS_SIZE_WORD = 1,
    ATTACH_BODY_SIZE = 4,
    ATTACH_BODY_SIZE_ROM = 8,
    BAUD_BODY_SIZE = 8,
    ERASE_REGION_BODY_SIZE = 8,
    WORD_ALIGN = 4,
};

static void read_reg(const request_t *request)
{
    if (request->size != READ_REG_BODY_SIZE) {
        respond_status(request->opcode, STUB_BAD_DATA_LEN);
        return;
    }
    if (request_word(request, 0) % WORD_ALIGN != 0) {
        respond_status(request->opcode, STUB_BAD_BLOCKSIZE); /* would trap */
        return;
    }
    respond(request->opcode, platform_reg_read(request_word(request, 0)), 0, 0, RESPONSE_OK);
}

/* Writes a list of four-word entries in order, so a 32-byte body gives two entries, starting at
   words 0 and 4. The delay in an entry's last word, in microseconds, runs after its write. */
static uint8_t write_reg(const request_t *request)
{
    if (request->size == 0 || request->size % (WRITE_REG_ENTRY_WORDS * WORD_ALIGN) != 0) {
        return STUB_BAD_DATA_LEN;
    }
    for (uint32_t word = 0; word < request->size / WORD_ALIGN; word += WRITE_REG_ENTRY_WORDS) {
        uint32_t address = request_word(request, word);
        if (address % WORD_ALIGN != 0) {
            return STUB_BAD_BLOCKSIZE; /* would trap; the entries before it stay written */
        }
        uint32_t mask = request_word(request, word + 2);
        uint32_t value = request_word(request, word + 1) & mask;
        /* A full mask skips the read, so the register is written without being read first.
           Otherwise the unmasked bits are kept: value 0x35 with mask 0x0F over 0xA0 gives 0xA5. */
        if (mask != UINT32_MAX) {
            value |= platform_reg_read(address) & ~mask;
        }
        platform_reg_write(address, value);
        platform_delay_us(request_word(request, word + 3));
    }
    return RESPONSE_OK;
}

static uint8_t set_params(const request_t *request)
{
    if (request->size != SET_PARAMS_WORDS * WORD_ALIGN) {
        return STUB_BAD_DATA_LEN;
    }
    /* The ROM is told no more than its addresses reach. */
    uint32_t size = request_word(request, SET_PARAMS_SIZE_WORD);
    uint32_t rom_size = size < FLASH_ROM_ADDRESS_LIMIT ? size : FLASH_ROM_ADDRESS_LIMIT;
    int result = platform_flash_set_params(request_word(request, 0), rom_size,
                                           request_word(request, 2), request_word(request, 3),
                                           request_word(request, 4), request_word(request, 5));
    if (result != PLATFORM_OK) {
        return STUB_FAILED_SPI_OP;
    }
    /* The stub keeps the full size, not the clamped one, and takes it only after the ROM accepted
       the parameters, so a failed request leaves the earlier size in force. */
    flash_set_size(size);
    return RESPONSE_OK;
}

static uint8_t attach(const request_t *request)
{
    /* Both body lengths are accepted, but only the first word is used. */
    if (request->size != ATTACH_BODY_SIZE && request->size != ATTACH_BODY_SIZE_ROM) {
        return STUB_BAD_DATA_LEN;
    }
    platform_flash_attach(request_word(request, 0), false);
    return RESPONSE_OK;
}

/* The new divider goes in only after the answer has left at the old speed. */
static void change_baudrate(const request_t *request)
{
    if (request->size != BAUD_BODY_SIZE) {
        respond_status(request->opcode, STUB_BAD_DATA_LEN);
        return;
    }
    uint32_t divider = platform_line_divider();
    if (divider == 0) {
        respond_status(request->opcode, RESPONSE_OK); /* a USB channel has no speed */
        return;
    }
    /* Word 1 is the rate in use and word 0 the wanted one. An unusable divider is refused before
       anything changes, so the line keeps its speed. */
    divider = line_speed_divider(divider, request_word(request, 1), request_word(request, 0));
    if (divider == 0 || !platform_line_divider_fits(divider)) {
        respond_status(request->opcode, STUB_BAD_DATA_LEN);
        return;
    }
    respond_status(request->opcode, RESPONSE_OK);
    /* The old rate sets the wait for the last characters to leave: at 115200 baud it is 174
       microseconds. */
    platform_line_set_divider(divider, request_word(request, 1));
}

static uint8_t erase_region(const request_t *request)
{
    if (request->size != ERASE_REGION_BODY_SIZE) {
        return STUB_BAD_DATA_LEN;
    }
    uint32_t size = request_word(request, 1);
    if (size % FLASH_SECTOR_SIZE != 0) {
        return STUB_BAD_BLOCKSIZE;
    }
    return flash_erase_range(request_word(request, 0), size);
}

static uint8_t erase_flash(const request_t *request)
{
    return request->size == 0 ? flash_erase_all() : STUB_BAD_DATA_LEN;
}

void commands_handle(uint8_t *frame, uint32_t length)
{
    /* Without a second byte there is no opcode to answer to, so such a frame is dropped silently. */
    if (length < 2 || frame[0] != REQUEST_DIRECTION) {
        return; /* not a request */
    }
    uint8_t opcode = frame[1];
    /* The length test comes first, so the size field is read only from a frame that holds a whole
       header. */
    if (length < HEADER_SIZE || get_u16(frame + 2) != length - HEADER_SIZE) {
        respond_status(opcode, STUB_BAD_DATA_LEN);
        return;
    }
    /* The body points into the frame and is not copied, so the frame must stay unchanged until the
       handler returns. */
    request_t request = {opcode, get_u32(frame + 4), length - HEADER_SIZE, frame + HEADER_SIZE};
    const request_t *r = &request;
    switch (opcode) {
    case FLASH_BEGIN: respond_status(opcode, flash_begin(r)); break;
    case FLASH_DATA: respond_status(opcode, flash_data(r)); break;
    case FLASH_END: flash_end(r); break;
    case FLASH_DEFL_BEGIN: respond_status(opcode, flash_defl_begin(r)); break;
    case FLASH_DEFL_DATA: respond_status(opcode, flash_defl_data(r)); break;
    case FLASH_DEFL_END: flash_end(r); break;
    case MEM_BEGIN: respond_status(opcode, mem_begin(r)); break;
    case MEM_DATA: respond_status(opcode, mem_data(r)); break;
    case MEM_END: mem_end(r); break;
    case WRITE_REG: respond_status(opcode, write_reg(r)); break;
    case READ_REG: read_reg(r); break;
    case SPI_SET_PARAMS: respond_status(opcode, set_params(r)); break;
    case SPI_ATTACH: respond_status(opcode, attach(r)); break;
    case CHANGE_BAUDRATE: change_baudrate(r); break;
    case SPI_FLASH_MD5: flash_md5(r); break;
    case ERASE_FLASH: respond_status(opcode, erase_flash(r)); break;
    case ERASE_REGION: respond_status(opcode, erase_region(r)); break;
    case READ_FLASH_STUB: flash_read_stream(r); break;
    default: respond_status(opcode, STUB_INVALID_COMMAND); break; /* SYNC and the ROM's own */
    }
}
