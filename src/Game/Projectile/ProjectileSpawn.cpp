// The launchers' road to a projectile (`Projectile::SpawnFromLauncher`) and its trail effect.
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Math/Matrix4.h"
#include "Core/Math/Quat.h"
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
#include "Game/Entity/DyeingComponent.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Projectile/AimCorrection.h"
#include "Game/Projectile/InstantShot.h"
#include "Game/Projectile/ShotEffectColour.h"
#include "Game/Projectile/Projectile.h"

namespace projectilespawn {
// The last game entity up the launcher's parent chain (normally the launching car).
EngineEntity* LaunchRoot(EngineEntity* launcher) {
  // The climb stops at the first parent that is not a BaseEntity, even if another one sits above
  // it.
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

// Walks the definition's class and its ancestors, so a definition of a derived class matches as
// well. A null definition matches nothing.
bool IsDefOfClass(const EntityDef* def, const char* name) {
  for (const ClassDescriptor* c = def ? def->classRecord : nullptr; c; c = c->parent)
    if (const char* n = c->Name(); n && std::strcmp(n, name) == 0) return true;
  return false;
}

// A mine leaves from where the launching body is now, not from the entity's interpolated placement:
// the launch transform is carried from the root's entity frame onto its body's current pose (taken
// back from the centre of mass to the entity's origin, as the body places the entity).
Transform OntoBodyPose(const Transform& at, EngineEntity& root) {
  RigidObject* body = MainBody(root);
  if (!body || !body->body) return at;
  // The offset's inverse takes the body's centre-of-mass pose back to the entity's origin, the
  // same frame `at` is made relative to below.
  const btTransform pose = body->body->getWorldTransform() * body->motionState.offset.inverse();
  const btVector3& o = pose.getOrigin();
  const btQuaternion q = pose.getRotation();
  Transform b;
  b.Set(Vec3(o.x(), o.y(), o.z(), 0.0f), Quat(q.x(), q.y(), q.z(), q.w()).Normalized(), Vec3(1.0f, 1.0f, 1.0f, 0.0f));
  const Transform moved = Transform::Multiply(Transform::MultiplyInverse(at, root.GetTransform()), b);
  // A body pose that yields broken values falls back to the launch transform as given.
  return moved.position.IsValid() && moved.rotation.IsUnit() && moved.scale.IsValid() ? moved : at;
}

}  // namespace projectilespawn

// Builds a rotation whose -Z axis points along `forward`, which has to be of unit length. An `up`
// within about 8 degrees of it (dot above 0.99) is swapped for the X axis, because the cross
// product would come out near zero and could not be normalized.
Quat ShotLookRotation(const Vec3& forward, Vec3 up) {
  if (std::fabs(Dot(up, forward)) > 0.99f) up = Vec3(1.0f, 0.0f, 0.0f, 0.0f);
  const Vec3 z = forward * -1.0f;
  const Vec3 x = Cross(up, z).Normalized();
  const Vec3 y = Cross(z, x);
  const Matrix4 m(Vec4(x.x, x.y, x.z, 0.0f), Vec4(y.x, y.y, y.z, 0.0f), Vec4(z.x, z.y, z.z, 0.0f),
                  Vec4(0.0f, 0.0f, 0.0f, 1.0f));
  return Quat::FromMatrix(m).Normalized();
}

// Makes, places and launches one projectile, or resolves an instant shot without an entity. Null
// therefore does not always mean failure: the instant path returns it after firing. The new
// projectile first takes over group, player index, damage source and owner, then its contact
// window is set, and only then is it launched, turned, and given its trail and shield.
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
    // The general damage flags are folded into both damage types of a copy, so the caller's
    // parameters stay unchanged.
    copy.damage_type_direct = static_cast<DamageType>(static_cast<u32>(copy.damage_type_direct) | copy.damage_flags);
    copy.damage_type_blast = static_cast<DamageType>(static_cast<u32>(copy.damage_type_blast) | copy.damage_flags);
    // Only the first shot of a large enough burst gets the bonus: with a minimum of 3, shot 0 of a
    // burst of 5 does, while shot 1, or shot 0 of a burst of 2, does not.
    if (shotIndex == 0 && burstSize >= copy.burst_first_blast_calcination_inc_min_burst_size)
      copy.blast_calcination_inc += copy.burst_first_blast_calcination_inc;
    FireInstantShot(def, launcherEntity, owner, shot.weaponHandle, shotTag, copy, shot, at, perkVariant != 0);
    return nullptr;
  }
  if (!IsDefOfClass(def, "Projectile")) return nullptr;
  // Checked before anything is created, so a refused launch leaves no entity behind.
  if (!at.position.IsValid() || !at.rotation.IsUnit()) {
    CORE_LOG(LOG_ERROR, "Projectile::SpawnFromLauncher: '%s' asked for a broken launch transform; refused.",
             NameTable::GetText(def->nameId));
    return nullptr;
  }
  EngineEntity* root = LaunchRoot(launcherEntity);
  const Transform launchAt = root && IsDefOfClass(def, "PhysicMine") ? OntoBodyPose(at, *root) : at;
  const u32 requested = networkId;
  EngineEntity* e = launcherEntity->World()->Container().CreateEntity(
      def, BaseEntity::s_class, Guid(), 0, launcherEntity->m_layerMask, nullptr, launchAt, 0,
      requested != kNoNetworkId ? &requested : nullptr, false);
  // The definition's class was matched by name only, so the created entity is checked too, and one
  // that is no projectile is removed again.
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
  // A replica launched without an owner skips this call, so an owner it already has is not
  // overwritten with none.
  if (owner != kNoEntityHandle || !p->IsReplica()) p->SetOwner(owner);

  // The window in which the launching car's own body is not hit.
  OwnerContactIgnore& window = p->ownerContactIgnore;
  const EntityHandle rootHandle = root ? root->Handle() : kNoEntityHandle;
  // Nothing to do when the window already names the root, nor when an active window has run out;
  // reopening that one would exclude contacts again after its time.
  if (window.ignored != rootHandle && (!window.active || window.endTime > g_FrameTimer.gameTime)) {
    EngineEntity* previous = EntityIdTable::Get(window.ignored);
    window.ignored = rootHandle;
    if (RigidObject* mine = MainBody(*p)) {
      if (!window.active) {
        CORE_LOG(LOG_ERROR,
                 "Ignoring of physics contact with owner is intended only for period of time. Fix `%s` def.",
                 NameTable::GetText(def->nameId));
      } else {
        // The pair excluded before is restored before the new one is excluded. Otherwise the
        // projectile would go on passing through the previous body, whose handle has just been
        // replaced in the window.
        if (RigidObject* theirs = previous ? MainBody(*previous) : nullptr) ExcludeContacts(mine, theirs, false);
        if (RigidObject* theirs = root ? MainBody(*root) : nullptr) ExcludeContacts(mine, theirs, true);
      }
    }
  }

  // The launcher's own body's velocity, else that of the nearest ancestor with one.
  const Vec3 launcherVelocity = launcherEntity->GetLinearVelocity();
  p->Launch(launcher, shot, shotIndex != 0, burstSize);
  // Turned toward the owner's aim once, as the launching weapon sees the target.
  ApplyAimCorrection(*p, EntityIdTable::GetAs<BaseEntity>(shot.weaponHandle), launcherVelocity);
  p->CreateTrailEffect(perkVariant, burstSize, shotIndex, shot.trailParameter);
  p->harpoonAnchor = launcherEntity->Handle();
  p->placed = true;
  // Returns at once on replicas and for definitions without a shield, so it can be called for
  // every projectile.
  p->InitShield();
  if (launcher.projectile_apply_dye) CopyDye(*launcherEntity, *p);
  if (p->params.damage_flags & 0x2000000u) p->params.tracer_penetration_depth = launcher.penetration_depth;
  return p;
}

