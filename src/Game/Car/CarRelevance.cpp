// How much of a car each client gets: far cars and cars out of view are sent in every u-th snapshot
// only, and a car the client's camera cannot see is reported hidden so that its net state withholds
// what an unseen car should not reveal. Server game thread, during snapshot writing.
#include <cmath>

#include "Core/Time/FrameTimer.h"

#include "Engine/Entity/EngineComponents.h"
#include "Game/Entity/PhysicsCreation.h"
#include "Engine/Physics/PhysicsQueries.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Game/Car/Car.h"
#include "Game/Car/Services/CarWeapons.h"
#include "Game/Entity/AuraHolder.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/GameEntity/GameEntityServices.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RadarVision.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Network/ClientViews.h"

namespace carrelevance {
constexpr i32 kLongRangeState = 5;
constexpr f32 kCachedSightAge = 0.5f;

bool RulesActive() { return Gameplay().rulesExist && Gameplay().rulesExist(); }
// The rules' battle state: 5 while the battle runs, 6 to 8 as it finishes.
i32 RulesState() { return Gameplay().rulesBattleState ? Gameplay().rulesBattleState() : -1; }

// Rays against the world leave the car's own body out (and another's, when given).
class IgnoreBodies final : public QueryIgnoreFilter {
 public:
  IgnoreBodies(void* a, void* b) : m_a(a), m_b(b) {}
  bool Ignore(void* object) override { return object == m_a || (m_b && object == m_b); }

 private:
  void* m_a;
  void* m_b;
};
}  // namespace carrelevance

bool CarSightBlocked(const Car& car, const Vec3& from, const Vec3& to, const Car* other) {
  PhysicsBodyMaker* maker = BaseEntity::BodyMaker();
  const PhysicsWorld* world = maker ? maker->World() : nullptr;
  if (!world) return false;
  const RigidObjectComponent* a = const_cast<Car&>(car).GetRigidObject();
  const RigidObjectComponent* b = other ? const_cast<Car*>(other)->GetRigidObject() : nullptr;
  carrelevance::IgnoreBodies ignore(a ? a->mainBody : nullptr, b ? b->mainBody : nullptr);
  return PhysicsWorld::RayTestAny(world, from, to, kCarOcclusionMask, 0xFFFFFFFFu, &ignore);
}

using namespace carrelevance;

u32 CarReplicationInterval(f32 d2, bool inFront, bool visible, bool longRange) {
  if (longRange) {
    if (d2 > 250000.0f) return 10;
    if (d2 > 90000.0f) return 5;
    if (d2 > 40000.0f) return 3;
    if (d2 > 10000.0f) return 2;
    return 1;
  }
  if (inFront && visible) {
    if (d2 > 90000.0f) return 5;
    if (d2 > 40000.0f) return 3;
    if (d2 > 10000.0f) return 2;
    return 1;
  }
  if (d2 > 40000.0f) return 5;
  if (d2 > 10000.0f) return 3;
  if (d2 > 2500.0f) return 2;
  return 1;
}

Vec3 Car::GetRelevanceCentre() const {
  const Transform& t = GetTransform();
  return t.position + t.rotation.Rotate((m_localBoundsMin + m_localBoundsMax) * 0.5f * t.scale);
}

bool Car::ShouldSkipReplication(const ClientViewRecord& view, u32 heldBack) const {
  const i32 slot = GetEntityPlayerIndex(this);
  if (slot >= 0 && (slot == view.playerIndex || slot == view.followedSlot)) return false;
  bool longRange = false;
  if (RulesActive()) {
    if (RulesState() != kLongRangeState) return heldBack < 15;
    longRange = true;
  }
  if (!longRange && view.followedEntity == Handle()) return false;
  const Vec3 centre = GetRelevanceCentre();
  const Vec3 toCar = centre - view.cameraPosition;
  const f32 d2 = Dot(toCar, toCar);
  const bool inFront = Dot(toCar, view.cameraForward) > 0.0f;
  bool visible = true;
  if (!longRange && view.followsPlayer) {
    const Car* followed = GetPlayerCar(view.followedSlot);
    // The followed car's line of sight counts only toward cars it is not allied with.
    if (followed && followed != this && followed->m_statusWord == 0 &&
        followed->RelationshipGroup() != RelationshipGroup() && Gameplay().lineOfSight)
      visible = Gameplay().lineOfSight(followed, this) == 0;
  }
  const u32 u = CarReplicationInterval(d2, inFront, visible, longRange);
  return u > 1 && heldBack < u - 1;
}

