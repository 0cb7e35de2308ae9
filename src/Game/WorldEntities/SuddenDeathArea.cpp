/*
 * Moves two kinds of storm area, a straight front and a circle, and hurts the targets on the wrong
 * side of them. Spawn fills the fields from the definition through the property rows; after that
 * Think moves the area first and then, unless it is a replica, runs the damage tick when one is
 * due. A tick gathers its hits in a SuddenDeathTick, may drop one player from them, applies the
 * damage and tallies it, in that order. Replicas run the same movement between net records and
 * deal no damage. The scripts steer both areas through the method tables, and Views copies their
 * state into a scratch list for readers.
 */
#include "Game/WorldEntities/SuddenDeathArea.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Base/Log.h"
#include "Core/Script/ScriptMethodArgs.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Utils/BitStream/ValuePacking.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/EntityActions.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/WorldEntities/Services/CalcinationServices.h"
#include "Game/WorldEntities/ViewEffects.h"

DURN_RTTI_CLASS(SuddenDeathArea, BaseEntity);
DURN_RTTI_CLASS(RoundSuddenDeathArea, BaseEntity);

namespace sudden_death_area {
constexpr u32 kLoaded = PropertyRow::kLevelAttribute | 2;
// The rows serve twice: as the class's property table and as the key list of ReadDefKeys, which
// casts each field by its row's kind. A row's kind must therefore match the declared type of its
// member.
const PropertyRow kRows[] = {
    {"speed", kLoaded, nullptr, "m_speed", DURN_FIELD(SuddenDeathArea, m_speed), PropertyKind::Float},
    {"damage", kLoaded, nullptr, "m_damage", DURN_FIELD(SuddenDeathArea, m_damage), PropertyKind::Float},
    {"storm_area_effect", kLoaded, nullptr, "m_stormAreaEffect", DURN_FIELD(SuddenDeathArea, m_stormAreaEffect),
     PropertyKind::String},
    {"env_mutator", kLoaded, nullptr, "m_envMutator", DURN_FIELD(SuddenDeathArea, m_envMutator), PropertyKind::String},
    {"remap_texture", kLoaded, nullptr, "m_remapTexture", DURN_FIELD(SuddenDeathArea, m_remapTexture),
     PropertyKind::String},
    {"remap_lerp_dist", kLoaded, nullptr, "m_remapLerpDist", DURN_FIELD(SuddenDeathArea, m_remapLerpDist),
     PropertyKind::Float},
    {"storm_sound_offset", kLoaded, nullptr, "m_stormSoundOffset", DURN_FIELD(SuddenDeathArea, m_stormSoundOffset),
     PropertyKind::Float},
    {"storm_effect_interval", kLoaded, nullptr, "m_stormEffectInterval",
     DURN_FIELD(SuddenDeathArea, m_stormEffectInterval), PropertyKind::Float},
    {"storm_effect_count", kLoaded, nullptr, "m_stormEffectCount", DURN_FIELD(SuddenDeathArea, m_stormEffectCount),
     PropertyKind::Int},
    {"fx_only_landscape", kLoaded, nullptr, "m_fxOnlyLandscape", DURN_FIELD(SuddenDeathArea, m_fxOnlyLandscape),
     PropertyKind::Bool},
};

using R = RoundSuddenDeathArea;
// The circle's own set, with a second effect's settings and the heat. The state of a running move
// (target, times, moving flag) has no row: StartMove, StopMove, Advance and the net record set it.
const PropertyRow kRoundRows[] = {
    {"damage", kLoaded, nullptr, "m_damage", DURN_FIELD(R, m_damage), PropertyKind::Float},
    {"calcination", kLoaded, nullptr, "m_calcination", DURN_FIELD(R, m_calcination), PropertyKind::Float},
    {"radius", kLoaded, nullptr, "m_radius", DURN_FIELD(R, m_radius), PropertyKind::Float},
    {"storm_area_effect", kLoaded, nullptr, "m_stormAreaEffect", DURN_FIELD(R, m_stormAreaEffect),
     PropertyKind::String},
    {"env_mutator", kLoaded, nullptr, "m_envMutator", DURN_FIELD(R, m_envMutator), PropertyKind::String},
    {"env_mutator_offset", kLoaded, nullptr, "m_envMutatorOffset", DURN_FIELD(R, m_envMutatorOffset),
     PropertyKind::Float},
    {"remap_texture", kLoaded, nullptr, "m_remapTexture", DURN_FIELD(R, m_remapTexture), PropertyKind::String},
    {"remap_lerp_dist", kLoaded, nullptr, "m_remapLerpDist", DURN_FIELD(R, m_remapLerpDist), PropertyKind::Float},
    {"storm_sound_offset", kLoaded, nullptr, "m_stormSoundOffset", DURN_FIELD(R, m_stormSoundOffset),
     PropertyKind::Float},
    {"storm_effect_interval", kLoaded, nullptr, "m_stormEffectInterval", DURN_FIELD(R, m_stormEffectInterval),
     PropertyKind::Float},
    {"storm_effect2_interval", kLoaded, nullptr, "m_stormEffect2Interval", DURN_FIELD(R, m_stormEffect2Interval),
     PropertyKind::Float},
    {"storm_effect2_depth", kLoaded, nullptr, "m_stormEffect2Depth", DURN_FIELD(R, m_stormEffect2Depth),
     PropertyKind::Float},
    {"storm_effect_count", kLoaded, nullptr, "m_stormEffectCount", DURN_FIELD(R, m_stormEffectCount),
     PropertyKind::Int},
    {"storm_effect2_count", kLoaded, nullptr, "m_stormEffect2Count", DURN_FIELD(R, m_stormEffect2Count),
     PropertyKind::Int},
    {"fx_only_landscape", kLoaded, nullptr, "m_fxOnlyLandscape", DURN_FIELD(R, m_fxOnlyLandscape),
     PropertyKind::Bool},
};

// An empty name gives 0 and is not interned, so readers of the views can take 0 as "none set".
u32 Id(const String& name) { return name.Empty() ? 0 : NameTable::Intern(StringView(name.c_str())); }

// The fields of the definition's keys: an area the rules make has no placement of its own, so its
// definition sets it up; a key the placement carries as an attribute stays the placement's.
template <u32 N>
void ReadDefKeys(EngineEntity& area, const PropertyRow (&rows)[N], const ScriptTable* def, const XmlNode* xml) {
  // Without a usable definition the fields keep what they hold already.
  if (!def || !def->IsValid()) return;
  for (const PropertyRow& row : rows) {
    if (xml && !xml->Attribute(row.name).IsNull()) continue;
    void* field = row.field(&area);
    switch (row.kind) {
      case PropertyKind::Float: {
        f32 v = 0.0f;
        // The value goes through a local, so an infinite or NaN number in the definition leaves
        // the field as it was.
        if (def->GetFloat(row.name, v) && std::isfinite(v)) *static_cast<f32*>(field) = v;
        break;
      }
      // Written straight into the field without a range check; Spawn bounds the effect counts
      // after this pass.
      case PropertyKind::Int: def->GetInt(row.name, *static_cast<i32*>(field)); break;
      case PropertyKind::Bool: def->GetBool(row.name, *static_cast<bool*>(field)); break;
      case PropertyKind::String: def->GetString(row.name, *static_cast<String*>(field)); break;
      default: break;
    }
  }
}

const ScriptMethodDesc kMethods[] = {
    {"SetSpeed", [](ScriptMethodArgs& a) {
       if (auto* s = static_cast<SuddenDeathArea*>(a.GetObject(0, SuddenDeathArea::s_class))) s->m_speed = a.GetFloat(1);
     }},
    {nullptr, nullptr},
};
ScriptMethodRegistration s_methods(&SuddenDeathArea::s_class, kMethods);

// Argument 0 is the circle itself and the script's own arguments start at 1. When this gives null
// the method does nothing, and a getter pushes no result.
R* Round(ScriptMethodArgs& a) { return static_cast<R*>(a.GetObject(0, R::s_class)); }
const ScriptMethodDesc kRoundMethods[] = {
    {"GetRadius", [](ScriptMethodArgs& a) {
       if (R* r = Round(a)) a.PushFloat(r->m_radius);
     }},
    {"GetMoveTimeRemaining", [](ScriptMethodArgs& a) {
       if (R* r = Round(a)) a.PushFloat(static_cast<f32>(r->MoveTimeRemaining(g_FrameTimer.gameTime)));
     }},
    {"SetRadius", [](ScriptMethodArgs& a) {
       if (R* r = Round(a)) r->SetRadius(a.GetFloat(1));
     }},
    {"SetDamage", [](ScriptMethodArgs& a) {
       if (R* r = Round(a)) r->SetDamage(a.GetFloat(1));
     }},
    {"StartMove", [](ScriptMethodArgs& a) {
       // Arguments 1 to 4 are the target centre, the radius, the duration and the delay. The time
       // passed is the frame's game time, the same clock Think hands to Advance.
       if (R* r = Round(a))
         r->StartMove(a.GetVec3(1), a.GetFloat(2), a.GetFloat(3), a.GetFloat(4), g_FrameTimer.gameTime);
     }},
    {"StopMove", [](ScriptMethodArgs& a) {
       if (R* r = Round(a)) r->StopMove();
     }},
    {nullptr, nullptr},
};
ScriptMethodRegistration s_roundMethods(&R::s_class, kRoundMethods);

// One list shared by all calls: its storage is reused, and the pointer that Views hands out holds
// good only until the next call of Views, for whichever world.
Vector<RoundSuddenDeathAreaView>& RoundViewScratch() {
  static Vector<RoundSuddenDeathAreaView> views;
  return views;
}

// The walk climbs from the entity's own class through its parents, so a class derived from Car
// counts too.
bool IsCar(const EngineEntity& e) {
  // The car class lives above the world entities; its registered name tells it.
  for (const ClassDescriptor* c = e.GetClass(); c; c = c->parent)
    if (std::strcmp(c->Name(), "Car") == 0) return true;
  return false;
}

// The circle heats each car it hurts, flat (not by the distance).
void HeatCar(BaseEntity& area, EngineEntity& hit) {
  // The cast holds because only the circle's DamageTick passes this function to Apply; the front
  // passes no hook.
  const f32 amount = static_cast<RoundSuddenDeathArea&>(area).m_calcination;
  // The cheap test comes first: a circle without heat skips the class walk for each hit.
  if (amount == 0.0f || !IsCar(hit)) return;
  if (CalcinationServices* heat = CalcinationServices::Get()) heat->AddCalcination(&hit, amount, 5.0f);
}

// A replicated time on the local clock; zero stays zero.
f64 LocalTime(f32 t, f64 serverTime) {
  // Keeps the seconds left the same on both clocks. An end time of 130 sent at server time 100 and
  // read at local time 42 becomes 130 - 100 + 42 = 72, still 30 seconds away. Zero is what
  // StopMove stores, so shifting it would turn "no move" into a real time.
  return t == 0.0f ? 0.0 : static_cast<f64>(t) - serverTime + g_FrameTimer.gameTime;
}

Vector<SuddenDeathAreaView>& ViewScratch() {
  static Vector<SuddenDeathAreaView> views;
  return views;
}
}  // namespace sudden_death_area

