#include "download.h"

#include "flash_access.h"
#include "inflate_write.h"
#include "platform.h"
#include "response.h"
#include "stub_protocol.h"

typedef enum { MODE_NONE, MODE_FLASH, MODE_DEFLATE, MODE_MEM } download_mode_t;

enum {
    BEGIN_BODY_SIZE = 16,
    BEGIN_BODY_SIZE_ENCRYPTED = 20,
    FLASH_END_BODY_SIZE = 4,
    MEM_END_BODY_SIZE = 8,
    ERASED_BYTE = 0xFF,
    WORD_ALIGN = 4,
    BLOCK_REPEATED = 0x100, /* not a status: the block just written came again */
};

static struct {
    download_mode_t mode;
    uint32_t next;    /* address of the next block */
    uint32_t end;     /* first address past the erased flash or the announced RAM range */
    uint32_t blocks;  /* announced */
    uint32_t written; /* blocks written: the sequence number of the next one */
    uint32_t block_size;
} s_download;

/* The checks every data block passes: size fields, checksum, mode, block count, and its
 * sequence number: blocks come in turn, each one after the one numbered before it. A repeat of
 * the block just written (its answer was lost on the line) gives BLOCK_REPEATED. */
static unsigned check_block(const request_t *request, download_mode_t mode, uint32_t *size)
{
    if (request->size < DATA_FIELDS_SIZE ||
        request_word(request, 0) != request->size - DATA_FIELDS_SIZE) {
        return STUB_BAD_DATA_LEN;
    }
    *size = request->size - DATA_FIELDS_SIZE;
    if (wire_checksum(request->body + DATA_FIELDS_SIZE, *size) != request->checksum) {
        return STUB_BAD_DATA_CHECKSUM;
    }
    if (s_download.mode != mode) {
        return STUB_NOT_IN_FLASH_MODE;
    }
    uint32_t sequence = request_word(request, 1);
    if (s_download.written != 0 && sequence == s_download.written - 1) {
        return BLOCK_REPEATED;
    }
    if (sequence >= s_download.blocks || *size > s_download.block_size) {
        return STUB_TOO_MUCH_DATA;
    }
    return sequence == s_download.written ? RESPONSE_OK : STUB_NOT_ENOUGH_DATA;
}

static bool block_size_ok(uint32_t block_size)
{
    return block_size != 0 && block_size <= MAX_DATA_BLOCK && block_size % WORD_ALIGN == 0;
}

/* FLASH_BEGIN and FLASH_DEFL_BEGIN: the first word is the size of the data to be written
 * (for a compressed write, exactly what the stream inflates to). */
static uint8_t begin_write(const request_t *request, download_mode_t mode)
{
    if (request->size != BEGIN_BODY_SIZE && request->size != BEGIN_BODY_SIZE_ENCRYPTED) {
        return STUB_BAD_DATA_LEN;
    }
    uint32_t erase_size = request_word(request, 0);
    uint32_t block_size = request_word(request, 2);
    uint32_t offset = request_word(request, 3);
    if (!block_size_ok(block_size) || (mode == MODE_DEFLATE && offset % WORD_ALIGN != 0)) {
        return STUB_BAD_BLOCKSIZE;
    }
    s_download.mode = MODE_NONE;
    /* As the ROM does, an offset inside a sector erases that whole sector. */
    uint32_t start = offset & ~(uint32_t)(FLASH_SECTOR_SIZE - 1);
    uint32_t head = erase_size == 0 ? 0 : offset - start;
    if (erase_size > UINT32_MAX - head) {
        return STUB_FAILED_SPI_OP;
    }
    uint8_t status = flash_erase_range(start, head + erase_size);
    if (status != RESPONSE_OK) {
        return status;
    }
    uint32_t erased =
        (head + erase_size + FLASH_SECTOR_SIZE - 1) & ~(uint32_t)(FLASH_SECTOR_SIZE - 1);
    s_download.mode = mode;
    s_download.next = offset;
    s_download.end = start + erased;
    s_download.blocks = request_word(request, 1);
    s_download.written = 0;
    s_download.block_size = block_size;
    if (mode == MODE_DEFLATE) {
        inflate_write_start(offset, erase_size);
    }
    return RESPONSE_OK;
}

uint8_t flash_begin(const request_t *request)
{
    return begin_write(request, MODE_FLASH);
}

uint8_t flash_defl_begin(const request_t *request)
{
    return begin_write(request, MODE_DEFLATE);
}

