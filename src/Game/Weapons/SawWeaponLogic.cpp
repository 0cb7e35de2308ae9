/*
 * Runs a cutting blade: boxes fixed to the owner's bones are tested for overlap, what they touch
 * becomes a list of contacts, and contacts take damage at intervals. Init must come first, since
 * it sets the owner and reads boxes, damage and perk state. While `working` is set, Update
 * searches with the active boxes, drops contacts not found again and deals the damage.
 * UpdateEffects turns the hit flags and contacts left by that search into effects, sounds and
 * rumble. WriteNetState and ReadNetState carry the flags to a copy, which relies on both sides
 * holding the same boxes.
 */
#include "Game/Weapons/SawWeaponLogic.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Math/Matrix4.h"
#include "Core/Memory/TempMemory.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Renderer/DebugDrawQueue.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsQueries.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Game/Entity/GameModuleConsole.h"
#include "Engine/Sound/SoundSystem.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/VehiclePhysics/IVehiclePhysics.h"
#include "Engine/VehiclePhysics/VehicleTypes.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarPart.h"
#include "Game/Car/CarPerks.h"
#include "Game/Entity/AuraHolder.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/DamageMultiplier.h"
#include "Game/Entity/EntityQueries.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Weapons/Services/WeaponServices.h"
#include "Game/Weapons/WeaponTally.h"

namespace {
using M = PerkMechanic;
constexpr u32 kShapeHighCarResist = 0x40u;
constexpr u32 kShapeWeakPoint = 0x1000u;
// The aura kinds whose carriers the harvester perk counts as marked.
constexpr u32 kHarvestAuraKinds[] = {2, 8, 9, 10, 11, 17, 18, 30, 33};

f64 Now() { return g_FrameTimer.gameTime; }
// Bonuses grow linearly and penalties divide, so the factor stays above zero: 0.5 gives 1.5, -1
// gives 0.5, and 0 gives exactly 1.
f32 PerkMul(f32 m) { return m >= 0.0f ? 1.0f + m : 1.0f / (1.0f - m); }

PhysicsWorld* LevelPhysics() {
  PhysicsBodyMaker* maker = BaseEntity::BodyMaker();
  return maker ? maker->World() : nullptr;
}

// The cutting weapons' rules of what a blade may touch, asked for each overlap hit.
class MeleeContactFilter final : public EntityQueryFilter {
 public:
  explicit MeleeContactFilter(EngineEntity* owner) : m_blade(owner), m_skip(GetWeaponServices().meleeContactSkip) {}
  bool Reject(EngineEntity* body, EngineEntity* hit, u32 flags) override {
    // Without a blade or the skip hook, each hit is rejected, so the blade touches nothing.
    return !m_blade || !m_skip || m_skip(*m_blade, body, hit, flags);
  }

 private:
  EngineEntity* m_blade;
  bool (*m_skip)(EngineEntity&, EngineEntity*, EngineEntity*, u32);
};

f32 ReadFloatOr(const ScriptTable& t, const char* key, f32 fallback) {
  f32 v = fallback;
  t.GetFloat(key, v);
  return std::isfinite(v) ? v : fallback;
}
// `out` is written only on success, so a caller can preset a default and ignore the result when
// the key is optional.
bool ReadVec(const ScriptTable& t, const char* key, Vec3& out) {
  Vec3 v;
  if (!t.GetVec3(key, v) || !std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) return false;
  out = Vec3(v.x, v.y, v.z);
  return true;
}
// The key, with "_%d" appended for an indexed box (index >= 1).
const char* Key(char (&buf)[64], const char* base, i32 index) {
  // Index 0 returns `base` itself and leaves the buffer alone, while "saw_fx" with 2 gives
  // "saw_fx_2". The result may point into `buf`, so it has to be used before the next call with
  // the same buffer.
  if (index <= 0) return base;
  std::snprintf(buf, sizeof buf, "%s_%d", base, index);
  return buf;
}
i32 BoneOf(const EngineEntity& owner, const ScriptTable& t, const char* key) {
  const char* name = nullptr;
  if (!owner.m_renderModel || !t.GetString(key, name) || !name || !*name) return -1;
  return owner.GetBoneIndex(NameTable::Intern(StringView(name)));
}
StringView NameOf(const EngineEntity* e) { return e ? e->GetName() : StringView("?"); }

bool IsLeviathan(const Car* car) { return car && car->m_carClass == 1; }

bool HarvestTarget(EngineEntity* target) {
  if (!target) return false;
  if (const CalcinationComponent* c = CalcinationComponentType::Get(target))
    if (c->GetCalcination(Now()) > 0.0f) return true;
  Car* car = GetOwnerCar(target);
  // Auras are looked up on the owning car when there is one, whereas the calcination test above
  // asks the touched entity itself.
  EngineEntity* holderOf = car ? static_cast<EngineEntity*>(car) : target;
  const AuraHolderComponent* holder = AuraHolderComponent::Get(holderOf);
  for (u32 kind : kHarvestAuraKinds)
    if (AuraHolderComponent::HasAura(holder, kind)) return true;
  return false;
}

// The entity's aim point clamped into the owner's local bounds, in world space.
Vec3 ClampedHitPoint(const EngineEntity& owner, EngineEntity& target) {
  const Transform& t = owner.GetTransform();
  const Vec3 aim = target.GetTargetPoint();  // the entity's own aim point
  // This undoes position and rotation but not scale, which is why the bounds below are multiplied
  // by the scale before the two are compared.
  Vec3 local = t.rotation.InverseRotate(aim - t.position);
  const Vec3 lo = owner.LocalBoundsMin() * t.scale, hi = owner.LocalBoundsMax() * t.scale;
  // A negative scale swaps the two bounds: -1..2 at scale -1 becomes 1..-2. They are ordered per
  // axis because std::clamp requires the low bound not to exceed the high one.
  local = Vec3(std::clamp(local.x, std::min(lo.x, hi.x), std::max(lo.x, hi.x)),
               std::clamp(local.y, std::min(lo.y, hi.y), std::max(lo.y, hi.y)),
               std::clamp(local.z, std::min(lo.z, hi.z), std::max(lo.z, hi.z)));
  return t.position + t.rotation.Rotate(local);
}

// The walk starts at `e` itself, so an entity counts as within its own hierarchy. A null `e` gives
// false.
bool InHierarchyOf(EngineEntity* e, EngineEntity* root) {
  for (EngineEntity* p = e; p; p = p->Parent())
    if (p == root) return true;
  return false;
}
}  // namespace