using namespace sudden_death_area;

// ---- the shared tick ----

void SuddenDeathTick::Add(EngineEntity* entity, f32 damage) {
  // Health is read here, before any damage of this tick is dealt, because SpareLucky compares
  // against it. Other entities get 0, which nothing reads. Without the playerEntity hook every
  // target lands among the others, and nobody can be spared.
  const i32 slot = GetEntityPlayerIndex(entity);
  // A player's entity is the one its slot controls now; a left-behind car of the slot is no player.
  if (slot >= 0 && Gameplay().playerEntity && Gameplay().playerEntity(slot) == entity)
    m_players.PushBack(Hit{entity, damage, HealthComponent::GetHealth(entity)});
  else
    m_others.PushBack(Hit{entity, damage, 0.0f});
}

EngineEntity* SuddenDeathTick::SpareLucky() {
  // A lone player is not spared: the rule only breaks a simultaneous death of two or more.
  if (m_players.Size() < 2) return nullptr;
  // One player who would live through the tick is enough to call the rule off. Damage equal to
  // health counts as death.
  for (const Hit& h : m_players)
    if (h.damage < h.health) return nullptr;
  // Compares what would be left after the damage, here zero or less for all of them. With health
  // 100 against damage 120 (-20) and health 50 against damage 60 (-10), the second is spared
  // although it has less health now. On a tie the later one in the list wins.
  u32 best = 0;
  for (u32 i = 1; i < m_players.Size(); ++i)
    if (m_players[i].health - m_players[i].damage >= m_players[best].health - m_players[best].damage) best = i;
  EngineEntity* lucky = m_players[best].entity;
  const StringView name = lucky->GetName();
  CORE_LOG(LOG_INFO, "SuddenDeathArea. All players will be dead. Choose lucky: '%.*s'.", static_cast<int>(name.len),
           name.ptr);
  // Leaving the list is what spares the player: Apply and Tally go by the lists alone. The entity
  // pointer was copied out first because the erase drops its record.
  m_players.EraseAt(best);
  return lucky;
}

