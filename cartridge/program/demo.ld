/* The demo cartridge as one link: the header at image offset 0, then the ARM9 program,
 * linked for main RAM and stored from image offset 0x4000.  Code lives in 4 KiB banks
 * at fixed addresses, one or more sources per bank, so every function stays inside its
 * bank and the banks do not move when another bank's code changes. */
OUTPUT_FORMAT("elf32-littlearm")
OUTPUT_ARCH(arm)
ENTRY(_start)

MEMORY {
  image (r)    : ORIGIN = 0x00000000, LENGTH = 64M
  main_ram (rwx) : ORIGIN = 0x02000000, LENGTH = 4M
}

__arm9_rom_offset = 0x4000;
__arm9_load_address = ORIGIN(main_ram);

SECTIONS {
  .header 0 : { KEEP(*header.o(.header)) } > image

  .bank0 0x02000000 : AT(__arm9_rom_offset) { *entry.o(.text*) *main.o(.text*) }
  .bank1 0x02001000 : AT(__arm9_rom_offset + 0x1000) { *sort.o(.text*) *bits.o(.text*) }
  .bank2 0x02002000 : AT(__arm9_rom_offset + 0x2000) { *arith.o(.text*) *blocks.o(.text*) }
  .bank3 0x02003000 : AT(__arm9_rom_offset + 0x3000) { *text.o(.text*) *select.o(.text*) }

  /* Everything the program reads and writes, zero-initialised data included: the
   * image carries it, so nothing has to be cleared before the program starts. */
  .data 0x02004000 : AT(__arm9_rom_offset + 0x4000) {
    *(.rodata*) *(.data*) *(.bss*) *(COMMON)
    . = ALIGN(4);
  }
  __arm9_end = .;

  /DISCARD/ : { *(.comment) *(.ARM.exidx*) *(.ARM.extab*) *(.note*) }
}

__arm9_entry = _start;
__arm9_size = __arm9_end - __arm9_load_address;
__rom_used_size = __arm9_rom_offset + __arm9_size;
