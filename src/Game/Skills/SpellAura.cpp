// [SECTION] attach and init  [SECTION] targets  [SECTION] think and tick  [SECTION] removal
// [SECTION] network state
#include "Game/Entity/FamilyTally.h"
#include "Game/Skills/SpellAura.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include <BulletDynamics/Dynamics/btRigidBody.h>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityList.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Game/Car/Car.h"
#include "Game/Skills/CarSkill.h"
#include "Game/Skills/SpellCast.h"
#include "Game/Durnvale/Character/DvCharacter.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/DamageSources.h"
#include "Game/Entity/EntityPhysicsPrePostUpdate.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Projectile/ProjectileComponents.h"
#include "Game/Projectile/SpellEffectTransform.h"

// Runs a spell's lasting effect that sits on one holder entity and works on a list of targets.
// Init sets it up on the authoritative side: it attaches to the holder, fills the targets, starts
// the effects and ticks once; Think then repeats the tick each period until the time or the
// targets run out. Target changes go through SetTargets, which keeps the target list, the holders'
// aura lists and the per-target effects in step. A replica is built by ReadNetState instead, and
// neither ticks nor expires by itself. Remove marks the aura dead before it undoes the links.
DURN_RTTI_CLASS(SpellAuraEntity, AuraEntity);

SpellAuraEntity* AsSpellAura(EngineEntity* entity) {
  return entity && entity->IsA(SpellAuraEntity::s_class) ? static_cast<SpellAuraEntity*>(entity) : nullptr;
}

// Flat damage per stack, capped so that one tick can't take health below the share param2 of the
// maximum. With multiplier 1.5, 2 stacks and param 10 the amount is 30; at health 210 of 1000 and
// param2 0.2 the cap is 210 - 200 = 10, so 10 is returned. Below the floor the result is 0, and a
// param2 of 0 or less means no cap.
f32 PeriodicDamageAmount(f32 multiplier, u32 stacks, f32 param, f32 param2, f32 health, f32 maxHealth) {
  f32 amount = multiplier * static_cast<f32>(stacks) * param;
  if (param2 > 0.0f) amount = std::min(amount, std::max(0.0f, health - param2 * maxHealth));
  return amount;
}

// Unlike the flat form, param is a share of the part's current health, so the loss shrinks as the
// part wears. With health 200 of 200, 2 stacks, param 0.1 and multiplier 1 it is 40; a param2 of
// 0.85 leaves only 200 - 170 = 30 to take. The cap applies for a param2 of 0 too, where it is the
// health itself.
f32 PeriodicPartDamageAmount(f32 multiplier, u32 stacks, f32 param, f32 param2, f32 health, f32 maxHealth) {
  return std::min(std::max(0.0f, health - param2 * maxHealth), health * static_cast<f32>(stacks) * param * multiplier);
}

SpellAuraItemTags& GetSpellAuraItemTags() {
  static SpellAuraItemTags tags;
  return tags;
}

// Velocity change toward the caster for one step; false with a zero delta when the target isn't
// pulled. The speed is the time, base and mass terms together, faded by distance. For range 10,
// distance 5, fading_power 1, velocity_base 4, velocity_time 2, k 0.5 and no mass term: falloff
// 0.5, speed 5, and with dt 0.02 the delta is 0.05 long.
bool PullVelocityDelta(const SpellAuraDef& a, const Vec3& caster, const Vec3& target, f32 mass, f32 k, f32 dt,
                       Vec3* delta) {
  *delta = Vec3();
  if (a.max_mass > 0.0f && mass > a.max_mass) return false;
  const Vec3 v = caster - target;
  const f32 d = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  const f32 range = a.aura_range;
  // A target on the caster has no direction, and the falloff divides by the range.
  if (!(d > 1e-6f) || !(range > 0.0f) || d > range || !(mass > 0.0f)) return false;
  const f32 falloff = std::pow(1.0f - d / range, a.fading_power);
  const f32 w = k * a.velocity_time + a.velocity_base + a.velocity_mass / mass;
  // Dividing by d here turns the unnormalized v into a direction when the two are multiplied, so
  // the length of the result doesn't grow with the distance.
  const f32 step = falloff * w * dt / d;
  const Vec3 out = v * step;
  // At d equal to the range the falloff base is 0, and a negative fading_power makes pow return
  // infinity. Such a value must not reach a body's velocity, so the delta stays zero.
  if (!std::isfinite(out.x) || !std::isfinite(out.y) || !std::isfinite(out.z)) return false;
  *delta = out;
  return true;
}

SpellAuraUiHooks& GetSpellAuraUiHooks() {
  static SpellAuraUiHooks hooks;
  return hooks;
}

SpellAuraPhysics& GetSpellAuraPhysics() {
  static SpellAuraPhysics physics;
  return physics;
}

namespace {
// The mass of an entity's own dynamic, non-kinematic main body; false when it has none.
bool DynamicBodyMass(EngineEntity& e, f32* mass) {
  const RigidObjectComponent* r = e.GetRigidObject();
  const RigidObject* o = r ? r->mainBody : nullptr;
  // Bullet stores the inverse mass, which is 0 for an immovable body; testing it here also keeps
  // the division below from running on zero.
  if (!o || o->IsDestroyed() || !o->body || (o->flags & kObjectKinematic) || o->body->isStaticOrKinematicObject() ||
      o->body->getInvMass() == 0.0f)
    return false;
  *mass = 1.0f / o->body->getInvMass();
  return true;
}
void AddBodyVelocity(EngineEntity& e, const Vec3& delta) { e.AddForceAtPos(delta, e.GetPhysicsCMassPos(), 2); }
}  // namespace

