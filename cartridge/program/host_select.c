/* The host build's counterparts of select.S, case for case. */
#include "demo.h"

/* Cases 0 to 3 each apply one mix; any other which returns value unchanged, as demo_main's fifth
   pass uses. */
uint32_t select_arm(uint32_t which, uint32_t value)
{
    switch (which) {
    case 0: return value + 0x1100u;
    case 1: return value ^ (value >> 3);
    case 2: return value * 5u;
    case 3: return value - 7u;
    default: return value;
    }
}

/* Same cases and default as select_arm, with other mixes. */
uint32_t select_thumb(uint32_t which, uint32_t value)
{
    switch (which) {
    case 0: return value + 7u;
    case 1: return (value << 3) ^ value;
    case 2: return value * 13u;
    case 3: return (value - 1u) >> 1;
    default: return value;
    }
}
