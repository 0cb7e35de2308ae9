/*
 * Runs a weapon that strikes every target inside a cone ahead of its muzzle, each at its own
 * rhythm. On the authority, Think calls AuthorityStep, which spends ammunition, collects the
 * cone's contacts, has Search turn them into one target per car or loose entity, and deals the
 * damage. LineOfFire, called by Search, decides which targets are in sight and fills m_hits, the
 * list that SendHits and the snapshot carry to replicas. UpdatePresentation then draws beams,
 * sounds and impacts on either side from m_firing, m_hits and m_targetsLost. Handles rather than
 * pointers are kept between thinks, so they are resolved again at each use.
 */
#include "Game/Weapons/LightningGun.h"
#include "Game/Entity/FamilyTally.h"

#include <algorithm>
#include <cmath>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Math/Matrix4.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Memory/RecyclingAllocator.h"
#include "Core/Memory/TempMemory.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Utils/BitStream/ValuePacking.h"
#include "Engine/Entity/BeamEffectEntity.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityList.h"
#include "Engine/Physics/PhysicsQueries.h"
#include "Engine/Physics/PhysicsMaterial.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Physics/RayQueries.h"
#include "Engine/Sound/SoundSystem.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarPerks.h"
#include "Game/Car/CarWelds.h"
#include "Game/Skills/ProjectileShield.h"
#include "Game/Skills/SpellCast.h"
#include "Game/Skills/SpellDefs.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Car/PerkComponent.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/PhysicsCreation.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Entity/SceneCollisionEntity.h"
#include "Game/GameEntity/Breakable.h"
#include "Game/GameEntity/Collectable.h"
#include "Game/Network/GameMessages.h"
#include "Game/Network/NetworkSystem.h"
#include "Game/Projectile/Calcination.h"
#include "Game/Projectile/Services/HitPresentationServices.h"
#include "Game/Weapons/Services/WeaponServices.h"
#include "Game/Weapons/WeaponTargeting.h"

DURN_RTTI_CLASS_RECYCLED(LightningGun, Weapon, "LightningGun");

// How long an idle arc shows, in shot intervals.
CVar Game_LightningGunIdleBeamTimerCoef("Game.LightningGunIdleBeamTimerCoef", CVAR_FLOAT, "2");

namespace {
constexpr u32 kLineOfFireQuery = 0x20000007u;
constexpr u32 kReliableOrdered = 2;
// Bounds the list of entities already struck in one Damage call. Targets beyond it still take
// their blow, but they are not listed and pass no overflow on.
constexpr u32 kMaxDamaged = 8;

// Null while no body maker is set; CollectCone then finds no contacts.
PhysicsWorld* LevelPhysics() {
  PhysicsBodyMaker* maker = BaseEntity::BodyMaker();
  return maker ? maker->World() : nullptr;
}
// An entity can still be found by handle after it is marked removed, so both tests are needed
// before it is used as a target.
EngineEntity* Live(EntityHandle h) {
  EngineEntity* e = EntityIdTable::Get(h);
  return e && !e->IsRemoved() ? e : nullptr;
}
// The object a contact belongs to: a car part's car, else the entity itself.
EngineEntity* RootOf(EngineEntity* e) {
  // A part without an owner car falls through and is its own root, so a loose part becomes a
  // target separate from the car it came from.
  if (AsCarPart(e))
    if (Car* car = GetOwnerCar(e)) return car;
  return e;
}
// Anything that cannot be compared counts as not friendly: no table, a null side or an entity that
// is not a BaseEntity. A gun without a car therefore spares nobody on this ground.
bool Friends(const EngineEntity* a, const EngineEntity* b) {
  const RelationshipTable* table = RelationshipTable::Get();
  if (!table || !a || !b || !a->IsA(BaseEntity::s_class) || !b->IsA(BaseEntity::s_class)) return false;
  return table->AreGroupsFriends(static_cast<const BaseEntity*>(a)->RelationshipGroup(),
                                 static_cast<const BaseEntity*>(b)->RelationshipGroup());
}
// A negative index or an unset hook gives false. Without the hook no breakable is traced and no
// arc candidate is kept.
bool IsMetal(i32 material) {
  const WeaponServices& s = GetWeaponServices();
  return material >= 0 && s.isMetalMaterial && s.isMetalMaterial(material);
}
// Refers to an entity by network id when it has one. Without an id, a target can keep its local
// handle (kind 1), so a gun that is not networked still resolves it. A surface source asks for no
// handle and gets no reference, which marks its point as world space.
Game::EntityReference HitRef(const EngineEntity* e, bool keepHandle) {
  if (!e || e->IsRemoved()) return Game::kNoEntityReference;
  if (e->NetworkId() == kNoNetworkId)
    return keepHandle ? Game::EntityReference{1, 0xFFFFFFFFu, static_cast<i32>(e->Handle())} : Game::kNoEntityReference;
  return {0, GameRpcManager::LevelSerial(), static_cast<i32>(e->NetworkId())};
}
// A local handle means nothing on another machine, so only references by network id are written
// and the rest go out as -1.
i32 WireIndex(const Game::EntityReference& r) { return r.kind == 0 ? r.index : -1; }
// A point and a normal into the entity's frame; false (nothing changed) for a zero or non-finite scale.
bool ToLocal(const EngineEntity& e, Vec3* point, Vec3* normal) {
  // A zero scale would divide by zero below. Both vectors are untouched on failure, so a caller
  // can drop the hit without restoring anything.
  const Transform& t = e.GetTransform();
  if (!(std::isfinite(t.scale.x) && std::isfinite(t.scale.y) && std::isfinite(t.scale.z)) || t.scale.x == 0.0f ||
      t.scale.y == 0.0f || t.scale.z == 0.0f)
    return false;
  // Undoes the transform in reverse order: position, rotation, then scale. With no rotation, scale
  // 2 and position 10, the coordinate 14 becomes 2. The normal is only rotated, as toWorld in
  // UpdatePresentation does on the way back.
  const Vec3 p = t.rotation.InverseRotate(*point - t.position);
  *point = Vec3(p.x / t.scale.x, p.y / t.scale.y, p.z / t.scale.z);
  *normal = t.rotation.InverseRotate(*normal);
  return true;
}
// Keeps the gun and its car from stopping their own rays. The resolved entity is tested where
// there is one, otherwise the owner. With a null car, as UpdateArc passes, only the gun itself is
// skipped.
class LightningTraceFilter final : public TraceFilter {
 public:
  LightningTraceFilter(const EngineEntity* gun, const EngineEntity* car) : m_gun(gun), m_car(car) {}
  bool ShouldSkip(EngineEntity* owner, EngineEntity* resolved, u32) override {
    const EngineEntity* e = resolved ? resolved : owner;
    return e == m_gun || (m_car && e == m_car);
  }

 private:
  const EngineEntity* m_gun;
  const EngineEntity* m_car;
};
}  // namespace

// Builds the cone by turning the downward axis onto the aim direction, which must be of unit
// length. Aiming along -Z gives the cross product +X and a quarter turn about it, which carries -Y
// to -Z.
QueryShape LightningConeShape(const Vec3& origin, const Vec3& direction, f32 height, f32 radius) {
  // The library's cone stands on its axis around its middle, apex up: turned so the apex sits at the
  // muzzle and the base lies ahead.
  QueryShape shape;
  shape.kind = kQueryCone;
  shape.params.size.radius = radius;
  shape.params.size.height = height;
  // The shape's position is the middle of its axis: a cone 20 high is centred 10 ahead, so its
  // apex stays at the muzzle.
  shape.position = origin + direction * (0.5f * height);
  const Vec3 down(0.0f, -1.0f, 0.0f);
  const Vec3 axis = Cross(down, direction);
  // Rounding can push the dot product just past 1, where acos gives NaN. For a direction straight
  // up or down the cross product vanishes and gives no axis: down needs no turn, up takes a half
  // turn about X.
  const f32 c = std::clamp(Dot(down, direction), -1.0f, 1.0f);
  shape.rotation = axis.LengthSq() > 1e-12f ? Quat::FromAxisAngle(axis.Normalized(), std::acos(c))
                   : c > 0.0f                ? Quat()
                                             : Quat::FromAxisAngle(Vec3(1.0f, 0.0f, 0.0f), 3.14159265f);
  return shape;
}