void SuddenDeathTick::Apply(BaseEntity& area, const Vec3& direction, void (*after)(BaseEntity&, EngineEntity&)) {
  // The hook comes after the damage and runs whatever the damage did to the target, even if it
  // died.
  auto deal = [&](const Hit& h) {
    DamageInfo info(&area, &area, h.damage, SuddenDeathArea::kDamageFlags);
    info.direction = direction;
    info.position = Vec3();
    HealthComponent::ApplyDamageToEntity(h.entity, info);
    if (after) after(area, *h.entity);
  };
  for (const Hit& h : m_players) deal(h);
  for (const Hit& h : m_others) deal(h);
}

// Sums the damage asked for, not what health was really lost. Run after SpareLucky, it leaves the
// spared player out. A tick whose hits all carry zero damage, as with an area damage of 0, is not
// counted.
void SuddenDeathTick::Tally(WorldEntityTally::Kind kind) const {
  f64 dealt = 0.0;
  for (const Hit& h : m_players) dealt += h.damage;
  for (const Hit& h : m_others) dealt += h.damage;
  if (dealt > 0.0) WorldEntityTally::CountActed(kind, dealt);
}

bool SuddenDeathTick::MovementAllowed(const BaseEntity& area) {
  (void)area;  // the entity's activation switch belongs to the entity core and is not kept yet
  return !s_rulesAllowMovement || s_rulesAllowMovement();
}

