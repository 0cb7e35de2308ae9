/*
 * Tells the navigation tile caches which tiles to rebuild when an entity that shapes the mesh
 * moves or goes, or when a cache has been rebuilt. A spawn hook reads the mesh mask from the
 * entity's definition and adds the component, which stores the owner's pose and joins a shared
 * list. The per-frame update walks that list, compares the owner's pose with the stored one, and
 * marks the tiles under both boxes before storing the new pose. A listed record knows its own
 * index, so it can be removed without a search.
 */
#include "Game/WorldEntities/NavMeshModifier.h"

#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Math/Matrix4.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Text/StaticString.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/WorldEntities/Services/NavMeshServices.h"

u32 NavMeshModifier::s_typeId = ComponentKind::kUnregistered;
ComponentKind NavMeshModifier::s_kind = NavMeshModifierComponentType::Describe("NavMeshModifierComponent");

namespace {
// Built on first use, so it does not depend on the order in which other static objects are
// initialised.
Vector<NavMeshModifier*>& Active() {
  static Vector<NavMeshModifier*> list;
  return list;
}

bool ReadyCache(NavTileCaches* caches, u8 mask, u32 mesh) {
  return caches && (mask & (1u << mesh)) != 0 && caches->IsReady(mesh);
}

// The angle of the rotation between two orientations. Both signs of a quaternion name one rotation:
// the smaller of the two angles is taken.
f32 AngleBetween(const Quat& from, const Quat& to) {
  const Quat relative = from.Conjugate() * to;
  // w is the cosine of half the angle. Rounding can push it just above 1, where acos gives NaN and
  // the threshold test in UpdateMoved would fail.
  const f32 w = std::fmin(1.0f, std::fabs(relative.w));
  return 2.0f * std::acos(w);
}
constexpr const char* kModifierKey = "navmesh_modifier";
void (*s_nextSpawned)(BaseEntity&, const XmlNode*) = nullptr;

void OnSpawned(BaseEntity& entity, const XmlNode* element) {
  // The earlier hook runs first and may remove the entity, which is why the removal check comes
  // after it.
  if (s_nextSpawned) s_nextSpawned(entity, element);
  if (entity.IsRemoved() || !entity.Def()) return;
  NavMeshModifier::FromDefinition(entity, entity.Def()->scriptTable);
}
}  // namespace

void NavMeshModifier::InstallSpawnRule() {
  // Installing twice in a row would store OnSpawned as its own successor and make it call itself
  // without end.
  if (BaseEntity::s_levelHooks.spawned == &OnSpawned) return;
  s_nextSpawned = BaseEntity::s_levelHooks.spawned;
  BaseEntity::s_levelHooks.spawned = &OnSpawned;
}

void NavMeshModifier::FromDefinition(EngineEntity& entity, const ScriptTable* table) {
  if (!table || !table->IsValid() || !table->HasKey(kModifierKey)) return;
  i64 mask = -1;
  if (!table->GetInt(kModifierKey, mask) || mask < 0 || mask > 0xFF) {
    StaticString512_t text;
    CORE_LOG(LOG_ERROR, "%s: '%s' is not a mesh mask from 0 to 255; the entity modifies no navigation mesh",
             entity.Describe(text), kModifierKey);
    return;
  }
  // A mask of 0 is a valid way to say "none", so it ends here without an error.
  if (mask == 0 || !NavMeshModifierComponentType::StorageOf(&entity)) return;
  NavMeshModifierComponentType::GetOrAdd(&entity)->meshMask = static_cast<u8>(mask);
}

void NavMeshModifier::TakeOwnerPose() {
  const Transform& t = entity->GetTransform();
  lastPosition = t.position;
  lastOrientation = t.rotation;
  lastScale = t.scale;
  lastBounds = Aabb{entity->m_localBoundsMin, entity->m_localBoundsMax};
}

void NavMeshModifier::Attached() {
  TakeOwnerPose();
  Activate();
}

