/* The project's test assertions for a freestanding rv32 program under qemu-riscv32 (no C
 * library): the same macros as tests/support/check.h, printing through raw system calls. */
#pragma once

#include <stdint.h>

void check_print(const char *text);
/* Prints 0x and eight digits with leading zeros, so 0x2A comes out as 0x0000002a. */
void check_print_hex(uint32_t value);
/* Prints place and text without a line end, so that CHECK_EQ can add the values on the same line;
   the macros print the newline. It counts the failure and returns, so the test goes on. */
void check_failed(const char *file, int line, const char *what);
int check_result(void);

/* The do/while (0) makes the macro one statement that takes its own semicolon, also in an if
   without braces before an else. */
#define CHECK(cond)                                                                                \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            check_failed(__FILE__, __LINE__, #cond);                                               \
            check_print("\n");                                                                     \
        }                                                                                          \
    } while (0)

/* Each argument is evaluated once, into a local, and compared as 32 bits: -1 equals 0xFFFFFFFF,
   and the upper half of a 64-bit value is dropped. */
#define CHECK_EQ(actual, expected)                                                                 \
    do {                                                                                           \
        uint32_t check_a_ = (uint32_t)(actual), check_e_ = (uint32_t)(expected);                   \
        if (check_a_ != check_e_) {                                                                \
            check_failed(__FILE__, __LINE__, #actual);                                             \
            check_print(" is ");                                                                   \
            check_print_hex(check_a_);                                                             \
            check_print(", expected ");                                                            \
            check_print_hex(check_e_);                                                             \
            check_print("\n");                                                                     \
        }                                                                                          \
    } while (0)

#define CHECK_RESULT() check_result()
