// Camera view volumes: six bounding planes, the eye, the eight corners and their bounding box, built
// for perspective and orthographic cameras.
//
// Camera space: +x and +y span the view rectangle, +z looks ahead. The orientation's rows 0-2 are r0,
// r1, r2; a camera-space vector v maps to the world as (r0·v, r1·v, r2·v) + position. Planes are
// (nx, ny, nz, d) with unit normals pointing out of the volume: p is inside when n·p <= d. A plane
// whose normal vanishes (a zero field of view, for instance) is all zeros. Plain values; any thread.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Matrix4.h"
#include "Core/Math/Vector.h"

struct FrustumBounds {
  Vec4 min;
  Vec4 max;
};

struct Frustum {
  enum Plane : u32 { kNear = 0, kFar = 1, kLeft = 2, kRight = 3, kTop = 4, kBottom = 5 };
  // Far (+x, +y), far (-x, +y), far (-x, -y), far (+x, -y), then the same four at the near distance.
  enum Corner : u32 { kFarPP = 0, kFarMP, kFarMM, kFarPM, kNearPP, kNearMP, kNearMM, kNearPM };

  Vec4 planes[6];   // near, far, -x side, +x side, +y side, -y side
  Vec4 eye;         // the camera position; 10,000,000 units behind it for an orthographic camera
  Vec4 corners[8];  // fourth lane: the position's
  FrustumBounds bounds;

  // Vertical field of view in radians. The lens shift moves the view rectangle: x runs from
  // -w(1 + shiftX) to w(1 - shiftX), y likewise.
  static void BuildPerspective(Frustum& out, const Vec4& position, const Matrix4& orientation, f32 fovY, f32 aspect,
                               f32 nearDistance, f32 farDistance, f32 shiftX, f32 shiftY);
  // The side planes lean inward by 1% toward the near end.
  static void BuildOrthographic(Frustum& out, const Vec4& position, const Matrix4& orientation, f32 width, f32 height,
                                f32 nearDistance, f32 farDistance);
  // Component-wise minimum and maximum of the corners over all four lanes.
  static void ComputeBounds(FrustumBounds& out, const Frustum& frustum);
};
