// The movers' animation from the vehicle physics: what the solver simulates of each wheel and track
// becomes the pose parameters of its part's model. A wheel spins by its physics angle (the other way
// on a part mounted reversed), steers by its lock and the driver's input and rides its suspension plus
// a bump drawn from its ground's bump spacing and height, fading in with speed up to 130 km/h. A track
// spins its drive wheels with the belt, each road wheel by its own angle (the change since the last
// frame kept for the track's own animation), and eases each road wheel's suspension at 4 units a
// second; a hover platform eases each jet's suspension the same way. A wheel's cover, and a screw
// drive's, follow its speed, and a rotor's its spin. The car's own model turns its
// steering with the input. Nothing feeds back into the physics.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Renderer/Scene.h"
#include "Engine/VehiclePhysics/IVehiclePhysics.h"
#include "Engine/VehiclePhysics/VehicleHover.h"
#include "Engine/VehiclePhysics/VehicleTrack.h"
#include "Engine/VehiclePhysics/VehicleWheel.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarRunningGearHelpers.h"
#include "Game/Car/CarPart.h"
#include "Game/Car/CarRunningGearHelpers.h"
#include "Game/Car/HelicoptersPropeller.h"
#include "Game/Car/Services/CarPresentation.h"
#include "Game/Entity/GameMaterials.h"
#include "Game/GameEntity/Activities.h"
#include "Game/GameEntity/GameEntityServices.h"

namespace carmoveranimation {
constexpr f32 kDegrees = 57.295776f;
constexpr f32 kBumpSpeed = 0.027692309f;  // 1 / 36.11111 m/s: bumps are full from 130 km/h
constexpr f32 kMinBumpSpacing = 0.1f;
constexpr f32 kTrackSuspensionRate = 4.0f;
constexpr f32 kModelSteer = 180.0f;
constexpr f32 kTwoPi = 6.2831855f;

struct Names {
  u32 wheelRotation, wheelRotation2, wheelSuspension, wheelSteer;
  u32 trackRotation[kMaxTrackRollers];
  u32 trackSuspension[kMaxTrackRollers];
};
const Names& PoseNames() {
  static const Names names = [] {
    Names n{};
    n.wheelRotation = NameTable::Intern("WheelRotation");
    n.wheelRotation2 = NameTable::Intern("WheelRotation2");
    n.wheelSuspension = NameTable::Intern("WheelSuspension");
    n.wheelSteer = NameTable::Intern("WheelSteer");
    char text[32];
    for (u32 i = 0; i < kMaxTrackRollers; ++i) {
      std::snprintf(text, sizeof(text), "TrackRotation%u", i + 1);
      n.trackRotation[i] = NameTable::Intern(text);
      std::snprintf(text, sizeof(text), "TrackSuspension%u", i + 1);
      n.trackSuspension[i] = NameTable::Intern(text);
    }
    return n;
  }();
  return names;
}

using cargear::MaterialAt;

CarPart* LivePart(EntityHandle h) {
  EngineEntity* e = h != kNoEntityHandle ? EntityIdTable::Get(h) : nullptr;
  return e && !e->IsRemoved() ? AsCarPart(e) : nullptr;
}

// A standard normal draw (Box–Muller) on the shared generator.
f32 NormalDraw() {
  const f32 u1 = 1.0f - SharedRandom::NextFloat();  // (0, 1]
  const f32 u2 = SharedRandom::NextFloat();
  return std::sqrt(-2.0f * std::log(u1)) * std::cos(kTwoPi * u2);
}

f32 Toward(f32 value, f32 target, f32 step) { return value + std::clamp(target - value, -step, step); }

// An angle change in degrees taken the short way round: (-180, 180].
f32 ShortChange(f32 d) {
  d = std::fmod(d, 360.0f);
  if (d < 0.0f) d += 360.0f;
  return d > 180.0f ? d - 360.0f : d;
}

// A sphere track's balls roll with the ground: each "sphere_rotation_0N" bone (up to the first the
// model lacks) takes the solver's rolling orientation in place. A rotation that is not of unit length
// is refused, once in the log, and the bones keep their last pose.
void SpinSphereBones(CarPart& part, const CarTrackRecord& record, const VehicleTrack& unit) {
  const btQuaternion& r = unit.GetRenderOrientation();
  const Quat q(r.x(), r.y(), r.z(), r.w());
  if (!q.IsFinite() || !q.IsUnitSq(1e-4f)) {
    static bool s_reported = false;
    if (!s_reported) CORE_LOG(LOG_ERROR, "A sphere track's rolling orientation is not a unit rotation; its balls keep their pose.");
    s_reported = true;
    return;
  }
  ModelPose* pose = static_cast<EngineEntity&>(part).m_pose;
  if (!pose) return;
  bool moved = false;
  for (u32 i = 0; i < kMaxTrackRollers; ++i) {
    const i32 bone = record.sphereBones[i];
    if (bone < 0 || static_cast<u32>(bone) >= pose->bones.Size()) break;
    Matrix4& m = pose->bones[static_cast<u32>(bone)];
    m = Matrix4::Compose(Vec3(1, 1, 1), q, m.Translation());
    moved = true;
  }
  if (moved) pose->changed = true;
}
}  // namespace carmoveranimation