bool IsSawPerkMechanic(PerkMechanic m) {
  switch (m) {
    case M::BLOODTHIRSTY:
    case M::EVISCERATOR:
    case M::HARVESTER:
    case M::BACKSTAB:
    case M::GRINDER:
    case M::CHAINSAW_WHEELS:
    case M::FIRE_GOD: return true;
    default: return false;
  }
}

// The same curve as PerkMul applied to a base: 10 with 0.5 gives 15, and 10 with -1 gives 5.
f32 SawDamageFromMul(f32 base, f32 mul) { return mul >= 0.0f ? (1.0f + mul) * base : base / (1.0f - mul); }

// Places the mass between the two perk values as a share from 0 to 1. With 1000 and 3000, a mass
// of 2000 gives 0.5. The range may also run downwards: from 3000 to 1000, a mass of 1500 gives
// 0.75. Equal ends return 0 early, because the division would be by zero.
f32 SawGrinderShare(f32 mass, f32 perkParam, f32 perkMaxValue) {
  if (perkMaxValue == perkParam) return 0.0f;
  const f32 lo = std::min(perkParam, perkMaxValue), hi = std::max(perkParam, perkMaxValue);
  return (std::clamp(mass, lo, hi) - perkParam) / (perkMaxValue - perkParam);
}

// Says how far the directional box scale applies, from 0 to 1. It is the larger of two shares: one
// for moving along `forward`, and one for being nearly at rest.
f32 SawDirectionalBlend(const Vec3& v, const Vec3& forward) {
  const f32 s = v.Length();
  // Written as a negation so that a NaN speed also ends here, as does any speed too low to give a
  // usable direction.
  if (!(s > 0.5f)) return 1.0f;
  const f32 t = Dot(v * (1.0f / s), forward);
  // `t` is the cosine between motion and forward. The share rises over a narrow band: 0.6 gives 0,
  // 0.65 gives 0.5 and 0.7 gives 1.
  const f32 u = t <= 0.6f ? 0.0f : t >= 0.7f ? 1.0f : (t - 0.6f) * 10.0f;
  // The share for low speed fades from 1 at speed 0.5 to 0 at 1.5, so the result does not jump
  // when the early return above stops applying. At speed 1 it is 0.5.
  const f32 w = s < 1.5f ? 1.0f - (s - 0.5f) : 0.0f;
  return std::clamp(std::max(u, w), 0.0f, 1.0f);
}

// A separating axis test in the entity's local space: the segment misses the box as soon as one of
// six axes keeps them apart. The first three tests use the box axes, the last three the cross
// products of those axes with the segment.
bool SegmentIntersectsEntityBox(const EngineEntity* entity, const Vec3& a, const Vec3& b) {
  if (!entity) return false;
  const Transform& t = entity->GetTransform();
  auto toLocal = [&](const Vec3& p) {
    Vec3 l = t.rotation.InverseRotate(p - t.position);
    const Vec3& s = t.scale;
    // An axis with zero scale has no inverse, so the coordinate is set to 0 instead of being
    // divided.
    return Vec3(s.x != 0.0f ? l.x / s.x : 0.0f, s.y != 0.0f ? l.y / s.y : 0.0f, s.z != 0.0f ? l.z / s.z : 0.0f);
  };
  const Vec3 la = toLocal(a), lb = toLocal(b);
  const Vec3 c = (entity->LocalBoundsMin() + entity->LocalBoundsMax()) * 0.5f;
  const Vec3 e = (entity->LocalBoundsMax() - entity->LocalBoundsMin()) * 0.5f;
  const Vec3 m = (la + lb) * 0.5f - c;  // segment midpoint relative to the box centre
  const Vec3 d = (lb - la) * 0.5f;      // half the segment
  const Vec3 ad(std::fabs(d.x), std::fabs(d.y), std::fabs(d.z));
  constexpr f32 kEps = 1e-6f;
  if (std::fabs(m.x) > e.x + ad.x) return false;
  if (std::fabs(m.y) > e.y + ad.y) return false;
  if (std::fabs(m.z) > e.z + ad.z) return false;
  // These catch diagonal misses. For a box of half size 1 and a segment from (3,0,0) to (0,3,0),
  // the midpoint passes the box axes with 1.5 against 2.5, but the last test finds 4.5 against 3.
  // The small epsilon absorbs rounding when the segment runs nearly parallel to a box axis.
  if (std::fabs(m.y * d.z - m.z * d.y) > e.y * ad.z + e.z * ad.y + kEps) return false;
  if (std::fabs(m.z * d.x - m.x * d.z) > e.x * ad.z + e.z * ad.x + kEps) return false;
  if (std::fabs(m.x * d.y - m.y * d.x) > e.x * ad.y + e.y * ad.x + kEps) return false;
  return true;
}

const PerkDef* SawWeaponLogic::Perk() const { return perkState ? perkState->def : nullptr; }
// NONE stands for a missing perk state or definition. A match with a named mechanic therefore
// proves that both pointers are set, and callers dereference them on the strength of that.
PerkMechanic SawWeaponLogic::Mechanics() const {
  const PerkDef* d = Perk();
  return d ? d->mechanics : M::NONE;
}

// Selects between two sets of boxes: SearchContacts uses a perk-only box while this is true and an
// ordinary one while it is false. Mechanics without a case here count as inactive, so their
// ordinary boxes stay in use.
bool SawWeaponLogic::IsPerkActive() const {
  if (!perkState || !perkState->def) return false;
  switch (perkState->def->mechanics) {
    case M::BACKSTAB: return perkState->stack > 0 || Now() < perkState->timer;
    case M::CHAINSAW_WHEELS: return perkState->value > 0.0f;
    default: return false;
  }
}