namespace {
// A gun's lists are made with the gun (at a car's build) at the most one search can fill: a target, a
// hit and an arc candidate per contact of the cone, and the targets that leave within a shot interval.
// Their blocks are kept when a gun goes (a car destroyed) for the next gun, so cars built again in a
// battle take none; the bound covers every car and wreck a battle holds at once, each with two guns.
constexpr u32 kKeptGunLists = 128;
constinit RecyclingAllocator s_targetLists(kKeptGunLists);
constinit RecyclingAllocator s_rememberedLists(kKeptGunLists);
constinit RecyclingAllocator s_hitLists(2 * kKeptGunLists);  // the hits and the hits last sent
constinit RecyclingAllocator s_arcLists(kKeptGunLists);
constinit RecyclingAllocator s_contactLists(kKeptGunLists);
}  // namespace

LightningGun::LightningGun()
    : m_targets(&s_targetLists),
      m_remembered(&s_rememberedLists),
      m_hits(&s_hitLists),
      m_sentHits(&s_hitLists),
      m_arcCandidates(&s_arcLists),
      m_contacts(&s_contactLists) {
  SetClass(&s_class);
  m_targets.Reserve(kMaxContacts);
  m_remembered.Reserve(kMaxContacts);
  m_hits.Reserve(kMaxContacts);
  m_sentHits.Reserve(kMaxContacts);
  m_arcCandidates.Reserve(kMaxContacts);
  m_contacts.Reserve(kMaxContacts);
}

LightningGun* AsLightningGun(EngineEntity* entity) {
  return entity && entity->IsA(LightningGun::s_class) ? static_cast<LightningGun*>(entity) : nullptr;
}

void LightningGun::Spawn(const Transform& transform, const ScriptTable* d, const XmlNode* xmlNode) {
  Weapon::Spawn(transform, d, xmlNode);
  // A missing, null or empty string becomes 0, which later code reads as none: PlayImpact returns
  // without an impact type, and no shot2 effect or beam between impacts is made without its name.
  auto interned = [d](const char* key) -> u32 {
    const char* v = nullptr;
    return d && d->GetString(key, v) && v && *v ? NameTable::Intern(v) : 0;
  };
  m_impactType = interned("impact_type");
  m_hitsBeamEffect = interned("hits_beam_effect");
  m_shot2Effect = interned("shot2_effect");
  // Cleared first, so that spawning again from a definition without spells does not keep the
  // earlier ones.
  m_spellNames[0] = m_spellNames[1] = 0;
  const char* spell = nullptr;
  if (d && d->GetString("spell", spell) && spell && *spell) m_spellNames[0] = NameTable::Intern(spell);
  spell = nullptr;
  if (d && d->GetString("spell2", spell) && spell && *spell) m_spellNames[1] = NameTable::Intern(spell);
}

// With the item hook set, the script definition is not consulted for the cone. Values nobody fills
// in stay 0, which is no cone for the height and no change for the two modifiers.
void LightningGun::ReadFamilyParams() {
  const ScriptTable* d = Def() ? Def()->scriptTable : nullptr;
  f32 h = 0.0f, a = 0.0f, rangeMul = 0.0f, angleMul = 0.0f;
  const WeaponServices& s = GetWeaponServices();
  if (s.itemKey) {
    s.itemKey(*this, false, "cone_height", &h);
    s.itemKey(*this, false, "cone_angle", &a);
    s.itemKey(*this, true, "max_range_mul", &rangeMul);
    s.itemKey(*this, true, "cone_angle_mul", &angleMul);
  } else if (d) {
    // Without the item tables the weapon's own definition may give the cone.
    d->GetFloat("cone_height", h);
    d->GetFloat("cone_angle", a);
  }
  SetCone(h, a, rangeMul, angleMul);
}

// Sanitises and stores the cone. Non-finite input becomes 0, so that no NaN reaches the physics
// query.
void LightningGun::SetCone(f32 h, f32 a, f32 rangeMul, f32 angleMul) {
  h = std::isfinite(h) ? std::max(h, 0.0f) : 0.0f;
  a = std::isfinite(a) ? a : 0.0f;
  // The percent rule divides for reductions, so the result never turns negative however large the
  // reduction is. A height of 40 becomes 50 with a modifier of 0.25, and 32 (40 / 1.25) with
  // -0.25.
  auto percent = [](f32 v, f32 p) { return !std::isfinite(p) ? v : p >= 0.0f ? (p + 1.0f) * v : v / (1.0f - p); };
  h = percent(h, rangeMul);
  a = percent(a, angleMul);
  m_coneHeight = h;
  // A countdown of 0 means that no interval is running: the next firing step starts one without
  // spending a unit.
  m_shotCountdown = 0.0f;
  // Stored in radians. The 89 degree limit keeps the tangent in CollectCone finite, as it grows
  // without bound towards 90.
  m_coneHalfAngle = std::min(std::max(a, 0.0f), 89.0f) * 0.017453292f;
}

// Takes the first fire bone's world matrix, or the gun's own transform when it has no fire bones.
// The aim is the negative Z axis; a collapsed axis falls back to world -Z, so the caller gets a
// usable direction in either case.
bool LightningGun::FireFrame(Vec3* origin, Vec3* direction) const {
  Matrix4 m = m_fireBones.Empty() ? Matrix4::Compose(GetTransform().scale, GetTransform().rotation, GetTransform().position)
                                  : BoneWorldMatrix(m_fireBones[0].bone);
  *origin = m.Axis(3);
  const Vec3 back = m.Axis(2);
  *direction = back.LengthSq() > 1e-12f ? back.Normalized() * -1.0f : Vec3(0.0f, 0.0f, -1.0f);
  return true;
}

// Fills m_contacts with what the cone touches, from the hook or from the physics world. The base
// radius follows from height and half angle: 10 high at 30 degrees gives about 5.77.
void LightningGun::CollectCone(const Vec3& origin, const Vec3& direction) {
  m_contacts.Clear();
  const f32 radius = m_coneHeight * std::tan(m_coneHalfAngle);
  const WeaponServices& s = GetWeaponServices();
  if (s.coneContacts) {
    LightningContact found[kMaxContacts];
    // The hook's count is limited to the array it was given, so a larger return value cannot cause
    // a read past the end. When the hook is set its answer is final, even with no contacts.
    const u32 n = std::min(s.coneContacts(*this, origin, direction, m_coneHeight, radius, found, kMaxContacts), kMaxContacts);
    for (u32 i = 0; i < n; ++i) m_contacts.PushBack(found[i]);
    return;
  }
  PhysicsWorld* world = LevelPhysics();
  if (!world || m_coneHeight <= 0.0f) return;
  const QueryShape shape = LightningConeShape(origin, direction, m_coneHeight, radius);
  struct Visitor final : QueryHitVisitor {
    Vector<LightningContact>* out;
    void Visit(const QueryHit& hit) override {
      EngineEntity* e = Physics::OwnerOfBody(static_cast<const RigidObject*>(hit.object));
      // Bodies without an owning entity and contacts past the limit are dropped here; Search sizes
      // its stack arrays by the same limit.
      if (!e || out->Size() >= LightningGun::kMaxContacts) return;
      out->PushBack({e, hit.material ? hit.material->gameMaterialIndex : -1});
    }
  } visitor;
  visitor.out = &m_contacts;
  PhysicsWorld::CollectContacts(world, shape, 0xFFFFFFFFu, m_layerMask, nullptr, visitor);
}

// Keeps the time at which a departing target may next be struck, so that leaving the cone and
// coming back does not earn an earlier blow.
void LightningGun::RememberTarget(const LightningTarget& t) { m_remembered.PushBack({t.root, t.nextDamageTime}); }

