@ Two small switches written by hand, because a compiler told not to build jump
@ tables never emits them: an ARM computed branch (add pc, pc, rN, lsl #2) and a
@ Thumb one (add pc, rN), each over a table of branches.  Every table slot carries a
@ function symbol so the tooling that lists entry points sees it.
@ uint32_t select_arm(uint32_t which, uint32_t value), select_thumb(the same).

    .syntax unified
    .section .text.select, "ax"

    .arm
    .global select_arm
    .type   select_arm, %function
select_arm:
    cmp     r0, #3
    addls   pc, pc, r0, lsl #2
    b       .Larm_default
    .type   select_arm_case0, %function
select_arm_case0:
    b       .Larm_add
    .type   select_arm_case1, %function
select_arm_case1:
    b       .Larm_xor
    .type   select_arm_case2, %function
select_arm_case2:
    b       .Larm_times5
    .type   select_arm_case3, %function
select_arm_case3:
    b       .Larm_sub
.Larm_add:
    add     r0, r1, #0x1100
    bx      lr
.Larm_xor:
    eor     r0, r1, r1, lsr #3
    bx      lr
.Larm_times5:
    add     r0, r1, r1, lsl #2
    bx      lr
.Larm_sub:
    sub     r0, r1, #7
    bx      lr
.Larm_default:
    mov     r0, r1
    bx      lr
    .size   select_arm, . - select_arm

    .thumb
    .global select_thumb
    .type   select_thumb, %function
    .thumb_func
select_thumb:
    cmp     r0, #3
    bhi     .Lthumb_default
    lsls    r0, r0, #1
    add     pc, r0                  @ reads as this address + 4: the first table slot
    .short  0                       @ never run: the table starts 4 bytes after the add
    .type   select_thumb_case0, %function
    .thumb_func
select_thumb_case0:
    b       .Lthumb_add
    .type   select_thumb_case1, %function
    .thumb_func
select_thumb_case1:
    b       .Lthumb_shift_xor
    .type   select_thumb_case2, %function
    .thumb_func
select_thumb_case2:
    b       .Lthumb_times13
    .type   select_thumb_case3, %function
    .thumb_func
select_thumb_case3:
    b       .Lthumb_halve
.Lthumb_add:
    adds    r0, r1, #7
    bx      lr
.Lthumb_shift_xor:
    lsls    r0, r1, #3
    eors    r0, r1
    bx      lr
.Lthumb_times13:
    movs    r0, #13
    muls    r0, r1
    bx      lr
.Lthumb_halve:
    subs    r0, r1, #1
    lsrs    r0, r0, #1
    bx      lr
.Lthumb_default:
    movs    r0, r1
    bx      lr
    .size   select_thumb, . - select_thumb
