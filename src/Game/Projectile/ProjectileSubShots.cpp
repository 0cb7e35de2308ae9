// The sub-shots a projectile's end sets off by the fixed pattern of its definition: instant-hit pellets
// at a detonation, further blasts at a terminal hit. Authority only; main thread.
#include <algorithm>
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Math/Matrix4.h"
#include "Core/Math/Quat.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/GameEntity/PelletSpread.h"
#include "Game/Projectile/FlightSweep.h"
#include "Game/Projectile/HitEvent.h"
#include "Game/Projectile/InstantShot.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Projectile/Projectile.h"
#include "Game/Projectile/Services/ProjectileFeedback.h"
#include "Game/Projectile/ShotTally.h"

extern CVar BlastOriginOffset;

namespace projectilesubshots {
constexpr u32 kMaxSubShots = 8;
constexpr f32 kMaxSubShotAngle = 1.2217306f;  // 70 degrees

const char* DefName(const Projectile& p) {
  const char* name = p.Def() ? NameTable::GetText(p.Def()->nameId) : nullptr;
  return name && *name ? name : "unknown";
}

// The pattern of `n` entries under `key`; the reader keeps its storage, so a detonation allocates
// nothing once the first pattern was read. Empty (logged) when missing or short.
const FixedPelletSpread* ReadPattern(const Projectile& p, const ScriptTable& def, u32 n, const char* key,
                                     const char* emptyText) {
  static FixedPelletSpread s_pattern;
  s_pattern.Parse(&def, n, key, DefName(p));
  if (s_pattern.pellets.Size() < n || n == 0) {
    CORE_LOG(LOG_ERROR, "%s: %s is empty.", DefName(p), emptyText);
    return nullptr;
  }
  return &s_pattern;
}

// The shot's spread multiplier as a scale of the pattern's angles.
f32 SpreadScale(f32 m) { return m >= 0.0f ? 1.0f + m : 1.0f / (1.0f - m); }

Vec3 Unit(const Vec3& v) { return v.LengthSq() > 1e-12f ? v.Normalized() : Vec3(); }

// Entry `e` of the pattern turned into the frame F of the event's direction: the sub-shot's world
// direction and its rotation (forward along it, F's up as the reference).
Quat SubShotRotation(const FixedPellet& e, f32 scale, const Matrix4& f, Vec3* direction) {
  const f32 w = std::clamp(scale * e.angle, -kMaxSubShotAngle, kMaxSubShotAngle);
  const f32 t = std::tan(w);
  const Vec3 l = Unit(Vec3(t * e.x, t * e.y, -1.0f));
  const Vec4 r0 = f.Row(0), r1 = f.Row(1), r2 = f.Row(2);
  const Vec3 d = Unit(Vec3(l.x * r0.x + l.y * r1.x + l.z * r2.x, l.x * r0.y + l.y * r1.y + l.z * r2.y,
                           l.x * r0.z + l.y * r1.z + l.z * r2.z));
  const Vec3 ref = Unit(Vec3(r1.x, r1.y, r1.z));
  *direction = d;
  if (std::fabs(Dot(d, ref)) > 0.99f) return Quat::FromMatrix(Matrix4::FromDirection(d)).Normalized();
  return ShotLookRotation(d, ref);
}

// The first hit of a ray (mask 0x20008007, no filter); false for none.
bool FirstHit(const Projectile& p, const Vec3& from, const Vec3& to, SweepHit* out) {
  static SweepHitList s_list;
  CollectSweepHits(ShotPhysicsWorld(), 0.0f, from, to - from, kFlightMask, p.m_layerMask, nullptr, s_list);
  if (s_list.count == 0) return false;
  *out = s_list.hits[0];
  return true;
}

i32 IntKey(const ScriptTable& def, const char* key, i32 fallback) {
  i32 v = fallback;
  if (!def.GetInt(key, v)) {
    f32 f = 0.0f;
    v = def.GetFloat(key, f) && std::isfinite(f) && std::fabs(f) < 1e9f ? static_cast<i32>(f) : fallback;
  }
  return v;
}
f32 FloatKey(const ScriptTable& def, const char* key, f32 fallback) {
  f32 v = fallback;
  return def.GetFloat(key, v) && std::isfinite(v) ? v : fallback;
}
}  // namespace projectilesubshots

