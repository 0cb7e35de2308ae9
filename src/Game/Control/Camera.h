// The camera record a view renders with (eye, target, up and the projection on top), the operations
// the developer and observer cameras move it by, and the current camera: the one that renders the main
// view this frame.
//
// Vectors are treated as zero when their squared length is at most 1e-12. Every operation sets the
// dirty flag. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Quat.h"
#include "Core/Math/Vector.h"

struct Camera {
  // The perspective camera's defaults.
  static constexpr f32 kDefaultFov = 0.78539816f;  // π/4, vertical
  static constexpr f32 kDefaultAspect = 16.0f / 9.0f;

  Camera() = default;
  Camera(const Camera&) = default;
  Camera& operator=(const Camera&) = default;
  // A camera that goes while it is the current one takes the current camera with it, so nothing reads a
  // camera that is gone.
  ~Camera();

  Vec3 position{0.0f, 0.0f, 0.0f};
  Vec3 target{0.0f, 0.0f, 1.0f};
  Vec3 up{0.0f, 1.0f, 0.0f};
  f32 aspect = kDefaultAspect;
  f32 nearDistance = 1.0f;
  f32 farDistance = 2000.0f;
  f32 fov = kDefaultFov;  // vertical, radians
  f32 tanHalfFov = 0.41421356f;
  bool orthographic = false;
  f32 orthoWidth = 0.0f, orthoHeight = 0.0f;  // the orthographic extent
  u32 cutFrame = 0;                           // the frame of the last cut
  bool dirty = true;

  // Finite (a broken invariant otherwise).
  void SetPosition(const Vec3& p);
  // Finite, and apart from the position by 0.001 or more on some axis (a broken invariant otherwise).
  void SetTarget(const Vec3& p);
  // Stored at unit length, or zero.
  void SetUp(const Vec3& v);
  // The vertical field of view and the tangent of its half.
  void SetFov(f32 verticalRadians);
  // Eye, target, up, the projection settings.
  void Copy(const Camera& from);

  // forward = normalise(target − eye), right = normalise(up × forward), true up = forward × right.
  Vec3 Forward() const { return (target - position).Normalized(); }
  Vec3 Right() const { return Cross(up, Forward()).Normalized(); }
  Vec3 TrueUp() const { return Cross(Forward(), Right()); }

  // Projection of a world point. Without `windowCoordinates` x and y are the normalised device
  // coordinates (-1 to 1, y up); with it, pixels of a window `width` × `height` from its top left.
  // z is the point's depth along the forward axis: above 0 in front of the eye, below 0 behind it
  // (x and y of a point behind come out through the same divide, so they point the opposite way).
  Vec3 ProjectPoint(const Vec3& world, f32 width, f32 height, bool windowCoordinates) const;
  // The window point of `world` when it lies in front and strictly inside the rectangle; otherwise
  // where the ray from the rectangle's centre towards the projected point leaves it. The rectangle
  // must be ordered with no negative corner (a broken invariant otherwise: callers check outside input).
  Vec2 ProjectPointClamped(const Vec3& world, const Vec2& topLeft, const Vec2& bottomRight, f32 width,
                           f32 height) const;
  // The world direction of the ray through a point in normalised device coordinates; unit length, or
  // zero when it has none.
  Vec3 GetRayDirection(f32 ndcX, f32 ndcY) const;
};

// Eye and target move together by right × x + true up × y + forward × z; returns the new eye.
Vec3 MoveLocal(Camera& camera, const Vec3& offset);
// As MoveLocal for the eye alone; a step that would end closer to the target than its own length is
// undone (the eye never passes the target).
void Dolly(Camera& camera, const Vec3& offset);
// Turns eye and basis about the target by `angle` radians about `axis` given in the camera's frame
// (right, true up, forward); the eye keeps its distance.
void OrbitAroundTarget(Camera& camera, const Vec3& axis, f32 angle);
// Puts the target 5 units ahead of the eye, then turns it and the basis about the eye (axis in the
// camera's frame).
void RotateAroundEye(Camera& camera, const Vec3& axis, f32 angle);
// Turns the up vector and the eye about the target, the axis in world space.
void RotateBasis(Camera& camera, const Vec3& axis, f32 angle);
// The basis from a unit quaternion: up = R·(0, 1, 0), target = eye + R·(0, 0, 1). A quaternion whose
// squared length differs from 1 by 1e-4 or more is a broken invariant.
void SetRotation(Camera& camera, const Quat& rotation);
// Eye at `position`, looking along `direction` with the up hint (another up when the two are parallel
// within 0.9999). Non-finite input is a broken invariant.
void LookAlong(Camera& camera, const Vec3& position, const Vec3& direction, const Vec3& upHint);

// Whether a world box (`min`..`max`) can be seen by the camera: it meets the frustum's own bounding
// box and lies not wholly outside any of the frustum's six planes (near, far and the four sides of the
// perspective or orthographic volume).
bool BoxInCameraView(const Camera& camera, const Vec3& min, const Vec3& max);
// The camera that renders the main view this frame; null when none.
Camera* CurrentCamera();
void SetCurrentCamera(Camera* camera);
