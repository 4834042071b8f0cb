/* The Xtensa platform layer's line and flash start-up over recording fake ROM routines, built
 * per chip and run under qemu-xtensa behind a windowed caller: the channel every answer byte
 * leaves on, the USB-OTG answers through a CDC layer that takes a byte only once the stack was
 * served, the eFuse pin word reaching the attach call, (ESP32) the unlock against a status
 * register that takes writes only after write enable, and the watchdogs at start against
 * registers that take writes only while unlocked. */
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
    WDT_CONFIG0_BEFORE = 0x80003C10u, /* enabled, flash-boot mode on, old stage settings */
    SWD_BEFORE = 0x00000005u,
    SPI1_CMD = 0x3FF42000u,
    SPI1_CTRL = 0x3FF42008u,
    SPI1_USER2 = 0x3FF42024u,
    SPI1_W0 = 0x3FF42080u,
    SPI_CMD_USR = 1u << 18,
    SPI_WRSR_2B = 1u << 22,
    CTRL_BEFORE = 0x0020A000u,
    REGISTERS = 10,
    USB_BYTES = 8,
    USB_WAIT_LIMIT_US = 250000, /* a stalled host may cost an answer no more than this */
};

/* Event letters: T answer byte on the download channel, t on the printf channel, e an empty
 * receive, r a received byte, p a USB stack poll, f a flush. */
static char s_log[LOG_SIZE + 1];
static uint32_t s_logged;
static uint8_t s_uart_device[32];
static uint32_t s_empty_reads;
static uint32_t s_flushed_channel;
static uint32_t s_attach_config, s_attach_legacy;
static uint32_t s_status, s_written, s_jedec_id;
static bool s_status_locked, s_status_unreadable, s_foreign_chip, s_write_enabled;
static uint32_t s_status_writes_refused;
static uint32_t s_failures;
static uint32_t s_delay_us;

/* The USB-OTG CDC layer: a byte is taken only when no BULK IN transfer is in flight, and a
 * transfer completes only when the USB stack is served. */
static uint8_t s_usb_device;
static uint8_t s_usb_sent[USB_BYTES];
static uint32_t s_usb_sent_count;
static bool s_usb_in_flight, s_usb_stalled, s_usb_foreign_device;

uint8_t rom_g_rom_flashchip[24];
void *rom_cdc_acm_device = &s_usb_device;

/* Registers; a watchdog register takes a write only while its write-protect register holds the
 * key. SPI1 runs a user command at once: the JEDEC id read lands in W0. */
static struct locked_register {
    uint32_t address, value;
    uint32_t protect, key;
} s_registers[REGISTERS] = {
    {WANT_PROTECT, 0, 0, 0},
    {WANT_CONFIG0, WDT_CONFIG0_BEFORE, WANT_PROTECT, WDT_KEY},
    {WANT_SWD_PROTECT, 0, 0, 0},
    {WANT_SWD_CONFIG, SWD_BEFORE, WANT_SWD_PROTECT, WANT_SWD_KEY},
    {SPI1_CMD, 0, 0, 0},
    {SPI1_CTRL, CTRL_BEFORE, 0, 0},
    {SPI1_USER2, 0, 0, 0},
    {SPI1_W0, 0, 0, 0},
    {0x3FF4201Cu, 0x80000000u, 0, 0}, /* USER, as the ROM leaves it */
    {0x3FF4202Cu, 0, 0, 0},           /* MISO_DLEN */
};
static uint32_t s_registers_refused;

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
    if (!s_usb_stalled) {
        s_usb_in_flight = false;
    }
}

uint32_t fake_cdc_fill(void *dev, const uint8_t *buf, uint32_t len)
{
    s_usb_foreign_device |= dev != &s_usb_device;
    if (s_usb_in_flight || len == 0) {
        log_event('b');
        return 0;
    }
    if (s_usb_sent_count < USB_BYTES) {
        s_usb_sent[s_usb_sent_count] = buf[0];
    }
    s_usb_sent_count++;
    s_usb_in_flight = true;
    log_event('F');
    return 1;
}

