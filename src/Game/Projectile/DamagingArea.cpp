/*
 * Runs areas that hurt, heat and cast a spell on whoever stands in their sphere. Think drives it:
 * every side updates the sound and the ground effects, then the authority refreshes the target
 * list with a physics query, ticks the targets that are due and checks the expiry, in that order,
 * because the ticks read the list just refreshed. The AreaTicks functions take the area as an
 * argument and do not touch that list. The spawn functions at the end trace the ground and build
 * the area there. Cars, spells and ground effects are reached through a services table whose
 * entries may be null.
 */
#include "Game/Projectile/DamagingArea.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsQueries.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Physics/PhysicsVariables.h"
#include "Engine/Physics/RayQueries.h"
#include "Engine/Sound/SoundSystem.h"
#include "Game/Entity/WorldEntityTally.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/DamageSources.h"
#include "Game/Entity/PhysicsCreation.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/Entity/SceneQueries.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Projectile/AreaTargetFilter.h"
#include "Game/Projectile/Calcination.h"
#include "Game/Projectile/FlightSweep.h"
#include "Game/Projectile/ProjectileComponents.h"
#include "Game/Projectile/Services/ProjectileFeedback.h"
#include "Game/Projectile/SpreadingArea.h"

DURN_RTTI_CLASS(DamagingArea, BaseEntity);
// Burning and frost areas come and go with the shots that leave them: a gone area's block serves the next.
DURN_RTTI_CLASS_RECYCLED(BurningArea, DamagingArea, "BurningArea");
DURN_RTTI_CLASS_RECYCLED(FrostArea, DamagingArea, "FrostArea");

namespace damagingarea {
// The probe starts a little above the given point, so a point lying exactly on the ground still
// meets it.
constexpr f32 kGroundProbeUp = 0.1f;
constexpr f32 kGroundProbeDepth = 9.0f;
constexpr u32 kMaxPlayers = 32;

// A null table or a value that is not finite gives the fallback, so callers need no check of their
// own.
f32 Key(const ScriptTable* t, const char* key, f32 fallback) {
  f32 v = fallback;
  if (t) t->GetFloat(key, v);
  return std::isfinite(v) ? v : fallback;
}
// The result is not null: a missing table, key or string gives "", and callers test the first
// character.
const char* Text(const ScriptTable* t, const char* key) {
  const char* v = nullptr;
  return t && t->GetString(key, v) && v ? v : "";
}
// Null when there is no definition or its script value is not a table; Text accepts that null.
const ScriptTable* DefTable(const EngineEntity& e) {
  const EntityDef* d = e.Def();
  return d && d->scriptTable && d->scriptTable->IsTable() ? d->scriptTable : nullptr;
}
const char* DefName(const EngineEntity& e) {
  const EntityDef* d = e.Def();
  const char* n = d ? NameTable::GetText(d->nameId) : nullptr;
  return n ? n : "";
}
// The walk starts at the class itself, so an exact match counts as well as a derived class. A null
// class gives false.
bool ClassIs(const ClassDescriptor* c, const ClassDescriptor& wanted) {
  for (; c; c = c->parent)
    if (c == &wanted) return true;
  return false;
}
// The value must be finite already, since clamp does not turn a NaN into a number; AcceptNetValues
// checks that first.
f32 Scale(f32 v) { return std::clamp(v, 0.0f, DamagingArea::kMaxScale); }

// The physics query asks about each body; its owner is both the hit entity and its root. An owner on
// its way out counts as gone: it spares nobody.
class TargetFilter final : public SceneMeetFilter {
 public:
  TargetFilter(EngineEntity* area, EngineEntity* owner) {
    m_filter.p = area;
    m_filter.q = owner && !owner->IsRemoved() ? owner : nullptr;
  }
  bool Ignore(EngineEntity* e) override { return m_filter(e, e); }

 private:
  AreaTargetFilter m_filter;
};

class IgnoreSpawner final : public TraceFilter {
 public:
  explicit IgnoreSpawner(const EngineEntity* spawner) : m_spawner(spawner) {}
  // The second entity is judged when there is one, else the first. A hit without an entity is
  // kept.
  bool ShouldSkip(EngineEntity* o, EngineEntity* r, u32) override {
    const EngineEntity* e = r ? r : o;
    return e && (e == m_spawner || e->IsRemoved());
  }

