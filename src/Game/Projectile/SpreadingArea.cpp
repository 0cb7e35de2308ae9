/*
 * Grows a cluster of damage spheres and deals timed ticks to whoever stands in them. On the
 * authority a think may raise spreadCount, then places at most one sphere, rebuilds the target
 * list from the spheres, deals the ticks that are due and last checks the expiry. A replica takes
 * spreadCount and the scales from the net state, and its think runs the growth, the work sound and
 * the debug drawing but no damage. The two target lists work as a pair: the new one is filled
 * while the old one still holds the cooldowns.
 */
#include "Game/Projectile/SpreadingArea.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Game/Projectile/Services/ProjectileFeedback.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Projectile/ShotTally.h"

DURN_RTTI_CLASS(SpreadingArea, BaseEntity);
DURN_RTTI_CLASS(SpreadingFireArea, SpreadingArea);
DURN_RTTI_CLASS(SpreadingFrostArea, SpreadingArea);

namespace spreadingarea {
constexpr u32 kSpreadCountBits = 3;
constexpr u32 kContactFlagA = DamagingArea::kContactFlagA;
const Vec3 kUp(0.0f, 1.0f, 0.0f);
// Growth directions of steps 1..6: opposite pairs 60 degrees apart.
const Vec3 kDirections[6] = {Vec3(1.0f, 0.0f, 0.0f),        Vec3(-1.0f, 0.0f, 0.0f),
                             Vec3(0.5f, 0.0f, 0.8660254f),  Vec3(-0.5f, 0.0f, -0.8660254f),
                             Vec3(-0.5f, 0.0f, 0.8660254f), Vec3(0.5f, 0.0f, -0.8660254f)};

// NaN and infinity give the fallback too, so the clamps in Spawn work on finite numbers.
f32 Key(const ScriptTable* t, const char* key, f32 fallback) {
  f32 v = fallback;
  if (t) t->GetFloat(key, v);
  return std::isfinite(v) ? v : fallback;
}
// Gives an empty string instead of null, so Spawn may read the first character unchecked.
const char* Text(const ScriptTable* t, const char* key) {
  const char* v = nullptr;
  return t && t->GetString(key, v) && v ? v : "";
}
}  // namespace spreadingarea

// The fields are read into locals first and `out` is written after the checks, so a refused record
// leaves the caller's values as they were.
bool ReadSpreadingAreaNetRecord(BitStreamDelta& s, SpreadingAreaNetRecord& out) {
  using namespace spreadingarea;
  const u32 count = s.ReadBits(kSpreadCountBits);
  const f32 radiusScale = s.ReadFloat();
  const bool colour = s.ReadBool();
  const u32 player = s.ReadVarUInt32();
  const u32 group = s.ReadUInt32();
  const f32 damageScale = s.ReadFloat();
  DamagingAreaNetRecord values;
  if (s.failed || !AreaTicks::AcceptNetValues(s, "SpreadingArea", player, group, damageScale, radiusScale, values))
    return false;
  // Three bits hold 0 to 7, which is just the growth limit; the clamp starts to matter if one of
  // the two constants changes.
  out.spreadCount = std::min(count, SpreadingArea::kMaxSpreadCount);
  out.radiusScale = values.radiusScale;
  out.colourVariant = colour;
  out.playerIndex = values.playerIndex;
  out.relationshipGroup = values.relationshipGroup;
  out.damageScale = values.damageScale;
  return true;
}

void WriteSpreadingAreaNetRecord(BitStreamDelta& s, const SpreadingAreaNetRecord& r) {
  s.WriteBits(std::min(r.spreadCount, SpreadingArea::kMaxSpreadCount), spreadingarea::kSpreadCountBits);
  s.WriteFloat(r.radiusScale);
  s.WriteBool(r.colourVariant);
  // The shift lets an unsigned number carry "no player": -1 goes out as 0 and player 4 as 5.
  s.WriteVarUInt32(static_cast<u32>(r.playerIndex + 1));
  s.WriteUInt32(static_cast<u32>(r.relationshipGroup));
  s.WriteFloat(r.damageScale);
}

