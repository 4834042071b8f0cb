/*
 * Turns each loader command into the bytes the chip expects and passes them to send_cmd for the
 * exchange. A command starts a request, appends its fixed fields, and request_send then writes the
 * header in front and points the config at the result. Block transfers share one sequence number,
 * which a begin command clears and an accepted block advances, so a begin must precede its blocks.
 * Apart from loader_send_data_block nothing here starts the port timer, so callers start it before
 * issuing a command.
 */
#include "protocol.h"

#include "esp_loader_io.h"
#include "esp_stubs.h"
#include "protocol_prv.h"

enum {
    DATA_ATTEMPTS = 3,
    LATE_ANSWER_QUIET_MS = 100,
    SYNC_PREFIX_SIZE = 4,
    SYNC_FILL_SIZE = 32,
    SYNC_FILL = 0x55,
    SPI_PARAMS_PAGE_SIZE = 0x100,
    SPI_PARAMS_STATUS_MASK = 0xFFFF,
    READ_STUB_INFLIGHT_PACKETS = 1,
};

static const uint8_t SYNC_PREFIX[SYNC_PREFIX_SIZE] = {0x07, 0x07, 0x12, 0x20};

/* Shared by the flash, deflate and memory transfers, so two of them cannot be interleaved: the
   second begin would restart the numbering of the first. */
static uint32_t s_sequence_number = 0;

/* A request under construction: the header, then the command's fixed fields. */
typedef struct {
    /* Must hold the header plus the longest set of fixed fields, as the appending code does not
       check the bound. SYNC needs the most here, 4 + 32 = 36 bytes; the longest command made of
       words has six, 24 bytes. */
    uint8_t bytes[REQUEST_MAX];
    size_t size;
} request_t;

static void put_le16(uint8_t *p, uint16_t value) {
    p[0] = (uint8_t)value;
    p[1] = (uint8_t)(value >> 8);
}

/* Shifting makes the wire order independent of the host's: 0x12345678 goes out as 78 56 34 12. */
static void put_le32(uint8_t *p, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        p[i] = (uint8_t)(value >> (8 * i));
    }
}

static void encode_header(const command_common_t *header, uint8_t *out) {
    out[0] = header->direction;
    out[1] = header->command;
    put_le16(&out[2], header->size);
    put_le32(&out[4], header->checksum);
}

/* The size starts just past the header, so fields land behind the space kept for it. The command
   waits in byte 1, its final place, where request_send reads it back before encoding the whole
   header. */
static request_t request_start(command_t command) {
    request_t request = {.size = HEADER_SIZE};
    request.bytes[1] = (uint8_t)command;
    return request;
}

static void add_word(request_t *request, uint32_t word) {
    put_le32(&request->bytes[request->size], word);
    request->size += sizeof(word);
}

/* Fills in the header (size field from the fixed fields and `data_size`) and runs the exchange
 * described by `config`, which names the payload and the response wanted. */
static esp_loader_error_t request_send(request_t *request, uint32_t checksum,
                                       send_cmd_config *config) {
    /* The size field leaves out the header but counts the payload, although that is sent from a
       separate buffer: four words and 1024 payload bytes give 16 + 1024 = 1040. */
    const command_common_t header = {
        .direction = REQUEST_DIRECTION,
        .command = request->bytes[1],
        .size = (uint16_t)(request->size - HEADER_SIZE + config->data_size),
        .checksum = checksum,
    };
    encode_header(&header, request->bytes);
    /* The config borrows the request's bytes, so the request must stay alive until send_cmd
       returns. The callers keep it on their stack for that time. */
    config->cmd = request->bytes;
    config->cmd_size = request->size;
    return send_cmd(config);
}

static esp_loader_error_t send_plain(request_t *request) {
    send_cmd_config config = {0};
    return request_send(request, 0, &config);
}

/* FLASH_DATA and MEM_DATA: the fixed fields, then the payload in the same frame. The sequence
 * number advances once the chip has taken the block, so a repeat after a lost request, a lost
 * answer or a refusal carries the number of the block it repeats. */
static esp_loader_error_t data_cmd(command_t command, const uint8_t *data, uint32_t size) {
    /* The header's size field has 16 bits and counts the fixed fields as well as the payload. A
       larger block would wrap it and announce a wrong length. */
    if (size > UINT16_MAX - DATA_FIELDS_SIZE) {
        return ESP_LOADER_ERROR_INVALID_PARAM;
    }
    request_t request = request_start(command);
    add_word(&request, size);
    add_word(&request, s_sequence_number);
    add_word(&request, 0);
    add_word(&request, 0);
    send_cmd_config config = {.data = data, .data_size = size};
    /* The checksum covers the payload alone, not the four words in front of it. */
    esp_loader_error_t err = request_send(&request, compute_checksum(data, size), &config);
    if (err == ESP_LOADER_SUCCESS) {
        ++s_sequence_number;
    }
    return err;
}