void NavMeshModifier::Cleanup() { Deactivate(); }

void NavMeshModifier::Activate() {
  // Keeps a record from being listed twice, which would leave one entry behind on removal.
  if (activeIndex >= 0) return;
  Vector<NavMeshModifier*>& list = Active();
  activeIndex = static_cast<i32>(list.Size());
  list.PushBack(this);
}

void NavMeshModifier::Deactivate() {
  Vector<NavMeshModifier*>& list = Active();
  if (activeIndex >= 0) {
    const u32 at = static_cast<u32>(activeIndex);
    CORE_CHECK(at < list.Size() && list[at] == this);
    list.EraseSwap(at);
    // The last record has taken the freed slot and needs its new index: with five records, erasing
    // slot 1 moves the one from slot 4 there. If the erased record was itself the last, nothing
    // has moved.
    if (at < list.Size()) list[at]->activeIndex = static_cast<i32>(at);
    activeIndex = -1;
  }
  EntityWorld* world = entity ? entity->World() : nullptr;
  if (world && (world->GetState() == EntityWorld::STATE_SHUTTING_DOWN ||
                (world->HasContainer() && world->Container().IsClearing())))
    return;
  NavTileCaches* caches = NavigationTileCaches();
  if (!caches) return;
  for (u32 mesh = 0; mesh < NavTileCaches::kMeshCount; ++mesh)
    if (meshMask & (1u << mesh)) MarkLast(mesh);
}

// Does not test for missing caches; the callers have done so.
void NavMeshModifier::MarkLast(u32 mesh) const {
  NavigationTileCaches()->MarkTiles(mesh, lastBounds, Matrix4::Compose(lastScale, lastOrientation, lastPosition));
}

void NavMeshModifier::MarkCurrent(u32 mesh) const {
  const Transform& t = entity->GetTransform();
  NavigationTileCaches()->MarkTiles(mesh, Aabb{entity->m_localBoundsMin, entity->m_localBoundsMax},
                                    Matrix4::Compose(t.scale, t.rotation, t.position));
}

void NavMeshModifier::InvalidateForMesh(u32 mesh) {
  // The range test comes before the shift in ReadyCache, as the mask has only eight bits.
  if (mesh >= 8 || !ReadyCache(NavigationTileCaches(), meshMask, mesh)) return;
  MarkCurrent(mesh);
  MarkLast(mesh);
}

void NavMeshModifier::UpdateMoved(f64 now) {
  NavTileCaches* caches = NavigationTileCaches();
  for (NavMeshModifier* m : Active()) {
    if (now < m->nextCheckTime) continue;
    const Transform& t = m->entity->GetTransform();
    const bool moved = AngleBetween(m->lastOrientation, t.rotation) >= kMinAngle ||
                       (t.position - m->lastPosition).LengthSq() >= kMinMoveSq;
    // The stored pose stays as it is, so slow movement adds up: at 0.02 units a frame the third
    // frame reaches 0.06 and passes the 0.05 limit.
    if (!moved) continue;
    for (u32 mesh = 0; mesh < NavTileCaches::kMeshCount; ++mesh) {
      if (!ReadyCache(caches, m->meshMask, mesh)) continue;
      m->MarkLast(mesh);
      m->MarkCurrent(mesh);
    }
    // Must follow the marking, or MarkLast would mark the new box and the tiles at the old place
    // would stay stale.
    m->TakeOwnerPose();
    m->nextCheckTime = now + kCheckInterval;
  }
}

void NavMeshModifier::StartGameLogic() { Active().Reserve(kActiveReserve); }

void NavMeshModifier::EndGameLogic() {
  // Clearing the indices lets a record that is cleaned up later skip the list removal instead of
  // indexing into an emptied list.
  for (NavMeshModifier* m : Active()) m->activeIndex = -1;
  Active().Clear();
}

u32 NavMeshModifier::ActiveCount() { return Active().Size(); }
