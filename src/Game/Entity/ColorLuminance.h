// A colour at a target luminance as the material effects of the scene items take it: the colour over
// its largest channel in 11-11-10 bits (red highest) and the scale that brings it to the luminance.
// Pure function.
#pragma once
#include "Core/Base/Types.h"

struct ColorLuminance {
  u32 packed = 0;
  f32 scale = 0.0f;
};
// lum = 0.2126729 r + 0.7151522 g + 0.072175 b; k = target / lum (0 below 1e-6); m = max(r, g, b) + 1e-6;
// scale = m × k; the channels c / m held to 0..1 and truncated to 2047, 2047 and 1023.
ColorLuminance EncodeColorLuminance(f32 r, f32 g, f32 b, f32 targetLuminance);
