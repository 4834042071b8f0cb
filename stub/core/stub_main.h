/* The stub's main program: greets, then serves requests forever. */
#pragma once

/** Called by the platform's entry code with its own stack and zeroed bss. */
void stub_main(void *boot_arg) __attribute__((noreturn));
