/* alu.h: register-specified shifts of the barrel shifter.
 *
 * The amount is the low byte of Rs.  *carry enters holding the current carry and
 * leaves holding the shifter carry, which only flag-setting logic operations use.
 * Most banks use none of them, hence `unused`. */

__attribute__((unused)) static inline uint32_t shift_lsl_by_reg(uint32_t v, uint32_t a, uint32_t *carry)
{
    if (a == 0u) return v;
    if (a < 32u) { *carry = (v >> (32u - a)) & 1u; return v << a; }
    *carry = a == 32u ? (v & 1u) : 0u;
    return 0u;
}

__attribute__((unused)) static inline uint32_t shift_lsr_by_reg(uint32_t v, uint32_t a, uint32_t *carry)
{
    if (a == 0u) return v;
    if (a < 32u) { *carry = (v >> (a - 1u)) & 1u; return v >> a; }
    *carry = a == 32u ? (v >> 31) : 0u;
    return 0u;
}

__attribute__((unused)) static inline uint32_t shift_asr_by_reg(uint32_t v, uint32_t a, uint32_t *carry)
{
    if (a == 0u) return v;
    if (a < 32u) { *carry = (v >> (a - 1u)) & 1u; return (uint32_t)((int32_t)v >> a); }
    *carry = v >> 31;
    return (v >> 31) ? 0xFFFFFFFFu : 0u;
}

__attribute__((unused)) static inline uint32_t shift_ror_by_reg(uint32_t v, uint32_t a, uint32_t *carry)
{
    uint32_t n;
    if (a == 0u) return v;
    n = a & 31u;
    if (n != 0u) v = (v >> n) | (v << (32u - n));
    *carry = v >> 31;
    return v;
}
