#pragma once

// For the few hot loops written to be vectorised: full optimisation for them
// alone (the build is -O2), and an AVX2 variant picked at load time where the
// processor has it.
#if defined(__clang__)
#define ZORVIK_VECTORIZED __attribute__((target_clones("avx2", "default")))
#elif defined(__GNUC__) && defined(__x86_64__)
#define ZORVIK_VECTORIZED __attribute__((optimize("O3"), target_clones("avx2", "default")))
#elif defined(__GNUC__)
#define ZORVIK_VECTORIZED __attribute__((optimize("O3")))
#else
#define ZORVIK_VECTORIZED
#endif

namespace zorvik::vt {

// Runs `block(first)` over [0, n) in whole blocks of B items, so that each
// is a loop of a fixed count the compiler vectorizes without a loop for the
// few items left over: the last block ends at n and may go over items the
// one before it did. Only for work that comes out the same done twice
// (stores of the same values, OR-ed reductions). Rows shorter than B take
// blocks of B/2, then B/4, down to 8, and `single` for each item under 8.
template <int B, typename Block, typename Single>
[[gnu::always_inline]] inline void overlappingBlocks(int n, Block&& block, Single&& single) {
    if constexpr (B >= 8) {
        if (n >= B) {
            int first = 0;
            for (; first + B <= n; first += B) block.template operator()<B>(first);
            if (first < n) block.template operator()<B>(n - B);
            return;
        }
        overlappingBlocks<B / 2>(n, block, single);
    } else {
        for (int i = 0; i < n; ++i) single(i);
    }
}

}  // namespace zorvik::vt
