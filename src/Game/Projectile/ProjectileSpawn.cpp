// The launchers' road to a projectile (`Projectile::SpawnFromLauncher`) and its trail effect. Steps
// that belong to kinds and systems not built yet are left out where they fall and named there:
// the physic mine's body pose, the carried shield, the
// dye, and the trail's colour and turn along the launch direction.
#include <cmath>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Physics/PhysicsObjectInterface.h"
#include "Engine/Renderer/RenderModel.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/DamageSources.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Projectile/AimCorrection.h"
#include "Game/Projectile/InstantShot.h"
#include "Game/Projectile/Projectile.h"

namespace projectilespawn {
// The last game entity up the launcher's parent chain (normally the launching car).
EngineEntity* LaunchRoot(EngineEntity* launcher) {
  EngineEntity* root = launcher;
  while (root && root->Parent() && root->Parent()->IsA(BaseEntity::s_class)) root = root->Parent();
  return root;
}

RigidObject* MainBody(EngineEntity& e) {
  RigidObjectComponent* c = e.GetRigidObject();
  return c ? c->mainBody : nullptr;
}
void ExcludeContacts(RigidObject* a, RigidObject* b, bool exclude) {
  PhysicsObjectInterface::SetIgnoreCollision(a, b, exclude);
  PhysicsObjectInterface::SetIgnoreCollision(b, a, exclude);
}

bool IsDefOfClass(const EntityDef* def, const char* name) {
  for (const ClassDescriptor* c = def ? def->classRecord : nullptr; c; c = c->parent)
    if (const char* n = c->Name(); n && std::strcmp(n, name) == 0) return true;
  return false;
}
}  // namespace projectilespawn

Projectile* Projectile::SpawnFromLauncher(const EntityDef* def, const ProjectileParams& launcher,
                                          const ShotModifiers& shot, EngineEntity* launcherEntity, EntityHandle owner,
                                          i32 shotTag, const Transform& at, u32 networkId, i32 shotIndex,
                                          i32 burstSize, i32 perkVariant) {
  using namespace projectilespawn;
  if (!def || !launcherEntity || !launcherEntity->World()) return nullptr;
  // Instant-hit definitions resolve their shot at once; no entity is made.
  if (IsDefOfClass(def, "Tracer")) {
    if (launcherEntity->IsReplica()) return nullptr;
    ProjectileParams copy = launcher;
    copy.damage_type_direct = static_cast<DamageType>(static_cast<u32>(copy.damage_type_direct) | copy.damage_flags);
    copy.damage_type_blast = static_cast<DamageType>(static_cast<u32>(copy.damage_type_blast) | copy.damage_flags);
    if (shotIndex == 0 && burstSize >= copy.burst_first_blast_calcination_inc_min_burst_size)
      copy.blast_calcination_inc += copy.burst_first_blast_calcination_inc;
    FireInstantShot(def, launcherEntity, owner, shot.weaponHandle, shotTag, copy, shot, at, perkVariant != 0);
    return nullptr;
  }
  if (!IsDefOfClass(def, "Projectile")) return nullptr;
  if (!at.position.IsValid() || !at.rotation.IsUnit()) {
    CORE_LOG(LOG_ERROR, "Projectile::SpawnFromLauncher: '%s' asked for a broken launch transform; refused.",
             NameTable::GetText(def->nameId));
    return nullptr;
  }
  EngineEntity* root = LaunchRoot(launcherEntity);
  // A physic mine starts from the car body's current pose: that kind comes with the mines.
  const u32 requested = networkId;
  EngineEntity* e = launcherEntity->World()->Container().CreateEntity(
      def, BaseEntity::s_class, Guid(), 0, launcherEntity->m_layerMask, nullptr, at, 0,
      requested != kNoNetworkId ? &requested : nullptr, false);
  Projectile* p = AsProjectile(e);
  if (!p) {
    if (e && !e->IsRemoved()) e->Remove();
    return nullptr;
  }
  if (launcherEntity->IsA(BaseEntity::s_class))
    p->SetRelationshipGroup(static_cast<BaseEntity*>(launcherEntity)->RelationshipGroup());
  PlayerIndexComponent::SetPlayerIndex(p, GetEntityPlayerIndex(launcherEntity));
  if (DamageSourceComponentType::StorageOf(p))
    DamageSourceComponent::SetDamageSource(p, DamageSourceComponent::GetDamageSource(launcherEntity));
  p->shotTag = shotTag;
  if (owner != kNoEntityHandle || !p->IsReplica()) p->SetOwner(owner);

  // The window in which the launching car's own body is not hit.
  OwnerContactIgnore& window = p->ownerContactIgnore;
  const EntityHandle rootHandle = root ? root->Handle() : kNoEntityHandle;
  if (window.ignored != rootHandle && (!window.active || window.endTime > g_FrameTimer.gameTime)) {
    EngineEntity* previous = EntityIdTable::Get(window.ignored);
    window.ignored = rootHandle;
    if (RigidObject* mine = MainBody(*p)) {
      if (!window.active) {
        CORE_LOG(LOG_ERROR,
                 "Ignoring of physics contact with owner is intended only for period of time. Fix `%s` def.",
                 NameTable::GetText(def->nameId));
      } else {
        if (RigidObject* theirs = previous ? MainBody(*previous) : nullptr) ExcludeContacts(mine, theirs, false);
        if (RigidObject* theirs = root ? MainBody(*root) : nullptr) ExcludeContacts(mine, theirs, true);
      }
    }
  }

  p->Launch(launcher, shot, shotIndex != 0, burstSize);
  // Turned toward the owner's aim once, seen from the launching car, with its motion at the muzzle.
  const Vec3 launcherVelocity = root && root->IsA(BaseEntity::s_class) ? root->GetPointVelocity(at.position) : Vec3();
  ApplyAimCorrection(*p, root, launcherVelocity);
  // The dye comes with its own kind.
  p->CreateTrailEffect(perkVariant, burstSize, shotIndex, shot.trailParameter);
  p->harpoonAnchor = launcherEntity->Handle();
  p->placed = true;
  p->InitShield();
  if (p->params.damage_flags & 0x2000000u) p->params.tracer_penetration_depth = launcher.penetration_depth;
  return p;
}

