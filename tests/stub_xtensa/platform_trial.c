/* The Xtensa platform layer's line and flash start-up over recording fake ROM routines, built
 * per chip and run under qemu-xtensa behind a windowed caller: the channel every answer byte
 * leaves on, the USB-OTG stack served while waiting and around each flush, the eFuse pin word
 * reaching the attach call, (ESP32) the protect-bit sequence of the unlock, and the RTC watchdog
 * stop against a recording register file. */
#include "platform.h"
#include "rtc_watchdog.h"
#include "trial_io.h"
#include "uart_line.h"
#include "xtensa_platform.h"

#include CHIP_HEADER

#include <stdbool.h>
#include <stdint.h>

void stub_main(void) __attribute__((noreturn));

enum {
    LOG_SIZE = 32,
    NO_WRITE = 0xFFFFFFFFu,
    EFUSE_PINS = 0x0A0B0C0D,
    ANSWER_BYTE = 0xC0,
    REQUEST_BYTE = 0x42,
    EMPTY_READS = 2,
    ROM_FAILED = 1,
    WDT_KEY = 0x50D83AA1u,
    WDT_CONFIG0_BEFORE = 0x80003C10u, /* enabled, with the old firmware's stage settings */
    MAX_REG_WRITES = 4,
};

/* Event letters: T answer byte on the download channel, t on the printf channel, e an empty
 * receive, r a received byte, p a USB stack poll, f a flush. */
static char s_log[LOG_SIZE + 1];
static uint32_t s_logged;
static uint8_t s_uart_device[32];
static uint32_t s_empty_reads;
static uint32_t s_flushed_channel;
static uint32_t s_attach_config, s_attach_legacy;
static uint32_t s_status, s_written;
static bool s_status_locked, s_status_unreadable, s_foreign_chip;
static uint32_t s_failures;
static uint32_t s_reg_writes[MAX_REG_WRITES][2];
static uint32_t s_reg_write_count, s_reg_read_address;

uint8_t rom_g_rom_flashchip[24];

/* The inflater stand-in's arguments and what it answers. */
uint32_t inflate_args[7];
static int s_inflate_result;
static size_t s_inflate_taken, s_inflate_made;

static void log_event(char event)
{
    if (s_logged < LOG_SIZE) {
        s_log[s_logged++] = event;
        s_log[s_logged] = '\0';
    }
}

int fake_tx_download(uint8_t c)
{
    (void)c;
    log_event('T');
    return 0;
}

int fake_tx_printf(uint8_t c)
{
    (void)c;
    log_event('t');
    return 0;
}

int fake_rx(uint8_t *c)
{
    if (s_empty_reads > 0) {
        --s_empty_reads;
        log_event('e');
        return ROM_FAILED;
    }
    *c = REQUEST_BYTE;
    log_event('r');
    return 0;
}

void fake_flush(uint8_t uart_no)
{
    s_flushed_channel = uart_no;
    log_event('f');
}

uint8_t *fake_uart_device(void)
{
    return s_uart_device;
}

void fake_usb_poll(void)
{
    log_event('p');
}

uint32_t fake_efuse_pins(void)
{
    return EFUSE_PINS;
}

void fake_attach(uint32_t config, uint32_t legacy)
{
    s_attach_config = config;
    s_attach_legacy = legacy;
}

/* A flash status register of 16 bits: the low byte read by one routine, the high by the other,
 * all 16 written at once; a locked register ignores writes. */
int fake_read_status(void *chip, uint32_t *status)
{
    s_foreign_chip |= chip != rom_g_rom_flashchip;
    *status = s_status & 0xFF;
    return s_status_unreadable ? ROM_FAILED : 0;
}

int fake_read_statushigh(void *chip, uint32_t *status)
{
    s_foreign_chip |= chip != rom_g_rom_flashchip;
    *status = s_status >> 8;
    return s_status_unreadable ? ROM_FAILED : 0;
}

