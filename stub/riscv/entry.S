/* The ROM's MEM_END calls the entry point like `void entry(void)` on its own stack, with
 * interrupts possibly still enabled; the stub never returns there. */
    .section .text.entry, "ax"
    .globl stub_entry
stub_entry:
    csrci mstatus, 8
    li a0, 0
    j stub_start
