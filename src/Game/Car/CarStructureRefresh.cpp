// What a car refreshes after its set of parts changed (`Car::OnStructureChanged`, from the car update
// system's queue), the sniper sight's highlight of a car, and how visible a stealthed enemy's hover smoke
// is at the viewer's distance.
#include <cfloat>
#include <algorithm>
#include <cmath>
#include <optional>

#include "Core/Console/CVar.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/VehiclePhysics/ConvexHullData.h"
#include "Engine/VehiclePhysics/VehicleLineAllocator.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarDesignSpares.h"
#include "Game/Car/CarRunningGearHelpers.h"
#include "Game/Car/Services/CameraCorrection.h"
#include "Game/Entity/GameplayHooks.h"

CVar Car_HoverSmokeEffect_FadeDistance_Min("Car.HoverSmokeEffect.FadeDistance.Min", "90", 0.0f, FLT_MAX, 0);
CVar Car_HoverSmokeEffect_FadeDistance_Max("Car.HoverSmokeEffect.FadeDistance.Max", "130", 0.0f, FLT_MAX, 0);
CVar car_sniperHighlightColor("car_sniperHighlightColor", CVAR_COLOR, "255 255 255 9", 0);

CarStructureHooks& CarStructureRefresh() {
  static CarStructureHooks hooks;
  return hooks;
}

namespace carstructure {
Vec3 ReferencePoint(const Car& car) {
  const Transform& t = car.GetTransform();
  const Vec3 p(car.m_referencePoint.x * t.scale.x, car.m_referencePoint.y * t.scale.y, car.m_referencePoint.z * t.scale.z);
  return t.position + t.rotation.Rotate(p);
}
void SetCustomDataTree(EngineEntity* e, const Vec4& colour, u32 a, u32 b) {
  if (!e) return;
  if (CarStructureRefresh().setCustomData) CarStructureRefresh().setCustomData(*e, colour, a, b);
  for (EngineEntity* c = e->FirstChild(); c; c = c->NextSibling()) SetCustomDataTree(c, colour, a, b);
}
}  // namespace carstructure

using namespace carstructure;

f32 Car::GetHoverSmokeFade() const {
  if (m_stealth.level < kCarStealthedLevel || IsViewerOrFriendly(this)) return 1.0f;
  // Measured from the car of the player being watched, so a spectator sees what that player sees.
  const i32 slot = GetClientViewedSlot();
  const Car* viewer = slot >= 0 ? GetPlayerCar(slot) : nullptr;
  if (!viewer) return 0.0f;
  const f32 d = (ReferencePoint(*viewer) - ReferencePoint(*this)).Length();
  const f32 lo = Car_HoverSmokeEffect_FadeDistance_Min.Float(), hi = Car_HoverSmokeEffect_FadeDistance_Max.Float();
  if (d <= lo) return 1.0f;
  if (d >= hi) return 0.0f;
  return 1.0f - (d - lo) / (hi - lo);
}

Vec4 SniperHighlightColour(u32 packed) {
  const f32 a = static_cast<f32>((packed >> 24) & 0xFFu);
  const f32 r = static_cast<f32>((packed >> 16) & 0xFFu) / 255.0f;
  const f32 g = static_cast<f32>((packed >> 8) & 0xFFu) / 255.0f;
  const f32 b = static_cast<f32>(packed & 0xFFu) / 255.0f;
  return Vec4(r * a, g * a, b * a, 1.0f);
}

void Car::ApplySniperHighlight() {
  Vec4 colour(0, 0, 0, 0);
  u32 extra = 0;
  if (m_sniperHighlight) {
    colour = SniperHighlightColour(car_sniperHighlightColor.Color());
    extra = 1;
  }
  SetCustomDataTree(this, colour, extra, extra);
  for (u32 i = 0; i < PartCount(); ++i)
    if (CarPart* p = PartAt(i); p && p->Parent() != this) SetCustomDataTree(p, colour, extra, extra);
}

f32 CarFadeDistance(const Vec3& extent, f32 share) {
  // A share that is not positive would divide by zero: the least distance then.
  if (!(share > 0.0f)) return 32.0f;
  return std::max(0.5f / share * extent.Length(), 32.0f);
}

