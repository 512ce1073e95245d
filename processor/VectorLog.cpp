#include "VectorLog.h"
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace sool
{
namespace
{
void logOfEachByCall (const float* x, float* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = std::log (x[i]);
}

#if defined(__x86_64__) && defined(__GLIBC__)
// glibc's logf table: [0x3f330000, 0x3fb30000) (about 0.7 to 1.4) as floats cut into 16
// intervals, and for each 1/c and ln c of a point c near its middle; then ln 2 and the
// polynomial ln (1 + r) ~ r + p2 r^2 + p1 r^3 + p0 r^4. These are the library's own values, so
// that the result is its result.
alignas (64) constexpr double inverseC[16] = {
    0x1.661ec79f8f3bep+0, 0x1.571ed4aaf883dp+0, 0x1.49539f0f010bp+0,  0x1.3c995b0b80385p+0, 0x1.30d190c8864a5p+0,
    0x1.25e227b0b8eap+0,  0x1.1bb4a4a1a343fp+0, 0x1.12358f08ae5bap+0, 0x1.0953f419900a7p+0, 0x1p+0,
    0x1.e608cfd9a47acp-1, 0x1.ca4b31f026aap-1,  0x1.b2036576afce6p-1, 0x1.9c2d163a1aa2dp-1, 0x1.886e6037841edp-1,
    0x1.767dcf5534862p-1,
};
alignas (64) constexpr double logC[16] = {
    -0x1.57bf7808caadep-2, -0x1.2bef0a7c06ddbp-2, -0x1.01eae7f513a67p-2, -0x1.b31d8a68224e9p-3, -0x1.6574f0ac07758p-3,
    -0x1.1aa2bc79c81p-3,   -0x1.a4e76ce8c0e5ep-4, -0x1.1973c5a611cccp-4, -0x1.252f438e10c1ep-5, 0x0p+0,
    0x1.aa5aa5df25984p-5,  0x1.c5e53aa362eb4p-4,  0x1.526e57720db08p-3,  0x1.bc2860d22477p-3,   0x1.1058bc8a07ee1p-2,
    0x1.4043057b6ee09p-2,
};
constexpr double ln2 = 0x1.62e42fefa39efp-1;
constexpr double poly0 = -0x1.00ea348b88334p-2, poly1 = 0x1.5575b0be00b6ap-2, poly2 = -0x1.ffffef20a4123p-2;

// Four values: x = 2^k z with z near the table's c, ln x = ln c + k ln 2 + ln (z / c), the last by
// r = z/c - 1 and a cubic. Zero, negative, subnormal, infinite, NaN and exactly 1 (where the
// library returns +0 whatever the rounding mode) go to logf itself.
__attribute__ ((target ("avx2,fma"))) void logOfEachFused (const float* x, float* out, int n) noexcept
{
    const __m128i offset = _mm_set1_epi32 (0x3f330000);
    const __m256d one = _mm256_set1_pd (1.0);
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const __m128i ix = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (x + i));
        const __m128i tmp = _mm_sub_epi32 (ix, offset);
        const __m128i index = _mm_and_si128 (_mm_srli_epi32 (tmp, 19), _mm_set1_epi32 (15));
        const __m128i k = _mm_srai_epi32 (tmp, 23);
        const __m128i iz = _mm_sub_epi32 (ix, _mm_and_si128 (tmp, _mm_set1_epi32 ((int) 0xff800000u)));

        const __m256d z = _mm256_cvtps_pd (_mm_castsi128_ps (iz));
        // (The masked form: GCC 12 warns about the plain one's own source.)
        const __m256d all = _mm256_castsi256_pd (_mm256_set1_epi64x (-1));
        const __m256d invc = _mm256_mask_i32gather_pd (_mm256_setzero_pd(), inverseC, index, all, 8);
        const __m256d logc = _mm256_mask_i32gather_pd (_mm256_setzero_pd(), logC, index, all, 8);
        const __m256d r = _mm256_fmsub_pd (z, invc, one);
        const __m256d y0 = _mm256_fmadd_pd (_mm256_cvtepi32_pd (k), _mm256_set1_pd (ln2), logc);
        const __m256d r2 = _mm256_mul_pd (r, r);
        __m256d y = _mm256_fmadd_pd (_mm256_set1_pd (poly1), r, _mm256_set1_pd (poly2));
        y = _mm256_fmadd_pd (_mm256_set1_pd (poly0), r2, y);
        y = _mm256_fmadd_pd (y, r2, _mm256_add_pd (y0, r));

        // Lanes outside the normal range, or exactly 1: (ix - 2^23) >= 0x7f000000 unsigned. They
        // are taken before anything is stored, so that out may be x itself.
        const __m128i shifted = _mm_sub_epi32 (ix, _mm_set1_epi32 (0x00800000));
        const __m128i outside = _mm_cmpgt_epi32 (_mm_xor_si128 (shifted, _mm_set1_epi32 ((int) 0x80000000u)),
                                                 _mm_set1_epi32 ((int) (0x7effffffu ^ 0x80000000u)));
        const __m128i isOne = _mm_cmpeq_epi32 (ix, _mm_set1_epi32 (0x3f800000));
        if (_mm_movemask_ps (_mm_castsi128_ps (_mm_or_si128 (outside, isOne))) != 0)
            logOfEachByCall (x + i, out + i, 4);
        else
            _mm_storeu_ps (out + i, _mm256_cvtpd_ps (y));
    }
    logOfEachByCall (x + i, out + i, n - i);
}

