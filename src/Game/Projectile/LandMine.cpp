/*
 * Runs a placed mine from spawn to blast: something entering its proximity fuse starts a
 * countdown, and the end of that countdown, or death by outside damage, sets off one explosion.
 * Spawn reads the definition and puts OnDestroyed on the health component's death listeners. Think
 * watches the fuse on the authority and calls DetonateNow, which damages the mine itself, so a
 * timed blast takes the same path as a killed mine: OnDestroyed, then Explode, which deals the
 * blast and removes the entity. Live mines are also kept in a registry list, and one depth counter
 * shared by them all limits blasts that set off further blasts.
 */
#include "Game/Projectile/LandMine.h"

#include <algorithm>
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Math/Matrix4.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Script/ScriptMethodArgs.h"
#include "Core/Script/ScriptTable.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Entity/BlowEffectMessage.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RadarVision.h"
#include "Game/Projectile/BlastDamage.h"
#include "Game/Projectile/HitEvent.h"
#include "Game/Projectile/ProximityFuse.h"
#include "Game/Projectile/ShotTally.h"
#include "Game/Projectile/Services/HitPresentationServices.h"

DURN_RTTI_CLASS_NAMED(LandMine, BaseEntity, "LandMine");

namespace landmine {
// Number of mine blasts now on the call stack. It goes up when one mine's blast damage kills
// another mine, whose Explode then runs inside the first one's DoBlastDamage.
u32 s_explosionDepth = 0;

// A missing table, a missing key and a NaN or infinite value all give `fallback`, so callers need
// no check of their own.
f32 DefFloat(const ScriptTable* def, const char* key, f32 fallback) {
  f32 v = fallback;
  return def && def->GetFloat(key, v) && std::isfinite(v) ? v : fallback;
}
const char* DefText(const ScriptTable* def, const char* key) {
  const char* v = nullptr;
  return def && def->GetString(key, v) && v ? v : "";
}
const ScriptTable* DefOf(const EngineEntity& e) { return e.Def() ? e.Def()->scriptTable : nullptr; }
const char* NameOf(const EngineEntity& e) { return e.Def() ? NameTable::GetText(e.Def()->nameId) : ""; }
}  // namespace landmine

LandMineServices& GetLandMineServices() {
  static LandMineServices services;
  return services;
}

LandMine::LandMine() {
  SetClass(&s_class);
  LandMineRegistry::s_list.PushBack(this);
}

// The last entry fills the gap, so removal keeps no order in the list. For the last or only mine
// the copy is onto itself.
LandMine::~LandMine() {
  Vector<LandMine*>& list = LandMineRegistry::s_list;
  for (u32 i = 0; i < list.Size(); ++i)
    if (list[i] == this) {
      list[i] = list[list.Size() - 1];
      list.PopBack();
      break;
    }
}

LandMine* AsLandMine(EngineEntity* entity) {
  return entity && entity->IsA(LandMine::s_class) ? static_cast<LandMine*>(entity) : nullptr;
}

void LandMine::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  using namespace landmine;
  BaseEntity::Spawn(transform, defTable, xmlNode);
  if (HealthComponentType::StorageOf(this)) {
    HealthComponent* health = HealthComponentType::GetOrAdd(this);
    health->diedListeners.Add(Handle(), &LandMine::OnDestroyed);
  }
  const f32 r = DefFloat(defTable, "detonation_radius", 1.0f);
  // The radius has a floor of 0.1: a key of 0.05 or a negative one gives 0.1, while a missing key
  // gives 1.
  proximityFuse.radius = r > 0.1f ? r : 0.1f;
  // A mine that keeps its own side when it is attached to something of another group; without the
  // key the flag stays as the entity had it.
  bool independent = (m_setupFlags & ENTITY_SETUP_INDEPENDENT) != 0;
  if (defTable && defTable->IsTable()) defTable->GetBool("no_inherit_relationship", independent);
  if (independent)
    m_setupFlags = static_cast<u8>(m_setupFlags | ENTITY_SETUP_INDEPENDENT);
  else
    m_setupFlags = static_cast<u8>(m_setupFlags & ~ENTITY_SETUP_INDEPENDENT);
  f32 damage = 1.0f, health = 1.0f;
  const LandMineServices& s = GetLandMineServices();
  if (s.scalesFor && s.scalesFor(RelationshipGroup(), &damage, &health) && (damage != 1.0f || health != 1.0f)) {
    CORE_LOG(LOG_INFO, "Spawn LandMine '%s': healthScale %0.2f, damageScale %0.2f", NameOf(*this), health, damage);
    // A negative damage scale becomes 0 and a non-finite one 1. A non-finite health scale is
    // dropped, leaving health as it was.
    damageScale = std::isfinite(damage) ? std::max(damage, 0.0f) : 1.0f;
    if (std::isfinite(health)) SetHealthScale(health);
  }
  if (AggroTargetComponentType::StorageOf(this)) AggroTargetComponentType::GetOrAdd(this)->entity = this;
  ReadVisionType(this, Def(), VISION_DISCOVER);
  chestBone = GetBoneIndex(NameTable::Intern(StringView("chest")));
  SetThinkEnabled(true);
}

