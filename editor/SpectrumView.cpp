#include "SpectrumView.h"
#include "kit/Backdrop.h"
#include "kit/FamilyLookAndFeel.h"
#include "kit/RepaintAcross.h"
#include "kit/RunFill.h"
#include "processor/PluginProcessor.h"
#include <cmath>
#include <cstring>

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
        const auto band = view.bandNow();
        return edge == lowerEdge ? band.lowHz : band.highHz;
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
    shown = pictureNow();
    // It draws what lies under it itself (its backdrop), so its owner is not painted there.
    setOpaque (true);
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

namespace
{
// Where a frequency sits on a log axis from lo to hi that is `width` long. A view whose top is not
// above its bottom (rates below about 4.4 kHz) puts everything at its left end.
float axisX (float hz, float lo, float hi, float width) noexcept
{
    const float t = std::log (hz / lo) / std::log (hi / lo);
    if (!(hi > lo) || !(t > 0.0f))
        return 0.0f;
    return juce::jmin (t, 1.0f) * width;
}
} // namespace

float SpectrumView::xOf (float hz) const noexcept
{
    return axisX (hz, processor.dsp.viewLowHz.load(), processor.dsp.viewHighHz.load(), (float) getWidth());
}

float SpectrumView::hzAt (float x) const noexcept
{
    const float lo = processor.dsp.viewLowHz.load(), hi = processor.dsp.viewHighHz.load();
    if (!(hi > lo))
        return lo;
    return lo * std::pow (hi / lo, juce::jlimit (0.0f, 1.0f, x / (float) juce::jmax (1, getWidth())));
}

BandEdges SpectrumView::bandNow() const noexcept
{
    SibilanceSettings settings;
    settings.autoBand = autoOn();
    settings.width = raw (ParamId::width);
    settings.lowFreq = raw (ParamId::lowFreq);
    settings.highFreq = raw (ParamId::highFreq);
    const auto& dsp = processor.dsp;
    return SibilanceEngine::settledBand (settings, dsp.autoCentreHz.load(), std::exp2 (0.5f * settings.width),
                                         dsp.preparedRate.load());
}

SpectrumView::Grab SpectrumView::zoneAt (float x) const noexcept
{
    const auto band = bandNow();
    const float xl = xOf (band.lowHz), xh = xOf (band.highHz);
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
    grabX = x;
}

void SpectrumView::startDrag (bool exactEdge)
{
    dragging = true;
    const auto band = bandNow();
    const bool takeOver = autoOn() && grab == middle;
    if (autoOn() && !takeOver)
    {
        widthDrag = true;
        // The band is built around the tracked centre.
        grabCentreHz = processor.dsp.autoCentreHz.load();
        grabWidth = raw (ParamId::width);
        // An edge that was cut (at 1500 Hz, at 0.45 times the rate, or to keep the band a major
        // third wide), or that lies beyond the view and is drawn at its end, is not shown where the
        // width puts it: set by its position, the width would jump at the first touch. Such an edge
        // changes the width by as much as the mouse moves.
        const float edgeHz = grab == lowerEdge ? band.lowHz : band.highHz;
        const bool cut = grab == lowerEdge ? !(band.lowHz == band.wantedLowHz) : !(band.highHz == band.wantedHighHz);
        const bool inView = processor.dsp.viewLowHz.load() <= edgeHz && edgeHz <= processor.dsp.viewHighHz.load();
        widthByMove = (cut || !inView) && !exactEdge;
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
        set (lowParam, band.lowHz);
        set (highParam, band.highHz);
        setAsCompleteGesture (autoParam, 0.0f);
    }
    grabLowHz = raw (ParamId::lowFreq);
    grabHighHz = raw (ParamId::highFreq);
}

