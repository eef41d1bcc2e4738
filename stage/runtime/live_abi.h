/* live_abi.h: the binary interface between stage modules and the engine.
 *
 * Every generated module carries this text, so it stays plain C that needs nothing
 * but the compiler's own <stdint.h>.  The engine includes it too, with
 * LIVE_ABI_ENGINE defined, so that both sides are compiled from one description:
 * a layout or signature that drifts on one side fails to build instead of
 * corrupting state at run time.
 *
 * Records are little-endian with 64-bit pointers; the static asserts below pin
 * every offset that a separately built program relies on.
 */
#ifndef LIVE_ABI_H
#define LIVE_ABI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#define LIVE_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define LIVE_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* Engine symbols: a Windows module binds them by name from "corehost.exe" through
 * its import table, so they are dllimport there; the engine exports them.  Native
 * shared objects resolve them from the process's global symbols. */
#if defined(_WIN32)
#if defined(LIVE_ABI_ENGINE)
#define LIVE_ENGINE_API __declspec(dllexport)
#else
#define LIVE_ENGINE_API __declspec(dllimport)
#endif
#define LIVE_MODULE_EXPORT __declspec(dllexport)
#else
#define LIVE_ENGINE_API __attribute__((visibility("default")))
#define LIVE_MODULE_EXPORT __attribute__((visibility("default")))
#endif

#define LIVE_OFFSET(type, field) __builtin_offsetof(type, field)

/* ---- records ------------------------------------------------------------ */

/* The registers as translated code sees them; the engine's object may continue
 * after these 68 bytes, but a module touches nothing beyond them. */
typedef struct cpu_state {
    uint32_t r[16]; /* r13 SP, r14 LR, r15 the next instruction to run */
    uint32_t cpsr;  /* N 31, Z 30, C 29, V 28, Q 27, T 5 */
} cpu_state;

/* One memory region that translated code may reach without an engine call. */
typedef struct bus_fast_region {
    uint8_t *data;            /* null sends every access to the slow path */
    uint8_t *write_marks;     /* one byte per region byte */
    uint32_t *page_counters;  /* one counter per 4 KiB page */
    uint32_t mask;            /* region size minus one */
} bus_fast_region;

/* Every translated function: entered at the slot named by r15, returns the
 * engine status (always a value produced by the engine, tested on 8 bits). */
typedef uint8_t live_translated_fn(void);

typedef struct live_code_range {
    uint32_t arm_addr;
    uint32_t length;
    const uint8_t *bytes; /* the code bytes in ARM9 memory order */
} live_code_range;

typedef struct live_validation_record {
    uint32_t arm_addr;              /* first address of the function */
    uint32_t length;                /* byte length of its range */
    const uint8_t *bytes;
    const live_code_range *closure; /* the module's closure, same in every record */
    uint64_t closure_len;
} live_validation_record;

typedef struct live_dispatch_entry {
    uint32_t arm_addr; /* one instruction slot */
    uint32_t thumb;    /* 0 ARM, 1 Thumb */
    live_translated_fn *fn;
    const live_validation_record *validation;
} live_dispatch_entry;

typedef struct live_bank_info {
    uint32_t info_word0; /* 4 */
    uint32_t info_word1; /* 1 */
    const char *bank_name;
    const char *bank_hash;
    const char *cartridge_digest;
    uint64_t info_word2; /* 0xFFFF000000000000 */
    const live_dispatch_entry *dispatch;
    uint32_t dispatch_len;
    uint32_t padding;    /* never written; the record is a zero-initialised static */
    cpu_state *g_cpu_addr;
    bus_fast_region *g_busf_main_addr;
    bus_fast_region *g_busf_itcm_addr;
    uint64_t *g_runtime_cycles_addr;
} live_bank_info;

/* Codes passed to runtime_trace_event and runtime_live_transfer. */
enum trace_event_kind { trace_store = 4, trace_loop_back = 5 };
enum live_transfer_kind {
    transfer_branch = 1,
    transfer_call = 2,
    transfer_exchange = 3,
    transfer_call_exchange = 4,
    transfer_call_exchange_immediate = 5,
    transfer_computed_branch = 6,
    transfer_load_pc = 8
};

