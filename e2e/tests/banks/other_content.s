@ Other code for the demo program's entry bank (0x02000000): its module is one of two for
@ that bank, and memory never holds this content.
        .syntax unified
        .arm
        mov     r0, #7
        add     r0, r0, #1
        bx      lr

        .org    0x1000, 0xde
