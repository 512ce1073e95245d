#pragma once

namespace sool
{
// Natural logarithms of many floats at once, each exactly what the system's logf gives for it.
//
// glibc's logf (2.28 on) reduces x to a table entry and a short polynomial in double precision;
// on processors with AVX2 and FMA it runs a build of that code whose multiply-adds are fused.
// The same steps, four values to a vector with the same fused operations, give the same float
// for every input (checked over all 2^32 of them), several times faster than a call per value.
// Where the system's logf is another build, or a sample of inputs shows any difference, every
// value is taken by calling logf.
// out may be x itself.
void logOfEach (const float* x, float* out, int n) noexcept;

// Whether logOfEach runs the vector steps here (rather than calling logf per value).
bool logOfEachIsVectorised() noexcept;

// Where the processor has AVX-512 the steps run eight values at a time (same results); tests ask
// for the four-value ones too. Process-wide.
void allowWideLogs (bool allowed) noexcept;
} // namespace sool
