/* Core configuration for the lx106 binutils' XTENSA_GNU_CONFIG hook: binutils' own default
 * core, which has the windowed-register option, forced little-endian as the ESP32 family is.
 * Only the tests load it, to check the stub's hand-encoded windowed instructions. */
#define XTENSA_CONFIG_DEFINITION
#include "xtensa-config.h"
#undef XCHAL_HAVE_BE
#define XCHAL_HAVE_BE 0
#include "xtensa-dynconfig.h"
XTENSA_CONFIG_INSTANCE_LIST;