// Applies one physics step of the pull to each target that can move. The caster is looked up anew
// each time, so the pull stops once its handle no longer resolves. Functions set in
// SpellAuraPhysics replace the default mass lookup and velocity change.
void SpellAuraEntity::Pull(f32 dt) {
  if (!m_spell || m_spell->aura.auraType != SpellAuraType::PULL_TO_CASTER_PERIODIC || !(dt > 0.0f)) return;
  const SpellAuraPhysics& physics = GetSpellAuraPhysics();
  const auto dynamicMass = physics.dynamicMass ? physics.dynamicMass : &DynamicBodyMass;
  const auto addVelocity = physics.addVelocity ? physics.addVelocity : &AddBodyVelocity;
  EngineEntity* caster = EntityIdTable::Get(m_auraOwner);
  if (!caster || !caster->IsA(BaseEntity::s_class)) return;
  const f64 now = g_FrameTimer.gameTime;
  // The share of the aura's life that has passed, which scales velocity_time: with a duration of
  // 10 s and 4 s left, k is 0.6. An endless aura keeps k at 0, so its pull doesn't build up over
  // time.
  const f32 k = m_duration > 0.0f
                    ? std::clamp(1.0f - static_cast<f32>(std::max(m_endTime - now, 0.0)) / m_duration, 0.0f, 1.0f)
                    : 0.0f;
  for (EntityHandle h : m_targets) {
    EngineEntity* t = EntityIdTable::Get(h);
    if (!t || t == caster) continue;
    // A character has no dynamic body: it takes the pull through its controller's push.
    DvCharacter* character = t->IsA(DvCharacter::s_class) ? static_cast<DvCharacter*>(t) : nullptr;
    // FLT_MAX stands for a character's mass: it makes the velocity_mass / mass term vanish, and a
    // definition with an ordinary positive max_mass leaves characters out of the pull.
    f32 mass = FLT_MAX;
    if (!character && !dynamicMass(*t, &mass)) continue;
    Vec3 delta;
    if (!PullVelocityDelta(m_spell->aura, caster->GetTransform().position, t->GetTransform().position, mass, k, dt,
                           &delta))
      continue;
    if (character)
      character->Push(delta);
    else
      addVelocity(*t, delta);
  }
}

// The component added here is what brings the OnPrePhysicsUpdate calls, and ReleasePhysics takes
// it off before the base releases its side.
void SpellAuraEntity::InitPhysics() {
  AuraEntity::InitPhysics();
  EntityPhysicsPrePostUpdateComponent::Add(this);
}

void SpellAuraEntity::ReleasePhysics() {
  EntityPhysicsPrePostUpdateComponent::Remove(this);
  AuraEntity::ReleasePhysics();
}

// The pull is applied on the authoritative side only, and an aura that waits for a sibling doesn't
// pull either.
void SpellAuraEntity::OnPrePhysicsUpdate(f32 dt, u32, u32) {
  if (IsReplica() || IsRemoved() || (m_stateFlags & ENTITY_DEAD) || IsWaiting()) return;
  Pull(dt);
}

namespace {
// A null entity counts as going, so callers can pass the result of a handle lookup directly.
bool Going(const EngineEntity* e) { return !e || (e->m_stateFlags & (ENTITY_REMOVED | ENTITY_DEAD)) != 0; }
BaseEntity* AsBase(EngineEntity* e) { return e && e->IsA(BaseEntity::s_class) ? static_cast<BaseEntity*>(e) : nullptr; }

void EraseHandle(Vector<EntityHandle>& list, EntityHandle h) {
  for (u32 i = 0; i < list.Size(); ++i)
    if (list[i] == h) {
      list.EraseAt(i);
      return;
    }
}
bool Holds(const Vector<EntityHandle>& list, EntityHandle h) {
  for (EntityHandle x : list)
    if (x == h) return true;
  return false;
}
bool Clearing(const EngineEntity& e) {
  return e.World() && e.World()->HasContainer() && e.World()->Container().IsClearing();
}
EffectEntity* SpawnOn(u32 effect, EngineEntity& on, u32 layerMask, bool once) {
  if (effect == NameTable::kEmptyId || !on.World()) return nullptr;
  return EffectEntity::Spawn(effect, *on.World(), layerMask, once, &on, 0);
}

// The sound channel of the aura's own sounds, on the aura and on each target.
constexpr i32 kAuraSoundChannel = 42;

// A sound on `on`'s channel, in the player's form when `listener` is the local player's entity or
// hangs below it.
void PlayAuraSound(EngineEntity& on, u32 sound, const EngineEntity* listener, i32 channel, bool unlessPlaying) {
  if (sound == NameTable::kEmptyId || (unlessPlaying && on.IsSoundEventPlaying(channel))) return;
  PlaySpellSound(on, sound, channel, HeardAsLocalPlayer(listener));
}
// The period's one-shot sounds keep off the aura's channel, which the target's removal stops.
constexpr i32 kPeriodSoundChannel = -1;

// A target's effect, turned toward the aura.
EffectEntity* SpawnFacing(u32 effect, EngineEntity& on, const Vec3& aura, u32 layerMask, bool once) {
  EffectEntity* fx = SpawnOn(effect, on, layerMask, once);
  if (fx) fx->SetLocalTransform(SpellEffectTransform(on, aura, false));
  return fx;
}
}  // namespace