void SawWeaponLogic::Init(EngineEntity* o, const ScriptTable* def, bool asWeapon) {
  // The owner has to be stored before any box is added, because AddBox and the effect spawning
  // dereference it.
  owner = o;
  weaponMode = asWeapon;
  if (!o || !def || !def->IsTable()) return;
  const ScriptTable& d = *def;
  sawDamage = ReadFloatOr(d, "saw_damage", 0.0f);
  d.GetBool("is_burner", isBurner);
  const char* type = nullptr;
  if (d.GetString("damage_type_direct", type) && type) {
    const u32 kind = DamageInfo::KindFromName(type);
    if (kind != 0) {
      damageType = kind;
    } else {
      const StringView n = NameOf(o);
      CORE_LOG(LOG_ERROR, "SawWeaponLogic for Entity '%.*s': Incorrect value '%s' for 'damage_type_direct'",
               int(n.len), n.ptr, type);
    }
  }
  // A blade without damage gets no boxes, so later searches and effect loops have nothing to run
  // over.
  if (!(sawDamage > 0.0f)) return;
  const WeaponServices& s = GetWeaponServices();
  const char* rumble = nullptr;
  if (d.GetString("gamepad_rumble", rumble) && rumble && *rumble && s.rumbleEventIndex)
    rumbleEvent = s.rumbleEventIndex(rumble);
  d.GetBool("ai_primary_weapon", aiPrimaryWeapon);
  for (i32 i = 1; i <= 3; ++i) AddBox(d, i, false);
  // The unnumbered keys are read only if none of the keys 1 to 3 gave a box. If they give none
  // either, setup ends before the perk state is linked.
  if (boxes.Empty() && !AddBox(d, 0, false)) return;
  bool anyEditor = false;
  // The compound assignment does not short-circuit, so all three indexes are read even after one
  // succeeds.
  for (i32 i = 1; i <= 3; ++i) anyEditor |= AddEditorBox(d, i);
  if (!anyEditor) AddEditorBox(d, 0);

  // The pointer refers to state inside the car or part and is not owned here. For an owner of
  // another kind it keeps its earlier value.
  if (Car* car = AsCar(o))
    perkState = &car->perk;
  else if (CarPart* part = AsCarPart(o))
    perkState = &part->perk;
  const PerkMechanic mech = Mechanics();
  const PerkDef* perk = Perk();
  f32 speedCoef = 0.0f, minKmh = 0.0f, maxKmh = 0.0f;
  if (mech == M::BACKSTAB && s.perkTable) {
    // The perk's own box works only while the perk is active.
    if (const ScriptTable* perkTable = s.perkTable(*perk)) AddBox(*perkTable, 0, true);
  } else if (mech == M::CHAINSAW_WHEELS) {
    // With this mechanic the ordinary boxes themselves become perk-only, so the blade cuts only
    // while the perk's value is above 0.
    for (SawDamageBox& b : boxes) b.perkOnly = 1;
    // These perk values are defaults only: the owner's own speed keys, read further down, replace
    // them when present.
    speedCoef = PerkMul(perk->perk_damage_mul);
    minKmh = perkState->aux;
    maxKmh = perk->perk_max_value;
  }
  // Only the cues' reach is kept; their names are read again when they play.
  if (const SoundSystem* sound = SoundSystem::Get()) {
    // Distances are kept squared because SetSounds compares them with a squared listener distance.
    // A missing cue gives 0, so it is heard at distance 0 or from the local player's car only.
    auto dist = [&](const char* key) {
      const char* cue = nullptr;
      if (!d.GetString(key, cue) || !cue || !*cue) return 0.0f;
      const f32 reach = sound->CueMaximumDistance(NameTable::Intern(StringView(cue)));
      return std::isfinite(reach) ? reach * reach : 0.0f;
    };
    workSoundDistSq = dist("work_sound");
    idleWorkSoundDistSq = dist("idle_work_sound");
    firingSoundDistSq = dist("firing_sound");
    sawWorkSoundDistSq = dist("saw_work_sound");
    sawIdleWorkSoundDistSq = dist("saw_idle_work_sound");
  }
  leviathanDamageCoef = std::max(ReadFloatOr(d, "leviathan_damage_coef", 1.0f), 0.0f);
  speedDamageCoef = ReadFloatOr(d, "speed_damage_coef", speedCoef);
  minKmh = ReadFloatOr(d, "min_speed_for_damage_coef", minKmh);
  maxKmh = ReadFloatOr(d, "max_speed_for_damage_coef", maxKmh);
  minSpeedForDamage = std::max(minKmh, 0.0f) * kKmhToMs;
  // Raising the maximum to the minimum keeps the range from running backwards. When both are
  // equal, SpeedFactor returns 1.
  maxSpeedForDamage = std::max(std::max(maxKmh, 0.0f) * kKmhToMs, minSpeedForDamage);
  secondHitCoef = std::max(ReadFloatOr(d, "second_hit_coef", 1.0f), 0.0f);
}

bool SawWeaponLogic::AddBox(const ScriptTable& d, i32 index, bool perkOnly) {
  // The list may reach kMaxBoxes + 1 entries, which is the length of the hit array in
  // ReadNetState. The two limits have to change together.
  if (boxes.Size() > kMaxBoxes) return false;
  char buf[64];
  const i32 fxBone = BoneOf(*owner, d, Key(buf, "saw_fx", index));
  Vec3 size;
  if (!ReadVec(d, Key(buf, "saw_damage_box", index), size) || !(size.x > 0.0f && size.y > 0.0f && size.z > 0.0f))
    return false;
  Vec3 position;
  ReadVec(d, Key(buf, "saw_position", index), position);
  SawDamageBox box;
  // The position is the box's centre: size (2,1,1) at (0,0,3) gives corners (-1,-0.5,2.5) and
  // (1,0.5,3.5).
  box.min = position - size * 0.5f;
  box.max = position + size * 0.5f;
  const i32 damageBone = BoneOf(*owner, d, Key(buf, "saw_damage", index));
  // The damage bone falls back to the effect bone and then to bone 0, so the stored index is never
  // negative.
  box.bone = damageBone >= 0 ? damageBone : fxBone >= 0 ? fxBone : 0;
  box.effectBone = fxBone >= 0 ? fxBone : 0;
  box.perkOnly = perkOnly ? 1 : 0;
  Vec3 scale;
  if (ReadVec(d, Key(buf, "saw_directional_scale", index), scale)) {
    // One scaled box is enough to set this for the whole blade. The flag turns on the blend update
    // and also adds a byte to the net state.
    hasDirectionalScale = true;
    box.directionalScale = scale;
    // Both ends of the blend are recorded, the plain box and the fully scaled one, so the editor
    // boxes cover either extreme.
    editorBoxes.PushBack(SawEditorBox{box.min, box.max, box.bone});
    editorBoxes.PushBack(SawEditorBox{box.min * scale, box.max * scale, box.bone});
  }
  // The effects come first because their handles are written into the local box, and the list
  // receives it as it stands at the push.
  CreateBoxEffects(d, box);
  boxes.PushBack(box);
  return true;
}