SpreadingArea::SpreadingArea() { SetThinkEnabled(true); }

void SpreadingArea::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  using namespace spreadingarea;
  BaseEntity::Spawn(transform, defTable, xmlNode);
  damage = Key(defTable, "damage", 0.0f);
  calcinationIncrement = Key(defTable, "calcination_inc", 0.0f);
  height = std::max(Key(defTable, "height", 2.0f), 0.0f);
  spreadTime = std::max(Key(defTable, "spread_time", 0.0f), 0.0f);
  raycastStartHeight = std::max(Key(defTable, "raycast_start_height", 0.2f), 0.0f);
  raycastLength = std::max(Key(defTable, "raycast_length", 6.0f), 0.0f);
  f32 life = 0.0f;
  const bool expires = defTable && defTable->GetFloat("life_time", life) && std::isfinite(life);
  // A life of 10 s read at game time 100 gives an expiry of 110. Without a finite life_time the 0
  // stands for an area that does not expire.
  expiryTime = expires ? g_FrameTimer.gameTime + life : 0.0;
  const char* spellName = Text(defTable, "spell");
  spell = *spellName ? NameTable::Intern(StringView(spellName)) : 0;
  m_workSoundRangeSq = AreaTicks::WorkSoundRangeSq(defTable);
  SetThinkEnabled(true);
  if (!IsReplica()) ++ShotActionTally().spreadingAreas;
}

f32 SpreadingArea::EffectiveRadius() const { return height * radiusScale * GetTransform().scale.y; }

void SpreadingArea::ExtendLifeTime(f32 seconds) {
  const f64 now = g_FrameTimer.gameTime;
  // Written as a negated test so that NaN is turned away along with zero and negative times.
  if (!(seconds > 0.0f) || expiryTime == 0.0 || expiryTime <= now) return;
  // This comes to the old expiry plus `seconds`: at time 100 with expiry 110, adding 5 leaves 10 +
  // 5 s, so 115.
  expiryTime = now + (expiryTime - now) + seconds;
}

namespace spreadingdebug {
// The variable is looked up once. If it is not registered by the first call, the answer stays
// false for the rest of the run.
bool On() {
  static const CVar* debugWeapons = CVar::Find(StringView("cl_debugWeapons"));
  return debugWeapons && debugWeapons->Int() != 0;
}
// A ray of the growth, drawn as a red arrow for the frame.
void Ray(const Vec3& from, const Vec3& to) {
  const ProjectileFeedback& f = GetProjectileFeedback();
  if (On() && f.debugTimedArrow) f.debugTimedArrow(from, to, 0xFFFF0000u, 0.0f);
}
}  // namespace spreadingdebug

// nextSpreadTime starts at 0, so the authority's first think takes a step at once unless it was
// set beforehand. With a spread_time of 2 s and a first think at 100, the seven steps fall due at
// 100, 102 and so on up to 112.
void SpreadingArea::Think() {
  const f64 now = g_FrameTimer.gameTime;
  if (!IsReplica() && spreadCount < kMaxSpreadCount && now >= nextSpreadTime) {
    ++spreadCount;
    // Counted from now and not from the time due, so a late think pushes the later steps back and
    // two steps do not fall into one think.
    nextSpreadTime = now + spreadTime;
  }
  if (!IsRemoved()) {
    AreaTicks::UpdateWorkSound(*this, m_workSoundRangeSq);
    Grow();
  }
  if (!IsReplica() && !IsRemoved()) {
    CollectTargets();
    ApplyDamage(g_FrameTimer.gameDelta);
    // Checked after the damage, so ticks that are due in the last frame are still dealt.
    if (expiryTime != 0.0 && g_FrameTimer.gameTime >= expiryTime) Remove();
  }
  if (IsRemoved() || !spreadingdebug::On()) return;
  // Each sphere's reach and what it deals a second.
  const ProjectileFeedback& f = GetProjectileFeedback();
  const f32 r = EffectiveRadius();
  char text[64];
  std::snprintf(text, sizeof(text), "Damage/Radius: %.2f/%.2f", static_cast<double>(damage * damageScale),
                static_cast<double>(r));
  for (const SpreadPoint& p : m_points) {
    if (f.debugTimedSphere) f.debugTimedSphere(p.position, r, 0xFFFF4F4Fu, 0.0f);
    if (f.debugTimedText) f.debugTimedText(p.position + Vec3(0.0f, r + 1.0f, 0.0f), 0xFFFFFFFFu, text, 0.0f);
  }
}

