#include "Game/Modules/StealthSkill.h"

#include <cmath>

#include "Game/Car/Car.h"
#include "Game/Car/CarRunningGearHelpers.h"
#include "Game/Car/Services/CarPower.h"
#include "Game/Modules/CarStealthLogic.h"
#include "Game/Entity/KepItemComponent.h"

DURN_RTTI_CLASS(StealthSkill, CarSkill);

StealthSkill* AsStealthSkill(EngineEntity* entity) {
  return entity && entity->IsA(StealthSkill::s_class) ? static_cast<StealthSkill*>(entity) : nullptr;
}

namespace {
// The car's logic counts as bound to the module while its source is the module.
bool BoundTo(const Car& car, const EngineEntity& module) { return car.m_stealth.moduleEntity == module.Handle(); }
}  // namespace

bool StealthSkill::Powered() const {
  const PowerComponent* power = CarPowerParts().component ? CarPowerParts().component(const_cast<StealthSkill*>(this)) : nullptr;
  return !(power && power->IsDisabled());
}

CarStealthLogic* StealthSkill::Logic() {
  Car* car = FindParentCar();
  if (!car || IsReplica()) return nullptr;
  CarStealthLogic& logic = CarStealthLogic::Of(*car);
  // Parts spawn before they join a car, so the first use, think or parameter read on one binds; a
  // module that has left the car's part list binds no more.
  if (!m_bound && !BoundTo(*car, *this) && car->HasPart(this)) {
    logic.Bind(this, &timer);
    m_bound = true;
    Configure(logic, SkillTimingArgs{});
  }
  return BoundTo(*car, *this) ? &logic : nullptr;
}

void StealthSkill::Configure(CarStealthLogic& logic, const SkillTimingArgs& args) {
  CarStealthConfig config;
  const DamageItems::ItemRef& item = GetEntityKepItem(this);
  // The item's definition holds the parameters (the part's own when the item names none).
  const ScriptTable* itemTable = PartItemTable(*this);
  config.item = itemTable ? itemTable : cargear::DefTable(this);
  config.fallback = cargear::DefTable(this);
  config.itemRef = item;
  config.sourceName = cargear::DefName(this);
  SkillTimingItem itemDef;
  if (!item.Empty() && SkillTimingHooks().itemDefinition && SkillTimingHooks().itemDefinition(item.name, &itemDef))
    config.itemCategory = itemDef.category;
  const CarSkillServices& s = GetCarSkillServices();
  u32 itemPerk = 0;
  if (!item.Empty() && s.itemDefinitionPerk && s.itemDefinitionPerk(item.name, &itemPerk) && itemPerk != 0) {
    config.hasPerk = true;
    f32 v = 0.0f;
    if (s.perkFloat && s.perkFloat(itemPerk, "detection_distance_mul", &v) && std::isfinite(v)) config.perkDetectionMul = v;
  }
  config.modifiers = args.modifier;
  logic.Configure(config);
}

const CarStealthLogic* StealthSkill::BoundLogic() const {
  const Car* car = FindParentCar();
  return car && BoundTo(*car, *this) ? CarStealthLogic::Find(*car) : nullptr;
}

void StealthSkill::ReadPartParams(const SkillTimingArgs& args) {
  CarSkill::ReadPartParams(args);
  // Every read hands the logic the module's parameters with the car's modifiers.
  if (CarStealthLogic* logic = Logic()) Configure(*logic, args);
}

void StealthSkill::Think() {
  CarSkill::Think();
  CarStealthLogic* logic = Logic();
  if (!logic) return;
  logic->Update(Powered());
  const u32 events = logic->TakeEventFlags();
  if (events & CarStealthLogic::kActivatedBit) PlayActivateEffects();
  if (events & CarStealthLogic::kDeactivatedBit) PlayDeactivateEffects(nullptr);
}

void StealthSkill::OnDetached() {
  // The car's next parameter set-up drops a source that left it.
  m_bound = false;
  CarSkill::OnDetached();
}

void StealthSkill::Remove() {
  if (Car* car = FindParentCar(); car && BoundTo(*car, *this) && !IsReplica())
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
