/*
 * Runs a bomb stuck to a carrier: it casts spells, deals periodic hits, may burrow inward, and
 * ends in a blast or goes out as a dud. Attach binds it to its target and sets the timers; Think
 * then goes through burrowing, the periodic cast, the fuse, the periodic damage and the
 * presentation, of which a replica runs the first and the last. Many of these steps can remove the
 * bomb, so IsRemoved is tested again after them. m_hitCount ties the parts together: as hits are
 * used up, BlastShare falls and with it the burrowing speed and the blast damage.
 */
#include "Game/Projectile/StickyBomb.h"
#include "Game/Projectile/ShotTally.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "Game/Entity/SceneQueries.h"
#include "Game/Projectile/FlightSweep.h"
#include "Core/Math/Matrix4.h"
#include "Core/Math/Quat.h"
#include "Core/Containers/InlineVector.h"
#include "Engine/Physics/PhysicsQueries.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityList.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/BlowEffectMessage.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Projectile/BlastDamage.h"
#include "Game/Projectile/Calcination.h"
#include "Game/Projectile/DamagingArea.h"
#include "Game/Projectile/HitEvent.h"
#include "Game/Projectile/Projectile.h"
#include "Game/Projectile/ProjectileComponents.h"
#include "Game/Projectile/ProjectileParams.h"
#include "Game/Projectile/Services/HitPresentationServices.h"
#include "Game/Projectile/Services/ItemTagDef.h"
#include "Game/Projectile/Services/ProjectileFeedback.h"
#include "Game/Entity/AuraHolder.h"
#include "Game/Entity/GameRpc.h"
#include "Game/GameEntity/GameEntityServices.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityWorld.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Game/GameEntity/EntityDespawn.h"
#include "Game/GameEntity/Activities.h"
#include "Game/Entity/CollisionComponents.h"
#include "Core/Console/CVar.h"
#include "Engine/Physics/SolidDescs.h"

DURN_RTTI_CLASS(StickyBomb, AnimatedEntity);

