// Jiggle bones of an animated entity: groups of bones (antennas, cables, hanging parts) simulated as
// small rigid bodies on six-axis joints (JiggleSimulation.h), hung from an animated root bone, so that
// they lag, swing and settle as the entity moves. One `JiggleSystem` per group description of the model;
// the bodies live in world space (the entity's transform times the bones' model transforms).
// `Update` runs after IK in the animation pass and writes the simulated bones into the pose.
//
// Only unit and mirrored scales get jiggles: a scale whose components differ from ±1 by more than 0.01
// has none. A mirrored entity is simulated in proper frames with mirrored offsets; a change of mirror
// builds the systems again. Simulation runs only while the global switch is on,
// the record is enabled and, with the distance check, a viewer is within 100 units. A skipped frame
// resets the bodies to the animated pose first.
//
// Main thread (the entity's animation pass).
#pragma once
#include "Core/Containers/Vector.h"
#include "Core/Math/Transform.h"
#include "Game/Entity/AnimationPose.h"
#include "Game/Entity/JiggleSimulation.h"

struct JiggleAxisDesc {
  u8 springEnabled = 0;
  f32 stiffness = 0.0f, damping = 1.0f;
  f32 lower = 0.0f, upper = 0.0f;
  f32 softness = 1.0f;  // outside [0, 1] read as 1
  f32 bounce = 0.0f;    // negative read as 0
};

struct JiggleBoneDesc {
  i32 bone = -1;
  Vec3 offset;  // body centre in bone space
  f32 mass = 1.0f;
  u8 hasAcceleration = 0;
  Vec3 acceleration;
  JiggleAxisDesc axes[6];  // angular X, Y, Z, then linear X, Y, Z
};

struct JiggleGroupDesc {
  i32 rootBone = 0;
  Vector<JiggleBoneDesc> bones;
};

// In the game namespace: the engine's component table keeps this kind's place and holds these
// records once the game has installed them (Game/Entity/EngineKindRecords.h).
namespace Game {
class JigglesComponent {
 public:
  static constexpr f32 kMaxViewerDistanceSq = 10000.0f;  // 100 units

  // Builds the systems from the model's groups for the pose as it stands.
  void Setup(const Vector<JiggleGroupDesc>& groups, const AnimPose& pose, const Transform& world);
  // One animation frame: `frame` is the frame number, viewers the world positions of the active
  // viewers, `switchOn` the game module's jiggles switch.
  void Update(AnimPose& pose, const Transform& world, u32 frame, f32 dt, const Vec3* viewers, u32 viewerCount,
              bool switchOn);
  // The entity moved discontinuously: bodies are carried along without gaining speed.
  void OnTeleport(const Transform& oldWorld, const Transform& newWorld);
  void ResetToPose(AnimPose& pose, const Transform& world);

  u32 SystemCount() const { return m_systems.Size(); }
  // The frame of the last step.
  u32 LastFrame() const { return m_lastFrame; }
  JiggleSystem& System(u32 i) { return m_systems[i].system; }
  bool enabled = true;
  bool distanceCheck = true;
  bool needsReset = false;

 private:
  struct Group {
    JiggleSystem system;
    i32 rootBone = 0;
    Vector<i32> bones;                  // skeleton bone of body k + 1 (body 0 is the root body)
    Vector<BoneTransform> restOffsets;  // bone frame relative to its body
  };
  void Step(AnimPose& pose, const Transform& world, f32 dt);
  static bool UnitScale(const Vec3& s);

  Vector<Group> m_systems;
  Vector<JiggleGroupDesc> m_groups;  // the model's groups, to build again when the mirror changes
  u32 m_lastFrame = 0;
  u8 m_mirrorFlags = 0;  // bit 0, 1, 2: scale x, y, z negative
};
}  // namespace Game
