#include "uart_line.h"

#include "platform.h"
#include "rom.h"

#include CHIP_HEADER

enum {
    UART_CLKDIV_OFFSET = 0x14,
    UART_STATUS_OFFSET = 0x1C,
    UART_REG_UPDATE_OFFSET = 0x98,
    UART_TXFIFO_CNT_SHIFT = 16,
    CLKDIV_FRAG_SHIFT = 20,
    CLKDIV_FRAG_MASK = 0xF,
    DIVIDER_MIN = 16, /* integer part 1 */
    DIVIDER_MAX = CHIP_UART_CLKDIV_INT_MASK * 16 + CLKDIV_FRAG_MASK,
    BITS_PER_CHAR = 10,
    DRAIN_CHARS = 2, /* the shift register may still hold a character or so */
    US_PER_S = 1000000,
    REG_UPDATE_POLLS = 100000,
};

static uint8_t s_channel;

#if CHIP_HAS_USB_OTG
enum {
    USB_WAIT_US = 100000, /* the longest wait for the USB host to take a byte or a transfer */
    USB_POLL_US = 10,
    USB_TIMED_OUT = 1,
};

static bool s_usb_stalled; /* a wait of this frame ran out: drop its other bytes at once */
#endif

static volatile uint32_t *uart_reg(uint32_t offset)
{
    return (volatile uint32_t *)(uintptr_t)(CHIP_UART0_BASE + CHIP_UART_STRIDE * s_channel +
                                            offset);
}

/* With interrupts masked, the ROM's USB-OTG stack moves bytes only when it is polled. */
static void serve_usb(void)
{
#if CHIP_HAS_USB_OTG
    if (s_channel == USB_OTG_CHANNEL) {
        usb_dc_check_poll_for_interrupts();
    }
#endif
}

void line_init(void)
{
    s_channel = GetUartDevice()[UART_DEVICE_CHANNEL_OFFSET];
}

uint8_t platform_line_read(void)
{
    uint8_t byte;
    while (uart_rx_one_char(&byte) != ROM_OK) {
        serve_usb();
    }
    return byte;
}

#if CHIP_HAS_USB_OTG
/* The ROM's CDC layer sends a byte only once the BULK IN transfer before it completed, and the
 * completion is seen only when the USB stack is served: each byte goes through its fill routine,
 * serving the stack until the byte is taken. */
int platform_line_write(uint8_t byte)
{
    if (s_channel != USB_OTG_CHANNEL) {
        return uart_tx_one_char2(byte);
    }
    for (uint32_t waited_us = 0; cdc_acm_fifo_fill(rom_cdc_acm_device, &byte, 1) != 1;
         waited_us += USB_POLL_US) {
        if (s_usb_stalled || waited_us >= USB_WAIT_US) {
            s_usb_stalled = true;
            return USB_TIMED_OUT;
        }
        usb_dc_check_poll_for_interrupts();
        platform_delay_us(USB_POLL_US);
    }
    return 0;
}

/* Serves the USB stack until the last transfer is done. */
static void usb_otg_drain(void)
{
    for (uint32_t waited_us = 0;
         !s_usb_stalled && !cdc_acm_irq_tx_ready(rom_cdc_acm_device) && waited_us < USB_WAIT_US;
         waited_us += USB_POLL_US) {
        usb_dc_check_poll_for_interrupts();
        platform_delay_us(USB_POLL_US);
    }
    s_usb_stalled = false;
}
#endif

void platform_line_flush(void)
{
    serve_usb();
    uart_tx_flush(s_channel);
    serve_usb();
#if CHIP_HAS_USB_OTG
    if (s_channel == USB_OTG_CHANNEL) {
        usb_otg_drain();
    }
#endif
}

uint32_t platform_line_divider(void)
{
    if (s_channel >= UART_CHANNELS) {
        return 0;
    }
    uint32_t clkdiv = *uart_reg(UART_CLKDIV_OFFSET);
    return (clkdiv & CHIP_UART_CLKDIV_INT_MASK) * 16 +
           (clkdiv >> CLKDIV_FRAG_SHIFT & CLKDIV_FRAG_MASK);
}

bool platform_line_divider_fits(uint32_t divider16)
{
    return divider16 >= DIVIDER_MIN && divider16 <= DIVIDER_MAX;
}

void platform_line_set_divider(uint32_t divider16, uint32_t old_rate)
{
    volatile uint32_t *status = uart_reg(UART_STATUS_OFFSET);
    while ((*status >> UART_TXFIFO_CNT_SHIFT & CHIP_UART_TXFIFO_CNT_MASK) != 0) {
    }
    platform_delay_us(DRAIN_CHARS * BITS_PER_CHAR * US_PER_S / old_rate + 1);

    volatile uint32_t *clkdiv = uart_reg(UART_CLKDIV_OFFSET);
    uint32_t keep = *clkdiv & ~(CHIP_UART_CLKDIV_INT_MASK | CLKDIV_FRAG_MASK << CLKDIV_FRAG_SHIFT);
    *clkdiv = keep | divider16 >> 4 | (divider16 & CLKDIV_FRAG_MASK) << CLKDIV_FRAG_SHIFT;
#if CHIP_UART_NEEDS_REG_UPDATE
    /* These UARTs take a new divider only through the update handshake. */
    volatile uint32_t *update = uart_reg(UART_REG_UPDATE_OFFSET);
    *update = 1;
    for (uint32_t i = 0; i < REG_UPDATE_POLLS && (*update & 1) != 0; ++i) {
    }
#endif
}
