/* The command core built for Xtensa, run under qemu-xtensa with the Linux-user platform layer
 * (stdin/stdout for the line, a file for the flash), driven by the host's protocol library
 * along the stub path: load and greeting, speed change, a multi-block write, region and whole
 * erase, the stub read with alignment and digest, MD5. The flash file is checked byte for byte.
 *
 * Usage: test_stub_xtensa_core QEMU ELF WORK_DIR */
#include "check.h"
#include "esp_loader.h"
#include "esp_loader_io.h"
#include "esp_stubs.h"
#include "md5_hash.h"
#include "protocol.h"
#include "stub_line.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum {
    FLASH_SIZE = 0x400000, /* the Linux layer's flash file: 4 MiB, JEDEC capacity code 0x16 */
    OLD_PATTERN = 0x5A,    /* what the flash holds before the test erases or writes it */
    ERASED = 0xFF,
    IMAGE_OFFSET = 0x10000,
    IMAGE_SIZE = 3000, /* three blocks, the last one short */
    BLOCK_SIZE = 1024,
    SECTOR_SIZE = 0x1000,
    REGION_OFFSET = 0x20000,
    REGION_SIZE = 0x2000,
    UART0_CLKDIV = 0x60000014,
    CLKDIV_FRAG_SHIFT = 20,
    RATE_ROM = 115200,
    RATE_FAST = 460800,
    DIVIDER_ROM = 5555,  /* 40 MHz x 16 / 115200, as the Linux layer starts */
    DIVIDER_FAST = 1389, /* 5555 x 115200 / 460800, rounded */
    WINDOW_MS = 1000,
};

static uint8_t s_flash[FLASH_SIZE];
static uint8_t s_image[IMAGE_SIZE];
static char s_flash_path[4096];

static void write_flash_file(void)
{
    memset(s_flash, OLD_PATTERN, sizeof s_flash);
    FILE *file = fopen(s_flash_path, "wb");
    CHECK(file && fwrite(s_flash, 1, sizeof s_flash, file) == sizeof s_flash);
    if (file) {
        fclose(file);
    }
}

/* Reads the flash file back into s_flash. */
static void read_flash_file(void)
{
    FILE *file = fopen(s_flash_path, "rb");
    CHECK(file && fread(s_flash, 1, sizeof s_flash, file) == sizeof s_flash);
    if (file) {
        fclose(file);
    }
}

static bool all_bytes(uint32_t from, uint32_t to, uint8_t value)
{
    for (uint32_t i = from; i < to; ++i) {
        if (s_flash[i] != value) {
            fprintf(stderr, "flash byte 0x%x is 0x%02x, expected 0x%02x\n", i, s_flash[i], value);
            return false;
        }
    }
    return true;
}

static void check_load_and_greeting(void)
{
    esp_loader_connect_args_t args = {100, 10};
    CHECK_EQ(esp_loader_connect_with_stub(&args), ESP_LOADER_SUCCESS);
    CHECK_EQ(esp_loader_get_target(), ESP32S3_CHIP);
    /* What the host loaded is the committed image, at the stub table's addresses. */
    const esp_stub_t *stub = &esp_stub[ESP32S3_CHIP];
    uint32_t count;
    const stub_line_segment_t *loaded = stub_line_segments(&count);
    CHECK_EQ(count, ESP_STUB_SEGMENT_COUNT);
    for (uint32_t i = 0; i < count && i < ESP_STUB_SEGMENT_COUNT; ++i) {
        CHECK_EQ(loaded[i].address, stub->segments[i].addr);
        CHECK_EQ(loaded[i].size, stub->segments[i].size);
        CHECK(memcmp(loaded[i].data, stub->segments[i].data, stub->segments[i].size) == 0);
    }
    CHECK_EQ(stub_line_entry(), stub->header.entrypoint);
}

static uint32_t divider_of(uint32_t clkdiv)
{
    return (clkdiv & 0xFFF) * 16 + (clkdiv >> CLKDIV_FRAG_SHIFT & 0xF);
}

static void check_speed_change(void)
{
    uint32_t clkdiv = 0;
    CHECK_EQ(esp_loader_read_register(UART0_CLKDIV, &clkdiv), ESP_LOADER_SUCCESS);
    CHECK_EQ(divider_of(clkdiv), DIVIDER_ROM);
    CHECK_EQ(esp_loader_change_transmission_rate_stub(RATE_ROM, RATE_FAST), ESP_LOADER_SUCCESS);
    CHECK_EQ(esp_loader_read_register(UART0_CLKDIV, &clkdiv), ESP_LOADER_SUCCESS);
    CHECK_EQ(divider_of(clkdiv), DIVIDER_FAST);
}

