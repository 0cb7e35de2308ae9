/*
 * Connects a stealth module to its car's stealth logic. The logic belongs to the car and records
 * which module is its source; each path here compares that record with this module before using
 * the logic. Think drives the bound logic and turns its events into effects, and the const queries
 * only read it.
 */
#include "Game/CarModules/StealthSkill.h"

#include "Game/Car/Car.h"
#include "Game/Car/CarRunningGearHelpers.h"
#include "Game/Car/Services/CarPower.h"
#include "Game/CarModules/CarStealthLogic.h"

DURN_RTTI_CLASS(StealthSkill, CarSkill);

StealthSkill* AsStealthSkill(EngineEntity* entity) {
  return entity && entity->IsA(StealthSkill::s_class) ? static_cast<StealthSkill*>(entity) : nullptr;
}

namespace {
// The car's logic counts as bound to the module while its source is the module.
bool BoundTo(const Car& car, const EngineEntity& module) { return car.m_stealth.moduleEntity == module.Handle(); }
}  // namespace

// A module without a power component counts as powered; only a component that reports itself
// disabled cuts the power.
bool StealthSkill::Powered() const {
  const PowerComponent* power = CarPowerParts().component ? CarPowerParts().component(const_cast<StealthSkill*>(this)) : nullptr;
  return !(power && power->IsDisabled());
}

// Null on a replica, without a car, or when the car's source is another module. m_bound stays set
// after such a takeover, so the displaced module does not bind again until Remove clears the flag.
CarStealthLogic* StealthSkill::Logic() {
  Car* car = FindParentCar();
  if (!car || IsReplica()) return nullptr;
  CarStealthLogic& logic = CarStealthLogic::Of(*car);
  if (!m_bound && !BoundTo(*car, *this)) {
    // The module's own parameters; parts spawn before they join a car, so the first use or think on
    // one binds.
    logic.Bind(this, &timer);
    CarStealthConfig config;
    config.item = cargear::DefTable(this);
    logic.Configure(config);
    m_bound = true;
  }
  return BoundTo(*car, *this) ? &logic : nullptr;
}

// Looks the logic up without binding, so the queries answer false until a first use or think has
// bound the module.
const CarStealthLogic* StealthSkill::BoundLogic() const {
  const Car* car = FindParentCar();
  return car && BoundTo(*car, *this) ? CarStealthLogic::Find(*car) : nullptr;
}

void StealthSkill::ReadPartParams(const SkillTimingArgs& args) {
  CarSkill::ReadPartParams(args);
  Logic();
}

void StealthSkill::Think() {
  CarSkill::Think();
  CarStealthLogic* logic = Logic();
  if (!logic) return;
  logic->Update(Powered());
  // Read after Update, so a switch made in this think gets its effect in the same think.
  const u32 events = logic->TakeEventFlags();
  if (events & CarStealthLogic::kActivatedBit) PlayActivateEffects();
  if (events & CarStealthLogic::kDeactivatedBit) PlayDeactivateEffects(nullptr);
}

// Unbinds only while the car still names this module, which leaves a successor's binding alone.
void StealthSkill::Remove() {
  if (Car* car = FindParentCar(); car && m_bound && BoundTo(*car, *this) && !IsReplica())
    if (CarStealthLogic* logic = CarStealthLogic::Find(*car)) logic->Unbind();
  m_bound = false;
  CarSkill::Remove();
}

bool StealthSkill::CanActivate() {
  const CarStealthLogic* logic = Logic();
  return logic && logic->CanActivate(Powered());
}

bool StealthSkill::RequestActivation(bool) { return CanActivate() && Logic()->Use(); }

bool StealthSkill::IsActive() const {
  const CarStealthLogic* logic = BoundLogic();
  return logic && logic->IsActive();
}

bool StealthSkill::IsWindingDown() const {
  const CarStealthLogic* logic = BoundLogic();
  return logic && logic->IsActive() && logic->IsDeactivationPending();
}
