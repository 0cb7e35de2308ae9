// A shield projectile flies through what takes damage and pays for every part it overlaps out of its
// shield's health; it stops only on geometry, impenetrable entities and targets of the relationships its
// definition names, and detonates when the shield's health runs out.
#include "Game/Projectile/ProjectileShieldFlight.h"

#include <BulletCollision/CollisionDispatch/btCollisionObject.h>
#include <BulletCollision/CollisionShapes/btCollisionShape.h>

#include <algorithm>
#include <cmath>

#include "Core/Containers/SmallSort.h"
#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Text/String.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/GameEntity/Breakable.h"
#include "Game/Projectile/DamagingArea.h"
#include "Game/Projectile/Projectile.h"
#include "Game/Projectile/StickyBomb.h"
#include "Game/Projectile/Services/ProjectileFeedback.h"
#include "Game/Projectile/ShotTally.h"

namespace shieldflight {
// `e` is `owner` or lies under it in the parent chain.
bool UnderOwner(const EngineEntity* e, const EngineEntity* owner) {
  // A null `owner` matches nothing, so without an owner no entity counts as lying under it.
  for (; owner && e; e = e->Parent())
    if (e == owner) return true;
  return false;
}
// The walk starts at the parent, so a car is not reported as standing above itself; null in gives
// null out.
const EngineEntity* CarAbove(const EngineEntity* e) {
  for (e = e ? e->Parent() : nullptr; e; e = e->Parent())
    if (IsCarEntity(e)) return e;
  return nullptr;
}
bool Damageable(const EngineEntity* e) { return e && (e->m_setupFlags & kEntityDamageable) != 0; }
bool DebugWeapons() {
  const CVar* v = CVar::Find(StringView("cl_debugWeapons"));
  return v && v->Int() != 0;
}
// The player slot of a part's car (the part's own, else the nearest above it); -1 for none.
i32 PlayerSlotOf(const EngineEntity* e) {
  for (; e; e = e->Parent())
    if (const i32 slot = GetEntityPlayerIndex(e); slot >= 0) return slot;
  return -1;
}
// A known name sets the bit of its index, the number ShieldStopFilter compares relationships with:
// "Enemy" has index 2 and sets 4. An empty or unknown name logs a warning and sets 8 instead,
// which stops nothing because that filter flies through every relationship above 2. Bits are only
// added, so the caller has to start the mask at 0.
bool ParseRelationshipName(const char* text, u32* mask) {
  if (!text || !*text) {
    CORE_LOG(LOG_WARNING, "Projectile::SpawnShield: Relationship name is empty");
    *mask |= 8u;
    return false;
  }
  static const char* const kNames[] = {"Friend", "Neutral", "Enemy"};
  for (u32 i = 0; i < 3; ++i)
    if (StringView(text) == StringView(kNames[i])) {
      *mask |= 1u << i;
      return true;
    }
  CORE_LOG(LOG_WARNING, "Projectile::SpawnShield: Invalid relationship name: '%s'", text);
  *mask |= 8u;
  return false;
}

// One accepted part of an overlap test.
struct Accepted {
  EngineEntity* entity = nullptr;
  u32 contactFlags = 0;
  f32 separation = 0.0f;  // min(R + separation, R)
  f32 key = 0.0f;
};

// The parts one test meets, in query order, each once (a contact query keeps its smallest separation).
class Collector final : public SceneMeetVisitor {
 public:
  // The filter is kept by reference and must outlive the collector. `contacts` tells whether the
  // query yields hits with a separation; without it every part gets separation 0.
  Collector(const ShieldOverlapFilter& filter, f32 radius, bool contacts)
      : m_filter(filter), m_radius(radius), m_contacts(contacts) {}
  // The query's own filter only looks at the owner's tree, so the full rules of `Rejects` are
  // applied here, on the part itself where the meet names one and on its owner otherwise.
  void Visit(const SceneMeet& meet) override {
    EngineEntity* e = meet.entity ? meet.entity : meet.owner;
    if (!e || m_filter.Rejects(e) || (m_contacts && !meet.hit)) return;
    const f32 separation = m_contacts ? meet.hit->fraction : 0.0f;
    for (u32 i = 0; i < count; ++i)
      if (items[i].entity == e) {
        // A nearer contact of a known part replaces separation and key together, since the key
        // depends on the separation. The part keeps its place in query order and the flags of its
        // first meet.
        if (separation < items[i].separation) {
          items[i].separation = separation;
          items[i].key = Key(meet, separation);
        }
        return;
      }
    // Checked after the search for duplicates, so a full list still lets a part already held take
    // a smaller separation; only new parts are dropped.
    if (count == kMaxShieldOverlapParts) return;
    items[count++] = {e, meet.hitBox ? meet.flags : 0u, separation, Key(meet, separation)};
  }
  Accepted items[kMaxShieldOverlapParts];
  u32 count = 0;

