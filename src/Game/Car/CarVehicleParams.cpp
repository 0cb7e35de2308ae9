// The car's computed parameters into its vehicle object. The vehicle keeps its own copies: the masses
// of its power curves, the power and speed terms of its engine limits, its top speed and the walker
// constants. Speeds arrive in km/h and leave in m/s.
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Core/Console/CVar.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/VehiclePhysics/IVehiclePhysics.h"
#include "Game/Car/Car.h"
#include "Game/Car/Services/CarVehicleParams.h"
#include "Engine/VehiclePhysics/VehicleLeg.h"
#include "Engine/VehiclePhysics/VehicleTrack.h"
#include "Engine/VehiclePhysics/VehicleVerticalLeg.h"
#include "Engine/VehiclePhysics/VehicleWheel.h"
#include "Game/Car/CarRunningGearHelpers.h"
#include "Game/Car/RunningGearParams.h"
#include "Game/Car/Services/CarPower.h"
#include "Game/Entity/GameMaterials.h"
#include "Game/Entity/KepItemComponent.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/GameEntity/GameEntityServices.h"

extern CVar Car_SpeedLimit;
CVar Car_Wheels_HealthPercent_SpeedLimitAdd("Car.Wheels.HealthPercent.SpeedLimitAdd", CVAR_FLOAT, "10");
CVar Car_FlightEnginePowerTargetMass("Car.FlightEnginePowerTargetMass", CVAR_FLOAT, "4000");

CarVehicleParamHooks& CarVehicleParams() {
  static CarVehicleParamHooks hooks;
  return hooks;
}

namespace carvehicleparams_detail {

// A torque budget the parts overdraw leaves a fifth of the drive force.
constexpr f32 kOverdrawnPowerScale = 0.2f;

f32 ChassisMass(const IVehiclePhysics& vehicle) {
  const btRigidBody* body = vehicle.body ? btRigidBody::upcast(vehicle.body->CollisionObject()) : nullptr;
  const f32 inverse = body ? body->getInvMass() : 0.0f;
  return inverse > 0.0f ? 1.0f / inverse : FLT_MAX;
}

// The share of the flight engine power a craft of this mass gets: full from the target mass upward.
// A console target that is not a positive number gives the full power.
f32 FlightPowerShare(f32 mass) {
  const f32 target = Car_FlightEnginePowerTargetMass.Float();
  if (!(target > 0.0f) || !std::isfinite(target)) return 1.0f;
  return std::min(mass / target, 1.0f);
}

void LimitBy(f32& limit, const CarSpeedLimiter& l) {
  const f32 floor = std::max(l.ratio * limit, l.minimum);
  const f32 limited = (limit - floor) * l.blend + floor;
  if (limited < limit) limit = limited;
}

// The two sinking values of the material under a contact; zeros without a touching ground record or
// a known material.
struct GroundSink {
  f32 offset = 0.0f;
  f32 sinkage = 0.0f;
};
GroundSink SinkOf(const GameMaterialManager* materials, const CarContactPair* pair) {
  GroundSink out;
  if (!materials || !pair || !pair->ground.touching) return out;
  const i32 m = pair->ground.material;
  if (m < 0 || static_cast<u32>(m) >= materials->Count()) return out;
  out.offset = materials->At(static_cast<u32>(m)).landscape_collision_offset;
  out.sinkage = materials->At(static_cast<u32>(m)).wheel_max_relative_sinkage;
  return out;
}
template <class Unit>
void ApplySink(Unit* unit, const GroundSink& s) {
  if (!unit) return;
  unit->SetSinkRatioA(s.offset);
  unit->SetSinkRatioB(s.sinkage);
}
template <class Records>
const CarContactPair* PairAt(const Records& pairs, u32 i) {
  return i < pairs.Size() ? &pairs[i] : nullptr;
}

}  // namespace carvehicleparams_detail

