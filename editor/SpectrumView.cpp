#include "SpectrumView.h"
#include "kit/FamilyLookAndFeel.h"
#include "processor/PluginProcessor.h"
#include <cmath>

namespace
{
constexpr float labelRoom = 18.0f;    // below the plot: the frequency labels
constexpr float edgeReach = 10.0f;    // how near an edge the mouse must be to take it
constexpr float closestEdges = 1.25f; // by hand, the edges stay a third of an octave apart
// Closer to the centre than 8 % counts as the narrowest band: 2 x log2 (1.08) octaves.
constexpr float narrowestRatio = 1.08f;
constexpr float narrowestWidth = 0.22206273674964905f;

// A fractional alpha as a whole byte, nearest, 0 ... 255.
juce::uint8 alphaByte (float a) { return (juce::uint8) juce::jlimit (0, 255, juce::roundToInt (a * 255.0f)); }

// A value in the parameter's own unit, held to its range, with the host told.
void set (juce::RangedAudioParameter* param, float value)
{
    if (param != nullptr)
        param->setValueNotifyingHost (param->convertTo0to1 (value));
}

void beginGesture (juce::RangedAudioParameter* param)
{
    if (param != nullptr)
        param->beginChangeGesture();
}

void endGesture (juce::RangedAudioParameter* param)
{
    if (param != nullptr)
        param->endChangeGesture();
}

void setAsCompleteGesture (juce::RangedAudioParameter* param, float value)
{
    beginGesture (param);
    set (param, value);
    endGesture (param);
}
} // namespace

// One edge of the band for screen readers: a slider in hertz that moves the edge as a drag of it
// would (the width while Auto is on, the edge itself by hand), read as the host writes frequencies.
class SpectrumView::EdgeAccess : public juce::Component
{
public:
    EdgeAccess (SpectrumView& v, Grab e)
        : view (v)
        , edge (e)
    {
        setInterceptsMouseClicks (false, false);
        setTitle (edge == lowerEdge ? "Band lower edge" : "Band upper edge");
    }

    float edgeHz() const
    {
        const auto& dsp = view.processor.dsp;
        return edge == lowerEdge ? dsp.bandLowHz.load() : dsp.bandHighHz.load();
    }

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override
    {
        struct Value : juce::AccessibilityValueInterface
        {
            explicit Value (EdgeAccess& a)
                : access (a)
            {
            }
            bool isReadOnly() const override { return false; }
            double getCurrentValue() const override { return access.edgeHz(); }
            juce::String getCurrentValueAsString() const override
            {
                return juce::String (juce::roundToInt (access.edgeHz())) + " Hz";
            }
            void setValue (double hz) override { access.view.moveEdgeTo (access.edge, (float) hz); }
            void setValueAsString (const juce::String& text) override
            {
                setValue (text.retainCharacters ("+-.0123456789").getDoubleValue());
            }
            AccessibleValueRange getRange() const override
            {
                const auto& dsp = access.view.processor.dsp;
                return {{dsp.viewLowHz.load(), dsp.viewHighHz.load()}, 1.0};
            }
            EdgeAccess& access;
        };
        return std::make_unique<juce::AccessibilityHandler> (
            *this, juce::AccessibilityRole::slider, juce::AccessibilityActions(),
            juce::AccessibilityHandler::Interfaces (std::make_unique<Value> (*this)));
    }

private:
    SpectrumView& view;
    const Grab edge;
};

SpectrumView::SpectrumView (SoolAudioProcessor& p)
    : processor (p)
    , lowParam (p.parameters.getParameter (ParamId::lowFreq))
    , highParam (p.parameters.getParameter (ParamId::highFreq))
    , widthParam (p.parameters.getParameter (ParamId::width))
    , autoParam (p.parameters.getParameter (ParamId::autoBand))
    , lowerAccess (std::make_unique<EdgeAccess> (*this, lowerEdge))
    , upperAccess (std::make_unique<EdgeAccess> (*this, upperEdge))
{
    smoothedIn.fill (-100.0f);
    smoothedOut.fill (-100.0f);
    setTitle ("Band");
    // The two edges are the view's own parts for a screen reader.
    setFocusContainerType (FocusContainerType::focusContainer);
    addAndMakeVisible (*lowerAccess);
    addAndMakeVisible (*upperAccess);
}

SpectrumView::~SpectrumView()
{
    // Closed in the middle of a drag, the view gets no mouse-up: end what the host was told began.
    release();
}

