/* Minimal assertions for the project's test programs: a failed check prints where and what,
 * and the program's exit status counts the failures. */
#pragma once

#include <stdio.h>

static int check_failures = 0;

#define CHECK(cond)                                                                                \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);               \
            ++check_failures;                                                                      \
        }                                                                                          \
    } while (0)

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

#define CHECK_RESULT() (check_failures == 0 ? 0 : 1)
