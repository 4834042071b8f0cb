/* Raw Linux system calls for rv32 user mode, and the state the Linux platform files share. */
#pragma once

#include <stdint.h>

enum {
    SYS_OPENAT = 56,
    SYS_CLOSE = 57,
    SYS_READ = 63,
    SYS_WRITE = 64,
    SYS_PREAD64 = 67,
    SYS_PWRITE64 = 68,
    SYS_EXIT = 93,
    FD_STDIN = 0,
    FD_STDOUT = 1,
    FD_STDERR = 2,
    AT_FDCWD = -100,
    O_RDWR = 2,
};

enum {
    FLASH_SIZE = 0x400000,       /* the flash file's size */
    FLASH_JEDEC_ID = 0x001640EF, /* its identification: capacity code 0x16, 4 MiB */
    /* A register of this layer alone: the page program operations since start. */
    PAGE_PROGRAMS_REGISTER = 0x7FFFFFF0,
};

long sys_call3(long number, long a0, long a1, long a2);
/* pread64/pwrite64: the 64-bit offset goes in two registers, low word first. */
long sys_call5(long number, long a0, long a1, long a2, long a3, long a4);
void sys_exit(int status) __attribute__((noreturn));

/** Writes a message to stderr and exits with status 1: the test sees a broken rule at once. */
void sys_fail(const char *message) __attribute__((noreturn));

/** Emulated registers (the UART divider, the SPI controller's identification read). */
void registers_init(void);
uint32_t registers_uart_divider(void);
void registers_set_uart_divider(uint32_t divider16);

/** Opens the flash file named on the command line. */
void flash_open(const char *path);

/** Makes writes into the sector at `address` report success and change nothing, as a worn
 *  sector might, so that the core's read-back check can be seen to work. */
void flash_set_bad_sector(uint32_t address);

/** The page program operations so far: one for every 256-byte page a write touches. */
uint32_t flash_page_programs(void);
