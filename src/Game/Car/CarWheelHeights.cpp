// Running gear of different heights: the parts shorter than the tallest that hang in the air form the
// car's suspended-part list (replicated in its set-up record); a list that stays out of step with the
// contacts for 2 seconds asks for a refresh; a wheel's new suspension settings lift the car with a push.
#include <algorithm>
#include <cmath>

#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/VehiclePhysics/IVehiclePhysics.h"
#include "Engine/VehiclePhysics/VehicleLeg.h"
#include "Engine/VehiclePhysics/VehicleWheel.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarRunningGearHelpers.h"

// Holds one set of hooks for the whole program, built on the first call and handed out by
// reference so that callers can fill it in. The functions below test a hook before calling it, and
// an unset one counts as "no" or does nothing.
CarWheelHeightHooks& CarWheelHeights() {
  static CarWheelHeightHooks hooks;
  return hooks;
}

namespace carwheelheights {
constexpr f64 kRecheckSeconds = 2.0;

// Resolves a handle to a live car part with a network id, or null. The id is needed because the
// suspended list stores network ids, not handles.
CarPart* PartOf(EntityHandle h) {
  EngineEntity* e = h != kNoEntityHandle ? EntityIdTable::Get(h) : nullptr;
  return e && !e->IsRemoved() && e->NetworkId() != kNoNetworkId ? AsCarPart(e) : nullptr;
}

// Calls `visit(part, touching)` for every mover record in the order wheels, hovers, legs, vertical
// legs, tracks, with whether any of its contact points touches the ground this frame.
template <typename Visit>
void ForEachMover(const Car& car, Visit visit) {
  // Contacts are matched to the mover records by index. A contact list can be shorter than its
  // record list, so each lookup is bounds-checked and a missing contact counts as not touching.
  const CarGroundContacts& c = car.m_contacts;
  for (u32 i = 0; i < car.Wheels().Size(); ++i)
    visit(car.Wheels()[i].part, i < c.wheels.Size() && c.wheels[i].ground.touching);
  for (u32 h = 0; h < car.Hovers().Size(); ++h) {
    bool touching = false;
    for (u32 j = 0; j < CarGroundContacts::kJetSlots; ++j) {
      // Jets lie in one flat list with a fixed number of slots per hover, so hover h owns the
      // slots from h * kJetSlots onwards. One touching jet is enough for the whole hover; tracks
      // and their rollers work the same way.
      const u32 k = h * CarGroundContacts::kJetSlots + j;
      touching |= k < c.hoverJets.Size() && c.hoverJets[k].touching;
    }
    visit(car.Hovers()[h].part, touching);
  }
  for (u32 i = 0; i < car.Legs().Size(); ++i) {
    const CarLegOwner& o = car.Legs()[i].owner;
    visit(o.part, i < c.legs.Size() && c.legs[i].ground.touching);
  }
  for (u32 i = 0; i < car.VerticalLegs().Size(); ++i) {
    const CarLegOwner& o = car.VerticalLegs()[i].owner;
    visit(o.part, i < c.verticalLegs.Size() && c.verticalLegs[i].ground.touching);
  }
  for (u32 t = 0; t < car.Tracks().Size(); ++t) {
    bool touching = false;
    for (u32 j = 0; j < CarGroundContacts::kTrackSlots; ++j) {
      const u32 k = t * CarGroundContacts::kTrackSlots + j;
      touching |= k < c.trackRollers.Size() && c.trackRollers[k].ground.touching;
    }
    visit(car.Tracks()[t].part, touching);
  }
}

bool Listed(const Vector<CarNetId>& list, u32 id) {
  for (CarNetId v : list)
    if (v == static_cast<CarNetId>(id)) return true;
  return false;
}
}  // namespace carwheelheights

using namespace carwheelheights;