SpellAuraEntity::SpellAuraEntity() {
  SetClass(&s_class);
  m_auraDef = &m_def;
}

// The handle is only ever taken from a `BaseEntity` holder, and a handle names no other entity after
// its own: no class test is needed.
BaseEntity* SpellAuraEntity::GetHolder() const { return static_cast<BaseEntity*>(EntityIdTable::Get(m_holder)); }

// [SECTION] attach and init

// "<holder>_<spell>_<n>", n the container's first free number for that stem: scripts and the debug views
// find an aura by its holder and spell.
void SpellAuraEntity::NameAfterHolder(const BaseEntity& holder) {
  EntityWorld* world = World();
  if (!world || !world->HasContainer() || !m_spell || IsRemoved()) return;
  // The instance name wins over the definition's name. With holder "car" and spell "burn" the stem
  // is "car_burn_", to which the container adds the number.
  StringView own = holder.m_name ? StringView(NameTable::GetText(holder.m_name)) : StringView();
  if (own.len == 0 && holder.Def()) own = holder.Def()->Name();
  const StringView spell = m_spell->name.View();
  char stem[256];
  const int n = std::snprintf(stem, sizeof stem, "%.*s_%.*s_", static_cast<int>(own.len), own.ptr,
                              static_cast<int>(spell.len), spell.ptr);
  // snprintf returns the length the full text needs, so a value of 256 or more means the stem was
  // cut; using it as a length would read past the buffer.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof stem) return;  // names that long stay unnamed
  EntityContainer& container = world->Container();
  const String unique = container.MakeUniqueName(StringView(stem, static_cast<u32>(n)));
  container.RenameEntity(this, NameTable::Intern(unique.View()));
}

// Binds the aura to its holder, for Init and for a replica's first state alike. The refusals come
// before m_spell and the holder's list are touched, so after a false the aura is still unbound and
// ReadNetState can try again later.
bool SpellAuraEntity::AttachToHolder(const SpellDef* spell, BaseEntity* holder) {
  if (!spell) return false;
  if (!holder) {
    CORE_LOG(LOG_ERROR, "SpellAuraEntity::CL_Init !holder, spellDef %s", spell->name.c_str());
    return false;
  }
  AuraHolderComponent* component = AuraHolderComponent::Get(holder);
  if (holder->IsRemoved() || !component) return false;
  const SpellAuraDef& a = spell->aura;
  m_def.kind = static_cast<u32>(a.auraType);
  m_def.unconditional = a.gameplay_specific;
  m_def.exclusive = a.dispell_weakest_auras;
  m_def.removalMask = a.dispelFlags;
  m_def.duration = a.duration;
  m_def.repeatWindow = a.aura_diminish_time;
  m_def.hideEffect = spell->hide_aura_effect;
  // The duration depends on the kind and repeat window in m_def, so m_def must be filled first. It
  // is read before NoteRepeat further down records this application.
  const f32 d = component->GetRepeatedDuration(m_def);
  if ((a.duration > 0.0f && d <= 0.0f) || component->refusesAuras) return false;  // fully diminished, or refused
  m_spell = spell;
  m_spellId = NameTable::Intern(spell->name.View());
  m_duration = d;
  m_value = a.aura_param;
  m_param2 = a.aura_param2;
  m_param3 = a.aura_param3;
  m_targetKind = static_cast<i32>(a.aura_target);
  m_range = a.aura_range;
  m_damageKind = a.aura_damage_type;
  m_stacks = 1;
  m_holder = holder->Handle();
  component->attachedAuras.PushBack(Handle());
  // The aura sits on the holder's targeting point (the centre of its box).
  holder->AttachChild(this, 0);
  Transform local = Transform::Identity();
  local.position = (holder->m_localBoundsMin + holder->m_localBoundsMax) * 0.5f;
  SetLocalTransform(local);
  component->NoteRepeat(m_def);
  NameAfterHolder(*holder);
  // For an endless aura this is simply the current time; readers must test m_duration > 0 before
  // they trust m_endTime, as Think does.
  m_endTime = g_FrameTimer.gameTime + d;
  m_periodLeft = a.period;
  SetThinkEnabled(true);
  // An aura laid on its holder is an activation of its kind in the battle's tally.
  if (!IsReplica()) FamilyTally::CountActivationOf(this);
  return true;
}