 private:
  const EngineEntity* m_spawner;
};
// The areas' ground rays meet only what is still there.
class LiveGround final : public TraceFilter {
 public:
  bool ShouldSkip(EngineEntity* o, EngineEntity* r, u32) override {
    const EngineEntity* e = r ? r : o;
    return e && e->IsRemoved();
  }
};
}  // namespace damagingarea

namespace AreaTicks {
// The outputs are written only on a hit, and either pointer may be null. A normal that is not
// valid is replaced by straight up.
bool GroundRay(const EngineEntity& area, const Vec3& from, const Vec3& to, Vec3* point, Vec3* normal) {
  PhysicsQueryWorld* world = ShotQueryWorld();
  if (!world || !from.IsValid() || !to.IsValid()) return false;
  damagingarea::LiveGround filter;
  TraceHit hit;
  Physics::TraceLine(hit, *world, from, to, &filter, DamagingArea::kGroundMask, area.m_layerMask);
  // A fraction of 1 means the ray ran its full length without meeting anything.
  if (hit.fraction >= 1.0f || !hit.point.IsValid()) return false;
  if (point) *point = hit.point;
  if (normal) *normal = hit.normal.IsValid() ? hit.normal : Vec3(0.0f, 1.0f, 0.0f);
  return true;
}

// Squared so that UpdateWorkSound can compare without a root. No cue, no sound system or a
// distance that is not finite gives 0.
f32 WorkSoundRangeSq(const ScriptTable* defTable) {
  const char* cue = damagingarea::Text(defTable, "work_sound");
  const SoundSystem* sound = SoundSystem::Get();
  if (!*cue || !sound) return 0.0f;
  const f32 d = sound->CueMaximumDistance(NameTable::Intern(StringView(cue)));
  return std::isfinite(d) ? d * d : 0.0f;
}

void UpdateWorkSound(EngineEntity& area, f32 rangeSq) {
  const DamagingAreaServices& s = GetDamagingAreaServices();
  bool audible = false;
  if (s.showsWorkSpot && s.showsWorkSpot(area))
    if (const SoundSystem* sound = SoundSystem::Get()) {
      const f32 k = Sound_HackDistanceScale.value.f;
      const Vec3 d = area.GetTransform().position * k - sound->ListenerPosition();
      // The listener's position is in the sound's scaled space, so the area is scaled by k to
      // match and the squared distance is divided by k * k to return to world units. With k = 0.5
      // and a scaled distance of 5 this is 25 / 0.25 = 100, the square of 10. Testing k first
      // keeps a zero scale from dividing.
      audible = k != 0.0f && d.LengthSq() / (k * k) <= rangeSq;
    }
  if (!audible) {
    area.StopChannelSounds(kWorkSoundChannel);
    return;
  }
  // This runs every think, so the loop is started only when it is not already playing.
  if (!area.IsSoundEventPlaying(kWorkSoundChannel)) area.PlayDefSound(kWorkSoundChannel, "work_sound");
}

void QueryTargets(EngineEntity& area, EntityHandle owner, const Vec3& centre, f32 radius,
                  void (*touch)(void* context, EngineEntity* entity, u32 objectFlags), void* context) {
  PhysicsWorld* physics = ShotPhysicsWorld();
  // Written as a negated comparison so that a NaN radius is refused along with zero and negative
  // ones.
  if (!physics || !(radius > 0.0f) || !centre.IsValid()) return;
  // A car stands in the area through its parts' hit boxes and counts as itself, as its body would.
  struct Visitor final : SceneMeetVisitor {
    void (*touch)(void*, EngineEntity*, u32);
    void* context;
    void Visit(const SceneMeet& meet) override {
      if (meet.owner) touch(context, meet.owner, meet.flags);
    }
  } visitor;
  visitor.touch = touch;
  visitor.context = context;
  damagingarea::TargetFilter filter(&area, EntityIdTable::Get(owner));
  SceneQueries::CollectSpherePairs(physics, radius, centre, DamagingArea::kTargetMask, area.m_layerMask, &filter,
                                   visitor);
}

// Deals damage, then heat, then the spell. Either earlier step may remove the target or the area,
// so removal is checked again before the later ones. With 20 damage per second and a damage scale
// of 1.5, TickOf gives 15; a tag multiplier of 0.5 makes it 7.5, and a leviathan multiplier of 2
// brings it back to 15.
void ApplyTick(const Tick& t, EngineEntity& target, bool contactA, bool contactB) {
  const DamagingAreaServices& s = GetDamagingAreaServices();
  // An area without an owner is its own attacker for damage and heat. The spell is given the owner
  // as it stands, even when there is none.
  const EntityHandle attacker = t.owner != kNoEntityHandle ? t.owner : t.area->Handle();
  f32 amount = t.damage;
  f32 heat = t.calcination;
  // One shared tag bit is enough. Both multipliers are 0 by default, so a tagged target takes no
  // damage and no heat from an area that sets a mask but leaves them alone.
  if (t.itemTagMask != 0)
    if (const ItemTagComponent* tags = ItemTagComponent::Get(&target); tags && (tags->mask & t.itemTagMask) != 0) {
      amount *= t.taggedDamageMultiplier;
      heat *= t.taggedCalcinationMultiplier;
    }
  // Such a part skips only the damage; heat and the spell still reach it.
  const bool partWithoutDamage = (target.m_setupFlags & kEntityDamageable) == 0 && s.isCarPart && s.isCarPart(target);
  if (!partWithoutDamage) {
    // Applied on top of the tag multiplier, and to the damage alone: the heat is not scaled here.
    if (s.isLeviathan && s.isLeviathan(target)) amount *= t.leviathanDamageMultiplier;
    u32 kind = t.kind;
    if (contactA) kind |= 0x40000u;
    if (contactB) kind |= 0x800000u;
    DamageInfo info(t.area, EntityIdTable::Get(attacker), amount, kind);
    info.position = t.positionAtTarget ? target.GetCenter() : t.area->GetTransform().position;
    info.direction = t.direction;
    // A target without health passes over the damage and still goes on to heat and the spell.
    if (HealthComponent* health = HealthComponentType::StorageOf(&target) ? HealthComponentType::Get(&target) : nullptr)
      health->ApplyDamage(info);
  }
  if (heat != 0.0f && !target.IsRemoved()) ApplyCalcination(attacker, &target, heat);
  if (t.spell && s.castSpell && !target.IsRemoved() && !t.area->IsRemoved())
    s.castSpell(t.spell, *t.area, t.owner, target, target.GetCenter());
}
}  // namespace AreaTicks

