/* Process entry: the kernel's stack pointer (argc, argv) goes on as stub_main's argument. */
    .section .text.entry, "ax"
    .globl _start
_start:
    mv a0, sp
    j stub_start