void SpectrumView::resized()
{
    lowerAccess->setBounds (getLocalBounds());
    upperAccess->setBounds (getLocalBounds());
}

float SpectrumView::xOf (float hz) const noexcept
{
    const float lo = processor.dsp.viewLowHz.load(), hi = processor.dsp.viewHighHz.load();
    return juce::jlimit (0.0f, 1.0f, std::log (hz / lo) / std::log (hi / lo)) * (float) getWidth();
}

float SpectrumView::hzAt (float x) const noexcept
{
    const float lo = processor.dsp.viewLowHz.load(), hi = processor.dsp.viewHighHz.load();
    return lo * std::pow (hi / lo, juce::jlimit (0.0f, 1.0f, x / (float) juce::jmax (1, getWidth())));
}

SpectrumView::Grab SpectrumView::zoneAt (float x) const noexcept
{
    const float xl = xOf (processor.dsp.bandLowHz.load()), xh = xOf (processor.dsp.bandHighHz.load());
    const float dl = std::abs (x - xl), dh = std::abs (x - xh);
    // The nearer edge wins; on a tie, the lower one.
    if (dl < edgeReach && dh >= dl)
        return lowerEdge;
    if (dh < edgeReach)
        return upperEdge;
    if (xl < x && x < xh)
        return middle;
    return nothing;
}

bool SpectrumView::autoOn() const noexcept { return raw (ParamId::autoBand) > 0.5f; }

float SpectrumView::raw (const char* id) const noexcept
{
    auto* value = processor.parameters.getRawParameterValue (id);
    return value != nullptr ? value->load() : 0.0f;
}

void SpectrumView::grabAt (float x) { take (zoneAt (x), x); }

void SpectrumView::take (Grab what, float x)
{
    release();
    grab = what;
    if (grab == nothing)
        return;

    const float bandLow = processor.dsp.bandLowHz.load(), bandHigh = processor.dsp.bandHighHz.load();
    const bool takeOver = autoOn() && grab == middle;
    if (autoOn() && !takeOver)
    {
        widthDrag = true;
        grabCentreHz = std::sqrt (bandLow * bandHigh);
        // The band is built around the tracked centre, then kept within what the filters serve
        // (above 1500 Hz, below 0.45 times the rate, a major third wide at least). Where an edge was
        // moved there, as at 22.05 or 32 kHz, the middle shown is not the centre, and taking it
        // would make the width jump at the first touch.
        const double top = 0.45 * processor.getSampleRate();
        if (bandLow <= 1500.5f || bandHigh <= 1.2501f * bandLow || (top > 0.0 && bandHigh >= 0.999 * top))
            grabCentreHz = processor.dsp.autoCentreHz.load();
        beginGesture (widthParam);
        return;
    }

    // One gesture per edge for the whole drag, the take-over included, so the host keeps one undo
    // step for it.
    widthDrag = false;
    beginGesture (lowParam);
    beginGesture (highParam);
    if (takeOver)
    {
        // Taking over by hand starts from the band Auto had found, so nothing jumps.
        set (lowParam, bandLow);
        set (highParam, bandHigh);
        setAsCompleteGesture (autoParam, 0.0f);
    }
    grabLowHz = raw (ParamId::lowFreq);
    grabHighHz = raw (ParamId::highFreq);
    grabX = x;
}

void SpectrumView::dragToHz (float f)
{
    if (grab == nothing)
        return;

    if (widthDrag)
    {
        const float r = grab == lowerEdge ? grabCentreHz / f : f / grabCentreHz;
        set (widthParam, r < narrowestRatio ? narrowestWidth : 2.0f * std::log2 (juce::jmin (r, 2.0f)));
    }
    else if (grab == lowerEdge)
    {
        set (lowParam, juce::jmin (f, grabHighHz / closestEdges));
    }
    else if (grab == upperEdge)
    {
        set (highParam, juce::jmax (f, grabLowHz * closestEdges));
    }
    else
    {
        // The band keeps its width in octaves as it moves.
        const float r = f / hzAt (grabX);
        set (lowParam, grabLowHz * r);
        set (highParam, grabHighHz * r);
    }
}

void SpectrumView::release()
{
    if (grab == nothing)
        return;
    if (widthDrag)
    {
        endGesture (widthParam);
    }
    else
    {
        endGesture (lowParam);
        endGesture (highParam);
    }
    grab = nothing;
    widthDrag = false;
}

