// What presenting a hit, blast, impact or deployment asks of the systems that show and play it: particle
// effects, point lights, cues, decals, the tracer and beam entities, rumble and haptics, the camera,
// the local player and the sound listener. The game start-up installs the running game's forms; until
// a system exists its call does nothing and its question gets the answer below (no camera, no
// listener, nothing visible, no local player). Tests install a recording form.
//
// Every call is presentation on the calling peer only. Main thread.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Quat.h"
#include "Core/Math/Vector.h"
#include "Engine/Entity/EntityIdTable.h"

class BitStream;

class EngineEntity;

// One particle effect to spawn: matrix rows in `rotation`, played and emitting from time 0 with the
// four effect parameters at 1.0.
struct EffectSpawnRequest {
  u32 layer = 1;
  u32 effectName = 0;  // NameTable id
  Vec3 position;
  Quat rotation = Quat::Identity();
  Vec3 emitterVelocity;
  Vec4 colour{1.0f, 1.0f, 1.0f, 1.0f};
  u32 sceneItemParam = 0;
};

// The material impact effect of a surface under an impact-type name.
struct MaterialImpactRequest {
  u32 layer = 1;
  i32 surfaceIndex = -1;
  Vec3 position, normal, direction;
  u32 impactType = 0;  // NameTable id
  bool perk = false;
  Vec4 colour{1.0f, 1.0f, 1.0f, 1.0f};
  EngineEntity* hitEntity = nullptr;
};

// What the decal rays of a blast met.
struct PresentationTraceHit {
  bool hit = false;
  bool hasShape = false;
  bool staticGeometry = false;
  Vec3 position, normal;
  i32 surfaceIndex = -1;
  EngineEntity* entity = nullptr;
};

// Gamepad haptics: kind 3 hit, 4 blast.
struct HapticRequest {
  u32 kind = 3;
  u32 layer = 1;
  Vec3 position;
  f32 strength = 0.0f;
  EngineEntity* entity = nullptr;
  u32 soundName = 0;  // NameTable id, 0 none
};

class HitPresentationServices {
 public:
  virtual ~HitPresentationServices() = default;

  // ---- Effects, lights, decals, entities of the shot.
  virtual void SpawnEffect(const EffectSpawnRequest&) {}
  virtual void SpawnMaterialImpactEffect(const MaterialImpactRequest&) {}
  // The point light def of that name (NameTable id): its def index, -1 when there is none.
  virtual i32 FindPointLightDef(u32 /*name*/) const { return -1; }
  // Creates and switches on the light of that def; false when it could not be created.
  virtual bool SpawnPointLight(u32 /*layer*/, i32 /*defIndex*/, const Vec3& /*position*/) { return false; }
  // The closest hit of a line (mask 0x20000006) in the layer, skipping `ignored` when given.
  virtual PresentationTraceHit TraceLine(u32 /*layer*/, const Vec3& /*from*/, const Vec3& /*to*/,
                                         const EngineEntity* /*ignored*/) {
    return {};
  }
  // The surface's material names a decal for the impact type: it is placed (perk picks "perk_decal").
  virtual void SpawnImpactDecal(u32 /*layer*/, const PresentationTraceHit& /*hit*/, u32 /*impactType*/, bool /*perk*/) {}
  // The tracer entity of a shot (default speed 400) and a beam effect between two points.
  virtual void SpawnTracer(u32 /*layer*/, u32 /*defIndex*/, const Vec3& /*from*/, const Vec3& /*to*/, f32 /*speed*/,
                           bool /*perk*/) {}
  virtual void SpawnBeam(u32 /*layer*/, u32 /*effectName*/, const Vec3& /*from*/, const Vec3& /*to*/, u32 /*param*/) {}
  // The decorative copy of a projectile stuck in a surface (with a target: attached to it, keeping
  // the world placement).
  virtual void SpawnStuckVisual(u32 /*layer*/, u32 /*defIndex*/, EngineEntity* /*target*/, const Vec3& /*position*/,
                                const Quat& /*rotation*/, f32 /*scale*/) {}