// The same steps eight values at a time on AVX-512, where the sixteen-entry tables fit in two
// registers each and a lookup is one permute rather than a gather.
__attribute__ ((target ("avx512f,avx512vl,avx2,fma"))) void logOfEachFusedWide (const float* x, float* out,
                                                                                int n) noexcept
{
    const __m256i offset = _mm256_set1_epi32 (0x3f330000);
    const __m512d one = _mm512_set1_pd (1.0);
    // (The masked forms throughout: GCC 12 warns about the plain ones' own source.)
    const __mmask8 all = 0xff;
    const __m512d invcLow = _mm512_load_pd (inverseC), invcHigh = _mm512_load_pd (inverseC + 8);
    const __m512d logcLow = _mm512_load_pd (logC), logcHigh = _mm512_load_pd (logC + 8);
    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        const __m256i ix = _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (x + i));
        const __m256i tmp = _mm256_sub_epi32 (ix, offset);
        const __m256i index = _mm256_and_si256 (_mm256_srli_epi32 (tmp, 19), _mm256_set1_epi32 (15));
        const __m256i k = _mm256_srai_epi32 (tmp, 23);
        const __m256i iz = _mm256_sub_epi32 (ix, _mm256_and_si256 (tmp, _mm256_set1_epi32 ((int) 0xff800000u)));

        const __m512d z = _mm512_maskz_cvtps_pd (all, _mm256_castsi256_ps (iz));
        const __m512i index64 = _mm512_maskz_cvtepu32_epi64 (all, index);
        const __m512d invc = _mm512_permutex2var_pd (invcLow, index64, invcHigh);
        const __m512d logc = _mm512_permutex2var_pd (logcLow, index64, logcHigh);
        const __m512d r = _mm512_fmsub_pd (z, invc, one);
        const __m512d y0 = _mm512_fmadd_pd (_mm512_maskz_cvtepi32_pd (all, k), _mm512_set1_pd (ln2), logc);
        const __m512d r2 = _mm512_mul_pd (r, r);
        __m512d y = _mm512_fmadd_pd (_mm512_set1_pd (poly1), r, _mm512_set1_pd (poly2));
        y = _mm512_fmadd_pd (_mm512_set1_pd (poly0), r2, y);
        y = _mm512_fmadd_pd (y, r2, _mm512_add_pd (y0, r));

        const __m256i shifted = _mm256_sub_epi32 (ix, _mm256_set1_epi32 (0x00800000));
        const __m256i outside = _mm256_cmpgt_epi32 (_mm256_xor_si256 (shifted, _mm256_set1_epi32 ((int) 0x80000000u)),
                                                    _mm256_set1_epi32 ((int) (0x7effffffu ^ 0x80000000u)));
        const __m256i isOne = _mm256_cmpeq_epi32 (ix, _mm256_set1_epi32 (0x3f800000));
        if (_mm256_movemask_ps (_mm256_castsi256_ps (_mm256_or_si256 (outside, isOne))) != 0)
            logOfEachByCall (x + i, out + i, 8);
        else
            _mm256_storeu_ps (out + i, _mm512_maskz_cvtpd_ps (all, y));
    }
    logOfEachFused (x + i, out + i, n - i);
}

// glibc picks its fused build where the processor has both AVX2 and FMA. A sample of inputs
// across the whole float range, and the values the de-esser feeds it most, must agree bit for
// bit before the vector steps are trusted (a different C library would show here).
bool agreesWithLogf (void (*kernel) (const float*, float*, int) noexcept) noexcept
{
    constexpr int count = 1024;
    float x[count], fast[count];
    std::uint32_t bits = 0x00000001u;
    for (int i = 0; i < count; ++i)
    {
        // A fixed walk over every exponent, signs and special values included.
        bits = bits * 1664525u + 1013904223u;
        std::memcpy (&x[i], &bits, sizeof bits);
    }
    for (int i = 0; i < 256; ++i)
        x[i] = 1.0e-4f + (float) i * 0.0077f; // ratios around the detector's range
    kernel (x, fast, count);
    for (int i = 0; i < count; ++i)
    {
        const float expected = std::log (x[i]);
        if (std::memcmp (&expected, &fast[i], sizeof expected) != 0 && !(std::isnan (expected) && std::isnan (fast[i])))
            return false;
    }
    return true;
}

using LogKernel = void (*) (const float*, float*, int) noexcept;

struct Kernels
{
    LogKernel narrow = logOfEachByCall, wide = nullptr;
};

Kernels pickKernels() noexcept
{
    __builtin_cpu_init();
    Kernels k;
    if (!__builtin_cpu_supports ("avx2") || !__builtin_cpu_supports ("fma") || !agreesWithLogf (logOfEachFused))
        return k;
    k.narrow = logOfEachFused;
    if (__builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512vl") &&
        agreesWithLogf (logOfEachFusedWide))
        k.wide = logOfEachFusedWide;
    return k;
}
#else
using LogKernel = void (*) (const float*, float*, int) noexcept;

struct Kernels
{
    LogKernel narrow = logOfEachByCall, wide = nullptr;
};

Kernels pickKernels() noexcept { return {}; }
#endif

// Picked on first use, whichever static initialiser that comes from.
const Kernels& kernels() noexcept
{
    static const Kernels picked = pickKernels();
    return picked;
}

std::atomic<bool> wideAllowed{true};

LogKernel kernel() noexcept
{
    const auto& k = kernels();
    return k.wide != nullptr && wideAllowed.load (std::memory_order_relaxed) ? k.wide : k.narrow;
}
} // namespace

void logOfEach (const float* x, float* out, int n) noexcept { kernel() (x, out, n); }

bool logOfEachIsVectorised() noexcept { return kernels().narrow != logOfEachByCall; }

void allowWideLogs (bool allowed) noexcept { wideAllowed.store (allowed); }
} // namespace sool
