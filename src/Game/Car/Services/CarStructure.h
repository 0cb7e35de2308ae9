// What a car's part removal asks of the systems around the car that are not in yet: the player stripe
// counters and the usage statistics (rules), the repair block (repair), the perk components and the
// part classes' own reactions (car parts) and the shot-off listeners of the attacking car. Each has a
// neutral answer, so a car loses parts alone in tools and tests; the owners install their part of it.
// Main thread only.
#pragma once
#include "Core/Base/Types.h"

class Car;
class CarPart;
class EngineEntity;
struct DamageInfo;

class CarStructureServices {
 public:
  // A destroyed part counted for the attacker's stripes (when hostile to the car).
  virtual void CountDestroyedPart(Car& /*car*/, const DamageInfo& /*damage*/, CarPart& /*part*/) {}
  // The attacking car's shot-off listeners: `count` parts came off through `source`.
  virtual void PartsShotOff(Car& /*attackerCar*/, u32 /*count*/, CarPart& /*source*/) {}
  // The part-loss reaction of the car's perk component, then of each part left on the car.
  virtual void CarPerkPartLoss(Car& /*car*/, const DamageInfo& /*damage*/) {}
  virtual void PartPerkPartLoss(CarPart& /*part*/, const DamageInfo& /*damage*/) {}
  // Whether the car's repair block is active (its destroyed parts stay in the world for the repair).
  virtual bool RepairBlockActive(const Car& /*car*/) { return false; }
  // Whether the part is a weapon.
  virtual bool IsWeapon(const CarPart& /*part*/) { return false; }
  // Adds seconds of use to the item statistics of the part's item for the car's player; false when the
  // rules keep no such record.
  virtual bool CreditItemUsage(Car& /*car*/, CarPart& /*part*/, f64 /*seconds*/) { return false; }
  // The part classes' own reactions: detached from the car (damage null when taken off), and the root
  // of a destroyed group.
  virtual void PartDetached(CarPart& /*part*/, const DamageInfo* /*damage*/) {}
  virtual void RootPartDestroyed(CarPart& /*part*/, Car& /*car*/, const DamageInfo& /*damage*/) {}

  static CarStructureServices& Get();
  static void Set(CarStructureServices* services);

 protected:
  ~CarStructureServices() = default;
};

namespace carstructure {
// The room of the list of cars whose part removal runs now: inline, for the deepest chain of death
// blows, so that no removal takes a block for it.
u32 RunningRemovalRoom();
// The entity reports what it deals and kills to its perks and its car (once: a listener already there
// is replaced). A part listens from its spawn; the car and its parts again at each weld.
void ListenToDealtDamage(EngineEntity* entity);
}  // namespace carstructure