  // ---- Sound.
  virtual bool SoundEnabled() const { return false; }
  // A started cue's handle, -1 when refused.
  virtual i32 StartCue(u32 /*layer*/, u32 /*cueName*/, const Vec3& /*position*/) { return -1; }
  // The same, played for the entity `follow` (the sound moves with it); a service that cannot follow
  // starts it at the position.
  virtual i32 StartCueOn(u32 layer, u32 cueName, const Vec3& position, EntityHandle /*follow*/) {
    return StartCue(layer, cueName, position);
  }
  virtual void SetCueParameter(i32 /*handle*/, u32 /*paramName*/, f32 /*value*/) {}
  virtual void StopCue(i32 /*handle*/) {}
  virtual bool CueAlive(i32 /*handle*/) const { return false; }
  // The cue's event has a parameter "occlusion": set it to the occlusion between listener and `at`.
  virtual void SetCueOcclusion(i32 /*handle*/, u32 /*layer*/, const Vec3& /*at*/) {}
  virtual void CombineBlastSound(u32 /*cueName*/, const Vec3& /*position*/) {}
  // A sphere of 0.1 m at the point touches water (collision group 0x8000).
  virtual bool InWater(u32 /*layer*/, const Vec3& /*position*/) const { return false; }
  virtual bool ListenerPosition(Vec3* /*out*/) const { return false; }
  // The looping-sound service's impact call; false when there is no such service.
  virtual void LoopingSoundImpact(const Vec3& /*position*/, i32 /*surface*/, u32 /*impactType*/,
                                  EngineEntity* /*hitEntity*/) {}

  // ---- Views and the local player.
  // Some active view's frustum holds the sphere.
  virtual bool SphereVisible(const Vec3& /*centre*/, f32 /*radius*/) const { return false; }
  // Squared distance from the nearest active camera, a huge value without one.
  virtual f32 NearestCameraDistanceSq(const Vec3& /*at*/) const { return 3.402823466e38f; }
  // The active car camera's position and shake duration; false without one.
  virtual bool CarCamera(Vec3* /*position*/, f32* /*shakeDuration*/) const { return false; }
  virtual void ShakeCarCamera(const Vec3& /*direction*/, f32 /*strength*/, f32 /*duration*/) {}
  virtual EngineEntity* LocalPlayerEntity() const { return nullptr; }
  // The local player's slot (-1 none) and relationship group.
  virtual i32 LocalPlayerSlot() const { return -1; }
  virtual i32 LocalPlayerGroup() const { return 0; }
  virtual void Rumble(u32 /*layer*/, f32 /*strength*/) {}
  virtual bool RumbleEnabled() const { return true; }
  virtual void Haptic(const HapticRequest&) {}
  // The perfect-shot sentence for a hit car of an enemy of the shooter's slot.
  virtual void PerfectShot(i32 /*playerIndex*/, EngineEntity* /*hitCar*/) {}
  // A projectile shield's own reaction to a hit at a point.
  virtual void ShieldHit(EngineEntity* /*shield*/, const Vec3& /*position*/) {}
  // The car feeds its impulse-charged perk with an impulse.
  virtual void FeedImpulsePerk(EngineEntity* /*car*/, f32 /*impulse*/) {}
  // The car's vehicle controller adds a hit direction and torque (false: none, or the car is dead).
  virtual void AccumulateCarHit(EngineEntity* /*car*/, const Vec3& /*direction*/, const Vec3& /*torque*/) {}
  // An on-foot character's blast reaction entry instead of a push.
  virtual void CharacterBlastReaction(EngineEntity* /*character*/, const Vec3& /*direction*/, EngineEntity* /*shooter*/,
                                      u32 /*reaction*/, const Vec3& /*point*/, f32 /*magnitude*/) {}
  // The level's physics world the blast wave overlaps (null: none).
  virtual const class PhysicsWorld* LevelPhysics() const { return nullptr; }

  // ---- Data.
  // The tint of the flame-effect type (1 fire, 2 frost, else white) for a friend of the local player
  // or not, perk variant or not.
  virtual Vec4 EffectTint(u8 /*flameType*/, bool /*friendly*/, bool /*perk*/) const { return Vec4(1.0f, 1.0f, 1.0f, 1.0f); }
  // Surfaces a message may name; the scene's world root entity (null when none).
  virtual u32 SurfaceCount() const { return 0; }
  virtual EngineEntity* WorldRoot() const { return nullptr; }
  // Whether a replay is being recorded, and the append of a game message to it (none: no replay).
  virtual bool ReplayRecording() const { return false; }
  virtual void RecordReplayMessage(const BitStream& /*message*/) {}
  // The material's table of that surface has a sub-table for the impact type with "rumble_sound".
  virtual u32 SurfaceRumbleSound(i32 /*surface*/, u32 /*impactType*/) const { return 0; }

  // The target refuses children (a car's own flag; by default the parent chain's answer).
  virtual bool DeclinesAttachments(EngineEntity* /*target*/) const { return false; }

  static HitPresentationServices& Get();
  // Null puts back the one that does nothing.
  static void Install(HitPresentationServices* services);
};
