// The leviathan focus lock, once per frame from the think pass: the locked target stays only while it is
// seen, the focus candidate comes from the aim target or the best enemy in a cylinder or cone around the
// view ray, and a candidate held under the view for the focus time with focusing active becomes the
// locked target. The focus block reaches clients through channel 1.
#include <cfloat>
#include <cmath>

#include "Core/Console/CVar.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarBehaviour.h"
#include "Game/Car/CarPartsTally.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RelationshipTable.h"

extern CVar car_leviathanWeaponGroups;
extern CVar car_leviathanLockBehaviour;
extern CVar car_leviathanFocusTime;
CVar car_leviathanLockType("car_leviathanLockType", "2", 0, 2, 0);
CVar car_leviathanFocusDistance("car_leviathanFocusDistance", "400", 0.0f, FLT_MAX, 0);
CVar car_leviathanFocusCylinderRadius("car_leviathanFocusCylinderRadius", "8", 0.0f, FLT_MAX, 0);
CVar car_leviathanFocusConeAngle("car_leviathanFocusConeAngle", "2", 0.0f, 90.0f, 0);

namespace carfocus {
constexpr u32 kSightFlags = 0xf1;

bool Stealthed(const EngineEntity* e) {
  return e && e->IsA(BaseEntity::s_class) && static_cast<const BaseEntity*>(e)->IsStealthed();
}
// The line of sight is clear (the game logic's visibility cache answers 0); without one nothing is seen.
bool SightClear(const Car& car, const EngineEntity* target) {
  const u32 flags = Gameplay().lineOfSight ? Gameplay().lineOfSight(&car, target) : 1u;
  return (flags & kSightFlags) == 0;
}
bool Killed(const EngineEntity* e) {
  if (const Car* c = AsCar(const_cast<EngineEntity*>(e))) return c->IsKilled();
  return (e->m_stateFlags & ENTITY_DEAD) != 0;
}
bool Untargetable(const EngineEntity* e) {
  const Car* c = AsCar(const_cast<EngineEntity*>(e));
  return c && ((c->m_stateFlags & kEntityStateNotTargetable) != 0 || c->m_immobilised);
}
Vec3 CentreOf(EngineEntity* e) {
  if (const Car* c = AsCar(e)) return c->GetWorldCenter();
  return e->GetTransform().TransformPoint((e->m_localBoundsMin + e->m_localBoundsMax) * 0.5f);
}
}  // namespace carfocus

using namespace carfocus;

EngineEntity* Car::FindFocusCandidate(const Vec3& origin, const Vec3& direction) const {
  const i32 type = car_leviathanLockType.Int();
  if (type == 0) {
    EngineEntity* aim = EntityIdTable::Get(m_controlState.aimTarget);
    if (aim && !AsCar(aim)) {
      if (Car* parent = GetOwnerCar(aim)) aim = parent;
    }
    return aim && !aim->IsRemoved() ? aim : nullptr;
  }
  const RelationshipTable* relations = RelationshipTable::Get();
  const auto* storage = AggroTargetComponentType::StorageOf(this);
  if (!relations || !storage) return nullptr;
  const f32 range = car_leviathanFocusDistance.Float();
  const f32 radius = car_leviathanFocusCylinderRadius.Float();
  const f32 cosCone = std::cos(car_leviathanFocusConeAngle.Float() * 0.017453292f);
  EngineEntity* best = nullptr;
  f32 bestMetric = 0.0f;
  for (u32 i = 0; i < storage->Count(); ++i) {
    EngineEntity* e = storage->EntityAt(i);
    if (!e || e == this || e->IsRemoved() || (e->m_layerMask & m_layerMask) == 0) continue;
    // The geometry first: most targets are off the ray, and the class, kill and relationship tests
    // (every one of them must pass) only run for those that could win.
    const Vec3 v = CentreOf(e) - origin;
    const f32 d2 = v.LengthSq();
    if (d2 <= 1e-12f) continue;
    const f32 c = Dot(v * (1.0f / std::sqrt(d2)), direction);
    const f32 off2 = (1.0f - c * c) * d2;
    f32 metric;
    if (type == 1) {
      if (c < 0.0f || d2 > range * range || off2 > radius * radius) continue;
      metric = d2;
    } else {
      if (c < 0.0f || d2 > range * range) continue;
      if (c >= cosCone)
        metric = -c;
      else if (radius > 0.0f && off2 < radius * radius)
        metric = 1.0f - c;
      else
        continue;
    }
    if (best && metric >= bestMetric) continue;
    if (!e->IsA(BaseEntity::s_class) || Killed(e) || Untargetable(e) || Stealthed(e)) continue;
    if (relations->GetRelationship(RelationshipGroup(), static_cast<BaseEntity*>(e)->RelationshipGroup()) != 2) continue;
    if (!IsVisibleToCar(e, *this)) continue;
    if (!SeesThroughWalls(e) && !SightClear(*this, e)) continue;
    best = e;
    bestMetric = metric;
  }
  return best;
}