/* Makes up to DATA_ATTEMPTS tries, repeating after any error and returning the last one. The
   builder must be one of the data commands that keep the sequence number on failure, so that a
   repeat is numbered like the first try. Each try gets the full window, so the total wait can
   reach three windows plus the quiet periods. */
esp_loader_error_t loader_send_data_block(loader_data_cmd_t builder, const uint8_t *data,
                                          uint32_t size, uint32_t window_ms) {
    esp_loader_error_t err = ESP_LOADER_ERROR_FAIL;
    for (int attempt = 0; attempt < DATA_ATTEMPTS && err != ESP_LOADER_SUCCESS; ++attempt) {
        if (attempt > 0) {
            /* Answers carry no sequence number: one still on its way to an earlier attempt
             * would be taken for the repeat's, and each later answer for the next block's. */
            loader_port_discard_input(LATE_ANSWER_QUIET_MS);
        }
        loader_port_start_timer(window_ms);
        err = builder(data, size);
    }
    return err;
}

uint8_t compute_checksum(const uint8_t *data, size_t size) { return wire_checksum(data, size); }

/* Scales a time per 10^6 bytes to the given size, never going below SIZE_TIMEOUT_MIN_MS: 2,500,000
   bytes at 8000 give 20,000 ms. */
uint32_t timeout_per_mb(uint32_t size_bytes, uint32_t time_per_mb) {
    /* Floating point keeps the product from overflowing 32 bits. The upper limit is tested before
       the cast because converting a double that does not fit in uint32_t is undefined. */
    const double timeout = (double)size_bytes / 1000000.0 * (double)time_per_mb;
    if (timeout >= (double)UINT32_MAX) {
        return UINT32_MAX;
    }
    const uint32_t ms = (uint32_t)timeout;
    return ms < SIZE_TIMEOUT_MIN_MS ? SIZE_TIMEOUT_MIN_MS : ms;
}

/* FLASH_BEGIN and FLASH_DEFL_BEGIN share their fields. */
static esp_loader_error_t begin_cmd(command_t command, uint32_t offset, uint32_t size,
                                    uint32_t block_size, uint32_t blocks_to_write,
                                    bool encryption) {
    request_t request = request_start(command);
    add_word(&request, size);
    add_word(&request, blocks_to_write);
    add_word(&request, block_size);
    add_word(&request, offset);
    /* The extra word lengthens the fields from 16 to 20 bytes, which the header's size field then
       reports. It must be left out for a loader that expects four words. */
    if (encryption) {
        add_word(&request, 0);
    }
    /* Cleared before sending, so the first block after the begin carries 0 even if an earlier
       transfer stopped halfway. */
    s_sequence_number = 0;
    return send_plain(&request);
}

esp_loader_error_t loader_flash_begin_cmd(uint32_t offset, uint32_t erase_size, uint32_t block_size,
                                          uint32_t blocks_to_write, bool encryption) {
    return begin_cmd(FLASH_BEGIN, offset, erase_size, block_size, blocks_to_write, encryption);
}

esp_loader_error_t loader_flash_data_cmd(const uint8_t *data, uint32_t size) {
    return data_cmd(FLASH_DATA, data, size);
}

esp_loader_error_t loader_flash_end_cmd(bool stay_in_loader) {
    request_t request = request_start(FLASH_END);
    /* Here the word is present in both cases, unlike in FLASH_DEFL_END, where leaving it out is
       what keeps the chip in its loader. */
    add_word(&request, stay_in_loader ? 1 : 0);
    return send_plain(&request);
}

esp_loader_error_t loader_flash_defl_begin_cmd(uint32_t offset, uint32_t size, uint32_t packet_size,
                                               uint32_t packets, bool encryption) {
    return begin_cmd(FLASH_DEFL_BEGIN, offset, size, packet_size, packets, encryption);
}

esp_loader_error_t loader_flash_defl_data_cmd(const uint8_t *data, uint32_t size) {
    return data_cmd(FLASH_DEFL_DATA, data, size);
}

