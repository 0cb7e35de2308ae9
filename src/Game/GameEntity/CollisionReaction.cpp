/*
 * Turns one contact of an entity's body into at most two results: a report to the impact sound
 * pool and a material hit effect. The side indices, the contact's state and both bodies' flags are
 * tested first, then the per-entity time gate, so a contact dropped by the flags does not use up
 * the interval. The sound follows the material on the entity's own side, the effect the material
 * on the other side. A contact too slow to be heard still goes on to the effect.
 */
#include "Game/GameEntity/CollisionReaction.h"

#include <algorithm>

#include "Core/Containers/NameTable.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/ContactCollector.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Physics/PhysicsMaterial.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/GameMaterials.h"
#include "Game/Entity/MaterialEffects.h"
#include "Game/GameEntity/GameEntityServices.h"
#include "Game/GameEntity/GameEntitySpawn.h"

CVar Game_CollisionSoundMinSpeed("Game.CollisionSoundMinSpeed", CVAR_FLOAT, "3");

namespace {
constexpr f32 kKmhPerMs = 3.6f;

// A side without an entity counts as standing still, so the relative velocity is then the other
// body's alone.
Vec3 VelocityAt(EngineEntity* entity, const Vec3& point) {
  return entity ? entity->GetPointVelocity(point) : Vec3(0, 0, 0);
}
}  // namespace

u32 MainBodyFlags(const EngineEntity* entity) {
  if (!entity || !entity->HasComponent(RigidObjectComponent::s_typeId)) return 0;
  const RigidObject* main = const_cast<EngineEntity*>(entity)->GetRigidObject()->mainBody;
  return main && !main->IsDestroyed() ? main->flags : 0;
}

// Acceptance is tested both ways, so the order of the arguments does not matter; two one-sided
// bodies react only when both carry the accepting bit.
bool ShouldIgnoreContact(u32 flagsA, u32 flagsB) {
  if ((flagsA | flagsB) & kContactNoReaction) return true;
  if ((flagsA & kContactOneSided) && !(flagsB & kContactAcceptsOneSided)) return true;
  return (flagsB & kContactOneSided) && !(flagsA & kContactAcceptsOneSided);
}

f32 ImpactSoundStrength(f32 speed) {
  // Written as a negated comparison so that a NaN speed also gives 0. With the minimum at 3 km/h,
  // 1 m/s is 3.6 km/h and gives 0.03, while 33 m/s and above give 0.99.
  if (!(speed * kKmhPerMs >= Game_CollisionSoundMinSpeed.Float())) return 0.0f;
  return std::min(speed * 0.03f, 0.99f);
}

i32 GameMaterialOfSurface(const GameMaterialManager& materials, u32 surfaceType) {
  for (u32 i = 0; i < materials.Count(); ++i) {
    const Material* physics = materials.At(i).physicsMaterial;
    if (physics && static_cast<u32>(physics->surfaceType) == surfaceType) return static_cast<i32>(i);
  }
  return -1;
}

void ReactToCollision(BaseEntity& entity, const ContactEvent& contact, u32 side, u32 otherSide) {
  if (contact.Handled() || side > 1 || otherSide > 1) return;
  EngineEntity* other = EntityIdTable::Get(side == 0 ? contact.second : contact.first);
  const u32 ownFlags = MainBodyFlags(&entity), otherFlags = MainBodyFlags(other);
  if (ShouldIgnoreContact(ownFlags, otherFlags)) return;
  const f64 now = g_FrameTimer.gameTime;
  if (now - entity.m_lastCollisionReaction < kCollisionReactionInterval) return;
  // Stamped before the services are looked up, so a reaction that ends without sound or effect
  // still blocks the next 0.1 s.
  entity.m_lastCollisionReaction = now;

  GameEntityServices* services = FindGameEntityServices(entity.World());
  if (!services || !services->materials) return;
  const GameMaterialManager& materials = *services->materials;
  const ContactSide& own = contact.data.sides[side];
  const ContactSide& theirs = contact.data.sides[otherSide];

  // The step's solver has already stopped what hit: the approach it took out counts with what is left.
  const Vec3 relative = VelocityAt(&entity, own.point) - VelocityAt(other, theirs.point);
  // A body that landed at 5 m/s and now rests has a relative velocity of 0; the closing speed
  // restores the 5, for a strength of 0.15.
  const f32 speed = (relative + own.normal * contact.data.closingSpeed).Length();
  const f32 strength = ImpactSoundStrength(speed);
  if (strength > 0.01f) {
    const i32 material = GameMaterialOfSurface(materials, own.surfaceId);
    const u32 sound = material >= 0 ? materials.At(static_cast<u32>(material)).NameOf("collision_sound") : 0;
    const char* text = sound ? NameTable::GetText(sound) : nullptr;
    if (text && text[0]) {
      char name[kSoundVariantNameMax + 1];
      MakeSoundVariantName(text, entity.UsesPlayerSoundVariant(otherFlags, side, otherSide), name);
      services->impactSounds.Report(entity.m_layerMask, NameTable::Intern(StringView(name)),
                                    entity.GetTransform().position, strength);
    }
  }

  const EntityDef* def = entity.Def();
  const char* impactType = nullptr;
  const ScriptTable* table = def ? def->scriptTable : nullptr;
  if (!table || !table->IsValid() || !table->GetString("impact_type", impactType) || !impactType || !impactType[0])
    return;
  // The sound is already reported here, so a surface without a game material costs only the
  // effect.
  const i32 hitMaterial = GameMaterialOfSurface(materials, theirs.surfaceId);
  if (hitMaterial < 0) return;
  MaterialHit hit;
  hit.world = entity.World();
  hit.layer = entity.m_layerMask;
  hit.position = own.point;
  hit.normal = own.normal;
  hit.entity = &entity;
  MaterialEffects::Play(materials, static_cast<u32>(hitMaterial), hit, impactType);
}