// One table for the whole program, made on first use. Callers get a reference, so an entry set
// later counts from the next call on.
DamagingAreaServices& GetDamagingAreaServices() {
  static DamagingAreaServices services;
  return services;
}

bool AreaTicks::AcceptNetValues(BitStreamDelta& s, const char* className, u32 player, u32 group, f32 damageScale,
                                f32 radiusScale, DamagingAreaNetRecord& out) {
  // A peer's record names a player and a group that exist and finite scales, or it is refused.
  if (player > damagingarea::kMaxPlayers || group >= RelationshipTable::kGroupCount || !std::isfinite(damageScale) ||
      !std::isfinite(radiusScale)) {
    CORE_LOG(LOG_WARNING, "%s: net state refused (player %u, group %u).", className, player, group);
    s.failed = true;
    return false;
  }
  // The sent value is the index plus one, so 32 becomes 31, and 0 wraps round to -1, which stands
  // for no player.
  out.playerIndex = static_cast<i32>(player - 1u);
  out.relationshipGroup = static_cast<i32>(group);
  out.damageScale = damagingarea::Scale(damageScale);
  out.radiusScale = damagingarea::Scale(radiusScale);
  return true;
}

// All five values are read before any is judged, in the order WriteDamagingAreaNetRecord wrote
// them. If the stream has already failed they are not looked at, and `out` keeps what it had.
bool ReadDamagingAreaNetRecord(BitStreamDelta& s, DamagingAreaNetRecord& out) {
  const bool colour = s.ReadBool();
  const u32 player = s.ReadVarUInt32();
  const u32 group = s.ReadUInt32();
  const f32 damageScale = s.ReadFloat();
  const f32 radiusScale = s.ReadFloat();
  if (s.failed || !AreaTicks::AcceptNetValues(s, "DamagingArea", player, group, damageScale, radiusScale, out))
    return false;
  out.colourVariant = colour;
  return true;
}