void SpectrumView::moveEdgeTo (Grab edge, float hz)
{
    if (edge != lowerEdge && edge != upperEdge)
        return;
    release();
    // Taken by name, so that it is this edge however near the other one lies.
    const auto& dsp = processor.dsp;
    take (edge, xOf (edge == lowerEdge ? dsp.bandLowHz.load() : dsp.bandHighHz.load()));
    dragToHz (hz);
    release();
}

void SpectrumView::backToAuto() { setAsCompleteGesture (autoParam, 1.0f); }

juce::String SpectrumView::bandText() const
{
    return juce::String (juce::roundToInt (processor.dsp.bandLowHz.load())) + " Hz to " +
           juce::String (juce::roundToInt (processor.dsp.bandHighHz.load())) + " Hz, " +
           (autoOn() ? "set by Auto" : "set by hand");
}

void SpectrumView::mouseMove (const juce::MouseEvent& e)
{
    switch (zoneAt (e.position.x))
    {
        case lowerEdge:
        case upperEdge:
            setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
            break;
        case middle:
            setMouseCursor (juce::MouseCursor::DraggingHandCursor);
            break;
        case nothing:
            setMouseCursor (juce::MouseCursor::NormalCursor);
            break;
    }
}

void SpectrumView::mouseDown (const juce::MouseEvent& e) { grabAt (e.position.x); }

void SpectrumView::mouseDrag (const juce::MouseEvent& e)
{
    if (grab != nothing)
        dragToHz (hzAt (e.position.x));
}

void SpectrumView::mouseUp (const juce::MouseEvent&) { release(); }

void SpectrumView::mouseDoubleClick (const juce::MouseEvent&) { backToAuto(); }