void SpreadingArea::Grow() {
  using namespace spreadingarea;
  // Acts when the count is ahead and takes one step a call: a replica that first hears of a count
  // of 7 needs seven thinks to catch up.
  if (IsRemoved() || placedCount >= spreadCount) return;
  if (m_points.Empty()) {
    AddSpreadPoint(GetTransform().position, GetTransform().rotation.Rotate(kUp));
  } else if (placedCount >= 1 && placedCount <= 6) {
    const Vec3 first = m_points[0].position;
    // A ceiling above the first point lowers where the outward ray starts.
    const Vec3 ceilingFrom = first + kUp * kCeilingProbeStart;
    const Vec3 ceilingTo = first + kUp * (kCeilingProbeStart + raycastStartHeight);
    // The probe's end stands as the start of the outward ray unless a ceiling is met. With the
    // default raycast_start_height of 0.2 the probe runs from 0.2 to 0.4 above the first point.
    Vec3 start = ceilingTo;
    AreaTicks::GroundRay(*this, ceilingFrom, ceilingTo, &start, nullptr);
    spreadingdebug::Ray(ceilingFrom, ceilingTo);
    // The new centre lies one diameter out, so spheres on level ground just touch. With height 2,
    // radius scale 1.5 and Y scale 1 the radius is 3 and the distance 6. Step 1 uses direction 0,
    // step 6 direction 5.
    const Vec3 out = start + kDirections[placedCount - 1] * (2.0f * height * radiusScale * GetTransform().scale.y);
    spreadingdebug::Ray(start, out);
    spreadingdebug::Ray(out, out - kUp * raycastLength);
    // A wall in the way places nothing; else the sphere sits on the ground below the outer point.
    Vec3 ground, normal;
    // The outward ray asks just whether something is in the way, hence the null outputs; the
    // downward ray is cast when the path is free.
    if (!AreaTicks::GroundRay(*this, start, out, nullptr, nullptr) &&
        AreaTicks::GroundRay(*this, out, out - kUp * raycastLength, &ground, &normal))
      AddSpreadPoint(ground, normal);
  }
  // Raised even when no sphere was placed, because the count picks the direction. Otherwise a
  // blocked direction would be tried again at each think and the later ones would not be reached.
  ++placedCount;
}

void SpreadingArea::AddSpreadPoint(const Vec3& position, const Vec3& normal) {
  SpreadPoint point;
  point.position = position;
  point.normal = normal;
  const DamagingAreaServices& s = GetDamagingAreaServices();
  const f32 size = GetTransform().scale.y;
  // Without the service the point keeps kNoWorkSpot, which Remove tests before it takes an effect
  // away.
  if (s.addWorkSpot)
    point.effectId =
        s.addWorkSpot(*this, position, normal, EffectiveRadius(), static_cast<i32>(EffectKind()), colourVariant, size);
  m_points.PushBack(point);
  if (!IsReplica()) ++ShotActionTally().spreadPoints;
  if (const ProjectileFeedback& f = GetProjectileFeedback(); spreadingdebug::On() && f.debugTimedLine)
    f.debugTimedLine(position, position + normal, 0xFFFFFFFFu, 0.0f);
}

