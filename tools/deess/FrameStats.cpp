/*
 * Accumulates per-frame results into running totals, summed band powers and a fixed set of time
 * buckets, from which averages, spectra and picture columns are worked out on request. Each added
 * frame may first coarsen the buckets so that its end fits. Columns are scaled to the length added
 * so far, so they cover the whole file only once its last frame is in.
 */
#include "FrameStats.h"
#include <algorithm>
#include <cmath>

namespace deess
{
FrameStats::FrameStats (double sampleRate, int columns)
    : rate (sampleRate)
    , columnCount (columns)
    , bucketReduction ((size_t) bucketCount, 0.0f)
    , bucketSibilant ((size_t) bucketCount, false)
{
}

void FrameStats::halveResolution()
{
    // Merging in place is sound going upwards: bucket b is written from 2b and 2b + 1, which no
    // earlier step has overwritten. Taking the maximum keeps a short peak visible at any
    // resolution.
    for (size_t b = 0; b < (size_t) bucketCount / 2; ++b)
    {
        bucketReduction[b] = std::max (bucketReduction[2 * b], bucketReduction[2 * b + 1]);
        bucketSibilant[b] = bucketSibilant[2 * b] || bucketSibilant[2 * b + 1];
    }
    std::fill (bucketReduction.begin() + bucketCount / 2, bucketReduction.end(), 0.0f);
    std::fill (bucketSibilant.begin() + bucketCount / 2, bucketSibilant.end(), false);
    samplesPerBucket *= 2;
}

void FrameStats::PowerSums::add (const Spectrum& a, const Spectrum& b)
{
    for (size_t k = 0; k < (size_t) numBands; ++k)
    {
        // Powers are summed, not decibels: 0 dB and -20 dB average to 0.505 in power, about -3 dB,
        // where averaging the decibels would give -10.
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

    // Every bucket the frame's stretch touches.
    const std::int64_t end = firstSample + samples;
    // Must come before the indexing below. At 64 samples a bucket the axis holds 524288 samples;
    // an end past that doubles the bucket to 128, and so on until it fits.
    while (end > bucketCount * samplesPerBucket)
        halveResolution();
    length = std::max (length, end);
    for (auto b = firstSample / samplesPerBucket; b <= (end - 1) / samplesPerBucket; ++b)
    {
        bucketReduction[(size_t) b] = std::max (bucketReduction[(size_t) b], row.reductionDb);
        bucketSibilant[(size_t) b] = bucketSibilant[(size_t) b] || row.sibilant;
    }
}

std::vector<float> FrameStats::reductionColumns() const
{
    std::vector<float> columns ((size_t) columnCount, 0.0f);
    for (int c = 0; c < columnCount && length > 0; ++c)
    {
        // The buckets that hold any of the column's samples.
        const auto first = c * length / columnCount / samplesPerBucket;
        // With 1000 samples, 4 columns and 64 samples a bucket, column 1 holds samples 250 to 499,
        // so buckets 3 to 7; column 0 reads bucket 3 too. The max matters when columns outnumber
        // samples: an empty column still reads one bucket.
        const auto last = std::max (first, (((std::int64_t) c + 1) * length / columnCount - 1) / samplesPerBucket);
        for (auto b = first; b <= last; ++b)
            columns[(size_t) c] = std::max (columns[(size_t) c], bucketReduction[(size_t) b]);
    }
    return columns;
}

std::vector<bool> FrameStats::sibilantColumns() const
{
    std::vector<bool> columns ((size_t) columnCount, false);
    for (int c = 0; c < columnCount && length > 0; ++c)
    {
        const auto first = c * length / columnCount / samplesPerBucket;
        const auto last = std::max (first, (((std::int64_t) c + 1) * length / columnCount - 1) / samplesPerBucket);
        for (auto b = first; b <= last; ++b)
            columns[(size_t) c] = columns[(size_t) c] || bucketSibilant[(size_t) b];
    }
    return columns;
}

float FrameStats::averageReductionDb() const noexcept
{
    // Weighted by time: 2 dB over 1000 samples and 6 dB over 3000 give 5 dB.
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
        // The 1e-20 keeps a band with no power at a finite -200 dB.
        pair.in.push_back ((float) (10.0 * std::log10 (sums.in[k] / sums.frames + 1e-20)));
        pair.out.push_back ((float) (10.0 * std::log10 (sums.out[k] / sums.frames + 1e-20)));
    }
    return pair;
}
} // namespace deess
