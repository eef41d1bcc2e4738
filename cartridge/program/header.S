@ Cartridge header of the demo image.  Only the fields a loader needs are filled;
@ the linker script supplies the ARM9 program's placement as absolute symbols, so the
@ header always agrees with the program it describes.

    .section .header, "a"
    .ascii  "TIDEWELLDEMO"          @ 0x000 game title, 12 bytes
    .ascii  "TWDE"                  @ 0x00C game code
    .ascii  "01"                    @ 0x010 maker code
    .byte   0                       @ 0x012 unit code: Nintendo DS
    .byte   0                       @ 0x013 encryption seed select
    .byte   9                       @ 0x014 device capacity: 128 KiB << 9 = 64 MiB
    .org    0x020
    .word   __arm9_rom_offset       @ 0x020 ARM9 program: offset in the image
    .word   __arm9_entry            @ 0x024 ARM9 entry address
    .word   __arm9_load_address     @ 0x028 ARM9 load address
    .word   __arm9_size             @ 0x02C ARM9 program size in bytes
    .word   0, 0, 0, 0              @ 0x030 no ARM7 program
    .org    0x080
    .word   __rom_used_size         @ 0x080 bytes of the image in use
    .word   0x4000                  @ 0x084 header size
    .org    0x200