// Renews m_targets from this step's contacts. AuthorityStep must have marked the old targets stale
// first: a target found again loses the mark, and one that keeps it leaves. New targets are added,
// sight is tested through LineOfFire, and what cannot be struck is taken out before Damage runs.
void LightningGun::Search(const LightningContact* contacts, u32 count) {
  const Car* car = OwnerCar();
  // The contacts by root, each root's distinct entities in the order found.
  struct Group {
    EngineEntity* root;
    u32 first, n;
    bool taken;
  };
  Group groups[kMaxContacts];
  LightningContact sorted[kMaxContacts];
  u32 groupCount = 0, used = 0;
  count = std::min(count, kMaxContacts);
  for (u32 i = 0; i < count; ++i) {
    EngineEntity* e = contacts[i].entity;
    if (!e || e->IsRemoved() || e == car || (e->m_stateFlags & ENTITY_DEAD)) continue;
    // Level geometry, what takes no damage and a friend that friendly fire spares are not struck.
    if (e->IsA(SceneCollisionEntity::s_class) || !(e->m_setupFlags & kEntityDamageable)) continue;
    // A friendly entity is kept only with this flag set; others are kept either way.
    if (!(e->m_setupFlags & kEntityFriendlyFireResist) && Friends(e, car)) continue;
    if (car && AsCarPart(e) && GetOwnerCar(e) == car) continue;
    if (e->IsA(CollectableEntity::s_class)) continue;
    EngineEntity* root = RootOf(e);
    u32 g = 0;
    while (g < groupCount && groups[g].root != root) ++g;
    // Groups and kept contacts are each at most one per input contact, so the clamp on count above
    // also bounds these arrays.
    if (g == groupCount) groups[groupCount++] = {root, 0, 0, false};
    bool dup = false;
    // An entity touched through several bodies counts once, with the material of its first
    // contact. Otherwise a part with many bodies would be drawn more often than its neighbours.
    for (u32 k = 0; k < used; ++k)
      if (sorted[k].entity == e) dup = true;
    if (dup) continue;
    sorted[used++] = contacts[i];
    (void)g;
  }
  // Lay each group's contacts side by side.
  LightningContact byGroup[kMaxContacts];
  // Contacts A1, B1, A2 become A1, A2, B1: group A starts at 0 with two entries, group B at 2 with
  // one. A draw can then pick by offset within its group.
  u32 at = 0;
  for (u32 g = 0; g < groupCount; ++g) {
    groups[g].first = at;
    for (u32 k = 0; k < used; ++k)
      if (RootOf(sorted[k].entity) == groups[g].root) byGroup[at++] = sorted[k];
    groups[g].n = at - groups[g].first;
  }
  // Picks one of the root's entities with equal chance. Each call advances the shared random
  // sequence, so adding or reordering draws changes the numbers that later users get. The hit
  // starts equal to the part and may be moved by LineOfFire.
  auto draw = [&](const Group& g, LightningTarget& t) {
    const LightningContact& c = byGroup[g.first + SharedRandom::NextIndex(g.n)];
    t.part = t.hit = c.entity->Handle();
    t.material = c.material;
  };
  // A known target keeps its entry, and with it the time of its next blow.
  for (LightningTarget& t : m_targets) {
    for (u32 g = 0; g < groupCount; ++g) {
      if (groups[g].taken || groups[g].root->Handle() != t.root || groups[g].n == 0) continue;
      t.stale = false;
      groups[g].taken = true;
      bool kept = false;
      // The aimed part stays while it is alive and still touched, so the beam does not jump
      // between parts each think. If the part or the entity last hit is gone, a new one is drawn.
      if (Live(t.part) && Live(t.hit))
        for (u32 k = 0; k < groups[g].n; ++k) kept |= byGroup[groups[g].first + k].entity->Handle() == t.part;
      if (!kept) draw(groups[g], t);
      break;
    }
  }
  for (u32 g = 0; g < groupCount; ++g) {
    if (groups[g].taken || groups[g].n == 0) continue;
    LightningTarget t;
    t.root = groups[g].root->Handle();
    // A returning root takes its saved time back and the entry is removed by moving the last one
    // into its place. Without this a target flickering at the cone's edge would be struck on each
    // return.
    for (u32 r = 0; r < m_remembered.Size(); ++r)
      if (m_remembered[r].root == t.root) {
        t.nextDamageTime = m_remembered[r].nextDamageTime;
        m_remembered[r] = m_remembered.Back();
        m_remembered.PopBack();
        break;
      }
    draw(groups[g], t);
    m_targets.PushBack(t);
  }
  // Stale targets leave (their rhythm is remembered), the order of the rest kept.
  u32 w = 0;
  for (u32 i = 0; i < m_targets.Size(); ++i) {
    if (m_targets[i].stale)
      RememberTarget(m_targets[i]);
    else
      m_targets[w++] = m_targets[i];
  }
  m_targets.Resize(w);
  // LineOfFire only appends to these two lists, so they must be empty before it runs.
  m_hits.Clear();
  m_arcCandidates.Clear();
  Vec3 origin, direction;
  FireFrame(&origin, &direction);
  LineOfFire(origin);
  bool droppedUnseen = false;
  // Removal moves the last target into the gap, so the index stays put until that one has been
  // tested too.
  for (u32 i = 0; i < m_targets.Size();) {
    EngineEntity* part = Live(m_targets[i].part);
    // Breakables are taken out before Damage sees them. Their use here is to have given LineOfFire
    // a ray whose end may serve as an arc candidate.
    if (part && part->IsA(Breakable::s_class)) {
      m_targets[i] = m_targets.Back();
      m_targets.PopBack();
    } else if (!m_targets[i].visible) {
      RememberTarget(m_targets[i]);
      m_targets[i] = m_targets.Back();
      m_targets.PopBack();
      droppedUnseen = true;
    } else {
      ++i;
    }
  }
  // Set when the cone held targets but all were out of sight. UpdateArc shows no idle arc in that
  // case, and the flag is sent to clients.
  if (droppedUnseen && m_targets.Empty()) m_targetsLost = true;
  ChooseArcCandidate();
}

// Traces from the muzzle to each target's aimed part. The target is in sight if nothing stops the
// ray, or if the ray stops on that part or another part of the same car. Each visible target then
// adds a record to m_hits for the presentation. Rays that strike anything also leave an arc
// candidate.
void LightningGun::LineOfFire(const Vec3& origin) {
  const Car* car = OwnerCar();
  PhysicsQueryWorld* q = WeaponTargeting::LevelQueries();
  for (LightningTarget& t : m_targets) {
    EngineEntity* f = Live(t.part);
    if (!f) continue;
    const bool breakable = f->IsA(Breakable::s_class);
    // A breakable that is not metal could give neither a target nor an arc, so its trace is saved.
    if (breakable && !IsMetal(t.material)) continue;
    t.visible = false;
    TraceHit hit;
    bool any = false;
    if (q) {
      LightningTraceFilter filter(this, car);
      Physics::TraceLine(hit, *q, origin, f->GetTransform().position, &filter, kLineOfFireQuery, m_layerMask);
      any = hit.fraction < 1.0f;
      // Whatever stops the ray is noted here, walls included; ChooseArcCandidate sorts out the
      // surfaces that are not metal.
      if (any) m_arcCandidates.PushBack({hit.owner ? hit.owner->Handle() : kNoEntityHandle, hit.point, hit.normal, hit.materialIndex});
    }
    if (breakable) continue;
    EngineEntity* b = any ? hit.owner : nullptr;
    if (!b) {
      // Without a query world, or when the hit has no owner, nothing is known to block the line
      // and the target counts as visible.
      t.visible = true;
    } else if (b == f) {
      t.visible = true;
      // AuthorityStep starts each step with resist true and weakPoint false. The struck surface
      // can only clear the first and set the second; when no surface is met, the starting values
      // stand.
      t.resist = t.resist && (hit.objectFlags & 0x40);
      t.weakPoint = t.weakPoint || (hit.objectFlags & 0x1000);
    } else if (b->Handle() == t.root || (AsCarPart(b) && GetOwnerCar(b) && GetOwnerCar(b)->Handle() == t.root)) {
      t.visible = true;
      // Another part of the same car stands in the way and takes the blow instead. The aimed part
      // is left as it is, so the next step aims there again.
      t.hit = b->Handle();
      t.resist = t.resist && (hit.objectFlags & 0x40);
      t.weakPoint = t.weakPoint || (hit.objectFlags & 0x1000);
      t.material = hit.materialIndex;
      f = b;
    }
    if (!t.visible) continue;
    // Clients find a target by its network id, so one without an id cannot be sent by a networked
    // gun. Only the hit record is left out: the target stays visible and Damage still strikes it.
    if (NetworkId() != kNoNetworkId && f->NetworkId() == kNoNetworkId) {
      CORE_LOG(LOG_ERROR, "LightningGun wants to hit '%.*s' which does not have net sync id",
               static_cast<int>(f->GetName().size()), f->GetName().data());
      continue;
    }
    // The loop goes on past the limit because the remaining targets still need their visibility
    // set. They are damaged but have no record to draw.
    if (m_hits.Size() >= kMaxHits) continue;
    LightningHit h;
    h.target = HitRef(f, true);
    if (b) {
      // The point is kept in the struck entity's own frame, so the beam's end follows a moving car
      // without new messages. For an entity without a network id it stays in world space.
      h.source = HitRef(b, false);
      h.point = hit.point;
      h.normal = hit.normal;
      // A degenerate scale has no frame to carry the point into: the hit is left out.
      if (b->NetworkId() != kNoNetworkId && !ToLocal(*b, &h.point, &h.normal)) continue;
      h.material = hit.materialIndex;
    } else {
      // No surface was met, so the record is made from the target's bounding box: its centre is
      // the point, and the normal faces the muzzle.
      h.source = h.target;
      Vec3 o = origin, unused;
      if (!ToLocal(*f, &o, &unused)) continue;
      const Vec3 mn = f->m_localBoundsMin, mx = f->m_localBoundsMax;
      const Vec3 c = (mn + mx) * 0.5f;
      const Vec3 size = mx - mn;
      Vec3 d = o - c;
      h.point = c;
      h.normal = d.LengthSq() > 1e-12f ? d.Normalized() : Vec3(0.0f, 1.0f, 0.0f);
      // Leaving the box: the normal is the face axis the exit point leans on most.
      const Vec3 half = size * 0.5f;
      // Scales the line from the centre to the muzzle back to the box's surface and takes that
      // face's normal. With half sizes (1, 1, 2) and the muzzle at (4, 1, 2), the largest ratio is
      // 4, the exit point (1, 0.25, 0.5) and the normal +X. A muzzle inside the box keeps the
      // plain direction. The small minimums keep a flat box from dividing by zero.
      if (std::fabs(d.x) > half.x || std::fabs(d.y) > half.y || std::fabs(d.z) > half.z) {
        f32 scale = 1.0f;
        for (f32 comp : {d.x / std::max(half.x, 1e-6f), d.y / std::max(half.y, 1e-6f), d.z / std::max(half.z, 1e-6f)})
          scale = std::max(scale, std::fabs(comp));
        const Vec3 exit = d * (1.0f / scale);
        const f32 rx = std::fabs(exit.x / std::max(size.x, 1e-6f)), ry = std::fabs(exit.y / std::max(size.y, 1e-6f)),
                  rz = std::fabs(exit.z / std::max(size.z, 1e-6f));
        const f32 top = std::max(rx, std::max(ry, rz));
        const Vec3 n(rx == top ? (exit.x < 0.0f ? -1.0f : 1.0f) : 0.0f, ry == top ? (exit.y < 0.0f ? -1.0f : 1.0f) : 0.0f,
                     rz == top ? (exit.z < 0.0f ? -1.0f : 1.0f) : 0.0f);
        h.normal = n.Normalized();
      }
      h.material = GetWeaponServices().defaultMaterial ? GetWeaponServices().defaultMaterial(*f) : -1;
    }
    m_hits.PushBack(h);
  }
}