void SuddenDeathTick::CollectDefResources(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element) {
  // The base class's handler is looked up in the table and may be missing; the area's own assets
  // are collected either way.
  if (PrecacheHandler base = PrecacheHandlerTable::Find(&BaseEntity::s_class)) base(set, def, element);
  if (!def.scriptTable) return;
  const char* name = nullptr;
  if (def.scriptTable->GetString("remap_texture", name) && name && *name)
    set.AddTexture(NameTable::Intern(StringView(name)), g_FrameTimer.frameCounter);
  // The last two keys have no property row in either class; they are read from the definition only
  // here, as effect names.
  for (const char* key : {"storm_area_effect", "storm_effect", "storm_effect2"}) {
    // Cleared for each key so that a name cannot carry over from the key before.
    name = nullptr;
    if (def.scriptTable->GetString(key, name) && name && *name) set.AddEffect(NameTable::Intern(StringView(name)));
  }
}

// ---- the front ----

const PropertyTable SuddenDeathArea::s_properties = {kRows, sizeof(kRows) / sizeof(kRows[0]), &kBaseEntityActions};

SuddenDeathArea::SuddenDeathArea() {
  // Listed from construction to destruction, not from Spawn to removal. The list can therefore
  // hold an area already marked removed, which is why Views tests IsRemoved.
  List::Add(this);
  SetThinkEnabled(true);
}

SuddenDeathArea::~SuddenDeathArea() { List::Remove(this); }

const Vector<SuddenDeathArea*>& SuddenDeathArea::All() { return List::All(); }

void SuddenDeathArea::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  BaseEntity::Spawn(transform, defTable, xmlNode);
  if (!IsReplica()) WorldEntityTally::CountPlaced(WorldEntityTally::Kind::SuddenDeathArea);
  // After the base spawn and before the checks below, so that a count from the definition is
  // bounded like one from the placement.
  ReadDefKeys(*this, kRows, defTable, xmlNode);
  // The results are dropped on purpose: the names are interned at spawn, ahead of the lookups
  // Views makes on each call.
  Id(m_stormAreaEffect);
  Id(m_envMutator);
  Id(m_remapTexture);
  // A wide, thin slab: 2000 across, 100 high and only 2 deep along local Z, the axis the front
  // faces.
  m_localBoundsMin = Vec3(-1000.0f, -50.0f, -1.0f);
  m_localBoundsMax = Vec3(1000.0f, 50.0f, 1.0f);
  // Out of range is logged and clamped, not refused: 25 becomes 20 and -3 becomes 0.
  if (m_stormEffectCount > static_cast<i32>(kMaxEffects) || m_stormEffectCount < 0) {
    const StringView name = GetName();
    CORE_LOG(LOG_ERROR, "%.*s. `storm_effect_count` must be less than %d", static_cast<int>(name.len), name.ptr,
             static_cast<int>(kMaxEffects));
    m_stormEffectCount = m_stormEffectCount < 0 ? 0 : static_cast<i32>(kMaxEffects);
  }
  // Warm the tick's lists so the first ticks of a battle do not grow them.
  m_tick.Clear();
  SetThinkEnabled(true);
}