namespace {
u32 EffectName(const ScriptTable& d, const char* key) {
  const char* name = nullptr;
  return d.GetString(key, name) && name && name[0] ? NameTable::Intern(StringView(name)) : 0u;
}
// A stopped effect entity of the named effect, attached at `bone` (or free-standing with -1).
EntityHandle StoppedEffect(EngineEntity& owner, u32 effect, i32 bone) {
  if (!effect || !owner.World()) return kNoEntityHandle;
  EffectEntity* e = bone >= 0 ? EffectEntity::Spawn(effect, *owner.World(), owner.m_layerMask, false, &owner, bone)
                              : EffectEntity::Spawn(effect, *owner.World(), owner.m_layerMask, false);
  if (!e) return kNoEntityHandle;
  e->Stop();
  return e->Handle();
}
// Playing means started when not playing; not playing means stopped when it plays.
EffectEntity* Drive(EntityHandle handle, bool play) {
  // Comparing with IsPlaying makes repeated calls harmless: an effect that already plays is not
  // started again on each update.
  EffectEntity* e = EffectEntity::FromHandle(handle);
  if (!e) return nullptr;
  if (play && !e->IsPlaying())
    e->Play();
  else if (!play && e->IsPlaying())
    e->Stop();
  return e;
}
}  // namespace

void SawWeaponLogic::CreateBoxEffects(const ScriptTable& d, SawDamageBox& box) const {
  box.workEffect = StoppedEffect(*owner, EffectName(d, "work_effect"), box.effectBone);
  box.idleWorkEffect = StoppedEffect(*owner, EffectName(d, "idle_work_effect"), box.effectBone);
  box.firingEffect = StoppedEffect(*owner, EffectName(d, "firing_effect"), box.effectBone);
  box.firingPerkEffect = StoppedEffect(*owner, EffectName(d, "firing_effect_perk"), box.effectBone);
  // The burn effect alone is spawned without a bone, since ApplyBoxEffects moves it to the point
  // where the sweep met something.
  box.burnEffect = StoppedEffect(*owner, EffectName(d, "burn_effect"), -1);
}

void SawWeaponLogic::ApplyBoxEffects(u32 index, const SawBoxEffectState& st) const {
  const SawDamageBox& b = boxes[index];
  if (EffectEntity* e = Drive(b.burnEffect, st.burn); e && st.burn) e->SetPos(st.burnPoint);
  if (EffectEntity* e = Drive(b.workEffect, st.work); e && st.work) {
    e->SetUserParam(0, st.speedFraction);
    e->SetUserParam(1, st.hitFraction);
    e->SetUserParam(2, st.perkActive ? 1.0f : 0.0f);
  }
  if (EffectEntity* e = Drive(b.idleWorkEffect, st.idleWork); e && st.idleWork) e->SetUserParam(0, st.perkValue);
  Drive(b.firingEffect, st.firing);
  Drive(b.firingPerkEffect, st.firingPerk);
  const WeaponServices& s = GetWeaponServices();
  if (s.sawBoxEffects) s.sawBoxEffects(*owner, index, st);
}

void SawWeaponLogic::SpeedupEffect(bool play) {
  // The effect is created on the first request to play, and again if its handle no longer
  // resolves. A request to stop creates nothing.
  if (play && !EffectEntity::FromHandle(speedupEffect) && owner && owner->Def() && owner->Def()->scriptTable) {
    const ScriptTable& d = *owner->Def()->scriptTable;
    const i32 bone = BoneOf(*owner, d, "saw_fx");
    speedupEffect = StoppedEffect(*owner, EffectName(d, "speedup_effect"), bone >= 0 ? bone : 0);
  }
  Drive(speedupEffect, play);
}

bool SawWeaponLogic::AddEditorBox(const ScriptTable& d, i32 index) {
  char buf[64];
  Vec3 size;
  if (!ReadVec(d, Key(buf, "editor_saw_damage_box", index), size) || !(size.x > 0.0f && size.y > 0.0f && size.z > 0.0f))
    return false;
  const i32 bone = BoneOf(*owner, d, Key(buf, "editor_saw_bone", index));
  Vec3 centre;
  ReadVec(d, Key(buf, "editor_saw_position", index), centre);
  editorBoxes.PushBack(SawEditorBox{centre - size * 0.5f, centre + size * 0.5f, bone >= 0 ? bone : 0});
  return true;
}

bool SawWeaponLogic::RecomputeDamage(bool takeCarMass, const ScriptTable* ownDef, const SawDamageInputs& in,
                                     f32* protection) {
  f32 base = 0.0f;
  // The base is read afresh from the definition rather than from `sawDamage`, so repeated calls do
  // not pile bonuses on top of each other. Without a table it stays 0, and so does the damage.
  if (ownDef && ownDef->IsTable()) base = ReadFloatOr(*ownDef, "saw_damage", 0.0f);
  if (takeCarMass && owner)
    if (Car* car = GetOwnerCar(owner)) grinderValue = car->GetMass();
  // Multipliers are added before they are applied once: with a base of 10, 0.2 from the source,
  // 0.3 from own perks and 0.1 from the item set make 0.6, which gives 16.
  f32 mul = in.sourcePerkMul;
  if (in.ownPerksJoin) {
    mul += in.ownPerkMul;
    f32 bonus = 0.0f;
    for (const PerkDef* perk : in.ownPerks) {
      if (!perk) continue;
      f32 g = 0.0f;
      if (perk->mechanics == PerkMechanic::GRINDER && perk->perk_max_value != perk->perk_param && in.grinderCar) {
        g = in.listedPart ? 0.0f : SawGrinderShare(grinderValue, perk->perk_param, perk->perk_max_value);
        mul += g * perk->perk_damage_mul;
      }
      bonus = g * perk->perk_protection;
    }
    if (protection) *protection = std::isfinite(bonus) ? bonus : 0.0f;
  }
  mul += in.itemSetMul;
  sawDamage = SawDamageFromMul(base, std::isfinite(mul) ? mul : 0.0f);
  return in.ownPerksJoin;
}

SawWorldBox SawWeaponLogic::WorldBox(const Vec3& min, const Vec3& max, i32 bone) const {
  SawWorldBox out;
  if (!owner) return out;
  Matrix4 m = owner->BoneWorldMatrix(bone);
  // Scale and translation are taken from the untouched matrix. The copy is then orthonormalized,
  // because a quaternion can only stand for a pure rotation.
  const Vec3 scale = m.GetScale();
  const Vec3 pos = m.Translation();
  Matrix4 r = m;
  r.Orthonormalize();
  const Quat q = Quat::FromMatrix(r).Normalized();
  out.halfExtents = (max - min) * 0.5f * scale;
  // A mirrored bone gives negative scale, while half extents must stay positive for the overlap
  // query.
  out.halfExtents = Vec3(std::fabs(out.halfExtents.x), std::fabs(out.halfExtents.y), std::fabs(out.halfExtents.z));
  out.center = pos + q.Rotate((max + min) * 0.5f * scale);
  out.rotation = q;
  return out;
}