// Reduces the candidates of this step's traces to metal surfaces and draws one at random as the
// arc's end. UpdateArc uses it while nothing is struck. With no candidate left, the earlier choice
// is dropped.
void LightningGun::ChooseArcCandidate() {
  for (u32 i = 0; i < m_arcCandidates.Size();) {
    if (!IsMetal(m_arcCandidates[i].material)) {
      m_arcCandidates[i] = m_arcCandidates.Back();
      m_arcCandidates.PopBack();
    } else {
      ++i;
    }
  }
  const f64 now = g_FrameTimer.gameTime;
  if (now >= m_arcEndTime) m_arc.handle = kNoEntityHandle;
  if (!m_arcCandidates.Empty()) {
    if (Live(m_arc.handle))
      for (const LightningArcCandidate& c : m_arcCandidates)
        if (c.handle == m_arc.handle) return;
    const LightningArcCandidate& c = m_arcCandidates[SharedRandom::NextIndex(m_arcCandidates.Size())];
    if (Live(c.handle)) {
      m_arc = c;
      m_arcEndTime = 0.0;
    }
  } else if (Live(m_arc.handle)) {
    m_arc.handle = kNoEntityHandle;
    m_arcEndTime = 0.0;
  }
}

// Finds the welded part that takes the damage a struck part could not absorb. Parents are tried
// before children and the first that qualifies wins. Parts already in the damaged list are passed
// over, so a remainder does not return to them. On null the remainder is lost.
EngineEntity* LightningGun::OverflowNeighbour(EngineEntity& part, EngineEntity* const* damaged, u32 n) const {
  if (!AsCarPart(&part)) return nullptr;
  const WeldGraphComponent* weld = WeldGraphComponentType::Get(&part);
  if (!weld) return nullptr;
  auto qualifies = [&](EntityHandle h) -> EngineEntity* {
    EngineEntity* e = Live(h);
    // Welded parts only: a part hanging on its car lists the car among its parents.
    if (!e || !AsCarPart(e) || (e->m_stateFlags & ENTITY_DEAD)) return nullptr;
    if (const HealthComponent* hc = HealthComponentType::Get(e); hc && hc->resists.damageTransmission > 0.0f) return nullptr;
    for (u32 i = 0; i < n; ++i)
      if (damaged[i] == e) return nullptr;
    return e;
  };
  for (EntityHandle h : weld->parents)
    if (EngineEntity* e = qualifies(h)) return e;
  for (EntityHandle h : weld->children)
    if (EngineEntity* e = qualifies(h)) return e;
  return nullptr;
}

// Turns the weapon's perk into a damage factor by the same percent rule as SetCone. Three stacks
// at 0.1 give 1.3; three at -0.1 give 1 / 1.3, about 0.77. Another mechanic, an empty counter or a
// non-finite product leaves the damage unchanged.
f32 LightningGun::PerkDamageFactor() const {
  const PerkDef* d = Perk();
  if (!d) return 1.0f;
  f32 p = 0.0f;
  if (d->mechanics == PerkMechanic::SCRIPT_PERK_VALUE_PARAM_BUFF && PerkValue() > 0.0f)
    p = PerkValue() * d->perk_damage_mul;
  else if (d->mechanics == PerkMechanic::SCRIPT_PERK_STACK_PARAM_BUFF && PerkStacks() >= 1)
    p = static_cast<f32>(PerkStacks()) * d->perk_damage_mul;
  if (!std::isfinite(p)) return 1.0f;
  return p >= 0.0f ? 1.0f + p : 1.0f / (1.0f - p);
}

// A perk that carries a projectile spell replaces the first spell of the definition; the second is
// unaffected. An unset name yields null, which Damage skips.
void LightningGun::StrikeSpells(const SpellDef** out) const {
  out[0] = out[1] = nullptr;
  const SpellDefTable& spells = SpellDefTable::Get();
  auto find = [&spells](u32 name) -> const SpellDef* {
    if (!name) return nullptr;
    return spells.FindByName(NameTable::GetText(name), NameTable::GetLength(name));
  };
  const PerkDef* perkDef = Perk();
  out[0] = perkDef && perkDef->mechanics == PerkMechanic::PROJECTILE_SPELL ? find(perkDef->spell) : find(m_spellNames[0]);
  out[1] = find(m_spellNames[1]);
}

