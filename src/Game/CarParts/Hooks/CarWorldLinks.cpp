/*
 * Supplies the functions a car calls when its repair touches ropes, stealth, hopping wheels, the
 * physics world and hurt boxes. Install writes them into the car's repair and structure tables,
 * replacing what the slots held, and the car reaches them through those pointers. The functions
 * keep no record of a repair: the rope is known to the car by its handle, which CreateRepairRope
 * returns and DetachRepairRope takes back. The rope reports its own removal to the car through a
 * callback.
 */
#include "Game/CarParts/Hooks/CarWorldLinks.h"

#include <cmath>

#include "Game/Car/Car.h"
#include "Game/Car/CarBehaviour.h"
#include "Game/Car/CarPart.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/EntityQueries.h"
#include "Game/Entity/PhysicsCreation.h"
#include "Game/Projectile/LaunchEffects.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Core/Console/CVar.h"
#include "Game/Modules/CarStealthLogic.h"
#include "Game/Skills/MovementToggleParts.h"
#include "Game/Skills/Rope.h"
#include "Game/WorldEntities/HurtEntitiesBox.h"

namespace CarWorldLinks {

void RepairStarted(Car& car) {
  // Stealth bound to the car from another source is left running; the car must itself be the
  // source.
  if (CarStealthLogic* stealth = CarStealthLogic::Find(car);
      stealth && stealth->IsBound() && stealth->SourceIsCar() && stealth->IsActive())
    stealth->Deactivate();
  for (u32 i = 0; i < car.PartCount(); ++i) {
    CarPart* part = car.PartAt(i);
    if (!part || !part->IsA(HoppingWheel::s_class)) continue;
    HoppingWheel* wheel = static_cast<HoppingWheel*>(part);
    if (!wheel->IsToggledOn()) continue;
    // The target is flipped rather than set, so the toggled-on test above decides which wheels may
    // reach this line.
    wheel->raisedTarget = !wheel->raisedTarget;
    car.m_partChangePending = true;
    wheel->RequestNetSync(0xFFFFFFFFu);
  }
}

// A live rope thrown by an enemy of the car that holds the car (or one of its parts) stops its repair.
bool HeldByHostileRope(const Car& car) {
  const EntityWorld* world = car.World();
  for (u32 i = 0; i < Rope::Count(world); ++i) {
    const Rope* rope = Rope::At(world, static_cast<i32>(i));
    if (!rope || rope->IsRemoved()) continue;
    // A rope whose thrower no longer resolves has no side to compare, so it does not stop the
    // repair.
    const EngineEntity* source = rope->ResolveSource();
    if (source && GetEntitiesRelationship(source, &car) == 2 && rope->IsAttachedTo(car)) return true;
  }
  return false;
}

namespace {
// Everything of the car itself stays out of the way of its own repair: the car, the part being put
// back and whatever hangs on either.
class OwnCarOutOfTheWay final : public EntityQueryFilter {
 public:
  OwnCarOutOfTheWay(const Car& car, const CarPart& part) : m_car(car), m_part(part) {}
  bool Reject(EngineEntity* owner, EngineEntity* hit, u32) override { return Own(owner) || Own(hit); }

 private:
  bool Own(const EngineEntity* e) const {
    // The walk starts at the entity itself and climbs its parents, so something mounted two levels
    // above the part still counts as the car's own.
    for (; e; e = e->Parent())
      if (e == &m_car || e == &m_part) return true;
    return false;
  }
  const Car& m_car;
  const CarPart& m_part;
};
}  // namespace

bool PlacementBlocked(const Car& car, const CarPart& part) {
  PhysicsBodyMaker* maker = BaseEntity::BodyMaker();
  const PhysicsWorld* world = maker ? maker->World() : nullptr;
  // Without a physics world nothing can be tested, and the place counts as free.
  if (!world) return false;
  // The part's box where it goes back: its place on the car as the car stands now.
  const Transform& t = part.GetTransform();
  const Vec3 lo = part.LocalBoundsMin(), hi = part.LocalBoundsMax();
  const Vec3 scale(std::fabs(t.scale.x), std::fabs(t.scale.y), std::fabs(t.scale.z));
  // Half extents must stay positive even for a mirrored part, hence the absolute scale. With local
  // x bounds of -1 and 3 and a scale of -2, the half size is 2 and the box reaches 4 to either
  // side of the transformed centre.
  const Vec3 half = (hi - lo) * 0.5f;
  OverlapQuery query(t.TransformPoint((hi + lo) * 0.5f), Vec3(half.x * scale.x, half.y * scale.y, half.z * scale.z),
                     t.rotation);
  OwnCarOutOfTheWay filter(car, part);
  return query.Test(world, kRepairPlacementGroups, &filter);
}

EntityHandle CreateRepairRope(Car& from, Car& to) {
  EntityWorld* world = from.World();
  // The variable is looked up once, but its text is read at each call, so a changed name applies
  // to the next rope.
  static CVar* ropeDef = CVar::Find("Car.RepairRopeDefName");
  const char* name = ropeDef ? ropeDef->GetString() : "Repair_Rope_Dynamic";
  const Vec3 start = from.GetWorldCenter(), end = to.GetWorldCenter();
  Rope* rope = world ? AsRope(SpawnRopeEntity(name, *world, from.RelationshipGroup(), start)) : nullptr;
  if (!rope) return kNoEntityHandle;
  const Vec3 d = end - start;
  const f32 length = d.Length();
  // Two cars with the same centre give a length of 0; the fixed direction avoids a division by
  // zero.
  const Vec3 direction = length > 0.0f ? d * (1.0f / length) : Vec3(0, 0, -1);
  RopeHit hit;
  hit.entity = &to;
  hit.point = end;
  hit.normal = -direction;
  rope->Attach(from, hit, direction, -1, 0.0f);
  // The rope can already be removed when Attach returns; the check keeps a dead rope's handle from
  // reaching the car.
  if (rope->IsRemoved()) return kNoEntityHandle;
  rope->m_destroyCallbacks.Add(from.Handle(), [](EngineEntity* listener, EngineEntity* subject) {
    if (Car* car = AsCar(listener)) car->OnRepairBeamRemoved(subject);
  });
  return rope->Handle();
}

void DetachRepairRope(EntityHandle handle) {
  // A replica is left alone, as is a rope already on its way out.
  if (Rope* rope = AsRope(EntityIdTable::Get(handle)); rope && !rope->IsRemoved() && !rope->IsReplica())
    rope->Detach(false, false);
}

void OfferFootPoint(Car&, EngineEntity& legPart, const Vec3& foot) { HurtEntitiesBox::AddContact(&legPart, foot); }

void Install() {
  CarRepair().repairStarted = &RepairStarted;
  CarRepair().heldByHostileRope = &HeldByHostileRope;
  CarRepair().placementBlocked = &PlacementBlocked;
  CarRepair().createRope = &CreateRepairRope;
  CarRepair().detachRope = &DetachRepairRope;
  CarStructureRefresh().offerFootPoint = &OfferFootPoint;
}

}  // namespace CarWorldLinks