void Car::ApplyGroundMaterialToMovers() {
  using namespace carvehicleparams_detail;
  const GameEntityServices* services = World() ? FindGameEntityServices(World()) : nullptr;
  const GameMaterialManager* materials = services ? services->materials : nullptr;
  const CarGroundContacts& c = m_contacts;
  for (u32 i = 0; i < m_wheels.Size(); ++i) ApplySink(m_wheels[i].unit, SinkOf(materials, PairAt(c.wheels, i)));
  for (u32 t = 0; t < m_tracks.Size(); ++t) {
    VehicleTrack* track = m_tracks[t].unit;
    if (!track) continue;
    const u32 n = std::min(track->GetRollerCount(), CarGroundContacts::kTrackSlots);
    for (u32 r = 0; r < n; ++r) {
      const GroundSink s = SinkOf(materials, PairAt(c.trackRollers, t * CarGroundContacts::kTrackSlots + r));
      track->SetSinkRatioA(r, s.offset);
      track->SetSinkRatioB(r, s.sinkage);
    }
  }
  for (u32 i = 0; i < m_legs.Size(); ++i) ApplySink(m_legs[i].unit, SinkOf(materials, PairAt(c.legs, i)));
  for (u32 i = 0; i < m_verticalLegs.Size(); ++i)
    ApplySink(m_verticalLegs[i].unit, SinkOf(materials, PairAt(c.verticalLegs, i)));
}

void Car::PushVehicleParams() {
  using namespace carvehicleparams_detail;
  if (!m_vehicle) return;
  IVehiclePhysics& v = *m_vehicle;
  EngineLimits& e = v.engineLimits;
  // Masses of the power curves and of the load rule (the overload rule reads the same values).
  e.v[EngineLimits::kDriveStartMass] = m_params.tonnage * m_massMultiplier;
  e.v[EngineLimits::kReverseStartMass] = m_params.flightTonnage * m_massMultiplier;
  e.v[EngineLimits::kEndMass] = m_params.criticalMass * m_massMultiplier;
  e.v[EngineLimits::kSuspensionCap] = m_params.criticalMass * m_massMultiplier;
  v.criticalMass = m_params.criticalMass * m_massMultiplier;
  // Both factors start from 1 so that the refresh below scales the fresh force and speed terms by the
  // factor of the current mass alone.
  e.v[EngineLimits::kDrivePower] = 1.0f;
  e.v[EngineLimits::kReversePower] = 1.0f;
  v.speedCap = 1.0f;
  v.speedFactor = 1.0f;
  v.powerScale = m_torqueAvailable >= m_torqueLoad ? 1.0f : kOverdrawnPowerScale;
  e.v[EngineLimits::kBrake] = m_params.brakeValue;

  const CarDriveConstants& d = m_driveConstants;
  v.walkerSupportFlag = d.walkerSupportFlag;
  v.walkerLegCountLow = d.walkerLegCountLow;
  v.walkerLegCountHigh = d.walkerLegCountHigh;
  v.walkerRotationExponentHigh = d.walkerRotationExponentHigh;
  v.walkerRotationExponent = d.walkerRotationExponent;
  v.walkerTractionExponentHigh = d.walkerTractionExponentHigh;
  v.walkerTractionExponent = d.walkerTractionExponent;
  if (d.dashEnabled) {
    v.dashEnabled = true;
    f32* const dash[11] = {&v.dashChargeTime,      &v.dashCooldownTime,    &v.dashChargeSlowdown, &v.dashImpulseScale,
                           &v.dashLiftGain,        &v.dashPushDuration,    &v.dashForwardGain,    &v.dashSideGain,
                           &v.dashPushForwardGain, &v.dashPushSideGain,    &v.walkerHoldDamping};
    for (u32 i = 0; i < 11; ++i) *dash[i] = d.dash[i];
  }
  v.walkerRulesDisabled = d.walkerRulesDisabled;
  if (CarVehicleParams().physicsSkill) CarVehicleParams().physicsSkill(*this, v);

  PushSpeedLimits();

  const f32 mass = ChassisMass(v);
  constexpr f32 kmh = kKmhToMs;
  v.maxSpeed = m_params.maxSpeed * kmh;
  // The total speed term follows the top speed: the vehicle's speed cap scales it.
  e.v[EngineLimits::kCapFactor] = m_params.maxSpeed * kmh;
  e.v[EngineLimits::kForce] = m_params.enginePower * m_enginePowerMultiplier;
  // The flight top speed is the flight speed cap of rotor craft.
  e.v[EngineLimits::kSecondaryCap] = m_params.flightMaxSpeed * kmh;
  e.v[EngineLimits::kSecondForce] = FlightPowerShare(mass) * m_params.flightEnginePower * m_enginePowerMultiplier;
  e.Refresh(mass, 0.0f, 0.0f);
}

