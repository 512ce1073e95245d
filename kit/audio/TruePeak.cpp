#include "TruePeak.h"
#include <algorithm>
#include <cstring>

namespace family
{
namespace
{
constexpr int past = TruePeak::taps - 1;
constexpr int chunk = 256;
constexpr int maxLanes = 32;

// The filter's last phase (3) falls on the sinc's centre: its tap identityTap is exactly 1 and the
// others are the window times sin (k pi) / (k pi), about 1e-17. Its output is that sample, a
// delay, to within 1e-15 of the largest sample in reach: the sum of the others cannot move a
// float that large, and where the delayed sample is far smaller, its output is no block's
// largest value. So the peak takes the delayed sample itself rather than 32 multiply-adds.
constexpr int identityTap = 15;

// The largest true-peak value of work[past] .. work[past + count - 1]; work holds the past
// samples before them and at least maxLanes readable samples after them. Two vectors of outputs
// are computed side by side for all four phases: eight independent sums keep the multiply-add
// units busy, where one sample's 32-tap sum would wait on each add in turn. Each output still
// sums its taps from t = 0 upwards, so it rounds like the plain per-sample loop.
// m = max (m, |v|), lane by lane. (By reference: vectors wider than the default target's
// registers must not cross a function boundary by value.)
template <typename Vec>
__attribute__ ((always_inline)) inline void keepLarger (Vec& m, const Vec& v) noexcept
{
    const Vec a = v > -v ? v : -v;
    m = a > m ? a : m;
}

// acc += c h, lane by lane: plainly (a multiply, then an add) or fused (one rounding), per path.
struct PlainMultiplyAdd
{
    template <typename Vec>
    __attribute__ ((always_inline)) static void apply (Vec& acc, float c, const Vec& h) noexcept
    {
        acc += c * h;
    }
};

template <typename Vec, typename MultiplyAdd = PlainMultiplyAdd>
__attribute__ ((always_inline)) inline float peakOfChunkWith (const float* coefficients, const float* work,
                                                              int count) noexcept
{
    constexpr int width = (int) (sizeof (Vec) / sizeof (float));
    float peak = 0.0f;
    for (int j0 = 0; j0 < count; j0 += 2 * width)
    {
        Vec a0{}, a1{}, a2{}, b0{}, b1{}, b2{};
        for (int t = 0; t < TruePeak::taps; ++t)
        {
            Vec h0, h1;
            std::memcpy (&h0, work + past + j0 - t, sizeof (Vec));
            std::memcpy (&h1, work + past + j0 - t + width, sizeof (Vec));
            const float* c = coefficients + TruePeak::phases * t;
            MultiplyAdd::apply (a0, c[0], h0);
            MultiplyAdd::apply (b0, c[0], h1);
            MultiplyAdd::apply (a1, c[1], h0);
            MultiplyAdd::apply (b1, c[1], h1);
            MultiplyAdd::apply (a2, c[2], h0);
            MultiplyAdd::apply (b2, c[2], h1);
        }

        // The last phase is the sample identityTap back (see identityTap).
        Vec x0, x1, d0, d1, m0{}, m1{};
        std::memcpy (&x0, work + past + j0, sizeof (Vec));
        std::memcpy (&x1, work + past + j0 + width, sizeof (Vec));
        std::memcpy (&d0, work + past + j0 - identityTap, sizeof (Vec));
        std::memcpy (&d1, work + past + j0 - identityTap + width, sizeof (Vec));
        for (const Vec* v : {&x0, &a0, &a1, &a2, &d0})
            keepLarger (m0, *v);
        for (const Vec* v : {&x1, &b0, &b1, &b2, &d1})
            keepLarger (m1, *v);

        float m[2 * width];
        std::memcpy (m, &m0, sizeof (Vec));
        std::memcpy (m + width, &m1, sizeof (Vec));
        const int valid = std::min (2 * width, count - j0);
        for (int l = 0; l < valid; ++l)
            peak = std::max (peak, m[l]);
    }
    return peak;
}

using Float4 = float __attribute__ ((vector_size (16)));
using PeakOfChunk = float (*) (const float*, const float*, int) noexcept;

// SSE2, which every x86-64 has: 8 outputs at a time in 8 of its 16 registers.
float peakOfChunkPlain (const float* coefficients, const float* work, int count) noexcept
{
    return peakOfChunkWith<Float4> (coefficients, work, count);
}

#if defined(__x86_64__) || defined(__i386__)
using Float8 = float __attribute__ ((vector_size (32)));

// Fused, for the AVX2 and AVX-512 paths. Written as the one instruction, with the target of the
// path that uses it, so that every compiler accepts the wide registers; not forced inline (a
// function for a wider target cannot be forced into the generic template), it is inlined once
// the template has been inlined into the path's own function.
struct FusedMultiplyAdd
{
    __attribute__ ((target ("avx2,fma"))) static inline void apply (Float8& acc, float c, const Float8& h) noexcept
    {
        const Float8 cs = Float8{} + c;
        asm("vfmadd231ps %[h], %[c], %[acc]" : [acc] "+x"(acc) : [c] "x"(cs), [h] "x"(h));
    }
};

using Float16 = float __attribute__ ((vector_size (64)));

struct FusedMultiplyAdd16
{
    __attribute__ ((target ("avx512f"))) static inline void apply (Float16& acc, float c, const Float16& h) noexcept
    {
        const Float16 cs = Float16{} + c;
        asm("vfmadd231ps %[h], %[c], %[acc]" : [acc] "+v"(acc) : [c] "v"(cs), [h] "v"(h));
    }
};

// AVX2 with fused multiply-add: 16 outputs at a time, picked at start-up where the CPU has them.
__attribute__ ((target ("arch=x86-64-v3"))) float peakOfChunkWide (const float* coefficients, const float* work,
                                                                   int count) noexcept
{
    return peakOfChunkWith<Float8, FusedMultiplyAdd> (coefficients, work, count);
}

// AVX-512: 32 outputs at a time, each lane rounding exactly as the AVX2 path's.
__attribute__ ((target ("arch=x86-64-v4"))) float peakOfChunkWidest (const float* coefficients, const float* work,
                                                                     int count) noexcept
{
    return peakOfChunkWith<Float16, FusedMultiplyAdd16> (coefficients, work, count);
}

PeakOfChunk pickPeakOfChunk() noexcept
{
    __builtin_cpu_init();
    const bool wide = __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
    const bool widest = wide && __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512vl") &&
                        __builtin_cpu_supports ("avx512bw") && __builtin_cpu_supports ("avx512dq");
    return widest ? peakOfChunkWidest : (wide ? peakOfChunkWide : peakOfChunkPlain);
}
#else
PeakOfChunk pickPeakOfChunk() noexcept { return peakOfChunkPlain; }
#endif

const PeakOfChunk peakOfChunk = pickPeakOfChunk();
} // namespace

TruePeak::TruePeak() noexcept
{
    // A 127-point Blackman-windowed sinc at a quarter of the rate; element 127 stays 0.
    constexpr double pi = 3.14159265358979323846;
    for (int i = 0; i < 127; ++i)
    {
        const double x = (i - 63) * 0.25 * pi;
        const double sinc = i == 63 ? 1.0 : std::sin (x) / x;
        const double window = 0.42 - 0.5 * std::cos (2.0 * pi * i / 126.0) + 0.08 * std::cos (4.0 * pi * i / 126.0);
        coefficients[(size_t) i] = (float) (window * sinc);
    }

    // Each phase passes DC at unity, so a constant reads as itself.
    for (int p = 0; p < phases; ++p)
    {
        float sum = 0.0f;
        for (int t = 0; t < taps; ++t)
            sum += coefficients[(size_t) (phases * t + p)];
        for (int t = 0; t < taps; ++t)
            coefficients[(size_t) (phases * t + p)] /= sum;
    }
}

float TruePeak::blockPeak (const float* x, int n) noexcept
{
    if (n <= 0)
        return 0.0f;

    // The history, the chunk, then zeros that the last group of outputs may read past the end.
    float work[past + chunk + maxLanes];
    std::memcpy (work, recent.data(), sizeof (float) * past);

    float peak = 0.0f;
    while (n > 0)
    {
        const int count = std::min (n, chunk);
        std::memcpy (work + past, x, sizeof (float) * (size_t) count);
        std::fill (work + past + count, work + past + count + maxLanes, 0.0f);
        peak = std::max (peak, peakOfChunk (coefficients.data(), work, count));
        std::memmove (work, work + count, sizeof (float) * past);
        x += count;
        n -= count;
    }
    std::memcpy (recent.data(), work, sizeof (float) * past);
    return peak;
}
} // namespace family
