// What the sound system's listener-space probes trace with. The game installs it at start-up (it knows
// the level's physics): the first hit point of the segment from `from` to `to`, or `to` when nothing is
// in the way. Without one installed, the probes see open space. Main thread only.
#pragma once
#include "Core/Math/Vector.h"

namespace ListenerProbe {
using SegmentProbe = Vec3 (*)(const Vec3& from, const Vec3& to);
inline SegmentProbe s_segmentProbe = nullptr;
inline void Install(SegmentProbe probe) { s_segmentProbe = probe; }
// The installed probe's answer; `to` without one.
inline Vec3 Trace(const Vec3& from, const Vec3& to) { return s_segmentProbe ? s_segmentProbe(from, to) : to; }
}  // namespace ListenerProbe
