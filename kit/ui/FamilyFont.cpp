#include "FamilyLookAndFeel.h"
#include <FamilyFonts.h>

namespace
{
// Inter is built into the binary (from Debian's fonts-inter) so that every machine draws the same
// letters: a typeface looked up by name falls back to whatever the system has.
juce::Typeface::Ptr interLight()
{
    static const auto face =
        juce::Typeface::createSystemTypefaceFor (FamilyFonts::InterLight_otf, (size_t) FamilyFonts::InterLight_otfSize);
    return face;
}

juce::Typeface::Ptr interRegular()
{
    static const auto face = juce::Typeface::createSystemTypefaceFor (FamilyFonts::InterRegular_otf,
                                                                      (size_t) FamilyFonts::InterRegular_otfSize);
    return face;
}
} // namespace

juce::Font familyFont (float height, bool light)
{
    return juce::Font (light ? interLight() : interRegular()).withHeight (height);
}
