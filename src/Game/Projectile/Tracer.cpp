/*
 * Works out a shot's flight once at spawn, then replays it from the clock. SpawnTracer filters the
 * shot, picks a parked or new entity and stores its start, velocity, duration and end time; Think
 * derives the position from those and the game time, so step errors do not add up. Pooling depends
 * on CacheDefaultDef having run, because the cached name and effect decide which shots may reuse
 * an entity. The pool holds plain pointers, so Remove must take an entity out as it dies. The
 * laser path instead advances its beam by the frame delta and ends when the beam does.
 */
#include "Game/Projectile/Tracer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Matrix4.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Engine/Entity/BeamEffectEntity.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"

DURN_RTTI_CLASS_RECYCLED(Tracer, BaseEntity, "Tracer");
DURN_RTTI_CLASS_NAMED(LaserBeam, BaseEntity, "LaserBeam");

namespace tracer {
Vector<Tracer*> s_pool;
char s_defaultName[Tracer::kMaxCachedText + 1] = {};
char s_defaultEffect[Tracer::kMaxCachedText + 1] = {};

// Folds a missing table, a missing key and an empty string into one null, so callers need a single
// test before using the text.
const char* Text(const ScriptTable* t, const char* key) {
  const char* v = nullptr;
  return t && t->IsTable() && t->GetString(key, v) && v && *v ? v : nullptr;
}
// `out` needs room for kMaxCachedText + 1 characters: longer text is cut at 260 and still
// terminated. Null gives an empty string.
void CopyCut(char* out, const char* text) {
  const size_t n = text ? std::min(std::strlen(text), size_t(Tracer::kMaxCachedText)) : 0;
  if (n) std::memcpy(out, text, n);
  out[n] = '\0';
}
Vec4 Point(const Vec3& v) { return Vec4(v.x, v.y, v.z, 1.0f); }
const EntityDef* FindDef(const char* name) {
  const EntityDefTable* defs = EntityDefTable::Get();
  return defs ? defs->Find(NameTable::Intern(StringView(name))) : nullptr;
}
f32 MaxViewDistance() {
  const CVar* v = CVar::Find(StringView("Entity.MaxViewDist"));
  return v ? v->Float() : 1000.0f;
}
// A rotation looking along `u` (its forward axis -z), world up as reference.
Quat LookAlong(const Vec3& u) {
  const Matrix4 m = Matrix4::FromDirection(u);
  return Quat::FromMatrix(m).Normalized();
}
}  // namespace tracer

TracerViewHooks& TracerViews() {
  static TracerViewHooks hooks;
  return hooks;
}

Tracer::Tracer() {
  SetClass(&s_class);
  SetThinkEnabled(false);
}

// Without the definition both strings become empty, and the empty name turns pooling off in
// SpawnTracer.
void Tracer::CacheDefaultDef() {
  using namespace tracer;
  const EntityDef* def = FindDef("Tracer");
  CopyCut(s_defaultName, def ? NameTable::GetText(def->nameId) : nullptr);
  CopyCut(s_defaultEffect, def ? Text(def->scriptTable, "effect") : nullptr);
}
void CollectShotEffects(PreservedAssetSet& set, const ScriptTable& table) {
  static constexpr const char* kEffectKeys[] = {
      "blast_effect",     "blast_perk_effect",        "detonation_effect", "effect",
      "fixed_blast_effect", "harpoon_beam",           "hit_effect",        "laser_tracer_instant_beam",
      "perk_effect",      "perk_effect_2",            "perk_effect_3",     "perk_tracer_beam",
      "perk_tracer_instant_beam", "projectile_beam",  "tracer_beam",       "tracer_instant_beam",
      "tracer_short_beam"};
  if (!table.IsValid()) return;
  const char* name = nullptr;
  // `name` carries over between keys but is read only after a successful GetString, so an absent
  // key cannot add the previous effect again.
  for (const char* key : kEffectKeys)
    if (table.GetString(key, name) && name && *name) set.AddEffect(NameTable::Intern(StringView(name)));
}

