// The car's running-gear records kept in step with its parts, the layout of the running gear and the
// choice of the reference wheels.
#include <cfloat>
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Math/Matrix4.h"
#include "Core/Memory/TempMemory.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Renderer/RenderModel.h"
#include "Engine/VehiclePhysics/IVehiclePhysics.h"
#include "Engine/VehiclePhysics/VehicleWheel.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarRunningGearHelpers.h"
#include "Game/Entity/GameMaterials.h"
#include "Game/GameEntity/GameEntityServices.h"
#include "Game/Car/MultiPartComponent.h"
#include "Game/Car/LegsAnimationController.h"
#include "Game/Car/Services/CarEquipping.h"
#include "Game/Car/RunningGearParams.h"
#include "Game/Entity/KepItemComponent.h"
#include "Game/GameEntity/Activities.h"

CVar Car_Wheels_SteeringLockMulPerSwivelWheel("Car.Wheels.SteeringLockMulPerSwivelWheel", CVAR_FLOAT, "-0.5");
CVar Car_Wheels_SteeringLockMulRange("Car.Wheels.SteeringLockMulRange", CVAR_FLOAT, "3");

namespace cargear {
constexpr f32 kDegToRad = 3.14159265358979f / 180.0f;

const char* DefName(const EngineEntity* e) { return e && e->Def() ? NameTable::GetText(e->Def()->nameId) : ""; }

const ScriptTable* DefTable(const EngineEntity* e) {
  return e && e->Def() && e->Def()->scriptTable && e->Def()->scriptTable->IsTable() ? e->Def()->scriptTable : nullptr;
}

f32 DefFloat(const EngineEntity* e, const char* key, f32 fallback) {
  f32 v = fallback;
  if (const ScriptTable* t = DefTable(e)) t->GetFloat(key, v);
  return v;
}

const GameMaterial* MaterialAt(const Car& car, i32 index) {
  const GameEntityServices* s = car.World() ? FindGameEntityServices(car.World()) : nullptr;
  if (!s || !s->materials || index < 0 || static_cast<u32>(index) >= s->materials->Count()) return nullptr;
  return &s->materials->At(static_cast<u32>(index));
}

i32 FindBone(const EngineEntity& e, const char* name) {
  if (!e.m_renderModel || e.m_renderModel->BoneCount() == 0) return -1;
  return e.m_renderModel->FindBone(NameTable::Intern(StringView(name)));
}

// A bone's position in the model: the translation of its bind pose (the inverse of its inverse bind).
Vec3 BoneModelPosition(const RenderModel& model, i32 bone) {
  if (bone < 0 || static_cast<u32>(bone) >= model.inverseBind.Size()) return Vec3();
  return Matrix4::Inverse(model.inverseBind[static_cast<u32>(bone)]).Translation();
}

Transform RelativeToCar(const Car& car, const EngineEntity& e) {
  if (e.Parent() == &car) return e.GetLocalTransform();
  return Transform::MultiplyInverse(e.GetTransform(), car.GetTransform());
}

// A point of the part's model in the car frame: origin at the car's position, the car's rotation as axes.
Vec3 ModelPointInCarFrame(const Car& car, const EngineEntity& part, const Vec3& modelPoint) {
  const Vec3 world = part.GetTransform().TransformPoint(modelPoint);
  return car.GetTransform().rotation.InverseRotate(world - car.GetTransform().position);
}

Vec3 BoneInCarFrame(const Car& car, const EngineEntity& e, i32 bone) {
  const Vec3 model = e.m_renderModel ? BoneModelPosition(*e.m_renderModel, bone) : Vec3();
  Vec3 p = ModelPointInCarFrame(car, e, model);
  p.w = 0.0f;
  return p;
}

Vec3 PosedBoneWorld(const EngineEntity& e, i32 bone) {
  // The pose's bone in the world (the entity's scale, rotation and position applied).
  if (bone > 0 && bone < e.PoseBoneCount()) return e.BoneWorldMatrix(bone).Translation();
  Vec3 p = e.GetTransform().TransformPoint(e.m_renderModel ? BoneModelPosition(*e.m_renderModel, bone) : Vec3());
  p.w = 0.0f;
  return p;
}

Vec3 PosedBoneInCarFrame(const Car& car, const EngineEntity& e, i32 bone) {
  if (bone <= 0 || bone >= e.PoseBoneCount()) return BoneInCarFrame(car, e, bone);
  Vec3 p = car.GetTransform().rotation.InverseRotate(PosedBoneWorld(e, bone) - car.GetTransform().position);
  p.w = 0.0f;
  return p;
}

// A wheeling leg counts as a leg in modes 0 and 1 and as a wheel in modes 2 and 3; the modules that own
// the class answer its mode (below 0 for a part not of that class: neither, and no unit).
i32 WheelingLegMode(const CarPart& part) {
  const CarWheelHeightHooks& hooks = CarWheelHeights();
  return hooks.wheelingLegMode ? hooks.wheelingLegMode(part) : -1;
}
bool IsWheelingLegWheel(const CarPart& part) {
  const i32 mode = WheelingLegMode(part);
  return mode == 2 || mode == 3;
}
bool IsWheelingLegLeg(const CarPart& part) {
  const i32 mode = WheelingLegMode(part);
  return mode == 0 || mode == 1;
}

// The model's skin "left", when the entity shows a model that has one.
void UseLeftSkin(EngineEntity& e) {
  const u32 left = NameTable::Intern(StringView("left"));
  if (e.m_renderModel && e.HasMeshItem() && e.m_renderModel->FindSkin(left) >= 0 && e.GetSkinName() != left) e.SetSkin(left);
}

// Every list drops its records without a unit in place, keeping the order of the rest.
template <typename Record>
void Compact(Vector<Record>& list) {
  u32 out = 0;
  for (u32 i = 0; i < list.Size(); ++i)
    if (list[i].unit) list[out++] = list[i];
  while (list.Size() > out) list.PopBack();
}

EntityHandle PartOf(const CarWheelRecord& r) { return r.part; }
EntityHandle PartOf(const CarTrackRecord& r) { return r.part; }
EntityHandle PartOf(const CarHoverRecord& r) { return r.part; }
EntityHandle PartOf(const CarLegRecord& r) { return r.owner.part; }
EntityHandle PartOf(const CarPropellerRecord& r) { return r.part; }
EntityHandle PartOf(const CarPropellerGroupRecord& r) { return r.part; }
EntityHandle PartOf(const CarVerticalLegRecord& r) { return r.owner.part; }

template <typename Record>
bool Listed(const Vector<Record>& list, EntityHandle part) {
  for (const Record& r : list)
    if (PartOf(r) == part) return true;
  return false;
}

// A leg of a multi-part stays while its sub-part lives and the part does not disable it; a record of
// a part itself needs a part that is no multi-part.
bool OwnerStays(const CarPart& p) { return !p.multiPart; }
bool OwnerStays(const CarPart& p, const CarLegOwner& o) {
  if (!o.hasSubPart) return !p.multiPart;
  const EngineEntity* sub = EntityIdTable::Get(o.subPart);
  const MultiPartComponent* multi = MultiPartComponentType::Get(&p);
  return p.multiPart && sub && !sub->IsRemoved() &&
         !(multi && o.subPartIndex >= 0 && multi->IsSubPartDisabled(static_cast<u32>(o.subPartIndex)));
}
template <typename Record>
bool OwnerStays(const CarPart& p, const Record& r) {
  if constexpr (requires { r.owner; }) {
    return OwnerStays(p, r.owner);
  } else {
    return OwnerStays(p);
  }
}

// The removal step of one list: a record whose part left the car, was removed or no longer is of the
// list's kind hands its unit back (`release`) and is compacted away. True when any record went.
template <typename Record, typename Qualifies, typename Release>
bool DropGone(const Car& car, Vector<Record>& list, Qualifies qualifies, Release release) {
  bool dropped = false;
  for (Record& r : list) {
    CarPart* p = AsCarPart(EntityIdTable::Get(PartOf(r)));
    if (p && car.HasPart(p) && !p->IsRemoved() && OwnerStays(*p, r) && qualifies(*p)) continue;
    release(r, p);
    r.unit = nullptr;
    dropped = true;
  }
  Compact(list);
  return dropped;
}
}  // namespace cargear