 private:
  f32 Key(const SceneMeet& meet, f32 separation) const {
    btVector3 mn(0, 0, 0), mx(0, 0, 0);
    // Without a collision object the box stays empty and the key is 0, which sorts the part behind
    // those that have a volume.
    if (const btCollisionObject* co = meet.collision) co->getCollisionShape()->getAabb(co->getWorldTransform(), mn, mx);
    return ShieldPartSortKey(Vec3(mn.x(), mn.y(), mn.z()), Vec3(mx.x(), mx.y(), mx.z()), m_radius, separation);
  }
  const ShieldOverlapFilter& m_filter;
  f32 m_radius;
  bool m_contacts;
};
}  // namespace shieldflight

// [SECTION] filters and rules

bool ShieldStopFilter::IgnoreEntity(EngineEntity* entity) {
  if (!entity) return false;  // geometry stops the shot
  // True means flown through. The owner's tree, shields and sticky bombs are settled before health
  // is looked at, so even an impenetrable one of these does not stop the shot.
  if (entity == &m_projectile || shieldflight::UnderOwner(entity, m_owner)) return true;
  if (GetProjectileFeedback().IsShield(entity) || entity->IsA(StickyBomb::s_class)) return true;
  const HealthComponent* health = HealthComponentType::Get(entity);
  // An entity without health stops the shot like geometry does, and an impenetrable one stops it
  // whatever its relationship, because the mask is read only after this.
  if (!health || health->resists.impenetrable) return false;
  const u8 relationship = GetEntitiesRelationship(&m_projectile, entity);
  // With the mask 4 ("Enemy"), relationship 2 tests 4 & 4 and stops the shot, while 0 and 1 are
  // flown through.
  return relationship > 2 || (m_mask & (1u << relationship)) == 0;
}

bool ShieldOverlapFilter::Ignore(EngineEntity* owner) { return owner && shieldflight::UnderOwner(owner, m_owner); }

bool ShieldOverlapFilter::Rejects(const EngineEntity* e) const {
  using namespace shieldflight;
  if (!e || e->IsRemoved() || UnderOwner(e, m_owner)) return true;
  // A shield is decided here and never reaches the damage rules below. With no owner there is
  // nobody for it to be friendly to, so it is kept.
  if (GetProjectileFeedback().IsShield(e)) return m_owner && IsFriendlyTo(e, m_owner);
  if (Damageable(e)) return false;
  // A part that takes no damage itself is met for its car's sake, or when it has come off its car.
  const DamagingAreaServices& s = GetDamagingAreaServices();
  if (!s.isCarPart || !s.isCarPart(*const_cast<EngineEntity*>(e))) return true;
  const EngineEntity* car = CarAbove(e);
  // A part with no car above it is kept as a loose one; a part still on a car is kept only if that
  // car takes damage.
  return car && !Damageable(car);
}

