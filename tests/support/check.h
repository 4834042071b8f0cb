/* Minimal assertions for the project's test programs: a failed check prints where and what,
 * and the program's exit status counts the failures. */
#pragma once

#include <stddef.h>
#include <stdio.h>

/* Being static, the count belongs to one source file: CHECK_RESULT sees only the failures of the
   file it is used in. */
static int check_failures = 0;

/* The condition is evaluated once, and a failure does not leave the function, so code after it
   must still cope, for example with a file that did not open. The do-while wrapper makes the macro
   one statement, usable in an unbraced if with an else. */
#define CHECK(cond)                                                                                \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);               \
            ++check_failures;                                                                      \
        }                                                                                          \
    } while (0)

/* Each side is evaluated once and widened to long long, so mixed signedness compares by value: an
   int -1 does not equal a uint32_t 0xFFFFFFFF. Fractions are dropped by the conversion, so 1.5
   would equal 1. */
#define CHECK_EQ(actual, expected)                                                                 \
    do {                                                                                           \
        long long check_a_ = (long long)(actual), check_e_ = (long long)(expected);                \
        if (check_a_ != check_e_) {                                                                \
            fprintf(stderr, "%s:%d: %s is %lld (0x%llx), expected %lld (0x%llx)\n", __FILE__,      \
                    __LINE__, #actual, check_a_, (unsigned long long)check_a_, check_e_,           \
                    (unsigned long long)check_e_);                                                 \
            ++check_failures;                                                                      \
        }                                                                                          \
    } while (0)

/* Whether `actual_size` bytes at `actual` are the `expected_size` bytes at `expected`; a
 * difference prints the sizes or the first byte that differs. */
static inline void check_bytes_at(const char* file, int line, const char* what, const void* actual,
                                  size_t actual_size, const void* expected, size_t expected_size)
{
    const unsigned char* a = (const unsigned char*)actual;
    const unsigned char* e = (const unsigned char*)expected;
    /* Sizes are settled first so the loop can use one bound for both buffers. Two empty buffers
       match even when the pointers are null; a null `actual` with a size is reported instead of
       read. */
    if (actual_size != expected_size || (actual_size != 0 && a == NULL)) {
        fprintf(stderr, "%s:%d: %s holds %llu bytes%s, expected %llu\n", file, line, what,
                (unsigned long long)actual_size, a == NULL ? " (none there)" : "",
                (unsigned long long)expected_size);
        ++check_failures;
        return;
    }
    for (size_t i = 0; i < actual_size; ++i) {
        if (a[i] != e[i]) {
            fprintf(stderr, "%s:%d: %s byte %llu is 0x%02x, expected 0x%02x\n", file, line, what,
                    (unsigned long long)i, a[i], e[i]);
            ++check_failures;
            /* Stopping here means one call adds at most one failure. */
            return;
        }
    }
}

#define CHECK_BYTES(actual, actual_size, expected, expected_size)                                  \
    check_bytes_at(__FILE__, __LINE__, #actual, actual, actual_size, expected, expected_size)

/* Gives 1 for however many failures: POSIX keeps only the low eight bits of an exit status, so a
   raw count of 256 would read as success. */
#define CHECK_RESULT() (check_failures == 0 ? 0 : 1)
