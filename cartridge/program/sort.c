/*
 * Sorts words into ascending order by insertion sort, computes a naive recursive Fibonacci, and
 * sums signed halfwords and bytes.
 */
#include "demo.h"

void sort_words(uint32_t *words, uint32_t count)
{
    for (uint32_t i = 1; i < count; i++) {
        uint32_t value = words[i];
        uint32_t j = i;
        while (j > 0 && words[j - 1] > value) {
            words[j] = words[j - 1];
            j--;
        }
        words[j] = value;
    }
}

uint32_t fib(uint32_t n)
{
    if (n < 2)
        return n;
    /* The recursion is exponential, so fib(14) = 377 takes many nested calls and exercises the
       stack. */
    return fib(n - 1) + fib(n - 2);
}

uint32_t sum_signed_halves(const int16_t *halves, const int8_t *bytes, uint32_t count)
{
    int32_t sum = 0;
    for (uint32_t i = 0; i < count; i++)
        sum += halves[i] * 3 - bytes[i];
    return (uint32_t)sum;
}