LIVE_STATIC_ASSERT(sizeof(void *) == 8, "records assume 64-bit pointers");
LIVE_STATIC_ASSERT(sizeof(cpu_state) == 68, "cpu_state size");
LIVE_STATIC_ASSERT(LIVE_OFFSET(cpu_state, r) == 0x00, "cpu_state.r");
LIVE_STATIC_ASSERT(LIVE_OFFSET(cpu_state, cpsr) == 0x40, "cpu_state.cpsr");
LIVE_STATIC_ASSERT(LIVE_OFFSET(bus_fast_region, data) == 0x00, "bus_fast_region.data");
LIVE_STATIC_ASSERT(LIVE_OFFSET(bus_fast_region, write_marks) == 0x08, "bus_fast_region.write_marks");
LIVE_STATIC_ASSERT(LIVE_OFFSET(bus_fast_region, page_counters) == 0x10, "bus_fast_region.page_counters");
LIVE_STATIC_ASSERT(LIVE_OFFSET(bus_fast_region, mask) == 0x18, "bus_fast_region.mask");
LIVE_STATIC_ASSERT(sizeof(live_code_range) == 16, "live_code_range size");
LIVE_STATIC_ASSERT(LIVE_OFFSET(live_code_range, length) == 0x04, "live_code_range.length");
LIVE_STATIC_ASSERT(LIVE_OFFSET(live_code_range, bytes) == 0x08, "live_code_range.bytes");
LIVE_STATIC_ASSERT(sizeof(live_validation_record) == 32, "live_validation_record size");
LIVE_STATIC_ASSERT(LIVE_OFFSET(live_validation_record, length) == 0x04, "validation.length");
LIVE_STATIC_ASSERT(LIVE_OFFSET(live_validation_record, bytes) == 0x08, "validation.bytes");
LIVE_STATIC_ASSERT(LIVE_OFFSET(live_validation_record, closure) == 0x10, "validation.closure");
LIVE_STATIC_ASSERT(LIVE_OFFSET(live_validation_record, closure_len) == 0x18, "validation.closure_len");
LIVE_STATIC_ASSERT(sizeof(live_dispatch_entry) == 24, "live_dispatch_entry size");
LIVE_STATIC_ASSERT(LIVE_OFFSET(live_dispatch_entry, thumb) == 0x04, "dispatch.thumb");
LIVE_STATIC_ASSERT(LIVE_OFFSET(live_dispatch_entry, fn) == 0x08, "dispatch.fn");
LIVE_STATIC_ASSERT(LIVE_OFFSET(live_dispatch_entry, validation) == 0x10, "dispatch.validation");
LIVE_STATIC_ASSERT(sizeof(live_bank_info) == 88, "live_bank_info size");
LIVE_STATIC_ASSERT(LIVE_OFFSET(live_bank_info, info_word1) == 0x04, "info.info_word1");
LIVE_STATIC_ASSERT(LIVE_OFFSET(live_bank_info, bank_name) == 0x08, "info.bank_name");
LIVE_STATIC_ASSERT(LIVE_OFFSET(live_bank_info, bank_hash) == 0x10, "info.bank_hash");
LIVE_STATIC_ASSERT(LIVE_OFFSET(live_bank_info, cartridge_digest) == 0x18, "info.cartridge_digest");
LIVE_STATIC_ASSERT(LIVE_OFFSET(live_bank_info, info_word2) == 0x20, "info.info_word2");
LIVE_STATIC_ASSERT(LIVE_OFFSET(live_bank_info, dispatch) == 0x28, "info.dispatch");
LIVE_STATIC_ASSERT(LIVE_OFFSET(live_bank_info, dispatch_len) == 0x30, "info.dispatch_len");
LIVE_STATIC_ASSERT(LIVE_OFFSET(live_bank_info, padding) == 0x34, "info.padding");
LIVE_STATIC_ASSERT(LIVE_OFFSET(live_bank_info, g_cpu_addr) == 0x38, "info.g_cpu_addr");
LIVE_STATIC_ASSERT(LIVE_OFFSET(live_bank_info, g_busf_main_addr) == 0x40, "info.g_busf_main_addr");
LIVE_STATIC_ASSERT(LIVE_OFFSET(live_bank_info, g_busf_itcm_addr) == 0x48, "info.g_busf_itcm_addr");
LIVE_STATIC_ASSERT(LIVE_OFFSET(live_bank_info, g_runtime_cycles_addr) == 0x50, "info.g_runtime_cycles_addr");

/* ---- engine data objects (13) ------------------------------------------ */

LIVE_ENGINE_API extern cpu_state g_cpu;
LIVE_ENGINE_API extern bus_fast_region g_busf_itcm;
LIVE_ENGINE_API extern uint32_t g_busf_itcm_limit;   /* below it: instruction TCM */
LIVE_ENGINE_API extern bus_fast_region g_busf_dtcm;
LIVE_ENGINE_API extern uint32_t g_busf_dtcm_base;
LIVE_ENGINE_API extern uint32_t g_busf_dtcm_limit;   /* data TCM size */
LIVE_ENGINE_API extern bus_fast_region g_busf_main;
LIVE_ENGINE_API extern bus_fast_region g_busf_wram_lo;
LIVE_ENGINE_API extern bus_fast_region g_busf_wram_hi;
LIVE_ENGINE_API extern uint64_t g_insn_count;        /* slots started */
LIVE_ENGINE_API extern uint32_t g_insn_hook_armed;   /* nonzero: call runtime_insn_slow */
LIVE_ENGINE_API extern uint64_t g_runtime_cycles;    /* modules use only its address */
LIVE_ENGINE_API extern uint32_t g_runtime_deep_trace; /* nonzero: every access is slow */

