// Writes the app's icon, the brand mark in the light theme's colours on a clear ground, as PNG files
// in the sizes desktops look for, in the folder layout of the freedesktop icon theme:
//
//   za_app_icon FOLDER NAME     writes FOLDER/hicolor/<n>x<n>/apps/NAME.png for every size n
#include "editor/BrandMark.h"
#include "kit/ui/FamilyLookAndFeel.h"
#include <cstdio>

namespace
{
constexpr int sizes[] = {16, 22, 24, 32, 48, 64, 128, 256, 512};

juce::Image drawIcon (int size)
{
    juce::Image image (juce::Image::ARGB, size, size, true);
    juce::Graphics g (image);
    const BrandMark mark;
    // The mark's own bounds (leaf tip to fruit bottom), centred, with a margin that keeps it clear
    // of the edge as desktops' other icons are.
    const auto bounds = mark.fruit.getUnion (mark.leaf.getBounds());
    const auto target = juce::Rectangle<float> ((float) size, (float) size).reduced ((float) size * 0.06f);
    g.addTransform (juce::RectanglePlacement (juce::RectanglePlacement::centred).getTransformToFit (bounds, target));
    mark.paint (g, FamilyPalette::light().accent, false);
    return image;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: za_app_icon FOLDER NAME\n");
        return 2;
    }
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    for (const int size : sizes)
    {
        const auto dimensions = juce::String (size) + "x" + juce::String (size);
        const auto file = folder.getChildFile ("hicolor/" + dimensions + "/apps/" + juce::String (argv[2]) + ".png");
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat png;
        if (!out.openedOk() || !png.writeImageToStream (drawIcon (size), out))
        {
            std::fprintf (stderr, "za_app_icon: cannot write %s\n", file.getFullPathName().toRawUTF8());
            return 1;
        }
    }
    return 0;
}
