// `SpawnSpot`: a map point (or a circular area around it) where a vehicle, a boss, a mob, cargo or a
// presentation car is put into the world. A spot does nothing in the battle (no think, no physics);
// the rules, the PvE modes and mob areas ask it where exactly to place a vehicle, whether something
// stands on it and whether players see it. Spots that may hold a driving or walking agent are flood
// sources of the navigation mesh.
//
// Main thread only.
#pragma once
#include "Core/Math/Transform.h"
#include "Engine/Entity/PropertyTable.h"
#include "Game/Entity/BaseEntity.h"

// The "tag" of a spot, compared exactly; any other text (or none) is kAny.
enum SpawnSpotType : i32 {
  SPAWN_SPOT_ANY = 0,
  SPAWN_SPOT_PLAYER = 1,
  SPAWN_SPOT_PLAYER_START = 2,
  SPAWN_SPOT_PLAYER_START_ONLY = 3,
  SPAWN_SPOT_MOB = 4,
  SPAWN_SPOT_BOSS = 5,
  SPAWN_SPOT_CARGO = 6,
  SPAWN_SPOT_PLAYER_PRESENTATION = 7,
  SPAWN_SPOT_DECORATION = 8,
};
SpawnSpotType ParseSpawnSpotType(const char* tag);

class SpawnSpot : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  static const PropertyTable s_properties;
  static constexpr f32 kBusyRadius = 8.0f;          // m, the occupancy sphere
  static constexpr f32 kBusyLift = 4.0f;            // m, its centre above the spot
  static constexpr u32 kBusyMask = 0x10103u;        // the occupancy query's groups
  static constexpr f32 kAreaMargin = 8.0f;          // m, room kept around an area spawn
  static constexpr f32 kSpawnLift = 0.75f;          // m, a candidate above its centre
  static constexpr u32 kRandomAttempts = 16;
  static constexpr f64 kCameraCheckSeconds = 0.5;   // real time between camera rays, + [0, 0.1)
  static constexpr f32 kSightMaxAge = 0.5f;         // s, the visibility cache's answer age

  // The direction rules of `m_dirType`.
  enum : i32 { DIR_OWN = 0, DIR_RANDOM = 1 };  // any other: the world's forward (0, 0, -1)

  SpawnSpot();
  const PropertyTable* GetPropertyTable() const override { return &s_properties; }
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void InitPhysics() override {}
  // The spot's visibility entries go first, then the base removal.
  void Remove() override;

  SpawnSpotType Type() const { return m_type; }
  // A finite position and a scale within [1e-6, 1e6]; a spot without is logged at spawn and skipped by
  // the search.
  bool HasValidPlacement() const;
  bool IsSpawnArea() const { return m_spawnArea; }
  // Unit direction by the rule; the random rule draws one value from the shared generator.
  Vec3 GetSpawnDir() const;
  // The spot position with the rotation facing GetSpawnDir, scale 1.
  Transform GetSpawnTransform() const;
  // Something other than a killed car or a breakable stands within the occupancy sphere.
  bool IsBusy() const;
  // A free random point of the area (margin 8, no ground snap); false leaves `out` unchanged.
  bool GetAreaSpawnTransform(Transform& out, bool checkOverlap) const;
  // The area's free point (overlap checked), else the spot position; the spot position without area.
  Vec3 GetAreaSpawnPos() const;
  // The car of some player slot has a clear line of sight to the spot (answers up to 0.5 s old).
  bool IsVisibleForPlayers() const;
  // A ray from the active camera to 1 m above the spot's box centre hits nothing in the spot's physics
  // world. Cast at most once per 0.5 s + [0, 0.1) of real time (one draw of the shared generator);
  // between casts the last answer stands. No camera: false.
  bool IsVisibleForActiveCamera();
  // Where the active camera is (false: no camera); the game's start-up sets it.
  static bool (*s_activeCameraPosition)(Vec3* out);

  // Where `car`'s origin may go in the area: the spot position without "spawn_area"; else up to 16
  // points (navigation mesh within the area radius, else the spot), each lifted by half the car's box
  // height + 0.75, whose box at the spot's spawn direction meets no car sharing a layer bit and nothing
  // of groups 0x10103. False after 16 failures.
  bool GetRandomAreaSpawnPos(const EngineEntity& car, Vec3& out) const;

  // A centre that is no finite point finds nothing (false). With `snapToGround` the transform is
  // first dropped onto the ground below it (a ray from 3 m above to 3 m below the point 0.75 up,
  // collision mask 14): there, its up axis the ground's normal, its heading kept, scale 1. Then up
  // to 16 navigation-mesh points within `radius` of it, each at its height + 0.75 (with
  // `snapToGround` dropped onto the ground there again and lifted 0.75 along the ground's normal;
  // no ground there rejects it), rejected within reach of a car in view (half its scaled box
  // diagonal + margin) or, with `checkOverlap`, when the margin sphere touches anything; the first
  // free one is taken. False after 16 rejections, the transform as the first drop left it.
  static bool GetRandomSpawnTransform(Transform& transform, const EntityWorld* world, f32 radius, f32 margin,
                                      bool checkOverlap, bool snapToGround = false);

  i32 m_dirType = DIR_OWN;   // "spawn_dir"
  f32 m_areaRadius = 15.0f;  // m, "area_radius"; 0 for a spot without area
  f64 busyUntil = 0.0;       // game time; busy for a search that respects busy spots until then
  f32 editorRadius = 0.0f;   // m, "editor_radius" (level editor only)

 private:
  SpawnSpotType m_type = SPAWN_SPOT_ANY;
  bool m_spawnArea = false;
  bool m_cameraVisible = false;
  f64 m_nextCameraCheck = 0.0;  // real time
};