namespace stickybomb {
// Shared by all bombs: a blast can kill the carrier of another bomb, whose Explode then runs
// inside the first one's damage call.
i32 g_explosionDepth = 0;
constexpr i32 kWorkSoundChannel = 4;

void OnTimerCastCall(const RpcCall& call) { static_cast<StickyBomb*>(call.target)->EmitBombTimerCastEffect(); }
RpcHandlerCell s_timerCastCell{&OnTimerCastCall, 0};
GameRpcRegistration s_timerCastCall("EmitBombTimerCastEffect", RpcSide::ToClient, "N", "StickyBomb", &s_timerCastCell);

// The clients repeat the cast's look and sound (a server's numbered bomb only).
void SendTimerCast(StickyBomb& bomb) {
  GameEntityServices* services = FindGameEntityServices(bomb.World());
  if (!services || !services->sendToClients || bomb.NetworkId() == kNoNetworkId) return;
  BitStream message;
  // The call has no arguments: the message is its kind, the hash of the registered name and the
  // bomb's id, in that order.
  message.WriteU8(kEntityRemoteCallMessage);
  message.WriteUInt32(s_timerCastCall.node.hash);
  message.WriteUInt32(bomb.NetworkId());
  services->sendToClients(services->sendContext, message);
}

bool DebugWeapons() {
  static const CVar* debugWeapons = CVar::Find(StringView("cl_debugWeapons"));
  return debugWeapons && debugWeapons->Int() != 0;
}
constexpr u32 kDebugWhite = 0xFFFFFFFFu, kDebugYellow = 0xFFFFFF00u, kDebugRed = 0xFFFF0000u, kDebugDarkRed = 0xFF8B0000u;
// The rotation of the bombs' boxes: looking along the bomb's forward axis.
Quat BoxRotation(const Quat& rotation) {
  Vec3 forward = rotation.Rotate(Vec3(0.0f, 0.0f, -1.0f, 0.0f));
  // The negated test also catches NaN. A rotation that yields no usable direction falls back to
  // -Z. As just the forward axis is kept, the box does not follow the bomb's roll about it.
  if (!(forward.LengthSq() > 1e-12f) || !forward.IsValid()) forward = Vec3(0.0f, 0.0f, -1.0f);
  return Quat::FromMatrix(Matrix4::FromDirection(forward.Normalized())).Normalized();
}

// A world placement as the local one of a child of `parent` at `bone` (bone 0, or one outside the
// pose, is the parent's own placement).
Transform LocalOn(const Transform& world, const EngineEntity& parent, i32 bone) {
  if (bone <= 0 || bone >= parent.PoseBoneCount()) return Transform::MultiplyInverse(world, parent.GetTransform());
  // Multiplying the result by the bone's matrix again gives back the world placement, which is
  // what keeps the bomb in place when its parent changes.
  return Transform::Decompose(world.ToMatrixWithScale() * Matrix4::Inverse(parent.BoneWorldMatrix(bone)));
}

const char* DefName(const StickyBomb& b) { return b.Def() ? NameTable::GetText(b.Def()->nameId) : ""; }
const ScriptTable* Table(const StickyBomb& b) {
  const EntityDef* d = b.Def();
  return d && d->scriptTable && d->scriptTable->IsTable() ? d->scriptTable : nullptr;
}
// Just NaN is replaced here and infinity passes: Amount clamps it to the largest float, and Attach
// tests its timer itself.
f32 Key(const ScriptTable* t, const char* key, f32 fallback) {
  f32 v = fallback;
  if (t) t->GetFloat(key, v);
  return std::isnan(v) ? fallback : v;
}
// Timeouts and amounts: below 0 is 0, beyond the largest float the largest float.
f32 Amount(const ScriptTable* t, const char* key) { return std::clamp(Key(t, key, 0.0f), 0.0f, FLT_MAX); }
Vec3 Forward(const EngineEntity& e) { return e.GetTransform().rotation.Rotate(Vec3(0.0f, 0.0f, -1.0f, 0.0f)); }

// A cast type name; a missing one is Attach, any other text too (logged).
u32 CastTypeOf(const StickyBomb& b, const ScriptTable* t, const char* castKey) {
  const char* cast = nullptr;
  if (!t || !t->GetString(castKey, cast) || !cast) return StickyBomb::kCastAttach;
  if (std::strcmp(cast, "Attach") == 0) return StickyBomb::kCastAttach;
  if (std::strcmp(cast, "Periodic") == 0) return StickyBomb::kCastPeriodic;
  if (std::strcmp(cast, "Bomb_timer") == 0) return StickyBomb::kCastBombTimer;
  CORE_LOG(LOG_ERROR, "'%s' invalid '%s', changed to 'Attach'.", DefName(b), castKey);
  return StickyBomb::kCastAttach;
}

// The box around a bomb meets what it may hurt: the bomb, its friends (unless marked nobody's friend),
// shields and what is on its way out are left out; damageable entities and the parts of damageable
// cars are kept. Cars are met through their parts' hit boxes.
bool IsShield(const EngineEntity& e) {
  const ClassDescriptor* shield = ClassRegistry::FindByName("ProjectileShield");
  // If no class of that name is registered, nothing counts as a shield.
  return shield && e.IsA(*shield);
}
bool Gone(const EngineEntity& e) { return e.IsRemoved() || (e.m_stateFlags & ENTITY_DEAD) != 0; }
bool Skipped(const StickyBomb& bomb, EngineEntity* e) {
  if (!e || e == &bomb || Gone(*e) || IsShield(*e)) return true;
  if ((e->m_setupFlags & kEntityFriendlyFireResist) == 0 && IsFriendlyTo(&bomb, e)) return true;
  if (e->m_setupFlags & kEntityDamageable) return false;
  const DamagingAreaServices& s = GetDamagingAreaServices();
  EngineEntity* car = s.isCarPart && s.carOfPart && s.isCarPart(*e) ? s.carOfPart(*e) : nullptr;
  // A part without the flag is judged by its car's flag, but the part itself goes on the target
  // list, not the car.
  return !(car && (car->m_setupFlags & kEntityDamageable));
}

// The bomb's own shapes are never what its boxes meet.
struct OwnShapesLeftOut final : SceneMeetFilter {
  explicit OwnShapesLeftOut(const StickyBomb& b) : bomb(&b) {}
  const StickyBomb* bomb;
  bool Ignore(EngineEntity* owner) override { return owner == bomb; }
};

// Collects handles and not pointers, because the hits dealt from this list can remove entities
// further down it. The list stays empty without a physics world.
void BoxTargets(StickyBomb& bomb, const Vec3& size, InlineVector<EntityHandle, 16>& out) {
  PhysicsWorld* world = ShotPhysicsWorld();
  if (!world) return;
  OwnShapesLeftOut filter(bomb);
  struct Visitor final : SceneMeetVisitor {
    const StickyBomb* bomb;
    InlineVector<EntityHandle, 16>* out;
    void Visit(const SceneMeet& meet) override {
      EngineEntity* e = meet.entity ? meet.entity : meet.owner;
      if (Skipped(*bomb, e)) return;
      // An entity with several shapes in the box is met several times; it must be listed once or
      // it would take several hits in one round.
      for (EntityHandle h : *out)
        if (h == e->Handle()) return;
      out->PushBack(e->Handle());
    }
  } visitor;
  visitor.bomb = &bomb;
  visitor.out = &out;
  QueryShape box;
  box.kind = kQueryBox;
  box.position = bomb.GetTransform().position;
  box.rotation = BoxRotation(bomb.GetTransform().rotation);
  // Sizes are full edge lengths, so a box of 2 reaches 1 to each side; fabs lets a negative size
  // from the data work like a positive one.
  box.params.halfExtents = Vec3(0.5f * std::fabs(size.x), 0.5f * std::fabs(size.y), 0.5f * std::fabs(size.z));
  SceneQueries::CollectShapePairs(world, box, StickyBomb::kPeriodicBoxMask, bomb.m_layerMask, &filter, visitor);
}
bool ClassNamed(const EngineEntity& e, const char* name) {
  const ClassDescriptor* c = ClassRegistry::FindByName(name);
  return c && e.IsA(*c);
}

// An oriented box at `at` still touches the parent's shapes (or its car's); a damage meter always
// counts as touched.
bool BoxTouches(StickyBomb& bomb, const Transform& at, const Vec3& size, EngineEntity& parent) {
  if (ClassNamed(parent, "DpsMeter") || ClassNamed(parent, "DpsMeterSensor")) return true;
  PhysicsWorld* world = ShotPhysicsWorld();
  // With no world to ask, the box counts as touching: a false here would make Burrow set the bomb
  // off.
  if (!world) return true;
  const DamagingAreaServices& areas = GetDamagingAreaServices();
  EngineEntity* car = areas.carOfPart ? areas.carOfPart(parent) : nullptr;
  OwnShapesLeftOut filter(bomb);
  struct Visitor final : SceneMeetVisitor {
    const EngineEntity* parent;
    const EngineEntity* car;
    bool touched = false;
    void Visit(const SceneMeet& meet) override {
      // A meeting may name a part or the entity owning its shape, so both are compared with the
      // parent and with the parent's car.
      for (const EngineEntity* e : {meet.entity, meet.owner})
        if (e && (e == parent || (car && e == car))) touched = true;
    }
  } visitor;
  visitor.parent = &parent;
  visitor.car = car;
  QueryShape box;
  box.kind = kQueryBox;
  box.position = at.position;
  box.rotation = BoxRotation(at.rotation);
  box.params.halfExtents = Vec3(0.5f * std::fabs(size.x), 0.5f * std::fabs(size.y), 0.5f * std::fabs(size.z));
  SceneQueries::CollectShapePairs(world, box, StickyBomb::kPeriodicBoxMask, bomb.m_layerMask, &filter, visitor);
  return visitor.touched;
}
}  // namespace stickybomb

StickyBomb::StickyBomb() {
  List::Add(this);
  // The bomb keeps the shooter's side on an enemy carrier.
  m_setupFlags |= ENTITY_SETUP_INDEPENDENT;
  SetThinkEnabled(true);
}

StickyBomb::~StickyBomb() { List::Remove(this); }

// The given text may be in any case, while the names in the table must stay lower case. Both
// strings must end together: "Flame" gives 16, "flam" and "flames" give 0.
u32 StickyBomb::PeriodicKindFromName(const char* name) {
  struct Kind {
    const char* name;
    u32 bit;
  };
  static constexpr Kind kKinds[] = {{"direct", 2},  {"blast", 4},   {"collision", 8}, {"flame", 16},
                                    {"energy", 32}, {"generic", 1}, {"frost", 64},    {"saw", 128}};
  if (!name) return 0;
  for (const Kind& k : kKinds) {
    const char* a = name;
    const char* b = k.name;
    while (*a && *b && std::tolower(static_cast<unsigned char>(*a)) == *b) ++a, ++b;
    if (!*a && !*b) return k.bit;
  }
  return 0;
}

