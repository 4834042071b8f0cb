/* What the windowed-call trial needs from the mode it runs in. */
#ifndef TRIAL_IO_H
#define TRIAL_IO_H

#include <stdint.h>

typedef void (*trial_check_fn)(const char *what, uint32_t got, uint32_t want);

/* Whether this mode's entry keeps the ROM's windows from being spilled. */
extern const uint32_t trial_rom_stack_kept;

void trial_print(const char *text);
void trial_print_hex(uint32_t value);
void trial_exit(int status) __attribute__((noreturn));
/* Checks the processor state the entry sequence promised (where it can be seen). */
void trial_check_entry(trial_check_fn check);

#endif
