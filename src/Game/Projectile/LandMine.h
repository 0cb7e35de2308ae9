// `LandMine`: a single placed mine (of the level, a mode or a module). It has health, shows on the
// radar as its vision mode allows, arms when its proximity fuse reports a target and explodes once,
// after "detonation_delay": a dud with the chance "fail_ratio", else blast damage, the blast effect and
// an optional burning area. Destroyed by damage it explodes at once. Live mines are listed in
// `LandMineRegistry` (the HUD markers and the bots' target choice walk it). Authoritative copy only
// thinks; main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Projectile/Projectile.h"

// The mode's land-mine scales for a relationship group, while the rules run (their state 5); the
// rules install it (none: both 1).
struct LandMineServices {
  bool (*scalesFor)(i32 relationshipGroup, f32* damageScale, f32* healthScale) = nullptr;
};
LandMineServices& GetLandMineServices();

class LandMine : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  // Explosions nested deeper than this (a mine blowing up mines) deal no damage.
  static constexpr u32 kMaxExplosionDepth = 4;
  LandMine();
  ~LandMine() override;

  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void Think() override;
  Vec3 GetTargetPoint() const override;
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;

  // The maximum health becomes max x scale / healthScale, the health keeping its fraction.
  void SetHealthScale(f32 scale);
  // Script "SetWeaponDamageScale": max(scale, 0).
  void SetWeaponDamageScale(f32 scale) { damageScale = scale > 0.0f ? scale : 0.0f; }
  // The mine damages itself by its maximum health; the death listener then explodes it.
  void DetonateNow();
  // Once per mine; every call ends by removing it.
  void Explode();

  ProximityFuse proximityFuse;
  f64 detonationTime = 0.0;
  f32 healthScale = 1.0f;
  f32 damageScale = 1.0f;
  bool triggered = false;
  bool exploded = false;
  i32 chestBone = -1;

 private:
  static void OnDestroyed(EngineEntity* listener, EngineEntity* damaged, const DamageInfo& request, f32 damage);
};
LandMine* AsLandMine(EngineEntity* entity);

class LandMineRegistry {
 public:
  static u32 Count() { return s_list.Size(); }
  static LandMine* At(u32 i) { return s_list[i]; }

 private:
  friend class LandMine;
  static inline Vector<LandMine*> s_list;
};

// The entity of the definition named `name` in `world` at the placement; null when none bears it.
EngineEntity* SpawnEntityFromDef(const char* name, EntityWorld& world, u32 layerMask, const Vec3& position,
                                 const Quat& rotation);