using namespace cargear;

namespace cargear {
bool s_partSetupSwitch = false;
}
void SetCarPartSetupSwitch(bool on) { s_partSetupSwitch = on; }
bool CarPartSetupSwitch() { return s_partSetupSwitch; }

void Car::ReleaseRunningGearUnits() {
  for (CarWheelRecord& r : m_wheels) {
    if (m_vehicle && r.unit) m_vehicle->RemoveWheel(r.unit);
    ReleaseWheelRecord(r);
  }
  if (m_vehicle) {
    for (const CarTrackRecord& r : m_tracks) m_vehicle->RemoveTrack(r.unit);
    for (const CarHoverRecord& r : m_hovers) m_vehicle->RemoveHover(r.unit);
    for (const CarLegRecord& r : m_legs) m_vehicle->RemoveLeg(r.unit);
    for (const CarPropellerRecord& r : m_propellers) m_vehicle->RemovePropeller(r.unit);
    for (const CarPropellerGroupRecord& r : m_propellerGroups) m_vehicle->RemovePropellerGroup(r.unit);
    for (const CarVerticalLegRecord& r : m_verticalLegs) m_vehicle->RemoveVerticalLeg(r.unit);
  }
  for (CarVerticalLegRecord& r : m_verticalLegs) r.ReleaseJetEffect();
  m_wheels.Clear();
  m_tracks.Clear();
  m_hovers.Clear();
  m_legs.Clear();
  m_propellers.Clear();
  m_propellerGroups.Clear();
  m_verticalLegs.Clear();
}

