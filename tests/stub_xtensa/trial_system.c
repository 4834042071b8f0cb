/* The trial under qemu's system mode: semihosting, ring 0, the stub's own
 * entry sequence. */
#include "trial_io.h"
#include "trial_sys.h"

enum {
    SEMIHOST_EXIT = 1,
    SEMIHOST_WRITE = 4,
    STDOUT = 1,
    PS_INTLEVEL_MASK = 0xF,
    INTLEVEL_ALL_MASKED = 15,
    STACK_SLACK = 256,
};

const uint32_t trial_rom_stack_kept = 1;

extern char _stack_top[];

static volatile uint32_t s_zeroed_by_entry; /* volatile: never written, yet not known to be 0 */

/* The simulator call takes its number in a2 and its arguments in a3 to a5, and answers in a2, so
   the variables are pinned there. The memory clobber makes the compiler store a buffer's contents
   before the call reads them. */
static long simcall3(long number, long a, long b, long c)
{
    register long a2 __asm__("a2") = number;
    register long a3 __asm__("a3") = a;
    register long a4 __asm__("a4") = b;
    register long a5 __asm__("a5") = c;
    __asm__ volatile(".byte 0x00, 0x51, 0x00 /* simcall */"
                     : "+r"(a2)
                     : "r"(a3), "r"(a4), "r"(a5)
                     : "memory");
    return a2;
}

void trial_write(const char *bytes, uint32_t size)
{
    simcall3(SEMIHOST_WRITE, STDOUT, (long)bytes, (long)size);
}

void trial_exit(int status)
{
    simcall3(SEMIHOST_EXIT, status, 0, 0);
    /* Keeps the noreturn promise should the call come back. */
    for (;;) {
    }
}

static uint32_t read_ps(void)
{
    uint32_t ps;
    __asm__ volatile("rsr %0, ps" : "=r"(ps));
    return ps;
}

static uint32_t read_intenable(void)
{
    uint32_t enabled;
    __asm__ volatile("rsr %0, intenable" : "=r"(enabled));
    return enabled;
}

/* WINDOWSTART with only WINDOWBASE's bit set gives 1 here. */
static uint32_t only_current_window_live(void)
{
    /* The encoded instructions name a8 outright, so it is declared clobbered and copied out after
       each read. With base 3 only a start of 8 passes; 0xA would mean that window 1 is live too. */
    uint32_t base, start;
    __asm__ volatile(".byte 0x80, 0x48, 0x03 /* rsr a8, windowbase */\n"
                     "mov %0, a8\n"
                     ".byte 0x80, 0x49, 0x03 /* rsr a8, windowstart */\n"
                     "mov %1, a8"
                     : "=r"(base), "=r"(start)
                     :
                     : "a8");
    return start == (1u << base);
}

void trial_check_entry(trial_check_fn check)
{
    char here;
    /* The address of a local approximates the stack pointer. The depth is unsigned, so a stack
       above _stack_top wraps to a huge value and fails the limit as well. */
    uint32_t depth = (uint32_t)(_stack_top - &here);
    check("interrupts masked", read_ps() & PS_INTLEVEL_MASK, INTLEVEL_ALL_MASKED);
    check("every interrupt disabled", read_intenable(), 0);
    check("ROM windows discarded", only_current_window_live(), 1);
    check("running on the stub's stack", depth < STACK_SLACK, 1);
    check("bss zeroed", s_zeroed_by_entry, 0);
}
