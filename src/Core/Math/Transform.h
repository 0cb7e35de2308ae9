// Placement records: `Transform` {position, rotation, per-axis scale} and `RigidTransform` {translation,
// rotation}, and their conversions to and from matrices.
//
// Rules kept by every setter (broken invariants of the caller, debug traps): a position is valid when
// x, y, z are finite and w = 0 (`Vec3::IsValid`); a rotation is stored only when finite and of unit
// length within 0.01 (`Quat::IsUnit`); a scale is valid when finite and every |component| lies in
// [1e-6, 1e6] (`IsValidScale`). Code that reads untrusted data checks these itself before setting.
// Plain values; no thread rules.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Matrix4.h"
#include "Core/Math/Quat.h"
#include "Core/Math/Vector.h"

struct Transform {
  Vec3 position;                 // w = 0
  Quat rotation;                 // unit
  Vec3 scale{1.0f, 1.0f, 1.0f};  // w = 0

  static constexpr Transform Identity() { return {}; }

  void SetRotation(const Quat& q);
  void SetPosition(const Vec3& p);
  void SetScale(const Vec3& s);
  void Set(const Vec3& p, const Quat& q, const Vec3& s);
  // Position (finite) and rotation; the scale becomes (1, 1, 1).
  void SetPositionAndRotation(const Vec3& p, const Quat& q);

  // Position and rotation only (the scale is not used): rows 0-2 the rotation's matrix, row 3 the
  // position with w = 1. |q|^2 must be within 1e-4 of 1 (debug trap).
  Matrix4 ToMatrix() const;
  // The whole record: `Matrix4::Compose`(scale, rotation, position).
  Matrix4 ToMatrixWithScale() const { return Matrix4::FromPositionRotationScale(*this); }

  // Into the local frame: subtract the position, rotate by the conjugate, divide by the scale. A zero
  // scale component is a debug trap.
  Vec3 InverseTransformPoint(const Vec3& world) const;
  // The same for a direction: no position, conjugate rotation, divided by the scale.
  Vec3 InverseTransformDirection(const Vec3& world) const;
  // Out of the local frame: scale, rotate, add the position.
  Vec3 TransformPoint(const Vec3& local) const { return rotation.Rotate(scale * local) + position; }
  Vec3 TransformDirection(const Vec3& local) const { return rotation.Rotate(scale * local); }

  // Rigid transform of a matrix without scale: each axis row of length within 0.01 of 1 and no
  // reflection (debug traps); rotation normalised (identity when degenerate); scale (1, 1, 1).
  static Transform FromRigidMatrix(const Matrix4& m);
  // Full transform of an affine matrix: scale = the axis row lengths, a reflection going into the
  // first axis (negative scale.x); rotation of the normalised rows.
  static Transform Decompose(const Matrix4& m);
  // Facing along a unit direction (its rotation's third axis is the negated direction).
  static Transform FromPositionDirectionScale(const Vec3& position, const Vec3& direction, const Vec3& scale);
  // parent o local: a child's transform relative to its parent made into the parent's frame (local
  // first, then parent). Mirrored transforms (a negative scale component) go through matrices.
  static Transform Multiply(const Transform& local, const Transform& parent);
  // The transform that Multiply with parent turns into world.
  static Transform MultiplyInverse(const Transform& world, const Transform& parent);
};

// Applies `rotation`, then adds `translation`. The translation's w is carried, never read.
struct RigidTransform {
  Vec4 translation;
  Quat rotation;

  // B first, then A: B given in A's frame turned into the frame A is given in. No normalisation; a
  // non-unit A.rotation scales the rotated translation by |A.rotation|^2.
  static RigidTransform Multiply(const RigidTransform& a, const RigidTransform& b);
};