bool Car::UsesAlternateWheelHeight(const EngineEntity* part, u32 movementType) const {
  if (!part || part->IsRemoved()) return false;
  const CarWheelHeightHooks& hooks = CarWheelHeights();
  switch (movementType) {
    case kWheelHover: return hooks.hoverActive && hooks.hoverActive(*this, *part);
    case kWheelRegular:
    case kWheelSteering: return hooks.wheelAlternate && hooks.wheelAlternate(*part, movementType);
    case kWheelWheelingLeg: {
      // In its leg modes (0 and 1); a part not of the wheeling-leg class answers below 0.
      const i32 mode = hooks.wheelingLegMode ? hooks.wheelingLegMode(*part) : -1;
      return mode == 0 || mode == 1;
    }
    default: return false;
  }
}

// Returns the height from the part's definition, choosing the key by the part's current mode. Zero
// stands for "no height": null, a part without a network id and an entity that is not a car part
// all give it, and the callers below never list such a part.
f32 Car::GetWheelHeight(const EngineEntity* part) const {
  if (!part || part->NetworkId() == kNoNetworkId) return 0.0f;
  const CarPart* p = AsCarPart(const_cast<EngineEntity*>(part));
  if (!p) return 0.0f;
  const bool alternate = UsesAlternateWheelHeight(part, p->kind);
  return cargear::DefFloat(part, alternate ? "tonnage_wheel_height_from_perk" : "tonnage_wheel_height", 0.0f);
}

// Lists the movers that touch nothing and are shorter than the stored maximum. With a maximum of
// 1.0, a hanging wheel of 0.6 is listed, while one of 1.0 or 0 is not. The maximum is read here,
// not recomputed, so it must be current before this call.
void Car::RebuildSuspendedParts() {
  Vector<CarNetId>& list = m_netSetup.suspendedWheels;
  list.Clear();
  const f32 maxHeight = m_netSetup.maxWheelHeight;
  ForEachMover(*this, [&](EntityHandle h, bool touching) {
    CarPart* part = PartOf(h);
    // This return skips one mover only. Once the list is full, the later movers in visiting order
    // are left out.
    if (!part || list.Size() >= CarSetupRecord::kMaxListEntries) return;
    const f32 height = GetWheelHeight(part);
    if (!touching && height > 0.0f && height < maxHeight) list.PushBack(static_cast<CarNetId>(part->NetworkId()));
  });
  // Zero means no recheck is pending; the fresh list starts without a deadline.
  m_suspendedRecheckTime = 0.0;
  MarkNetDirty(1);
}

f32 Car::ComputeMaxWheelHeight() const {
  f32 best = 0.0f;
  for (u32 i = 0; i < PartCount(); ++i)
    if (const CarPart* p = PartAt(i); p && !p->IsRemoved()) best = std::max(best, GetWheelHeight(p));
  return best;
}

// Returns true once the list has disagreed with the contacts for the whole delay, and keeps doing
// so until a rebuild or a renewed match clears the deadline. A mismatch first seen at 10.0 s is
// reported from 12.0 s; if the list matches again at 11.0 s, the deadline is dropped and the next
// mismatch waits a full two seconds.
bool Car::IsSuspendedListStale() {
  const f64 now = g_FrameTimer.gameTime;
  const CarWheelHeightHooks& hooks = CarWheelHeights();
  if (m_contacts.touching == 0) {
    const bool skill = hooks.physicsSkillActive && hooks.physicsSkillActive(*this);
    // With no contact at all the list is not compared, since every mover would seem to hang. A
    // pending deadline is dropped unless the hold is on. Only the skill hook can switch the hold
    // on, and it then lasts while the car stays airborne.
    m_suspendedHold = skill || (m_airborne && m_suspendedHold);
    if (!m_suspendedHold && m_suspendedRecheckTime != 0.0) {
      m_suspendedRecheckTime = 0.0;
      return false;
    }
  } else {
    const f32 maxHeight = m_netSetup.maxWheelHeight;
    bool stale = false;
    ForEachMover(*this, [&](EntityHandle h, bool touching) {
      CarPart* part = PartOf(h);
      if (!part) return;
      const f32 height = GetWheelHeight(part);
      const bool should = !touching && height > 0.0f && height < maxHeight;
      // The test for belonging to the list must stay the same as in RebuildSuspendedParts, or a
      // fresh list would count as stale at once. A part taller than the stored maximum also makes
      // it stale, because the maximum itself is then out of date.
      if (height > maxHeight || should != Listed(m_netSetup.suspendedWheels, part->NetworkId())) stale = true;
    });
    m_suspendedHold = false;
    // The deadline is set only when none is pending; renewing it on every call would keep it from
    // ever being reached.
    if (stale && m_suspendedRecheckTime == 0.0) m_suspendedRecheckTime = now + kRecheckSeconds;
    if (!stale && m_suspendedRecheckTime != 0.0) {
      m_suspendedRecheckTime = 0.0;
      return false;
    }
  }
  return m_suspendedRecheckTime != 0.0 && now >= m_suspendedRecheckTime;
}

