#include "FrameStats.h"
#include <algorithm>
#include <cmath>

namespace deess
{
FrameStats::FrameStats (double sampleRate, std::int64_t totalSamples, int columns)
    : rate (sampleRate)
    , length (std::max<std::int64_t> (totalSamples, 1))
    , columnReduction ((size_t) columns, 0.0f)
    , columnSibilant ((size_t) columns, false)
{
}

void FrameStats::PowerSums::add (const Spectrum& a, const Spectrum& b)
{
    for (size_t k = 0; k < (size_t) numBands; ++k)
    {
        in[k] += std::pow (10.0, 0.1 * a[k]);
        out[k] += std::pow (10.0, 0.1 * b[k]);
    }
    ++frames;
}

void FrameStats::add (const FrameRow& row, std::int64_t firstSample, int samples, const Spectrum* in,
                      const Spectrum* out)
{
    ++frameCount;
    sibilantCount += row.sibilant ? 1 : 0;
    largest = std::max (largest, row.reductionDb);
    if (row.reductionDb >= audibleReductionDb)
    {
        reducingSamples += samples;
        reductionTimesSamples += (double) row.reductionDb * samples;
    }
    if (in != nullptr && out != nullptr)
    {
        all.add (*in, *out);
        if (row.sibilant)
            sibilant.add (*in, *out);
    }

    // Every column the frame's stretch touches.
    const auto columns = (std::int64_t) columnReduction.size();
    const auto first = std::clamp (firstSample * columns / length, std::int64_t{0}, columns - 1);
    const auto last = std::clamp ((firstSample + samples - 1) * columns / length, first, columns - 1);
    for (auto c = first; c <= last; ++c)
    {
        columnReduction[(size_t) c] = std::max (columnReduction[(size_t) c], row.reductionDb);
        columnSibilant[(size_t) c] = columnSibilant[(size_t) c] || row.sibilant;
    }
}

float FrameStats::averageReductionDb() const noexcept
{
    return reducingSamples > 0 ? (float) (reductionTimesSamples / (double) reducingSamples) : 0.0f;
}

FrameStats::SpectrumPair FrameStats::spectrum (bool sibilantOnly) const
{
    const auto& sums = sibilantOnly ? sibilant : all;
    SpectrumPair pair;
    pair.frames = sums.frames;
    if (sums.frames == 0)
        return pair;
    for (size_t k = 0; k < (size_t) numBands; ++k)
    {
        pair.in.push_back ((float) (10.0 * std::log10 (sums.in[k] / sums.frames + 1e-20)));
        pair.out.push_back ((float) (10.0 * std::log10 (sums.out[k] / sums.frames + 1e-20)));
    }
    return pair;
}
} // namespace deess