// Strikes the visible targets whose time has come. Factors that belong to the gun are worked out
// once before the loop, those that depend on the target inside it.
void LightningGun::Damage() {
  Car* car = OwnerCar();
  const SpellDef* spells[2];
  StrikeSpells(spells);
  const f32 perkFactor = PerkDamageFactor();
  // The weapon's perk stage machine adds its current damage value.
  const PerkComponent* stage = PerkComponent::Find(this);
  const f32 stageFactor = stage ? 1.0f + stage->GetStageValue() : 1.0f;
  // The heat share of the current projectile description goes with every tick.
  const WeaponServices& hooks = GetWeaponServices();
  const f32 calcination = hooks.currentCalcination ? hooks.currentCalcination(*this) : 0.0f;
  // With nothing to strike, the hit combo is told so once per firing step.
  if (m_targets.Empty()) UpdateCarHitCombo(false, nullptr, 0.0f, 0);
  EngineEntity* damaged[kMaxDamaged];
  u32 damagedCount = 0;
  const f64 now = g_FrameTimer.gameTime;
  const WeaponServices& s = GetWeaponServices();
  for (LightningTarget& t : m_targets) {
    if (!t.visible || t.nextDamageTime > now) continue;
    EngineEntity* e = Live(t.hit);
    if (!e) continue;
    // The next time counts from when the blow was due, not from when the think got to it, so frame
    // length does not slow the rate. With a period of 0.2 s, a blow due at 1.00 and dealt at 1.03
    // is followed by one at 1.20, not 1.23. A first blow, with time 0, counts from now.
    t.nextDamageTime = (t.nextDamageTime != 0.0 ? t.nextDamageTime : now) + m_shotPeriod;
    u32 flags = m_params.directDamageType | DMG_CONTINUOUS;
    if (t.resist) flags |= DMG_HIGH_CAR_RESIST;
    if (t.weakPoint) flags |= DMG_WEAK_POINT;
    // The target may be a car itself or one of its parts; for anything else this is null and
    // neither the class factor nor the combo applies.
    const Car* hitCar = AsCar(e) ? AsCar(e) : GetOwnerCar(e);
    const bool leviathan = hitCar && hitCar->m_carClass == 1;
    f32 amount = (car && s.carDamageFactor) ? s.carDamageFactor(*car, m_params.directDamageType) : 1.0f;
    if (leviathan) amount *= m_params.leviathanDamageCoef;
    amount *= perkFactor * stageFactor;
    const f32 bonus = PartDamageBonus();
    // Same percent rule again. Damage 10 with perk factor 1.2, stage factor 1.5, the other factors
    // 1 and a bonus of -0.25 comes to 18 / 1.25 = 14.4.
    if (bonus != 0.0f) amount = bonus >= 0.0f ? amount * (1.0f + bonus) : amount / (1.0f - bonus);
    amount *= m_params.damage;
    DamageInfo request(this, car ? static_cast<EngineEntity*>(car) : this, amount, flags);
    request.position = e->GetTransform().position;
    request.shotId = m_shotId;
    f32 rest = 0.0f, healthDamage = 0.0f;
    EngineEntity* neighbour = nullptr;
    if (HealthComponentType::Get(e)) {
      // The preview must come before the blow, because it works from the health the part still
      // has. Room is needed in the list for both the part and its neighbour.
      HealthComponent::PreviewDamageToEntity(e, request, &rest, &healthDamage);
      // Looked up before the blow: a destroyed part leaves its welds.
      if (rest > 0.0f && damagedCount + 1 < kMaxDamaged) neighbour = OverflowNeighbour(*e, damaged, damagedCount);
      HealthComponent::ApplyDamageToEntity(e, request);
    }
    if (calcination != 0.0f) ApplyCalcination(car ? car->Handle() : Handle(), e, calcination);
    if (hitCar) UpdateCarHitCombo(true, const_cast<Car*>(hitCar), car ? Distance(car->GetTransform().position, hitCar->GetTransform().position) : 0.0f, 0);
    // Listed before the overflow is handled, so later targets in this call do not pass their
    // remainder back to this part.
    if (damagedCount < kMaxDamaged) damaged[damagedCount++] = e;
    if (rest > 0.0f && damagedCount < kMaxDamaged) {
      // The neighbour was found before the blow, which may have removed it.
      if (EngineEntity* n = neighbour && !neighbour->IsRemoved() ? neighbour : nullptr) {
        // The remainder already contains all the damage factors, so they are not applied again.
        // The resist and weak point flags are left out, as they describe the surface of the first
        // part.
        DamageInfo over(this, car ? static_cast<EngineEntity*>(car) : this, rest, m_params.directDamageType | DMG_CONTINUOUS);
        over.position = n->GetTransform().position;
        over.shotId = m_shotId;
        HealthComponent::ApplyDamageToEntity(n, over);
        if (calcination != 0.0f) ApplyCalcination(car ? car->Handle() : Handle(), n, calcination);
        damaged[damagedCount++] = n;
      }
    }
    // A shield takes the blow but none of the spells.
    if (!e->IsRemoved() && !e->IsA(ProjectileShield::s_class))
      for (const SpellDef* spell : spells) {
        if (!spell) continue;
        SpellCastRequest cast;
        cast.spell = spell;
        cast.castingEntity = this;
        cast.targetEntity = e;
        cast.caster = car ? car->Handle() : Handle();
        cast.position = e->GetTransform().position;
        cast.damageScale = 1.0f;
        CastSpell(cast);
      }
  }
}

// One step of the firing state. The order matters: the elapsed time is charged to the previous
// state first, then the new state is decided, then the cone is searched and struck, and the result
// is sent last.
void LightningGun::AuthorityStep(f32 dt) {
  const f64 now = g_FrameTimer.gameTime;
  Car* car = OwnerCar();
  m_targetsLost = false;
  // Search clears the stale mark of the targets it finds again, and LineOfFire narrows the other
  // two flags.
  for (LightningTarget& t : m_targets) {
    t.stale = true;
    t.resist = true;
    t.weakPoint = false;
  }
  // A gun without a car cannot fire. Its targets are dropped here without being remembered.
  if (!car) {
    m_firing = false;
    m_targets.Clear();
  }
  // m_firing still holds the last step's answer, which is right for the time that has just passed.
  if (m_firing) {
    f32 c = m_shotCountdown - dt;
    if (c <= 0.0f) {
      c += m_shotPeriod;
      // A unit is spent at the end of an interval. With a period of 0.2 s, a countdown of 0.05 and
      // a step of 0.06, one unit goes and 0.19 remains, so the overrun of 0.01 is not lost. From a
      // countdown of 0 the interval merely begins.
      if (m_shotCountdown > 0.0f) {
        m_ammo.Consume();
        m_spentThisFiring = true;
        // The ticks until the next unit is spent belong to this shot, which the weapon counts too.
        ++m_shotsFired;
        m_shotId = WeaponShotTracker::RegisterShot(this, m_shotPeriod);
      }
    }
    m_shotCountdown = HasAmmo() ? c : 0.0f;
  }
  const bool trigger = car && m_trigger;
  const bool able = car && !IsFireRestricted() && !IsOverheated() && !IsPartBlocked() && HasAmmo();
  // Being blocked, overheated or out of ammunition ends the firing at once, while a released
  // trigger lets the hold run out.
  if (!able) m_firingHoldUntil = 0.0;
  const bool was = m_firing;
  m_firing = able && (trigger || now < m_firingHoldUntil);
  // A firing shorter than a shot interval spends no unit and takes no shot from the tracker, yet it
  // struck: it is one shot of the battle's figures and of the weapon's own count (a gun that only ever
  // fired so, as a ramming bot's does at the enemies it passes, showed as never having fired).
  if (was && !m_firing && !m_spentThisFiring) {
    ++m_shotsFired;
    FamilyTally::CountShot(FamilyTally::FamilyOf(this));
  }
  // A short press fires for a full shot interval through the hold. The countdown is not restarted,
  // so an interval cut short goes on in the next firing and brief bursts still use up ammunition.
  if (m_firing && !was) {
    m_spentThisFiring = false;
    m_firingHoldUntil = now + m_shotPeriod;
    // Until this firing spends its first unit its ticks belong to no shot: the last firing's shot is
    // over, and the tracker may have forgotten it since.
    m_shotId = 0;
  }
  if (m_firing) {
    // The perk machines of the weapon and of its car hear that the gun works.
    if (!IsReplica()) {
      if (PerkComponent* own = PerkComponent::Find(this)) own->NotifyWork();
      if (PerkComponent* carPerk = PerkComponent::Find(car)) carPerk->NotifyWork();
    }
    // The car counts the weapon's use (its stealth ends, its weapon-use perks hear it).
    if (GetWeaponServices().carWeaponUsed) GetWeaponServices().carWeaponUsed(*car);
    Vec3 origin, direction;
    FireFrame(&origin, &direction);
    CollectCone(origin, direction);
    Search(m_contacts.Data(), m_contacts.Size());
    Damage();
    // Heat is added as a share of a shot: a step of 0.02 s with a period of 0.2 s counts as a
    // tenth. The test for a positive period guards the division.
    if (m_heat.enabled && m_shotPeriod > 0.0f && m_heat.AddHeat(m_shotPeriod, dt / m_shotPeriod, now)) OnOverheated();
  } else {
    // Targets still waiting for their next blow are remembered, so letting go of the trigger and
    // pressing it again does not strike them early.
    for (const LightningTarget& t : m_targets)
      if (t.nextDamageTime > now) RememberTarget(t);
    m_targets.Clear();
    m_hits.Clear();
  }
  // A saved time that has passed no longer holds anything back, so the entry goes and the list
  // stays short.
  u32 w = 0;
  for (u32 i = 0; i < m_remembered.Size(); ++i)
    if (now < m_remembered[i].nextDamageTime) m_remembered[w++] = m_remembered[i];
  m_remembered.Resize(w);
  // Sent after both branches, so that the end of the firing, with its empty hit list, reaches the
  // clients too.
  SendHits();
}

