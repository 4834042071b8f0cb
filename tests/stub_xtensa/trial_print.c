/* Output helpers over the mode's own write. */
#include "trial_io.h"
#include "trial_sys.h"

enum { HEX_DIGITS = 8 };

void trial_print(const char *text)
{
    const char *end = text;
    while (*end) {
        end++;
    }
    trial_write(text, (uint32_t)(end - text));
}

/* Writes ten characters, leading zeros included and no terminator: 42 becomes 0x0000002a. */
void trial_print_hex(uint32_t value)
{
    char digits[2 + HEX_DIGITS] = {'0', 'x'};
    for (int i = 0; i < HEX_DIGITS; i++) {
        /* The shift falls from 28 to 0, so the highest digit comes first. */
        uint32_t digit = (value >> (28 - 4 * i)) & 15;
        digits[2 + i] = (char)(digit < 10 ? '0' + digit : 'a' + digit - 10);
    }
    trial_write(digits, sizeof digits);
}