void StickyBomb::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  using namespace stickybomb;
  AnimatedEntity::Spawn(transform, defTable, xmlNode);
  // A damageable bomb can be shot down.
  if (Def() && Def()->damageable) m_setupFlags |= kEntityDamageable;
  const ScriptTable* t = Table(*this);
  if (HealthComponentType::StorageOf(this)) {
    // InitFromDef is run for a component made here, so one that already exists keeps its health.
    const bool made = HealthComponentType::Get(this) != nullptr;
    HealthComponent* health = HealthComponentType::GetOrAdd(this);
    if (!made) health->InitFromDef();
    health->diedListeners.Add(Handle(), &StickyBomb::OnDestroyed);
  }
  if (HasSequenceForActivity(kActivityIdle)) StartActivity(kActivityIdle, true);
  // The net record lists auras by slot and not by name, so sender and receiver must fill the slots
  // in this same order.
  AddSpell(t, "spell", "cast_type");
  AddSpell(t, "spell2", "cast_type2");
  m_periodDuration = Key(t, "period_duration", 0.0f);
  const char* text = nullptr;
  if (t && t->GetString("bomb_timer_cast_effect", text) && text && *text) m_timerCastEffect = NameTable::Intern(StringView(text));
  if (t && t->GetString("bomb_timer_cast_sound", text) && text && *text) m_timerCastSound = NameTable::Intern(StringView(text));
  // The work sound loops on channel 4 while the bomb lives; the work effect sits on "work_fx".
  if (t && t->GetString("work_sound", text) && text && *text) PlayDefSound(stickybomb::kWorkSoundChannel, "work_sound");
  const i32 fxBone = GetBoneIndex(NameTable::Intern(StringView("work_fx")));
  // A model without the "work_fx" bone gives a negative index, and the effect then goes on bone 0.
  if (EffectEntity* fx = CreateEffectFromDefKey("work_effect", false, fxBone >= 0 ? fxBone : 0)) m_workEffect = fx->Handle();
  if (t && t->GetString("unique_work_sound", text) && text && *text) m_uniqueWorkSound = NameTable::Intern(StringView(text));
  if (t && t->GetString("attach_sound", text) && text && *text) {
    m_attachSound = NameTable::Intern(StringView(text));
    // Held back until the first Present, where it is known whether the parent can be hurt and the
    // sound can be told so.
    m_attachSoundPending = true;
  }
  // The sign chooses the look in Present: above 0 fades the glow in, below 0 flashes and fades it
  // over the same length, 0 means no glow.
  m_glowTime = Key(t, "glow_anim_ttl", 0.0f);
  // A model with collision gets hit shapes of car metal: the bomb can be shot.
  if (HitCollision::ModelHasCollision(this)) {
    const GameEntityServices* services = FindGameEntityServices(World());
    const GameMaterialTable* materials = Physics::GameMaterials();
    i32 metal = materials ? materials->FindMaterial(NameTable::Intern(StringView("Metal_Car"))) : -1;
    if (metal < 0 && materials) metal = materials->DefaultMaterialIndex();
    if (services && services->hitWorld)
      HitCollision::CreateFromModel(this, services->hitWorld, HitCollision::kSelectAll, metal);
  }

  const char* kind = nullptr;
  if (t && t->GetString("periodic_damage_type", kind) && kind) {
    // An unknown name gives 0, and the kind the bomb already had is then kept.
    const u32 bit = PeriodicKindFromName(kind);
    if (bit)
      m_periodicKind = bit;
    else
      CORE_LOG(LOG_ERROR, "StickyBomb '%s': Incorrect value '%s' for 'periodic_damage_type'", DefName(*this), kind);
  }
  m_periodicTimeout = Amount(t, "periodic_damage_timeout");
  m_periodicDamage = Amount(t, "periodic_damage");
  m_periodicCalcination = Key(t, "periodic_calcination_inc", 0.0f);
  i32 targets = 0;
  if (t) t->GetInt("max_periodic_damage_targets", targets);
  // Anything below 1 becomes 0, meaning no limit: hits are then not counted, BlastShare stays 1
  // and the number of hits does not set the bomb off.
  m_maxTargets = targets < 1 ? 0 : targets;
  if (t) t->GetVec3("periodic_damage_box_size", m_periodicBox);
  m_penetrationSpeed = Amount(t, "penetration_speed");
  m_maxStopDistance = Amount(t, "max_stopping_penetration_dist");
  if (t) t->GetVec3("penetration_box_size", m_penetrationBox);
  if (t) m_penetrationTags = ItemTagDef::Mask(*t, "penetration_item_tags");
  m_chestBone = GetBoneIndex(NameTable::Intern(StringView("chest")));
}

Vec3 StickyBomb::GetTargetPoint() const {
  if (m_chestBone >= 0) {
    // Row 3 of a bone matrix holds its position.
    const Vec4 t = BoneWorldMatrix(m_chestBone).Row(3);
    return Vec3(t.x, t.y, t.z, 0.0f);
  }
  return GetCenter();
}

// Uses the same rotation and half sizes as the queries, so the box drawn is the box tested.
void StickyBomb::DrawDebugBox(const Vec3& centre, const Vec3& size, u32 argb, f32 seconds) const {
  const ProjectileFeedback& f = GetProjectileFeedback();
  if (!f.debugTimedBox) return;
  Transform at = Transform::Identity();
  at.position = centre;
  at.rotation = stickybomb::BoxRotation(GetTransform().rotation);
  const Vec3 half(0.5f * std::fabs(size.x), 0.5f * std::fabs(size.y), 0.5f * std::fabs(size.z));
  f.debugTimedBox(at.ToMatrix(), -half, half, argb, seconds);
}