void Car::ReleaseWheelRecord(CarWheelRecord& record) {
  // The effect and sound handles are the car behaviour's; the record only forgets them.
  record.effect = -1;
  record.sound = -1;
}

void Car::CollectRunningGearLayout(Vector<RunningGearSpot>& layout) {
  Vec3 hi(-FLT_MAX, -FLT_MAX, -FLT_MAX), lo(FLT_MAX, FLT_MAX, FLT_MAX);
  const u32 first = layout.Size();
  for (u32 i = 0; i < m_parts.Size(); ++i) {
    CarPart* part = PartAt(i);
    if (!part || part->kind == kWheelNone || part->kind == kWheelPropeller || part->kind == kWheelTailPropeller)
      continue;
    if (const ScriptTable* t = DefTable(part)) {
      f32 h = 0.0f;
      if (t->GetFloat("hover_max_height", h) && h < m_hoverMaxHeight) m_hoverMaxHeight = h;
      if (t->GetFloat("hover_max_hard_height", h) && h < m_hoverMaxHardHeight) m_hoverMaxHardHeight = h;
    }
    RunningGearSpot spot;
    spot.part = part;
    spot.width = DefFloat(part, "width", 0.0f);
    const Transform rel = RelativeToCar(*this, *part);
    const Matrix4 m = rel.ToMatrixWithScale();
    spot.centre = rel.position;
    const RenderModel* model = part->m_renderModel;
    if (model && model->BoneCount() > 0) {
      if (part->kind == kWheelTrack) {
        Vec3 sum;
        u32 n = 0;
        char name[16];
        for (u32 k = 1;; ++k) {
          snprintf(name, sizeof(name), "wheel_0%u", k);
          const i32 bone = FindBone(*part, name);
          if (bone < 0) break;
          sum = sum + m.TransformPoint(BoneModelPosition(*model, bone));
          ++n;
        }
        if (n > 0) spot.centre = sum * (1.0f / static_cast<f32>(n));
      } else {
        const i32 bone = FindBone(*part, "wheel");
        if (bone >= 0) spot.centre = m.TransformPoint(BoneModelPosition(*model, bone));
      }
    }
    spot.centre.w = 0.0f;
    hi = Vec3(std::max(hi.x, spot.centre.x), std::max(hi.y, spot.centre.y), std::max(hi.z, spot.centre.z));
    lo = Vec3(std::min(lo.x, spot.centre.x), std::min(lo.y, spot.centre.y), std::min(lo.z, spot.centre.z));
    layout.PushBack(spot);
  }
  if (layout.Size() == first) return;
  const Vec3 middle = (hi + lo) * 0.5f;
  for (u32 i = first; i < layout.Size(); ++i) layout[i].centre = layout[i].centre - Vec3(middle.x, middle.y, middle.z);
  if (m_networkId != kNoNetworkId) RequestNetSync(1);
}