void Car::OnStructureChanged() {
  const CarStructureHooks& hooks = CarStructureRefresh();
  if (!IsReplica()) SendPartsList();
  m_structureWaitsOnPhysics = false;
  if (m_netBattle.repairActive) {
    // Destroyed parts the repair keeps under the car, off its part list, stop working meanwhile.
    for (EngineEntity* c = FirstChild(); c; c = c->NextSibling())
      if (CarPart* part = AsCarPart(c); part && !part->IsRemoved() && !HasPart(part)) part->Deactivate();
    // Parts put back since the last refresh rejoin the car; a handle that names nothing any more can
    // never be completed and goes too. One put back and destroyed again before this ran stays listed.
    Vector<EntityHandle>& restored = m_repair.restored;
    for (u32 i = 0; i < restored.Size();) {
      CarPart* part = AsCarPart(EntityIdTable::Get(restored[i]));
      const bool gone = !part || part->IsRemoved();
      const bool pending = !gone && !part->beingRemoved && HasPart(part) && part->FindParentCar() == this;
      if (!gone && !pending) {
        ++i;
        continue;
      }
      if (pending) part->CompleteRestore(*this);
      restored[i] = restored.Back();
      restored.PopBack();
    }
    if (!AllPartsHavePhysics()) {
      m_structureWaitsOnPhysics = true;  // the think comes back next frame
      return;
    }
  }
  {
    // A car being measured for its design's room counts what this refresh holds too.
    std::optional<VehicleInternal::LineDrawTally> lines;
    std::optional<ConvexHullData::Tally> hulls;
    if (CarDesignSpares::Measuring(*this)) {
      lines.emplace();
      hulls.emplace();
    }
    RefreshPhysics(false);
    RefreshHitCollision();
    UpdateLocalBounds();
    if (lines) CarDesignSpares::AfterBuildStep(*this, *lines, *hulls, false);
  }
  CVar* share = CVar::Find(StringView("Engine.Scene.ImportantFadeGroupPercentage"));
  const Vec3 s = GetTransform().scale;
  const Vec3 box = m_localBoundsMax - m_localBoundsMin;
  const f32 d = CarFadeDistance(Vec3(s.x * box.x, s.y * box.y, s.z * box.z), share ? share->Float() : 0.016f);
  SetModelParamRecursive(this, d * d);
  RefreshParts(false);
  ApplySniperHighlight();
  if (hooks.stealthPresentation) {
    const bool shown = m_stealth.level > 0.00001f;
    hooks.stealthPresentation(*this, shown ? 1 : (m_stealth.secondFlag ? 3 : 0), m_stealth.level);
  }
  UpdateVisibility(true);
}

bool Car::AllPartsHavePhysics() const {
  for (EntityHandle h : m_parts) {
    const EngineEntity* e = EntityIdTable::Get(h);
    if (!e || e->IsRemoved() || e->IsModelLoading()) return false;
  }
  return true;
}

void Car::UpdateFootTriggers() {
  CORE_CHECK(!IsReplica());
  void (*offer)(Car&, EngineEntity&, const Vec3&) = CarStructureRefresh().offerFootPoint;
  if (!offer) return;
  for (const CarLegRecord& leg : m_legs) {
    EngineEntity* shown = EntityIdTable::Get(leg.owner.hasSubPart ? leg.owner.subPart : leg.owner.part);
    if (!shown || shown->IsRemoved()) continue;
    // A model without a "foot" bone uses bone 0.
    const i32 bone = leg.footBone >= 0 ? leg.footBone : 0;
    offer(*this, *shown, GetTransform().TransformPoint(cargear::PosedBoneInCarFrame(*this, *shown, bone)));
  }
}

const CameraCorrectionRecord* GetCameraCorrectionRecord(const EngineEntity* entity, i32 index) {
  static const CameraCorrectionRecord s_default;
  const CameraCorrectionComponent* c = entity && CameraCorrections().find ? CameraCorrections().find(*entity) : nullptr;
  // The caller's index is bounded by the records present; the head record is never handed out here.
  if (!c || !c->records || index < 0 || static_cast<u64>(index) + 1 >= c->count) return &s_default;
  return &c->records[index + 1];
}