// Divides the old scale out before applying the new one, so repeated calls don't pile up, and
// keeps the health fraction. From scale 1 with 50 of 100 health, scale 2 gives 100 of 200, and
// going back to 1 gives 50 of 100. A current scale of 0 can't be divided out, so then only the
// number is stored.
void LandMine::SetHealthScale(f32 scale) {
  HealthComponent* h = HealthComponentType::StorageOf(this) ? HealthComponentType::GetOrAdd(this) : nullptr;
  if (h && healthScale != 0.0f) {
    const f32 max = h->resists.maxHealth;
    const f32 fraction = max > 0.0f ? h->resists.health / max : 1.0f;
    h->resists.maxHealth = max * scale / healthScale;
    h->resists.health = h->resists.maxHealth * fraction;
  }
  healthScale = scale;
}

Vec3 LandMine::GetTargetPoint() const {
  if (chestBone != -1) {
    const Vec4 t = BoneWorldMatrix(chestBone).Row(3);
    return Vec3(t.x, t.y, t.z, 0.0f);
  }
  return GetCenter();
}

void LandMine::Think() {
  BaseEntity::Think();
  if (IsReplica() || IsRemoved()) return;
  const f64 now = g_FrameTimer.gameTime;
  // The fuse is checked only until it first fires; leaving the radius afterwards doesn't stop the
  // countdown. Triggered at 10.0 with a delay of 0.5, the mine goes off in the first Think at or
  // after 10.5; with no delay, in this same call.
  if (!triggered) {
    const PhysicsBodyMaker* bodies = BodyMaker();
    Vec3 at, direction;
    if (CheckProximityFuse(proximityFuse, *this, Handle(), Vec3(), bodies ? bodies->World() : nullptr, &at, &direction,
                           false)) {
      detonationTime = now + landmine::DefFloat(landmine::DefOf(*this), "detonation_delay", 0.0f);
      triggered = true;
      ++ShotActionTally().landMineFuses;
    }
  }
  if (triggered && now >= detonationTime) DetonateNow();
}

void LandMine::DetonateNow() {
  if (m_stateFlags & ENTITY_DEAD) return;  // removal already requested
  HealthComponent* h = HealthComponentType::StorageOf(this) ? HealthComponentType::GetOrAdd(this) : nullptr;
  if (h) {
    // Damage equal to full health is meant to kill, which reaches Explode through OnDestroyed.
    DamageInfo d(this, this, h->resists.maxHealth, 0xA01u);
    d.position = GetCenter();
    h->ApplyDamage(d);
  }
  // Without health (or when the damage was absorbed) the mine still goes off.
  if (!(m_stateFlags & ENTITY_DEAD)) Explode();
}

void LandMine::OnDestroyed(EngineEntity* listener, EngineEntity* /*damaged*/, const DamageInfo& request,
                           f32 /*damage*/) {
  LandMine* self = AsLandMine(listener);
  if (!self) return;
  // The script hook comes before Explode, which ends by removing the mine. Replicas skip the hook
  // but still explode.
  if (!self->IsReplica() && Gameplay().scriptEntityDeath) Gameplay().scriptEntityDeath(self, request);
  self->Explode();
}