// Server-side start from a cast. The relationship group and the aura owner are set before the
// targets are gathered, because the target fill takes the group and the damage credit takes the
// owner.
bool SpellAuraEntity::Init(const SpellCastRequest& request, BaseEntity& target, bool positionCast) {
  if (!request.spell) return false;
  const BaseEntity* caster = AsBase(request.castingEntity);
  if (caster) SetRelationshipGroup(caster->RelationshipGroup());
  const i32 player = GetEntityPlayerIndex(request.castingEntity);
  if (player >= 0) PlayerIndexComponent::SetPlayerIndex(this, player);
  // Damage the aura deals is credited like the casting entity's.
  if (request.castingEntity && DamageSourceComponentType::StorageOf(this))
    DamageSourceComponent::SetDamageSource(this, DamageSourceComponent::GetDamageSource(request.castingEntity));
  m_auraOwner = request.caster;
  if (!AttachToHolder(request.spell, &target)) return false;
  const SpellAuraDef& a = request.spell->aura;
  SpellTargetList list;
  FillSpellAuraTargetsList(World(), m_layerMask, list, *request.spell, a.aura_target, m_range, target.GetCenter(),
                           RelationshipGroup(), &target, nullptr, a.max_targets_count, nullptr);
  SetTargets(list);
  // This false differs from the earlier ones: the aura is already attached and its accepted
  // targets hold it. Its own looping sound and effect haven't started yet.
  if (m_targets.Size() < a.min_targets_count) return false;
  m_keepsHolder = positionCast;
  StartEffects();
  const bool damage = a.auraType == SpellAuraType::DAMAGE_PERIODIC || a.auraType == SpellAuraType::DAMAGE_PARTS_PERIODIC;
  m_damageScale = damage ? request.damageScale : 1.0f;
  // Another aura of the kind already works on a target: this one waits, without ticks or expiry.
  if (FindOneAtATimeSibling()) {
    SetThinkEnabled(false);
    return true;
  }
  if (damage) m_value = static_cast<f32>(m_stacks) * m_value * request.damageScale;
  // The first tick lands at once and the next after a full period, since m_periodLeft was set to
  // the period on attach. With a period of 2 s the ticks fall at 0, 2, 4 and so on. The period
  // effects aren't played for this first one.
  Tick();
  return true;
}

// [SECTION] targets

void SpellAuraEntity::SetTargets(const SpellTargetList& next) {
  const bool replica = IsReplica();
  // Leavers first, then the newcomers the holders accept.
  for (u32 i = 0; i < m_targets.Size();) {
    EngineEntity* e = EntityIdTable::Get(m_targets[i]);
    bool stays = false;
    for (BaseEntity* n : next) stays = stays || n == e;
    if (e && stays) {
      ++i;
      continue;
    }
    // The holder may have dropped the aura on its own already, so its list is checked before
    // RemoveAura is called.
    if (AuraHolderComponent* h = AuraHolderComponent::Get(e); h && Holds(h->auras, Handle())) h->RemoveAura(this);
    TargetLeft(m_targets[i], e);
    m_targets[i] = m_targets.Back();
    m_targets.PopBack();
  }
  InlineVector<BaseEntity*, MAX_SPELL_TARGETS> added;
  for (BaseEntity* n : next) {
    if (!n) continue;
    bool known = false;
    // Accepted targets join m_targets inside this loop, so an entity listed twice in `next` is
    // found as known the second time and isn't added again.
    for (EntityHandle h : m_targets) known = known || h == n->Handle();
    if (known || m_targets.Size() >= MAX_SPELL_TARGETS) continue;
    AuraHolderComponent* h = AuraHolderComponent::Get(n);
    const bool accepted = h && h->AddAura(this);
    // Gameplay auras and a replica's copies are never refused.
    CORE_CHECK(accepted || !h || !(m_def.unconditional || replica));
    if (!accepted) continue;
    m_targets.PushBack(n->Handle());
    added.PushBack(n);
    // The target-added effects (not on the holder itself).
    if (m_spell && n->Handle() != m_holder && !n->IsRemoved()) {
      const Vec3 at = GetTransform().position;
      SpawnFacing(m_spell->aura.aura_apply_fx, *n, at, m_layerMask, true);
      PlayAuraSound(*n, m_spell->aura.aura_target_sound, n, kAuraSoundChannel, true);
      if (EffectEntity* fx = SpawnFacing(m_spell->aura.aura_target_fx, *n, at, m_layerMask, false))
        m_targetEffects.PushBack(TargetEffect{n->Handle(), fx->Handle()});
    }
  }
  // The hook runs after the loop, so that it sees the finished target list and not one half
  // filled.
  if (const SpellAuraUiHooks& ui = GetSpellAuraUiHooks(); ui.auraApplied)
    for (BaseEntity* n : added) ui.auraApplied(*this, *n);
}

// The target-removed effects: the cancel effect facing the aura, the target's sound slot stopped and
// its target effect ended.
void SpellAuraEntity::TargetLeft(EntityHandle handle, EngineEntity* e) {
  if (e && m_spell && !Clearing(*this) && e->Handle() != m_holder && !e->IsRemoved()) {
    SpawnFacing(m_spell->aura.aura_cancel_fx, *e, GetTransform().position, m_layerMask, true);
    if (m_spell->aura.aura_target_sound != NameTable::kEmptyId && e->IsSoundEventPlaying(kAuraSoundChannel))
      e->StopChannelSounds(kAuraSoundChannel);
  }
  for (u32 k = 0; k < m_targetEffects.Size(); ++k)
    if (m_targetEffects[k].target == handle) {
      if (EffectEntity* fx = EffectEntity::FromHandle(m_targetEffects[k].effect)) fx->Restart(true);
      m_targetEffects[k] = m_targetEffects.Back();
      m_targetEffects.PopBack();
      break;
    }
}

