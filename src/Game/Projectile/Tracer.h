// Tracers and laser beams: how hit-scan and very fast shots are seen. A `Tracer` is a short body that
// flies from the muzzle to the hit point at a visual speed, optionally trailing a beam back to the
// muzzle; a shot too short to fly draws an instant beam instead. Tracers of the default definition
// come from a pool of 32. A `LaserBeam` keeps the start of a laser's beam effect moving with its
// firer while the effect plays. Pure presentation, made locally on each machine; the class `Tracer`
// is also the class of instant-hit definitions (`FireInstantShot`). Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Entity/BaseEntity.h"

class EntityWorld;
class XmlNode;
struct EntityDef;
struct PreservedAssetSet;

class ScriptTable;

// Every effect or beam a shot definition names (flight, trails, beams, hits, blasts) goes to the set.
void CollectShotEffects(PreservedAssetSet& set, const ScriptTable& table);

class Tracer : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  static constexpr u32 kPoolSize = 32;
  static constexpr f32 kMinSpeed = 50.0f, kMaxSpeed = 2000.0f, kDefaultSpeed = 400.0f;
  static constexpr u32 kMaxCachedText = 260;

  Tracer();
  void Think() override;
  void Remove() override;

  // Fills the default tracer cache from the definition "Tracer" (empty without one).
  static void CacheDefaultDef();
  // What a level loads for a tracer definition: the base entity's assets, then every effect or beam
  // its definition names for its flight, trail, short beam, hits and blasts.
  static void CollectResources(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element);
  static const char* DefaultDefName();
  static const char* DefaultEffect();
  // The pool; entries are removed with their world.
  static u32 PoolCount();
  static Tracer* PoolAt(u32 i);
  static void ClearPool();

  bool InPool() const;

  EntityHandle beam = kNoEntityHandle;
  f64 endTime = 0.0;
  f32 flightDuration = 0.0f;
  Vec3 startPosition;
  Vec3 velocity{0.0f, 0.0f, -1.0f};
  EntityHandle flightEffect = kNoEntityHandle;
  bool flying = false;  // a pooled tracer that is not flying is hidden and free
};

// What the tracers ask of the views (none installed: every shot is seen and near a camera).
struct TracerViewHooks {
  // The box spanned by the two points touches the view volume of an active view of the world.
  bool (*boxSeen)(const EntityWorld& world, const Vec3& from, const Vec3& to) = nullptr;
  // Some active view's camera lies within `distance` of one of the points.
  bool (*nearCamera)(const EntityWorld& world, const Vec3& from, const Vec3& to, f32 distance) = nullptr;
};
TracerViewHooks& TracerViews();

// The visual speed of a tracer definition ("tracer_speed", 50..2000, default 400).
f32 TracerSpeed(const EntityDef& def);

// A shot's tracer from `from` to `to`: the tracer (flying), or null (an instant short beam was drawn,
// or nothing: unseen, beyond every camera's view distance, or shorter than the tracer's body).
Tracer* SpawnTracer(EntityWorld& world, u32 layerMask, const Vec3& from, const Vec3& to, const EntityDef& def,
                    bool perk);

class LaserBeam : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  LaserBeam();
  void Think() override;
  void Remove() override;

  Vec3 velocity;
  EntityHandle beam = kNoEntityHandle;
};

// A laser's beam effect `beamName` from `from` to `to`, its start carried along the beam by the
// owner's motion while it plays. Nothing for a missing or destroyed owner or without the definition
// "LaserBeam".
LaserBeam* SpawnLaserBeam(EngineEntity* owner, u32 beamName, const Vec3& from, const Vec3& to);