SawWorldBox SawWeaponLogic::GetBoxWorldBox(u32 index) const {
  if (index >= boxes.Size()) return SawWorldBox{};
  const SawDamageBox& b = boxes[index];
  // Blends per axis between 1 and the directional scale: a scale of 3 at blend 0.5 gives 2. As it
  // multiplies both corners, a box that is off the bone's origin also moves, not just grows.
  const Vec3 k = (b.directionalScale - Vec3(1.0f, 1.0f, 1.0f)) * directionalBlend + Vec3(1.0f, 1.0f, 1.0f);
  return WorldBox(b.min * k, b.max * k, b.bone);
}

SawWorldBox SawWeaponLogic::GetEditorBoxWorldBox(u32 index) const {
  if (index >= editorBoxes.Size()) return SawWorldBox{};
  const SawEditorBox& b = editorBoxes[index];
  return WorldBox(b.min, b.max, b.bone);
}

void SawWeaponLogic::UpdateDirectionalBlend(Car& car) {
  const Vec3 v = car.GetLinearVelocity();
  Vec3 f = owner ? owner->GetTransform().rotation.Rotate(Vec3(0.0f, 0.0f, -1.0f)) : Vec3();
  // A vector too short to normalize becomes zero. Its dot product is then 0, which leaves only the
  // low speed share of the blend.
  f = f.LengthSq() < 1e-12f ? Vec3() : f.Normalized();
  directionalBlend = SawDirectionalBlend(v, f);
}

void SawWeaponLogic::SearchContacts(Car& car, u32 index) {
  SawDamageBox& box = boxes[index];
  // Cleared before the perk test, so a box that has just gone out of use does not keep an old hit.
  box.hit = 0;
  if (IsPerkActive() != (box.perkOnly != 0)) return;
  const SawWorldBox w = GetBoxWorldBox(index);
  MeleeContactFilter filter(owner);
  static Vector<EntityQueryHit> s_hits;  // reused: the search runs on the main thread only
  OverlapCollect(s_hits, LevelPhysics(), QueryOrientedBox{w.center, w.halfExtents, w.rotation}, kQueryMask, &filter,
                 EntityCollectMode::EveryHit);
  (void)car;
  for (const EntityQueryHit& h : s_hits) {
    // Set before the entity is checked: a hit without an entity still drives the effects, though
    // it yields no contact.
    box.hit = 1;
    EngineEntity* target = h.entity;
    if (!target) continue;
    // A part that is attached to something is replaced by its car. Touching five parts of one car
    // thus makes one contact and one stream of damage, not five.
    if (AsCarPart(target) && target->Parent()) {
      target = GetOwnerCar(target);
      if (!target) continue;
    }
    const EntityHandle handle = target->Handle();
    SawContact* c = nullptr;
    for (SawContact& k : contacts)
      if (k.entity == handle) c = &k;
    if (!c) {
      contacts.PushBack(SawContact{});
      c = &contacts.Back();
      c->entity = handle;
    }
    c->stale = 0;
    // The two flags merge in opposite ways over the hits on a target: a single hit without the
    // resist bit clears the first, while a single weak point hit sets the second.
    c->highCarResist &= (h.flags & kShapeHighCarResist) ? 1 : 0;
    c->weakPoint |= (h.flags & kShapeWeakPoint) ? 1 : 0;
  }
}

f32 SawWeaponLogic::SpeedFactor(Car& car) const {
  const WeaponServices& s = GetWeaponServices();
  const f32 m = s.sawSpeedThresholdMul && owner ? s.sawSpeedThresholdMul(car, *owner) : car.GetThresholdSpeedMul(false);
  const f32 lo = m * minSpeedForDamage, hi = m * maxSpeedForDamage;
  // A range this narrow would make the division below unstable, so it counts as full speed.
  if (std::fabs(hi - lo) < 0.01f) return 1.0f;
  // With limits 10 and 30, a speed of 15 gives 0.25.
  f32 factor = std::clamp((car.GetLinearVelocity().Length() - lo) / (hi - lo), 0.0f, 1.0f);
  // While the perk's timer runs, its value acts as a floor, so slowing down cannot push the factor
  // below it.
  if (Mechanics() == M::CHAINSAW_WHEELS && Now() < perkState->timer) factor = std::max(perkState->value, factor);
  return factor;
}

void SawWeaponLogic::Update(Car* car, bool stop, f32 scale, f32 multiplier) {
  if (!car || car->IsKilled() || !owner) return;
  // Marks all contacts before the search; SearchContacts clears the mark on those it finds again,
  // and what is still marked afterwards is dropped.
  for (SawContact& c : contacts) c.stale = 1;
  // Has to come before the search, because GetBoxWorldBox sizes the boxes with this blend.
  if (hasDirectionalScale) UpdateDirectionalBlend(*car);
  if (stop) {
    Reset();
    return;
  }
  if (!working) return;
  for (u32 i = 0; i < boxes.Size(); ++i) SearchContacts(*car, i);
  // Runs backwards so that an erase does not shift entries still to be visited.
  for (u32 i = contacts.Size(); i-- > 0;)
    if (contacts[i].stale) contacts.EraseAt(i);
  if (contacts.Empty()) {
    if (!keepWorkingWithoutContacts) working = false;
    harvestActive = false;
    return;
  }
  const WeaponServices& s = GetWeaponServices();
  const PerkDef* perk = Perk();
  const PerkMechanic mech = Mechanics();
  f32 mul = 1.0f;
  if (weaponMode) {
    // Stacks add up linearly: three stacks of 0.1 give 1.3.
    if ((mech == M::BLOODTHIRSTY || mech == M::EVISCERATOR) && perkState->stack > 0)
      mul = 1.0f + static_cast<f32>(perkState->stack) * perk->perk_damage_mul;
    if (s.comboSawDamageMul) mul *= 1.0f + s.comboSawDamageMul(*car, *this);
  }
  if (speedDamageCoef != 0.0f && maxSpeedForDamage > 0.0f) mul *= 1.0f + SpeedFactor(*car) * speedDamageCoef;
  const f32 base = mul * sawDamage * scale * multiplier;
  const f32 dt = g_FrameTimer.gameDelta;
  const bool backstab = mech == M::BACKSTAB && IsPerkActive();
  harvestActive = false;
  for (SawContact& c : contacts) {
    EngineEntity* target = EntityIdTable::Get(c.entity);
    Car* victimCar = target ? GetOwnerCar(target) : nullptr;
    const bool leviathan = IsLeviathan(victimCar);
    f32 d = base * (leviathan ? leviathanDamageCoef : 1.0f);
    if (weaponMode) {
      if (s.sawDamageFactor)
        d *= s.sawDamageFactor(*car, damageType, !isBurner, leviathan);
      else if (s.carDamageFactor)
        d *= s.carDamageFactor(*car, damageType);
      // The flag belongs to the contact, so a target that was lost and is touched again starts as
      // a new first hit.
      if (c.firstHit)
        c.firstHit = 0;
      else
        d *= secondHitCoef;
    }
    c.timer -= dt;
    if (c.timer <= 0.0f && target) {
      f32 p = 0.0f;
      if (weaponMode && mech == M::HARVESTER && HarvestTarget(target)) {
        // Stays set for the life of the contact, so `harvestActive` holds between strikes as well.
        c.perkTriggered = 1;
        p = perk->perk_damage_mul;
      }
      if (backstab) p = perk->perk_damage_mul;
      DamageInfo info(owner, car, PerkMul(p) * d, damageType | DMG_CONTINUOUS);
      // Both flags are 0 or 1, so the shifts place them in bits 18 and 23 of the damage flags.
      info.flags |= (static_cast<u32>(c.highCarResist) << 18) | (static_cast<u32>(c.weakPoint) << 23);
      info.position = ClampedHitPoint(*owner, *target);
      // The overshoot is carried over to keep the average rate steady. If the interval were 0.2, a
      // timer at -0.05 would be set to 0.15. After a long frame the floor of 0 drops the backlog,
      // so one update deals at most one strike per contact.
      c.timer = std::max(c.timer + kHitInterval, 0.0f);
      // Damage is the server's: a client's copy finds its contacts for the effects and deals nothing.
      if (HealthComponentType::Get(target) && !owner->IsReplica()) {
        HealthComponent::ApplyDamageToEntity(target, info);
        ++WeaponActionTally().sawStrikes;
      }
    } else if (c.timer <= 0.0f) {
      // A contact whose entity no longer resolves keeps its timer in step but deals nothing.
      c.timer = std::max(c.timer + kHitInterval, 0.0f);
    }
    harvestActive |= c.perkTriggered != 0;
  }
  if (s.carWeaponUsed) s.carWeaponUsed(*car);
}