void StickyBomb::Burrow() {
  EngineEntity* parent = Parent();
  if (!(m_penetrationSpeed > 0.0f) || !parent || (parent->m_setupFlags & kEntityDamageable) == 0) return;
  f32 step = BlastShare() * m_penetrationSpeed * g_FrameTimer.gameDelta;
  // Cuts the final step so that the bomb stops exactly at its limit: with 0.02 m left, a step of
  // 0.05 becomes 0.02.
  if (!m_penetrating && m_maxStopDistance > 0.0f && m_remainingStopDistance > 0.0f)
    step = std::min(step, m_remainingStopDistance);
  Transform next = GetTransform();
  next.position = next.position + stickybomb::Forward(*this) * step;
  // The box is tried at the next place before the bomb moves. When it no longer touches the
  // parent, the bomb has come out and takes the same path as when its carrier dies: refund, then
  // explosion. It may be removed by then, hence the return.
  if (!IsReplica() && !stickybomb::BoxTouches(*this, next, m_penetrationBox, *parent)) {
    m_penetrating = false;
    OnCarrierDied(this, parent, DamageInfo(), 0.0f);
    return;
  }
  const bool moves = m_penetrating || (m_maxStopDistance > 0.0f && m_remainingStopDistance > 0.0f);
  if (moves) {
    // `next` is a world placement and the bomb hangs on a parent, so it has to be made local to
    // the parent's bone first.
    SetLocalTransform(stickybomb::LocalOn(next, *parent, ParentBone()));
    // Free burrowing does not use up the stopping distance, so the full amount is still there when
    // DealPeriodicDamage ends it.
    if (!m_penetrating) m_remainingStopDistance = std::max(m_remainingStopDistance - step, 0.0f);
  }
  if (!stickybomb::DebugWeapons()) return;
  const u32 colour = m_penetrating                    ? stickybomb::kDebugYellow
                     : m_remainingStopDistance > 0.0f ? stickybomb::kDebugRed
                                                      : stickybomb::kDebugDarkRed;
  DrawDebugBox(next.position, m_penetrationBox, colour, 0.0f);
  if (m_maxTargets >= 1)
    if (const ProjectileFeedback& f = GetProjectileFeedback(); f.debugTimedText) {
      char text[32];
      std::snprintf(text, sizeof(text), "%d/%d", static_cast<i32>(m_hitCount), m_maxTargets);
      f.debugTimedText(next.position, stickybomb::kDebugWhite, text, 0.0f);
    }
}

// Listens to one carrier at most, the first one found with a health component. Attach calls it,
// and so does each think of the authority with the current parent, so a carrier without health at
// first is still picked up later. m_watched is what lets Remove take the listener off again.
void StickyBomb::WatchCarrier(EngineEntity* carrier) {
  if (m_watched != kNoEntityHandle || !carrier) return;
  HealthComponent* health = HealthComponentType::StorageOf(carrier) ? HealthComponentType::Get(carrier) : nullptr;
  if (!health) return;
  health->diedListeners.Add(Handle(), &StickyBomb::OnCarrierDied);
  m_watched = carrier->Handle();
}

// Sticks the bomb to `target` and starts its clocks. The order counts: the target may be swapped
// for its car before the attach, and the spells come last because they are cast on the carrier set
// here.
void StickyBomb::Attach(EngineEntity* target, i32 bone, f32 m) {
  using namespace stickybomb;
  // Being its own carrier means sitting on nothing that takes part in the network; CastSpells
  // casts nothing in that state.
  m_carrier = Handle();
  m_carrierNetworkId = NetworkId();
  // A bomb that burrows through the target's kind rides its car and goes in without limit.
  if (target && target->NetworkId() != kNoNetworkId && m_penetrationSpeed > 0.0f && !IsFriendlyTo(this, target))
    if (const ItemTagComponent* tags = ItemTagComponent::Get(target); tags && (tags->mask & m_penetrationTags) != 0) {
      const DamagingAreaServices& areas = GetDamagingAreaServices();
      // Without a car the bomb stays on the target and bone it was given, but still burrows
      // freely.
      if (EngineEntity* car = areas.carOfPart ? areas.carOfPart(*target) : nullptr) {
        target = car;
        bone = 0;
      }
      m_penetrating = true;
      m_remainingStopDistance = m_maxStopDistance;
    }
  if (!m_penetrating) m_remainingStopDistance = m_maxStopDistance;
  if (target && !target->IsRemoved() && target->NetworkId() != kNoNetworkId) {
    // The bomb keeps its place on the target: its world transform made relative to the target.
    const Transform world = GetTransform();
    // The carrier changes when AttachChild accepts the bomb; if it refuses, the bomb stays its own
    // carrier. The local placement is worked out afterwards from the world one saved above.
    if (target->AttachChild(this, bone)) {
      SetLocalTransform(LocalOn(world, *target, ParentBone()));
      m_carrier = target->Handle();
      m_carrierNetworkId = target->NetworkId();
    }
  }
  WatchCarrier(target);
  const f32 timer = Key(Table(*this), "bomb_timer", -1.0f);
  // The scale stays above 0 for either sign of m: with a timer of 4 s, m = 1 gives 2 x 4 = 8 s, m
  // = -1 gives 4 / 2 = 2 s, and m = 0 leaves 4 s.
  const f32 scale = m >= 0.0f ? m + 1.0f : 1.0f / (1.0f - m);
  const f32 d = scale * timer;
  const f64 now = g_FrameTimer.gameTime;
  // A missing "bomb_timer" reads as -1, which makes d negative, so no fuse is lit.
  if (d > 0.0f && std::isfinite(d)) m_bombTime = now + d;
  // The first round of damage comes one timeout after the attach, not at once.
  m_nextPeriodicDamage = now + m_periodicTimeout;
  CastSpells(kCastAttach | kCastPeriodic);
}

void StickyBomb::AddSpell(const ScriptTable* t, const char* spellKey, const char* castKey) {
  using namespace stickybomb;
  u32 type = CastTypeOf(*this, t, castKey);
  const char* name = nullptr;
  const ProjectileFeedback& f = GetProjectileFeedback();
  // Counts a slot just for a spell that was found, so CastSpells can use its entries without
  // testing them.
  if (!t || !t->GetString(spellKey, name) || !name || !*name || !f.findSpell) return;
  const SpellDef* spell = f.findSpell(name);
  if (!spell) return;
  f32 duration = 0.0f;
  bool many = false;
  const bool aura = f.spellAura && f.spellAura(*spell, &duration, &many);
  // An aura cast by the fuse is not kept in its entry, so Remove would not end it. One without a
  // duration is moved to Attach, where the bomb holds it and takes it away.
  if (aura && duration <= 0.0f && type == kCastBombTimer) {
    CORE_LOG(LOG_ERROR, "'%s' infinite Aura cannot be cast while casting bomb timer, changed '%s' to 'Attach'.",
             DefName(*this), castKey);
    type = kCastAttach;
  }
  // An entry has room for one aura handle, so an aura on many targets could not be followed or
  // ended.
  if (aura && many && type != kCastBombTimer) {
    CORE_LOG(LOG_ERROR, "'%s' only single target aura can be maintained.", DefName(*this));
    return;
  }
  CORE_CHECK(m_spellCount < kMaxSpells);
  m_spells[m_spellCount++] = SpellEntry{spell, type, kNoEntityHandle};
}

