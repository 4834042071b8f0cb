#include "esp_loader_io.h"

/* The program replaces this with its own; a port may leave it out. */
__attribute__((weak)) void loader_port_debug_print(const char *str)
{
    (void)str;
}
