/* The trial under qemu's user mode: Linux system calls, and an entry that
 * runs in the ROM caller's window (the privileged entry sequence cannot run
 * here), so deep calls spill the ROM's frames onto its stack. */
#include "trial_io.h"
#include "trial_sys.h"

enum { SYS_EXIT = 118, SYS_WRITE = 13, STDOUT = 1 };

const uint32_t trial_rom_stack_kept = 0;

static long syscall3(long number, long a, long b, long c)
{
    register long a2 __asm__("a2") = number;
    register long a6 __asm__("a6") = a;
    register long a3 __asm__("a3") = b;
    register long a4 __asm__("a4") = c;
    __asm__ volatile("syscall" : "+r"(a2) : "r"(a6), "r"(a3), "r"(a4) : "memory");
    return a2;
}

void trial_write(const char *bytes, uint32_t size)
{
    syscall3(SYS_WRITE, STDOUT, (long)bytes, (long)size);
}

void trial_exit(int status)
{
    syscall3(SYS_EXIT, status, 0, 0);
    for (;;) {
    }
}

void trial_check_entry(trial_check_fn check)
{
    (void)check;
}