// Casts the spells whose type is in `mask` on the carrier and decides who ends the auras they
// leave: the aura's own end time for periodic and fuse casts, the bomb for the rest.
void StickyBomb::CastSpells(u32 mask) {
  const ProjectileFeedback& f = GetProjectileFeedback();
  if (!f.castHitSpell || m_carrier == Handle() || m_carrier == kNoEntityHandle) return;
  const f64 now = g_FrameTimer.gameTime;
  bool timerCast = false;
  for (u32 i = 0; i < m_spellCount; ++i) {
    SpellEntry& entry = m_spells[i];
    if ((entry.castType & mask) == 0) continue;
    // A periodic spell without a positive period is cast once and falls to the last branch below,
    // so its aura is held like that of an Attach spell.
    const bool periodic = entry.castType == kCastPeriodic && m_periodDuration > 0.0f;
    if (periodic) m_nextPeriodicCast = now + m_periodDuration;
    AuraEntity* aura =
        f.castHitSpell(*this, m_owner, *entry.spell, EntityIdTable::Get(m_carrier), GetTransform().position, spellStrength);
    // The cast can remove the bomb, and Remove has then already cleaned the entries; storing an
    // aura now would leave it with nobody to end it.
    if (IsRemoved()) return;
    if (entry.castType == kCastBombTimer) timerCast = true;
    if (!aura) continue;
    if (periodic) {
      // A periodic aura lasts one period at most: the next cast renews it.
      aura->m_duration = aura->m_duration > 0.0f ? std::min(m_periodDuration, aura->m_duration) : m_periodDuration;
      // With a period of 5 s, an aura of 8 s is cut to 5, one of 3 s keeps its 3, and one without
      // a limit (0) gets 5.
      aura->m_endTime = now + aura->m_duration;
    } else if (entry.castType == kCastBombTimer) {
      // The bomb explodes right after this cast, so the aura must run out by itself; it gets at
      // least 0.1 s.
      aura->m_duration = std::max(aura->m_duration, 0.1f);
      aura->m_endTime = now + aura->m_duration;
    } else {
      // Remove ends this aura, and WriteNetState sends its id to the clients.
      entry.aura = aura->Handle();
    }
  }
  // Done after the loop, so two fuse spells give one effect and one message. The authority shows
  // the effect itself and then tells the clients.
  if (timerCast && !IsReplica()) {
    EmitBombTimerCastEffect();
    stickybomb::SendTimerCast(*this);
  }
}

// Climbs from the bomb through its parents: if the local player is among them, "hit" becomes
// "hit_p", otherwise the name comes back unchanged. So a bomb stuck to the player's own car gets
// the variant too, if that car hangs under the player's entity or is it.
u32 StickyBomb::OwnCueName(u32 cue) const {
  const EngineEntity* me = HitPresentationServices::Get().LocalPlayerEntity();
  bool own = false;
  for (const EngineEntity* e = this; e && me && !own; e = e->Parent()) own = e == me;
  if (!own) return cue;
  char name[257];
  std::snprintf(name, sizeof(name), "%s_p", NameTable::GetText(cue));
  return NameTable::Intern(StringView(name));
}

void StickyBomb::Present() {
  static const u32 kDamageable = NameTable::Intern(StringView("damageable"));
  HitPresentationServices& s = HitPresentationServices::Get();
  EngineEntity* carrier = EntityIdTable::Get(m_carrier);
  const bool hasCarrier = carrier && carrier != this && !carrier->IsRemoved();
  // The cue id goes back to -1 when it is stopped, so a later carrier starts a new cue. A cue that
  // ended by itself is started again by the branch below.
  if (!hasCarrier || !m_uniqueWorkSound) {
    if (m_uniqueWorkCue >= 0) s.StopCue(m_uniqueWorkCue);
    m_uniqueWorkCue = -1;
  } else if (m_uniqueWorkCue < 0 || !s.CueAlive(m_uniqueWorkCue)) {
    // The sound rides with the carrier's car (or the carrier itself).
    const DamagingAreaServices& areas = GetDamagingAreaServices();
    EngineEntity* car = areas.carOfPart ? areas.carOfPart(*carrier) : nullptr;
    m_uniqueWorkCue = s.StartCueOn(m_layerMask & 3u, m_uniqueWorkSound, GetTransform().position,
                                   (car ? car : carrier)->Handle());
  }
  // Whether the bomb can hurt what it sits on; one that cannot shows it by its activity 8.
  EngineEntity* parent = Parent();
  // This one value drives the close activity, the sounds, the effect's first parameter and the
  // glow. It is 0 without a parent, and on a parent that is friendly or cannot be damaged.
  const f32 a = parent && (parent->m_setupFlags & kEntityDamageable) != 0 && !IsFriendlyTo(this, parent) ? 1.0f : 0.0f;
  // Testing the current activity keeps the animation from starting over in each frame.
  if (a == 0.0f && HasSequenceForActivity(kActivityClose) && CurrentActivity() != kActivityClose)
    StartActivity(kActivityClose, true);
  if (m_uniqueWorkCue >= 0) s.SetCueParameter(m_uniqueWorkCue, kDamageable, a);
  SetSoundParameter(stickybomb::kWorkSoundChannel, kDamageable, a);
  if (EffectEntity* fx = EffectEntity::FromHandle(m_workEffect)) fx->SetUserParam(0, a);
  if (m_attachSoundPending) {
    m_attachSoundPending = false;
    PlaySound(0, OwnCueName(m_attachSound));
    SetSoundParameter(0, kDamageable, a);
  }
  // A burrowing bomb glows only while it can hurt what it is in.
  if (m_glowTime != 0.0f && (!(m_penetrationSpeed > 0.0f) || a != 0.0f)) {
    // The component itself marks that the glow has begun, so the fade is started once and not per
    // frame.
    if (!GlowAnimComponentType::Get(this))
      if (GlowAnimComponent* glow = GlowAnimComponentType::StorageOf(this) ? GlowAnimComponent::Add(this) : nullptr) {
        if (m_glowTime > 0.0f)
          glow->FadeIn(m_glowTime);
        else
          glow->FlashAndFade(-m_glowTime);
      }
  } else if (m_penetrationSpeed > 0.0f && a == 0.0f) {
    // Holds the glow dark for as long as the burrowing bomb sits in something it cannot hurt.
    WriteModelGlow(*this, 0.0f);
  }
}

// Reached in two ways: directly from CastSpells on the authority and through the remote call on a
// client. A missing effect or sound name leaves out just that part.
void StickyBomb::EmitBombTimerCastEffect() {
  if (m_timerCastEffect)
    if (EntityWorld* world = World())
      if (EffectEntity* fx = EffectEntity::Create(*world, m_layerMask, GetTransform())) {
        fx->SetEffect(m_timerCastEffect);
        fx->SetEmitterParams(Vec4(0.0f, 0.0f, 0.0f, 0.0f));
        fx->SetColor(Vec4(1.0f, 1.0f, 1.0f, 1.0f));
        for (u32 i = 0; i < 4; ++i) fx->SetUserParam(i, 1.0f);
        fx->Start(true);
      }
  // The local player's own bomb plays the event of the name with "_p".
  if (m_timerCastSound) PlaySound(0, OwnCueName(m_timerCastSound));
}

