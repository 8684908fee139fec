// Pure maths of the intensity bar: shading and pointer-to-element mapping.
// Kept free of widgets so that tests can check the rules directly.
#pragma once

#include <cstdint>
#include <vector>

namespace intensitymath {

// Divisor of the shading: the largest value when it is above 1, else 1, so
// that a bar of zeros and ones still shades (and never divides by zero).
double shadeScale(const std::vector<uint32_t> &counts);

// Red component (0..255) of a cell holding value under the given scale:
// integer part of value / scale * 255 + 0.5.
int redShade(uint32_t value, double scale);

// Element under the pointer. position is the pointer coordinate along the
// bar in pixels (x for a horizontal bar, y for a vertical one), extent the
// bar's length in pixels. The position is rounded to the nearest pixel
// (halves up), divided by the cell size extent / elementCount and truncated;
// the result is clamped to 0 .. elementCount - 1, since a dragging pointer
// can be far outside the widget. With no elements the result is 0.
uint32_t elementAt(double position, double extent, uint32_t elementCount);

}  // namespace intensitymath