// A replica only adds heat, going by the firing flag it was sent; searching and damage belong to
// the authority. Presentation runs on both, but only while the gun has a car.
void LightningGun::Think() {
  Weapon::Think();
  const f32 dt = g_FrameTimer.gameDelta;
  if (IsReplica()) {
    if (m_firing && m_heat.enabled && m_shotPeriod > 0.0f) m_heat.AddHeat(m_shotPeriod, dt / m_shotPeriod, g_FrameTimer.gameTime);
  } else {
    AuthorityStep(dt);
  }
  if (OwnerCar()) UpdatePresentation();
}

// Field order and widths must match ReadLightningHits. The leading message number is not read by
// OnHitsMessage, which begins at the gun's network id.
void LightningGun::WriteHitsMessage(BitStream& out) const {
  out.WriteU8(kHitsMessage);
  out.WriteCompactIndex(NetworkId() == kNoNetworkId ? -1 : static_cast<i32>(NetworkId()));
  out.WriteBool(m_firing);
  out.WriteBool(m_targetsLost);
  const u32 c = std::min(m_hits.Size(), kMaxHits);
  out.WriteU8(static_cast<u8>(c));
  for (u32 i = 0; i < c; ++i) {
    const LightningHit& h = m_hits[i];
    out.Write64(ShortVec3::Pack(h.point));
    out.WriteUInt32(PackDirectionSpherical(h.normal));
    // A material of -1 travels as 0xFFFFFFFF, and the reader's cast turns it back into -1.
    out.WriteUInt32(static_cast<u32>(h.material));
    out.WriteCompactIndex(WireIndex(h.source));
    out.WriteCompactIndex(WireIndex(h.target));
  }
}

// Sends only when the firing state, the lost flag or the entities in the list have changed, and
// returns whether it sent. Hits are compared by position in the list, so a changed order counts as
// a change.
bool LightningGun::SendHits() {
  if (!GNetworkSystem || !GNetworkSystem->IsActive() || !GNetworkSystem->IsServer()) return false;
  bool same = m_hits.Size() == m_sentHits.Size() && m_firing == m_sentFiring && m_targetsLost == m_sentLost;
  // Points and normals are left out of the comparison: they shift slightly on most steps and would
  // cause a message each time.
  for (u32 i = 0; same && i < m_hits.Size(); ++i)
    same = WeaponTargeting::SameRef(m_hits[i].source, m_sentHits[i].source) && WeaponTargeting::SameRef(m_hits[i].target, m_sentHits[i].target);
  if (same) return false;
  m_sentHits = m_hits;
  m_sentFiring = m_firing;
  m_sentLost = m_targetsLost;
  BitStream out;
  WriteHitsMessage(out);
  GNetworkSystem->Broadcast(kNetNoClient, out, 0, kReliableOrdered, true);
  return true;
}

void LightningGun::OnHitsMessage(BitStream& in) {
  const i32 id = in.ReadCompactIndex();
  LightningGun* gun = id >= 0 ? AsLightningGun(EntityList::GetByNetworkId(static_cast<u32>(id))) : nullptr;
  // Called even when the gun is not found, so that the rest of the message is still read off the
  // stream.
  ReadHits(in, gun);
}

// Returns false for a short stream or an invalid entry, but entries read before it stay in the
// list. A null list makes it read the fields and discard them.
bool ReadLightningHits(BitStream& in, bool* firing, bool* lost, Vector<LightningHit>* out) {
  *firing = in.ReadBool();
  *lost = in.ReadBool();
  const u32 c = in.ReadU8Value();
  if (!in.m_allReadOk) return false;
  if (out) {
    out->Clear();
    out->Reserve(c);
  }
  // The level serial is not sent; references get the receiver's own, as only network indices
  // travel.
  const u32 serial = GameRpcManager::LevelSerial();
  for (u32 i = 0; i < c; ++i) {
    LightningHit h;
    h.point = ShortVec3::Unpack(in.Read64Value());
    h.normal = UnpackDirectionSpherical(in.ReadUInt32Value());
    h.material = static_cast<i32>(in.ReadUInt32Value());
    h.source = {0, serial, in.ReadCompactIndex()};
    h.target = {0, serial, in.ReadCompactIndex()};
    // A short message ends the list where it ends.
    if (!in.m_allReadOk || !h.point.IsValid() || h.source.index < -1 || h.target.index < -1) return false;
    if (out) out->PushBack(h);
  }
  return true;
}

// Reads straight into the gun's list, so the old hits are replaced even if the message breaks off.
void LightningGun::ReadHits(BitStream& in, LightningGun* gun) {
  bool firing = false, lost = false;
  const bool ok = ReadLightningHits(in, &firing, &lost, gun ? &gun->m_hits : nullptr);
  if (!gun) return;
  // Nothing is applied when the message was cut short, no hits are held and firing is not set. In
  // other cases the flags are taken over and the entries read before the cut are shown.
  if (!ok && !in.m_allReadOk && gun->m_hits.Empty() && !firing) return;
  gun->m_firing = firing;
  gun->m_targetsLost = lost;
  gun->UpdatePresentation();
}

// Carries the same state as the hits message, read back by ReadNetState in the same order.
void LightningGun::WriteNetState(const SnapshotContext& context, BitStreamDelta& s) {
  Weapon::WriteNetState(context, s);
  s.WriteBool(m_firing);
  s.WriteBool(m_targetsLost);
  const u32 c = std::min(m_hits.Size(), kMaxHits);
  s.WriteU8Sticky(static_cast<u8>(c));
  for (u32 i = 0; i < c; ++i) {
    const LightningHit& h = m_hits[i];
    s.WriteDelta64(ShortVec3::Pack(h.point));
    s.WriteUInt32(PackDirectionSpherical(h.normal));
    s.WriteUInt32(static_cast<u32>(h.material));
    // Indices go out plus one, which turns -1 into 0 and keeps the value unsigned: index 41 is
    // written as 42, no entity as 0.
    s.WriteVarUInt32(static_cast<u32>(WireIndex(h.source) + 1));
    s.WriteVarUInt32(static_cast<u32>(WireIndex(h.target) + 1));
  }
}

bool LightningGun::ReadNetState(const SnapshotContext& context, BitStreamDelta& s) {
  if (!Weapon::ReadNetState(context, s)) return false;
  const bool firing = s.ReadBool(), lost = s.ReadBool();
  const u32 c = s.ReadU8Sticky();
  // The flags and the list are left as they were until the header has been read whole.
  if (s.failed) return false;
  m_firing = firing;
  m_targetsLost = lost;
  m_hits.Resize(c);
  const u32 serial = GameRpcManager::LevelSerial();
  for (u32 i = 0; i < c; ++i) {
    LightningHit h;
    const Vec3 p = ShortVec3::Unpack(s.Read64());
    h.normal = UnpackDirectionSpherical(s.ReadUInt32());
    h.material = static_cast<i32>(s.ReadUInt32());
    const u32 source = s.ReadVarUInt32(), target = s.ReadVarUInt32();
    // Values from 0x80000000 up do not fit the signed index. On failure the list is cut back to
    // the entries read completely, so no blank ones are left to be drawn.
    if (s.failed || !p.IsValid() || source >= 0x80000000u || target >= 0x80000000u) {
      s.failed = true;
      m_hits.Resize(i);
      return false;
    }
    h.point = p;
    // A 0 wraps to 0xFFFFFFFF when one is taken off, and the cast gives -1, no entity.
    h.source = {0, serial, static_cast<i32>(source - 1u)};
    h.target = {0, serial, static_cast<i32>(target - 1u)};
    m_hits[i] = h;
  }
  return true;
}

void LightningGun::RemoveBeams() {
  for (Beam& b : m_beams) DestroyWeaponBeam(b.effect);
  m_beams.Clear();
}

void LightningGun::StopShot2() {
  if (EffectEntity* e = EffectEntity::FromHandle(m_shot2Handle)) e->Remove();
  m_shot2Handle = kNoEntityHandle;
}