void Car::UpdateLeviathanFocus() {
  CORE_CHECK(!IsRemoved());
  const f64 now = g_FrameTimer.gameTime;
  const u8 mask = m_controlState.fireAll ? 0xFE : m_controlState.fireMask;
  const bool semiFiring = (m_semiAutonomousMask & mask) != 0;
  const i32 mode = car_leviathanLockBehaviour.Int();
  const bool groups = car_leviathanWeaponGroups.Int() != 0;
  const bool oldActive = m_focusActive, oldLock = m_focusLock;
  bool changed = false;
  // 1. Releasing the semi-autonomous fire.
  if (groups && !semiFiring) {
    if (mode == 0 || mode == 1) {
      m_focusActive = false;
      m_focusLock = mode == 0;
    } else if (mode == 2 && m_focusActive) {
      m_focusActive = m_focusLock = false;
    }
  }
  // 2. The locked target lasts while it is seen.
  if (EngineEntity* t = Game::ResolveEntityReference(m_lockedTarget)) {
    const Car* tc = AsCar(t);
    if (Stealthed(t) || (tc && tc->m_wreck) || (!SeesThroughWalls(t) && !SightClear(*this, t))) {
      m_lockedTarget = Game::kNoEntityReference;
      changed = true;
    }
  }
  // 3. The view ray: the car's aim, or the player's own view.
  Vec3 origin = GetWorldCenter();
  const Vec3 aim = m_controlState.aimOffset.LengthSq() == 0.0f ? Vec3() : GetTransform().position + m_controlState.aimOffset;
  Vec3 direction = aim - origin;
  direction = direction.LengthSq() <= 1e-12f ? Vec3() : direction * (1.0f / direction.Length());
  const i32 slot = GetEntityPlayerIndex(this);
  if (slot >= 0 && slot < 32 && CarBehaviour().viewRay) CarBehaviour().viewRay(slot, &origin, &direction);
  // 4.-5. The candidate.
  EngineEntity* f = FindFocusCandidate(origin, direction);
  EngineEntity* stored = Game::ResolveEntityReference(m_focusTarget);
  if (!IsReplica()) {
    if (CarPartsTally::FirstOf(CarPartsTally::Kind::Focus, Handle(), 0)) CarPartsTally::MarkCarried(CarPartsTally::Kind::Focus);
    if (f && f != stored) CarPartsTally::CountAct(CarPartsTally::Kind::Focus);
  }
  if (f != stored || !f) {
    auto restart = [&] {
      m_focusEndTime = now + car_leviathanFocusTime.Float();
      changed = true;
    };
    if (mode <= 2 && groups) {
      if (f && semiFiring) {
        m_focusActive = true;
        restart();
      } else {
        m_focusActive = false;
      }
    } else {
      restart();
    }
    if (stored != f) changed = true;
    m_focusTarget = f && !f->IsRemoved() ? Game::MakeEntityReference(f) : Game::kNoEntityReference;
  }
  // 6. The lock.
  if (f && m_focusActive && now >= m_focusEndTime) {
    if (Game::ResolveEntityReference(m_lockedTarget) != f) changed = true;
    m_lockedTarget = f->IsRemoved() ? Game::kNoEntityReference : Game::MakeEntityReference(f);
    if (groups && mode < 3) {
      m_focusActive = false;
      if (mode == 2) m_focusLock = false;
    }
  }
  // 7. The focus block travels in channel 1.
  if ((m_focusLock != oldLock || m_focusActive != oldActive || changed) && NetworkId() != kNoNetworkId) {
    CarLeviathanBlock& b = m_netSetup.leviathan;
    auto id = [](const Game::EntityReference& r) {
      const EngineEntity* e = Game::ResolveEntityReference(r);
      return e && e->NetworkId() != kNoNetworkId ? static_cast<CarNetId>(e->NetworkId()) : -1;
    };
    b.refs[0] = id(m_lockedTarget);
    b.refs[1] = id(m_focusTarget);
    b.flags[0] = m_focusLock;
    b.flags[1] = m_focusActive;
    b.time = static_cast<f32>(m_focusEndTime);
    MarkNetDirty(1);
  }
}