/* ---- engine functions (36) ---------------------------------------------- */
/* Every argument is a 32-bit value, never a host pointer.  The 8-bit results are
 * engine answers that translated code tests on 8 bits and passes on as status. */

/* scheduling */
LIVE_ENGINE_API uint8_t runtime_should_yield(void);
LIVE_ENGINE_API uint8_t runtime_unwinding(void);
LIVE_ENGINE_API uint8_t runtime_slice_yield(void);
LIVE_ENGINE_API uint32_t runtime_insn_slow(void);

/* timing */
LIVE_ENGINE_API uint32_t runtime_code_cycles(uint32_t pc);
LIVE_ENGINE_API uint32_t runtime_mem_cycles(uint32_t address, uint32_t size, uint32_t sequential);
LIVE_ENGINE_API uint32_t arm9_refill_cycles(uint32_t target);
LIVE_ENGINE_API uint32_t runtime_mul_cycles(uint32_t rs_value, uint32_t flag_a, uint32_t flag_b);
LIVE_ENGINE_API void runtime_tick(uint32_t cycles);

/* flags and ALU */
LIVE_ENGINE_API uint32_t arm_cond_passes(uint32_t condition);
LIVE_ENGINE_API void arm_set_nz(uint32_t result);
LIVE_ENGINE_API void arm_set_nzc_logic(uint32_t result, uint32_t carry);
LIVE_ENGINE_API void arm_set_nzcv_add(uint32_t op1, uint32_t op2, uint32_t result);
LIVE_ENGINE_API void arm_set_nzcv_sub(uint32_t op1, uint32_t op2, uint32_t result);
LIVE_ENGINE_API void arm_set_nzcv_adc(uint32_t op1, uint32_t op2, uint32_t carry, uint32_t result);
LIVE_ENGINE_API void arm_set_nzcv_sbc(uint32_t op1, uint32_t op2, uint32_t carry, uint32_t result);
LIVE_ENGINE_API uint32_t runtime_clz(uint32_t value);

/* memory */
LIVE_ENGINE_API uint32_t bus_read_u8_slow(uint32_t address);
LIVE_ENGINE_API uint32_t bus_read_u16_slow(uint32_t address);
LIVE_ENGINE_API uint32_t bus_read_u32_slow(uint32_t address);
LIVE_ENGINE_API void bus_write_u8_slow(uint32_t address, uint32_t value);
LIVE_ENGINE_API void bus_write_u16_slow(uint32_t address, uint32_t value);
LIVE_ENGINE_API void bus_write_u32_slow(uint32_t address, uint32_t value);
LIVE_ENGINE_API void runtime_note_live_write(uint32_t address, uint32_t size, uint32_t old_value,
                                             uint32_t new_value);
LIVE_ENGINE_API uint32_t runtime_note_code_write(void);

/* control flow; the uint8_t results are engine status */
LIVE_ENGINE_API void runtime_call_push_return(uint32_t return_address);
LIVE_ENGINE_API uint32_t runtime_call_should_return(uint32_t pc);
LIVE_ENGINE_API uint8_t runtime_call_cancel_return(uint32_t return_address);
LIVE_ENGINE_API uint8_t runtime_dispatch(uint32_t target);
LIVE_ENGINE_API uint8_t runtime_dispatch_with_exchange(uint32_t target);
LIVE_ENGINE_API uint8_t runtime_dispatch_literal_call(uint32_t target);
LIVE_ENGINE_API uint8_t runtime_dispatch_literal_branch(uint32_t target);
LIVE_ENGINE_API uint8_t runtime_dispatch_literal_fallthrough(uint32_t target);
LIVE_ENGINE_API uint8_t runtime_dispatch_bad_entry(uint32_t pc);

/* tracing */
LIVE_ENGINE_API void runtime_trace_event(uint32_t kind, uint32_t pc, uint32_t address, uint32_t value,
                                         uint32_t size);
LIVE_ENGINE_API void runtime_live_transfer(uint32_t pc, uint32_t target, uint32_t kind);

#ifdef __cplusplus
}
#endif

#endif /* LIVE_ABI_H */
