// `ImpactDecalManager`: short-lived decals where something hits or touches a surface (car leg
// steps, material hit effects, perk decals). A caller hands over the "decal" table of its definition;
// each decal becomes a `DecalEntity` of the definition "NewDecal" with one of the table's presets,
// oriented on the surface, optionally attached to the hit entity, and kept in a ring of at most 256
// decals that expire, fade their glow, fade out and are culled by distance from the viewers.
//
// Local presentation: one manager per game logic in every process that renders; nothing of it is
// replicated. The ring is a fixed array: no allocation per decal besides the entity. Bad description
// tables and bad placements (a normal that is not unit, a scale out of range, a non-finite position)
// are logged and the decal is refused, leaving the ring as it was. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/InlineVector.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Quat.h"
#include "Core/Math/Vector.h"
#include "Engine/Entity/EntityIdTable.h"

class CVar;
class DecalEntity;
class DecalSceneServices;
class DecalTextureLoader;
class EngineEntity;
class EntityContainer;
class ScriptTable;
struct Matrix4;
struct MaterialDecal;

extern CVar Game_ImpactDecals_DebugDraw;

// A decal description ("decal" table of a definition).
struct ImpactDecalDesc {
  // −1 entries skipped; read for every decal placed, so a description's few presets take no heap block
  InlineVector<i32, 16> presets;
  f32 scale = 1.0f;
  f32 ttl = 0.0f;  // seconds; 0 never expires
  f32 ttlDelta = 0.0f;
  f32 glowFadeTime = 0.0f;
  bool randomRotation = true;
};

class ImpactDecalManager {
 public:
  static constexpr u32 kRingSize = 256;
  static constexpr u32 kCompactDeadSlots = 26;
  static constexpr f32 kDefaultSpawnDistanceSq = 10000.0f;  // 100 units
  static constexpr f64 kFadeOutSeconds = 0.5;
  static constexpr u32 kDecalLayer = 11;
  static constexpr i32 kSortKeyBase = 36099;
  static constexpr f32 kSameOrientationDot = 0.95f;
  static constexpr f32 kOverlapFadeRatio = 0.7f;
  static constexpr u32 kDebugColour = 0xFF0000FFu;

  struct Slot {
    EntityHandle decal = kNoEntityHandle;
    f64 expiry = 0.0;   // game seconds; 0 never
    f64 glowEnd = 0.0;  // when the glow has faded out
    f32 glowFadeTime = 0.0f;
    f32 glowIntensity = 0.0f;  // at the start of the fade; 0 no glow
  };

  ImpactDecalManager(EntityContainer& container, DecalSceneServices& scene);
  ~ImpactDecalManager();
  ImpactDecalManager(const ImpactDecalManager&) = delete;
  ImpactDecalManager& operator=(const ImpactDecalManager&) = delete;

  void SetSpawnDistanceSq(f32 distanceSq) { m_spawnDistanceSq = distanceSq; }

  static bool ParseDesc(const ScriptTable& table, ImpactDecalDesc& out);
  // The game's two rules for decals on hit entities: whether one may go on the entity for the hit
  // normal (none: every entity), and the bone of the entity's model it follows (none: bone 0).
  struct Rules {
    bool (*canPlace)(const EngineEntity* entity, const Vec3& normal) = nullptr;
    i32 (*findBone)(EngineEntity& entity, const Vec3& point) = nullptr;
  };
  static void SetRules(const Rules& rules);
  static bool CanPlaceOn(const EngineEntity* entity, const Vec3& normal);
  // `basis`: the hit object's rotation rows, or null. Null when refused.
  DecalEntity* CreateDecal(u32 worldBits, const Vec3& position, const Vec3& normal, const ScriptTable& descTable,
                           EngineEntity* hit, const Matrix4* basis, const Vec3& size);
  // As CreateDecal with size (1, 1, 1), no hit entity and no basis, only near a viewer.
  DecalEntity* SpawnNearViewers(u32 worldBits, const Vec3& position, const Vec3& normal, const ScriptTable& descTable);
  // A material hit's decal near a viewer: without an entity a world decal; with one, where the entity
  // takes a decal for that normal, a decal of size (1, 1, 1) on it in its own layers. False when none
  // was put.
  bool PlaceMaterialDecal(const MaterialDecal& decal);
  void Update();
  void Clear();
  // For every definition with an entry `entryName` holding a "decal" table, the textures of its presets.
  void PrecacheDecals(DecalTextureLoader& loader, const char* entryName);

  // The rotation of a decal on a surface of unit normal `normal`; see ImpactDecals.cpp. `randomDraw`
  // is the draw for the turn about the normal, used when `turn` is set and there is no basis.
  static Quat SurfaceRotation(const Vec3& normal, const Vec3* basisAxis, bool turn, u32 randomDraw);

  u32 First() const { return m_first; }
  u32 Count() const { return m_count; }
  // Every decal placed by any manager of the process.
  static u64 MadeTotal();
  const Slot& SlotAt(u32 ringIndex) const { return m_slots[(m_first + ringIndex) % kRingSize]; }

 private:
  DecalEntity* Resolve(const Slot& slot) const;
  void EmptySlot(Slot& slot);
  void FadeOverlapped(const DecalEntity& decal, f64 now);
  void Compact();

  EntityContainer& m_container;
  DecalSceneServices& m_scene;
  f32 m_spawnDistanceSq = kDefaultSpawnDistanceSq;
  Slot m_slots[kRingSize];
  u32 m_first = 0;
  u32 m_count = 0;
};
