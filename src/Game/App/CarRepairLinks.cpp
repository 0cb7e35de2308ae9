/*
 * Reacts to the start of a car's repair: RepairStarted ends an active stealth whose source is the
 * car itself, then walks the parts and reverses the hopping wheels that are toggled on.
 */
#include "Game/App/CarRepairLinks.h"

#include "Game/Car/Car.h"
#include "Game/CarModules/CarStealthLogic.h"
#include "Game/CarModules/MovementToggleParts.h"

namespace CarRepairLinks {

void RepairStarted(Car& car) {
  if (CarStealthLogic* stealth = CarStealthLogic::Find(car);
      stealth && stealth->IsBound() && stealth->SourceIsCar() && stealth->IsActive())
    stealth->Deactivate();
  for (u32 i = 0; i < car.PartCount(); ++i) {
    CarPart* part = car.PartAt(i);
    if (!part || !part->IsA(HoppingWheel::s_class)) continue;
    HoppingWheel* wheel = static_cast<HoppingWheel*>(part);
    // The step below flips the target, so a wheel that is not toggled on must be skipped or it
    // would be reversed as well.
    if (!wheel->IsToggledOn()) continue;
    wheel->raisedTarget = !wheel->raisedTarget;
    car.m_partChangePending = true;
    wheel->RequestNetSync(0xFFFFFFFFu);
  }
}

void Install() { CarRepair().repairStarted = &RepairStarted; }

}  // namespace CarRepairLinks