// The part of the bomb's strength still unused: with a limit of 10 hits, 4 hits leave 0.6 and 10
// leave 0. Without a limit or before the first hit it is 1.
f32 StickyBomb::BlastShare() const {
  if (m_maxTargets < 1 || m_hitCount < 1) return 1.0f;
  const f32 progress = std::min(static_cast<f32>(m_hitCount) / static_cast<f32>(m_maxTargets), 1.0f);
  return 1.0f - progress;
}

// auraCount is an input: it is not in the stream, so the caller sets it from its own spell count.
// A count larger than the arrays is refused before anything is read, and the other fields are
// written once the whole record has passed.
bool ReadStickyBombNetRecord(BitStreamDelta& s, StickyBombNetRecord& out) {
  if (out.auraCount > StickyBombNetRecord::kMaxAuras) {
    s.failed = true;
    return false;
  }
  const u32 group = s.ReadU8();
  const f32 bombTime = s.ReadFloat();
  u32 auras[StickyBombNetRecord::kMaxAuras] = {kNoNetworkId, kNoNetworkId};
  // Ids are sent one higher, so 7 travels as 8; a sent 0 wraps round to the largest u32.
  for (u32 i = 0; i < out.auraCount; ++i) auras[i] = s.ReadVarUInt32() - 1u;
  const u32 carrier = s.ReadVarUInt32() - 1u;
  if (s.failed) return false;
  // The group must lie inside the relationship table, and a bomb time that is not finite would
  // spoil the clock conversion in ReadNetState.
  if (group >= RelationshipTable::kGroupCount || !std::isfinite(bombTime)) {
    CORE_LOG(LOG_WARNING, "StickyBomb: net state refused (group %u, bomb time %g).", group,
             static_cast<double>(bombTime));
    s.failed = true;
    return false;
  }
  out.relationshipGroup = static_cast<i32>(group);
  out.bombTime = bombTime;
  for (u32 i = 0; i < out.auraCount; ++i) out.auraNetworkIds[i] = auras[i];
  out.carrierNetworkId = carrier;
  return true;
}

// Writes no aura count: the reader must already know it, or it would take the carrier's id for an
// aura or the other way round.
void WriteStickyBombNetRecord(BitStreamDelta& s, const StickyBombNetRecord& r) {
  s.WriteU8(static_cast<u8>(r.relationshipGroup));
  s.WriteFloat(r.bombTime);
  for (u32 i = 0; i < std::min(r.auraCount, StickyBombNetRecord::kMaxAuras); ++i) s.WriteVarUInt32(r.auraNetworkIds[i] + 1u);
  s.WriteVarUInt32(r.carrierNetworkId + 1u);
}

void StickyBomb::WriteNetState(const SnapshotContext& context, BitStreamDelta& s) {
  BaseEntity::WriteNetState(context, s);
  StickyBombNetRecord r;
  r.relationshipGroup = RelationshipGroup();
  r.bombTime = static_cast<f32>(m_bombTime);
  r.auraCount = m_spellCount;
  for (u32 i = 0; i < m_spellCount; ++i) {
    const EngineEntity* aura = EntityIdTable::Get(m_spells[i].aura);
    // An aura that has ended is sent as none, so the client drops its handle too.
    r.auraNetworkIds[i] = aura && !aura->IsRemoved() ? aura->NetworkId() : kNoNetworkId;
  }
  r.carrierNetworkId = m_carrierNetworkId;
  WriteStickyBombNetRecord(s, r);
  // How far a burrowing bomb has gone in, for its look on the clients.
  if (m_penetrationSpeed > 0.0f) {
    s.WriteBool(m_penetrating);
    s.WriteFloat(m_remainingStopDistance);
    s.WriteUInt32(m_hitCount);
  }
}

// The members set here change after the bomb's own fields have been checked. The fuse moves from
// the sender's clock to the local one: due at 105 with the server at 100 and the local clock at
// 40, it becomes 45. A 0 stays 0, as it means no fuse.
bool StickyBomb::ReadNetState(const SnapshotContext& context, BitStreamDelta& s) {
  if (!BaseEntity::ReadNetState(context, s)) return false;
  StickyBombNetRecord r;
  r.auraCount = m_spellCount;
  if (!ReadStickyBombNetRecord(s, r)) return false;
  // The speed comes from the definition and decides on both sides whether these three fields are
  // there; with different definitions the reads that follow would be shifted.
  if (m_penetrationSpeed > 0.0f) {
    const bool penetrating = s.ReadBool();
    const f32 remaining = s.ReadFloat();
    const u32 hits = s.ReadUInt32();
    if (s.failed) return false;
    // Burrow uses this distance to limit its step, so it must be a finite number that is not
    // negative.
    if (!std::isfinite(remaining) || remaining < 0.0f) {
      CORE_LOG(LOG_WARNING, "StickyBomb: net state refused (stopping distance %g).", static_cast<double>(remaining));
      s.failed = true;
      return false;
    }
    m_penetrating = penetrating;
    m_remainingStopDistance = remaining;
    m_hitCount = hits;
  }
  SetRelationshipGroup(r.relationshipGroup);
  // The sender's clock moved into ours: the same time left on both sides.
  m_bombTime = r.bombTime != 0.0f ? static_cast<f64>(r.bombTime) - context.serverTime + g_FrameTimer.gameTime : 0.0;
  // Uses the snapshot's own lookup where there is one, else the general list of network ids. An
  // aura not found here leaves an empty handle in its slot.
  auto find = [&](u32 id) -> EngineEntity* {
    if (id == kNoNetworkId) return nullptr;
    return context.lookup.find ? context.lookup.find(context.lookup.context, id) : EntityList::GetByNetworkId(id);
  };
  // The auras the sender's bomb keeps up, as this side's entities of those ids.
  for (u32 i = 0; i < m_spellCount; ++i) {
    EngineEntity* aura = find(r.auraNetworkIds[i]);
    m_spells[i].aura = aura ? aura->Handle() : kNoEntityHandle;
  }
  const u32 carrier = r.carrierNetworkId;
  m_carrierNetworkId = carrier;
  // A bomb that carries itself is settled by its own handle, without a lookup. A carrier not found
  // here gives no handle, but its network id is kept.
  if (carrier != kNoNetworkId && carrier == NetworkId()) {
    m_carrier = Handle();
  } else {
    EngineEntity* e = carrier == kNoNetworkId ? nullptr
                      : context.lookup.find ? context.lookup.find(context.lookup.context, carrier)
                                            : EntityList::GetByNetworkId(carrier);
    m_carrier = e ? e->Handle() : kNoEntityHandle;
  }
  return true;
}