// Ends the cutting without touching sounds or effects; Stop does that in addition.
void SawWeaponLogic::Reset() {
  working = false;
  for (SawDamageBox& b : boxes) b.hit = 0;
  contacts.Clear();
}

void SawWeaponLogic::Stop(Car* car) {
  Reset();
  if (!owner) return;
  const WeaponServices& s = GetWeaponServices();
  if (car && s.sawSound) {
    for (const char* key : {"work_sound", "idle_work_sound", "firing_sound", "saw_work_sound", "saw_idle_work_sound"})
      s.sawSound(*car, *owner, key, false, nullptr, -1.0f);
  }
  for (u32 i = 0; i < boxes.Size(); ++i) ApplyBoxEffects(i, SawBoxEffectState{});
}

void SawWeaponLogic::ReleaseBurnEffects() {
  // The burn effects stand in the world on their own: they go with their owner.
  for (SawDamageBox& b : boxes) {
    if (EffectEntity* e = EffectEntity::FromHandle(b.burnEffect)) e->Remove();
    // Clearing the handle makes a second call do nothing.
    b.burnEffect = kNoEntityHandle;
  }
}

// Builds stacks while the blade works and sheds them while it rests, with `value` holding the
// progress towards the next change. At the maximum the progress stands still.
void SawWeaponLogic::UpdateEvisceratorStacks(CarPerkState& p) const {
  if (!p.def || p.def->mechanics != M::EVISCERATOR) return;
  const PerkDef& d = *p.def;
  const f32 dt = g_FrameTimer.gameDelta;
  if (working) {
    if (p.stack < d.max_stack) {
      p.value += dt;
      // The test for a positive parameter matters, since 0 would add a stack on each update. The
      // remainder is kept: with a parameter of 2, 1.9 plus 0.2 adds one stack and leaves 0.1.
      if (d.perk_param > 0.0f && p.value >= d.perk_param) {
        p.stack += 1;
        p.value -= d.perk_param;
      }
    }
    return;
  }
  if (p.stack > 0) {
    // The rate is chosen so that a full stack lasts `perk_time`: a parameter of 2 over 4 seconds
    // drains 0.5 per second.
    const f32 rate = d.perk_time > 0.0f ? d.perk_param / d.perk_time : d.perk_param;
    p.value -= rate * dt;
    if (p.value <= 0.0f) {
      p.stack -= 1;
      // The next stack starts full minus the overshoot, so -0.1 with a parameter of 2 becomes 1.9.
      // After the last stack nothing is carried.
      p.value = p.stack > 0 ? p.value + d.perk_param : 0.0f;
    }
  } else {
    p.value = std::max(p.value - dt, 0.0f);
  }
}

bool SawWeaponLogic::CanReachTarget(Car* car) {
  // A working blade already has its contacts, so no query is made. Otherwise the answer of the
  // last probe is reused until the interval has passed, which limits the cost of asking often.
  if (working) return !contacts.Empty();
  if (!car || !owner) return false;
  if (Now() < nextProbeTime) return probeResult;
  nextProbeTime = Now() + kProbeInterval;
  probeResult = false;
  MeleeContactFilter filter(owner);
  for (u32 i = 0; i < boxes.Size() && !probeResult; ++i) {
    const SawWorldBox w = GetBoxWorldBox(i);
    OverlapQuery q(w.center, w.halfExtents, w.rotation);
    probeResult = q.Test(LevelPhysics(), kQueryMask, &filter);
  }
  return probeResult;
}

bool SawWeaponLogic::ContactIsLocalCar(EngineEntity* local) const {
  if (!local) return false;
  for (const SawContact& c : contacts) {
    EngineEntity* e = EntityIdTable::Get(c.entity);
    // One below the other: a shared ancestor further up (the world's root) does not count.
    if (e && (InHierarchyOf(e, local) || InHierarchyOf(local, e))) return true;
  }
  return false;
}

void SawWeaponLogic::SetSounds(Car* car, bool hitting, bool fireGod) {
  const WeaponServices& s = GetWeaponServices();
  if (!car || !s.sawSound) return;
  // Without the distance hook the distance counts as 0, so sounds are not cut off by range.
  const f32 d2 = CarThink().listenerDistanceSq ? CarThink().listenerDistanceSq(owner->GetTransform().position) : 0.0f;
  const bool localCar = s.localPlayerCar && s.localPlayerCar() == car;
  auto audible = [&](f32 maxSq) { return localCar || d2 <= maxSq; };
  auto set = [&](const char* key, bool play, f32 maxSq, f32 param) {
    s.sawSound(*car, *owner, key, play && audible(maxSq), nullptr, param);
  };
  if (owner == car) {
    if (s.sawSoundsSuppressed && s.sawSoundsSuppressed(*car)) return;
    set("saw_idle_work_sound", !hitting, sawIdleWorkSoundDistSq, -1.0f);
    set("saw_work_sound", hitting, sawWorkSoundDistSq, -1.0f);
    return;
  }
  const bool outOfAction = s.carOutOfAction && s.carOutOfAction(*car);
  set("work_sound", hitting, workSoundDistSq, IsPerkActive() ? 1.0f : 0.0f);
  set("idle_work_sound", working && !hitting && !outOfAction, idleWorkSoundDistSq, -1.0f);
  // Stopping the sound when the mode changes lets the next line start it with the other parameter.
  // This works because UpdateEffects stores the new mode only after this call.
  if (fireGod != fireGodActive) s.sawSound(*car, *owner, "firing_sound", false, nullptr, -1.0f);
  set("firing_sound", working, firingSoundDistSq, fireGod ? 1.0f : 0.0f);
}

