// `NavMeshModifierComponent`: makes an entity's box count for the AI's navigation meshes. Whenever a
// mesh's tile cache is (re)built the tiles under every modifier are marked for rebuilding, and a
// modifier that moves or turns marks the tiles under its old and its new box. Movement checks are
// limited to one invalidation per 0.3 s per modifier and ignore moves below 0.05 units and 1 degree,
// so that a slowly moving door does not rebuild tiles every frame.
//
// Records live in a pool (they never move); a new record starts being watched at once, from the
// owner's pose of that moment. The watched records are one process-wide list, reserved when the game
// logic starts and emptied when it ends. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Box.h"
#include "Core/Math/Quat.h"
#include "Core/Math/Vector.h"
#include "Game/Entity/ComponentStorages.h"

class ScriptTable;

struct alignas(16) NavMeshModifier {
  static constexpr f64 kCheckInterval = 0.3;
  static constexpr f32 kMinAngle = 0.017453292f;
  static constexpr f32 kMinMoveSq = 0.0025f;
  static constexpr u32 kActiveReserve = 128;

  EngineEntity* entity = nullptr;  // the owner
  f64 nextCheckTime = 0.0;         // game seconds
  Vec3 lastPosition;
  Quat lastOrientation;
  Vec3 lastScale;
  Aabb lastBounds;
  u8 meshMask = 0;  // bit i: affects navigation mesh i
  i32 activeIndex = -1;

  // The storage's steps: a new record is watched from the owner's current pose; a record that goes
  // is no longer watched and marks the tiles under its last box, so the hole it made is rebuilt
  // (not while the world's entities are being cleared, nor without tile caches).
  void Attached();
  void Cleanup();

  // Mesh `mesh`'s tile cache was (re)built: with its bit set and the cache ready, mark the tiles of
  // the owner's current box, then those of the last box.
  void InvalidateForMesh(u32 mesh);
  // Every watched modifier whose check time has come and that has turned by 1 degree or moved by
  // 0.05 since its last invalidation marks its last and its current box for each ready mesh of its
  // mask, takes the current pose as its last and waits 0.3 s; one that has not moved is checked
  // again next frame. `now` is in game seconds.
  static void UpdateMoved(f64 now);

  static void StartGameLogic();
  static void EndGameLogic();
  static u32 ActiveCount();

  // The definition's "navmesh_modifier", the mesh mask (bit i: mesh i; 1 the medium mesh, 2 the large,
  // 3 both): a game entity spawned of a definition with a mask above 0 carries the component with that
  // mask. A value that is no whole number from 0 to 255 is an ERROR and gives none. Installed once, on
  // top of the spawn steps already installed.
  static void InstallSpawnRule();
  static void FromDefinition(EngineEntity& entity, const ScriptTable* table);

  static u32 s_typeId;
  static ComponentKind s_kind;

 private:
  void Activate();
  void Deactivate();
  void TakeOwnerPose();
  void MarkLast(u32 mesh) const;
  void MarkCurrent(u32 mesh) const;
};

// Pooled under "EntityComponent/NavMeshModifierComponent", the entity map built for 8192 modifiers.
using NavMeshModifierComponentType = ComponentType<NavMeshModifier, ComponentStorageKind::Pooled, 8192>;
