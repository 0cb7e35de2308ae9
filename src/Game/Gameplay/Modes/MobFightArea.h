// `MobFightArea`: a map entity that keeps a group of mobs alive around a place while players are near.
// A player inside the outer zone (a `PathObject` outline) starts the spawning at the area's mob spawn
// spots inside the inner zone, up to limits that grow with the players present; killed mobs count as
// lost until the refresh time has run out; now and then a cycle takes an enemy preset, whose mobs come
// every second spawn so that the mobs also fight each other.
//
// The presets ("gamedata/mob_fight_area_presets.xml") are one process-wide list.
//
// Main thread only, server side. Every live area is in the class's list.
#pragma once
#include "Core/Containers/Vector.h"
#include "Core/Math/Transform.h"
#include "Core/Text/String.h"
#include "Core/Guid.h"
#include "Core/Types/SharedString.h"
#include "Engine/Entity/PropertyTable.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/GameEntity/UnorderedObjectList.h"

class PathObject;
class XmlDocument;

struct MobFightAreaPreset {
  SharedString mobDef;
  i32 relation = 0;
  i32 weight = 0;
};

class MobFightAreaPresets {
 public:
  static constexpr const char* kPath = "gamedata/mob_fight_area_presets.xml";
  // A weight above this is cut down to it, so that the sum cannot overflow however many presets come.
  static constexpr i32 kMaxWeight = 1000000000;

  // Empties the list and its weight sum and marks it not ready.
  static void Clear();
  // Clear, then one preset per `Preset` element under the root element's `MobFightAreaPresets`, in
  // document order; a preset with a weight of 0 or less or a relation outside the relationship groups is
  // logged and skipped. Ready afterwards.
  static void LoadFromDocument(const XmlDocument& doc, const char* path);
  // The file through the virtual file system; an unreadable file is a WARNING and leaves an empty,
  // ready list. False when it could not be read.
  static bool Load();

  static const Vector<MobFightAreaPreset>& All();
  static i64 WeightSum();
  static bool Ready();
  // One draw of the shared generator: w = (x - 1) mod sum, the preset in which w falls; null when the
  // list is empty.
  static const MobFightAreaPreset* Draw();
};

class MobFightArea : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  static const PropertyTable s_properties;
  static constexpr u32 kMaxSpawnSpots = 16;
  static constexpr u32 kPlayerSlots = 32;
  static constexpr f32 kSpawnLift = 1.0f;  // m along the up axis above the spot's transform

  MobFightArea();
  ~MobFightArea() override;
  static const Vector<MobFightArea*>& All();
  const PropertyTable* GetPropertyTable() const override { return &s_properties; }
  // Resolves the zones, collects the mob spawn spots inside the inner zone, checks the area's place and
  // patrol radius against the inner border and looks the MobDef up; every problem is logged.
  void OnLevelLoaded() override;

  // Once per server frame: ends a refresh that ran out, drops mobs that are gone (each one lost, a
  // refresh started when none runs) and counts the players inside the outer zone.
  void Update();
  bool CanSpawnMob() const;
  // The new mob car, or null. `enemyChance` is the chance that a new cycle takes an enemy preset
  // ("sv_mobFightAreaEnemyChance").
  EngineEntity* SpawnAreaMob(f32 enemyChance);
  // Removes up to `count` living mobs of the areas without players near, in list order; the number
  // removed.
  static i32 RemoveMobsFromEmptyAreas(i32 count);
  // Removes every listed mob that still resolves; the list keeps invalid handles.
  void RemoveMobs();

  EngineEntity* GetInnerAreaEntity() const;
  EngineEntity* GetOuterAreaEntity() const;
  void SetDisabled(bool disabled) { m_disabled = disabled; }
  bool IsDisabled() const { return m_disabled; }
  u32 LivingMobCount() const { return m_mobs.Size(); }
  const Vector<EntityHandle>& Mobs() const { return m_mobs; }
  i32 MobsLost() const { return m_mobsLost; }
  i32 PlayersInside() const { return m_playersInside; }
  bool PlayersNear() const { return m_playersNear; }
  f64 RefreshTimePoint() const { return m_refreshTimePoint; }
  u32 SpawnSpotCount() const { return m_spawnSpots.Size(); }
  f32 DistanceToBorder() const { return m_distanceToBorder; }
  i32 MobDefIndex() const { return m_mobDefIndex; }
  // The cycle's enemy preset: whether it has one, its MobDef (-1 unknown) and group.
  bool HasPreset() const { return m_hasPreset; }
  i32 PresetMobDefIndex() const { return m_presetMobDefIndex; }
  i32 PresetGroup() const { return m_presetGroup; }

  // Reflected.
  Guid m_innerAreaGuid;
  Guid m_outerAreaGuid;
  i32 m_numMobsDefault = 0;
  i32 m_maxMobsDefault = 0;
  i32 m_numMobsAddPerPlayer = 0;
  i32 m_maxMobsAddPerPlayer = 0;
  f32 m_refreshTime = 0.0f;
  f32 m_patrolRadius = 50.0f;
  String m_mobsDefName;  // "mobDef"

 private:
  // The zone's world outline on x and z (its path points, refreshed into kept storage).
  bool ZoneContains(const PathObject& zone, Vector<Vec4>& outline, const Vec3& point) const;
  // The preset and MobDef of the mob to spawn now; false when there is none.
  bool ChooseMob(f32 enemyChance, i32& mobDefIndex, i32& group);

  EntityHandle m_innerArea = kNoEntityHandle;
  EntityHandle m_outerArea = kNoEntityHandle;
  i32 m_mobDefIndex = -1;
  i32 m_presetMobDefIndex = -1;
  i32 m_presetGroup = 0;
  bool m_hasPreset = false;
  Vector<EntityHandle> m_spawnSpots;
  Vector<EntityHandle> m_mobs;
  Vector<EntityHandle> m_candidates;
  Vector<Vec4> m_innerOutline;
  Vector<Vec4> m_outerOutline;
  f64 m_refreshTimePoint = 0.0;
  i32 m_mobsLost = 0;
  i32 m_playersInside = 0;
  f32 m_distanceToBorder = 0.0f;
  bool m_playersNear = false;
  bool m_disabled = false;
  i32 m_listIndex = -1;

 public:
  using List = UnorderedObjectList<MobFightArea, &MobFightArea::m_listIndex, 8>;
};