// Creates the trail anew, replacing an earlier one, and sets its direction, colour and parameters.
// The definition key follows the perk variant unless the trail follows the velocity or the
// projectile leaves an area.
void Projectile::CreateTrailEffect(i32 perkVariant, i32 burstSize, i32 shotIndex, f32 trailParameter) {
  specialHit = perkVariant != 0;
  i32 bone = 0;
  if (m_renderModel) {
    // Bone 0 stands in when the model has no "nozzle" bone or there is no model.
    const i32 nozzle = m_renderModel->FindBone(NameTable::Intern(StringView("nozzle")));
    if (nozzle >= 0) bone = nozzle;
  }
  if (EngineEntity* old = EntityIdTable::Get(trailEffect)) old->Remove();
  // Cleared before the new effect is made, so a failed creation leaves no handle to the removed
  // one.
  trailEffect = kNoEntityHandle;
  static const char* const kKeys[] = {"effect", "perk_effect", "perk_effect_2", "perk_effect_3"};
  // Variants are clamped to the table: -1 picks "effect" and 5 picks "perk_effect_3".
  const char* key = kKeys[perkVariant <= 0 ? 0 : (perkVariant >= 3 ? 3 : perkVariant)];
  const ScriptTable* def = Def() ? Def()->scriptTable : nullptr;
  const bool leavesArea = def && HasAreaDef(*def);
  // The plain effect replaces a perk's here, but `specialHit` stays set and still reaches the
  // colour below.
  if (trailFollowsVelocity || leavesArea) key = "effect";
  EffectEntity* fx = CreateEffectFromDefKey(key, false, bone);
  if (!fx) return;
  trailEffect = fx->Handle();
  if (trailFollowsVelocity) {
    // The trail streams back along the launch direction, whatever way the model faces.
    const f32 len2 = launchDirection.LengthSq();
    // A zero or unnormalized launch direction would give no valid rotation, so the effect then
    // keeps the orientation it was created with.
    if (len2 > 0.0f && std::fabs(len2 - 1.0f) <= 0.01f) {
      // The direction is taken from world space into the effect's own frame, because the rotation
      // is set as a local transform.
      const Vec3 local = fx->GetTransform().rotation.Conjugate().Rotate(launchDirection);
      Transform t = Transform::Identity();
      t.rotation = ShotLookRotation(local, Vec3(0.0f, 1.0f, 0.0f, 0.0f));
      fx->SetLocalTransform(t);
    }
    fx->SetUserParam(0, 1.0f);
    fx->SetUserParam(1, 0.5f);
  } else {
    fx->SetUserParam(0, 0.0f);
    // The shot's place in its burst as a fraction: index 2 of a burst of 5 gives 3 / 5 = 0.6.
    // Without a burst size it is 1, which also avoids dividing by zero.
    fx->SetUserParam(1, burstSize > 0 ? static_cast<f32>(shotIndex + 1) / static_cast<f32>(burstSize) : 1.0f);
  }
  fx->SetColor(EffectColour(GetEntityPlayerIndex(this), static_cast<u32>(RelationshipGroup()), flameEffectType,
                            specialHit, leavesArea));
  fx->SetUserParam(2, 1.0f);
  fx->SetEmitterParams(Vec4(0.0f, 0.0f, 0.0f, 0.0f));
  // A negative value means no parameter was given and leaves slot 3 alone; values above 1 are
  // capped.
  if (trailParameter >= 0.0f) fx->SetUserParam(3, trailParameter > 1.0f ? 1.0f : trailParameter);
  if (trailFollowsVelocity || delayedEffectsStart) fx->Stop();
}