int fake_write_status(void *chip, uint32_t status)
{
    s_foreign_chip |= chip != rom_g_rom_flashchip;
    s_written = status;
    if (!s_status_locked) {
        s_status = status;
    }
    return 0;
}

uint32_t platform_reg_read(uint32_t address)
{
    s_reg_read_address = address;
    return WDT_CONFIG0_BEFORE;
}

void platform_reg_write(uint32_t address, uint32_t value)
{
    if (s_reg_write_count < MAX_REG_WRITES) {
        s_reg_writes[s_reg_write_count][0] = address;
        s_reg_writes[s_reg_write_count][1] = value;
    }
    s_reg_write_count++;
}

/* Takes and yields what the test asks for through the size pointers, as the ROM does. */
int fake_inflate(void)
{
    log_event('i');
    *(size_t *)inflate_args[2] = s_inflate_taken;
    *(size_t *)inflate_args[5] = s_inflate_made;
    return s_inflate_result;
}

int fake_unused(void)
{
    log_event('?');
    return ROM_FAILED;
}

static void report(bool ok, const char *what)
{
    if (!ok) {
        s_failures++;
    }
    trial_print(ok ? "ok   " : "FAIL ");
    trial_print(what);
}

static void check(const char *what, uint32_t got, uint32_t want)
{
    report(got == want, what);
    trial_print(" = ");
    trial_print_hex(got);
    if (got != want) {
        trial_print(" want ");
        trial_print_hex(want);
    }
    trial_print("\n");
}

static void check_log(const char *what, const char *want)
{
    const char *got = s_log;
    bool same = true;
    for (uint32_t i = 0; same && (got[i] != '\0' || want[i] != '\0'); ++i) {
        same = got[i] == want[i];
    }
    report(same, what);
    trial_print(": ");
    trial_print(got);
    if (!same) {
        trial_print(" want ");
        trial_print(want);
    }
    trial_print("\n");
}

/* One answer byte, a read that finds the line empty twice, a flush. */
static void check_channels(void)
{
    static const struct {
        const char *name;
        uint8_t channel;
        const char *events;
    } cases[] = {
        {"UART0", 0, "Teerf"},
        {"UART1", 1, "Teerf"},
#if CHIP_HAS_USB_OTG
        {"USB-OTG", 3, "Tepeprpfp"},
        {"USB-Serial-JTAG", 4, "Teerf"},
#endif
    };
    for (uint32_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        s_logged = 0;
        s_log[0] = '\0';
        s_uart_device[UART_DEVICE_CHANNEL_OFFSET] = cases[i].channel;
        line_init();
        trial_print(cases[i].name);
        trial_print(":\n");
        platform_line_write(ANSWER_BYTE);
        s_empty_reads = EMPTY_READS;
        check("  byte read", platform_line_read(), REQUEST_BYTE);
        platform_line_flush();
        check_log("  ROM calls", cases[i].events);
        check("  flushed channel", s_flushed_channel, cases[i].channel);
        if (cases[i].channel >= UART_CHANNELS) {
            check("  no divider (speed change answers OK, changes nothing)",
                  platform_line_divider(), 0);
        }
    }
}

static void check_attach(void)
{
    flash_init();
    check("attach with the eFuse pin word", s_attach_config, EFUSE_PINS);
    check("  not legacy", s_attach_legacy, 0);
}

