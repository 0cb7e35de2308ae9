/*
 * Ties cars to stealth, hopping wheels, ropes and hurt boxes through the car's repair and
 * structure hooks. At a repair's start the car's own stealth ends and toggled-on wheels reverse; a
 * search of the world's ropes tells whether an enemy holds the car; foot points of legs go to
 * HurtEntitiesBox as contacts.
 */
#include "Game/App/CarWorldLinks.h"

#include "Game/Car/Car.h"
#include "Game/Car/CarBehaviour.h"
#include "Game/CarModules/CarStealthLogic.h"
#include "Game/CarModules/MovementToggleParts.h"
#include "Game/CarModules/Rope.h"
#include "Game/WorldEntities/HurtEntitiesBox.h"

namespace CarWorldLinks {

void RepairStarted(Car& car) {
  if (CarStealthLogic* stealth = CarStealthLogic::Find(car);
      stealth && stealth->IsBound() && stealth->SourceIsCar() && stealth->IsActive())
    stealth->Deactivate();
  for (u32 i = 0; i < car.PartCount(); ++i) {
    CarPart* part = car.PartAt(i);
    if (!part || !part->IsA(HoppingWheel::s_class)) continue;
    HoppingWheel* wheel = static_cast<HoppingWheel*>(part);
    // The flip below reverses the target, so wheels that are not toggled on must be left out.
    if (!wheel->IsToggledOn()) continue;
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
    const EngineEntity* source = rope->ResolveSource();
    // A rope whose source does not resolve cannot be judged hostile, so it does not stop the
    // repair.
    if (source && GetEntitiesRelationship(source, &car) == 2 && rope->IsAttachedTo(car)) return true;
  }
  return false;
}

void OfferFootPoint(Car&, EngineEntity& legPart, const Vec3& foot) { HurtEntitiesBox::AddContact(&legPart, foot); }

void Install() {
  // These are plain assignments: a handler already in one of the three hooks is replaced.
  CarRepair().repairStarted = &RepairStarted;
  CarRepair().heldByHostileRope = &HeldByHostileRope;
  CarStructureRefresh().offerFootPoint = &OfferFootPoint;
}

}  // namespace CarWorldLinks