void SpreadingArea::CollectTargets() {
  // m_targets must keep last frame's entries until the queries are done, since AddTarget copies
  // the cooldowns from there; the swap therefore comes last.
  m_nextTargets.Clear();
  const f32 r = EffectiveRadius();
  for (const SpreadPoint& p : m_points)
    AreaTicks::QueryTargets(
        *this, m_ownerHandle, p.position, r,
        [](void* self, EngineEntity* e, u32 flags) { static_cast<SpreadingArea*>(self)->AddTarget(e, flags); }, this);
  // Who left every sphere loses its cooldown with its entry.
  std::swap(m_targets, m_nextTargets);
  m_nextTargets.Clear();
}

void SpreadingArea::AddTarget(EngineEntity* entity, u32 objectFlags) {
  if (!entity) return;
  const u8 a = (objectFlags & spreadingarea::kContactFlagA) != 0 ? 1 : 0;
  const EntityHandle handle = entity->Handle();
  bool found = false;
  for (Target& t : m_nextTargets)
    if (t.handle == handle) {
      // The flag survives only if every contact with this entity carried it: one contact without
      // it clears it for the frame.
      t.contactA &= a;
      found = true;
      break;
    }
  if (!found) {
    Target t;
    t.handle = handle;
    t.contactA = a;
    // Someone already inside keeps the running cooldown. Without this copy an entry would start at
    // 0 each frame and be hit each frame; a newcomer does start at 0 and is hit at once.
    for (const Target& old : m_targets)
      if (old.handle == handle) {
        t.cooldown = old.cooldown;
        break;
      }
    m_nextTargets.PushBack(t);
  }
  // A part that takes no damage of its own passes the area on to its car.
  const DamagingAreaServices& s = GetDamagingAreaServices();
  // Several such parts of one car end in the car's single entry, so the car takes one tick however
  // many of them touch. The part stays on the list as well, and the 0 passed on clears contactA
  // for the car.
  if ((entity->m_setupFlags & kEntityDamageable) == 0 && s.isCarPart && s.carOfPart && s.isCarPart(*entity))
    if (EngineEntity* car = s.carOfPart(*entity); car && car != entity) AddTarget(car, 0);
}

void SpreadingArea::ApplyDamage(f32 frameSeconds) {
  AreaTicks::Tick tick = AreaTicks::TickOf(*this, m_ownerHandle);
  tick.direction = spreadingarea::kUp;
  tick.positionAtTarget = true;
  for (u32 i = 0; i < m_targets.Size(); ++i) {
    Target& t = m_targets[i];
    // A tick can lead to the area's own removal; the entries after it then just count down.
    if (t.cooldown <= 0.0f && !IsRemoved()) {
      EngineEntity* target = EntityIdTable::Get(t.handle);
      if (target && target->IsA(BaseEntity::s_class) && !target->IsRemoved()) {
        // The overshoot is carried over to hold the average rate: a cooldown of -0.01 becomes 0.49
        // with a 0.5 s tick. After a long stall, say -0.7, it becomes 0, so missed ticks are
        // dropped and not dealt in a burst.
        t.cooldown = std::max(t.cooldown + kTickSeconds, 0.0f);
        AreaTicks::ApplyTick(tick, *target, t.contactA != 0, false);
        ++ShotActionTally().spreadTicks;
      }
    }
    t.cooldown -= frameSeconds;
  }
}

// The early return keeps a second call from giving back the effects and stopping the sounds again.
// The effect ids need the points, so they are released before the base class removes the entity.
void SpreadingArea::Remove() {
  if (IsRemoved()) return;
  const DamagingAreaServices& s = GetDamagingAreaServices();
  for (SpreadPoint& p : m_points) {
    if (p.effectId != AreaTicks::kNoWorkSpot && s.removeWorkSpot) s.removeWorkSpot(p.effectId);
    p.effectId = AreaTicks::kNoWorkSpot;
  }
  StopChannelSounds(AreaTicks::kWorkSoundChannel);
  BaseEntity::Remove();
}

