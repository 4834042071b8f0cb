/* The line is stdin and stdout; the end of stdin ends the program. */
#include "platform.h"
#include "sys.h"

enum { BUFFER_SIZE = 4096 };

static uint8_t s_in[BUFFER_SIZE];
static uint32_t s_in_length;
static uint32_t s_in_next;
static uint8_t s_out[BUFFER_SIZE];
static uint32_t s_out_length;

uint8_t platform_line_read(void)
{
    /* Equal indexes mean the buffer is used up. Pending output goes out first, because the read
       may block and the host could be waiting for that reply. */
    if (s_in_next == s_in_length) {
        platform_line_flush();
        long got = sys_call3(SYS_READ, FD_STDIN, (long)s_in, BUFFER_SIZE);
        if (got <= 0) {
            sys_exit(0);
        }
        s_in_length = (uint32_t)got;
        s_in_next = 0;
    }
    return s_in[s_in_next++];
}

int platform_line_write(uint8_t byte)
{
    if (s_out_length == BUFFER_SIZE) {
        platform_line_flush();
    }
    s_out[s_out_length++] = byte;
    return 0;
}

void platform_line_flush(void)
{
    uint32_t done = 0;
    while (done < s_out_length) {
        /* A write may take only part of the buffer, so the loop resumes at `done`: if 100 of 300
           bytes went out, the next call sends 200 from offset 100. */
        long wrote = sys_call3(SYS_WRITE, FD_STDOUT, (long)(s_out + done), s_out_length - done);
        if (wrote <= 0) {
            sys_exit(0);
        }
        done += (uint32_t)wrote;
    }
    s_out_length = 0;
}

uint32_t platform_line_divider(void)
{
    return registers_uart_divider();
}

bool platform_line_divider_fits(uint32_t divider16)
{
    /* Dividers count sixteenths: 16 is an integer part of 1, and the maximum is 65535. */
    enum { DIVIDER_MIN = 16, DIVIDER_MAX = 0xFFF * 16 + 0xF };
    return divider16 >= DIVIDER_MIN && divider16 <= DIVIDER_MAX;
}

void platform_line_set_divider(uint32_t divider16, uint32_t old_rate)
{
    (void)old_rate;
    /* Buffered bytes leave before the divider changes. */
    platform_line_flush();
    registers_set_uart_divider(divider16);
}