void SpectrumView::dragToHz (float f)
{
    if (grab == nothing)
        return;
    if (!dragging)
        startDrag (false);

    if (widthDrag && widthByMove)
    {
        // Outwards widens: up for the upper edge, down for the lower one.
        const float moved = std::log2 (f / hzAt (grabX));
        set (widthParam, grabWidth + 2.0f * (grab == upperEdge ? moved : -moved));
    }
    else if (widthDrag)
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
    if (dragging)
    {
        if (widthDrag)
        {
            endGesture (widthParam);
        }
        else
        {
            endGesture (lowParam);
            endGesture (highParam);
        }
    }
    grab = nothing;
    dragging = false;
    widthDrag = false;
    widthByMove = false;
}

void SpectrumView::moveEdgeTo (Grab edge, float hz)
{
    if (edge != lowerEdge && edge != upperEdge)
        return;
    // Taken by name, so that it is this edge however near the other one lies; the width is set
    // where it puts the edge at that frequency.
    const auto band = bandNow();
    take (edge, xOf (edge == lowerEdge ? band.lowHz : band.highHz));
    startDrag (true);
    dragToHz (hz);
    release();
}

void SpectrumView::backToAuto() { setAsCompleteGesture (autoParam, 1.0f); }

juce::String SpectrumView::bandText() const
{
    const auto band = bandNow();
    return juce::String (juce::roundToInt (band.lowHz)) + " Hz to " + juce::String (juce::roundToInt (band.highHz)) +
           " Hz, " + (autoOn() ? "set by Auto" : "set by hand");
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
    // Until the mouse has moved a few pixels (or been held a moment) a press is a click, maybe the
    // first of a double-click, and changes nothing.
    if (grab != nothing && (dragging || e.mouseWasDraggedSinceMouseDown()))
        dragToHz (hzAt (e.position.x));
}

void SpectrumView::mouseUp (const juce::MouseEvent&) { release(); }

void SpectrumView::mouseDoubleClick (const juce::MouseEvent&) { backToAuto(); }

SpectrumView::Picture SpectrumView::pictureNow() const
{
    Picture picture;
    picture.in = smoothedIn;
    picture.out = smoothedOut;
    const auto& dsp = processor.dsp;
    for (size_t k = 0; k < (size_t) numBands; ++k)
    {
        picture.weight[k] = dsp.esseWeight[k].load (std::memory_order_relaxed);
        picture.heat[k] = dsp.esseHeat[k].load (std::memory_order_relaxed);
    }
    picture.topDb = topDb;
    picture.hasSignal = hasSignal;
    picture.guideKind = guideKind;
    picture.guideLevel = guideLevel;
    picture.guideText = guideText;
    picture.autoBand = autoOn();
    picture.bandMode = raw (ParamId::mode) <= 0.5f;
    // The reduction tints the band only in "Band"; elsewhere its changes draw nothing.
    picture.reductionDb = picture.bandMode ? reductionDb : 0.0f;
    const auto band = bandNow();
    picture.lowHz = band.lowHz;
    picture.highHz = band.highHz;
    picture.viewLowHz = dsp.viewLowHz.load();
    picture.viewHighHz = dsp.viewHighHz.load();
    return picture;
}