using namespace carmoveranimation;

void Car::UpdateMoverAnimation(f32 dt) {
  if (!m_vehicle) return;
  const Names& n = PoseNames();
  CarMoverAnimState& st = m_presentation.movers;
  if (st.wheels.Size() != m_wheels.Size()) st.wheels.Resize(m_wheels.Size());
  if (st.trackSpinChange.Size() != m_tracks.Size()) st.trackSpinChange.Resize(m_tracks.Size());
  const f64 now = g_FrameTimer.gameTime;
  const f32 sy = GetTransform().scale.y;
  const f32 ky = sy != 0.0f ? 1.0f / sy : 0.0f;
  const f32 speed = GetLinearVelocity().Length();
  const f32 steering = m_vehicle->steeringInput;
  const CarPresentationHooks& hooks = CarPresentation();

  // Wheels.
  for (u32 i = 0; i < m_wheels.Size(); ++i) {
    CarPart* part = LivePart(m_wheels[i].part);
    const VehicleWheel* unit = m_wheels[i].unit;
    if (!part || !unit) continue;
    if (part->kind == kWheelWheelingLeg) part->SetActivityIfChanged(kActivityRoll, true);
    const f32 sign = part->placementReversedFlag ? -1.0f : 1.0f;
    part->SetPoseParameter(n.wheelRotation, unit->GetVisualAngle() * kDegrees * sign);
    // The bump: a new height each time the wheel has rolled one spacing (in radii) since the last.
    CarWheelBump& b = st.wheels[i];
    f32 bump = 0.0f;
    const CarContactRecord* c = i < m_contacts.wheels.Size() ? &m_contacts.wheels[i].ground : nullptr;
    if (c && c->touching && sy != 0.0f) {
      const GameMaterial* m = MaterialAt(*this, c->material);
      const f32 r = unit->GetRadius();
      const f32 spacing = std::max(m ? m->wheelShakeInterval : 2.0f, kMinBumpSpacing);
      const f32 height = m ? m->wheelShakeHeight : 0.0f;
      const f32 length = spacing * ky * r;
      if (static_cast<f32>(now - b.start) * speed > length) {
        b.previous = b.next;
        b.next = (std::max(std::fabs(NormalDraw()), r) - r) * height;
        b.start = now;
      }
      const f32 k = std::clamp(speed * kBumpSpeed, 0.0f, 1.0f);
      const f32 t = length > 0.0f ? static_cast<f32>(now - b.start) * speed / length : 0.0f;
      bump = -((b.previous + (b.next - b.previous) * t) * sy * k);
    }
    const f32 extension = i < m_contacts.wheelExtension.Size() ? m_contacts.wheelExtension[i] : 0.0f;
    part->SetPoseParameter(n.wheelSuspension, (bump + extension) * ky);
    if (unit->IsSteerable()) {
      const f32 s1 = (part->placementAxisFlag != 0) == (part->placementReversedFlag != 0) ? -kDegrees : kDegrees;
      const f32 s2 = part->placementFrontFlag ? -1.0f : 1.0f;
      part->SetPoseParameter(n.wheelSteer, unit->GetSteerLock() * steering * s1 * s2);
    }
    if (hooks.wheelWork) hooks.wheelWork(*part, unit->GetAngularSpeed(), part->placementAxisFlag == 0);
    if (hooks.sawWheelSpin) hooks.sawWheelSpin(*part, unit->GetAngularSpeed(), unit->GetRadius());
  }

  // Tracks.
  WheelContactInfo info;
  for (u32 t = 0; t < m_tracks.Size(); ++t) {
    CarPart* part = LivePart(m_tracks[t].part);
    const VehicleTrack* unit = m_tracks[t].unit;
    if (!part || !unit) continue;
    const f32 sign = part->placementReversedFlag ? -1.0f : 1.0f;
    if (!m_tracks[t].sphere) {
      // One belt drives both end wheels.
      const f32 drive = unit->GetRenderScrollAngle() * kDegrees * sign;
      part->SetPoseParameter(n.wheelRotation, drive);
      part->SetPoseParameter(n.wheelRotation2, drive);
    } else {
      SpinSphereBones(*part, m_tracks[t], *unit);
    }
    const f32 partKy = part->GetTransform().scale.y != 0.0f ? 1.0f / part->GetTransform().scale.y : 0.0f;
    const u32 rollers = std::min(unit->GetRollerCount(), kMaxTrackRollers);
    f32 change = 0.0f;
    for (u32 i = 0; i < rollers; ++i) {
      const f32 angle = unit->GetRenderSpinAngle(i) * kDegrees * sign;
      change = ShortChange(angle - part->GetPoseParameter(n.trackRotation[i]));
      part->SetPoseParameter(n.trackRotation[i], angle);
      const f32 extension = unit->GetContactInfo(i, info);
      const f32 held = part->GetPoseParameter(n.trackSuspension[i]);
      part->SetPoseParameter(n.trackSuspension[i], Toward(held, extension * partKy, kTrackSuspensionRate * dt));
    }
    st.trackSpinChange[t] = change;
    if (m_tracks[t].auger && hooks.wheelWork) hooks.wheelWork(*part, unit->GetTrackSpeed(), part->placementAxisFlag == 0);
  }

  // Hover platforms (not on a wreck): each jet's suspension pose eases toward how far the ground
  // pushes it in, at the track rate.
  for (u32 h = 0; h < m_hovers.Size() && !m_wreck; ++h) {
    const CarHoverRecord& r = m_hovers[h];
    CarPart* part = LivePart(r.part);
    if (!r.platform || !part || !r.unit) continue;
    const f32 partKy = part->GetTransform().scale.y != 0.0f ? 1.0f / part->GetTransform().scale.y : 0.0f;
    const u32 jets = std::min(r.unit->GetJetCount(), kMaxTrackRollers);
    for (u32 j = 0; j < jets; ++j) {
      const HoverJet& jet = r.unit->Jet(j);
      const f32 reach = jet.curMaxHeight > 0.0f ? jet.curMaxHeight : r.unit->Params().height;
      const f32 pushed = jet.groundObject ? std::max(reach - jet.hitDistance, 0.0f) : 0.0f;
      const f32 held = part->GetPoseParameter(n.trackSuspension[j]);
      part->SetPoseParameter(n.trackSuspension[j], Toward(held, pushed * partKy, kTrackSuspensionRate * dt));
    }
  }

  // Rotors and coaxial propellers (not on a wreck): their covers turn with the rotor's spin, its
  // definition's turn a frame times how far it has spun up (a part without a switching cycle is always
  // up to speed).
  if (!m_wreck && hooks.wheelWork) {
    auto spin = [&](CarPart& part, bool coaxial) {
      const HelicoptersPropeller* rotor = AsHelicoptersPropeller(&part);
      const f32 factor = rotor ? rotor->GetSpinFactor(now) : 1.0f;
      hooks.wheelWork(part, cargear::DefFloat(&part, "rotation_pose_delta_per_frame", 0.0f) * factor, coaxial);
    };
    for (const CarPropellerRecord& r : m_propellers)
      if (CarPart* part = LivePart(r.part)) spin(*part, false);
    for (const CarPropellerGroupRecord& r : m_propellerGroups)
      if (CarPart* part = LivePart(r.part)) spin(*part, true);
  }

  // The car's own model.
  SetPoseParameter(n.wheelSteer, steering * kModelSteer);
}