Vec3 SuddenDeathArea::Forward() const { return GetTransform().rotation.Rotate(Vec3(0.0f, 0.0f, -1.0f)); }

Vec3 SuddenDeathArea::HorizontalForward() const {
  const Vec3 f = Forward();
  const f32 sq = f.x * f.x + f.z * f.z;
  // Too close to vertical to normalise. The exact zero returned here is what Advance tests for.
  if (sq <= 1e-12f) return Vec3();
  // Scaled back to length one, so a tilted front does not advance more slowly: a facing of (0.6,
  // -0.8, 0) gives (1, 0, 0).
  const f32 inv = 1.0f / std::sqrt(sq);
  return Vec3(f.x * inv, 0.0f, f.z * inv);
}

// Odd indices go to the negative side and even ones to the positive, with the integer division
// stepping the distance every second index. With an interval of 50, indices 0 to 4 give 0, -50,
// +50, -100, +100.
f32 SuddenDeathArea::EffectOffset(u32 i) const {
  const f32 k = static_cast<f32>((i + 1) / 2);
  return k * ((i & 1u) ? -1.0f : 1.0f) * m_stormEffectInterval;
}

void SuddenDeathArea::Advance(f32 dt) {
  const Vec3 d = HorizontalForward();
  Transform t = GetTransform();
  // An upright front has no horizontal facing: it stays, and keeps the rotation it has.
  if (d.LengthSq() == 0.0f) return;
  // The direction has no vertical part, so the front keeps its height.
  t.position = t.position + d * (m_speed * dt);
  // Rebuilds the rotation as a pure turn about Y, which drops any tilt. A turn by angle a takes
  // local -Z to (-sin a, 0, -cos a), hence both signs: for a direction of (1, 0, 0) the angle is
  // -90 degrees. Forward then equals the direction of travel, so DamageTick measures depth
  // horizontally.
  t.rotation = Quat::FromAxisAngle(Vec3(0.0f, 1.0f, 0.0f), std::atan2(-d.x, -d.z));
  t.scale = Vec3(1.0f, 1.0f, 1.0f);
  SetTransform(t);
}

void SuddenDeathArea::DamageTick(f64 now) {
  if (now < nextDamageTime) return;
  // Counted from now, not from the missed due time: a tick due at 10.0 that runs at 10.03 sets the
  // next to 11.03. A long frame thus costs one tick and never a burst of them. The starting value
  // of 0 makes the first allowed call tick at once.
  nextDamageTime = now + kTickSeconds;
  // Cleared before the early return, so LastTick shows an empty tick when there are no targets.
  // Otherwise the lists stay filled until the next tick.
  m_tick.Clear();
  const auto* storage = AggroTargetComponentType::StorageOf(this);
  if (!storage) return;
  const Vec3 p = GetTransform().position;
  const Vec3 f = Forward();
  for (u32 i = 0; i < storage->Count(); ++i) {
    EngineEntity* e = storage->EntityAt(i);
    // A target must share at least one layer bit with the area; one from disjoint layers is not
    // touched.
    if (!e || e->IsRemoved() || !e->IsA(BaseEntity::s_class) || (e->m_layerMask & m_layerMask) == 0) continue;
    // Signed distance along the facing, negative behind the front. For a front at the origin
    // facing -Z, a target at z = 4 gives -4, and with a damage of 2.5 it takes 10. A target
    // exactly on the plane is not hurt.
    const f32 s = Dot(e->GetTransform().position - p, f);
    if (s >= 0.0f) continue;
    m_tick.Add(e, -s * m_damage);
  }
  // Needs the complete list, since one surviving player changes the outcome, and must come before
  // Apply, which would spend the health it compares.
  m_tick.SpareLucky();
  m_tick.Apply(*this, f);
  m_tick.Tally(WorldEntityTally::Kind::SuddenDeathArea);
}