// Burrowing, casts, the explosion and the periodic hits can each remove the bomb, so each is
// followed by a test before the next step uses it.
void StickyBomb::Think() {
  if (IsRemoved()) return;
  Burrow();
  if (IsRemoved()) return;
  if (!IsReplica()) {
    const f64 now = g_FrameTimer.gameTime;
    if (m_periodDuration > 0.0f && m_nextPeriodicCast != 0.0 && now >= m_nextPeriodicCast) {
      // Cleared before the cast: CastSpells sets the next time when it finds a periodic spell, and
      // if it casts none the time stays off.
      m_nextPeriodicCast = 0.0;
      CastSpells(kCastPeriodic);
      if (IsRemoved()) return;
    }
    if (m_bombTime != 0.0 && now >= m_bombTime) {
      // Cleared first so that the fuse fires once. Its spells come before Explode, because they
      // need the carrier and Explode removes the bomb.
      m_bombTime = 0.0;
      CastSpells(kCastBombTimer);
      if (IsRemoved()) return;
      Explode();
      if (IsRemoved()) return;
    }
    DealPeriodicDamage();
    if (IsRemoved()) return;
    // Picks up a parent that Attach could not watch, for instance one that gained its health
    // component later.
    WatchCarrier(Parent());
  }
  Present();
  AnimatedEntity::Think();
}

// Deals one round of damage when it is due, and none while the bomb sits on a friend or on
// nothing. The time is left alone in that case, so a round already due is dealt as soon as the
// parent is an enemy.
void StickyBomb::DealPeriodicDamage() {
  EngineEntity* parent = Parent();
  if (!parent || g_FrameTimer.gameTime < m_nextPeriodicDamage || IsFriendlyTo(this, parent)) return;
  // A box of all zeros means that the parent alone is hit; otherwise whatever the box holds is
  // hit, the parent being one candidate among others.
  if (m_periodicBox.x == 0.0f && m_periodicBox.y == 0.0f && m_periodicBox.z == 0.0f) {
    PeriodicHit(parent);
  } else {
    InlineVector<EntityHandle, 16> hit;
    stickybomb::BoxTargets(*this, m_periodicBox, hit);
    if (stickybomb::DebugWeapons())
      DrawDebugBox(GetTransform().position, m_periodicBox, hit.Empty() ? stickybomb::kDebugWhite : stickybomb::kDebugYellow,
                   0.0f);
    for (EntityHandle h : hit) {
      // Looked up again for each handle, as an earlier hit in this round may have destroyed the
      // entity.
      EngineEntity* e = EntityIdTable::Get(h);
      if (!e || e->IsRemoved()) continue;
      // A bomb burrowing through its kind stops at the first thing in its box not of that kind.
      if (m_penetrating) {
        // Once the flag is cleared, Burrow starts to pay its steps from the stopping distance.
        // This thing is still hit in the same round.
        const ItemTagComponent* tags = ItemTagComponent::Get(e);
        if (!tags || (tags->mask & m_penetrationTags) == 0) m_penetrating = false;
      }
      PeriodicHit(e);
      if (IsRemoved()) return;
    }
  }
  if (IsRemoved()) return;
  // Counted from now, so a think deals at most one round and missed rounds are not made up. A
  // timeout of 0 gives a round in each think.
  m_nextPeriodicDamage = g_FrameTimer.gameTime + m_periodicTimeout;
}

// Applies heat and damage to one target and counts the hit. Heat comes first and does not depend
// on the damage.
void StickyBomb::PeriodicHit(EngineEntity* target) {
  if (m_periodicCalcination != 0.0f) ApplyCalcination(m_owner, target, m_periodicCalcination * calcinationMultiplier);
  f32 amount = m_periodicDamage * periodicDamageMultiplier;
  const DamagingAreaServices& areas = GetDamagingAreaServices();
  if (areas.isLeviathan && areas.isLeviathan(*target)) amount *= leviathanDamageMultiplier;
  // A hit without damage ends here and does not use up one of the limited hits.
  if (!(amount > 0.0f)) return;
  DamageInfo hit(this, EntityIdTable::Get(m_owner), amount, m_periodicKind | kPeriodicFlag);
  hit.attackerHandle = m_owner;
  HealthComponent::ApplyDamageToEntity(target, hit);
  ++ShotActionTally().bombPeriodicHits;
  if (!IsRemoved() && stickybomb::DebugWeapons()) {
    if (const ProjectileFeedback& f = GetProjectileFeedback(); f.debugTimedBox)
      f.debugTimedBox(target->GetTransform().ToMatrixWithScale(), target->m_localBoundsMin, target->m_localBoundsMax,
                      stickybomb::kDebugRed, m_periodicTimeout);
  }
  // The damage can kill the carrier, whose listener explodes the bomb within the call above.
  if (IsRemoved() || m_maxTargets <= 0) return;
  // With a limit of 3 the third hit brings the count to 3. BlastShare is then 0, so Explode takes
  // its first exit and the bomb goes out with the death effect and no blast.
  if (++m_hitCount >= static_cast<u32>(m_maxTargets)) Explode();
}

