#include "SibilanceEngine.h"

SibilanceEngine::SibilanceEngine()
{
    for (auto* values : { &spectrumIn, &spectrumOut })
        for (auto& v : *values)
            v.store (-100.0f);
    for (auto* values : { &esseWeight, &esseHeat })
        for (auto& v : *values)
            v.store (0.0f);
}

void SibilanceEngine::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    viewLowHz.store (2000.0f);
    viewHighHz.store (std::min ((float) (newSampleRate * 0.45), 16000.0f));
    autoCentreHz.store (8000.0f);
}

void SibilanceEngine::process (juce::AudioBuffer<float>&, const SibilanceSettings&) noexcept
{
}
