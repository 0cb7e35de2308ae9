/*
 * Breaks debug shapes down into calls of AddLine, the one drawing method a view has to supply.
 * Boxes and frustums compute eight corners in a shared bit order and pass them to AddBoxEdges;
 * spheres and cylinders join points from CirclePoint. Shapes with a matrix are built in local
 * space and transformed point by point, so scale and skew carry over. The resolver is one global
 * function pointer, which turns an opaque view pointer into its drawer once installed.
 */
#include "Engine/Renderer/DebugDrawView.h"

#include <cmath>

#include "Core/Math/Matrix4.h"

namespace {
DebugDrawView::Resolver s_resolver = nullptr;

constexpr u32 kPalette[16] = {
    0xff000000u, 0xffffffffu, 0xffff0000u, 0xff00ff00u, 0xff0000ffu, 0xffffff00u, 0xff00ffffu, 0xffff00ffu,
    0xffff8000u, 0xff8000ffu, 0xff80c0ffu, 0xffff80c0u, 0xff808000u, 0xff008080u, 0xff808080u, 0xff804000u,
};

constexpr u32 kCircleSegments = 16;
// The planes of a wire sphere's great circles: about x, y and z.
constexpr u32 kSpherePlanes[3][2] = {{1, 2}, {0, 2}, {0, 1}};

// The point at step i of a circle of `radius` about `centre`, in the plane of local axes a and b
// (0 x, 1 y, 2 z).
Vec3 CirclePoint(const Vec3& centre, f32 radius, u32 a, u32 b, u32 i) {
  // Step 0 lies on axis a and step 4 of 16 a quarter turn on, on axis b. Step 16 comes back to the
  // start, so callers can pass i + 1 without wrapping.
  const f32 angle = 6.2831853f / kCircleSegments * static_cast<f32>(i);
  f32 v[3] = {centre.x, centre.y, centre.z};
  v[a] += radius * std::cos(angle);
  v[b] += radius * std::sin(angle);
  return Vec3{v[0], v[1], v[2]};
}

Vec3 Add(const Vec3& a, const Vec3& b) { return Vec3{a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 Scale(const Vec3& a, f32 s) { return Vec3{a.x * s, a.y * s, a.z * s}; }
}  // namespace

DebugDrawView* DebugDrawView::Of(void* view) { return view && s_resolver ? s_resolver(view) : nullptr; }

void DebugDrawView::InstallResolver(Resolver resolver) { s_resolver = resolver; }

// Only clear bits are followed, from the lower corner to the higher, so each of the 12 edges is
// drawn once rather than twice.
void DebugDrawView::AddBoxEdges(const Vec3 (&corners)[8], u32 argb) {
  // An edge joins corners one bit apart.
  for (u32 i = 0; i < 8; ++i)
    for (u32 bit = 1; bit < 8; bit <<= 1)
      if (!(i & bit)) AddLine(corners[i], corners[i | bit], argb);
}

void DebugDrawView::AddBox(const Vec3& centre, const Vec3& size, u32 argb) {
  // Corner i takes the plus side where its bit is set: corner 5 is +x, -y, +z.
  const Vec3 h = Scale(size, 0.5f);
  Vec3 corners[8];
  for (u32 i = 0; i < 8; ++i)
    corners[i] =
        Vec3{centre.x + ((i & 1) ? h.x : -h.x), centre.y + ((i & 2) ? h.y : -h.y), centre.z + ((i & 4) ? h.z : -h.z)};
  AddBoxEdges(corners, argb);
}

void DebugDrawView::AddOrientedBox(const Matrix4& world, const Vec3& lo, const Vec3& hi, u32 argb) {
  Vec3 corners[8];
  for (u32 i = 0; i < 8; ++i)
    corners[i] = world.TransformPoint(Vec3{(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z});
  AddBoxEdges(corners, argb);
}

void DebugDrawView::AddArrow(const Vec3& from, const Vec3& to, u32 argb) {
  AddLine(from, to, argb);
  const Vec3 d{to.x - from.x, to.y - from.y, to.z - from.z};
  const f32 len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  // The shaft is already drawn; a shorter one has no usable direction and would divide by almost
  // zero.
  if (len <= 1e-6f) return;
  // Two barbs a fifth of the length back, spread across the axis least aligned with the shaft.
  const Vec3 u = Scale(d, 1.0f / len);
  // Each choice is the cross product of a coordinate axis with the shaft. The 0.9 limit keeps that
  // axis well off the shaft, so sideLen cannot come near 0.
  const Vec3 side = std::fabs(u.y) < 0.9f ? Vec3{u.z, 0.0f, -u.x} : Vec3{0.0f, -u.z, u.y};
  const f32 sideLen = std::sqrt(side.x * side.x + side.y * side.y + side.z * side.z);
  // A shaft of length 10 gets barbs that end 2 back from the tip and 1 to each side.
  const Vec3 s = Scale(side, 0.1f * len / sideLen);
  const Vec3 back = Add(to, Scale(u, -0.2f * len));
  AddLine(to, Add(back, s), argb);
  AddLine(to, Add(back, Scale(s, -1.0f)), argb);
}

void DebugDrawView::AddMarker(const Vec3& p, f32 scale, u32 argb) {
  const f32 h = 0.5f * scale;
  AddLine(Vec3{p.x - h, p.y, p.z}, Vec3{p.x + h, p.y, p.z}, argb);
  AddLine(Vec3{p.x, p.y - h, p.z}, Vec3{p.x, p.y + h, p.z}, argb);
  AddLine(Vec3{p.x, p.y, p.z - h}, Vec3{p.x, p.y, p.z + h}, argb);
}

void DebugDrawView::AddWireCone(const Vec3& apex, const Vec3& base, f32 radius, u32 argb) {
  const Vec3 d = base - apex;
  const f32 length = d.Length();
  // Written as a negated test so that a NaN length is turned away together with zero.
  if (!(length > 0.0f) || !std::isfinite(length) || !std::isfinite(radius)) return;
  const Vec3 axis = d * (1.0f / length);
  // The helper must not be parallel to the axis, or the cross product below would be zero and
  // could not be normalized.
  const Vec3 helper = std::fabs(axis.y) < 0.9f ? Vec3(0, 1, 0) : Vec3(1, 0, 0);
  const Vec3 u = Cross(axis, helper).Normalized();
  const Vec3 v = Cross(axis, u);
  constexpr u32 kSpokes = 8;
  Vec3 previous;
  // Runs one step past the last spoke: step 0 has no previous rim point to join, and step 8 adds
  // no spoke but closes the rim.
  for (u32 i = 0; i <= kSpokes; ++i) {
    const f32 a = 6.2831853f * static_cast<f32>(i) / kSpokes;
    const Vec3 rim = base + u * (radius * std::cos(a)) + v * (radius * std::sin(a));
    if (i < kSpokes) AddLine(apex, rim, argb);
    if (i > 0) AddLine(previous, rim, argb);
    previous = rim;
  }
}

void DebugDrawView::AddWireSphere(const Vec3& c, f32 radius, u32 argb) {
  for (const auto& plane : kSpherePlanes)
    for (u32 i = 0; i < kCircleSegments; ++i)
      AddLine(CirclePoint(c, radius, plane[0], plane[1], i), CirclePoint(c, radius, plane[0], plane[1], i + 1), argb);
}

u32 DebugDrawView::PaletteColour(u32 index) { return kPalette[index % 16]; }

// Points are transformed after the circle is built, so a matrix with uneven scale draws an
// ellipsoid.
void DebugDrawView::AddOrientedSphere(const Matrix4& world, const Vec3& c, f32 radius, u32 argb) {
  for (const auto& plane : kSpherePlanes)
    for (u32 i = 0; i < kCircleSegments; ++i)
      AddLine(world.TransformPoint(CirclePoint(c, radius, plane[0], plane[1], i)),
              world.TransformPoint(CirclePoint(c, radius, plane[0], plane[1], i + 1)), argb);
}

void DebugDrawView::AddOrientedCylinder(const Matrix4& world, const Vec3& c, f32 radius, f32 halfHeight, u32 argb) {
  const Vec3 ends[2] = {Vec3{c.x, c.y - halfHeight, c.z}, Vec3{c.x, c.y + halfHeight, c.z}};
  for (const Vec3& end : ends)
    for (u32 i = 0; i < kCircleSegments; ++i)
      AddLine(world.TransformPoint(CirclePoint(end, radius, 0, 2, i)),
              world.TransformPoint(CirclePoint(end, radius, 0, 2, i + 1)), argb);
  // Steps 0, 4, 8 and 12 give the four sides, which meet both end circles at points already on
  // them.
  for (u32 i = 0; i < kCircleSegments; i += kCircleSegments / 4)
    AddLine(world.TransformPoint(CirclePoint(ends[0], radius, 0, 2, i)),
            world.TransformPoint(CirclePoint(ends[1], radius, 0, 2, i)), argb);
}

void DebugDrawView::AddFrustum(const Vec3& position, const Matrix4& axes, f32 fovY, f32 aspect, f32 nearPlane,
                               f32 farPlane, u32 argb) {
  const f32 tanHalf = std::tan(fovY * 0.5f);
  Vec3 corners[8];
  // Bit 0 picks the side, bit 1 up or down, bit 2 the far plane: edges join corners one bit apart.
  for (u32 i = 0; i < 8; ++i) {
    const f32 d = (i & 4) ? farPlane : nearPlane;
    // Half height and half width grow with distance: a field of view of 90 degrees has tangent 1,
    // so at distance 1 with aspect 2 the half height is 1 and the half width 2.
    const f32 h = tanHalf * d, w = h * aspect;
    corners[i] = position + axes.Axis(0) * ((i & 1) ? w : -w) + axes.Axis(1) * ((i & 2) ? h : -h) + axes.Axis(2) * d;
  }
  AddBoxEdges(corners, argb);
}

void DebugDrawView::AddAxes(const Matrix4& placement) {
  // The tips are unit points run through the same matrix, so each line's length shows the scale
  // along its axis.
  const Vec3 origin = placement.TransformPoint(Vec3{0.0f, 0.0f, 0.0f});
  AddLine(origin, placement.TransformPoint(Vec3{1.0f, 0.0f, 0.0f}), 0xFFFF0000u);
  AddLine(origin, placement.TransformPoint(Vec3{0.0f, 1.0f, 0.0f}), 0xFF00FF00u);
  AddLine(origin, placement.TransformPoint(Vec3{0.0f, 0.0f, 1.0f}), 0xFF0000FFu);
}