SpectrumView::Shapes SpectrumView::shapesOf (const Picture& pic) const
{
    Shapes shapes;
    const float plotHeight = juce::jmax (0.0f, (float) getHeight() - labelRoom);
    const float lo = pic.viewLowHz, hi = pic.viewHighHz;
    auto centreHz = [lo, hi] (int k) { return sool::SpectrumAnalyser::bandCentreHz (k, lo, hi); };

    // The ess weights scaled to the strongest above 4 kHz; the strongest is the hottest band.
    float wmax = 0.0f, wmin = 1.0f;
    for (int k = 0; k < numBands; ++k)
        if (centreHz (k) >= 4000.0f)
        {
            wmax = juce::jmax (wmax, pic.weight[(size_t) k]);
            wmin = juce::jmin (wmin, pic.weight[(size_t) k]);
        }
    if (wmax > 0.2f)
    {
        const float span = juce::jmax (0.05f, wmax - 0.8f * wmin);
        float best = 0.0f;
        for (int k = 0; k < numBands; ++k)
        {
            if (centreHz (k) < 4000.0f)
                continue;
            const float v = (pic.weight[(size_t) k] - 0.8f * wmin) / span;
            const float s = v < 0.0f ? 0.0f : std::pow (juce::jmin (v, 1.0f), 1.7f);
            if (s >= 0.03f)
                shapes.glow[(size_t) k] = s;
            if (s > best)
            {
                best = s;
                shapes.hottest = k;
            }
        }
    }
    for (size_t k = 0; k < (size_t) numBands; ++k)
    {
        const float h = pic.heat[k];
        shapes.heat[k] = h >= 0.04f ? std::pow (h, 1.1f) : 0.0f;
    }

    // The spectra: the top of the picture is topDb, the bottom 50 dB below.
    for (size_t k = 0; k < (size_t) numBands; ++k)
    {
        auto y = [&] (float level)
        {
            const float n = juce::jlimit (0.0f, 1.0f, (level - (pic.topDb - 50.0f)) / 50.0f);
            return plotHeight - 1.0f - 0.88f * plotHeight * n;
        };
        shapes.inY[k] = y (pic.in[k]);
        shapes.outY[k] = y (pic.out[k]);
    }
    return shapes;
}

void SpectrumView::refresh()
{
    auto picture = pictureNow();
    if (picture == shown)
        return;
    // The plot whole: the spectra and the glow move all along while a voice plays, and JUCE pays
    // for the shapes it fills wherever they are cut, so painting it in parts costs more, not less.
    // The frequency labels below it change only with the view's range.
    const bool rangeChanged = picture.viewLowHz != shown.viewLowHz || picture.viewHighHz != shown.viewHighHz;
    shown = std::move (picture);
    if (rangeChanged)
        family::repaintAcross (*this);
    else
        family::repaintAcross (*this, getLocalBounds().withHeight (
                                          (int) std::ceil (juce::jmax (0.0f, (float) getHeight() - labelRoom))));
}

