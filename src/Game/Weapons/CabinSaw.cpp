/*
 * Gives each car whose definition makes a box a saw of its own, by hooking into the car's think,
 * its melee block and the combination bonus. InstallCabinSaw keeps the step and melee functions it
 * finds and puts its own in front; these do the saw's share and then call the kept ones. Callers
 * that need the saw running go through GetCabinSaw, which builds it on the first request. Writer
 * and reader must both put the saw before the kept function, or the block falls out of step.
 */
#include "Game/Weapons/CabinSaw.h"

#include <algorithm>
#include <cmath>

#include "Core/Console/CVar.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarNetState.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Weapons/ContactPartParams.h"
#include "Game/Weapons/Services/WeaponServices.h"

u32 CabinSawComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind CabinSawComponent::s_kind = CabinSawComponentType::Describe("CabinSawComponent");

namespace {
void (*s_otherStep)(Car& car, CarThinkStep step, const CarThinkFrame& frame) = nullptr;
void (*s_otherWriteMelee)(const Car& car, i32 clientSlot, BitStreamDelta& stream) = nullptr;
bool (*s_otherReadMelee)(Car& car, BitStreamDelta& stream) = nullptr;
bool s_installed = false;

const ScriptTable* CarDef(const Car& car) { return car.Def() ? car.Def()->scriptTable : nullptr; }

void SawsStep(Car& car, CarThinkStep step, const CarThinkFrame& frame) {
  if (step == CarThinkStep::Saws) CabinSawThink(car);
  if (s_otherStep) s_otherStep(car, step, frame);
}
void WriteMelee(const Car& car, i32 clientSlot, BitStreamDelta& stream) {
  // The const is cast away because asking may create the car's record.
  if (SawWeaponLogic* saw = GetCabinSaw(const_cast<Car&>(car))) {
    SnapshotContext context;
    context.clientSlot = clientSlot;
    saw->WriteNetState(context, stream);
  }
  if (s_otherWriteMelee) s_otherWriteMelee(car, clientSlot, stream);
}
bool ReadMelee(Car& car, BitStreamDelta& stream) {
  // A car without a saw reads nothing here, and no flag in the stream says so: both ends have to
  // reach the same answer from the definition.
  if (SawWeaponLogic* saw = GetCabinSaw(car))
    if (!saw->ReadNetState(stream)) return false;
  return !s_otherReadMelee || s_otherReadMelee(car, stream);
}
void StopCabinSaw(Car& car, bool release) {
  // Get and not GetOrAdd: stopping a saw that was never asked for does not create one.
  CabinSawComponent* c = CabinSawComponentType::Get(&car);
  if (!c || c->saw.boxes.Empty()) return;
  c->saw.Stop(&car);
  if (release) c->saw.ReleaseBurnEffects();
}
}  // namespace

SawWeaponLogic* GetCabinSaw(Car& car) {
  // Every car keeps its record once asked, so a car without a saw answers without reading its
  // definition again.
  CabinSawComponent* c = CabinSawComponentType::GetOrAdd(&car);
  if (!c) return nullptr;
  if (!c->initialised) {
    // Set before Init, so a definition without boxes is not tried again.
    c->initialised = true;
    c->saw.Init(&car, CarDef(car), true);
    if (!c->saw.boxes.Empty()) c->saw.RecomputeDamage(false, CarDef(car), CabinSawDamageInputs(car), nullptr);
  }
  return c->saw.boxes.Empty() ? nullptr : &c->saw;
}

void CabinSawThink(Car& car) {
  SawWeaponLogic* saw = GetCabinSaw(car);
  if (!saw) return;
  saw->working = !car.IsKilled();
  saw->Update(&car, car.IsKilled(), 1.0f, 1.0f);
  const CVar* debug = CVar::Find(StringView("cl_debugWeapons"));
  if (debug && debug->Int() != 0) saw->DebugDraw(&car);
  const Vec3 v = car.GetLinearVelocity();
  // Ground speed without the vertical part, scaled to 0..1: a speed of 10 gives 0.6, and from
  // about 16.7 it stays at 1.
  saw->UpdateEffects(&car, std::clamp(std::sqrt(v.x * v.x + v.z * v.z) * 0.06f, 0.0f, 1.0f), 0.0f);
}

f32 CabinSawComboMul(const Car& car, const SawWeaponLogic& saw) {
  const CabinSawComponent* c = CabinSawComponentType::Get(&car);
  // The last test keeps the cabin saw from adding the bonus to itself.
  if (!c || c->saw.boxes.Empty() || !c->saw.working || &c->saw == &saw) return 0.0f;
  const ScriptTable* d = CarDef(car);
  f32 mul = 0.0f;
  if (d && d->IsTable()) d->GetFloat("combo_saw_damage_mul", mul);
  return std::isfinite(mul) ? mul : 0.0f;
}

void InstallCabinSaw() {
  // A second install would keep SawsStep as its own predecessor, and the step would call itself
  // without end.
  if (s_installed) return;
  s_installed = true;
  s_otherStep = CarThink().step;
  CarThink().step = &SawsStep;
  if (!CarThink().stopSaws) CarThink().stopSaws = &StopCabinSaw;
  CarNetBlockHooks& blocks = CarNetBlocks();
  s_otherWriteMelee = blocks.writeMelee;
  s_otherReadMelee = blocks.readMelee;
  blocks.writeMelee = &WriteMelee;
  blocks.readMelee = &ReadMelee;
  WeaponServices& s = GetWeaponServices();
  if (!s.comboSawDamageMul) s.comboSawDamageMul = &CabinSawComboMul;
}

void RemoveCabinSaw() {
  if (!s_installed) return;
  s_installed = false;
  // Put back only where the slot still holds this function; one installed over it later stays.
  if (CarThink().step == &SawsStep) CarThink().step = s_otherStep;
  if (CarThink().stopSaws == &StopCabinSaw) CarThink().stopSaws = nullptr;
  CarNetBlockHooks& blocks = CarNetBlocks();
  if (blocks.writeMelee == &WriteMelee) blocks.writeMelee = s_otherWriteMelee;
  if (blocks.readMelee == &ReadMelee) blocks.readMelee = s_otherReadMelee;
  WeaponServices& s = GetWeaponServices();
  if (s.comboSawDamageMul == &CabinSawComboMul) s.comboSawDamageMul = nullptr;
  s_otherStep = nullptr;
  s_otherWriteMelee = nullptr;
  s_otherReadMelee = nullptr;
}