uint32_t fake_cdc_tx_ready(void *dev)
{
    s_usb_foreign_device |= dev != &s_usb_device;
    log_event('R');
    return !s_usb_in_flight;
}

void fake_delay_us(uint32_t us)
{
    s_delay_us += us;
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

/* The ROM returns the second byte in place, in bits 15:8. */
int fake_read_statushigh(void *chip, uint32_t *status)
{
    s_foreign_chip |= chip != rom_g_rom_flashchip;
    *status = s_status & 0xFF00;
    return s_status_unreadable ? ROM_FAILED : 0;
}

int fake_enable_write(void *chip)
{
    s_foreign_chip |= chip != rom_g_rom_flashchip;
    s_write_enabled = true;
    return 0;
}

static struct locked_register *find_register(uint32_t address)
{
    for (uint32_t i = 0; i < REGISTERS; ++i) {
        if (s_registers[i].address == address && address != 0) {
            return &s_registers[i];
        }
    }
    return 0;
}

/* The flash takes a status write only after write enable; without the controller's two-byte
 * mode only the first status byte is sent. */
int fake_write_status(void *chip, uint32_t status)
{
    s_foreign_chip |= chip != rom_g_rom_flashchip;
    s_written = status;
    if (!s_write_enabled) {
        s_status_writes_refused++;
    } else if (!s_status_locked) {
        const bool two_bytes = (find_register(SPI1_CTRL)->value & SPI_WRSR_2B) != 0;
        s_status = two_bytes ? status & 0xFFFF : (s_status & 0xFF00) | (status & 0xFF);
    }
    s_write_enabled = false;
    return 0;
}

uint32_t platform_reg_read(uint32_t address)
{
    struct locked_register *r = find_register(address);
    if (r == 0) {
        s_registers_refused++;
        return 0;
    }
    return r->value;
}

void platform_reg_write(uint32_t address, uint32_t value)
{
    struct locked_register *r = find_register(address);
    if (r == 0 || (r->protect != 0 && find_register(r->protect)->value != r->key)) {
        s_registers_refused++;
        return;
    }
    r->value = value;
    if (address == SPI1_CMD && (value & SPI_CMD_USR) != 0) {
        if ((find_register(SPI1_USER2)->value & 0xFF) == 0x9F) {
            find_register(SPI1_W0)->value = s_jedec_id;
        }
        r->value = 0;
    }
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
        {"USB-OTG", 3, "FepeprpfpR"},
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
        s_usb_in_flight = false;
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

#if CHIP_HAS_USB_OTG
/* A whole answer reaches the host through the CDC layer, each byte taken after the stack was
 * served, and the flush returns only once the last transfer is done. A host that stops taking
 * bytes costs the answer a bounded time, and the next answer goes out again. */
static void check_usb_answers(void)
{
    static const uint8_t answer[] = {0xC0, 0x01, 0x08, 0xC0};
    s_uart_device[UART_DEVICE_CHANNEL_OFFSET] = USB_OTG_CHANNEL;
    line_init();
    s_usb_sent_count = 0;
    s_usb_in_flight = false;
    for (uint32_t i = 0; i < sizeof answer; ++i) {
        check("USB-OTG: byte taken", platform_line_write(answer[i]), 0);
    }
    platform_line_flush();
    check("  bytes sent", s_usb_sent_count, sizeof answer);
    bool same = s_usb_sent_count == sizeof answer;
    for (uint32_t i = 0; same && i < sizeof answer; ++i) {
        same = s_usb_sent[i] == answer[i];
    }
    check("  in order", same, 1);
    check("  last transfer done at the flush's end", s_usb_in_flight, 0);
    check("  the ROM's CDC device", s_usb_foreign_device, 0);

    s_usb_stalled = true;
    s_delay_us = 0;
    for (uint32_t i = 0; i < sizeof answer; ++i) {
        platform_line_write(answer[i]);
    }
    platform_line_flush();
    check("  stalled host: the answer's time bounded", s_delay_us <= USB_WAIT_LIMIT_US, 1);
    check("  ... yet waited for", s_delay_us > 0, 1);

    s_usb_stalled = false;
    s_usb_in_flight = false;
    s_usb_sent_count = 0;
    platform_line_write(ANSWER_BYTE);
    platform_line_write(ANSWER_BYTE);
    platform_line_flush();
    check("  the next answer goes out", s_usb_sent_count, 2);
}
#endif

static void check_attach(void)
{
    flash_init();
    check("attach with the eFuse pin word", s_attach_config, EFUSE_PINS);
    check("  not legacy", s_attach_legacy, 0);
}

#if !CHIP_HAS_ROM_UNLOCK
/* Status bits of most parts: QE 0x0200, BP0-BP2 0x001C, TB/SEC 0x0060, SRP0 0x0080, CMP 0x4000.
 * ISSI (0x9D) and Macronix (0xC2) parts: QE 0x0040, BP0-BP3 0x003C, SRWD 0x0080, one byte. */
static void check_unlock(void)
{
    static const struct {
        const char *name;
        uint32_t jedec_id, status;
        bool locked, unreadable;
        bool unlocked;
        uint32_t written, after;
    } cases[] = {
        {"nothing protected", 0x1640EF, 0x0200, false, false, true, NO_WRITE, 0x0200},
        {"block protect, quad enable kept", 0x1640EF, 0x021C, false, false, true, 0x0200, 0x0200},
        {"CMP alone", 0x1640EF, 0x4200, false, false, true, 0x0200, 0x0200},
        {"every protect bit", 0x1640EF, 0x40FC, false, false, true, 0x0000, 0x0000},
        {"ISSI, quad enable on, block protect", 0x16609D, 0x12DC, false, false, true, 0x0040,
         0x1240},
        {"Macronix, quad enable on, nothing protected", 0x1620C2, 0x0040, false, false, true,
         NO_WRITE, 0x0040},
        {"status register locked", 0x1640EF, 0x001C, true, false, false, 0x0000, 0x001C},
        {"status unreadable", 0x1640EF, 0x001C, false, true, false, NO_WRITE, 0x001C},
    };
    for (uint32_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        s_jedec_id = cases[i].jedec_id;
        s_status = cases[i].status;
        s_status_locked = cases[i].locked;
        s_status_unreadable = cases[i].unreadable;
        s_written = NO_WRITE;
        s_status_writes_refused = 0;
        trial_print(cases[i].name);
        trial_print(":\n");
        check("  unlocked", platform_flash_unlock() == PLATFORM_OK, cases[i].unlocked);
        check("  written", s_written, cases[i].written);
        check("  status after", s_status, cases[i].after);
        check("  no write without write enable", s_status_writes_refused, 0);
        check("  controller's byte count restored", find_register(SPI1_CTRL)->value, CTRL_BEFORE);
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

/* Afterwards the RTC watchdog is off and out of its flash-boot mode, every other bit kept; the
 * super watchdog (S3) feeds itself; both are locked again; nothing was written while locked. */
static void check_watchdogs(void)
{
    rtc_watchdog_disable();
    super_watchdog_auto_feed();
    check("watchdogs: writes refused", s_registers_refused, 0);
    check("  RTC watchdog CONFIG0", find_register(WANT_CONFIG0)->value,
          WDT_CONFIG0_BEFORE & ~(0x80000000u | WANT_FLASHBOOT));
    check("  locked again", find_register(WANT_PROTECT)->value != WDT_KEY, 1);
    if (WANT_SWD_CONFIG != 0) {
        check("  super watchdog feeds itself", find_register(WANT_SWD_CONFIG)->value,
              SWD_BEFORE | WANT_SWD_FEED);
        check("  ... locked again", find_register(WANT_SWD_PROTECT)->value != WANT_SWD_KEY, 1);
    }
}

void stub_main(void)
{
    check_watchdogs();
    check_channels();
#if CHIP_HAS_USB_OTG
    check_usb_answers();
#endif
    check_attach();
    check_inflate();
#if !CHIP_HAS_ROM_UNLOCK
    check_unlock();
#endif
    trial_print(s_failures ? "RESULT: FAIL\n" : "RESULT: PASS\n");
    trial_exit(s_failures ? 1 : 0);
}