void SpellAuraEntity::StartEffects() {
  if (!m_spell) return;
  PlayAuraSound(*this, m_spell->aura.aura_sound, GetHolder(), kAuraSoundChannel, false);
  EffectEntity* fx = SpawnOn(m_spell->aura.aura_fx, *this, m_layerMask, false);
  if (!fx) return;
  const SpellAuraType kind = m_spell->aura.auraType;
  if (BaseEntity* holder = GetHolder();
      holder && (kind == SpellAuraType::CONTROL_DISABLE || kind == SpellAuraType::PROTECTION)) {
    // These two kinds get the size of the holder's box as effect parameters, a tenth of each half
    // extent: a box 4 units wide gives 2 x 0.1 = 0.2.
    const Vec3 half = (holder->m_localBoundsMax - holder->m_localBoundsMin) * 0.5f;
    fx->SetUserParam(0, half.x * 0.1f);
    fx->SetUserParam(1, half.y * 0.1f);
    fx->SetUserParam(2, half.z * 0.1f);
  }
  m_auraEffect = fx->Handle();
}

void SpellAuraEntity::PlayPeriodEffects() {
  if (!m_spell) return;
  const SpellAuraDef& a = m_spell->aura;
  // With none of the three set there is nothing to show, so no notification is sent either.
  if (!a.period_fx && !a.period_sound && !a.period_holder_sound) return;
  if (BaseEntity* holder = GetHolder()) PlayAuraSound(*holder, a.period_holder_sound, holder, kPeriodSoundChannel, false);
  for (EntityHandle h : m_targets) {
    EngineEntity* t = EntityIdTable::Get(h);
    if (!t || !World()) continue;
    PlayAuraSound(*t, a.period_sound, t, kPeriodSoundChannel, false);
    if (!a.period_fx) continue;
    // The tick just before may have killed the target. Its effect is then placed in the world at
    // the target's last transform, not attached to an entity that is on its way out.
    if ((t->m_stateFlags & (ENTITY_REMOVED | ENTITY_DEAD)) == 0) {
      SpawnOn(m_spell->aura.period_fx, *t, m_layerMask, true);
    } else {
      const Transform at = t->GetTransform();
      EffectEntity::SpawnWithParams(m_spell->aura.period_fx, *World(), m_layerMask,
                                    Matrix4::Compose(at.scale, at.rotation, at.position), Vec4(0, 0, 0, 0),
                                    Vec4(1, 1, 1, 1), 1.0f, 1.0f, 1.0f, 1.0f, 0);
    }
  }
  // Notification 0 makes the replicas run this same method through OnEntityNotification; the
  // replica test keeps them from sending it on.
  if (!IsReplica()) SendNotification(0);
}

void SpellAuraEntity::OnEntityNotification(u32 number, BitStream&) {
  if (number == 0) PlayPeriodEffects();
}

// Takes one target out, then removes the whole aura if too few are left. With a min_targets_count
// of 0 the aura lives on without targets. The loop ends at the match because a target is listed
// once.
void SpellAuraEntity::End(EngineEntity* target) {
  for (u32 i = 0; i < m_targets.Size(); ++i)
    if (EntityIdTable::Get(m_targets[i]) == target) {
      if (AuraHolderComponent* h = AuraHolderComponent::Get(target); h && Holds(h->auras, Handle())) h->RemoveAura(this);
      TargetLeft(m_targets[i], target);
      m_targets[i] = m_targets.Back();
      m_targets.PopBack();
      break;
    }
  if (!m_spell || m_targets.Size() < m_spell->aura.min_targets_count) Remove();
}

// [SECTION] think and tick

// The think's rarer steps stay out of line, so that the common one (a fixed target list between two
// periods) is a short leaf and the next auras' loads overlap with it.
__attribute__((noinline)) void SpellAuraEntity::UpdateTargetEffects() {
  // Each target's effect keeps facing the aura as both move; a pair whose side is gone is dropped.
  const Vec3 at = GetTransform().position;
  for (u32 i = 0; i < m_targetEffects.Size();) {
    EngineEntity* target = EntityIdTable::Get(m_targetEffects[i].target);
    EffectEntity* fx = EffectEntity::FromHandle(m_targetEffects[i].effect);
    if (target && fx) {
      fx->SetLocalTransform(SpellEffectTransform(*target, at, false));
      ++i;
      continue;
    }
    m_targetEffects[i] = m_targetEffects.Back();
    m_targetEffects.PopBack();
  }
}

__attribute__((noinline)) void SpellAuraEntity::RefillTargets(BaseEntity& holder) {
  const SpellAuraDef& a = m_spell->aura;
  SpellTargetList previous, list;
  // The earlier targets are collected only when max_targets_count limits the list, as the fill is
  // given them in that case alone.
  if (a.max_targets_count > 0)
    for (EntityHandle h : m_targets)
      if (BaseEntity* e = AsBase(EntityIdTable::Get(h)); e && !e->IsRemoved()) previous.PushBack(e);
  FillSpellAuraTargetsList(World(), m_layerMask, list, *m_spell, a.aura_target, m_range, holder.GetCenter(),
                           RelationshipGroup(), &holder, nullptr, a.max_targets_count,
                           a.max_targets_count > 0 ? &previous : nullptr);
  SetTargets(list);
}

__attribute__((noinline)) void SpellAuraEntity::PeriodElapsed() {
  // The damage comes before the effects so that PlayPeriodEffects sees which targets this tick has
  // killed.
  Tick();
  PlayPeriodEffects();
}

