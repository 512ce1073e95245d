#pragma once

#include <array>

namespace sool
{
// A forward complex FFT of 2048 points on arrays of its own, planned once by FFTW at
// construction. JUCE plans FFTW for arrays of any alignment, which rules out its vector code:
// on 64-byte-aligned arrays the same transform runs about five times faster. Running it
// allocates nothing and takes no lock, so it may run on the audio thread.
class AlignedFft
{
public:
    static constexpr int size = 2048;

    AlignedFft();
    ~AlignedFft();
    AlignedFft (const AlignedFft&) = delete;
    AlignedFft& operator= (const AlignedFft&) = delete;

    // The time signal to transform: real and imaginary parts interleaved, 2 x size floats.
    float* input() noexcept { return in.data(); }
    // The spectrum of the last perform(), interleaved like the input.
    const float* output() const noexcept { return out.data(); }

    void perform() noexcept;

private:
    alignas (64) std::array<float, 2 * size> in{};
    alignas (64) std::array<float, 2 * size> out{};
    void* plan = nullptr;
};
} // namespace sool