bool ShieldOverlapAccept(const ShieldOverlapCandidate& c, EngineEntity* const* accepted, u32 acceptedCount,
                         const Vec3& point, const Vec3& direction, f32 radius) {
  // The scan over the parts already taken keeps one entity from paying twice in the same test.
  for (u32 i = 0; i < acceptedCount; ++i)
    if (accepted[i] == c.entity) return false;
  if (c.isFriend || !c.isShield) return true;
  if (c.ownShield) return false;
  if (c.dealsDamage) return true;
  const Vec3 toShield = c.centre - point;
  // A centre ahead of the point means the sphere is still on its way in, so the shield is left for
  // a later test.
  if (Dot(toShield, direction) > 0.0f) return false;
  // The sphere lies wholly inside when the centre is nearer than the difference of the radii. For
  // a shield of 5 and a test sphere of 1 that limit is 4: a centre 3 away is refused, one 4.5 away
  // is taken.
  return !(c.effectiveRadius - radius > toShield.Length());
}

f32 ShieldPartSortKey(const Vec3& boxMin, const Vec3& boxMax, f32 radius, f32 separation) {
  const Vec3 size = boxMax - boxMin;
  // Separation is negative for an overlap, so deeper contacts shrink the reach and raise the key.
  // A box of volume 2 with radius 1.5 gives 2 / 4 = 0.5 at separation 0.5, and 2 / 1 = 2 at -0.5.
  // The floor keeps the divisor above zero when the overlap is as deep as the radius.
  const f32 reach = std::max(radius + separation, 0.01f);
  return size.x * size.y * size.z / (reach * reach);
}

// `separation` here is the value clamped by the caller, min(R + separation, R), so it runs toward
// 0 as the overlap deepens. With damage 100, pool 60, coefficient 2, R 2 and a raw separation of
// -0.5 it is 1.5: 60 x 0.25^2 = 3.75. A coefficient of 0 leaves the 60 untouched.
f32 ShieldPartShare(f32 damage, f32 pool, f32 coefficient, f32 radius, f32 separation) {
  f32 d = std::min(std::max(damage, 0.0f), pool);
  if (coefficient != 0.0f && radius > 0.0f) d *= std::pow(std::max(1.0f - separation / radius, 0.0f), coefficient);
  // A negative coefficient on a base of 0 gives infinity, and a damage that is no number carries
  // through min and max; both end as a share of 0.
  return std::isfinite(d) ? d : 0.0f;
}

// [SECTION] the projectile's shield

u32 Projectile::SpawnShield(const ScriptTable& def) {
  // Builds the relationship mask from one name or a list of names: "Neutral" and "Enemy" give 2 |
  // 4 = 6. A definition without the key yields 0, so no relationship stops the shot and only
  // geometry, impenetrable entities and those without health do.
  u32 mask = 0;
  ScriptTable list;
  const char* text = nullptr;
  if (def.GetTable("shield_explode_on_direct_hit", list)) {
    // Strings and numbers are read as their text; any other entry counts as an empty name.
    const i32 n = list.Length();
    for (i32 i = 0; i < n; ++i) {
      const char* entry = nullptr;
      shieldflight::ParseRelationshipName(list.GetStringAt(i, entry) ? entry : "", &mask);
    }
  } else if (def.GetString("shield_explode_on_direct_hit", text) && text) {
    shieldflight::ParseRelationshipName(text, &mask);
  }
  return mask;
}

// The handle is resolved on each call, so a shield that has died or been removed since the last
// one reads as null and callers need not track its end.
EngineEntity* Projectile::ActiveShield() const {
  if (!shieldMode) return nullptr;
  EngineEntity* e = EntityIdTable::Get(shieldEntity);
  return e && !e->IsRemoved() && (e->m_stateFlags & ENTITY_DEAD) == 0 ? e : nullptr;
}

