/*
 * Plays the chip's side of the loader protocol on top of the fake port. scripted_chip_start()
 * installs respond(), which gets each decoded request frame and queues the answer at once, before
 * the write that carried the request returns. Register values, dropped requests, the digest fault
 * and the greeting are static settings that respond() and its helpers consult, so tests change
 * them after the start call, which sets them back to defaults.
 */
#include "scripted_chip.h"

#include "fake_port.h"
#include "wire_md5.h"

#include <stdbool.h>
#include <string.h>

enum {
    REGISTERS_MAX = 32,
    OPCODES = 256,
    OP_MEM_END = 0x06,
    OP_SYNC = 0x08,
    OP_READ_REG = 0x0A,
    OP_READ_FLASH_ROM = 0x0E,
    OP_GET_SECURITY_INFO = 0x14,
    OP_READ_FLASH_STUB = 0xD2,
    SYNC_ANSWERS = 8,
    ROM_READ_SIZE = 64,
    INVALID_COMMAND = 0x05,
};

static uint32_t s_chip_id;
static uint32_t s_reg_address[REGISTERS_MAX];
static uint32_t s_reg_value[REGISTERS_MAX];
static size_t s_reg_count;
/* Requests still to be ignored, by opcode; with 256 elements each uint8_t is a valid index. */
static int s_drop[OPCODES];
static bool s_corrupt_digest;
static char s_greeting[16];
static size_t s_greeting_size;
static uint32_t s_greeting_pause;

uint8_t scripted_chip_flash_byte(uint32_t address) {
    /* The shifted term makes neighbouring 256-byte blocks differ, as address * 7 alone repeats in
       the low byte: address 0 gives 3, address 0x100 gives 4. A read from the wrong block
       therefore shows. */
    return (uint8_t)(address * 7 + (address >> 8) + 3);
}

static uint32_t register_value(uint32_t address) {
    for (size_t i = 0; i < s_reg_count; ++i) {
        if (s_reg_address[i] == address) {
            return s_reg_value[i];
        }
    }
    return 0;
}

static void answer_security_info(void) {
    if (s_chip_id == SCRIPTED_NO_SECURITY_INFO) {
        const uint8_t failure[2] = {1, INVALID_COMMAND};
        fake_port_queue_answer(OP_GET_SECURITY_INFO, 0, NULL, 0, failure, sizeof(failure));
        return;
    }
    uint8_t info[20] = {0};
    for (int i = 0; i < 4; ++i) {
        /* The chip id goes into bytes 12 to 15, lowest byte first. */
        info[12 + i] = (uint8_t)(s_chip_id >> (8 * i));
    }
    fake_port_queue_ok(OP_GET_SECURITY_INFO, 0, info, sizeof(info));
}

/* Queues the whole transfer without waiting for acknowledgements. 1000 bytes in packets of 512
   become frames of 512 and 488 bytes, then one with the digest. packet must be from 1 to 512: it
   sets the step of the loop and has to fit into data. */
static void stream_flash(uint32_t address, uint32_t total, uint32_t packet) {
    fake_port_queue_ok(OP_READ_FLASH_STUB, 0, NULL, 0);
    MD5Context md5;
    MD5Init(&md5);
    uint8_t data[512];
    for (uint32_t sent = 0; sent < total;) {
        const uint32_t size = total - sent < packet ? total - sent : packet;
        for (uint32_t i = 0; i < size; ++i) {
            data[i] = scripted_chip_flash_byte(address + sent + i);
        }
        MD5Update(&md5, data, size);
        fake_port_queue_frame(data, size);
        sent += size;
    }
    uint8_t digest[MD5_DIGEST_SIZE];
    MD5Final(digest, &md5);
    /* One flipped bit keeps the digest's length right, so only the comparison can fail. */
    digest[0] ^= s_corrupt_digest ? 1 : 0;
    fake_port_queue_frame(digest, sizeof(digest));
}

static void respond(const uint8_t *frame, size_t size) {
    if (size < 8 || frame[0] != 0x00) {
        return; /* not a request, e.g. a read acknowledgement */
    }
    const uint8_t command = frame[1];
    /* A dropped request queues nothing, so the reader runs into its time-out. The count falls per
       request, and a later retry is answered. */
    if (s_drop[command] > 0) {
        --s_drop[command];
        return;
    }
    switch (command) {
    case OP_SYNC:
        for (int i = 0; i < SYNC_ANSWERS; ++i) {
            fake_port_queue_ok(command, 0, NULL, 0);
        }
        break;
    case OP_READ_REG:
        fake_port_queue_ok(command, register_value(fake_port_le32(&frame[8])), NULL, 0);
        break;
    case OP_GET_SECURITY_INFO:
        answer_security_info();
        break;
    case OP_READ_FLASH_ROM: {
        uint8_t data[ROM_READ_SIZE];
        const uint32_t address = fake_port_le32(&frame[8]);
        for (uint32_t i = 0; i < ROM_READ_SIZE; ++i) {
            data[i] = scripted_chip_flash_byte(address + i);
        }
        fake_port_queue_ok(command, 0, data, sizeof(data));
        break;
    }
    case OP_READ_FLASH_STUB:
        stream_flash(fake_port_le32(&frame[8]), fake_port_le32(&frame[12]),
                     fake_port_le32(&frame[16]));
        break;
    case OP_MEM_END:
        /* With a zero word here the request is only acknowledged. Otherwise the greeting follows,
           with the pause staged twice: for a pause of 30 ms the answer is due after 30 and the
           greeting after 60. */
        if (fake_port_le32(&frame[12]) == 0) {
            fake_port_queue_ok(command, 0, NULL, 0);
            break;
        }
        fake_port_queue_pause(s_greeting_pause);
        fake_port_queue_ok(command, 0, NULL, 0);
        fake_port_queue_pause(s_greeting_pause);
        fake_port_queue_frame((const uint8_t *)s_greeting, s_greeting_size);
        break;
    default:
        fake_port_queue_ok(command, 0, NULL, 0);
        break;
    }
}

void scripted_chip_start(uint32_t chip_id) {
    /* Comes first because it also removes the responder that is installed below. */
    fake_port_reset();
    s_chip_id = chip_id;
    s_reg_count = 0;
    memset(s_drop, 0, sizeof(s_drop));
    s_corrupt_digest = false;
    scripted_chip_set_greeting("OHAI", 4, 0);
    fake_port_set_responder(respond);
}

void scripted_chip_set_register(uint32_t address, uint32_t value) {
    for (size_t i = 0; i < s_reg_count; ++i) {
        if (s_reg_address[i] == address) {
            s_reg_value[i] = value;
            return;
        }
    }
    /* Setting a known address replaced its value above; a new one beyond REGISTERS_MAX is ignored
       and reads as 0. */
    if (s_reg_count < REGISTERS_MAX) {
        s_reg_address[s_reg_count] = address;
        s_reg_value[s_reg_count++] = value;
    }
}

void scripted_chip_drop(uint8_t command, int count) { s_drop[command] = count; }

void scripted_chip_corrupt_digest(void) { s_corrupt_digest = true; }

void scripted_chip_set_greeting(const char *greeting, size_t size, uint32_t pause_ms) {
    /* The greeting is cut to 16 bytes and has no terminator, so its size is kept beside it. */
    s_greeting_size = size < sizeof(s_greeting) ? size : sizeof(s_greeting);
    memcpy(s_greeting, greeting, s_greeting_size);
    s_greeting_pause = pause_ms;
}
