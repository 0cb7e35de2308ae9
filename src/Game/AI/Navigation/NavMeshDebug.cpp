/*
 * Holds the one process-wide debug state, built on first use, and turns polygon flags and kind
 * numbers into a colour and a name.
 */
#include "Game/AI/Navigation/NavMeshDebug.h"

NavMeshDebugState& NavMeshDebug() {
  static NavMeshDebugState state;
  return state;
}

u32 NavPolyDebugColour(u16 flags, bool reachableOn, bool unreachableOn) {
  struct Mark {
    u16 bit;
    u32 r, g, b;
  };
  static const Mark kMarks[] = {{0x10, 0, 255, 255}, {0x20, 0, 0, 0}, {0x40, 220, 20, 60}, {0x80, 75, 0, 130}};
  u32 r = 0, g = 0, b = 0, n = 0;
  for (const Mark& m : kMarks)
    if (flags & m.bit) {
      r += m.r;
      g += m.g;
      b += m.b;
      ++n;
    }
  if (n == 0) {
    r = 0;
    g = 255;
    b = 0;
  } else {
    // Integer division drops the fraction: water with forbidden gives (220 / 2, 275 / 2, 315 / 2)
    // = (110, 137, 157).
    r /= n;
    g /= n;
    b /= n;
  }
  const bool reachable = (flags & 0x02) != 0;
  const u32 alpha = reachableOn && unreachableOn && !reachable ? 32u : 95u;
  return (alpha << 24) | (r << 16) | (g << 8) | b;
}

const char* NavMeshKindName(i32 kind) { return kind == 0 ? "Medium" : kind == 1 ? "Large" : "INVALID"; }