// Ends the bomb on the authority: with no blast damage or no share left it leaves with its death
// effect, else it is removed first and the blast is dealt from the values read beforehand.
void StickyBomb::Explode() {
  using namespace stickybomb;
  if (m_exploded || IsReplica()) return;
  // Set before anything else, because the steps below can lead back here. It also shuts
  // RefundLauncher.
  m_exploded = true;
  const f32 share = BlastShare();
  if (!(blast.damage > 0.0f && share > 0.0f)) {
    RemoveWithDeathEffect(0);
    return;
  }
  const Vec3 position = GetTransform().position;
  const Vec3 forward = Forward(*this);
  EntityHandle weapon = launcher;
  // If the launcher is gone by now, the blast names the shooter in its place.
  if (!EntityIdTable::Get(weapon)) weapon = m_owner;
  const ScriptTable* t = Table(*this);
  // The modifier is a fraction on top: 0.2 on a blast_radius of 5 gives 1.2 x 5 = 6.
  const f32 radius = (1.0f + blast.radiusModifier) * Key(t, "blast_radius", 0.0f);
  const f32 impulse = Key(t, "blast_impulse", 0.0f);
  const f32 breakable = Key(t, "blast_impulse_to_breakable", 0.0f);
  const i32 player = GetEntityPlayerIndex(this);
  const i32 group = RelationshipGroup();
  const u32 defIndex = Def() ? Def()->index : 0;
  const u32 layer = m_layerMask & 3u;
  EngineEntity* owner = EntityIdTable::Get(m_owner);
  // Removal comes before the blast so that the listener on the carrier is gone when the blast
  // kills it. The blast settings and the shot tag are still read from the bomb below, so Remove
  // must not free the object.
  Remove();
  // A bomb set off inside another's blast gets this far, is already removed, and deals no damage
  // of its own. That keeps a cluster of bombs from nesting blast within blast.
  if (g_explosionDepth >= 1) {
    CORE_LOG(LOG_WARNING, "StickyBomb::Explode() recursive call too deep. Explosion ignored.");
    return;
  }
  ++g_explosionDepth;
  // The damage shrinks with the hits already dealt: 100 at a share of 0.6 gives 60. The radius is
  // not reduced.
  BlastDamageParams p(this, position, radius, share * blast.damage, breakable);
  p.type = blast.type;
  p.direction = forward;
  p.originOffset = blast.originOffset;
  p.falloffDistance = blast.falloffDistance;
  p.coefAtMaxDist = blast.coefAtMaxDistance;
  p.shrapnelCount = blast.shrapnelCount;
  p.shrapnelDistance = blast.shrapnelDistance;
  p.shrapnelDistanceCoef = blast.shrapnelDistanceCoef;
  p.cumulativeRadius = blast.cumulativeRadius;
  p.cumulativeDepth = blast.cumulativeDepth;
  p.cumulativeInitialReduceCoef = blast.cumulativeInitialReduceCoef;
  p.cumulativeReduceAddModifier = blast.cumulativeReduceAddModifier;
  p.creditedSource = m_owner;
  p.owner = m_owner;
  p.weaponHandle = weapon;
  p.shotTag = shotTag;
  p.damageType = blast.damageKind | blast.extraFlags;
  p.calcinationIncrement = 0.0f;
  p.ownerVulnerability = 1.0f;
  p.leviathanCoef = leviathanDamageMultiplier;
  Projectile::DoBlastDamage(p);
  if (ProjectileEvents().presentBlast) {
    HitEvent e;
    e.defIndex = defIndex;
    e.playerIndex = player;
    e.relationshipGroup = static_cast<u32>(group);
    e.shooter = owner;
    e.perk = blast.effectFlag != 0;
    HitGeometry centre;
    centre.position = position;
    centre.normal = -forward;
    centre.radius = radius;
    centre.impulse = impulse;
    ProjectileEvents().presentBlast(layer, e, centre);
  }
  // A return added between the increment and this line would leave the depth at 1, and later
  // blasts would be ignored.
  --g_explosionDepth;
}

// The effect needs the bomb's place and velocity, so it is played before Remove.
void StickyBomb::RemoveWithDeathEffect(u32 killFlags) {
  BlowEffectParams effect;
  effect.center = GetTransform().position;
  // Its own body's velocity, else what it rides on.
  if (m_rigidObject && m_rigidObject->mainBody)
    effect.velocity = GetLinearVelocity();
  else if (EngineEntity* parent = Parent())
    effect.velocity = parent->GetLinearVelocity();
  // A self-inflicted kill (bit 11 of its kind) shows the dud effect.
  effect.suicide = (killFlags & 0x800u) != 0;
  PlayEntityBlowEffect(this, effect);
  Remove();
}

// Must run before Explode or Remove, since both close it: a bomb that went off or is gone gives
// nothing back.
void StickyBomb::RefundLauncher() {
  if (m_exploded || IsRemoved() || launcher == kNoEntityHandle) return;
  if (ProjectileEvents().refundDefusedBomb) ProjectileEvents().refundDefusedBomb(launcher);
}

// Called by the carrier's health component, and directly by Burrow when the bomb has come out of
// its parent. The refund has to stand before Explode, which sets m_exploded.
void StickyBomb::OnCarrierDied(EngineEntity* listener, EngineEntity*, const DamageInfo&, f32) {
  auto* bomb = static_cast<StickyBomb*>(listener);
  if (!bomb->IsA(StickyBomb::s_class) || bomb->IsRemoved()) return;
  bomb->RefundLauncher();
  bomb->Explode();
}

// A bomb that is shot down leaves without a blast. Of the killing hit's flags just the
// self-inflicted bit is passed on, which picks the dud effect.
void StickyBomb::OnDestroyed(EngineEntity* listener, EngineEntity*, const DamageInfo& request, f32) {
  auto* bomb = static_cast<StickyBomb*>(listener);
  if (!bomb->IsA(StickyBomb::s_class) || bomb->IsRemoved()) return;
  bomb->RefundLauncher();
  if (!bomb->IsReplica()) ++ShotActionTally().bombsShotDown;
  bomb->RemoveWithDeathEffect(request.flags & 0x800u);
}

// Undoes what the bomb has tied to other entities and then lets the base class remove it. The
// guard makes a second call harmless, which matters because Explode and the listeners can all end
// here.
void StickyBomb::Remove() {
  if (IsRemoved()) return;
  // Takes the listener off a carrier that lives on, so that its death later does not call back to
  // this bomb.
  if (EngineEntity* watched = EntityIdTable::Get(m_watched))
    if (HealthComponent* health = HealthComponentType::StorageOf(watched) ? HealthComponentType::Get(watched) : nullptr)
      health->diedListeners.Remove(Handle());
  m_watched = kNoEntityHandle;
  // The auras the bomb keeps up end with it.
  for (u32 i = 0; i < m_spellCount; ++i) {
    // Auras held in the entries end here; those of periodic casts and of the fuse are not listed
    // and run out by their own end time.
    if (EngineEntity* aura = EntityIdTable::Get(m_spells[i].aura); aura && !aura->IsRemoved()) aura->Remove();
    m_spells[i].aura = kNoEntityHandle;
  }
  StopChannelSounds(stickybomb::kWorkSoundChannel);
  if (m_uniqueWorkCue >= 0) HitPresentationServices::Get().StopCue(m_uniqueWorkCue);
  m_uniqueWorkCue = -1;
  if (EngineEntity* fx = EntityIdTable::Get(m_workEffect); fx && !fx->IsRemoved()) fx->Remove();
  m_workEffect = kNoEntityHandle;
  // The base class comes last, after the sounds, the cue and the work effect have been released.
  AnimatedEntity::Remove();
}
