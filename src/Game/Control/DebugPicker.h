// The developer tool with which the tool cameras grab physics bodies with the mouse: a press casts the
// camera's ray through the cursor; a dynamic body is jointed at the hit point to a small kinematic
// anchor that the drag then carries at the grab distance along the mouse ray, a kinematic body is
// itself carried to where the mouse ray meets the plane through the grab point square to the view.
// Release lets go (joint and anchor destroyed); so does the grabbed body's destruction.
//
// With "DebugPicker.PickOnlyCollision" 0, a press that meets no body picks the first live, unparented
// entity without bodies whose render model the ray meets; the drag then carries it with the grab point
// and the gamepad turns it about the vertical.
//
// The settings are the "DebugPicker.*" variables (`ReadDebugPickerSettings`). Main thread only.
#pragma once
#include "Core/Math/Vector.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Control/Camera.h"

class PhysicsWorld;
struct RigidObject;
struct Joint;

struct DebugPickerSettings {
  bool enabled = true;
  bool pickOnlyCollision = true;
  bool pickByCenterOfMass = false;
  f32 centerOfMassYOffset = 0.0f;
  f32 maxPickDistance = 100.0f;
};
DebugPickerSettings ReadDebugPickerSettings();

class DebugPicker {
 public:
  static constexpr u32 kPickMask = 0x7FFDFFEF;
  static constexpr f32 kAnchorRadius = 0.1f;
  // The anchor answers no query (no layer) and pushes nothing (no contact response).
  static constexpr u32 kAnchorGroup = 0;

  DebugPicker() = default;
  ~DebugPicker();
  DebugPicker(const DebugPicker&) = delete;
  DebugPicker& operator=(const DebugPicker&) = delete;

  // The camera's world ray through the screen point (pixels, y down); false for an empty screen or a
  // zero direction.
  static bool ScreenRay(const Camera& camera, f32 x, f32 y, f32 width, f32 height, Vec3& direction);

  // A button press: nothing while disabled or already pressed. True when something was grabbed.
  bool Pick(PhysicsWorld* world, const Camera& camera, f32 x, f32 y, f32 width, f32 height,
            const DebugPickerSettings& settings);
  void Release();
  // Every frame while pressed, in the world of the pick.
  void DragWithMouse(const Camera& camera, f32 x, f32 y, f32 width, f32 height);
  // A picked entity turns about the world vertical by `axis` × 0.01 rad.
  void RotateWithGamepad(f32 axis);
  // Over the entity table in its order: the first live, unparented entity without bodies whose render
  // model the world ray (unit direction) meets within `maxDistance`, and the world hit point.
  static bool PickRenderModel(const Vec3& origin, const Vec3& direction, f32 maxDistance, EntityHandle& picked,
                              Vec3& point);
  // The world of the pick went away with its bodies: forgets them without touching them.
  void Abandon();

  bool Pressed() const { return m_pressed; }
  PhysicsWorld* World() const { return m_world; }
  RigidObject* Grabbed() const { return m_grabbed; }
  EntityHandle PickedEntity() const { return m_picked; }
  RigidObject* Anchor() const { return m_anchor; }
  Joint* GrabJoint() const { return m_joint; }
  f32 GrabDistance() const { return m_grabDistance; }
  const Vec3& GrabPoint() const { return m_grabPoint; }

 private:
  struct Link;
  void Forget();

  bool m_pressed = false;
  PhysicsWorld* m_world = nullptr;
  f32 m_grabDistance = 0.0f;
  RigidObject* m_grabbed = nullptr;
  RigidObject* m_anchor = nullptr;
  Joint* m_joint = nullptr;
  Vec3 m_grabPoint;
  EntityHandle m_picked = kNoEntityHandle;
  // Shared with the grabbed body's destruction callback, which may run after the picker let go.
  Link* m_link = nullptr;
};