void SpreadingArea::WriteNetState(const SnapshotContext& context, BitStreamDelta& s) {
  BaseEntity::WriteNetState(context, s);
  SpreadingAreaNetRecord r;
  r.spreadCount = spreadCount;
  r.radiusScale = radiusScale;
  r.colourVariant = colourVariant;
  r.playerIndex = GetEntityPlayerIndex(this);
  r.relationshipGroup = RelationshipGroup();
  r.damageScale = damageScale;
  WriteSpreadingAreaNetRecord(s, r);
}

// Reads in the order WriteNetState writes, base state first. spreadCount is merely stored here:
// the spheres themselves appear in later thinks through Grow.
bool SpreadingArea::ReadNetState(const SnapshotContext& context, BitStreamDelta& s) {
  if (!BaseEntity::ReadNetState(context, s)) return false;
  SpreadingAreaNetRecord r;
  if (!ReadSpreadingAreaNetRecord(s, r)) return false;
  spreadCount = r.spreadCount;
  radiusScale = r.radiusScale;
  colourVariant = r.colourVariant;
  PlayerIndexComponent::SetPlayerIndex(this, r.playerIndex);
  SetRelationshipGroup(r.relationshipGroup);
  damageScale = r.damageScale;
  return true;
}

namespace spreadingarea {
u32 StatusBitOfKind(u32 kind) { return kind == 1 ? 4u : kind == 2 ? 8u : 0u; }

// A radius of 0 or less holds nothing, not even a point at the centre. Comparing squares saves the
// root: a distance of 3 lies within radius 3, as 9 <= 9.
bool Within(const Vec3& at, const Vec3& centre, f32 radius) {
  const Vec3 d = at - centre;
  return radius > 0.0f && Dot(d, d) <= radius * radius;
}
}  // namespace spreadingarea

// Either list may be null and is then skipped. Both families share one numbering of effect kinds,
// so a fire area of either one sets the same bit.
u32 AreaStatusBitsOf(const EngineEntity& car, const Vector<EngineEntity*>* damaging,
                     const Vector<EngineEntity*>* spreading) {
  using namespace spreadingarea;
  const Vec3 at = car.GetTransform().position;
  const EntityHandle self = car.Handle();
  u32 bits = 0;
  if (damaging)
    for (EngineEntity* e : *damaging) {
      if (!e || e->IsRemoved() || !e->IsA(DamagingArea::s_class)) continue;
      const DamagingArea& a = *static_cast<const DamagingArea*>(e);
      const u32 bit = StatusBitOfKind(a.EffectKind());
      // Once a bit is set, further areas of that kind cannot change the result, so their distance
      // and target tests are skipped.
      if (!bit || (bits & bit)) continue;
      bool inside = Within(at, a.GetTransform().position, a.EffectiveRadius());
      for (const DamagingArea::Target& t : a.Targets()) inside = inside || t.handle == self;
      if (inside) bits |= bit;
    }
  if (spreading)
    for (EngineEntity* e : *spreading) {
      if (!e || e->IsRemoved() || !e->IsA(SpreadingArea::s_class)) continue;
      const SpreadingArea& a = *static_cast<const SpreadingArea*>(e);
      const u32 bit = StatusBitOfKind(a.EffectKind());
      if (!bit || (bits & bit)) continue;
      // Think does not fill a replica's target list, so there the answer rests on the car's
      // position; on the authority a car whose centre is outside can still count through its
      // listed handle.
      bool inside = false;
      const f32 r = a.EffectiveRadius();
      for (const SpreadingArea::SpreadPoint& p : a.SpreadPoints()) inside = inside || Within(at, p.position, r);
      for (const SpreadingArea::Target& t : a.Targets()) inside = inside || t.handle == self;
      if (inside) bits |= bit;
    }
  return bits;
}