void Tracer::CollectResources(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element) {
  // The comparison with CollectResources prevents endless recursion should the lookup for
  // BaseEntity yield this same handler.
  if (PrecacheHandler base = PrecacheHandlerTable::Find(&BaseEntity::s_class); base && base != &CollectResources)
    base(set, def, element);
  if (def.scriptTable) CollectShotEffects(set, *def.scriptTable);
}

const char* Tracer::DefaultDefName() { return tracer::s_defaultName; }
const char* Tracer::DefaultEffect() { return tracer::s_defaultEffect; }
u32 Tracer::PoolCount() { return tracer::s_pool.Size(); }
Tracer* Tracer::PoolAt(u32 i) { return i < tracer::s_pool.Size() ? tracer::s_pool[i] : nullptr; }
// Forgets the pointers without removing the entities. A tracer still in flight then fails InPool
// and removes itself when its flight ends.
void Tracer::ClearPool() { tracer::s_pool.Clear(); }

bool Tracer::InPool() const {
  for (const Tracer* t : tracer::s_pool)
    if (t == this) return true;
  return false;
}

f32 TracerSpeed(const EntityDef& def) {
  f32 speed = Tracer::kDefaultSpeed;
  if (def.scriptTable && def.scriptTable->IsTable()) def.scriptTable->GetFloat("tracer_speed", speed);
  // Must precede the clamp: NaN compares false with both bounds and would pass through it. The
  // lower bound keeps SpawnTracer's divisions by speed away from zero; 10 becomes 50 and 5000
  // becomes 2000.
  if (!std::isfinite(speed)) speed = Tracer::kDefaultSpeed;
  return std::clamp(speed, Tracer::kMinSpeed, Tracer::kMaxSpeed);
}

void Tracer::Think() {
  const f64 now = g_FrameTimer.gameTime;
  const f32 remaining = static_cast<f32>(endTime - now);
  // Holding `remaining` at 0 makes the last step land exactly at the end of the flight, however
  // late the frame comes.
  const f32 elapsed = flightDuration - std::max(remaining, 0.0f);
  const Vec3 position = startPosition + velocity * elapsed;
  if (auto* b = static_cast<BeamEffectEntity*>(EntityIdTable::Get(beam)); b && b->IsA(BeamEffectEntity::s_class)) {
    b->m_startOffset = tracer::Point(position);
    b->PushEndpoints();
    b->SetParam(0, flightDuration > 0.0f ? elapsed / flightDuration : 1.0f);
  }
  if (remaining >= 0.0f) {
    Transform t = GetTransform();
    t.position = position;
    SetTransform(t);
    return;
  }
  // The beam may outlive the tracer: it is told to end by itself and its handle is dropped. With
  // the handle kept, the Remove call below would destroy it at once.
  if (auto* b = static_cast<BeamEffectEntity*>(EntityIdTable::Get(beam)); b && b->IsA(BeamEffectEntity::s_class))
    b->KillWhenFinished();
  beam = kNoEntityHandle;
  if (!InPool()) {
    Remove();
    return;
  }
  // A pooled tracer is parked, not destroyed. Clearing `flying` is what lets SpawnTracer take it
  // again.
  SetHidden(true);
  SetThinkEnabled(false);
  flying = false;
}

void Tracer::Remove() {
  if (IsRemoved()) return;
  if (EngineEntity* b = EntityIdTable::Get(beam)) b->Remove();
  beam = kNoEntityHandle;
  BaseEntity::Remove();
  Vector<Tracer*>& pool = tracer::s_pool;
  // The last entry fills the gap, as the pool's order carries no meaning. Leaving the pointer in
  // would have SpawnTracer's search read a dead entity.
  for (u32 i = 0; i < pool.Size(); ++i) {
    if (pool[i] != this) continue;
    pool[i] = pool.Back();
    pool.PopBack();
    break;
  }
}