void WriteDamagingAreaNetRecord(BitStreamDelta& s, const DamagingAreaNetRecord& r) {
  s.WriteBool(r.colourVariant);
  // An index of -1 goes out as 0, which keeps the value unsigned.
  s.WriteVarUInt32(static_cast<u32>(r.playerIndex + 1));
  s.WriteUInt32(static_cast<u32>(r.relationshipGroup));
  s.WriteFloat(r.damageScale);
  s.WriteFloat(r.radiusScale);
}

DamagingArea::DamagingArea() { SetThinkEnabled(true); }

void DamagingArea::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  using namespace damagingarea;
  BaseEntity::Spawn(transform, defTable, xmlNode);
  if (!IsReplica()) WorldEntityTally::CountPlaced(WorldEntityTally::Kind::DamagingArea);
  // A negative radius becomes 0, and QueryTargets then finds nobody.
  radius = std::max(Key(defTable, "radius", 1.0f), 0.0f);
  damage = Key(defTable, "damage", 0.0f);
  calcinationIncrement = Key(defTable, "calcination_inc", 0.0f);
  f32 life = 0.0f;
  // Only a missing or non-finite "life_time" makes the area infinite. A life of 0 still gets one
  // think on the authority, with its ticks, before the expiry check removes it.
  infinite = !(defTable && defTable->GetFloat("life_time", life) && std::isfinite(life));
  expiryTime = infinite ? 0.0 : g_FrameTimer.gameTime + life;
  const char* spellName = Text(defTable, "spell");
  spell = *spellName ? NameTable::Intern(StringView(spellName)) : 0;
  m_workSoundRangeSq = AreaTicks::WorkSoundRangeSq(defTable);
  SetThinkEnabled(true);
}

void DamagingArea::SetOwner(EntityHandle owner) {
  m_ownerHandle = owner;
  EngineEntity* e = EntityIdTable::Get(owner);
  // Only a base entity gets a reference; for another owner GetOwnerHandle falls back on the plain
  // handle.
  m_ownerReference = e && e->IsA(BaseEntity::s_class) ? Game::MakeEntityReference(e) : Game::kNoEntityReference;
}

EntityHandle DamagingArea::GetOwnerHandle() const {
  if (EngineEntity* e = Game::ResolveEntityReference(m_ownerReference)) return e->Handle();
  return m_ownerHandle;
}

void DamagingArea::ExtendLifeTime(f32 seconds) {
  if (infinite || !(seconds > 0.0f)) return;
  const f64 now = g_FrameTimer.gameTime;
  if (expiryTime > now) expiryTime = now + std::max(expiryTime - now, 0.0) + seconds;
}

void DamagingArea::Think() {
  if (!IsRemoved()) {
    AreaTicks::UpdateWorkSound(*this, m_workSoundRangeSq);
    PlaceGroundEffects();
  }
  // Replicas neither tick nor expire here. The expiry comes last, so an area still deals the ticks
  // due in the think that ends it.
  if (!IsReplica() && !IsRemoved()) {
    CollectTargets(g_FrameTimer.gameDelta);
    ApplyDamage();
    if (!infinite && g_FrameTimer.gameTime >= expiryTime) Remove();
  }
  // With cl_debugWeapons the area's reach shows for the frame.
  static const CVar* debugWeapons = CVar::Find(StringView("cl_debugWeapons"));
  const ProjectileFeedback& feedback = GetProjectileFeedback();
  // The variable is looked up once for all areas. Removal is tested again because the ticks or the
  // expiry above may have ended this area.
  if (IsRemoved() || !debugWeapons || debugWeapons->Int() == 0) return;
  const f32 r = EffectiveRadius();
  if (feedback.debugTimedSphere) feedback.debugTimedSphere(GetTransform().position, r, kDebugColour, 0.0f);
  if (feedback.debugTimedText) {
    char text[64];
    std::snprintf(text, sizeof(text), "Damage/Radius: %.2f/%.2f", static_cast<double>(damage * damageScale),
                  static_cast<double>(r));
    feedback.debugTimedText(GetTransform().position + Vec3(0.0f, r + 1.0f, 0.0f), 0xFFFFFFFFu, text, 0.0f);
  }
}

// The lookup might hand back this same function, which would then call itself without end; the
// comparison rules that out.
void DamagingArea::CollectResources(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element) {
  if (PrecacheHandler base = PrecacheHandlerTable::Find(&BaseEntity::s_class); base && base != &CollectResources)
    base(set, def, element);
  const char* name = nullptr;
  if (def.scriptTable && def.scriptTable->IsValid() && def.scriptTable->GetString("work_effect", name) && name && *name)
    set.AddEffect(NameTable::Intern(StringView(name)));
}