// The per-frame step. Replicas only turn the target effects and stop there, since periods, target
// refills and expiry are decided by the server and reach them as notifications and states.
void SpellAuraEntity::Think() {
  AuraEntity::Think();
  if (IsRemoved()) return;
  // (A spell without a target effect has no pairs: their list is not looked at.)
  if (m_spell && m_spell->aura.aura_target_fx != NameTable::kEmptyId) UpdateTargetEffects();
  if (IsReplica() || !m_spell) return;
  const SpellAuraDef& a = m_spell->aura;
  BaseEntity* holder = GetHolder();
  if (Going(holder)) {
    Remove();
    return;
  }
  if (a.updateble_aura_targets_list) {
    RefillTargets(*holder);
  } else {
    // With a fixed list nobody joins later. Entries whose entity is gone or removed are dropped so
    // that the minimum count below sees the real number; a dead target not yet removed still
    // counts.
    for (u32 i = 0; i < m_targets.Size();) {
      EngineEntity* e = EntityIdTable::Get(m_targets[i]);
      if (e && !e->IsRemoved()) {
        ++i;
        continue;
      }
      m_targets[i] = m_targets.Back();
      m_targets.PopBack();
    }
  }
  if (m_targets.Size() < a.min_targets_count) {
    Remove();
    return;
  }
  m_periodLeft -= g_FrameTimer.gameDelta;
  if (!(m_periodLeft > 0.0f)) {
    // Adding the period instead of resetting to it carries the overshoot: a period of 1 s that
    // ends at -0.02 continues with 0.98, so the rhythm doesn't drift. At most one tick runs per
    // think, however long the frame, and a period of 0 ticks on every think.
    m_periodLeft += a.period;
    PeriodElapsed();
  }
  // Expiry is tested after the period, so a period that ends in the same frame as the aura still
  // ticks. If the tick has already removed the aura, the second Remove returns at once.
  if (m_duration > 0.0f && g_FrameTimer.gameTime >= m_endTime) Remove();
}

// Applies one period's effect to each target by the aura's kind; kinds without a case here do
// nothing per period.
void SpellAuraEntity::Tick() {
  if (!m_spell) return;
  const f32 s = static_cast<f32>(m_stacks);
  const f64 now = g_FrameTimer.gameTime;
  EngineEntity* caster = EntityIdTable::Get(m_auraOwner);
  const SpellAuraType kind = m_spell->aura.auraType;
  // The damage kinds scale by the caster car's outgoing multiplier (1 when the caster is gone or no car).
  f32 multiplier = 1.0f;
  if (kind == SpellAuraType::DAMAGE_PERIODIC || kind == SpellAuraType::DAMAGE_PARTS_PERIODIC)
    if (const Car* car = AsCar(caster)) {
      const f32 m = car->GetDamageMul(m_damageKind ? m_damageKind : DMG_GENERIC, Car::DamageMulOptions{});
      // A multiplier that is negative or not finite is ignored and 1 stays in force, so the damage
      // can't turn into NaN or healing.
      if (std::isfinite(m) && m >= 0.0f) multiplier = m;
    }
  for (EntityHandle h : m_targets) {
    EngineEntity* t = EntityIdTable::Get(h);
    if (!t) continue;
    switch (kind) {
      case SpellAuraType::HEAL_PERIODIC:
        if (HealthComponent* health = HealthComponentType::Get(t)) {
          HealInfo heal;
          // When the caster is gone, the aura itself is named as the healer.
          heal.healer = caster ? caster : this;
          heal.amount = s * m_value;
          heal.flags = 1;
          health->Heal(heal);
        }
        break;
      case SpellAuraType::DAMAGE_PERIODIC:
        if (HealthComponent* health = HealthComponentType::Get(t)) {
          const f32 amount =
              PeriodicDamageAmount(multiplier, m_stacks, m_value, m_param2, health->Health(), health->MaxHealth());
          if (amount > 0.0f) {
            DamageInfo damage(this, caster, amount, m_damageKind ? m_damageKind : DMG_GENERIC);
            // The handle is stored beside the entity pointer, so the attacker stays named even
            // when the caster no longer resolves and the pointer is null.
            damage.attackerHandle = m_auraOwner;
            health->ApplyDamage(damage);
          }
        }
        break;
      case SpellAuraType::DAMAGE_PARTS_PERIODIC:
        if (Car* car = AsCar(t)) {
          const u64 ignored = m_spell->aura.ignore_item_tags;
          const SpellAuraItemTags& tags = GetSpellAuraItemTags();
          for (u32 i = 0; i < car->PartCount(); ++i) {
            EngineEntity* part = car->PartAt(i);
            if (!part) continue;
            if (ignored) {
              const ItemTagComponent* own = tags.tagsOf ? nullptr : ItemTagComponent::Get(part);
              const u64 partTags = tags.tagsOf ? tags.tagsOf(*part) : own ? own->mask : 0;
              // One shared bit is enough to spare the part: an ignore mask of 0110 skips a part
              // tagged 0100. A part without tags has mask 0 and is never skipped.
              if ((partTags & ignored) != 0) continue;
            }
            HealthComponent* health = HealthComponentType::Get(part);
            if (!health) continue;
            const f32 amount = PeriodicPartDamageAmount(multiplier, m_stacks, m_value, m_param2, health->Health(),
                                                        health->MaxHealth());
            if (!(amount > 0.0f)) continue;
            DamageInfo damage(this, caster, amount, m_damageKind ? m_damageKind : DMG_GENERIC);
            damage.attackerHandle = m_auraOwner;
            health->ApplyDamage(damage);
          }
        }
        break;
      case SpellAuraType::DYNAMO_COOLER_PERIODIC:
        if (Car* car = AsCar(t))
          for (u32 i = 0; i < car->PartCount(); ++i)
            if (CarSkill* skill = AsCarSkill(car->PartAt(i)); skill && skill->timer.cooldownEnd > now)
              skill->timer.cooldownEnd -= static_cast<f64>(s * m_value * skill->timer.lastCooldown);
        break;
      default: break;
    }
  }
}