void Projectile::InitShield() {
  const ProjectileFeedback& feedback = GetProjectileFeedback();
  const ScriptTable* def = Def() ? Def()->scriptTable : nullptr;
  // `shieldMode` also guards against a second run, which would activate another shield and add the
  // died listener again.
  if (IsReplica() || !def || shieldMode || !feedback.activateShield) return;
  const char* shieldDef = nullptr;
  if (!def->GetString("shield_def", shieldDef) || !shieldDef || !*shieldDef) return;
  EntityHandle shield = kNoEntityHandle;
  f32 radius = 0.0f, scale = 1.0f;
  if (!feedback.activateShield(*this, &shield, &radius, &scale)) return;
  HealthComponent* health = HealthComponentType::Get(EntityIdTable::Get(shield));
  if (!health) {
    const String name(Def()->Name());
    CORE_LOG(LOG_ERROR, "Projectile::InitShield: the shield of `%s` has no health; an ordinary flight.", name.c_str());
    return;
  }
  // Set only once a shield with health exists, since the flight is paid from that health; each
  // earlier return leaves an ordinary flight.
  shieldMode = true;
  shieldEntity = shield;
  shieldRadius = std::isfinite(radius) ? std::max(radius, 0.0f) : 0.0f;
  shieldScale = std::isfinite(scale) ? std::max(scale, 0.0f) : 0.0f;
  bool flag = false;
  shieldUseSphereContactQuery = def->GetBool("shield_use_sphere_contact_query", flag) && flag;
  // The nearby order and the distance coefficient rest on contact separations, which only the
  // contact query supplies, so they are read only with it.
  if (shieldUseSphereContactQuery) {
    flag = false;
    shieldDealDamageToNearby = def->GetBool("shield_deal_damage_to_nearby", flag) && flag;
    f32 coef = 0.0f;
    shieldDistanceDamageCoef = def->GetFloat("shield_distance_damage_coef", coef) && std::isfinite(coef) ? coef : 0.0f;
  }
  f32 v = 0.0f;
  minDistanceBetweenOverlaps =
      def->GetFloat("min_distance_between_overlaps", v) && std::isfinite(v) && v > 0.0f ? v : 0.0f;
  u32 count = 10;
  // A given 0 is kept and lets no part be accepted; values above kMaxShieldOverlapParts are cut
  // when a test runs.
  maxPartDamaged = def->GetUInt("max_part_damaged", count) ? count : 10u;
  shieldExplodeOnDirectHit = SpawnShield(*def);
  // A distance that is no positive number would test the same point forever: the sphere's size
  // stands in for it (1 m for a sphere of no size).
  const f32 sphere = shieldRadius * shieldScale;
  v = sphere;
  if (!def->GetFloat("distance_between_overlaps", v) || !std::isfinite(v) || !(v > 0.0f)) v = sphere;
  distanceBetweenOverlaps = v > 0.0f ? v : 1.0f;
  // Starting at a full spacing puts the first test right at the start of the first segment.
  distanceToNextOverlap = distanceBetweenOverlaps;
  health->diedListeners.Add(Handle(), &Projectile::OnDestroyedByDamage);
  ++ShotActionTally().shieldFlights;
}

