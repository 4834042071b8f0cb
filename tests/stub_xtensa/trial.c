/* Calls from call0 C into windowed code through the stub's trampoline and its
 * ROM thunks, run behind a windowed caller several frames deep.  Built for
 * qemu's user mode (Linux system calls) and for its system mode (semihosting,
 * ring 0, real window-exception handlers, the stub's own entry sequence). */
#include <stdint.h>

#include "platform.h"
#include "rom.h"
#include "trial_io.h"

uint32_t rom_add2(uint32_t a, uint32_t b);
uint32_t rom_args6(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f);
uint32_t rom_nest(uint32_t a, uint32_t b);
uint32_t rom_nest_rel(uint32_t a, uint32_t b);
uint32_t rom_rec(uint32_t n, uint32_t acc);
uint32_t call_checking_regs(void *thunk, uint32_t a, uint32_t b);
uint32_t spill_probe(uint32_t n);
uint32_t call_with_poisoned_word(uint32_t p, uint32_t n);
void stub_main(void) __attribute__((noreturn));

/* Forty levels are more than the register file can hold: Xtensa has at most 64 address registers
   and a windowed call takes at least four, so the deeper recursions must spill. */
enum { DEEP = 40, VICTIM_WORDS = 8, RECORD_ARGS = 6, RECORD_CALLS = 6 };

static const uint32_t RECORD_MARK = 0x5A5A0000u;

/* Elements 0 to 5 hold the arguments of the latest recorded call, and the element at RECORD_CALLS
   counts the calls. It is volatile because the code that writes it is not C the compiler can
   follow. */
extern volatile uint32_t rom_record[RECORD_ARGS + 1];
extern char w_record[];

extern uint32_t fake_rom_stack[];
extern uint32_t fake_rom_stack_end[];

static uint32_t s_failures;
static volatile uint32_t s_victim[VICTIM_WORDS];

/* A mismatch is counted and printed but does not stop the trial. stub_main turns the count into
   the verdict, so every result must come through here. */
static void check(const char *what, uint32_t got, uint32_t want)
{
    if (got != want) {
        s_failures++;
    }
    trial_print(got == want ? "ok   " : "FAIL ");
    trial_print(what);
    trial_print(" = ");
    trial_print_hex(got);
    if (got != want) {
        trial_print(" want ");
        trial_print_hex(want);
    }
    trial_print("\n");
}

/* Closed form of adding n, n-1, ... 1 to acc: for n = 30 and acc = 0 it is 30 * 31 / 2 = 465, the
   literal used by the checks below. */
static uint32_t rec_expected(uint32_t n, uint32_t acc)
{
    return acc + n * (n + 1) / 2;
}

/* Order-sensitive sum, wrapping at 32 bits. Since 31 is odd, a change to a single word always
   changes the result. */
static uint32_t rom_stack_sum(void)
{
    uint32_t sum = 0;
    for (const uint32_t *word = fake_rom_stack; word < fake_rom_stack_end; word++) {
        sum = sum * 31 + *word;
    }
    return sum;
}

static void check_calls(void)
{
    check("two arguments", rom_add2(40, 2), 42);
    /* Each argument lands in its own hex digit, the first one lowest, so a swapped or lost
       argument shows in the printed value. */
    check("six arguments in order", rom_args6(1, 2, 3, 4, 5, 6), 0x654321);
    check("nested windowed call", rom_nest(5, 6), 23);
    check("nested pc-relative call8", rom_nest_rel(5, 6), 23);
}