Tracer* SpawnTracer(EntityWorld& world, u32 layerMask, const Vec3& from, const Vec3& to, const EntityDef& def,
                    bool perk) {
  using namespace tracer;
  const TracerViewHooks& views = TracerViews();
  if (views.boxSeen && !views.boxSeen(world, from, to)) return nullptr;
  if (views.nearCamera && !views.nearCamera(world, from, to, MaxViewDistance())) return nullptr;
  if (!from.IsValid() || !to.IsValid()) return nullptr;
  const ScriptTable* keys = def.scriptTable;
  const f32 speed = TracerSpeed(def);
  const f32 length = Distance(from, to);
  const f32 flight = length / speed;
  // A flight under one and a half frames would hardly be seen moving. At 60 frames per second that
  // is 0.025 s, or 10 units at the default speed of 400.
  if (flight < 1.5f * g_FrameTimer.gameDelta) {
    if (const char* shortBeam = Text(keys, "tracer_short_beam"))
      BeamEffectEntity::Spawn(NameTable::Intern(StringView(shortBeam)), world, layerMask, Point(to), Point(from), 0);
    return nullptr;
  }
  // A tracer of the default look comes from the pool; any other is made for this flight.
  const char* effect = Text(keys, "effect");
  // Both name and effect must match the cache, since a pooled entity keeps its flight effect
  // between shots. Names or effects longer than 260 characters never match their cut copies and so
  // are not pooled.
  const bool defaultLook = s_defaultName[0] && std::strcmp(NameTable::GetText(def.nameId), s_defaultName) == 0 &&
                           std::strcmp(effect ? effect : "", s_defaultEffect) == 0;
  Tracer* t = nullptr;
  if (defaultLook)
    for (Tracer* p : s_pool)
      if (!p->flying && !p->IsRemoved() && p->World() == &world) {
        t = p;
        break;
      }
  if (!t) {
    EngineEntity* e = world.Container().CreateEntity(&def, Tracer::s_class, Guid(), 0, layerMask, nullptr,
                                                     Transform::Identity(), 0, nullptr, false);
    if (!e || e->IsRemoved() || !e->IsA(Tracer::s_class)) return nullptr;
    t = static_cast<Tracer*>(e);
    // Once the pool has 32 entries, a further default tracer is a one-off that removes itself when
    // it lands.
    if (defaultLook && s_pool.Size() < Tracer::kPoolSize) s_pool.PushBack(t);
  }
  // The flight effect: played again when it exists, else made from "effect".
  if (EffectEntity* fx = EffectEntity::FromHandle(t->flightEffect)) {
    fx->Restart(false);
  } else if (effect) {
    if (EffectEntity* made = EffectEntity::Spawn(NameTable::Intern(StringView(effect)), world, layerMask, false, t)) {
      t->flightEffect = made->Handle();
      made->Play();
    }
  }
  const f32 body = std::max(t->m_localBoundsMax.z - t->m_localBoundsMin.z, 0.0f);
  // A pooled tracer stays available because `flying` is still false. A one-off must go here, since
  // its thinking is still off and nothing in Think would remove it.
  if (length < body) {
    if (!t->InPool()) t->Remove();
    return nullptr;
  }
  t->SetHidden(false);
  t->SetThinkEnabled(true);
  t->flying = true;
  const Vec3 u = (to - from) * (1.0f / length);
  // The position starts one body length ahead of the muzzle, so the flight covers length - body.
  // With length 100, body 2 and speed 400, it starts at 2 and flies 98 units in 0.245 s, ending on
  // `to`.
  const Vec3 start = from + u * body;
  Transform at = Transform::Identity();
  at.position = start;
  at.rotation = LookAlong(u);
  t->SetTransform(at);
  t->velocity = u * speed;
  t->startPosition = start;
  const f32 d = flight - body / speed;
  // The floor keeps the duration above zero when the shot is exactly as long as the body.
  t->flightDuration = std::max(d, 0.001f);
  // Ending a sixtieth of a second early makes the flight already that old at the first Think: with
  // 0.245 s to fly, about 0.228 s remain and the tracer appears some 6.7 units past `start`.
  t->endTime = g_FrameTimer.gameTime + d - 1.0 / 60.0;
  // The perk variant decides once it is there, even empty.
  const char* beamName = perk && keys && keys->HasKey("perk_tracer_beam") ? Text(keys, "perk_tracer_beam")
                                                                          : Text(keys, "tracer_beam");
  if (beamName) {
    // The tail sits slightly behind the muzzle, so the two ends differ even when the body length
    // is 0 and `start` equals `from`.
    if (BeamEffectEntity* b = BeamEffectEntity::Between(NameTable::Intern(StringView(beamName)), world, layerMask,
                                                        Point(start), Point(from - u * 0.001f), 0)) {
      t->beam = b->Handle();
      b->SetParam(0, 0.0f);
    }
  }
  // Run at once so that the tracer and its beam are in place in the frame of the shot.
  t->Think();
  t->m_lastThinkFrame = static_cast<i32>(g_FrameTimer.frameCounter);
  return t;
}