// Weakens the push when many wheels hop together. Up to 6 wheels get the full factor of 1, 12
// wheels get (6/12)² = 0.25, and a count of 0 is treated as 1 to avoid dividing by zero.
f32 CarLiftPushFactor(u32 hoppingWheels) {
  const f32 q = 6.0f / static_cast<f32>(std::max(1u, hoppingWheels));
  return std::min(q * q, 1.0f);
}

// Returns true when the part is found among the wheels, hovers or legs, even if nothing changed.
// Only wheels get the lifting push and the sound.
bool Car::SetSuspensionTarget(EngineEntity* part, const SuspensionPreset& settings) {
  if (!m_vehicle || !part) return false;
  for (CarWheelRecord& w : m_wheels) {
    if (w.part != part->Handle() || !w.unit) continue;
    WheelContactInfo contact;
    // Contact and rest length are read before the preset is applied, because the push and the
    // choice of sound depend on the old state.
    const f32 extension = w.unit->GetContactInfo(contact);
    const f32 current = w.unit->GetRestLength();
    const f32 target = settings.restLength;
    const f32 lift = cargear::DefFloat(part, "lifting_vel", 0.0f);
    // The push needs a longer rest length, travel left beyond the current extension, an object
    // under the wheel and a positive lifting value. With factor 0.25, lift 10, maximum length 0.5
    // and extension 0.3 it is 0.25 * 10 * 0.2 = 0.5 along the contact normal.
    if (current < target && settings.maxLength - extension > 0.0f && contact.object && lift > 0.0f) {
      const f32 k = CarLiftPushFactor(m_hoppingWheelCount);
      const Vec3 normal(contact.normal.x(), contact.normal.y(), contact.normal.z());
      const Vec3 at(contact.point.x(), contact.point.y(), contact.point.z());
      AddForceAtPos(normal * (k * lift * (settings.maxLength - extension)), at, 1);
    }
    if (current != target) PlayPartSound(part, current < target ? "susp_lift_sound" : "susp_lower_sound", nullptr, false);
    w.unit->ApplySuspensionPreset(settings);
    // A longer or shorter leg reaches elsewhere: the wheel's contact bounds follow before the next step.
    m_vehicle->MarkRunningGearChanged();
    return true;
  }
  for (const CarHoverRecord& h : m_hovers)
    if (h.part == part->Handle()) {
      if (CarWheelHeights().hoverSuspension) CarWheelHeights().hoverSuspension(*this, *part, settings);
      return true;
    }
  // A leg takes the record's lengths and its constraint softness.
  for (const CarLegRecord& l : m_legs)
    if (l.owner.part == part->Handle() && l.unit) {
      l.unit->ApplySuspensionPreset(settings);
      m_vehicle->MarkRunningGearChanged();
      return true;
    }
  return false;
}
