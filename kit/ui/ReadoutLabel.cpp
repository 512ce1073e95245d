/*
 * Draws a changing text over a kept picture of what its owner shows behind it. show() stores the
 * text and asks for a repaint, and paint() lays down the backdrop before the words.
 */
#include "ReadoutLabel.h"
#include "FamilyLookAndFeel.h"
#include "kit/pixels/RepaintAcross.h"

namespace family
{
ReadoutLabel::ReadoutLabel (juce::Font f, juce::Justification j)
    : font (std::move (f))
    , justification (j)
{
    setOpaque (true);
    setInterceptsMouseClicks (false, false);
    setAccessible (false);
}

void ReadoutLabel::show (const juce::String& newText, bool nowLit)
{
    if (newText == text && nowLit == lit)
        return;
    text = newText;
    lit = nowLit;
    repaintAcross (*this);
}

void ReadoutLabel::paint (juce::Graphics& g)
{
    const auto& p = familyPalette (*this);
    // The text and its lit state are left out of the key, so changing them does not make the kept
    // picture stale.
    const auto key = Backdrop::keyOf ({p.key(), getX(), getY(), getWidth(), getHeight(),
                                       ownersPictureKey != nullptr ? ownersPictureKey() : 0});
    backdrop.draw (g, *this, key, [this] (juce::Graphics& b) { paintOwnersPicture (b, *this); });
    g.setColour (lit ? p.accent : p.textDim);
    g.setFont (font);
    g.drawText (text, getLocalBounds(), justification, true);
}
} // namespace family
