#include "SpectrumView.h"
#include "kit/pixels/Backdrop.h"
#include "kit/ui/FamilyLookAndFeel.h"
#include "processor/PluginProcessor.h"
#include <cmath>

namespace
{
constexpr float edgeReach = 10.0f;    // how near an edge the mouse must be to take it
constexpr float closestEdges = 1.25f; // by hand, the edges stay a third of an octave apart
// Closer to the centre than 8 % counts as the narrowest band: 2 x log2 (1.08) octaves.
constexpr float narrowestRatio = 1.08f;
constexpr float narrowestWidth = 0.22206273674964905f;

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

float SpectrumView::xOf (float hz) const noexcept
{
    return spectrumAxisX (hz, processor.dsp.viewLowHz.load(), processor.dsp.viewHighHz.load(), (float) getWidth());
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

SpectrumPicture SpectrumView::pictureNow() const
{
    SpectrumPicture picture;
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

void SpectrumView::refresh()
{
    auto picture = pictureNow();
    if (picture == shown)
        return;
    // The plot whole: the spectra and the glow move all along while a voice plays. The frequency
    // labels below it change only with the view's range.
    const bool rangeChanged = picture.viewLowHz != shown.viewLowHz || picture.viewHighHz != shown.viewHighHz;
    shown = std::move (picture);
    if (rangeChanged)
        repaint();
    else
        repaint (getLocalBounds().withHeight (
            (int) std::ceil (juce::jmax (0.0f, (float) getHeight() - SpectrumPlot::labelRoom))));
}

juce::Point<float> SpectrumView::pixelOffset (float scale) const
{
    // A window's graphics start at its top-level component's top left, at the display's scale
    // (what the scale has beyond the transforms of the view and its owners).
    const float ownScale = juce::Component::getApproximateScaleFactorForComponent (this);
    if (!(ownScale > 0.0f))
        return {};
    const auto at = getTopLevelComponent()->getLocalPoint (this, juce::Point<float>()) * (scale / ownScale);
    return {at.x - std::floor (at.x), at.y - std::floor (at.y)};
}

void SpectrumView::paint (juce::Graphics& g)
{
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const SpectrumPlot plot (shown, (float) getWidth(), (float) getHeight());
    hottestX = plot.hottestX;
    hottestHz = plot.hottestHz;
    const auto offset = pixelOffset (scale);
    family::Backdrop::drawPixels (g, renderer.pictureOf (*this, shown, plot, familyPalette (*this), scale, offset),
                                  scale, offset);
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