esp_loader_error_t loader_flash_defl_end_cmd(bool reboot) {
    request_t request = request_start(FLASH_DEFL_END);
    /* Without the word the chip stays in its loader; 0 makes it reboot. */
    if (reboot) {
        add_word(&request, 0);
    }
    return send_plain(&request);
}

esp_loader_error_t loader_mem_begin_cmd(uint32_t offset, uint32_t size, uint32_t blocks_to_write,
                                        uint32_t block_size) {
    request_t request = request_start(MEM_BEGIN);
    add_word(&request, size);
    add_word(&request, blocks_to_write);
    add_word(&request, block_size);
    add_word(&request, offset);
    s_sequence_number = 0;
    return send_plain(&request);
}

esp_loader_error_t loader_mem_data_cmd(const uint8_t *data, uint32_t size) {
    return data_cmd(MEM_DATA, data, size);
}

esp_loader_error_t loader_mem_end_cmd(uint32_t entrypoint) {
    request_t request = request_start(MEM_END);
    /* An entry point of 0 means there is nothing to jump to, and the words sent are 1, 0.
       Otherwise they are 0 and the address. */
    add_word(&request, entrypoint == 0 ? 1 : 0);
    add_word(&request, entrypoint);
    return send_plain(&request);
}

/* The fields are single bytes rather than words, so they are appended directly. send_cmd
   recognises this command and waits for several answers instead of one. */
esp_loader_error_t loader_sync_cmd(void) {
    request_t request = request_start(SYNC);
    for (size_t i = 0; i < SYNC_PREFIX_SIZE; ++i) {
        request.bytes[request.size++] = SYNC_PREFIX[i];
    }
    for (size_t i = 0; i < SYNC_FILL_SIZE; ++i) {
        request.bytes[request.size++] = SYNC_FILL;
    }
    return send_plain(&request);
}

esp_loader_error_t loader_write_reg_cmd(uint32_t address, uint32_t value, uint32_t mask,
                                        uint32_t delay_us) {
    request_t request = request_start(WRITE_REG);
    add_word(&request, address);
    add_word(&request, value);
    add_word(&request, mask);
    add_word(&request, delay_us);
    return send_plain(&request);
}

esp_loader_error_t loader_read_reg_cmd(uint32_t address, uint32_t *reg) {
    request_t request = request_start(READ_REG);
    add_word(&request, address);
    /* The register's value arrives in the answer's header, not as data, so no data buffer is
       named. The target is written only when the chip reports success. */
    send_cmd_config config = {.reg_value = reg};
    return request_send(&request, 0, &config);
}

/* Only the total size is the caller's choice; the block, sector and page sizes sent with it are
   fixed. */
esp_loader_error_t loader_spi_parameters(uint32_t total_size) {
    request_t request = request_start(SPI_SET_PARAMS);
    add_word(&request, 0);
    add_word(&request, total_size);
    add_word(&request, FLASH_BLOCK_SIZE);
    add_word(&request, FLASH_SECTOR_SIZE);
    add_word(&request, SPI_PARAMS_PAGE_SIZE);
    add_word(&request, SPI_PARAMS_STATUS_MASK);
    return send_plain(&request);
}

esp_loader_error_t loader_spi_attach_cmd(uint32_t config) {
    request_t request = request_start(SPI_ATTACH);
    add_word(&request, config);
    /* The ROM takes one word more than the stub, so the body is 8 bytes for the ROM and 4 for the
       stub. */
    if (!esp_stub_get_running()) {
        add_word(&request, 0);
    }
    return send_plain(&request);
}

esp_loader_error_t loader_flash_read_rom_cmd(uint32_t address, uint8_t *data) {
    request_t request = request_start(READ_FLASH_ROM);
    add_word(&request, address);
    add_word(&request, READ_FLASH_ROM_SIZE);
    /* With no place given for a received size, the answer must bring exactly this many bytes, and
       the caller's buffer must have room for them. */
    send_cmd_config config = {.resp_data = data, .resp_data_size = READ_FLASH_ROM_SIZE};
    return request_send(&request, 0, &config);
}

/* Tells only the chip about the new rate. The host's port is left as it is, so the caller has to
   switch it after the answer. */
esp_loader_error_t loader_change_baudrate_cmd(uint32_t new_baudrate, uint32_t old_baudrate) {
    request_t request = request_start(CHANGE_BAUDRATE);
    add_word(&request, new_baudrate);
    add_word(&request, old_baudrate);
    return send_plain(&request);
}