namespace cargear {
// The first spot that best meets `better` among those left; an exactly equal one does not replace it.
template <typename Better>
i32 Choose(const Vector<RunningGearSpot>& spots, Better better) {
  i32 best = -1;
  for (u32 i = 0; i < spots.Size(); ++i)
    if (best < 0 || better(spots[i], spots[static_cast<u32>(best)])) best = static_cast<i32>(i);
  return best;
}
// a beats b on the key; within 0.01 they count as equal and the tie-break decides.
bool Beats(f32 a, f32 b, f32 tieA, f32 tieB) {
  if (std::fabs(a - b) >= 0.01f) return a > b;
  return tieA > tieB;
}
}  // namespace cargear

void Car::SelectReferenceWheels(u32 mask, Vector<RunningGearSpot>* given) {
  // Scratch lists of this call only: a spawn chooses, and so does a car that loses a reference wheel
  // in battle, when no block of their sizes need be kept anywhere.
  TempMemoryScope scope;
  IAllocator* temp = TempMemoryScope::Allocator();
  Vector<RunningGearSpot> collected(temp);
  if (!given) {
    CollectRunningGearLayout(collected);
    given = &collected;
  }
  Vector<RunningGearSpot> left(temp);
  left.Reserve(given->Size());
  for (const RunningGearSpot& s : *given)
    if (s.part && !s.part->placementFrontFlag && ((mask >> s.part->kind) & 1u)) left.PushBack(s);
  Vector<RunningGearSpot> chosen(temp);
  chosen.Reserve(4);
  auto take = [&](i32 index) {
    if (index < 0) return;
    chosen.PushBack(left[static_cast<u32>(index)]);
    for (u32 i = static_cast<u32>(index) + 1; i < left.Size(); ++i) left[i - 1] = left[i];
    left.PopBack();
  };
  take(Choose(left, [](const RunningGearSpot& a, const RunningGearSpot& b) {
    return Beats(a.centre.x, b.centre.x, a.centre.z, b.centre.z);
  }));
  take(Choose(left, [](const RunningGearSpot& a, const RunningGearSpot& b) {
    return Beats(-a.centre.x, -b.centre.x, a.centre.z, b.centre.z);
  }));
  take(Choose(left, [](const RunningGearSpot& a, const RunningGearSpot& b) {
    return Beats(a.centre.z, b.centre.z, std::fabs(a.centre.x), std::fabs(b.centre.x));
  }));
  if (chosen.Size() >= 3) {
    const f32 x3 = chosen[2].centre.x;
    take(Choose(left, [x3](const RunningGearSpot& a, const RunningGearSpot& b) {
      return Beats(a.centre.z, b.centre.z, std::fabs(a.centre.x - x3), std::fabs(b.centre.x - x3));
    }));
  }
  // Overlapping wheels: the one further forward goes (the last chosen takes its place and is checked).
  for (u32 s = 0; s < chosen.Size(); ++s) {
    for (u32 q = s + 1; q < chosen.Size();) {
      if (std::fabs(chosen[q].centre.x - chosen[s].centre.x) < 0.75f * (chosen[q].width + chosen[s].width)) {
        if (chosen[q].centre.z < chosen[s].centre.z) {
          chosen[q] = chosen.Back();
          chosen.PopBack();
        } else {
          chosen[s] = chosen.Back();
          chosen.PopBack();
          q = s + 1;
        }
        continue;
      }
      ++q;
    }
  }
  for (const RunningGearSpot& s : chosen) {
    s.part->referenceWheelFlag = 1;
    if (s.part->m_networkId != kNoNetworkId) s.part->RequestNetSync(1);
  }
}

