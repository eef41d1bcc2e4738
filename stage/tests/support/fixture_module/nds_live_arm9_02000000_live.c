/* Exports of the hand-written fixture module. */
#include "../../../runtime/live_abi.h"

/* Both are defined in this module's dispatch file. */
extern const live_dispatch_entry g_dispatch_nds_live_arm9_02000000[];
extern const uint32_t g_dispatch_nds_live_arm9_02000000_len;

static const char bank_name[] = "nds_live_arm9_02000000";
static const char bank_hash[] = "0123456789abcdef0123";
static const char cartridge_digest[] = "da39a3ee5e6b4b0d3255bfef95601890afd80709";
static const char generation_id[] = "00112233445566778899aabbccddeeff00112233";

/* Each call fills one static structure and returns its address, so every call yields the same
   pointer. The caller gets the dispatch table and the addresses of the globals that the translated
   code uses through it. */
LIVE_MODULE_EXPORT const live_bank_info *nds_live_bank_info(void) {
    static live_bank_info info;
    info.info_word0 = 4u;
    info.info_word1 = 1u;
    info.bank_name = bank_name;
    info.bank_hash = bank_hash;
    info.cartridge_digest = cartridge_digest;
    info.info_word2 = 0xFFFF000000000000ull;
    info.dispatch = g_dispatch_nds_live_arm9_02000000;
    info.dispatch_len = g_dispatch_nds_live_arm9_02000000_len;
    info.g_cpu_addr = &g_cpu;
    info.g_busf_main_addr = &g_busf_main;
    info.g_busf_itcm_addr = &g_busf_itcm;
    info.g_runtime_cycles_addr = &g_runtime_cycles;
    return &info;
}

LIVE_MODULE_EXPORT const char *nds_live_generation_id(void) { return generation_id; }

#ifdef _WIN32
/* This Windows DLL entry point accepts every notification by returning nonzero. */
int __stdcall DllMain(void *instance, uint32_t reason, void *reserved) {
    (void)instance;
    (void)reason;
    (void)reserved;
    return 1;
}
#endif