bool Car::SkipInSnapshot(u32 skipped) const {
  const ClientViewRecord* view = ClientViews().current ? ClientViews().current() : nullptr;
  return view ? ShouldSkipReplication(*view, skipped) : AnimatedEntity::SkipInSnapshot(skipped);
}

bool Car::IsHiddenFromClient(i32 playerIndex) const {
  if (playerIndex < 0 || playerIndex >= 32) return false;
  // A dead car hides nothing.
  if (m_stateFlags & ENTITY_DEAD) return false;
  if (Gameplay().playerInUse && !Gameplay().playerInUse(playerIndex)) return false;
  const ClientViewRecord* view = ClientViews().viewOf ? ClientViews().viewOf(playerIndex) : nullptr;
  if (!view) return false;
  const Car* own = GetPlayerCar(playerIndex);
  // The burning suicide flare is meant to be seen.
  if (own == this || m_suicidePending || m_bookkeepingId >= 0) return false;
  if (Gameplay().playerIsObserver && Gameplay().playerIsObserver(playerIndex)) return false;
  // A car its auras expose (marked on every radar) hides from no one.
  if (AuraHolderComponent::HasAura(AuraHolderComponent::Get(this), kAuraRadarVisible)) return false;
  // So is one the client's car sees on its radar.
  if (const RadarVisionComponent* radar = RadarVisionComponent::Get(this); radar && own && radar->IsVisibleTo(own))
    return false;
  // Only enemies are ever hidden.
  const i32 group = Gameplay().playerGroup ? Gameplay().playerGroup(playerIndex) : (own ? own->RelationshipGroup() : -1);
  const RelationshipTable* relations = RelationshipTable::Get();
  if (!relations || group < 0 || !relations->AreGroupsEnemies(group, RelationshipGroup())) return false;
  bool longRange = false;
  if (RulesActive()) {
    const i32 state = RulesState();
    if (state == 6 || state == 7 || state == 8) return false;
    if (state != kLongRangeState) return true;
    longRange = true;
  }
  // A guiding laser beam gives the launcher's car away.
  if (CarWeapons().laserGuiding)
    for (u32 i = 0; i < PartCount(); ++i)
      if (const CarPart* p = PartAt(i); p && CarWeapons().laserGuiding(*p)) return false;
  // A fresh cached answer that the client's car has the line clear settles it; no ray is cast for it
  // here, as the camera's own rays below decide otherwise.
  if (own)
    if (const GameEntityServices* services = FindGameEntityServices(World())) {
      u32 flags = VisibilityBlocked;
      if (services->visibility.FreshAnswer(own->Handle(), Handle(), kCachedSightAge, g_FrameTimer.gameTime, flags) &&
          (flags & VisibilityBlocked) == 0)
        return false;
    }
  const Vec3 centre = GetRelevanceCentre();
  const Vec3 toCar = centre - view->cameraPosition;
  if (!(Dot(toCar, view->cameraForward) > 0.0f)) return true;
  if (longRange && Dot(toCar, toCar) > 90000.0f) return CarSightBlocked(*this, view->cameraPosition, centre);
  // The four corners of the face on top in the world: as soon as one is in sight the car is shown.
  const Transform& t = GetTransform();
  const bool upright = t.rotation.Rotate(Vec3(0, 1, 0)).y >= 0.0f;
  const f32 y = upright ? m_localBoundsMax.y : m_localBoundsMin.y;
  const f32 xs[2] = {m_localBoundsMin.x, m_localBoundsMax.x}, zs[2] = {m_localBoundsMin.z, m_localBoundsMax.z};
  for (f32 x : xs)
    for (f32 z : zs) {
      const Vec3 corner = t.position + t.rotation.Rotate(Vec3(x, y, z) * t.scale);
      if (!CarSightBlocked(*this, view->cameraPosition, corner)) return false;
    }
  return true;
}