void SawWeaponLogic::BoxEffects(Car* car, u32 index, bool active, bool fireGod, bool fireMode, f32 speedFraction,
                                f32 perkValue) {
  const WeaponServices& s = GetWeaponServices();
  const SawDamageBox& b = boxes[index];
  bool visible = true;
  // A hidden owner still shows its effects when the squared view distance is below 10000, that is,
  // within 100 units. Without the distance hook it shows none.
  if ((owner->m_sceneFlags & ENTITY_SCENE_HIDDEN) != 0)
    visible = CarThink().viewDistanceSq && CarThink().viewDistanceSq(owner->GetTransform().position) < 10000.0f;
  SawBoxEffectState st;
  st.speedFraction = speedFraction;
  st.perkValue = perkValue;
  st.perkActive = IsPerkActive();
  const bool on = visible && active;
  if (on && b.hit && s.sawSweep && car) {
    // A thin slice swept through the box along its Y axis finds where the blade meets the target.
    const SawWorldBox w = GetBoxWorldBox(index);
    const f32 half = std::min(w.halfExtents.y, 0.025f);
    const Vec3 axis = w.rotation.Rotate(Vec3(0.0f, 1.0f, 0.0f));
    // The slice starts flush with the lower face. With a half height of 0.5 and a half thickness
    // of 0.025, its centre begins at -0.475 along the axis and travels 1.0.
    const Vec3 start = w.center - axis * (w.halfExtents.y - half);
    const f32 length = w.halfExtents.y * 2.0f;
    Vec3 point;
    f32 fraction = 1.0f;
    const bool traced = s.sawSweep(*owner, Vec3(w.halfExtents.x, half, w.halfExtents.z), w.rotation, start,
                                   start + axis * length, &point, &fraction);
    // A sweep that meets nothing reports the full length and no burn point.
    st.hitFraction = traced ? std::clamp(fraction, 0.0f, 1.0f) : 1.0f;
    st.burn = traced;
    st.burnPoint = point;
  }
  st.burn = st.burn && on && b.hit;
  st.work = on && b.hit;
  st.idleWork = on && !b.hit;
  st.firing = on && !fireGod && !fireMode;
  st.firingPerk = on && (fireGod || fireMode);
  ApplyBoxEffects(index, st);
}

void SawWeaponLogic::UpdateEffects(Car* car, f32 speedFraction, f32 perkValue) {
  if (!owner) return;
  const WeaponServices& s = GetWeaponServices();
  Car* perkCar = car;
  const bool fireGod = working && damageType == DMG_FLAME && perkCar && perkCar->perk.def &&
                       perkCar->perk.def->mechanics == M::FIRE_GOD && Now() < perkCar->perk.timer;
  const bool fireMode = working && car && s.cabinAbilityOn && s.cabinAbilityOn(*car, 7);
  bool anyHit = false;
  for (u32 i = 0; i < boxes.Size(); ++i) {
    const bool active = car && working && IsPerkActive() == (boxes[i].perkOnly != 0);
    anyHit |= boxes[i].hit != 0;
    BoxEffects(car, i, active, fireGod, fireMode, speedFraction, perkValue);
  }
  if (weaponMode && !isBurner) {
    const bool boosting = car && s.carInBoostState && s.carInBoostState(*car, 6);
    // Called only on a change, so the effect lookup is not repeated on each update.
    if (boosting != speedupPlaying) SpeedupEffect(boosting);
    speedupPlaying = boosting;
  }
  const bool outOfAction = car && s.carOutOfAction && s.carOutOfAction(*car);
  const bool hitting = anyHit && working && !outOfAction;
  SetSounds(car, hitting, fireGod);
  if (hitting && rumbleEvent != -1 && car && s.sawRumble) {
    EngineEntity* local = s.localPlayerCar ? s.localPlayerCar() : nullptr;
    // A living car judges by its own contacts. A killed one relies on the flag from ReadNetState,
    // since Update returns early for it.
    const bool victim = !car->IsKilled() ? ContactIsLocalCar(local) : localVictim;
    if (victim) s.sawRumble(*car, *owner, rumbleEvent, true);
    if (local && InHierarchyOf(owner, local)) s.sawRumble(*car, *owner, rumbleEvent, false);
  }
  fireGodActive = fireGod;
}

namespace {
// The twelve edges of an oriented box, drawn once into the owner's scene.
void DrawBox(DebugDrawQueue& queue, const Vec3& centre, const Vec3& half, const Quat& rotation, u32 colour) {
  Vec3 corners[8];
  for (u32 i = 0; i < 8; ++i)
    corners[i] = centre + rotation.Rotate(Vec3((i & 1) ? half.x : -half.x, (i & 2) ? half.y : -half.y, (i & 4) ? half.z : -half.z));
  const f64 now = g_FrameTimer.gameTime;
  // An edge joins two corners that differ in one bit. Drawing only from the corner where that bit
  // is clear gives 12 lines instead of 24.
  for (u32 i = 0; i < 8; ++i)
    for (u32 bit = 1; bit < 8; bit <<= 1)
      if (!(i & bit)) queue.Add(DebugDrawQueue::Line(corners[i], corners[i | bit], colour), now);
}
}  // namespace

void SawWeaponLogic::DebugDraw(Car* car) const {
  if (!owner) return;
  DebugDrawQueue& queue = DebugDrawQueue::ForScene(owner->GetScene());
  for (u32 i = 0; i < boxes.Size(); ++i)
    if (car && IsPerkActive() == (boxes[i].perkOnly != 0)) {
      const SawWorldBox w = GetBoxWorldBox(i);
      DrawBox(queue, w.center, w.halfExtents, w.rotation, 0xFFFF4F4Fu);
    }
  for (const SawContact& c : contacts)
    if (EngineEntity* e = EntityIdTable::Get(c.entity)) {
      const Transform& t = e->GetTransform();
      const Vec3 lo = e->LocalBoundsMin() * t.scale, hi = e->LocalBoundsMax() * t.scale;
      DrawBox(queue, t.position + t.rotation.Rotate((lo + hi) * 0.5f), (hi - lo) * 0.5f, t.rotation, 0xFFFFFFFFu);
    }
}