void DamagingArea::PlaceGroundEffects() {
  // Quadrant offsets (x, z) in units of the radius.
  static constexpr f32 kQuadrants[4][2] = {{-0.5f, 0.0f}, {0.0f, 0.5f}, {0.0f, -0.5f}, {0.5f, 0.0f}};
  // Half the distance between neighbouring quadrant points, as a share of the radius. With radius
  // 4 the points lie 2 from the centre and about 2.83 from each other, so effects merge within
  // about 1.41.
  static constexpr f32 kMergeShare = 0.35355338f;  // 1 / (2 sqrt 2)
  const DamagingAreaServices& s = GetDamagingAreaServices();
  const Transform& t = GetTransform();
  const f32 r = EffectiveRadius();
  for (u32 i = 0; i < 4; ++i) {
    if (m_placedQuadrants & (1u << i)) continue;
    // Marked before the ray, so a quadrant that finds no ground is not traced again every think.
    m_placedQuadrants |= 1u << i;
    const Vec3 local(r * kQuadrants[i][0] * t.scale.x, 0.0f, r * kQuadrants[i][1] * t.scale.z);
    // The offset turns with the area, but the ray below runs along the world's vertical, one
    // radius up and one down.
    const Vec3 p = t.rotation.Rotate(local) + t.position;
    Vec3 point, normal;
    if (!AreaTicks::GroundRay(*this, p + Vec3(0.0f, r, 0.0f), p - Vec3(0.0f, r, 0.0f), &point, &normal)) continue;
    if (s.addWorkSpot)
      m_groundEffects[i] = s.addWorkSpot(*this, point, normal, r * t.scale.y * kMergeShare,
                                         static_cast<i32>(EffectKind()), colourVariant, t.scale.y);
  }
}

void DamagingArea::CollectTargets(f32 frameSeconds) {
  BeginTouches(frameSeconds);
  // The lambda captures nothing so that it converts to the plain function pointer; the area itself
  // travels as the context.
  AreaTicks::QueryTargets(
      *this, m_ownerHandle, GetTransform().position, EffectiveRadius(),
      [](void* self, EngineEntity* e, u32 flags) { static_cast<DamagingArea*>(self)->TouchTarget(e, flags); }, this);
  EndTouches();
}

void DamagingArea::BeginTouches(f32 frameSeconds) {
  for (Target& t : m_targets) {
    t.stale = 1;
    // TouchTarget combines this bit with AND, so it has to start at 1: it stays set only if every
    // touch of this round carries the flag. contactB is combined with OR and is not reset here, so
    // it holds for as long as the entry lives.
    t.contactA = 1;
    t.cooldown -= frameSeconds;
  }
}

void DamagingArea::EndTouches() {
  // Compacts in place: `kept` does not pass `i`, so no entry is overwritten before it has been
  // read. Of three entries with the middle one stale, the third moves to the second place and the
  // list shrinks to two.
  u32 kept = 0;
  for (u32 i = 0; i < m_targets.Size(); ++i)
    if (m_targets[i].stale == 0) m_targets[kept++] = m_targets[i];
  while (m_targets.Size() > kept) m_targets.PopBack();
}

// The same entity may be touched more than once in a round; repeats fold into its one entry, so it
// gets one tick and not one per touch.
void DamagingArea::TouchTarget(EngineEntity* entity, u32 objectFlags) {
  if (!entity) return;
  const u8 a = (objectFlags & kContactFlagA) != 0 ? 1 : 0;
  const u8 b = (objectFlags & kContactFlagB) != 0 ? 1 : 0;
  bool found = false;
  for (Target& t : m_targets) {
    if (t.handle != entity->Handle()) continue;
    t.stale = 0;
    t.contactA &= a;
    t.contactB |= b;
    found = true;
    break;
  }
  if (!found) {
    // A new entry is not stale and has no cooldown, so it survives EndTouches and is due in the
    // same think.
    Target t;
    t.contactA = a;
    t.contactB = b;
    t.handle = entity->Handle();
    m_targets.PushBack(t);
  }
  // A part that takes no damage of its own passes the area on to its car.
  const DamagingAreaServices& s = GetDamagingAreaServices();
  // The part keeps its own entry for heat and the spell. Its car is touched with no flags, which
  // clears the car's contactA, and several parts of one car share a single entry.
  if ((entity->m_setupFlags & kEntityDamageable) == 0 && s.isCarPart && s.carOfPart && s.isCarPart(*entity))
    if (EngineEntity* car = s.carOfPart(*entity)) TouchTarget(car, 0);
}