// Shows one impact in three parts: rumble and haptics if the local player was struck, the surface
// effect of the material, and a short beam from the previous impact to this one. Without an entity
// or an impact type it does nothing.
void LightningGun::PlayImpact(const Vec3& point, const Vec3& normal, i32 material, EngineEntity* entity) {
  if (!entity || !m_impactType) return;
  HitPresentationServices& present = HitPresentationServices::Get();
  // A struck local player feels it, unless the gun is a friend's.
  const bool friends = entity->IsA(BaseEntity::s_class) &&
                       GetEntitiesRelationship(this, entity) == static_cast<u8>(Game::ERelationshipKind::Friend);
  if (EngineEntity* local = present.LocalPlayerEntity(); local && !friends) {
    bool mine = false;
    // Walks up the parents, so a hit on anything attached to the local player's entity counts as a
    // hit on the player.
    for (const EngineEntity* p = entity; p && !mine; p = p->Parent()) mine = p == local;
    if (mine) {
      present.Rumble(m_layerMask, 0.2f);
      HapticRequest haptic;
      haptic.kind = 12;
      haptic.layer = entity->m_layerMask;
      haptic.position = entity->GetTransform().position;
      haptic.strength = 1.0f;
      haptic.entity = entity->Parent() && entity->Parent()->IsA(BaseEntity::s_class) ? entity->Parent() : nullptr;
      const ScriptTable* d = m_def ? m_def->scriptTable : nullptr;
      const char* vib = nullptr;
      haptic.soundName = d && d->GetString("being_damaged_by_vib", vib) && vib && *vib ? NameTable::Intern(vib) : 0;
      present.Haptic(haptic);
    }
  }
  // The surface effect needs a model on the entity or one of its parents, and a known material.
  // Without them no beam between impacts is made either.
  EngineEntity* modelled = entity;
  while (modelled && !modelled->m_renderModel) modelled = modelled->Parent();
  if (!modelled || material == -1) return;
  MaterialImpactRequest impact;
  impact.layer = m_layerMask;
  impact.surfaceIndex = material;
  impact.position = point;
  impact.normal = normal;
  const Vec3 toPoint = point - GetAimedFireTransform().position;
  impact.direction = toPoint.LengthSq() >= 1e-12f ? toPoint.Normalized() : Vec3();
  impact.impactType = m_impactType;
  impact.hitEntity = entity;
  present.SpawnMaterialImpactEffect(impact);
  if (!m_hitsBeamEffect) return;
  Vec3 local = point, unused;
  if (!ToLocal(*entity, &local, &unused)) return;
  if (EngineEntity* last = Live(m_lastImpactEntity); last && World()) {
    // The previous point was stored in its entity's frame, so this gives where it is now, after
    // any movement since.
    const Vec3 q = last->GetTransform().TransformPoint(m_lastImpactPoint);
    const f32 d2 = (q - point).LengthSq();
    // Squared distances: impacts between 2 and 6 units apart are joined. At 3 apart, 9 lies in the
    // range; at 7 apart, 49 does not.
    if (d2 > 4.0f && d2 < 36.0f)
      for (EntityHandle& h : m_hitsBeams) {
        // The first slot without a living beam is used; when all are taken, no beam is added.
        if (EntityIdTable::GetAs(h, BeamEffectEntity::s_class)) continue;
        BeamEffectEntity* beam = BeamEffectEntity::Between(m_hitsBeamEffect, *World(), m_layerMask, Vec4(q, 1.0f),
                                                           Vec4(point, 1.0f), 0);
        if (beam) {
          // Both ends are tied to their entities with local offsets, which UpdatePresentation's
          // UpdateEndpoints calls follow each time.
          beam->m_startEntity = last->Handle();
          beam->m_startOffset = Vec4(m_lastImpactPoint, 1.0f);
          beam->m_endEntity = entity->Handle();
          beam->m_endOffset = Vec4(local, 1.0f);
          beam->m_endTime = 1.0e300;
        }
        h = beam ? beam->Handle() : kNoEntityHandle;
        break;
      }
  }
  // Kept whether or not a beam was made. There is one such point for the whole gun, so the chain
  // also runs between different targets.
  m_lastImpactPoint = local;
  m_lastImpactEntity = entity->Handle();
}

void LightningGun::ClearSoundSlot(SoundSlot& slot) {
  SoundSystem* sound = SoundSystem::Get();
  if (sound && slot.cue >= 0 && sound->IsEventValid(slot.cue)) sound->Stop(slot.cue);
  slot = SoundSlot{};
}

// Keeps one slot's surface loop going at a point. False means the slot has nothing to play, and
// UpdateLoopSounds then stops and resets it. Beyond 100 units from the listener (10000 squared)
// nothing plays.
bool LightningGun::UpdateLoopSound(u32 i, const Vec3& p, i32 m) {
  SoundSystem* sound = SoundSystem::Get();
  SoundSlot& slot = m_soundSlots[i];
  const Vec3 listener = sound ? sound->ListenerPosition() : Vec3();
  if ((p - listener).LengthSq() > 10000.0f || m == -1) return false;
  u32 found = 0;
  // The sound is looked up only when the material differs from the slot's. After this, a found of
  // 0 means the material is unchanged, so the current sound may go on.
  if (slot.material == -1 || slot.material != m) {
    const WeaponServices& s = GetWeaponServices();
    found = s.impactLoopSound ? s.impactLoopSound(m, m_impactType) : 0;
    if (!found) return false;
  }
  // The same sound goes on where it plays; a new one (or one that ended) starts.
  if ((!found || found == slot.name) && sound && slot.cue >= 0 && sound->IsEventValid(slot.cue)) {
    sound->SetPosition(slot.cue, p);
    return true;
  }
  if (!found) return false;
  if (sound && slot.cue >= 0 && sound->IsEventValid(slot.cue)) sound->Stop(slot.cue);
  slot.material = m;
  slot.name = found;
  slot.cue = -1;
  if (sound && sound->Enabled()) {
    CuePlayParams params;
    params.position = p;
    const Car* car = OwnerCar();
    params.entityId = car ? static_cast<i32>(car->Handle()) : -1;
    slot.cue = sound->InitInstance(found, params);
  }
  return true;
}

// Slots follow the beam order, so only the first three beams are heard. Without beams the first
// slot serves the idle arc. A slot that was not kept in this pass is silenced.
void LightningGun::UpdateLoopSounds() {
  for (u32 i = 0; i < 3; ++i) {
    bool kept = false;
    if (i < m_beams.Size()) {
      EngineEntity* target = Live(m_beams[i].target);
      const EngineEntity* modelled = target;
      while (modelled && !modelled->m_renderModel) modelled = modelled->Parent();
      if (target && modelled) kept = UpdateLoopSound(i, target->GetTransform().position, m_beams[i].material);
    } else if (i == 0 && m_beams.Empty() && EntityIdTable::Get(m_arcEffect)) {
      kept = UpdateLoopSound(0, m_arcPoint, m_arcMaterial);
    }
    if (!kept) ClearSoundSlot(m_soundSlots[i]);
  }
}

// Runs the idle arc, shown while the gun fires with nothing struck and no target lost from sight.
// It ends at the candidate chosen by Search or, without one, at a random point of the cone. A
// replica does not run Search and so depends on the random point.
void LightningGun::UpdateArc(const Vec3& muzzle, bool suppressed) {
  const f64 now = g_FrameTimer.gameTime;
  if (!m_firing || !m_hits.Empty() || m_targetsLost) {
    DestroyWeaponBeam(m_arcEffect);
    return;
  }
  if (now >= m_arcShownUntil && EntityIdTable::Get(m_arcEffect)) DestroyWeaponBeam(m_arcEffect);
  if (suppressed) return;
  if (EntityIdTable::Get(m_arcEffect)) {
    // A shown arc keeps its far end; only the muzzle end moves with the gun.
    PlaceWeaponBeam(*this, m_arcEffect, "beam_loop_effect", muzzle, m_arcPoint);
    return;
  }
  const f32 coef = Game_LightningGunIdleBeamTimerCoef.Float();
  if (EngineEntity* candidate = Live(m_arc.handle)) {
    m_arcMaterial = m_arc.material;
    m_arcPoint = m_arc.point;
    PlaceWeaponBeam(*this, m_arcEffect, "beam_loop_effect", muzzle, m_arcPoint);
    // With the default coefficient of 2 and a shot period of 0.2 s, the arc stays for 0.4 s before
    // another end is chosen.
    m_arcShownUntil = now + coef * m_shotPeriod;
    PlayImpact(m_arcPoint, m_arc.normal, m_arcMaterial, candidate);
    return;
  }
  // A random point of the cone: a turn of 2 theta in [0, 180) degrees about the aim axis and a radius
  // up to the cone's; the two draws come in this order from the shared sequence.
  const Transform f = GetAimedFireTransform();
  const Vec3 d = f.rotation.Rotate(Vec3(0.0f, 0.0f, -1.0f));
  // The quaternion below takes half the turn, hence the divisor of 2 to the power 33. A raw draw
  // of 2 to the power 31 gives a quarter of pi, which is a turn of 90 degrees.
  const f32 theta = static_cast<f32>(static_cast<f64>(SharedRandom::NextRaw()) * 3.14159265358979 / 8589934592.0);
  const f32 reach = static_cast<f32>(static_cast<f64>(SharedRandom::NextRaw()) * (1.0 / 4294967296.0)) *
                    std::tan(m_coneHalfAngle) * m_coneHeight;
  // Perpendicular to the aim. Aiming straight up or down makes it zero, and the arc then runs
  // along the axis.
  Vec3 side = Cross(Vec3(0.0f, 1.0f, 0.0f), d);
  const Quat turn(d.x * std::sin(theta), d.y * std::sin(theta), d.z * std::sin(theta), std::cos(theta));
  side = turn.Rotate(side);
  const Vec3 aim = muzzle + d * m_coneHeight + side * reach;
  PhysicsQueryWorld* q = WeaponTargeting::LevelQueries();
  if (!q) return;
  LightningTraceFilter filter(this, nullptr);
  TraceHit hit;
  Physics::TraceLineStepped(hit, *q, muzzle, aim, &filter, 0x20008007u, m_layerMask, 200.0f);
  // A ray that meets nothing shows no arc; the next update draws a new point.
  if (!(hit.fraction < 1.0f)) return;
  m_arcMaterial = hit.materialIndex;
  m_arcPoint = hit.point;
  PlaceWeaponBeam(*this, m_arcEffect, "beam_loop_effect", muzzle, m_arcPoint);
  m_arcShownUntil = now + coef * m_shotPeriod;
  PlayImpact(hit.point, hit.normal, m_arcMaterial, hit.owner);
}