bool Car::AddWheel(CarPart* part, const RunningGearParams& params, u32 rearSteeringCount) {
  const char* name = DefName(part);
  const f32 radius = DefFloat(part, "radius", 0.0f);
  const f32 width = DefFloat(part, "width", 0.0f);
  if (!(radius > 0.0f)) {
    CORE_LOG(LOG_ERROR, "Invalid wheel radius for entity def %s!", name);
    return false;
  }
  if (!(width > 0.0f)) {
    CORE_LOG(LOG_ERROR, "Invalid wheel width for entity def %s!", name);
    return false;
  }
  const i32 wheelBone = FindBone(*part, "wheel");
  if (wheelBone < 0) {
    CORE_LOG(LOG_ERROR, "Missing bone 'wheel' for entity def %s!", name);
    return false;
  }
  const i32 centreBone = FindBone(*part, "wheel_center");
  if (centreBone < 0) {
    CORE_LOG(LOG_ERROR, "Invalid model for %s wheel: missign wheel_center bone!", name);
    return false;
  }
  const RenderModel& model = *part->m_renderModel;
  const Vec3 scale = part->GetTransform().scale;
  const Transform rel = RelativeToCar(*this, *part);
  const Matrix4 m = rel.ToMatrixWithScale();
  WheelDesc desc;
  desc.mountPoint = btVector3(0, 0, 0);
  const Vec3 mount = ModelPointInCarFrame(*this, *part, BoneModelPosition(model, wheelBone));
  desc.mountPoint = btVector3(mount.x, mount.y, mount.z);
  Vec3 rootOffset;
  if (const ScriptTable* t = DefTable(part)) t->GetVec3("root_pos_offset", rootOffset);
  const Vec3 root = ModelPointInCarFrame(*this, *part, BoneModelPosition(model, 0));
  desc.centrePoint = btVector3(root.x + rootOffset.x * m.m[0][0], root.y + rootOffset.y * m.m[1][1],
                               root.z + rootOffset.z * m.m[2][2]);
  desc.radius = radius * std::fabs(scale.y);
  desc.width = width * std::fabs(scale.x);
  desc.front = part->placementFrontFlag;
  desc.steerable = (part->kind == kWheelSteering || part->kind == kWheelWheelingLeg) ? 1 : 0;
  f32 lock = DefFloat(part, "steering_lock", 0.0f);
  if (!part->placementFrontFlag && part->kind != kWheelWheelingLeg) {
    const f32 range = Car_Wheels_SteeringLockMulRange.Float();
    f32 c = static_cast<f32>(rearSteeringCount) * Car_Wheels_SteeringLockMulPerSwivelWheel.Float();
    c = std::min(std::max(c, -range), range);
    lock = c >= 0.0f ? lock * (1.0f + c) : lock / (1.0f - c);
  }
  desc.steeringLock = lock * kDegToRad;
  desc.suspension = GetSuspensionPreset(params, scale.y);
  if (CarWheelHeights().wheelSuspension) CarWheelHeights().wheelSuspension(*part, &desc.suspension);
  if (part->kind == kWheelWheelingLeg)
    desc.suspension.restLength = DefFloat(part, "wheelSoftMargin", 0.15f) * std::fabs(scale.y);
  // Every wheel of every spawn reads these: the line allocator keeps the block for the next wheel.
  Vector<TyreGripPreset> tyres(VehicleInternal::LineAllocator());
  tyres.Reserve(256 / sizeof(TyreGripPreset));
  static const ScriptTable kNone;
  LoadTyreBehaviourPresets(DefTable(part) ? *DefTable(part) : kNone, GetEntityKepItem(part), tyres);
  desc.tyrePresets = tyres.Data();
  desc.tyrePresetCount = tyres.Size();
  desc.waterPaddle = DefFloat(part, "water_paddle", 1.0f);
  bool cylinder = false;
  if (const ScriptTable* t = DefTable(part)) t->GetBool("cylinder_collider_friction", cylinder);
  desc.cylinderFriction = cylinder ? 1 : 0;
  desc.slopePower = DefFloat(part, "slope_power", 1.0f);
  desc.contactReactionCoefficient = DefFloat(part, "contact_reaction_force_coef", 1.0f);

  CarWheelRecord record;
  record.part = part->Handle();
  record.rimWidth = width * 1.8f;
  desc.ownerPart = static_cast<i32>(part->Handle());
  record.unit = m_vehicle->AddWheel(desc);
  if (!record.unit) return false;
  bool metal = false;
  if (const ScriptTable* t = DefTable(part)) t->GetBool("metal_sounds", metal);
  record.metalSounds = metal;
  record.fxWheelBone = wheelBone;
  record.fx01Bone = FindBone(*part, "wheelfx_01");
  record.fx02Bone = FindBone(*part, "wheelfx_02");
  record.centreBone = centreBone;
  record.wheelBone = wheelBone;
  m_wheels.PushBack(record);
  return true;
}