void SpectrumView::paint (juce::Graphics& g)
{
    const auto& p = familyPalette (*this);
    const auto& pic = shown;
    const juce::Rectangle<float> area (0.0f, 0.0f, (float) getWidth(),
                                       juce::jmax (0.0f, (float) getHeight() - labelRoom));
    const float bottom = area.getBottom();
    const float bandLow = pic.lowHz, bandHigh = pic.highHz;
    const float lo = pic.viewLowHz, hi = pic.viewHighHz;
    auto xAt = [&] (float hz) { return axisX (hz, lo, hi, (float) getWidth()); };
    const float xl = xAt (bandLow), xh = xAt (bandHigh);
    const float bw = area.getWidth() / (float) numBands;
    const bool autoBand = pic.autoBand;
    auto centreHz = [lo, hi] (int k) { return sool::SpectrumAnalyser::bandCentreHz (k, lo, hi); };

    // The plot's layers, bottom to top: each a shape and how it is filled. They are drawn within
    // the plot's rounded rectangle, the straight middle under plain rectangular clips (which JUCE
    // fills far faster than one shaped like the rectangle) and each rounded corner under a clip of
    // its own.
    Layers layers;
    layers.reserve (10);
    const float strokeAccuracy = g.getInternalContext().getPhysicalPixelScaleFactor();
    auto fill = [&layers] (juce::Path shape, juce::FillType how) { layers.emplace_back (std::move (shape), how); };
    auto stroke = [&] (const juce::Path& line, const juce::PathStrokeType& type, juce::Colour colour)
    {
        juce::Path outline;
        type.createStrokedPath (outline, line, {}, strokeAccuracy);
        fill (std::move (outline), colour);
    };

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
        fill (outline.createPathWithRoundedCorners (1.6f * bw),
              juce::ColourGradient (p.accent.withAlpha (alphaByte (topAlpha)), 0.0f, top,
                                    p.accent.withAlpha (alphaByte (bottomAlpha)), 0.0f, bottom, false));
    };

    const auto smallFont = familyFont (10.5f, false);

    // Under the moving parts: the card the view lies on, the plot's tint and the frequency labels
    // (below the plot, where nothing else is drawn). They change with the theme, the size and the
    // view's range only.
    using family::Backdrop;
    const auto key = Backdrop::keyOf ({p.background.getARGB(), p.backgroundLow.getARGB(), p.panel.getARGB(),
                                       p.track.getARGB(), p.textDim.getARGB(), Backdrop::bitsOf (lo),
                                       Backdrop::bitsOf (hi), getX(), getY(), getWidth(), getHeight()});
    auto paintBackdrop = [&] (juce::Graphics& b)
    {
        family::paintOwnersPicture (b, *this);
        {
            juce::Graphics::ScopedSaveState clipped (b);
            juce::Path clip;
            clip.addRoundedRectangle (area, 10.0f);
            b.reduceClipRegion (clip);
            b.setColour (p.track.withAlpha ((juce::uint8) 0x66));
            b.fillRect (area);
        }
        b.setColour (p.textDim);
        b.setFont (smallFont);
        for (const auto& [hz, label] : {std::pair{3000.0f, "3k"}, std::pair{4000.0f, "4k"}, std::pair{6000.0f, "6k"},
                                        std::pair{8000.0f, "8k"}, std::pair{12000.0f, "12k"}})
            if (lo <= hz && hz < hi)
                b.drawText (label, juce::Rectangle<float> (xAt (hz) - 14.0f, bottom + 3.0f, 28.0f, 14.0f),
                            juce::Justification::centred, true);
    };
    // Where the view lies on whole pixels of the window at a whole scale, the backdrop and the
    // plot's layers are put together in a picture of those pixels (the layers filled a run at a
    // time, as JUCE would fill them there) and shown in one copy; elsewhere JUCE draws them.
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto origin = ownFills ? wholePixelOrigin (scale) : std::nullopt;
    const juce::Image* kept = origin ? backdrop.keep (scale, *this, key, paintBackdrop) : nullptr;
    if (kept != nullptr && kept->getFormat() != juce::Image::RGB)
    {
        Backdrop::drawPixels (g, *kept, scale);
        kept = nullptr;
    }
    else if (kept == nullptr)
        backdrop.draw (g, *this, key, paintBackdrop);

    {

        // The band: brighter in "Band" mode the more it takes out, and while the guide points at it.
        const float tint = pic.bandMode ? 0.07f + 0.2f * juce::jmin (1.0f, pic.reductionDb / 8.0f) +
                                              (pic.guideKind != 0 ? 0.12f : 0.0f)
                                        : 0.03f;
        {
            juce::Path band;
            band.addRectangle (
                juce::Rectangle<float>::leftTopRightBottom (xl, area.getY(), juce::jmax (xl, xh), bottom));
            fill (std::move (band), p.accent.withAlpha (alphaByte (tint)));
        }
        // Where this voice's esses are, scaled to the strongest above 4 kHz, and how hot they are.
        const auto shapes = shapesOf (pic);
        const int hottest = shapes.hottest;
        glow (shapes.glow, 0.3f, 0.04f);
        glow (shapes.heat, 0.5f, 0.08f);

        hottestHz = 0.0f;
        if (hottest >= 0)
        {
            const float hx = area.getX() + ((float) hottest + 0.5f) * bw;
            juce::Path marker;
            marker.addTriangle (hx - 5.0f, area.getY(), hx + 5.0f, area.getY(), hx, area.getY() + 7.0f);
            fill (std::move (marker), p.accent);
            hottestX = hx;
            hottestHz = centreHz (hottest);
        }

        // The spectra: the top of the picture is topDb, the bottom 50 dB below.
        auto curve = [&] (const std::array<float, numBands>& heights)
        {
            std::array<juce::Point<float>, numBands> pts;
            for (int k = 0; k < numBands; ++k)
                pts[(size_t) k] = {area.getX() + ((float) k + 0.5f) / (float) numBands * area.getWidth(),
                                   heights[(size_t) k]};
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

        const auto in = curve (shapes.inY);
        fill (closedDown (in), p.textDim.withAlpha ((juce::uint8) 0x33));
        stroke (in, juce::PathStrokeType (1.2f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt),
                p.textDim.withAlpha ((juce::uint8) 0x8c));

        const auto out = curve (shapes.outY);
        fill (closedDown (out), juce::ColourGradient (p.accent.withAlpha ((juce::uint8) 0x73), 0.0f,
                                                      area.getY() + 0.1f * area.getHeight(),
                                                      p.accent.withAlpha ((juce::uint8) 0x08), 0.0f, bottom, false));
        const bool showingLevel = pic.guideKind == 2;
        const float outAlpha =
            showingLevel ? (pic.guideLevel < 0.0f ? 0.2f : 0.2f + 0.8f * juce::jmin (pic.guideLevel, 1.0f)) : 1.0f;
        stroke (out,
                juce::PathStrokeType (showingLevel ? 3.2f : 1.8f, juce::PathStrokeType::curved,
                                      juce::PathStrokeType::rounded),
                p.accent.withAlpha (alphaByte (outAlpha)));

        const juce::Rectangle<int> plot (0, 0, getWidth(), (int) area.getHeight());
        constexpr int corner = 10;
        const std::array<juce::Rectangle<int>, 4> corners{
            plot.withSize (corner, corner), plot.withLeft (plot.getRight() - corner).withHeight (corner),
            plot.withTop (plot.getBottom() - corner).withWidth (corner),
            plot.withLeft (plot.getRight() - corner).withTop (plot.getBottom() - corner)};
        juce::Path rounded;
        rounded.addRoundedRectangle (area, (float) corner);
        if (kept != nullptr)
        {
            composeFrame (*kept, *origin, scale, layers, plot, corners, rounded);
            Backdrop::drawPixels (g, frame, scale);
        }
        else
        {
            auto drawLayers = [&]
            {
                for (const auto& [shape, how] : layers)
                {
                    g.setFillType (how);
                    g.fillPath (shape);
                }
            };
            {
                juce::Graphics::ScopedSaveState clipped (g);
                juce::RectangleList<int> straight (plot.reduced (corner, 0));
                straight.add (plot.reduced (0, corner));
                if (g.reduceClipRegion (straight))
                    drawLayers();
            }
            for (const auto& square : corners)
            {
                juce::Graphics::ScopedSaveState clipped (g);
                if (g.reduceClipRegion (square) && g.reduceClipRegion (rounded))
                    drawLayers();
            }
        }
        if (!pic.hasSignal)
        {
            juce::Graphics::ScopedSaveState clipped (g);
            juce::RectangleList<int> straight (plot.reduced (corner, 0));
            straight.add (plot.reduced (0, corner));
            g.reduceClipRegion (straight);
            g.setColour (p.textDim);
            g.setFont (familyFont (12.0f, true));
            g.drawText ("play some audio", area, juce::Justification::centred, true);
        }
    }

    if (hottestHz > 0.0f)
    {
        g.setColour (p.textDim);
        g.setFont (smallFont);
        const float x =
            juce::jmax (area.getX() + 2.0f, juce::jmin (hottestX - 60.0f, area.getX() + area.getWidth() - 122.0f));
        g.drawText ("hottest esses " + juce::String (hottestHz / 1000.0f, 1) + "k",
                    juce::Rectangle<float> (x, bottom - 16.0f, 120.0f, 13.0f), juce::Justification::centred, true);
    }

    // The edges with their pills: dim while Auto places them, accent once they are set by hand.
    for (const bool lower : {true, false})
    {
        const float edgeX = lower ? xl : xh;
        // As a path: JUCE fills a plain rectangle at a fraction of a pixel a little differently
        // where the part being painted is a single row high.
        juce::Path line;
        line.addRectangle (edgeX - 0.5f, area.getY(), 1.0f, area.getHeight());
        g.setColour (p.text.withAlpha ((juce::uint8) 0x8c));
        g.fillPath (line);

        float pillX = lower ? xl - 43.0f : xh + 3.0f;
        if (pillX < area.getX() + 2.0f)
            pillX = area.getX() + 2.0f;
        if (pillX + 40.0f > area.getRight() - 2.0f)
            pillX = area.getRight() - 2.0f - 40.0f;
        const juce::Rectangle<float> pill (pillX, area.getY() + 5.0f, 40.0f, 20.0f);
        juce::Path pillPath;
        pillPath.addRoundedRectangle (pill, 10.0f);
        auto& shadow = lower ? lowerPillShadow : upperPillShadow;
        shadow.setColour (family::shadowColour (p, 0.15f, 0.5f));
        shadow.drawForPath (g, pillPath);
        g.setColour (p.thumb);
        g.fillPath (pillPath);
        g.setColour (autoBand ? p.textDim : p.accent);
        g.setFont (familyFont (11.0f, false));
        g.drawText (juce::String ((lower ? bandLow : bandHigh) / 1000.0f, 1) + "k", pill, juce::Justification::centred,
                    true);
    }

    if (pic.guideKind != 0 && pic.guideText.isNotEmpty())
    {
        if (pic.guideKind == 1)
        {
            g.setColour (p.accent);
            g.drawLine (xl, area.getY(), xl, bottom, 2.6f);
            g.drawLine (xh, area.getY(), xh, bottom, 2.6f);
        }
        const auto font = smallFont.withExtraKerningFactor (0.05f);
        const float boxWidth = font.getStringWidthFloat (pic.guideText) + 12.0f;
        float boxX = (xl + xh) * 0.5f - boxWidth * 0.5f;
        if (boxX < area.getX() + 4.0f)
            boxX = area.getX() + 4.0f;
        else
            boxX = juce::jmin (boxX, area.getX() + area.getWidth() - boxWidth - 4.0f);
        const juce::Rectangle<float> box (boxX, area.getY() + 36.5f, boxWidth, 15.0f);
        g.setColour (p.panel.withAlpha ((juce::uint8) 0xeb));
        g.fillRoundedRectangle (box, 7.5f);
        g.setColour (p.accent);
        g.setFont (font);
        g.drawText (pic.guideText, box, juce::Justification::centred, true);
    }
}

