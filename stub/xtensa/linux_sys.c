/* The Linux-user layer's system calls under qemu-xtensa. sys.h names the calls by their rv32
 * numbers and argument order; here each becomes its Xtensa counterpart. */
#include "sys.h"

enum {
    XTENSA_OPEN = 8,
    XTENSA_CLOSE = 9,
    XTENSA_READ = 12,
    XTENSA_WRITE = 13,
    XTENSA_PREAD64 = 30,
    XTENSA_PWRITE64 = 31,
    XTENSA_EXIT = 118,
    XTENSA_UNKNOWN = -1,
    ENOSYS = 38,
};

static long xtensa_number(long number)
{
    switch (number) {
    case SYS_CLOSE: return XTENSA_CLOSE;
    case SYS_READ: return XTENSA_READ;
    case SYS_WRITE: return XTENSA_WRITE;
    case SYS_PREAD64: return XTENSA_PREAD64;
    case SYS_PWRITE64: return XTENSA_PWRITE64;
    case SYS_EXIT: return XTENSA_EXIT;
    default: return XTENSA_UNKNOWN;
    }
}

/* Arguments go in a6, a3, a4, a5, a8, a9; the result comes back in a2. */
static long xtensa_syscall(long number, long a, long b, long c, long d, long e, long f)
{
    register long a2 __asm__("a2") = number;
    register long a6 __asm__("a6") = a;
    register long a3 __asm__("a3") = b;
    register long a4 __asm__("a4") = c;
    register long a5 __asm__("a5") = d;
    register long a8 __asm__("a8") = e;
    register long a9 __asm__("a9") = f;
    __asm__ volatile("syscall"
                     : "+r"(a2)
                     : "r"(a6), "r"(a3), "r"(a4), "r"(a5), "r"(a8), "r"(a9)
                     : "memory");
    return a2;
}

/* openat relative to the working directory is open. */
long sys_call3(long number, long a0, long a1, long a2)
{
    if (number == SYS_OPENAT && a0 == AT_FDCWD) {
        return xtensa_syscall(XTENSA_OPEN, a1, a2, 0, 0, 0, 0);
    }
    long xtensa = xtensa_number(number);
    return xtensa == XTENSA_UNKNOWN ? -ENOSYS : xtensa_syscall(xtensa, a0, a1, a2, 0, 0, 0);
}

/* The 64-bit offset of pread64/pwrite64 goes in an aligned register pair, after a pad slot. */
long sys_call5(long number, long a0, long a1, long a2, long a3, long a4)
{
    long xtensa = xtensa_number(number);
    return xtensa == XTENSA_UNKNOWN ? -ENOSYS : xtensa_syscall(xtensa, a0, a1, a2, 0, a3, a4);
}
