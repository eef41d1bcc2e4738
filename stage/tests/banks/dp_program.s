@ A bank of straight-line data processing for module builds: an ARM function at the
@ bank's start and a Thumb function at +0x400, each ending in bx lr. Together they
@ use every lowered data-processing and multiply form, conditions and flags.
        .syntax unified
        .arm
arm_entry:
        mov     r0, #1
        mov     r1, #0x3F0
        add     r2, r0, r1, lsl #2
        subs    r3, r2, #0x100
        rsb     r4, r3, #0
        rsbs    r5, r4, r2, asr #3
        adds    r6, r5, r3
        adc     r7, r6, r0
        sbc     r8, r7, r1
        and     r9, r8, #0xFF00
        ands    r10, r8, r1, lsr #2
        eor     r11, r10, r9, ror #8
        orr     r12, r11, r0, lsl r0
        orrs    r12, r12, #0x80000000
        bic     r9, r12, #0xF
        mvn     r10, r9
        movs    r11, r10, lsr #31
        movs    r11, r10, asr r0
        tst     r11, #0x20000
        tst     r12, r1, lsl r0
        cmp     r3, r2
        addhi   r0, r0, #3
        addls   r0, r0, #5
        subge   r1, r1, #1
        sublt   r1, r1, #2
        mul     r2, r1, r0
        muls    r3, r2, r1
        mla     r4, r3, r2, r1
        umull   r5, r6, r4, r3
        smull   r7, r8, r5, r6
        smulbb  r9, r7, r8
        smlabb  r10, r9, r7, r8
        clz     r11, r10
        mulne   r12, r11, r10
        add     r0, r0, r1
        add     r0, r0, r2
        add     r0, r0, r3
        eor     r0, r0, r4
        add     r0, r0, r5
        eor     r0, r0, r6
        add     r0, r0, r7
        eor     r0, r0, r8
        add     r0, r0, r9
        eor     r0, r0, r10
        add     r0, r0, r11
        add     r0, r0, r12
        bx      lr

        .org    0x400
        .thumb
thumb_entry:
        movs    r0, #7
        movs    r1, #200
        lsls    r2, r1, #3
        lsrs    r3, r2, #2
        asrs    r4, r2, #1
        adds    r5, r3, r4
        subs    r6, r5, r0
        adds    r7, r6, #5
        subs    r7, r7, #3
        cmp     r7, #100
        adds    r0, #9
        subs    r1, #11
        ands    r2, r1
        eors    r3, r0
        lsls    r4, r0
        lsrs    r5, r0
        asrs    r6, r0
        adcs    r7, r1
        sbcs    r1, r2
        rors    r2, r0
        tst     r3, r4
        negs    r4, r5
        cmp     r4, r6
        orrs    r5, r6
        muls    r6, r7
        bics    r7, r0
        mvns    r0, r1
        add     r8, r1
        mov     r9, r8
        add     r1, sp, #8
        sub     sp, #0x10
        add     sp, #0x10
        adds    r0, r0, r1
        adds    r0, r0, r2
        eors    r0, r3
        adds    r0, r0, r4
        eors    r0, r5
        adds    r0, r0, r6
        eors    r0, r7
        add     r0, r9
        bx      lr

        .org    0x1000, 0xde