void SuddenDeathArea::Think() {
  const bool allowed = SuddenDeathTick::MovementAllowed(*this);
  // Stops movement and damage alike. The due time is left alone, so an overdue tick runs on the
  // first allowed frame.
  if (!allowed) return;
  // Moves before the damage, so depth is measured from the front's new position.
  Advance(g_FrameTimer.gameDelta);
  if (!IsReplica()) DamageTick(g_FrameTimer.gameTime);
}

void SuddenDeathArea::WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  WorldEntityTally::CountWritten(WorldEntityTally::Kind::SuddenDeathArea);
  BaseEntity::WriteNetState(context, stream);
  // The base record comes first and the speed follows; ReadNetState must read in the same order.
  stream.WriteFloat(m_speed);
}

bool SuddenDeathArea::ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  if (!BaseEntity::ReadNetState(context, stream)) return false;
  const f32 speed = stream.ReadFloat();
  // The speed is read into a local and checked before it reaches the field, so a bad record cannot
  // put a NaN into Advance.
  if (stream.failed || !std::isfinite(speed)) {
    const StringView name = GetName();
    CORE_LOG(LOG_ERROR, "%.*s: sudden-death front record refused (cut short or not a number), speed kept",
             static_cast<int>(name.len), name.ptr);
    return false;
  }
  m_speed = speed;
  WorldEntityTally::CountReplicated(WorldEntityTally::Kind::SuddenDeathArea);
  return true;
}

u32 SuddenDeathArea::Views(const EntityWorld* world, const SuddenDeathAreaView** out) {
  Vector<SuddenDeathAreaView>& views = ViewScratch();
  views.Clear();
  for (const SuddenDeathArea* a : List::All()) {
    // A null world selects the areas of all worlds.
    if (a->IsRemoved() || (world && a->World() != world)) continue;
    SuddenDeathAreaView v;
    v.position = a->GetTransform().position;
    v.rotation = a->GetTransform().rotation;
    v.modeBits = a->m_layerMask;
    v.remapTexture = Id(a->m_remapTexture);
    v.remapDistance = a->m_remapLerpDist;
    v.stormEffect = Id(a->m_stormAreaEffect);
    v.envMutator = Id(a->m_envMutator);
    views.PushBack(v);
  }
  *out = views.Data();
  return views.Size();
}

// ---- the circle ----

const PropertyTable RoundSuddenDeathArea::s_properties = {kRoundRows, sizeof(kRoundRows) / sizeof(kRoundRows[0]),
                                                          &kBaseEntityActions};

RoundSuddenDeathArea::RoundSuddenDeathArea() {
  List::Add(this);
  SetThinkEnabled(true);
}

RoundSuddenDeathArea::~RoundSuddenDeathArea() { List::Remove(this); }

const Vector<RoundSuddenDeathArea*>& RoundSuddenDeathArea::All() { return List::All(); }

void RoundSuddenDeathArea::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  BaseEntity::Spawn(transform, defTable, xmlNode);
  if (!IsReplica()) WorldEntityTally::CountPlaced(WorldEntityTally::Kind::RoundSuddenDeathArea);
  ReadDefKeys(*this, kRoundRows, defTable, xmlNode);
  // The circle corrects its values silently, where the front logs an error.
  m_radius = std::max(m_radius, kMinRadius);
  m_stormEffectCount = std::clamp(m_stormEffectCount, 0, kMaxRingEffects);
  m_stormEffect2Count = std::clamp(m_stormEffect2Count, 0, kMaxRingEffects);
  Id(m_stormAreaEffect);
  Id(m_envMutator);
  Id(m_remapTexture);
  m_tick.Clear();
  SetThinkEnabled(true);
}

// NaN needs its own test, because std::max with NaN first would return the NaN. A move in progress
// is not stopped: its next step carries on from the new radius to the move's target.
void RoundSuddenDeathArea::SetRadius(f32 r) { m_radius = std::isnan(r) ? m_radius : std::max(r, kMinRadius); }

// A script cannot switch the damage off with 0, which becomes 0.001; a definition can, as Spawn
// does not clamp this field.
void RoundSuddenDeathArea::SetDamage(f32 d) { m_damage = std::isnan(d) ? m_damage : std::clamp(d, 0.001f, 1000.0f); }

