/* The freestanding test program's services under qemu-riscv32: its start, the check output,
 * and fixed anonymous mappings where the chip has its registers and RAM. */
#include "user.h"
#include "check.h"

enum {
    SYS_WRITE = 64,
    SYS_EXIT = 93,
    SYS_MMAP = 222,
    STDERR = 2,
    PROT_READ_WRITE = 3,
    MAP_PRIVATE_ANONYMOUS = 0x22,
    /* Makes the kernel fail on an address already in use instead of replacing what is mapped
       there. */
    MAP_FIXED_NOREPLACE = 0x100000,
    PAGE = 0x1000,
    HEX_DIGITS = 8,
};

int main(void);
void _start(void) __attribute__((noreturn));

static int s_failures;

/* Linux takes the call number in a7 and the arguments in a0 to a5, and returns the result, or a
   negative error number, in a0; hence a0 is both input and output. The memory clobber makes the
   compiler finish stores to a buffer before the call. */
static long sys6(long number, long a0, long a1, long a2, long a3, long a4, long a5)
{
    register long r_a0 __asm__("a0") = a0;
    register long r_a1 __asm__("a1") = a1;
    register long r_a2 __asm__("a2") = a2;
    register long r_a3 __asm__("a3") = a3;
    register long r_a4 __asm__("a4") = a4;
    register long r_a5 __asm__("a5") = a5;
    register long r_a7 __asm__("a7") = number;
    __asm__ volatile("ecall"
                     : "+r"(r_a0)
                     : "r"(r_a1), "r"(r_a2), "r"(r_a3), "r"(r_a4), "r"(r_a5), "r"(r_a7)
                     : "memory");
    return r_a0;
}

void check_print(const char *text)
{
    long length = 0;
    while (text[length] != '\0') {
        ++length;
    }
    sys6(SYS_WRITE, STDERR, (long)text, length, 0, 0, 0);
}

void check_print_hex(uint32_t value)
{
    char digits[2 + HEX_DIGITS + 1] = {'0', 'x'};
    for (int i = 0; i < HEX_DIGITS; ++i) {
        uint32_t digit = value >> (28 - 4 * i) & 0xF;
        digits[2 + i] = (char)(digit < 10 ? '0' + digit : 'a' + digit - 10);
    }
    digits[2 + HEX_DIGITS] = '\0';
    check_print(digits);
}

void check_failed(const char *file, int line, const char *what)
{
    char number[12];
    int at = (int)sizeof number - 1;
    number[at] = '\0';
    do {
        number[--at] = (char)('0' + line % 10);
        line /= 10;
    } while (line > 0);
    check_print(file);
    check_print(":");
    check_print(number + at);
    check_print(": check failed: ");
    check_print(what);
    ++s_failures;
}

int check_result(void)
{
    return s_failures == 0 ? 0 : 1;
}

bool user_map_page(uint32_t address)
{
    uint32_t page = address & ~(uint32_t)(PAGE - 1);
    long got = sys6(SYS_MMAP, (long)page, PAGE, PROT_READ_WRITE,
                    MAP_PRIVATE_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    /* An error such as -17 becomes 0xFFFFFFEF, which is no multiple of 0x1000 and so cannot equal
       the page. A second call for the same page returns false, as it is mapped already. */
    return (uint32_t)got == page;
}

void _start(void)
{
    sys6(SYS_EXIT, main(), 0, 0, 0, 0, 0);
    /* SYS_EXIT does not return; the loop keeps the noreturn promise for the compiler. */
    for (;;) {
    }
}