void DamagingArea::ApplyDamage() {
  // Built once, since only the target and its contact bits differ between the ticks of a round.
  const AreaTicks::Tick tick = AreaTicks::TickOf(*this, m_ownerHandle);
  // The removal test is repeated each round because a tick can end the area itself.
  for (u32 i = 0; i < m_targets.Size() && !IsRemoved(); ++i) {
    Target& t = m_targets[i];
    if (t.cooldown > 0.0f) continue;
    EngineEntity* target = EntityIdTable::Get(t.handle);
    // A target that is gone or on its way out is passed over without spending its cooldown.
    if (!target || !target->IsA(BaseEntity::s_class) || target->IsRemoved()) continue;
    // The overshoot carries over to keep the average at one tick per 0.5 s: a cooldown of -0.02
    // becomes 0.48. After a long frame -0.7 becomes 0, so the target is due again in the next
    // think but older missed ticks are dropped. It is set before the tick, which runs outside
    // code.
    t.cooldown = std::max(t.cooldown + kTickSeconds, 0.0f);
    AreaTicks::ApplyTick(tick, *target, t.contactA != 0, t.contactB != 0);
    WorldEntityTally::CountActed(WorldEntityTally::Kind::DamagingArea, tick.damage);
  }
}

void DamagingArea::Remove() {
  // A second call returns here, so effects are given back and the base removal runs only once.
  if (IsRemoved()) return;
  const DamagingAreaServices& s = GetDamagingAreaServices();
  for (u32 i = 0; i < 4; ++i) {
    // A quadrant can be marked as placed and still have no effect, when its ray found no ground or
    // no service was set, so the id is tested too.
    if ((m_placedQuadrants & (1u << i)) && m_groundEffects[i] != AreaTicks::kNoWorkSpot && s.removeWorkSpot)
      s.removeWorkSpot(m_groundEffects[i]);
    m_groundEffects[i] = AreaTicks::kNoWorkSpot;
  }
  m_placedQuadrants = 0;
  StopChannelSounds(AreaTicks::kWorkSoundChannel);
  BaseEntity::Remove();
}

// The base state goes first and ReadNetState must follow the same order. Only the scales are in
// this record; radius and damage come from the definition in Spawn.
void DamagingArea::WriteNetState(const SnapshotContext& context, BitStreamDelta& s) {
  WorldEntityTally::CountWritten(WorldEntityTally::Kind::DamagingArea);
  BaseEntity::WriteNetState(context, s);
  DamagingAreaNetRecord r;
  r.colourVariant = colourVariant;
  r.playerIndex = GetEntityPlayerIndex(this);
  r.relationshipGroup = RelationshipGroup();
  r.damageScale = damageScale;
  r.radiusScale = radiusScale;
  WriteDamagingAreaNetRecord(s, r);
}

bool DamagingArea::ReadNetState(const SnapshotContext& context, BitStreamDelta& s) {
  if (!BaseEntity::ReadNetState(context, s)) return false;
  DamagingAreaNetRecord r;
  // Read into a local record first, so a refused one leaves this class's values as they were. The
  // base entity's part has been applied by then.
  if (!ReadDamagingAreaNetRecord(s, r)) return false;
  colourVariant = r.colourVariant;
  PlayerIndexComponent::SetPlayerIndex(this, r.playerIndex);
  SetRelationshipGroup(r.relationshipGroup);
  damageScale = r.damageScale;
  radiusScale = r.radiusScale;
  WorldEntityTally::CountReplicated(WorldEntityTally::Kind::DamagingArea);
  return true;
}