void RoundSuddenDeathArea::StartMove(const Vec3& target, f32 radius, f32 duration, f32 delay, f64 now) {
  // A script's NaN would freeze the circle at NaN for good: such a move is refused.
  if (!std::isfinite(target.x) || !std::isfinite(target.y) || !std::isfinite(target.z) || std::isnan(radius) ||
      std::isnan(duration) || std::isnan(delay)) {
    const StringView name = GetName();
    CORE_LOG(LOG_ERROR, "%.*s: StartMove with a value that is not a number refused", static_cast<int>(name.len),
             name.ptr);
    return;
  }
  // No start position is stored: Advance works from wherever the circle is, so a new call during a
  // move redirects it smoothly from there.
  targetPosition = target;
  targetRadius = std::max(radius, kMinRadius);
  // A delay of 5 and a duration of 20 at time 100 give a start of 105 and an end of 125. A
  // negative delay starts at once but still shortens the move: -2 and 10 give 100 and 108.
  moveStartTime = now + std::max(static_cast<f64>(delay), 0.0);
  moveEndTime = now + std::max(static_cast<f64>(delay) + static_cast<f64>(duration), 0.0);
  moving = true;
}

// The circle stays where it has got to; only the times and the flag are reset.
void RoundSuddenDeathArea::StopMove() {
  moveStartTime = moveEndTime = 0.0;
  moving = false;
}

// Includes the wait before the start: just after a StartMove with delay 5 and duration 20 it gives
// 25.
f64 RoundSuddenDeathArea::MoveTimeRemaining(f64 now) const { return moving ? std::max(moveEndTime - now, 0.0) : 0.0; }

void RoundSuddenDeathArea::Advance(f32 dt, f64 now) {
  // During the delay the circle stands still although moving is already true.
  if (!moving || now < moveStartTime) return;
  const f64 remaining = std::max(moveEndTime - now, 0.0);
  Transform t = GetTransform();
  if (remaining > 0.0) {
    // Covers the share of the remaining gap that this step is of the remaining time, which gives a
    // steady speed. With a gap of 100, 10 seconds left and steps of 1 second, the first step takes
    // 1/10 of 100 and the next 1/9 of 90, 10 each time. A step longer than the time left is held
    // to the whole gap.
    const f32 f = static_cast<f32>(std::clamp(static_cast<f64>(dt) / remaining, 0.0, 1.0));
    t.position = t.position + (targetPosition - t.position) * f;
    // The same fraction as the centre, so both arrive together.
    m_radius = m_radius + f * (targetRadius - m_radius);
  } else {
    // Past the end time the exact target is set, whatever gap rounding or a long frame has left.
    // StopMove then clears the flag, so the next call returns early.
    t.position = targetPosition;
    m_radius = targetRadius;
    StopMove();
  }
  SetTransform(t);
}

void RoundSuddenDeathArea::DamageTick(f64 now) {
  if (now < nextDamageTime) return;
  nextDamageTime = now + SuddenDeathArea::kTickSeconds;
  m_tick.Clear();
  const auto* storage = AggroTargetComponentType::StorageOf(this);
  if (!storage) return;
  const Vec3 c = GetTransform().position;
  for (u32 i = 0; i < storage->Count(); ++i) {
    EngineEntity* e = storage->EntityAt(i);
    if (!e || e->IsRemoved() || !e->IsA(BaseEntity::s_class) || (e->m_layerMask & m_layerMask) == 0) continue;
    // Measured from the entity's centre with height ignored, so the area acts as an endless
    // upright cylinder.
    const Vec3 at = e->GetCenter();
    const f32 dx = at.x - c.x, dz = at.z - c.z;
    const f32 distance = std::sqrt(dx * dx + dz * dz);
    // Written as a negation so that a NaN distance is skipped too. The edge itself does not hurt.
    if (!(m_radius < distance)) continue;
    // With a radius of 100 and a damage of 0.5, a target at distance 130 takes 15.
    m_tick.Add(e, (distance - m_radius) * m_damage);
  }
  m_tick.SpareLucky();
  // The direction is zero, as the circle pushes nowhere. The heat runs over the same lists, so a
  // spared player's car is not heated either.
  m_tick.Apply(*this, Vec3(), &HeatCar);
  m_tick.Tally(WorldEntityTally::Kind::RoundSuddenDeathArea);
}