namespace {
// The entity a shape belongs to: a car's body holds its parts' shapes among its own, each named by the
// part that put it there; any other body's shapes are its owner's.
const EngineEntity* ShapeOwner(EngineEntity* owner, const btCollisionShape* shape) {
  const Car* car = AsCar(owner);
  const IVehiclePhysics* vehicle = car ? car->Vehicle() : nullptr;
  if (!vehicle || !shape) return owner;
  for (const VehiclePartMass& m : vehicle->partMasses) {
    if (m.childShape != shape) continue;
    if (m.partId == -1) return owner;
    EngineEntity* part = EntityIdTable::Get(static_cast<EntityHandle>(m.partId));
    return part ? part : owner;
  }
  return owner;
}

// The shapes a box sinks into deeper than the editor's tolerance.
class DeepContacts final : public QueryHitVisitor {
 public:
  explicit DeepContacts(Vector<EntityHandle>* out) : m_out(out) {}
  void Visit(const QueryHit& hit) override {
    // Penetration shows as a negative fraction: -0.04 is tolerated, -0.06 counts. The negated test
    // also drops NaN.
    if (!(hit.fraction < -0.05f)) return;
    // Set before the list is looked at, so a caller that passes no list still gets a yes or no.
    found = true;
    if (!m_out) return;
    const RigidObject* object = static_cast<const RigidObject*>(hit.object);
    const EngineEntity* e = object ? ShapeOwner(static_cast<EngineEntity*>(object->owner), hit.shape) : nullptr;
    const EntityHandle h = e ? e->Handle() : kNoEntityHandle;
    for (EntityHandle k : *m_out)
      if (k == h) return;
    m_out->PushBack(h);
  }
  bool found = false;

 private:
  Vector<EntityHandle>* m_out;
};
}  // namespace

bool SawWeaponLogic::FindOverlappingParts(QueryIgnoreFilter* filter, u32 groupMask, Vector<EntityHandle>* out) const {
  const PhysicsWorld* world = LevelPhysics();
  if (!owner || !world) return false;
  DeepContacts deep(out);
  const bool draw = Game_VisualizeOverlaps.Int() != 0;
  // Perk-only boxes are tested too, whether or not the perk is active. Handles are appended to
  // `out`, which is not cleared here.
  for (u32 i = 0; i < boxes.Size(); ++i) {
    const SawWorldBox w = GetBoxWorldBox(i);
    QueryShape box;
    box.kind = kQueryBox;
    box.position = w.center;
    box.rotation = w.rotation;
    box.params.halfExtents = w.halfExtents;
    PhysicsWorld::CollectContacts(world, box, groupMask, 0xFFFFFFFFu, filter, deep);
    if (draw) DrawBox(DebugDrawQueue::ForScene(owner->GetScene()), w.center, w.halfExtents, w.rotation, 0xFFFF4F4Fu);
  }
  return deep.found;
}

namespace {
// The design check counts only the car under test: its body (with the parts' shapes in it) and the
// bodies of its parts.
class CarUnderTestOnly final : public QueryIgnoreFilter {
 public:
  explicit CarUnderTestOnly(const Car& car) : m_car(car) {}
  bool Ignore(void* object) override {
    const RigidObject* o = static_cast<const RigidObject*>(object);
    const EngineEntity* e = o ? static_cast<const EngineEntity*>(o->owner) : nullptr;
    // An object without an owner is ignored as well, so world geometry of that kind cannot make a
    // design fail.
    return !e || (e != &m_car && !m_car.HasPart(e));
  }

 private:
  const Car& m_car;
};
}  // namespace

bool SawCutsCar(const SawWeaponLogic& saw, Car& car, const EngineEntity& blade) {
  // The check's own groups, and the group the car's body was made in (a design's car is no player's
  // and sits apart from them).
  u32 mask = kSawDesignCheckMask;
  if (const RigidObjectComponent* r = car.GetRigidObject(); r && r->mainBody) mask |= r->mainBody->groupBit;
  CarUnderTestOnly filter(car);
  // Declared before the vector that allocates from it, so that the vector is destroyed first.
  TempMemoryScope scope;
  Vector<EntityHandle> touched(TempMemoryScope::Allocator());
  saw.FindOverlappingParts(&filter, mask, &touched);
  // The blade's own handle may be in the list, because its shape can overlap its own box. That is
  // why the handles are compared and the returned flag is not used.
  for (EntityHandle h : touched)
    if (h != blade.Handle()) return true;
  return false;
}

// ReadNetState must read the same fields in the same order. The box count is not sent, so both
// sides need boxes built from the same definition.
void SawWeaponLogic::WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) const {
  stream.WriteBool(working);
  stream.WriteBool(harvestActive);
  bool victim = false;
  // The answer depends on the receiving client, as it says whether that client's own car is being
  // cut.
  if (context.clientSlot >= 0 && context.clientSlot < 32)
    if (Car* player = GetPlayerCar(context.clientSlot)) victim = ContactIsLocalCar(player);
  stream.WriteBool(victim);
  for (const SawDamageBox& b : boxes) stream.WriteBool(b.hit != 0);
  if (hasDirectionalScale) {
    const f32 blend = std::isfinite(directionalBlend) ? std::clamp(directionalBlend, 0.0f, 1.0f) : 0.0f;
    // Adding 0.5 rounds to the nearest step: 0.5 is sent as 128 and read back as about 0.502.
    stream.WriteU8(static_cast<u8>(blend * 255.0f + 0.5f));
  }
}

bool SawWeaponLogic::ReadNetState(BitStreamDelta& stream) {
  const bool w = stream.ReadBool();
  const bool h = stream.ReadBool();
  const bool v = stream.ReadBool();
  bool hits[kMaxBoxes + 1] = {};
  for (u32 i = 0; i < boxes.Size(); ++i) hits[i] = stream.ReadBool();
  const u8 blend = hasDirectionalScale ? stream.ReadU8() : 0;
  // Everything is read into locals first, so a failed stream leaves the present state as it was.
  if (stream.failed) return false;
  working = w;
  harvestActive = h;
  localVictim = v;
  for (u32 i = 0; i < boxes.Size(); ++i) boxes[i].hit = hits[i] ? 1 : 0;
  if (hasDirectionalScale) directionalBlend = static_cast<f32>(blend) / 255.0f;
  return true;
}