void Projectile::FirePellets(const Vec3& position, const Vec3& direction) {
  using namespace projectilesubshots;
  const ScriptTable* def = Def() ? Def()->scriptTable : nullptr;
  if (IsReplica() || !def) return;
  const i32 count = IntKey(*def, "pellet_count", 0);
  const char* pelletName = nullptr;
  if (count < 1 || !def->GetString("pellet_def", pelletName) || !pelletName || !*pelletName) return;
  EntityDefTable* defs = EntityDefTable::Get();
  const EntityDef* pelletDef = defs ? defs->Find(NameTable::Intern(StringView(pelletName))) : nullptr;
  if (!pelletDef) return;
  if (!HitEventMessage::IsTracerDef(pelletDef)) {
    CORE_LOG(LOG_ERROR, "%s: pellet_def must be Tracer.", DefName(*this));
    return;
  }
  const u32 n = std::min(static_cast<u32>(count), kMaxSubShots);
  const FixedPelletSpread* pattern = ReadPattern(*this, *def, n, "fixed_pellet_spread", "fixed_pellet_spread");
  if (!pattern) return;
  const Matrix4 frame = Matrix4::FromDirection(direction);
  ProjectileParams pellet;
  pellet.damage = params.deploy_damage;
  pellet.optimal_range = params.deploy_optimal_range;
  pellet.max_range = params.deploy_max_range;
  pellet.hit_impulse = FloatKey(*def, "hit_impulse", 0.0f);
  ShotModifiers shot;
  shot.distanceOverrideEntity = distanceOverrideEntity;
  shot.distanceOverride = distanceOverride;
  shot.feedbackFlag = static_cast<i32>(n);
  const f32 scale = SpreadScale(params.launch_spread_mul);
  ++ShotActionTally().subShotBursts;
  for (u32 i = 0; i < n; ++i) {
    Vec3 d;
    Transform t = Transform::Identity();
    t.position = position;
    t.rotation = SubShotRotation(pattern->pellets[i], scale, frame, &d);
    if (!t.position.IsValid() || !t.rotation.IsUnit()) continue;
    // Each pellet resolves on its own copy (the instant shot applies the shot's terms to it).
    ProjectileParams copy = pellet;
    ++ShotActionTally().subShots;
    FireInstantShot(pelletDef, this, m_ownerHandle, weaponHandle, shotTag, copy, shot, t, specialHit);
  }
}

void Projectile::FireFixedBlasts(const Vec3& position, const Vec3& direction, EngineEntity* /*owner*/) {
  using namespace projectilesubshots;
  const ScriptTable* def = Def() ? Def()->scriptTable : nullptr;
  if (IsReplica() || !def || !params.has_fixed_blast_spread || !(params.deploy_blast_damage > 0.0f) ||
      !(params.deploy_blast_radius > 0.0f))
    return;
  const i32 count = std::min(IntKey(*def, "fixed_blast_count", 0), static_cast<i32>(kMaxSubShots));
  if (count <= 0) return;
  const FixedPelletSpread* pattern =
      ReadPattern(*this, *def, static_cast<u32>(count), "fixed_blast_spread", "fixed_explode_spread");
  if (!pattern) return;
  const f32 back = FloatKey(*def, "fixed_blast_back_offset", 0.0f);
  const f32 range = std::max(FloatKey(*def, "fixed_blast_range", 1.0f), 0.01f);
  u32 shrapnel = 3;
  if (!def->GetUInt("fixed_shrapnels_count", shrapnel)) shrapnel = 3;
  const f32 g = BlastOriginOffset.Float();

  // The blasts start from the surface behind the hit point, set back along the shot.
  SweepHit hit;
  const Vec3 back_end = position - direction * (g + back);
  const Vec3 origin = FirstHit(*this, position, back_end, &hit) ? hit.position : back_end;
  const Matrix4 frame = Matrix4::FromDirection(direction);
  const f32 scale = SpreadScale(params.launch_spread_mul);
  const ProjectileFeedback& feedback = GetProjectileFeedback();
  for (i32 i = 0; i < count; ++i) {
    Vec3 f;
    SubShotRotation(pattern->pellets[static_cast<u32>(i)], scale, frame, &f);
    if (!FirstHit(*this, origin, origin + f * (range + g), &hit) || !hit.entity) continue;
    EngineEntity* decor[kMaxSubShots * 8];
    u32 decorCount = 0;
    Vec3 at = hit.position;
    if (feedback.passThroughDecorParts)
      at = feedback.passThroughDecorParts(DecorPassShot{this, m_ownerHandle, weaponHandle, shotTag}, hit.position, f,
                                          params.deploy_blast_radius, params.deploy_blast_damage,
                                          static_cast<u32>(params.damage_type_blast), hit.entity, decor,
                                          static_cast<u32>(sizeof(decor) / sizeof(decor[0])), &decorCount);
    if (ProjectileEvents().presentBlast) {
      HitEvent e;
      e.defIndex = Def()->index;
      e.playerIndex = GetEntityPlayerIndex(this);
      e.relationshipGroup = static_cast<u32>(RelationshipGroup());
      e.fixedBlast = true;
      HitGeometry geometry;
      geometry.position = at;
      geometry.radius = params.deploy_blast_radius;
      geometry.impulse = params.deploy_blast_impulse;
      ProjectileEvents().presentBlast(m_layerMask & 3u, e, geometry);
    }
    // The shot's own blast record with the deploy blast's size; it spares nothing of the owner's, always
    // counts its target and takes the pattern's shrapnel count.
    BlastValues values;
    values.radius = params.deploy_blast_radius;
    values.damage = params.deploy_blast_damage;
    values.impulse = params.deploy_blast_impulse;
    BlastDamageParams blast = MakeBlastParams(at, f, values, 0.0f);
    blast.ignoreList = decorCount ? decor : nullptr;
    blast.ignoreCount = decorCount;
    blast.ownerVulnerability = 1.0f;
    blast.ignoreDistanceCoef = false;
    blast.perkFlagB = true;
    blast.shrapnelCount = ClampShrapnelCount(shrapnel, "Projectile");
    DoBlastDamage(blast);
  }
}