void LandMine::Explode() {
  using namespace landmine;
  if (!exploded) {
    // Set before any damage is dealt, so a call that comes back here during the blast can't start
    // a second one.
    exploded = true;
    const ScriptTable* def = DefOf(*this);
    const Vec3 centre = GetTransform().position + Vec3(0.0f, 0.2f, 0.0f, 0.0f);
    const f32 radius = DefFloat(def, "blast_radius", 0.0f);
    const f32 impulse = DefFloat(def, "blast_impulse", 0.0f);
    BlowEffectParams blow;
    blow.center = centre;
    // The number is drawn on each first explosion, even without a `fail_ratio`, and so moves the
    // shared sequence on by one. With a ratio of 0.25, a draw below 0.25 makes a dud.
    if (SharedRandom::NextFloat() < DefFloat(def, "fail_ratio", 0.0f)) {
      // A dud: only its blow effect.
      if (!IsReplica()) ++ShotActionTally().landMineDuds;
      PlayEntityBlowEffect(this, blow);
    } else {
      const f32 damage = DefFloat(def, "blast_damage", 0.0f) * damageScale;
      if (!IsReplica()) ++ShotActionTally().landMineBlasts;
      // Past the limit only the damage is dropped; the effect, the blast presentation and the
      // burning area still follow.
      if (s_explosionDepth >= kMaxExplosionDepth) {
        CORE_LOG(LOG_WARNING, "LandMine::Explode() recursive call too deep. Explosion ignored.");
      } else {
        const CVar* breakable = CVar::Find(StringView("breakable_defaultBlastImpulse"));
        // The definition's own key wins, then the console variable, then 0.
        BlastDamageParams blast(this, centre, radius, damage,
                                DefFloat(def, "blast_impulse_to_breakable", breakable ? breakable->Float() : 0.0f));
        blast.weaponHandle = Handle();
        ++s_explosionDepth;
        Projectile::DoBlastDamage(blast);
        --s_explosionDepth;
      }
      PlayEntityBlowEffect(this, blow);
      HitGeometry g;
      g.position = centre;
      g.radius = radius;
      // `blast_impulse` goes only to the presentation; the damage call gets the separate impulse
      // for breakables.
      g.impulse = impulse;
      PresentEntityBlast(*this, g);
      if (const char* area = DefText(def, "burning_area_def"); *area && World()) {
        EngineEntity* a = SpawnEntityFromDef(area, *World(), m_layerMask, GetTransform().position, Quat::Identity());
        if (a && a->IsA(BaseEntity::s_class)) {
          // The fire takes over the mine's side and player index, so it counts as the same owner's
          // after the mine is gone.
          static_cast<BaseEntity*>(a)->SetRelationshipGroup(RelationshipGroup());
          PlayerIndexComponent::SetPlayerIndex(a, GetEntityPlayerIndex(this));
        }
      }
    }
  }
  // Outside the `exploded` check, so a repeated call still makes sure the mine is removed.
  if (!IsRemoved()) Remove();
}

// The vision block follows the base state only when the component exists. ReadNetState makes the
// same test in the same order, so both ends must agree on having it or the stream is read out of
// step.
void LandMine::WriteNetState(const SnapshotContext& context, BitStreamDelta& s) {
  BaseEntity::WriteNetState(context, s);
  if (const RadarVisionComponent* v = RadarVisionComponent::Get(this)) v->WriteNetState(s);
}

bool LandMine::ReadNetState(const SnapshotContext& context, BitStreamDelta& s) {
  if (!BaseEntity::ReadNetState(context, s)) return false;
  if (RadarVisionComponent* v = RadarVisionComponent::Get(this)) return v->ReadNetState(s);
  return true;
}

// Returns null for a null, empty or unknown name or when there is no definition table, so callers
// must check the result.
EngineEntity* SpawnEntityFromDef(const char* name, EntityWorld& world, u32 layerMask, const Vec3& position,
                                 const Quat& rotation) {
  EntityDefTable* defs = EntityDefTable::Get();
  const EntityDef* def = name && *name && defs ? defs->Find(NameTable::Intern(StringView(name))) : nullptr;
  if (!def) return nullptr;
  Transform t = Transform::Identity();
  t.position = position;
  t.rotation = rotation;
  return world.Container().CreateEntity(def, BaseEntity::s_class, Guid(), 0, layerMask, nullptr, t, 0, nullptr, false);
}

namespace landmine {
// A wrong object or a non-finite scale from the script is ignored and the mine keeps its current
// scale.
void SetWeaponDamageScale(ScriptMethodArgs& a) {
  LandMine* self = static_cast<LandMine*>(a.GetObject(0, LandMine::s_class));
  const f32 scale = a.GetFloat(1);
  if (self && std::isfinite(scale)) self->SetWeaponDamageScale(scale);
}
// The null pair marks the end of the table and must stay last.
const ScriptMethodDesc kLandMineMethods[] = {
    {"SetWeaponDamageScale", &SetWeaponDamageScale},
    {nullptr, nullptr},
};
ScriptMethodRegistration s_landMineMethods(&LandMine::s_class, kLandMineMethods);
}  // namespace landmine