// Tells each target's holder about the new count. m_stacks must already have its new value,
// because the vulnerability factor and the callback are refreshed from the aura as it stands.
void SpellAuraEntity::OnStacksChanged(u32 before, u32 after) {
  if (before == after) return;
  for (EntityHandle h : m_targets)
    if (AuraHolderComponent* holder = AuraHolderComponent::Get(EntityIdTable::Get(h))) {
      if (m_def.kind == kAuraVulnerability) holder->UpdateIncomingDamageFactor();
      if (holder->onAuraStacksChanged) holder->onAuraStacksChanged(*holder, this, holder->callbackUser);
    }
}

// [SECTION] removal

SpellAuraEntity* SpellAuraEntity::FindOneAtATimeSibling() const {
  if (!m_spell || !m_spell->aura.one_at_a_time) return nullptr;
  for (EntityHandle t : m_targets)
    if (const AuraHolderComponent* h = AuraHolderComponent::Get(EntityIdTable::Get(t)))
      for (EntityHandle a : h->attachedAuras) {
        SpellAuraEntity* other = AsSpellAura(ResolveAura(a));
        if (other && other != this && other->m_spell && other->m_spell->aura.one_at_a_time &&
            other->m_def.kind == m_def.kind && (other->m_stateFlags & ENTITY_DEAD) == 0)
          return other;
      }
  return nullptr;
}

void SpellAuraEntity::Remove() {
  // The steps below can lead back here through listeners or the holder's own removal; the dead
  // flag set next makes such a nested call return.
  if (IsRemoved() || (m_stateFlags & ENTITY_DEAD)) return;
  const bool wasThinking = (m_stateFlags & ENTITY_THINK) != 0;
  // Marked first: the removal listeners (a module maintaining the aura) and the waiting sibling see it
  // going.
  m_stateFlags |= ENTITY_DEAD;
  const bool clearingAll = World() && World()->HasContainer() && World()->Container().IsClearing();
  // Only a working aura hands over; a waiting one that is removed must not wake a second aura
  // beside the active one. The search walks m_targets, so it has to run before SetTargets empties
  // them.
  if (wasThinking && !clearingAll)
    if (SpellAuraEntity* next = FindOneAtATimeSibling()) next->SetThinkEnabled(true);
  SetTargets(SpellTargetList{});
  BaseEntity* holder = GetHolder();
  if (AuraHolderComponent* component = AuraHolderComponent::Get(holder)) {
    EraseHandle(component->attachedAuras, Handle());
    // A position cast's holder goes with the last aura it hosts.
    const bool clearing = World() && World()->HasContainer() && World()->Container().IsClearing();
    if (m_spell && !clearing) SpawnOn(m_spell->aura.spell_cancel_fx, *holder, m_layerMask, true);
    // The aura's handle was erased above, so an empty list means that no other aura is still using
    // this holder.
    if (m_keepsHolder && component->attachedAuras.Empty() && !clearing) holder->Remove();
  }
  // The aura's effect outlives it on the holder while it plays out.
  if (EffectEntity* fx = EffectEntity::FromHandle(m_auraEffect); fx && !clearingAll) {
    if (fx->Parent() == this) DetachChild(fx);
    if (holder && !holder->IsRemoved() && (holder->m_stateFlags & ENTITY_DEAD) == 0) holder->AttachChild(fx, 0);
    fx->Restart(true);
  }
  // SetTargets has already ended the effects of the listed targets; what remains belongs to
  // targets that left the list another way, such as in Think's own loop.
  for (const TargetEffect& te : m_targetEffects)
    if (EffectEntity* fx = EffectEntity::FromHandle(te.effect)) fx->Remove();
  m_targetEffects.Clear();
  StopAllSounds();
  AuraEntity::Remove();
}

// [SECTION] network state

void SpellAuraEntity::WriteNetState(const SnapshotContext&, BitStreamDelta& s) {
  CORE_CHECK(m_spell);
  const BaseEntity* holder = GetHolder();
  // Network ids are sent plus one, so that 0 can mean "no entity"; the reader subtracts the one
  // again.
  const u32 holderId = holder && holder->NetworkId() != kNoNetworkId ? holder->NetworkId() + 1 : 0;
  if (holderId == 0) {
    StaticString512_t text;
    CORE_LOG(LOG_FATAL,
             "SpellAuraEntity::WriteSnapshot: aura holder is not network entity! Spell '%s', aura net id %d, holder '%s'",
             m_spell->name.c_str(), static_cast<int>(NetworkId()), holder ? holder->Describe(text) : "n/a");
  }
  // The order and the optional fields must match ReadNetState exactly. The spell index comes first
  // because the reader needs its definition to know whether a stack count follows and how the
  // targets are written.
  s.WriteU16(static_cast<u16>(m_spell->index));
  s.WriteVarUInt32(holderId);
  const i32 player = GetEntityPlayerIndex(this);
  s.WriteVarUInt32(player >= 0 ? static_cast<u32>(player) : 0xFFFFFFFFu);
  s.WriteU8(static_cast<u8>(RelationshipGroup()));
  // The end is sent as a point in the server's game time, with 0 for an endless aura.
  s.WriteFloat(m_duration > 0.0f ? static_cast<f32>(m_endTime) : 0.0f);
  if (m_spell->aura.max_stack > 1) s.WriteVarUInt32(m_stacks);
  const auto idOf = [](EntityHandle h) {
    const EngineEntity* e = EntityIdTable::Get(h);
    return e && e->NetworkId() != kNoNetworkId ? e->NetworkId() + 1 : 0u;
  };
  if (IsSingleTargetRule(m_spell->aura.aura_target)) {
    s.WriteVarUInt32(m_targets.Empty() ? 0u : idOf(m_targets[0]));
    return;
  }
  s.WriteU8Sticky(static_cast<u8>(m_targets.Size()));
  for (EntityHandle h : m_targets) s.WriteVarUInt32(idOf(h));
}