esp_loader_error_t loader_md5_cmd(uint32_t address, uint32_t size, uint8_t *md5_out) {
    request_t request = request_start(SPI_FLASH_MD5);
    add_word(&request, address);
    add_word(&request, size);
    add_word(&request, 0);
    add_word(&request, 0);
    /* The expected length follows the loader that is running, because an answer of the other
       length would not be accepted. Without the stub the buffer must hold MD5_ROM_SIZE bytes. */
    send_cmd_config config = {
        .resp_data = md5_out,
        .resp_data_size = esp_stub_get_running() ? MD5_STUB_SIZE : MD5_ROM_SIZE,
    };
    return request_send(&request, 0, &config);
}

esp_loader_error_t loader_get_security_info_cmd(uint8_t *response, uint32_t *response_recv_size) {
    request_t request = request_start(GET_SECURITY_INFO);
    /* Naming a place for the received size turns resp_data_size into an upper limit, so shorter
       answers are accepted too. The caller's buffer must still hold SECURITY_INFO_MAX bytes. */
    send_cmd_config config = {
        .resp_data = response,
        .resp_data_size = SECURITY_INFO_MAX,
        .resp_data_recv_size = response_recv_size,
    };
    return request_send(&request, 0, &config);
}

esp_loader_error_t loader_flash_erase_cmd(void) {
    request_t request = request_start(ERASE_FLASH);
    return send_plain(&request);
}

esp_loader_error_t loader_flash_erase_region_cmd(uint32_t offset, uint32_t size) {
    request_t request = request_start(ERASE_REGION);
    add_word(&request, offset);
    add_word(&request, size);
    return send_plain(&request);
}

/* Only opens the read: it returns once the command itself is answered, and the caller receives the
   data packets that follow. */
esp_loader_error_t loader_flash_read_stub_cmd(uint32_t address, uint32_t size,
                                              uint32_t size_per_packet) {
    request_t request = request_start(READ_FLASH_STUB);
    add_word(&request, address);
    add_word(&request, size);
    add_word(&request, size_per_packet);
    add_word(&request, READ_STUB_INFLIGHT_PACKETS);
    return send_plain(&request);
}

/* Searched from the top by code, so the order carries no meaning. The ROM's and the stub's
   invalid-command codes print the same text, and the log does not tell them apart. */
static const struct {
    error_code_t code;
    const char *line;
} ERROR_LINES[] = {
    {INVALID_COMMAND, "Error: INVALID_COMMAND"},
    {COMMAND_FAILED, "Error: COMMAND_FAILED"},
    {INVALID_CRC, "Error: INVALID_CRC"},
    {FLASH_WRITE_ERR, "Error: FLASH_WRITE_ERR"},
    {FLASH_READ_ERR, "Error: FLASH_READ_ERR"},
    {READ_LENGTH_ERR, "Error: READ_LENGTH_ERR"},
    {DEFLATE_ERROR, "Error: DEFLATE_ERROR"},
    {STUB_BAD_DATA_LEN, "Error: BAD_DATA_LEN"},
    {STUB_BAD_DATA_CHECKSUM, "Error: BAD_DATA_CHECKSUM"},
    {STUB_BAD_BLOCKSIZE, "Error: BAD_BLOCKSIZE"},
    {STUB_INVALID_COMMAND, "Error: INVALID_COMMAND"},
    {STUB_FAILED_SPI_OP, "Error: FAILED_SPI_OP"},
    {STUB_FAILED_SPI_UNLOCK, "Error: FAILED_SPI_UNLOCK"},
    {STUB_NOT_IN_FLASH_MODE, "Error: NOT_IN_FLASH_MODE"},
    {STUB_INFLATE_ERROR, "Error: INFLATE_ERROR"},
    {STUB_NOT_ENOUGH_DATA, "Error: NOT_ENOUGH_DATA"},
    {STUB_TOO_MUCH_DATA, "Error: TOO_MUCH_DATA"},
    {STUB_CMD_NOT_IMPLEMENTED, "Error: CMD_NOT_IMPLEMENTED"},
};

/* The code comes straight from a status byte of the chip, so it may match no entry; the generic
   line covers that case. */
void log_loader_internal_error(error_code_t error) {
    for (size_t i = 0; i < sizeof(ERROR_LINES) / sizeof(ERROR_LINES[0]); ++i) {
        if (ERROR_LINES[i].code == error) {
            loader_port_debug_print(ERROR_LINES[i].line);
            return;
        }
    }
    loader_port_debug_print("Error: UNKNOWN ERROR");
}