uint8_t flash_data(const request_t *request)
{
    uint32_t size;
    unsigned status = check_block(request, MODE_FLASH, &size);
    if (status != RESPONSE_OK) {
        return status == BLOCK_REPEATED ? RESPONSE_OK : status;
    }
    if (size < s_download.block_size) {
        return STUB_BAD_BLOCKSIZE; /* the host pads every block to the block size */
    }
    const uint8_t *payload = request->body + DATA_FIELDS_SIZE;
    uint32_t room = s_download.end - s_download.next;
    if (size > room) {
        /* Only the padding of a last block may reach past the erased range. */
        for (uint32_t i = room; i < size; ++i) {
            if (payload[i] != ERASED_BYTE) {
                return STUB_TOO_MUCH_DATA;
            }
        }
        size = room;
    }
    status = flash_write_verified(s_download.next, (const uint32_t *)payload, size);
    if (status != RESPONSE_OK) {
        return status;
    }
    s_download.next += size;
    ++s_download.written;
    return RESPONSE_OK;
}

/* A compressed packet is inflated and written as it comes. The last packet may be short. After
 * a failure the stream cannot go on: its repeats fail too, and so does the end. */
uint8_t flash_defl_data(const request_t *request)
{
    uint32_t size;
    unsigned status = check_block(request, MODE_DEFLATE, &size);
    if (status != RESPONSE_OK) {
        return status == BLOCK_REPEATED ? RESPONSE_OK : (uint8_t)status;
    }
    bool last = s_download.written + 1 == s_download.blocks;
    status = inflate_write_packet(request->body + DATA_FIELDS_SIZE, size, last);
    if (status != RESPONSE_OK) {
        return (uint8_t)status;
    }
    ++s_download.written;
    return RESPONSE_OK;
}

/* Outside a write FLASH_END and FLASH_DEFL_END only restart the chip when asked to; a write
 * that ends before all its announced blocks came (or before its stream ended) is reported as a
 * failure. FLASH_DEFL_END may leave its word out: the stub stays. */
void flash_end(const request_t *request)
{
    bool stays = request->opcode == FLASH_DEFL_END && request->size == 0;
    bool well_formed = request->size == FLASH_END_BODY_SIZE || stays;
    bool incomplete = s_download.written != s_download.blocks ||
                      (s_download.mode == MODE_DEFLATE && !inflate_write_done());
    uint8_t status = RESPONSE_OK;
    if (!well_formed) {
        status = STUB_BAD_DATA_LEN;
    } else if ((s_download.mode == MODE_FLASH || s_download.mode == MODE_DEFLATE) && incomplete) {
        status = STUB_NOT_ENOUGH_DATA;
    }
    if (well_formed) {
        s_download.mode = MODE_NONE;
    }
    respond_status(request->opcode, status);
    if (status == RESPONSE_OK && !stays && request_word(request, 0) == 0) {
        platform_reboot();
    }
}

uint8_t mem_begin(const request_t *request)
{
    if (request->size != BEGIN_BODY_SIZE) {
        return STUB_BAD_DATA_LEN;
    }
    uint32_t total = request_word(request, 0);
    uint32_t block_size = request_word(request, 2);
    uint32_t offset = request_word(request, 3);
    s_download.mode = MODE_NONE;
    if (!block_size_ok(block_size)) {
        return STUB_BAD_BLOCKSIZE;
    }
    if (total > UINT32_MAX - offset || !platform_ram_allowed(offset, total)) {
        return STUB_BAD_DATA_LEN;
    }
    s_download.mode = MODE_MEM;
    s_download.next = offset;
    s_download.end = offset + total;
    s_download.blocks = request_word(request, 1);
    s_download.written = 0;
    s_download.block_size = block_size;
    return RESPONSE_OK;
}

uint8_t mem_data(const request_t *request)
{
    uint32_t size;
    unsigned status = check_block(request, MODE_MEM, &size);
    if (status != RESPONSE_OK) {
        return status == BLOCK_REPEATED ? RESPONSE_OK : status;
    }
    if (size > s_download.end - s_download.next) {
        return STUB_TOO_MUCH_DATA;
    }
    platform_ram_write(s_download.next, request->body + DATA_FIELDS_SIZE, size);
    s_download.next += size;
    ++s_download.written;
    return RESPONSE_OK;
}

void mem_end(const request_t *request)
{
    if (request->size != MEM_END_BODY_SIZE) {
        respond_status(request->opcode, STUB_BAD_DATA_LEN);
        return;
    }
    s_download.mode = MODE_NONE;
    respond_status(request->opcode, RESPONSE_OK);
    uint32_t entry = request_word(request, 1);
    if (request_word(request, 0) == 0 && entry != 0) {
        platform_ram_run(entry);
    }
}