void SpectrumView::paint (juce::Graphics& g)
{
    const auto& p = familyPalette (*this);
    const auto& dsp = processor.dsp;
    const juce::Rectangle<float> area (0.0f, 0.0f, (float) getWidth(),
                                       juce::jmax (0.0f, (float) getHeight() - labelRoom));
    const float bottom = area.getBottom();
    const float bandLow = dsp.bandLowHz.load(), bandHigh = dsp.bandHighHz.load();
    const float xl = xOf (bandLow), xh = xOf (bandHigh);
    const float bw = area.getWidth() / (float) numBands;
    const float lo = dsp.viewLowHz.load(), hi = dsp.viewHighHz.load();
    const bool autoBand = autoOn();
    auto centreHz = [lo, hi] (int k) { return sool::SpectrumAnalyser::bandCentreHz (k, lo, hi); };

    // The glow over the spectrum: heights 0 ... 1 per analysis band, faded from top to bottom.
    auto glow = [&] (const std::array<float, numBands>& heights, float topAlpha, float bottomAlpha)
    {
        const float top = bottom - 0.85f * area.getHeight();
        juce::Path outline;
        outline.startNewSubPath (area.getX(), bottom);
        for (int k = 0; k < numBands; ++k)
            outline.lineTo (area.getX() + ((float) k + 0.5f) * bw,
                            bottom - 0.85f * area.getHeight() * heights[(size_t) k]);
        outline.lineTo (area.getRight(), bottom);
        outline.closeSubPath();
        g.setGradientFill (juce::ColourGradient (p.accent.withAlpha (alphaByte (topAlpha)), 0.0f, top,
                                                 p.accent.withAlpha (alphaByte (bottomAlpha)), 0.0f, bottom, false));
        g.fillPath (outline.createPathWithRoundedCorners (1.6f * bw));
    };

    {
        juce::Graphics::ScopedSaveState clipped (g);
        juce::Path clip;
        clip.addRoundedRectangle (area, 10.0f);
        g.reduceClipRegion (clip);

        g.setColour (p.track.withAlpha ((juce::uint8) 0x66));
        g.fillRect (area);

        // The band: brighter in "Band" mode the more it takes out, and while the guide points at it.
        const bool bandMode = raw (ParamId::mode) <= 0.5f;
        const float tint =
            bandMode ? 0.07f + 0.2f * juce::jmin (1.0f, dsp.reductionDb.load() / 8.0f) + (guideKind != 0 ? 0.12f : 0.0f)
                     : 0.03f;
        g.setColour (p.accent.withAlpha (alphaByte (tint)));
        g.fillRect (juce::Rectangle<float>::leftTopRightBottom (xl, area.getY(), juce::jmax (xl, xh), bottom));

        // Where this voice's esses are, scaled to the strongest above 4 kHz.
        std::array<float, numBands> heights{};
        float wmax = 0.0f, wmin = 1.0f;
        for (int k = 0; k < numBands; ++k)
            if (centreHz (k) >= 4000.0f)
            {
                const float w = dsp.esseWeight[(size_t) k].load (std::memory_order_relaxed);
                wmax = juce::jmax (wmax, w);
                wmin = juce::jmin (wmin, w);
            }

        int hottest = -1;
        if (wmax > 0.2f)
        {
            const float span = juce::jmax (0.05f, wmax - 0.8f * wmin);
            float best = 0.0f;
            for (int k = 0; k < numBands; ++k)
            {
                if (centreHz (k) < 4000.0f)
                    continue;
                const float v = (dsp.esseWeight[(size_t) k].load (std::memory_order_relaxed) - 0.8f * wmin) / span;
                const float s = v < 0.0f ? 0.0f : std::pow (juce::jmin (v, 1.0f), 1.7f);
                if (s >= 0.03f)
                    heights[(size_t) k] = s;
                if (s > best)
                {
                    best = s;
                    hottest = k;
                }
            }
        }
        glow (heights, 0.3f, 0.04f);

        std::array<float, numBands> heat{};
        for (size_t k = 0; k < (size_t) numBands; ++k)
        {
            const float h = dsp.esseHeat[k].load (std::memory_order_relaxed);
            heat[k] = h >= 0.04f ? std::pow (h, 1.1f) : 0.0f;
        }
        glow (heat, 0.5f, 0.08f);

        hottestHz = 0.0f;
        if (hottest >= 0)
        {
            const float hx = area.getX() + ((float) hottest + 0.5f) * bw;
            juce::Path marker;
            marker.addTriangle (hx - 5.0f, area.getY(), hx + 5.0f, area.getY(), hx, area.getY() + 7.0f);
            g.setColour (p.accent);
            g.fillPath (marker);
            hottestX = hx;
            hottestHz = centreHz (hottest);
        }

        // The spectra: the top of the picture is topDb, the bottom 50 dB below.
        auto curve = [&] (const std::array<float, numBands>& levels)
        {
            std::array<juce::Point<float>, numBands> pts;
            for (int k = 0; k < numBands; ++k)
            {
                const float n = juce::jlimit (0.0f, 1.0f, (levels[(size_t) k] - (topDb - 50.0f)) / 50.0f);
                pts[(size_t) k] = {area.getX() + ((float) k + 0.5f) / (float) numBands * area.getWidth(),
                                   bottom - 1.0f - 0.88f * area.getHeight() * n};
            }
            juce::Path path;
            path.startNewSubPath (area.getX(), pts[0].y);
            path.lineTo (pts[0]);
            for (size_t k = 1; k < (size_t) numBands; ++k)
                path.quadraticTo (pts[k - 1], (pts[k - 1] + pts[k]) * 0.5f);
            path.lineTo (pts[numBands - 1]);
            path.lineTo (area.getRight(), pts[numBands - 1].y);
            return path;
        };
        auto closedDown = [&] (juce::Path path)
        {
            path.lineTo (area.getRight(), bottom);
            path.lineTo (area.getX(), bottom);
            path.closeSubPath();
            return path;
        };

        const auto in = curve (smoothedIn);
        g.setColour (p.textDim.withAlpha ((juce::uint8) 0x33));
        g.fillPath (closedDown (in));
        g.setColour (p.textDim.withAlpha ((juce::uint8) 0x8c));
        g.strokePath (in, juce::PathStrokeType (1.2f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

        const auto out = curve (smoothedOut);
        g.setGradientFill (juce::ColourGradient (p.accent.withAlpha ((juce::uint8) 0x73), 0.0f,
                                                 area.getY() + 0.1f * area.getHeight(),
                                                 p.accent.withAlpha ((juce::uint8) 0x08), 0.0f, bottom, false));
        g.fillPath (closedDown (out));
        const bool showingLevel = guideKind == 2;
        const float outAlpha =
            showingLevel ? (guideLevel < 0.0f ? 0.2f : 0.2f + 0.8f * juce::jmin (guideLevel, 1.0f)) : 1.0f;
        g.setColour (p.accent.withAlpha (alphaByte (outAlpha)));
        g.strokePath (out, juce::PathStrokeType (showingLevel ? 3.2f : 1.8f, juce::PathStrokeType::curved,
                                                 juce::PathStrokeType::rounded));

        if (!hasSignal)
        {
            g.setColour (p.textDim);
            g.setFont (familyFont (12.0f, true));
            g.drawText ("play some audio", area, juce::Justification::centred, true);
        }
    }

    const auto smallFont = familyFont (10.5f, false);
    if (hottestHz > 0.0f)
    {
        g.setColour (p.textDim);
        g.setFont (smallFont);
        const float x =
            juce::jmax (area.getX() + 2.0f, juce::jmin (hottestX - 60.0f, area.getX() + area.getWidth() - 122.0f));
        g.drawText ("hottest esses " + juce::String (hottestHz / 1000.0f, 1) + "k",
                    juce::Rectangle<float> (x, bottom - 16.0f, 120.0f, 13.0f), juce::Justification::centred, true);
    }

    g.setColour (p.textDim);
    g.setFont (smallFont);
    for (const auto& [hz, label] : {std::pair{3000.0f, "3k"}, std::pair{4000.0f, "4k"}, std::pair{6000.0f, "6k"},
                                    std::pair{8000.0f, "8k"}, std::pair{12000.0f, "12k"}})
        if (lo <= hz && hz < hi)
            g.drawText (label, juce::Rectangle<float> (xOf (hz) - 14.0f, bottom + 3.0f, 28.0f, 14.0f),
                        juce::Justification::centred, true);

    // The edges with their pills: dim while Auto places them, accent once they are set by hand.
    pillShadow.setColour (family::shadowColour (p, 0.15f, 0.5f));
    for (const bool lower : {true, false})
    {
        const float x = lower ? xl : xh;
        g.setColour (p.text.withAlpha ((juce::uint8) 0x8c));
        g.fillRect (juce::Rectangle<float> (x - 0.5f, area.getY(), 1.0f, area.getHeight()));

        float pillX = lower ? xl - 43.0f : xh + 3.0f;
        if (pillX < area.getX() + 2.0f)
            pillX = area.getX() + 2.0f;
        if (pillX + 40.0f > area.getRight() - 2.0f)
            pillX = area.getRight() - 2.0f - 40.0f;
        const juce::Rectangle<float> pill (pillX, area.getY() + 5.0f, 40.0f, 20.0f);
        juce::Path pillPath;
        pillPath.addRoundedRectangle (pill, 10.0f);
        pillShadow.drawForPath (g, pillPath);
        g.setColour (p.thumb);
        g.fillPath (pillPath);
        g.setColour (autoBand ? p.textDim : p.accent);
        g.setFont (familyFont (11.0f, false));
        g.drawText (juce::String ((lower ? bandLow : bandHigh) / 1000.0f, 1) + "k", pill, juce::Justification::centred,
                    true);
    }

    if (guideKind != 0 && guideText.isNotEmpty())
    {
        if (guideKind == 1)
        {
            g.setColour (p.accent);
            g.drawLine (xl, area.getY(), xl, bottom, 2.6f);
            g.drawLine (xh, area.getY(), xh, bottom, 2.6f);
        }
        const auto font = smallFont.withExtraKerningFactor (0.05f);
        const float boxWidth = font.getStringWidthFloat (guideText) + 12.0f;
        float x = (xl + xh) * 0.5f - boxWidth * 0.5f;
        if (x < area.getX() + 4.0f)
            x = area.getX() + 4.0f;
        else
            x = juce::jmin (x, area.getX() + area.getWidth() - boxWidth - 4.0f);
        const juce::Rectangle<float> box (x, area.getY() + 36.5f, boxWidth, 15.0f);
        g.setColour (p.panel.withAlpha ((juce::uint8) 0xeb));
        g.fillRoundedRectangle (box, 7.5f);
        g.setColour (p.accent);
        g.setFont (font);
        g.drawText (guideText, box, juce::Justification::centred, true);
    }
}

std::unique_ptr<juce::AccessibilityHandler> SpectrumView::createAccessibilityHandler()
{
    struct Value : juce::AccessibilityTextValueInterface
    {
        explicit Value (SpectrumView& v)
            : view (v)
        {
        }
        bool isReadOnly() const override { return true; }
        juce::String getCurrentValueAsString() const override { return view.bandText(); }
        void setValueAsString (const juce::String&) override {}
        SpectrumView& view;
    };
    // A press does what a double-click does: the band goes back to Auto.
    return std::make_unique<juce::AccessibilityHandler> (
        *this, juce::AccessibilityRole::group,
        juce::AccessibilityActions().addAction (juce::AccessibilityActionType::press, [this] { backToAuto(); }),
        juce::AccessibilityHandler::Interfaces (std::make_unique<Value> (*this)));
}