LaserBeam::LaserBeam() {
  SetClass(&s_class);
  SetThinkEnabled(true);
}

void LaserBeam::Think() {
  auto* b = static_cast<BeamEffectEntity*>(EntityIdTable::Get(beam));
  // The beam's life decides the laser's: once the beam is gone, or if none was made, the laser
  // removes itself.
  if (!b || !b->IsA(BeamEffectEntity::s_class) || b->IsRemoved()) {
    Remove();
    return;
  }
  const f32 dt = g_FrameTimer.gameDelta;
  b->m_startOffset = Vec4(b->m_startOffset.x + velocity.x * dt, b->m_startOffset.y + velocity.y * dt,
                          b->m_startOffset.z + velocity.z * dt, 1.0f);
  b->PushEndpoints();
}

void LaserBeam::Remove() {
  if (IsRemoved()) return;
  if (EngineEntity* b = EntityIdTable::Get(beam)) b->Remove();
  beam = kNoEntityHandle;
  BaseEntity::Remove();
}

LaserBeam* SpawnLaserBeam(EngineEntity* owner, u32 beamName, const Vec3& from, const Vec3& to) {
  if (!owner || owner->IsRemoved() || !owner->World() || !beamName) return nullptr;
  const EntityDef* def = tracer::FindDef("LaserBeam");
  if (!def) return nullptr;
  EntityWorld& world = *owner->World();
  EngineEntity* e = world.Container().CreateEntity(def, LaserBeam::s_class, Guid(), 0, owner->m_layerMask, nullptr,
                                                   Transform::Identity(), 0, nullptr, false);
  if (!e || e->IsRemoved() || !e->IsA(LaserBeam::s_class)) return nullptr;
  auto* laser = static_cast<LaserBeam*>(e);
  if (BeamEffectEntity* b =
          BeamEffectEntity::Between(beamName, world, owner->m_layerMask, tracer::Point(from), tracer::Point(to), 0)) {
    b->KillWhenFinished();
    laser->beam = b->Handle();
  }
  const Vec3 d = to - from;
  const f32 dd = d.LengthSq();
  const Vec3 v = owner->GetLinearVelocity();
  // Keeps the part of the owner's velocity that lies along the beam, as measured at the shot. For
  // v = (10, 0, 5) and d = (20, 0, 0) the factor is 200 / 400, giving (10, 0, 0). Equal end points
  // would divide by zero, so they give no motion.
  laser->velocity = dd > 0.0f ? d * (Dot(v, d) / dd) : Vec3();
  return laser;
}