// Runs the overlap tests that fall on this step's segment. Each test collects the parts around its
// point, picks those the accept rule takes, pays them out of a local pool and then charges the
// shield for what was spent. The spacing carries over from step to step, so tests stay evenly
// spread whatever the step length.
void Projectile::ApplyShieldOverlapDamage(EngineEntity* owner, const Vec3& segmentStart, const Vec3& displacement,
                                          EngineEntity* weapon) {
  using namespace shieldflight;
  EngineEntity* shield = ActiveShield();
  HealthComponent* shieldHealth = shield ? HealthComponentType::Get(shield) : nullptr;
  if (!shieldHealth || !(params.damage > 0.0f)) return;
  PhysicsWorld* physics = ShotPhysicsWorld();
  const ProjectileFeedback& feedback = GetProjectileFeedback();
  const f32 length = displacement.Length();
  const Vec3 direction = length > 1e-6f ? displacement * (1.0f / length) : Forward();
  const f32 R = shieldRadius * shieldScale;
  const f32 step = distanceBetweenOverlaps;
  // In use, `distanceToNextOverlap` holds the distance flown since the last test. With spacing 2,
  // a carried 2 and a step of 5, v is 7 and the tests lie at 0, 2 and 4, leaving 1; the next step
  // then begins its tests 2 - 1 = 1 into its segment.
  f32 v = length + distanceToNextOverlap;
  Vec3 point = segmentStart + direction * (step - distanceToNextOverlap);
  bool enemyHit = false;
  const bool debug = DebugWeapons();
  ShieldOverlapFilter filter(owner);
  for (u32 test = 0; v >= step && shieldHealth->resists.health > 0.0f && test < kMaxShieldTestsPerStep; ++test) {
    // 1.-2. The parts around the point, in query order (or the nearest-looking first), up to the limit.
    Collector met(filter, R, shieldUseSphereContactQuery);
    if (physics && R > 0.0f) {
      if (shieldUseSphereContactQuery)
        SceneQueries::CollectContacts(physics, QueryShape::Sphere(point, R), kShieldOverlapMask, m_layerMask,
                                      &filter, met);
      else
        SceneQueries::CollectSpherePairs(physics, R, point, kShieldOverlapMask, m_layerMask, &filter, met);
    }
    // Larger keys go first, so the part limit and the pool favour big and deeply overlapped parts.
    // Otherwise the parts stay in query order.
    if (shieldUseSphereContactQuery && shieldDealDamageToNearby)
      StableSortSmall(met.items, met.items + met.count,
                       [](const Accepted& a, const Accepted& b) { return a.key > b.key; });
    EngineEntity* acceptedEntities[kMaxShieldOverlapParts];
    Accepted accepted[kMaxShieldOverlapParts];
    u32 n = 0;
    const u32 limit = std::min(maxPartDamaged, kMaxShieldOverlapParts);
    for (u32 i = 0; i < met.count && n < limit; ++i) {
      ShieldOverlapCandidate c;
      c.entity = met.items[i].entity;
      c.isFriend = GetEntitiesRelationship(this, c.entity) == 0;
      c.isShield = feedback.IsShield(c.entity);
      c.ownShield = c.entity == shield;
      if (c.isShield) {
        c.centre = c.entity->GetTransform().position;
        if (feedback.shieldOverlapInfo) feedback.shieldOverlapInfo(*c.entity, &c.dealsDamage, &c.effectiveRadius);
      }
      if (!ShieldOverlapAccept(c, acceptedEntities, n, point, direction, R)) continue;
      accepted[n] = met.items[i];
      // Turns the contact's separation into a distance from the sphere's centre, capped at R, as
      // ShieldPartShare expects.
      accepted[n].separation = std::min(R + met.items[i].separation, R);
      acceptedEntities[n++] = c.entity;
    }
    if (debug) {
      if (feedback.debugSphere) feedback.debugSphere(point, R, n == 0 ? 0x32FFFF00u : 0x328B0000u);
      CORE_LOG(LOG_INFO, "Part overlapped: %d", static_cast<i32>(n));
    }
    // 4. Each accepted part's share, out of the pool.
    const f32 before = shieldHealth->resists.health;
    f32 pool = before;
    u32 playersHit = 0;
    const f32 travelled = (point - segmentStart).Length() + distanceTravelled;
    for (u32 i = 0; i < n && pool > 0.0f; ++i) {
      EngineEntity* part = accepted[i].entity;
      f32 d = ShieldPartShare(params.damage, pool, shieldDistanceDamageCoef, R, accepted[i].separation);
      // A share of 0 ends the whole test, not just this part's turn, so parts later in the order
      // get nothing.
      if (!(d > 0.0f)) break;
      const bool isFriend = GetEntitiesRelationship(this, part) == 0;
      // A friend uses up its share of the pool but takes no damage and gives no hit feedback.
      if (isFriend) {
        pool -= d;
        continue;
      }
      if (feedback.IsShield(part)) {
        // Another shield takes all that is left, which empties the pool and makes this the last
        // part paid. It does not set `enemyHit`, so it does not slow the shot either.
        d = pool;
      } else if (!part->IsA(Breakable::s_class) && !damagePoolStarted) {
        if (weapon && projectile::HasAnyDamage(params)) {
          if (!firstTargetDecided) {
            firstTargetValid = projectile::IsValidFirstTarget(part, weapon);
            firstTargetDecided = true;
          }
          if (feedback.weaponHit)
            feedback.weaponHit(*weapon, part, this, travelled, launcherFeedbackFlag, distanceOverrideEntity,
                               distanceOverride, feedbackFlag);
        }
        // Kept on the projectile, so the weapon's hit feedback goes out for the first part that is
        // neither shield nor breakable and not again in later tests.
        damagePoolStarted = true;
        enemyHit = true;
      } else if (!part->IsA(Breakable::s_class)) {
        enemyHit = true;
      }
      u32 flags = static_cast<u32>(params.damage_type_direct) | params.damage_flags;
      if (accepted[i].contactFlags & 0x40u) flags |= DMG_HIGH_CAR_RESIST;
      if (accepted[i].contactFlags & 0x1000u) flags |= DMG_WEAK_POINT;
      DamageInfo request(this, owner, d, flags);
      request.direction = direction;
      request.position = point;
      request.shotId = static_cast<u32>(shotTag);
      request.scale = damageMultiplier;
      // A part without health still costs its share; only the damage itself is skipped.
      if (HealthComponent* health = HealthComponentType::Get(part)) health->ApplyDamage(request);
      if (!IsReplica()) ++ShotActionTally().shieldPays;
      if (feedback.shieldPartHit) feedback.shieldPartHit(*shield, *part);
      const i32 slot = PlayerSlotOf(part);
      if (slot >= 0 && slot < 32) playersHit |= 1u << slot;
      pool -= d;
      if (debug) {
        const String defName(part->Def() ? part->Def()->Name() : StringView(""));
        CORE_LOG(LOG_INFO,
                 "[%u] Damage pool: %.1f | Entity ID: %d, defName: '%s' | '%s' (speed: %.3g, distance between "
                 "overlaps: %.3g)",
                 i + 1, static_cast<f64>(pool), static_cast<i32>(part->Handle()), defName.c_str(),
                 isFriend ? "Friend" : "Enemy", static_cast<f64>(params.projectile_speed), static_cast<f64>(step));
      }
    }
    // 5. The shield pays what the test spent (friends' share included), which may set the shot off.
    if (pool < before) {
      if (feedback.shieldPlayersHit) feedback.shieldPlayersHit(*shield, playersHit);
      DamageInfo self(this, owner, before - pool, kShieldSelfDamageFlags);
      self.position = point;
      shieldHealth->ApplyDamage(self);
      // Paying may have killed the shield and run the died listener, so neither the projectile nor
      // `shieldHealth` may be used further without this check.
      if (IsRemoved() || !ActiveShield()) return;
    }
    point = point + direction * step;
    v -= step;
  }
  // When the test limit ends the loop early, v can still hold many spacings; the cap drops them,
  // so the next step begins with a test at its start instead of catching up.
  distanceToNextOverlap = std::min(v, step);
  // A piercing shot slows down in what it passes, and its tests come closer together.
  if (enemyHit) {
    // Applied once per step however many parts were hit. With a multiplier of -0.2, speed 100
    // becomes 80 and a spacing of 2 becomes 1.6, each held up by its own minimum. Once the speed
    // no longer changes, the spacing stays too.
    const f32 k = 1.0f + params.piercing_projectile_speed_mul;
    const f32 speed = std::max(k * params.projectile_speed, params.piercing_projectile_min_speed);
    if (std::isfinite(speed) && std::fabs(speed - params.projectile_speed) >= 0.00001f) {
      params.projectile_speed = speed;
      distanceBetweenOverlaps = std::max(distanceBetweenOverlaps * k, minDistanceBetweenOverlaps);
      if (!(distanceBetweenOverlaps > 0.0f)) distanceBetweenOverlaps = 1.0f;
    }
  }
}