Car::SpeedLimits Car::ComputeSpeedLimits() const {
  using namespace carvehicleparams_detail;
  SpeedLimits out;
  out.second = m_params.speedLimitNoPhysicsModifiers;
  out.flight = m_params.flightSpeedLimit;
  if (m_altSpeedLimitActive) {
    out.forward = m_params.overallSpeedLimit;
    out.flight = std::min(out.flight, out.forward);
  } else {
    out.forward = m_params.speedLimit;
  }
  // A damaged car whose running gear gives the health bonus goes faster, never past the global limit.
  if (m_params.healthPercentFlag) {
    const f32 initial = HealthComponent::GetMaxHealth(this);
    const f32 health = HealthComponent::GetHealth(this);
    if (initial > 0.0f && !(health / initial > m_params.healthPercentSpeedLimitIncrease))
      out.forward = std::min(out.forward + Car_Wheels_HealthPercent_SpeedLimitAdd.Float(), Car_SpeedLimit.Float());
  }
  if (m_speedLimitingParts && CarVehicleParams().speedLimiter) {
    SpeedLimits lowest = out;
    for (u32 i = 0; i < m_speedLimitingEntities.Size(); ++i) {
      const EngineEntity* entity = EntityIdTable::Get(m_speedLimitingEntities[i]);
      CarSpeedLimiter l;
      if (!entity || entity->IsRemoved() || !CarVehicleParams().speedLimiter(*entity, &l)) continue;
      if (!l.limiting || !(l.ratio > 0.0f)) continue;
      l.blend = std::clamp(l.blend, 0.0f, 1.0f);
      SpeedLimits limited = out;
      LimitBy(limited.forward, l);
      LimitBy(limited.second, l);
      LimitBy(limited.flight, l);
      lowest.forward = std::min(lowest.forward, limited.forward);
      lowest.second = std::min(lowest.second, limited.second);
      lowest.flight = std::min(lowest.flight, limited.flight);
    }
    out = lowest;
  }
  return out;
}

void Car::PushSpeedLimits() {
  if (!m_vehicle || m_wreck) return;
  const SpeedLimits s = ComputeSpeedLimits();
  EngineLimits& e = m_vehicle->engineLimits;
  e.v[EngineLimits::kSpeed] = s.forward * kKmhToMs;
  e.v[EngineLimits::kTotalSpeed] = s.second * kKmhToMs;
  e.v[EngineLimits::kSecondarySpeed] = s.flight * kKmhToMs;
}

void Car::ApplyVerticalLegParams() {
  if (!m_vehicle || m_verticalLegs.Empty()) return;
  const u32 vertical = m_verticalLegs.Size();
  const u32 others = m_tracks.Size() + m_hovers.Size() + m_legs.Size();
  // The vertical legs' share of the running gear: their turn grip shrinks with it beside other movers.
  const f32 share = static_cast<f32>(vertical) / static_cast<f32>(vertical + others);
  for (u32 i = 0; i < vertical; ++i) {
    CarVerticalLegRecord& r = m_verticalLegs[i];
    EngineEntity* part = EntityIdTable::Get(r.owner.part);
    if (!r.unit || !part || part->IsRemoved() || (part->m_stateFlags & ENTITY_DEAD)) continue;
    if (CarPowerParts().component) {
      const PowerComponent* power = CarPowerParts().component(part);
      if (power && !power->on) continue;
    }
    const ScriptTable* def = cargear::DefTable(part);
    RunningGearParams params;
    if (def) params.Read(*def);
    const DamageItems::ItemRef& item = GetEntityKepItem(part);
    const f32 perk = PerkTractionFactor(item);
    const f32 side = ModifiedValue(params.tractionX, "traction_x", item) * perk;
    const f32 forward = ModifiedValue(params.tractionZ, "traction_z", item) * perk;
    f32 turn = ModifiedValue(params.tractionRot, "traction_rot", item) * perk;
    // The leg's "reduced_traction_rot_coef" is its share factor: none or 0 keeps the full turn grip.
    const f32 factor = params.reducedTractionRotCoef;
    if (others > 0 && factor > 0.0f) turn *= factor * share;
    r.unit->SetTraction(btVector3(side, forward, turn));
  }
}
