/*
 * Keeps a separate decal entity on the ground under its owner. Attached creates it from the
 * owner's definition, Update casts a ray down and moves it to the hit, and Cleanup removes it. The
 * three share only the mark's handle, and an unset or stale handle turns the later calls into
 * no-ops.
 */
#include "Game/GameEntity/ShadowMark.h"

#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Entity/SceneEntities.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsQueries.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/PhysicsCreation.h"

u32 ShadowMarkComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind ShadowMarkComponent::s_kind = ShadowMarkComponentType::Describe("ShadowMarkComponent");

void RegisterShadowMarkComponent() { ShadowMarkComponentType::Register(); }

namespace shadow_mark {
// The mark and its owner are not ground.
class IgnoreOwner final : public QueryIgnoreFilter {
 public:
  IgnoreOwner(const EngineEntity* owner, const EngineEntity* mark) : m_owner(owner), m_mark(mark) {}
  // The query hands over its objects untyped; the cast relies on them being RigidObject records,
  // whose owner is then compared by address.
  bool Ignore(void* object) override {
    const void* o = static_cast<RigidObject*>(object)->owner;
    return o == m_owner || o == m_mark;
  }

 private:
  const EngineEntity* m_owner;
  const EngineEntity* m_mark;
};
}  // namespace shadow_mark

// The handle is cleared first, so each early return leaves the record without a mark.
void ShadowMarkComponent::Attached() {
  mark = kNoEntityHandle;
  const EntityDef* def = entity ? entity->Def() : nullptr;
  const char* name = nullptr;
  if (!def || !def->scriptTable || !def->scriptTable->GetString("shadow_mark", name) || !name || !name[0]) return;
  const EntityDefTable* defs = EntityDefTable::Get();
  const EntityDef* markDef = defs ? defs->Find(NameTable::Intern(StringView(name))) : nullptr;
  EntityWorld* world = entity->World();
  if (!markDef || !markDef->classRecord || !world || !world->HasContainer()) return;
  // The mark takes the owner's layer mask and starts at the identity transform; it reaches the
  // ground with the first Update whose ray hits.
  EngineEntity* made = world->Container().CreateEntity(markDef, *markDef->classRecord, Guid(), 0, entity->m_layerMask,
                                                       nullptr, Transform::Identity(), 0, nullptr, false);
  mark = made ? made->Handle() : kNoEntityHandle;
  // Marks draw in their own decal layer, over the ground's decals: (12 + 16) x 1337 + the decal's
  // sublayer orders the item.
  if (made && made->IsA(DecalEntity::s_class)) static_cast<DecalEntity*>(made)->SetLayer(kMarkLayer);
}

// The entity may already have been removed by someone else, hence the lookup through the id table
// and the IsRemoved test.
void ShadowMarkComponent::Cleanup() {
  if (EngineEntity* m = EntityIdTable::Get(mark); m && !m->IsRemoved()) m->Remove();
  mark = kNoEntityHandle;
}

void ShadowMarkComponent::Update(f32) {
  EngineEntity* m = EntityIdTable::Get(mark);
  if (!m || m->IsRemoved() || !entity) return;
  PhysicsBodyMaker* maker = BaseEntity::BodyMaker();
  const PhysicsWorld* world = maker ? maker->World() : nullptr;
  if (!world) return;
  // The ray starts at the owner's origin: from y = 30 it ends at y = -70.
  const Vec3 from = entity->GetTransform().position;
  const Vec3 to = from - Vec3(0.0f, kDropDistance, 0.0f);
  QueryHit hit;
  // Starting inside the owner, the ray could otherwise stop on the owner's own body.
  shadow_mark::IgnoreOwner ignore(entity, m);
  if (!PhysicsWorld::RayTestClosest(&hit, world, from, to, ~0u, entity->m_layerMask, &ignore)) return;
  // Built anew from identity, so the owner's rotation and scale never reach the mark.
  Transform place = Transform::Identity();
  place.position = hit.position;
  m->SetTransform(place);
}
