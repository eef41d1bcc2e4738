@ Program entry: the engine calls it with a return address in lr and a stack in sp.
@ It keeps lr on the stack (with r4, so the stack stays 8-byte aligned), runs the
@ demo and returns its result in r0 by popping the return address into pc.

    .syntax unified
    .arm
    .section .text.entry, "ax"
    .global _start
    .type   _start, %function
_start:
    push    {r4, lr}
    bl      demo_main
    pop     {r4, pc}
    .size   _start, . - _start