void RoundSuddenDeathArea::Think() {
  // A move's clock keeps running while this blocks. Afterwards the circle covers the rest of the
  // way in the time left, or jumps to the target if the end has passed.
  if (!SuddenDeathTick::MovementAllowed(*this)) return;
  Advance(g_FrameTimer.gameDelta, g_FrameTimer.gameTime);
  if (!IsReplica()) DamageTick(g_FrameTimer.gameTime);
}

f32 RoundSuddenDeathArea::RingStep(u32 n, f32 radius, f32 interval) {
  // Guards both divisions below; a ring with no effects or no size has no step.
  if (n == 0 || radius <= 0.0f) return 0.0f;
  // An even share of the circumference, capped at the interval, then turned from arc length into
  // an angle. For 14 effects and an interval of 50, a radius of 100 gives 44.9 and 0.449 rad, a
  // closed ring. A radius of 1000 would give 448.8, so the cap leaves 0.05 rad and the effects
  // cover only part of the circle.
  return std::min(6.2831855f * radius / static_cast<f32>(n), interval) / radius;
}

void RoundSuddenDeathArea::WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  WorldEntityTally::CountWritten(WorldEntityTally::Kind::RoundSuddenDeathArea);
  BaseEntity::WriteNetState(context, stream);
  stream.WriteFloat(m_radius);
  stream.WriteBool(moving);
  stream.WriteFloat(targetRadius);
  stream.WriteDelta64(ShortVec3::Pack(targetPosition));
  // Both times go out on the server's clock, end before start, and the reader shifts them to its
  // own.
  stream.WriteFloat(static_cast<f32>(moveEndTime));
  stream.WriteFloat(static_cast<f32>(moveStartTime));
}

bool RoundSuddenDeathArea::ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  if (!BaseEntity::ReadNetState(context, stream)) return false;
  // The whole record is read into locals first, so a refusal below leaves the circle's own fields
  // untouched.
  const f32 radius = stream.ReadFloat();
  const bool isMoving = stream.ReadBool();
  const f32 target = stream.ReadFloat();
  const Vec3 position = ShortVec3::Unpack(stream.Read64());
  const f32 end = stream.ReadFloat();
  const f32 start = stream.ReadFloat();
  if (stream.failed || !std::isfinite(radius) || !std::isfinite(target) || !std::isfinite(end) ||
      !std::isfinite(start)) {
    const StringView name = GetName();
    CORE_LOG(LOG_ERROR, "%.*s: round sudden-death record refused (cut short or not a number), circle kept",
             static_cast<int>(name.len), name.ptr);
    return false;
  }
  // A peer's radius below the floor would shrink the safe circle past what any server sets.
  m_radius = std::max(radius, kMinRadius);
  moving = isMoving;
  // The same floor StartMove applies, so a replica slides to a radius the server could have set.
  targetRadius = std::max(target, kMinRadius);
  targetPosition = position;
  // On the local clock, so the replica's Advance and MoveTimeRemaining can compare them with its
  // own game time.
  moveEndTime = LocalTime(end, context.serverTime);
  moveStartTime = LocalTime(start, context.serverTime);
  WorldEntityTally::CountReplicated(WorldEntityTally::Kind::RoundSuddenDeathArea);
  return true;
}

// Works as the front's Views does, with its own scratch list, so reading one kind does not disturb
// the other's result.
u32 RoundSuddenDeathArea::Views(const EntityWorld* world, const RoundSuddenDeathAreaView** out) {
  Vector<RoundSuddenDeathAreaView>& views = RoundViewScratch();
  views.Clear();
  for (const RoundSuddenDeathArea* a : List::All()) {
    if (a->IsRemoved() || (world && a->World() != world)) continue;
    RoundSuddenDeathAreaView v;
    v.centre = a->GetTransform().position;
    v.radius = a->m_radius;
    v.modeBits = a->m_layerMask;
    v.remapTexture = Id(a->m_remapTexture);
    v.remapDistance = a->m_remapLerpDist;
    v.stormEffect = Id(a->m_stormAreaEffect);
    v.envMutator = Id(a->m_envMutator);
    v.envMutatorOffset = a->m_envMutatorOffset;
    views.PushBack(v);
  }
  *out = views.Data();
  return views.Size();
}