bool SpellAuraEntity::ReadNetState(const SnapshotContext& context, BitStreamDelta& s) {
  const u32 index = s.ReadU16();
  const u32 holderId = s.ReadVarUInt32();
  const u32 player = s.ReadVarUInt32();
  const u8 group = s.ReadU8();
  if (s.failed) return false;
  // The writer sends 0xFFFFFFFF for "no player", which fails this range test and leaves the index
  // unset.
  if (player < 32) PlayerIndexComponent::SetPlayerIndex(this, static_cast<i32>(player));
  SetRelationshipGroup(group);
  const SpellDefTable& table = SpellDefTable::Get();
  const SpellDef* spell = table.IsLoaded() ? table.GetByIndex(index) : nullptr;
  if (!spell) {
    // The data sets differ: the state is not applied (and the rest of the record cannot be read).
    CORE_LOG(LOG_ERROR, "Invalid spellDef idx %d", static_cast<int>(index));
    s.failed = true;
    return false;
  }
  const auto resolve = [&context](u32 id) -> BaseEntity* {
    if (id == 0) return nullptr;
    EngineEntity* e = context.lookup.find ? context.lookup.find(context.lookup.context, id - 1)
                                          : EntityList::GetByNetworkId(id - 1);
    return AsBase(e);
  };
  BaseEntity* holder = resolve(holderId);
  const f32 end = s.ReadFloat();
  u32 stacks = m_stacks;
  if (spell->aura.max_stack > 1) stacks = s.ReadVarUInt32();
  SpellTargetList targets;
  if (IsSingleTargetRule(spell->aura.aura_target)) {
    if (BaseEntity* t = resolve(s.ReadVarUInt32())) targets.PushBack(t);
  } else {
    const u32 count = s.ReadU8Sticky();
    // A peer's count past the fixed target storage fails the record.
    if (count > MAX_SPELL_TARGETS) {
      CORE_LOG(LOG_ERROR, "SpellAura '%s': %u targets in a snapshot, at most %u", spell->name.c_str(), count,
               MAX_SPELL_TARGETS);
      s.failed = true;
      return false;
    }
    for (u32 i = 0; i < count; ++i)
      if (BaseEntity* t = resolve(s.ReadVarUInt32()); t && AuraHolderComponent::Get(t)) targets.PushBack(t);
  }
  // All fields are read and checked before the aura is changed from them, so a broken record
  // leaves its spell, times, stacks and targets as they were.
  if (s.failed || !std::isfinite(end)) {
    s.failed = true;
    return false;
  }
  if (!m_spell) {
    if (!AttachToHolder(spell, holder)) {
      CORE_LOG(LOG_ERROR, "Failed to initialize SpellAuraEntity. spellName '%s', holder '%s'|%d", spell->name.c_str(),
               holder && holder->Def() ? holder->Def()->Name().ptr : "n/a", static_cast<int>(holderId) - 1);
      return true;  // tried again with the next state
    }
    // The copy shows the aura's own effect and sound from its first state on, as the server's does.
    StartEffects();
  } else if (spell != m_spell || holder != GetHolder()) {
    CORE_LOG(LOG_ERROR, "SpellAura '%s' desyncronisation. spellDef %d != %d || holder %d != %d", m_spell->name.c_str(),
             static_cast<int>(index), static_cast<int>(m_spell->index), static_cast<int>(holderId) - 1,
             GetHolder() ? static_cast<int>(GetHolder()->NetworkId()) : -1);
    return true;
  }
  // Moves the end from the server's clock to the local one: an end of 130 at server time 125
  // leaves 5 s, so with a local time of 40 it becomes 45. A sent 0 stays 0 for an endless aura.
  m_endTime = end != 0.0f ? static_cast<f64>(end) - context.serverTime + g_FrameTimer.gameTime : 0.0;
  if (stacks != m_stacks) {
    const u32 before = m_stacks;
    m_stacks = stacks;
    OnStacksChanged(before, stacks);
  }
  // The duration only grows here: if 12 s are left on an aura known as 10 s long, it becomes 12,
  // so the time left never exceeds the duration. For an endless aura both values are 0.
  m_duration = std::max(m_duration, static_cast<f32>(std::max(m_endTime - g_FrameTimer.gameTime, 0.0)));
  SetTargets(targets);
  return true;
}
