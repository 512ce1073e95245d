#pragma once

#include <juce_graphics/juce_graphics.h>
#include <vector>

namespace family
{
// Fills shapes whose top is a function of x (a spectrum, a glow, a band) into a picture of screen
// pixels, a pixel column at a time: per column the edge, the exact share of each pixel the edge
// crosses, solid below. Short, fast and ours: the pixels depend only on the shape, never on the
// part of a window being painted.
//
// Everything is in the picture's pixels. The fill reaches down to the picture's bottom, and a mask
// (the share of each pixel inside the area being filled, 0 ... 255) cuts it to its area, which is
// convex (a rounded rectangle, say): the wholly covered pixels of each row of the mask form one run.
class ColumnFill
{
public:
    // The picture to fill (RGB or ARGB) and the mask, of the same size (a SingleChannel image).
    ColumnFill (juce::Image& picture, const juce::Image& mask);

    // One colour per row of pixels, premultiplied: a plain colour or a vertical gradient.
    using RowColours = std::vector<juce::PixelARGB>;
    static RowColours plain (juce::Colour, int rows);
    // The gradient's colours at each row's centre; rows outside y1 ... y2 take the end colours.
    static RowColours vertical (juce::Colour top, float y1, juce::Colour bottom, float y2, int rows);

    // The top edge of a shape, as a line through points in x order: every column boundary
    // (x = 0 ... width) and every corner of the outline between them, so that a peak inside a
    // column is filled as sharp as it is.
    struct TopEdge
    {
        // From the outline's pieces (a closed shape's lower pieces are ignored, as below its top).
        // Where the outline does not reach, the edge lies at `none` (below the picture: nothing).
        TopEdge (const juce::Path& outline, const juce::AffineTransform& toPixels, int width, float none);
        // Level at `level` across the picture.
        TopEdge (float level, int width);

        std::vector<float> x, y;
        // Column c runs from point firstOf[c] to point firstOf[c + 1] (its right boundary).
        std::vector<size_t> firstOf;
    };

    // Fills under `edge`, between x = left and x = right (fractions of a column count as their
    // share).
    void fillUnder (const TopEdge& edge, const RowColours&, float left, float right);

    // The share of the pixel row [row, row + 1) under a straight edge that runs from y0 to y1
    // across one column: the mean over the column of how much of the row lies below the edge.
    static float coverage (float y0, float y1, int row) noexcept;

    // Columns from ... to (not included).
    struct Span
    {
        int from = 0, to = 0;
        bool holds (int a, int b) const noexcept { return from <= a && b <= to; }
    };
    // Where a row of the mask is not empty, and where it is whole.
    struct MaskRow
    {
        Span some, whole;
    };

private:
    juce::Image::BitmapData pixels, maskPixels;
    std::vector<MaskRow> maskRows;
};
} // namespace family
