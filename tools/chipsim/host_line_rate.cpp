// The kernel's own termios layout carries the speed as a number; it cannot share a file with
// the C library's <termios.h>.
#include "host_line_rate.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

std::uint32_t host_line_rate(int master_fd) {
    struct termios2 settings {};
    if (ioctl(master_fd, TCGETS2, &settings) != 0)
        return 0;
    return settings.c_ospeed;
}