namespace
{
// A shape as the straight pieces JUCE's edge tables take from it, in the window's pixels:
// flattened once, where each table made from the shape would flatten its curves again, and
// handed to a table as only the pieces that reach its rows (the others add nothing to it).
class FlatShape
{
public:
    FlatShape (const juce::Path& shape, const juce::AffineTransform& toWindow)
        : nonZero (shape.isUsingNonZeroWinding())
    {
        juce::PathFlatteningIterator piece (shape, toWindow);
        while (piece.next())
            pieces.emplace_back (piece.x1, piece.y1, piece.x2, piece.y2);
    }

    // What juce::EdgeTable (bounds, shape, toWindow) would hold.
    juce::EdgeTable tableWithin (juce::Rectangle<int> bounds) const
    {
        juce::Path within;
        within.setUsingNonZeroWinding (nonZero);
        const float top = (float) bounds.getY() - 1.0f, bottom = (float) bounds.getBottom() + 1.0f;
        juce::Point<float> pen (std::numeric_limits<float>::quiet_NaN(), 0.0f);
        for (const auto& piece : pieces)
            if (juce::jmin (piece.getStartY(), piece.getEndY()) < bottom &&
                juce::jmax (piece.getStartY(), piece.getEndY()) > top)
            {
                if (piece.getStart() != pen)
                    within.startNewSubPath (piece.getStart());
                within.lineTo (piece.getEnd());
                pen = piece.getEnd();
            }
        return juce::EdgeTable (bounds, within, {});
    }

private:
    std::vector<juce::Line<float>> pieces;
    bool nonZero;
};
} // namespace

