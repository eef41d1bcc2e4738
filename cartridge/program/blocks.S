@ uint32_t block_fold(uint32_t *dst, const uint32_t *src, uint32_t pairs)
@ For every pair of source words, dst receives their sum and their difference; then
@ every word of dst is folded into the result with its low halfword and its sign-extended
@ top byte, and the result is stored back over the first words.  Written by hand for the
@ block transfers without writeback and the post-indexed loads and stores, which the
@ compiler does not emit once it is told not to combine increments with accesses.
@ host_blocks.c holds the same steps in C for the host build.

    .syntax unified
    .arm
    .section .text.blocks, "ax"
    .global block_fold
    .type   block_fold, %function
block_fold:
    push    {r4, r5, r6, r7, r8, lr}
    mov     r8, #0                  @ the result
    movs    r7, r2                  @ pairs left
    beq     .Ldone
    mov     r6, r0                  @ dst, kept for the later passes
.Lpair:
    ldmia   r1, {r3, r4}
    add     r1, r1, #8
    add     r5, r3, r4
    sub     r12, r3, r4
    stmia   r0, {r5, r12}
    add     r0, r0, #8
    subs    r7, r7, #1
    bne     .Lpair
    mov     r0, r6
    mov     r7, r2, lsl #1          @ words written
.Lfold:
    ldr     r3, [r0], #4
    ldrh    r4, [r0, #-4]           @ the word's low halfword
    ldrsb   r5, [r0, #-1]           @ its top byte, sign-extended
    add     r8, r8, r3
    eor     r8, r8, r4, lsl #3
    add     r8, r8, r5
    subs    r7, r7, #1
    bne     .Lfold
    cmp     r2, #2
    bcc     .Ldone
    ldmib   r6, {r3, r4}            @ dst[1] and dst[2]
    add     r8, r8, r3
    sub     r8, r8, r4
    str     r8, [r6], #4            @ dst[0]
    strh    r8, [r6], #2            @ the low halfword of dst[1]
    strb    r8, [r6]                @ the third byte of dst[1]
.Ldone:
    mov     r0, r8
    pop     {r4, r5, r6, r7, r8, pc}
    .size   block_fold, . - block_fold