void Car::SetupRunningGear(bool full) {
  if (!m_vehicle) return;
  // 1, 2: whether hovers and platforms may work on this car; the rear steering count.
  bool platformsWork = true, hoversWork = true;
  u32 rearSteering = 0;
  for (u32 i = 0; i < m_parts.Size(); ++i) {
    const CarPart* p = PartAt(i);
    if (!p) continue;
    if (platformsWork && p->kind != kWheelNone && p->kind != kWheelHover && p->kind != kWheelHoverPlatform)
      platformsWork = p->worksWithPlatforms;
    if ((p->kind == kWheelSteering || p->kind == kWheelWheelingLeg) && !p->placementFrontFlag) ++rearSteering;
  }
  for (u32 i = 0; i < m_parts.Size(); ++i) {
    const CarPart* p = PartAt(i);
    if (!p || p->kind == kWheelNone || p->kind == kWheelHover) continue;
    if (p->kind == kWheelHoverPlatform && !platformsWork) continue;
    if (hoversWork) hoversWork = p->worksWithHovers;
  }
  // 3: records whose part left the car (or is no longer of its list's kind) hand their unit back.
  bool lostReference = false;
  auto isWheel = [](const CarPart& p) {
    return p.kind == kWheelRegular || p.kind == kWheelSteering || (p.kind == kWheelWheelingLeg && IsWheelingLegWheel(p));
  };
  auto isLeg = [](const CarPart& p) {
    return p.kind == kWheelLeg || (p.kind == kWheelWheelingLeg && IsWheelingLegLeg(p));
  };
  // A hover works while every other mover works with hovers; a platform while every mover works with
  // platforms.
  auto isHover = [&](const CarPart& p) {
    return (p.kind == kWheelHover && hoversWork) || (p.kind == kWheelHoverPlatform && platformsWork);
  };
  DropGone(*this, m_wheels, isWheel, [&](CarWheelRecord& r, CarPart* p) {
    if (p && p->referenceWheelFlag) lostReference = true;
    m_vehicle->RemoveWheel(r.unit);
    ReleaseWheelRecord(r);
  });
  DropGone(*this, m_tracks, [](const CarPart& p) { return p.kind == kWheelTrack; },
           [&](CarTrackRecord& r, CarPart* p) {
             if (p && p->referenceWheelFlag) lostReference = true;
             m_vehicle->RemoveTrack(r.unit);
             r.effect = r.sound = -1;
           });
  DropGone(*this, m_hovers, isHover, [&](CarHoverRecord& r, CarPart*) { m_vehicle->RemoveHover(r.unit); });
  const bool legsDropped =
      DropGone(*this, m_legs, isLeg, [&](CarLegRecord& r, CarPart*) {
        m_vehicle->RemoveLeg(r.unit);
        // The leg entity's pose eases back from where the leg left it.
        ResetLegPose(EntityIdTable::Get(r.owner.hasSubPart ? r.owner.subPart : r.owner.part), true, r.poseAnimSpeed);
        r.effect = r.sound = -1;
      });
  DropGone(*this, m_propellers, [](const CarPart& p) { return p.kind == kWheelPropeller; },
           [&](CarPropellerRecord& r, CarPart*) { m_vehicle->RemovePropeller(r.unit); });
  DropGone(*this, m_propellerGroups, [](const CarPart& p) { return p.kind == kWheelTailPropeller; },
           [&](CarPropellerGroupRecord& r, CarPart*) { m_vehicle->RemovePropellerGroup(r.unit); });
  // A vertical leg's part is not asked its kind: a multi-part carrying walker legs keeps them.
  const bool verticalDropped =
      DropGone(*this, m_verticalLegs, [](const CarPart&) { return true; },
               [&](CarVerticalLegRecord& r, CarPart*) {
                 m_vehicle->RemoveVerticalLeg(r.unit);
                 ResetLegPose(EntityIdTable::Get(r.owner.hasSubPart ? r.owner.subPart : r.owner.part), true,
                              r.poseParamsAnimSpeed);
                 r.sound = -1;
                 r.ReleaseJetEffect();
               });
  // 4: placement of every running-gear part and the reference wheels, on a full pass.
  // Regular, Steering and WheelingLeg; tracks too when the cabin's perk allows drifting on them.
  const CarPart* cabin = PartAt(0);
  const bool tracksDrift = cabin && CarItems().perkFlag &&
                           CarItems().perkFlag(GetEntityKepItem(cabin), "drifting_on_tracks_allowed");
  const u32 referenceMask = tracksDrift ? 92u : 88u;
  // Also whenever the rules let the car be edited in battle: parts may move between passes.
  if (full || s_partSetupSwitch || CarEquipServices::Get().AllowsGameplayCarEditor()) {
    m_layout.Clear();
    CollectRunningGearLayout(m_layout);
    const Vec3 carForward = GetTransform().rotation.Rotate(Vec3(0, 0, -1));
    for (const RunningGearSpot& s : m_layout) {
      CarPart* p = s.part;
      const Transform rel = RelativeToCar(*this, *p);
      p->placementAxisFlag = rel.rotation.Rotate(Vec3(rel.scale.x, 0, 0)).x >= 0.0f ? 1 : 0;
      p->placementSideFlag = p->kind == kWheelTrack ? (s.centre.x < 0.0f ? 1 : 0) : p->placementAxisFlag;
      p->placementFrontFlag = s.centre.z <= 0.02f ? 1 : 0;
      const Vec3 partForward = p->GetTransform().rotation.Rotate(Vec3(0, 0, -1));
      p->placementReversedFlag = Dot(partForward, carForward) < 0.0f ? 1 : 0;
      if (p->m_networkId != kNoNetworkId) p->RequestNetSync(1);
    }
    SelectReferenceWheels(referenceMask, &m_layout);
  }
  if (lostReference && !(m_carFlags & 4u)) SelectReferenceWheels(referenceMask, nullptr);
  // 5: a wreck only loses running gear.
  if (m_wreck) return;
  // 6: a unit for every running-gear part that has none yet.
  bool legsChanged = legsDropped || verticalDropped;
  bool verticalLegsChanged = verticalDropped;
  for (u32 i = 0; i < m_parts.Size(); ++i) {
    CarPart* p = PartAt(i);
    if (!p || p->kind == kWheelNone) continue;
    const EntityHandle h = p->Handle();
    if (Listed(m_wheels, h) || Listed(m_tracks, h) || Listed(m_hovers, h) || Listed(m_legs, h) ||
        Listed(m_propellers, h) || Listed(m_propellerGroups, h) || Listed(m_verticalLegs, h))
      continue;
    // A part turned against the car shows its left-hand skin.
    if (p->placementReversedFlag) UseLeftSkin(*p);
    if (p->multiPart) continue;
    RunningGearParams params;
    if (const ScriptTable* t = DefTable(p)) params.Read(*t);
    switch (p->kind) {
      case kWheelRegular:
      case kWheelSteering:
        AddWheel(p, params, rearSteering);
        break;
      case kWheelWheelingLeg:
        if (IsWheelingLegWheel(*p)) AddWheel(p, params, rearSteering);
        if (IsWheelingLegLeg(*p)) legsChanged = AddLeg(p, nullptr, -1) || legsChanged;
        break;
      case kWheelTrack:
        AddTrack(p);
        break;
      case kWheelHover:
      case kWheelHoverPlatform:
        // One that may not work here stands still.
        if (isHover(*p)) {
          AddHover(p);
        } else {
          p->StartActivity(kActivityNone, false);
        }
        break;
      case kWheelLeg:
        legsChanged = AddLeg(p, nullptr, -1) || legsChanged;
        break;
      case kWheelVerticalLeg:
        if (AddVerticalLeg(params, p, nullptr, -1)) legsChanged = verticalLegsChanged = true;
        break;
      case kWheelPropeller:
        AddPropeller(p);
        break;
      case kWheelTailPropeller:
        AddPropellerGroup(p);
        break;
      default:
        break;
    }
  }
  // 8: the legs of the enabled sub-parts of multi-parts.
  for (u32 i = 0; i < m_parts.Size(); ++i) {
    CarPart* p = PartAt(i);
    if (!p || p->kind == kWheelNone || !p->multiPart) continue;
    const MultiPartComponent* multi = MultiPartComponentType::Get(p);
    if (!multi) continue;
    for (u32 k = 0; k < multi->subPartCount; ++k) {
      CarPart* sub = AsCarPart(EntityIdTable::Get(multi->subParts[k]));
      if (!sub || sub->IsRemoved() || sub->kind == kWheelNone || multi->IsSubPartDisabled(k)) continue;
      auto names = [&](const auto& list) {
        for (const auto& r : list)
          if (r.owner.part == p->Handle() && r.owner.hasSubPart && r.owner.subPart == sub->Handle()) return true;
        return false;
      };
      if (names(m_legs) || names(m_verticalLegs)) continue;
      if (p->placementReversedFlag) UseLeftSkin(*sub);
      RunningGearParams params;
      if (const ScriptTable* t = DefTable(sub)) params.Read(*t);
      if (sub->kind == kWheelLeg) {
        legsChanged = AddLeg(p, sub, static_cast<i32>(k)) || legsChanged;
      } else if (sub->kind == kWheelVerticalLeg) {
        if (AddVerticalLeg(params, p, sub, static_cast<i32>(k))) legsChanged = verticalLegsChanged = true;
      }
    }
  }
  // 9: counters.
  m_metalSoundUnits = 0;
  for (const CarWheelRecord& r : m_wheels) m_metalSoundUnits += r.metalSounds ? 1u : 0u;
  for (const CarTrackRecord& r : m_tracks) m_metalSoundUnits += r.wheelSounds && r.metalSounds ? 1u : 0u;
  m_hoverPlatformCount = 0;
  for (const CarHoverRecord& r : m_hovers) m_hoverPlatformCount += r.platform ? 1u : 0u;
  if (legsChanged) RefreshLegsZeroStepOffset();
  // The walker's gait is laid out again over the new set of vertical legs.
  if (verticalLegsChanged)
    if (LegsAnimationControllerComponent* legs = LegsAnimationControllerComponentType::Get(this)) legs->needsInit = true;
}