#if !CHIP_HAS_ROM_UNLOCK
/* Status bits: QE 0x0200, BP0-BP2 0x001C, TB/SEC 0x0060, SRP0 0x0080, CMP 0x4000. */
static void check_unlock(void)
{
    static const struct {
        const char *name;
        uint32_t status;
        bool locked, unreadable;
        bool unlocked;
        uint32_t written, after;
    } cases[] = {
        {"nothing protected", 0x0200, false, false, true, NO_WRITE, 0x0200},
        {"block protect, quad enable kept", 0x021C, false, false, true, 0x0200, 0x0200},
        {"every protect bit", 0x40FC, false, false, true, 0x0000, 0x0000},
        {"status register locked", 0x001C, true, false, false, 0x0000, 0x001C},
        {"status unreadable", 0x001C, false, true, false, NO_WRITE, 0x001C},
    };
    for (uint32_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        s_status = cases[i].status;
        s_status_locked = cases[i].locked;
        s_status_unreadable = cases[i].unreadable;
        s_written = NO_WRITE;
        trial_print(cases[i].name);
        trial_print(":\n");
        check("  unlocked", platform_flash_unlock() == PLATFORM_OK, cases[i].unlocked);
        check("  written", s_written, cases[i].written);
        check("  status after", s_status, cases[i].after);
    }
    check("status routines given the ROM's flash description", s_foreign_chip, 0);
}
#endif

/* The inflater's seven arguments reach the ROM in order (the seventh through the stack), the
 * sizes it sets come back, and so does every result, the negative ones with their sign. */
static void check_inflate(void)
{
    static const int results[] = {INFLATE_BAD_PARAM,        INFLATE_ADLER32_MISMATCH,
                                  INFLATE_FAILED,           INFLATE_DONE,
                                  INFLATE_NEEDS_MORE_INPUT, INFLATE_HAS_MORE_OUTPUT};
    static platform_inflater_t inflater;
    static uint8_t in[8], dictionary[64];
    for (uint32_t i = 0; i < sizeof results / sizeof results[0]; ++i) {
        size_t in_size = sizeof in, out_size = 40;
        s_inflate_result = results[i];
        s_inflate_taken = 5 + i;
        s_inflate_made = 17 + i;
        s_logged = 0;
        int result = platform_inflate(&inflater, in, &in_size, dictionary, dictionary + 24,
                                      &out_size, INFLATE_PARSE_ZLIB_HEADER | 0x80000000u);
        trial_print("inflate:\n");
        check("  result", (uint32_t)result, (uint32_t)results[i]);
        check("  state", inflate_args[0], (uint32_t)&inflater);
        check("  input", inflate_args[1], (uint32_t)in);
        check("  input size", inflate_args[2], (uint32_t)&in_size);
        check("  output start", inflate_args[3], (uint32_t)dictionary);
        check("  output next", inflate_args[4], (uint32_t)(dictionary + 24));
        check("  output size", inflate_args[5], (uint32_t)&out_size);
        check("  flags, the seventh argument", inflate_args[6], 0x80000001u);
        check("  bytes taken", in_size, 5 + i);
        check("  bytes made", out_size, 17 + i);
        check_log("  ROM calls", "i");
    }
}

/* The key to the write-protect register, CONFIG0 without its enable bit, protection back on. */
static void check_watchdog(void)
{
    rtc_watchdog_disable();
    check("watchdog: register writes", s_reg_write_count, 3);
    check("  key to the write protection", s_reg_writes[0][0], WANT_PROTECT);
    check("  ... the key", s_reg_writes[0][1], WDT_KEY);
    check("  CONFIG0 read", s_reg_read_address, WANT_CONFIG0);
    check("  CONFIG0 written", s_reg_writes[1][0], WANT_CONFIG0);
    check("  ... without the enable bit", s_reg_writes[1][1], WDT_CONFIG0_BEFORE & ~0x80000000u);
    check("  protection back on", s_reg_writes[2][0], WANT_PROTECT);
    check("  ... not with the key", s_reg_writes[2][1] != WDT_KEY, 1);
}

void stub_main(void)
{
    check_watchdog();
    check_channels();
    check_attach();
    check_inflate();
#if !CHIP_HAS_ROM_UNLOCK
    check_unlock();
#endif
    trial_print(s_failures ? "RESULT: FAIL\n" : "RESULT: PASS\n");
    trial_exit(s_failures ? 1 : 0);
}