static void check_deep_calls(void)
{
    /* Both values stay live across every call and are folded the same way. If each recursion
       result was right, a difference at the end means a local was damaged. The depths run 0, 3,
       ... 39; n = 3 starts from 3 ^ 7 = 4 and gives 4 + 6 = 10. */
    uint32_t live = 0x1111, expected = 0x1111;
    for (uint32_t n = 0; n <= DEEP; n += 3) {
        uint32_t got = rom_rec(n, n ^ 7);
        check("recursion through every window", got, rec_expected(n, n ^ 7));
        live = live * 3 + got;
        expected = expected * 3 + rec_expected(n, n ^ 7);
    }
    check("C locals across deep calls", live, expected);
    check("a12..a15 and a1 kept, shallow", call_checking_regs((void *)rom_add2, 7, 8), 15);
    check("a12..a15 and a1 kept, deep", call_checking_regs((void *)rom_rec, 30, 0), 465);
    check("trampoline frame spilled and reloaded", spill_probe(30), 0);
    check("no spill for a shallow call", spill_probe(1) != 0, 1);
}

static void check_poisoned_caller_word(void)
{
    for (int i = 0; i < VICTIM_WORDS; i++) {
        s_victim[i] = 0xA5A5A5A5;
    }
    /* This is just past the end of s_victim. The standard Xtensa overflow handler for a call8
       frame loads a stack pointer from [a1-12] and stores four registers from 32 bytes below it,
       so following this value would overwrite words 0 to 3, the ones checked below. */
    uint32_t p = (uint32_t)&s_victim[0] + 32;
    check("deep call with a wild [a1-12]", call_with_poisoned_word(p, 30), 465);
    check("wild [a1-12] never written through",
          s_victim[0] & s_victim[1] & s_victim[2] & s_victim[3], 0xA5A5A5A5);
}

/* The stub's ROM thunks hand their C arguments to the windowed routine as the ROM's prototypes
 * order them: six words in order, the MD5 digest first, the loaded code's address. */
static void check_rom_thunks(void)
{
    /* The count is taken first because only the difference matters at the end: the five calls are
       set_params, attach, md5_finish, the byte read and run_windowed. A thunk call added here must
       raise that number. */
    uint32_t calls = rom_record[RECORD_CALLS];
    /* The result is the first argument with the mark folded in, 0x5A5A000B for 11, so an argument
       merely left in the return register does not pass. */
    check("thunk: six arguments and the result",
          (uint32_t)platform_flash_set_params(11, 12, 13, 14, 15, 16), 11 ^ RECORD_MARK);
    for (uint32_t i = 0; i < RECORD_ARGS; ++i) {
        check("  ... argument in place", rom_record[i], 11 + i);
    }
    platform_flash_attach(0xABCD, true);
    check("thunk: attach's pin word", rom_record[0], 0xABCD);
    check("  ... and legacy flag", rom_record[1], 1);
    static uint32_t context[24];
    static uint8_t digest[16];
    platform_md5_finish((platform_md5_t *)context, digest);
    check("thunk: MD5 final takes the digest first", rom_record[0], (uint32_t)digest);
    check("  ... then the context", rom_record[1], (uint32_t)context);
    uint8_t byte;
    check("thunk: byte read", (uint32_t)uart_rx_one_char(&byte), (uint32_t)&byte ^ RECORD_MARK);
    run_windowed((uint32_t)w_record);
    check("loaded code called with its address", rom_record[0], (uint32_t)w_record);
    check("every thunk reached the routine", rom_record[RECORD_CALLS] - calls, 5);
}

void stub_main(void)
{
    /* The sum must be taken before any deep call, since those are what may spill onto the ROM
       stack. */
    uint32_t rom_sum = rom_stack_sum();
    trial_check_entry(check);
    check_calls();
    check_deep_calls();
    check_poisoned_caller_word();
    check_rom_thunks();
    /* The comparison gives 1 or 0 and must equal the mode's promise. Where that promise is 0, an
       unchanged stack is the failure, because it means no ROM frame was spilled. */
    check("ROM stack kept as this entry promises", rom_stack_sum() == rom_sum,
          trial_rom_stack_kept);
    trial_print(s_failures ? "RESULT: FAIL\n" : "RESULT: PASS\n");
    trial_exit(s_failures ? 1 : 0);
}
