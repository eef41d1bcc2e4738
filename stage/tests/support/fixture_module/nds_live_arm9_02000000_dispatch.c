/* Tables of the hand-written fixture module. */
#include "../../../runtime/live_abi.h"

/* These are the prototypes for the two functions defined in the module's code file, which the
   table below names. */
uint8_t nds_live_arm9_02000000_afunc_02000000(void);
uint8_t nds_live_arm9_02000000_afunc_02000010(void);

/* Code bytes as arm-none-eabi-as assembles the listing in the bank source. */
static const uint8_t g_validation_nds_live_arm9_02000000__0_bytes[12] = {
    0x01, 0x00, 0x80, 0xe0, 0x01, 0x00, 0x00, 0xeb, 0x12, 0xff, 0x2f, 0xe1};
/* These are the twelve bytes at 0x02000010 from which the second function was made; the first
   array covers 0x02000000 the same way. */
static const uint8_t g_validation_nds_live_arm9_02000000__1_bytes[12] = {
    0x01, 0x00, 0x50, 0xe2, 0xfd, 0xff, 0xff, 0x1a, 0x1e, 0xff, 0x2f, 0xe1};
/* The closure lists both code ranges, and both validation records below point to it with a count
   of 2. */
static const live_code_range g_validation_closure_nds_live_arm9_02000000_[2] = {
    {0x02000000u, 12u, g_validation_nds_live_arm9_02000000__0_bytes},
    {0x02000010u, 12u, g_validation_nds_live_arm9_02000000__1_bytes},
};
/* The fields are the start address, the length in bytes, the bytes themselves, the shared closure
   and the closure's entry count. */
static const live_validation_record g_validation_nds_live_arm9_02000000__0 = {
    0x02000000u, 12u, g_validation_nds_live_arm9_02000000__0_bytes, g_validation_closure_nds_live_arm9_02000000_, 2u};
static const live_validation_record g_validation_nds_live_arm9_02000000__1 = {
    0x02000010u, 12u, g_validation_nds_live_arm9_02000000__1_bytes, g_validation_closure_nds_live_arm9_02000000_, 2u};

/* There is one entry per slot address, each naming the function whose switch has that case and
   that function's validation record. A lookup of 0x02000014, for example, lands in the loop
   function at its branch slot. */
const live_dispatch_entry g_dispatch_nds_live_arm9_02000000[6] = {
    {0x02000000u, 0u, nds_live_arm9_02000000_afunc_02000000, &g_validation_nds_live_arm9_02000000__0},
    {0x02000004u, 0u, nds_live_arm9_02000000_afunc_02000000, &g_validation_nds_live_arm9_02000000__0},
    {0x02000008u, 0u, nds_live_arm9_02000000_afunc_02000000, &g_validation_nds_live_arm9_02000000__0},
    {0x02000010u, 0u, nds_live_arm9_02000000_afunc_02000010, &g_validation_nds_live_arm9_02000000__1},
    {0x02000014u, 0u, nds_live_arm9_02000000_afunc_02000010, &g_validation_nds_live_arm9_02000000__1},
    {0x02000018u, 0u, nds_live_arm9_02000000_afunc_02000010, &g_validation_nds_live_arm9_02000000__1},
};
/* This count must match the six entries above. */
const uint32_t g_dispatch_nds_live_arm9_02000000_len = 6u;