std::optional<juce::Point<int>> SpectrumView::wholePixelOrigin (float scale) const
{
    // A window's graphics start at its top-level component's top left, at the display's scale
    // (what the scale has beyond the transforms of the view and its owners).
    const auto* top = getTopLevelComponent();
    const float ownScale = juce::Component::getApproximateScaleFactorForComponent (this);
    if (ownScale <= 0.0f)
        return {};
    const auto at = top->getLocalPoint (this, juce::Point<float>()) * (scale / ownScale);
    if (at.x != std::round (at.x) || at.y != std::round (at.y))
        return {};
    return at.roundToInt();
}

void SpectrumView::composeFrame (const juce::Image& backdropPixels, juce::Point<int> origin, float scale,
                                 const Layers& layers, juce::Rectangle<int> plot,
                                 const std::array<juce::Rectangle<int>, 4>& corners, const juce::Path& rounded)
{
    if (!frame.isValid() || frame.getBounds() != backdropPixels.getBounds())
        frame = juce::Image (juce::Image::RGB, backdropPixels.getWidth(), backdropPixels.getHeight(), false);
    {
        const juce::Image::BitmapData from (backdropPixels, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData to (frame, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < from.height; ++y)
            std::memcpy (to.getLinePointer (y), from.getLinePointer (y), (size_t) (from.width * from.pixelStride));
    }

    // Each layer as the window's graphics fill it within the clips paint() gives: edge tables built
    // in the window's pixels with the graphics' transform, the straight middle a plain rectangle,
    // each corner cut by an edge table of the outline (kept while the view's place and size stay).
    const int whole = (int) scale;
    const juce::AffineTransform toWindow (scale, 0.0f, (float) origin.x, 0.0f, scale, (float) origin.y);
    auto inWindow = [&] (juce::Rectangle<int> r) { return (r * whole) + origin; };
    const auto clipsKey = family::Backdrop::keyOf ({origin.x, origin.y, whole, plot.getWidth(), plot.getHeight(),
                                                    family::Backdrop::bitsOf (rounded.getBounds().getHeight())});
    if (cornerClips.size() != corners.size() || clipsKey != cornerClipsKey)
    {
        cornerClips.clear();
        for (const auto& square : corners)
        {
            cornerClips.emplace_back (inWindow (square));
            cornerClips.back().clipToEdgeTable (juce::EdgeTable (inWindow (square), rounded, toWindow));
        }
        cornerClipsKey = clipsKey;
    }
    family::RunFiller filler (frame, origin);
    for (const auto& [shape, how] : layers)
    {
        auto fill = [&, &how = how] (const juce::EdgeTable& table)
        {
            if (how.isGradient())
                filler.fill (table, *how.gradient, toWindow);
            else
                filler.fill (table, how.colour);
        };
        // As JUCE does, nothing for a shape whose box misses the part.
        const auto box = shape.getBoundsTransformed (toWindow).getSmallestIntegerContainer();
        const FlatShape flat (shape, toWindow);
        if (box.intersects (inWindow (plot)))
        {
            auto straight = flat.tableWithin (inWindow (plot));
            for (const auto& square : corners)
                straight.excludeRectangle (inWindow (square));
            fill (straight);
        }
        for (size_t i = 0; i < corners.size(); ++i)
        {
            if (!box.intersects (inWindow (corners[i])))
                continue;
            auto part = flat.tableWithin (inWindow (corners[i]));
            part.clipToEdgeTable (cornerClips[i]);
            fill (part);
        }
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