// Brings effects and sounds in line with the replicated state. It can be called repeatedly, from
// Think and again when a hits message arrives, since it only makes what is missing and removes
// what no longer applies.
void LightningGun::UpdatePresentation() {
  Car* car = OwnerCar();
  const WeaponServices& s = GetWeaponServices();
  if (!m_firing || IsRemoved()) {
    if (m_loopPlaying && car && s.stopPartLoop) s.stopPartLoop(*car, *this, "shot_loop_sound");
    m_loopPlaying = false;
    StopShot2();
    // Forgotten here so that the next firing does not draw a beam from the last impact of this
    // one.
    m_lastImpactEntity = kNoEntityHandle;
    m_lastImpactPoint = Vec3();
    RemoveBeams();
    DestroyWeaponBeam(m_arcEffect);
    // Must follow the removal of the beams and the arc: with neither left, no slot is kept and all
    // the loops stop.
    UpdateLoopSounds();
    SetActivityIfChanged(static_cast<EActivity>(1), true);
    return;
  }
  // The firing animation while the model has one.
  if (HasSequenceForActivity(static_cast<EActivity>(16))) SetActivityIfChanged(static_cast<EActivity>(16), true);
  if (!m_loopPlaying && car && s.playPartLoop) s.playPartLoop(*car, *this, "shot_loop_sound");
  m_loopPlaying = true;
  // The shot2 effect at the first barrel while firing.
  if (EffectEntity* e = EffectEntity::FromHandle(m_shot2Handle)) {
    if (!e->IsPlaying()) e->Play();
  } else if (m_shot2Effect && World()) {
    const i32 bone = m_fireBones.Empty() ? -1 : m_fireBones[0].bone;
    e = EffectEntity::SpawnWithParams(m_shot2Effect, *World(), m_layerMask, BoneWorldMatrix(bone),
                                      Vec4(0.0f, 0.0f, 0.0f, 0.0f), Vec4(1.0f, 1.0f, 1.0f, 1.0f), 1.0f, 1.0f, 1.0f,
                                      1.0f, 0);
    if (e) {
      e->Play();
      AttachChild(e, bone >= 0 ? static_cast<u32>(bone) : 0);
    }
    m_shot2Handle = e ? e->Handle() : kNoEntityHandle;
  }
  if (car && IsLocalPlayerCar(car) && s.rumble) s.rumble(*this);
  const bool suppressed = car && s.presentationSuppressed && s.presentationSuppressed(*car);
  Vec3 muzzle, direction;
  FireFrame(&muzzle, &direction);
  for (EntityHandle h : m_hitsBeams)
    if (EngineEntity* beam = EntityIdTable::GetAs(h, BeamEffectEntity::s_class))
      static_cast<BeamEffectEntity*>(beam)->UpdateEndpoints();
  // The reverse of ToLocal. A hit without a source entity already holds world coordinates and is
  // used as it is.
  auto toWorld = [](const LightningHit& h, Vec3* point, Vec3* normal) {
    const EngineEntity* src = Game::ResolveEntityReference(h.source);
    *point = src ? src->GetTransform().TransformPoint(h.point) : h.point;
    *normal = src ? src->GetTransform().rotation.Rotate(h.normal) : h.normal;
  };
  auto hitOf = [&](EntityHandle target) -> const LightningHit* {
    for (const LightningHit& h : m_hits)
      if (const EngineEntity* e = Game::ResolveEntityReference(h.target); e && e->Handle() == target) return &h;
    return nullptr;
  };
  // A hit whose source belongs to a car whose presentation is suppressed shows nothing.
  auto sourceSuppressed = [&s](const LightningHit& h) {
    EngineEntity* src = Game::ResolveEntityReference(h.source);
    const Car* c = src ? (AsCar(src) ? AsCar(src) : GetOwnerCar(src)) : nullptr;
    return c && s.presentationSuppressed && s.presentationSuppressed(*c);
  };
  const f64 now = g_FrameTimer.gameTime;
  // Existing beams come first: each is matched to its hit by target and moved, or removed when the
  // target or its hit is gone. The last beam fills the gap, so the index is not advanced.
  for (u32 i = 0; i < m_beams.Size();) {
    Beam& b = m_beams[i];
    EngineEntity* target = Live(b.target);
    const LightningHit* h = target ? hitOf(b.target) : nullptr;
    if (!h || sourceSuppressed(*h)) {
      DestroyWeaponBeam(b.effect);
      m_beams[i] = m_beams.Back();
      m_beams.PopBack();
      continue;
    }
    Vec3 point, normal;
    toWorld(*h, &point, &normal);
    if (!suppressed) PlaceWeaponBeam(*this, b.effect, "beam_loop_effect", muzzle, point);
    // Impact effects repeat once per shot interval and per beam, not on each frame.
    if (now >= b.nextImpact) {
      PlayImpact(point, normal, h->material, target);
      b.nextImpact = now + m_shotPeriod;
    }
    ++i;
  }
  if (!suppressed)
    for (const LightningHit& h : m_hits) {
      EngineEntity* e = Game::ResolveEntityReference(h.target);
      // hitOf returns the first record for a target, so a second record of the same target gets no
      // beam of its own.
      if (!e || hitOf(e->Handle()) != &h || sourceSuppressed(h)) continue;
      bool has = false;
      for (const Beam& b : m_beams) has |= b.target == e->Handle();
      if (has) continue;
      Vec3 point, normal;
      toWorld(h, &point, &normal);
      Beam b;
      b.target = e->Handle();
      b.material = h.material;
      b.nextImpact = now + m_shotPeriod;
      // Kept only if the effect could be made; otherwise the beam is tried again at the next
      // update.
      if (PlaceWeaponBeam(*this, b.effect, "beam_loop_effect", muzzle, point)) m_beams.PushBack(b);
      PlayImpact(point, normal, h.material, e);
    }
  UpdateArc(muzzle, suppressed);
  // Last, because it reads the beams and the arc as they stand after this update.
  UpdateLoopSounds();
}

// Clears the firing state and removes all that the gun shows or plays, including the beams between
// impacts, which the stop branch of UpdatePresentation leaves alone. The base class is called
// after that.
void LightningGun::OnDestroyed(const DamageInfo& killingDamage) {
  m_firing = false;
  m_targets.Clear();
  m_hits.Clear();
  RemoveBeams();
  DestroyWeaponBeam(m_arcEffect);
  for (EntityHandle& h : m_hitsBeams) DestroyWeaponBeam(h);
  StopShot2();
  for (SoundSlot& slot : m_soundSlots) ClearSoundSlot(slot);
  if (Car* car = OwnerCar())
    if (GetWeaponServices().stopPartLoop) GetWeaponServices().stopPartLoop(*car, *this, "shot_loop_sound");
  m_loopPlaying = false;
  Weapon::OnDestroyed(killingDamage);
}