// Returns null when there is no world, no ground, no usable frame or no entity. Owner, damage
// source, group and player are set only after creation, so Spawn cannot count on them.
BaseEntity* SpawnAreaOnGround(const EntityDef& def, const Vec3& point, EngineEntity& spawner, EntityHandle owner) {
  using namespace damagingarea;
  PhysicsQueryWorld* world = ShotQueryWorld();
  EntityWorld* entities = spawner.World();
  if (!world || !entities || !point.IsValid()) return nullptr;
  // Without this filter the ray could stop on the spawner and put the area on top of it.
  IgnoreSpawner filter(&spawner);
  TraceHit hit;
  Physics::TraceLine(hit, *world, point + Vec3(0.0f, kGroundProbeUp, 0.0f), point - Vec3(0.0f, kGroundProbeDepth, 0.0f),
                     &filter, DamagingArea::kGroundMask, spawner.m_layerMask);
  if (hit.fraction >= 1.0f || !hit.point.IsValid()) return nullptr;
  // The ground's normal is normalised here (straight up when it degenerates) rather than trusted.
  Vec3 n = hit.normal;
  n = n.IsValid() && n.LengthSq() > 1e-12f ? n.Normalized() : Vec3(0.0f, 1.0f, 0.0f);
  // At right angles to n, being the cross product of (1, 1, 1) and n. For n straight up it is (-1,
  // 0, 1). It vanishes when n points along (1, 1, 1), and the next line then takes another
  // perpendicular, (n.z, 0, -n.x), which is not zero there.
  Vec3 side(n.z - n.y, n.x - n.z, n.y - n.x);
  if (side.LengthSq() < 1e-5f) side = Vec3(n.z, 0.0f, -n.x);
  side = side.LengthSq() > 1e-12f ? side.Normalized() : Vec3();
  Vec3 third = Cross(side, n);
  third = third.LengthSq() > 1e-12f ? third.Normalized() : Vec3();
  // A zero axis cannot make a rotation, so nothing is spawned.
  if (side.LengthSq() == 0.0f || third.LengthSq() == 0.0f) return nullptr;
  Transform at = Transform::Identity();
  at.position = hit.point;
  at.rotation = Quat::FromRows(side, n, third).Normalized();
  // The spawner's scale also stretches the quadrant offsets and the size of the ground effects.
  at.scale = spawner.GetTransform().scale;
  if (!at.rotation.IsUnit()) return nullptr;
  // A definition without a class of its own makes a plain DamagingArea.
  const ClassDescriptor* cls = def.classRecord ? def.classRecord : &DamagingArea::s_class;
  EngineEntity* e = entities->Container().CreateEntity(&def, *cls, Guid(), 0, spawner.m_layerMask, nullptr, at, 0,
                                                       nullptr, false);
  if (!e || e->IsRemoved() || !e->IsA(BaseEntity::s_class)) return nullptr;
  auto* area = static_cast<BaseEntity*>(e);
  // Each family has its own SetOwner, so the area is cast to the matching class before the call.
  if (area->IsA(DamagingArea::s_class)) static_cast<DamagingArea*>(area)->SetOwner(owner);
  if (area->IsA(SpreadingArea::s_class)) static_cast<SpreadingArea*>(area)->SetOwner(owner);
  // Copied only when the new area has a place for a damage source.
  if (DamageSourceComponentType::StorageOf(area))
    DamageSourceComponent::SetDamageSource(area, DamageSourceComponent::GetDamageSource(&spawner));
  // A spawner that is not a base entity has no group to pass on, and the area keeps its own.
  if (spawner.IsA(BaseEntity::s_class))
    area->SetRelationshipGroup(static_cast<BaseEntity&>(spawner).RelationshipGroup());
  PlayerIndexComponent::SetPlayerIndex(area, GetEntityPlayerIndex(&spawner));
  return area;
}

BaseEntity* SpawnBurningAreaFromDef(const Vec3& point, EngineEntity& spawner, EntityHandle owner) {
  using namespace damagingarea;
  const char* name = Text(DefTable(spawner), "burning_area_def");
  // No name means that the spawner leaves no burning area, which is not an error and is not
  // logged.
  if (!*name) return nullptr;
  const EntityDefTable* defs = EntityDefTable::Get();
  const EntityDef* def = defs ? defs->Find(NameTable::Intern(StringView(name))) : nullptr;
  // A definition without a class fails here, so the plain DamagingArea that SpawnAreaOnGround
  // falls back on is not reached by this route.
  if (!def ||
      !(ClassIs(def->classRecord, BurningArea::s_class) || ClassIs(def->classRecord, SpreadingFireArea::s_class))) {
    CORE_LOG(LOG_ERROR, "%s: wrong burning_area_def='%s'", DefName(spawner), name);
    return nullptr;
  }
  return SpawnAreaOnGround(*def, point, spawner, owner);
}
