#include "ScalingEditor.h"
#include "kit/prefs/SharedPreferences.h"
#include <charconv>

namespace family
{
namespace
{
// The scale as the file holds it. A value edited by hand or written by another plug-in may be
// anything: what is not wholly a finite number ("big", "nan", "1.5 times") gives the default
// rather than whatever its first characters would parse to (often 0, the smallest window).
double scaleFromText (const juce::String& stored)
{
    constexpr double fallback = 1.0;
    auto text = stored.trim().toStdString();
    if (!text.empty() && text.front() == '+')
        text.erase (0, 1);
    double value = fallback;
    const auto* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars (text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end || !std::isfinite (value))
        return fallback;
    return value;
}
} // namespace

ScalingEditor::ScalingEditor (juce::AudioProcessor& plugin, std::unique_ptr<juce::Component> contentToOwn)
    : juce::AudioProcessorEditor (plugin)
    , content (std::move (contentToOwn))
{
    // A content without a size still gives a defined base size and aspect ratio.
    const int cw = juce::jmax (1, content != nullptr ? content->getWidth() : 0);
    const int ch = juce::jmax (1, content != nullptr ? content->getHeight() : 0);

    addAndMakeVisible (holder);
    if (content != nullptr)
        holder.addAndMakeVisible (*content);

    if (auto* host = dynamic_cast<IoHost*> (&plugin))
    {
        strip = std::make_unique<IoStrip> (*host);
        holder.addAndMakeVisible (*strip);
        inMeter = std::make_unique<LevelMeter> (*host, false, 58, 14);
        outMeter = std::make_unique<LevelMeter> (*host, true, 58, 14);
        holder.addAndMakeVisible (*inMeter);
        holder.addAndMakeVisible (*outMeter);
    }

    const int margin = inMeter != nullptr ? meterWidth : 0;
    baseWidth = cw + 2 * margin;
    baseHeight = ch + (strip != nullptr ? stripHeight : 0);
    holder.setSize (baseWidth, baseHeight);

    if (content != nullptr)
        content->setBounds (margin, 0, cw, ch);
    if (inMeter != nullptr)
    {
        inMeter->setBounds (0, 0, meterWidth, ch);
        outMeter->setBounds (cw + meterWidth, 0, meterWidth, ch);
    }
    if (strip != nullptr)
        strip->setBounds (0, ch, baseWidth, stripHeight);

    // The window is opaque, so that the window system keeps a plain picture of it (without an alpha
    // channel to clear and blend) and nothing behind it is painted. Its parts cover it all, but for
    // the last column and row at fractional scales, which paint() fills first.
    if (auto* host = dynamic_cast<IoHost*> (&plugin))
        edge = (host->ioDark() ? FamilyPalette::dark() : FamilyPalette::light()).backgroundLow;
    setOpaque (true);

    setResizable (true, true);
    if (auto* limits = getConstrainer())
        limits->setFixedAspectRatio ((double) baseWidth / (double) baseHeight);
    // At least one pixel: a content without a size would otherwise ask for a window of none.
    setResizeLimits (juce::jmax (1, baseWidth * 7 / 10), juce::jmax (1, baseHeight * 7 / 10), baseWidth * 5 / 2,
                     baseHeight * 5 / 2);

    const auto scale = juce::jlimit (minScale, maxScale, scaleFromText (sharedOptions()->getValue (prefs::scale, "1")));
    // Rounded half to even, like every rounding of the family.
    setSize ((int) std::nearbyint (baseWidth * scale), (int) std::nearbyint (baseHeight * scale));
}

ScalingEditor::~ScalingEditor()
{
    // Through the family's writer, which leaves alone a file it could not read.
    writeSharedPreference (prefs::scale, (double) getWidth() / (double) baseWidth);

    outMeter.reset();
    inMeter.reset();
    strip.reset();
    content.reset();
}

std::unique_ptr<juce::PropertiesFile> ScalingEditor::sharedOptions() const
{
    return openSettings (settingsOptions (prefs::folder, prefs::application));
}

void ScalingEditor::paint (juce::Graphics& g)
{
    const float s = currentScale();
    const int coveredWidth = (int) std::floor ((float) baseWidth * s);
    const int coveredHeight = (int) std::floor ((float) baseHeight * s);
    g.setColour (edge);
    g.fillRect (getLocalBounds().withLeft (coveredWidth));
    g.fillRect (getLocalBounds().withTop (coveredHeight));
}

void ScalingEditor::resized()
{
    const float s = (float) getWidth() / (float) baseWidth;
    holder.setTransform (juce::AffineTransform::scale (s, s));
    holder.setBounds (0, 0, baseWidth, baseHeight);
}
} // namespace family