void Projectile::CreateTrailEffect(i32 perkVariant, i32 burstSize, i32 shotIndex, f32 trailParameter) {
  specialHit = perkVariant != 0;
  i32 bone = 0;
  if (m_renderModel) {
    const i32 nozzle = m_renderModel->FindBone(NameTable::Intern(StringView("nozzle")));
    if (nozzle >= 0) bone = nozzle;
  }
  if (EngineEntity* old = EntityIdTable::Get(trailEffect)) old->Remove();
  trailEffect = kNoEntityHandle;
  static const char* const kKeys[] = {"effect", "perk_effect", "perk_effect_2", "perk_effect_3"};
  const char* key = kKeys[perkVariant <= 0 ? 0 : (perkVariant >= 3 ? 3 : perkVariant)];
  const ScriptTable* def = Def() ? Def()->scriptTable : nullptr;
  const char* area = nullptr;
  const bool leavesArea = def && ((def->GetString("burning_area_def", area) && area && *area) ||
                                  (def->GetString("frost_area_def", area) && area && *area));
  if (trailFollowsVelocity || leavesArea) key = "effect";
  EffectEntity* fx = CreateEffectFromDefKey(key, false, bone);
  if (!fx) return;
  trailEffect = fx->Handle();
  if (trailFollowsVelocity) {
    // Its turn along the launch direction belongs to the in-flight presentation.
    fx->SetUserParam(0, 1.0f);
    fx->SetUserParam(1, 0.5f);
  } else {
    fx->SetUserParam(0, 0.0f);
    fx->SetUserParam(1, burstSize > 0 ? static_cast<f32>(shotIndex + 1) / static_cast<f32>(burstSize) : 1.0f);
  }
  // The team and perk colour comes with the hit presentation's colour rule.
  fx->SetUserParam(2, 1.0f);
  if (trailParameter >= 0.0f) fx->SetUserParam(3, trailParameter > 1.0f ? 1.0f : trailParameter);
  if (trailFollowsVelocity || delayedEffectsStart) fx->Stop();
}
