/* Common start of the stub: its own stack, zeroed bss, then the command core. a0 carries the
 * entry's argument on to stub_main. */
    .section .text.start, "ax"
    .globl stub_start
stub_start:
    la sp, _stack_top
    la t0, _bss_start
    la t1, _bss_end
1:
    bgeu t0, t1, 2f
    sw zero, 0(t0)
    addi t0, t0, 4
    j 1b
2:
    tail stub_main