static void check_write(void)
{
    for (uint32_t i = 0; i < IMAGE_SIZE; ++i) {
        s_image[i] = (uint8_t)(i * 7 + (i >> 8)); /* holds 0xC0 and 0xDB, which SLIP escapes */
    }
    CHECK_EQ(esp_loader_flash_start(IMAGE_OFFSET, IMAGE_SIZE, BLOCK_SIZE), ESP_LOADER_SUCCESS);
    uint8_t block[BLOCK_SIZE];
    for (uint32_t done = 0; done < IMAGE_SIZE; done += BLOCK_SIZE) {
        uint32_t size = IMAGE_SIZE - done < BLOCK_SIZE ? IMAGE_SIZE - done : BLOCK_SIZE;
        memcpy(block, s_image + done, size);
        CHECK_EQ(esp_loader_flash_write(block, size), ESP_LOADER_SUCCESS);
    }
    CHECK_EQ(esp_loader_flash_finish(false), ESP_LOADER_SUCCESS);

    read_flash_file();
    CHECK(all_bytes(IMAGE_OFFSET - SECTOR_SIZE, IMAGE_OFFSET, OLD_PATTERN));
    CHECK(memcmp(s_flash + IMAGE_OFFSET, s_image, IMAGE_SIZE) == 0);
    CHECK(all_bytes(IMAGE_OFFSET + IMAGE_SIZE, IMAGE_OFFSET + SECTOR_SIZE, ERASED));
    CHECK(all_bytes(IMAGE_OFFSET + SECTOR_SIZE, IMAGE_OFFSET + 2 * SECTOR_SIZE, OLD_PATTERN));
}

static void check_reads(void)
{
    static const struct {
        uint32_t start; /* within the image */
        uint32_t length;
    } cases[] = {
        {1, 10},      /* misaligned on both ends, one frame */
        {3, 700},     /* several 256-byte frames, misaligned */
        {0, 3000},    /* the whole image */
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        uint8_t got[IMAGE_SIZE];
        CHECK_EQ(esp_loader_flash_read(got, IMAGE_OFFSET + cases[i].start, cases[i].length),
                 ESP_LOADER_SUCCESS);
        CHECK(memcmp(got, s_image + cases[i].start, cases[i].length) == 0);
    }
}

static void check_md5(void)
{
    uint8_t expected[MD5_DIGEST_SIZE], got[MD5_DIGEST_SIZE] = {0};
    MD5Context context;
    MD5Init(&context);
    MD5Update(&context, s_image, IMAGE_SIZE);
    MD5Final(expected, &context);
    loader_port_start_timer(WINDOW_MS);
    CHECK_EQ(loader_md5_cmd(IMAGE_OFFSET, IMAGE_SIZE, got), ESP_LOADER_SUCCESS);
    CHECK(memcmp(got, expected, MD5_DIGEST_SIZE) == 0);
}

static void check_erases(void)
{
    CHECK_EQ(esp_loader_flash_erase_region(REGION_OFFSET, REGION_SIZE), ESP_LOADER_SUCCESS);
    read_flash_file();
    CHECK(all_bytes(REGION_OFFSET - SECTOR_SIZE, REGION_OFFSET, OLD_PATTERN));
    CHECK(all_bytes(REGION_OFFSET, REGION_OFFSET + REGION_SIZE, ERASED));
    CHECK(all_bytes(REGION_OFFSET + REGION_SIZE, REGION_OFFSET + REGION_SIZE + SECTOR_SIZE, OLD_PATTERN));

    CHECK_EQ(esp_loader_flash_erase(), ESP_LOADER_SUCCESS);
    read_flash_file();
    CHECK(all_bytes(0, FLASH_SIZE, ERASED));
}

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: %s QEMU ELF WORK_DIR\n", argv[0]);
        return 2;
    }
    snprintf(s_flash_path, sizeof s_flash_path, "%s/stub_xtensa_flash.bin", argv[3]);
    write_flash_file();
    char *program[] = {argv[1], "-cpu", "dc233c", argv[2], s_flash_path, 0};
    stub_line_set_program(program);

    check_load_and_greeting();
    check_speed_change();
    check_write();
    check_reads();
    check_md5();
    check_erases();
    esp_loader_reset_target();
    CHECK_EQ(stub_line_finish(), 0);
    return CHECK_RESULT();
}
