/* Ending the program, the same on every architecture: only the system call beneath differs. */
#include "sys.h"

void sys_exit(int status)
{
    sys_call3(SYS_EXIT, status, 0, 0);
    for (;;) {
    }
}

void sys_fail(const char *message)
{
    uint32_t length = 0;
    while (message[length] != '\0') {
        ++length;
    }
    sys_call3(SYS_WRITE, FD_STDERR, (long)message, (long)length);
    sys_call3(SYS_WRITE, FD_STDERR, (long)"\n", 1);
    sys_exit(1);
}
