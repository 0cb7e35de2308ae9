// The running gear's particle effects on the ground. For a car close to a camera each wheel keeps a
// main effect set (speed dust, or the skid effect while locked) and a slippage set at its three effect
// bones, each track its rear-most rollers' speed effects (every touching roller of a screw drive), each
// hover its exhaust, its perk-work effects and either the smoke under it or one speed effect per jet of
// a platform, and the rotor and coaxial propellers their blade dust and the rotor groups their ground
// smoke. Effects are kept from frame to frame and made again only when their material brings
// another effect or their entity has gone; a car that is not close releases them all. The lists grow
// with the car's mover lists only, so a steady frame allocates nothing.
#include <algorithm>
#include <cmath>

#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Renderer/RenderModel.h"
#include "Engine/VehiclePhysics/IVehiclePhysics.h"
#include "Engine/VehiclePhysics/VehicleHover.h"
#include "Engine/VehiclePhysics/VehicleTrack.h"
#include "Engine/VehiclePhysics/VehicleWheel.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarLineLists.h"
#include "Game/Car/CarPart.h"
#include "Game/Car/CarPerks.h"
#include "Game/Car/CarRunningGearHelpers.h"
#include "Game/Car/HelicoptersPropeller.h"
#include "Game/Car/Services/CarPresentation.h"
#include "Game/Entity/GameMaterials.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/GameModuleConsole.h"
#include "Game/Entity/RumbleSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/VehiclePhysics/VehicleLeg.h"
#include "Engine/VehiclePhysics/VehicleVerticalLeg.h"
#include "Engine/VehiclePhysics/WalkerController.h"
#include "Game/Car/MultiPartComponent.h"
#include "Game/GameEntity/GameEntityServices.h"

// UpdateGroundEffects walks the car's mover lists and, for each mover, picks a contact from
// m_contacts, looks up an effect by the contact's material, keeps or remakes the entity and lays
// it on the surface through Place. The handles live in m_presentation.groundEffects, in lists that
// run parallel to the mover lists, so entry i of one belongs to entry i of the other. The contacts
// must be current before the call. FindTrailingMover reads the same state to tell an effect
// whether another mover follows it. Feet leave one-shot effects, decals and feedback instead of
// kept entities.
CVar car_wheelSmokeEffectMaxRateSpeed("car_wheelSmokeEffectMaxRateSpeed", CVAR_FLOAT, "60", 0);
extern CVar Car_Wheels_SlippageEffectMaxSpeedDiff;

namespace cargroundeffects {
// Turns km/h into m/s: 60 km/h becomes about 16.67 m/s.
constexpr f32 kMs = 0.2777778f;
constexpr f32 kDustFloor = 1.388889f;  // 5 km/h: slower, nothing moves dust
// Compared with the y of the car's up axis, so the car counts as upside down once it leans about
// 96 degrees from upright.
constexpr f32 kUpsideDown = -0.1104f;
// Cosines of the half angles, 20 and 45 degrees, that Behind compares with.
constexpr f32 kCone20 = 0.9396926f;
constexpr f32 kCone45 = 0.70710677f;

struct Keys {
  u32 wheels = 0, wheelsSpeed = 0, slippage = 0, skid = 0, tracksSpeed = 0, hover = 0, platformSpeed = 0;
};

using cargear::MaterialAt;
// A missing material gives 0, which the spawning helpers take as no effect.
u32 Effect(const GameMaterial* m, const char* key) { return m ? m->NameOf(key) : 0; }

void Release(EntityHandle& handle) {
  // Stopped and let go: the entity removes itself once its particles are gone.
  if (EffectEntity* fx = EffectEntity::FromHandle(handle)) fx->StopAndKill(0.0f);
  // The handle is cleared even when its entity has already gone, so the slot reads as empty and
  // may be filled again.
  handle = kNoEntityHandle;
}
EffectEntity* Live(EntityHandle handle) { return EffectEntity::FromHandle(handle); }

// The drift perk's smoke: its track form under tracks, its wheel form under wheels (0 none).
u32 PerkSmokeEffect(const Car& car, bool track) {
  if (!car.perk.def) return 0;
  return track ? car.perk.def->trackSmokeEffect : car.perk.def->wheelSmokeEffect;
}

// An effect made in the car's world and layer, attached to `parent` (the car when null) at `bone`.
EntityHandle SpawnAttached(Car& car, u32 effect, EngineEntity* parent = nullptr, i32 bone = 0) {
  // An effect id of 0 or a car without a world yields an empty handle, so callers need not test
  // for either beforehand.
  if (!effect || !car.World()) return kNoEntityHandle;
  EffectEntity* fx = EffectEntity::Spawn(effect, *car.World(), car.m_layerMask, false, parent ? parent : &car, bone);
  return fx ? fx->Handle() : kNoEntityHandle;
}

// The rule for a kept effect: made again when it has gone, or when the material changed and the entity
// shows another effect. True when it was (re)made this frame.
bool Respawn(Car& car, EntityHandle& handle, i32& lastMaterial, i32 material, u32 effect) {
  EffectEntity* fx = Live(handle);
  // A new material alone is no reason to restart particles: if it names the same effect, the
  // entity stays. The caller stores the new material afterwards, since lastMaterial is only read
  // here.
  if (fx && (material == lastMaterial || fx->RequestedEffect() == effect)) return false;
  Release(handle);
  handle = SpawnAttached(car, effect);
  return handle != kNoEntityHandle;
}

// What all placements of one update share: the trailing direction and the car's transform, taken
// once at its start.
struct Placer {
  Vec3 reference;  // the direction effects trail in
  Transform car;
};

// Builds a frame whose y axis is the surface normal and whose z axis points against the part of
// the reference that lies in the surface. With normal (0, 1, 0) and reference (0, 0, 1), x is (-1,
// 0, 0) and z is (0, 0, -1). p0 to p2 go to the effect's user parameters, and their meaning
// depends on the effect.
void Place(const Placer& placer, EffectEntity& fx, const Vec3& normal, const Vec3& position, bool justSpawned,
           f32 p0, f32 p1, f32 p2, f32 env) {
  Vec3 g = placer.reference;
  // A reference almost parallel to the normal gives no usable cross product, so a world axis
  // stands in: -z, or y when the normal itself lies along z.
  if (std::fabs(std::fabs(Dot(normal, g)) - 1.0f) < 0.01f) g = std::fabs(normal.z) < 0.99f ? Vec3(0, 0, -1) : Vec3(0, 1, 0);
  Vec3 x = Cross(g, normal);
  x = x.LengthSq() > 1e-12f ? x.Normalized() : Vec3();
  const Vec3 z = Cross(x, normal);
  Transform t;
  t.position = position;
  t.rotation = Quat::FromRows(x, normal, z);
  // A position that is not finite leaves the effect as it was last placed, parameters included.
  if (!std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(position.z)) return;
  // A new effect gets its pose relative to the car, its parent since SpawnAttached; on later
  // frames the world pose is set.
  if (justSpawned)
    fx.SetLocalTransform(Transform::MultiplyInverse(t, placer.car));
  else
    fx.SetTransform(t);
  // The scale follows the square root of the car's y scale, so a car scaled by 4 doubles it; the
  // clamp keeps a negative scale out of the root.
  fx.m_envScale = std::sqrt(std::max(placer.car.scale.y, 0.0f)) * env;
  fx.ApplyEnvScale();
  fx.SetUserParam(0, p0);
  fx.SetUserParam(1, p1);
  fx.SetUserParam(2, p2);
}

// Maps speed to an effect rate that is 0 at the dust floor and 1 at the console speed. At 60 km/h
// the top is 16.67 m/s, so 9.03 m/s gives 0.5. The result is not capped: faster movers get more
// than 1 unless the caller clamps. A top no higher than the floor gives 0 and avoids dividing by
// zero.
f32 Rate(f32 s) {
  const f32 top = std::max(car_wheelSmokeEffectMaxRateSpeed.Float() * kMs, kDustFloor);
  return top > kDustFloor ? (s - kDustFloor) / (top - kDustFloor) : 0.0f;
}

Vec3 WorldBone(const Car& car, const EngineEntity& part, i32 bone) {
  return car.GetTransform().TransformPoint(cargear::BoneInCarFrame(car, part, bone));
}

// One candidate for the trailing test: is `u` behind `p` along `d` within the cone, and how far.
bool Behind(const Vec3& p, const Vec3& d, const Vec3& u, f32 cone, i32* out) {
  const Vec3 diff = p - u;
  // A point that coincides with p is taken for p itself, which lets FindTrailingMover run over all
  // movers without leaving out the one that asks.
  if (std::fabs(diff.x) < 0.001f && std::fabs(diff.y) < 0.001f && std::fabs(diff.z) < 0.001f) return false;
  const f32 distSq = diff.LengthSq();
  // Compares the cosine of the angle between d and the line from u to p with the cone, without
  // dividing by either length. The limits are squared: 10000 stands for 100 m and, below, 25 for 5
  // m.
  if (Dot(diff, d) >= cone * d.Length() * std::sqrt(distSq) && distSq < 10000.0f) {
    *out = distSq >= 25.0f ? 1 : 0;
    return true;
  }
  return false;
}

void Colour(const GameMaterial* m, f32* p) {
  // Without a material the colour is white, so the effect keeps its own tint.
  for (u32 i = 0; i < 3; ++i) p[i] = m ? m->effects_color[i] : 1.0f;
}

// A one-shot at a point, unrotated, scaled, in the material's colour; it goes when played out.
void SpawnOneShot(Car& car, u32 effect, const Vec3& at, f32 scale, const GameMaterial* m, f32 intensity) {
  if (!effect || !car.World()) return;
  const Matrix4 matrix = Matrix4::Compose(Vec3(scale, scale, scale), Quat::Identity(), at);
  f32 c[3];
  Colour(m, c);
  EffectEntity::SpawnWithParams(effect, *car.World(), car.m_layerMask, matrix, Vec4(), Vec4(1, 1, 1, 1), c[0], c[1], c[2],
                                intensity, 0);
}

// The step's feel: pad feedback for the client's own car, else a quake of the main camera by the
// viewed player's car.
void StepFeedback(Car& car, const EngineEntity& shown, const Vec3& foot, f32 strength, f32 impulse, f32 reach,
                  f32 duration) {
  // The client's own car gets pad feedback and returns, so it never reaches the camera quake.
  if (car.IsLocalCarOrChild()) {
    if (RumbleSystem* rumble = RumbleSystem::Get()) {
      RumbleSystem::Request request;
      request.strength = strength;
      request.position = shown.GetTransform().position;
      request.entity = car.Handle();
      request.layer = car.m_layerMask;
      rumble->PostFeedback(9, request);
    }
    return;
  }
  const CarPresentationHooks& hooks = CarPresentation();
  Vec3 camera;
  // The camera position itself is not used; the call only has to succeed, which shows that there
  // is a main camera.
  if (!hooks.cameraQuake || !hooks.mainCameraPosition || !hooks.mainCameraPosition(&camera)) return;
  // Only a viewer who rides a car feels it.
  const i32 viewed = GetClientViewedSlot();
  if (viewed < 0 || !GetPlayerCar(viewed)) return;
  // This is the length of the scale vector, so an unscaled car already gives about 1.73, and
  // impulse and reach are multiplied by that. The duration is not scaled.
  const f32 s = car.GetTransform().scale.Length();
  hooks.cameraQuake(foot, s * impulse, s * reach, duration);
}

void StepDecal(const GameMaterial* m, i32 material, const Car& car, const char* key, const Vec3& at, const Vec3& normal,
               const Matrix4* foot, const Vec3* size) {
  const CarPresentationHooks& hooks = CarPresentation();
  if (!hooks.stepDecal || !m || car_skidmarks.Int() < 1) return;
  const GameEntityServices* s = FindGameEntityServices(car.World());
  ScriptTable desc;
  // The decal's description is a sub-table of the material's script table; a material without that
  // key leaves no mark.
  if (s && s->materials && s->materials->TableAt(static_cast<u32>(material)).GetTable(key, desc))
    hooks.stepDecal(at, normal, desc, foot, size);
}

// A leg with a sub-part is represented by that sub-part, otherwise by the part itself.
EngineEntity* LegShown(const CarLegOwner& owner) { return EntityIdTable::Get(owner.hasSubPart ? owner.subPart : owner.part); }

// A rotor's work level: 0 off, 1 working, rising over its start and falling over its stop.
f32 RotorWorkLevel(const HelicoptersPropeller& rotor, f64 now) {
  switch (rotor.GetState()) {
    case HelicoptersPropeller::kOff: return 0.0f;
    // With a quarter of the switch time left, a starting rotor works at 0.75 and a stopping one at
    // 0.25.
    case HelicoptersPropeller::kStarting: return 1.0f - rotor.SwitchShareLeft(now);
    case HelicoptersPropeller::kStopping: return rotor.SwitchShareLeft(now);
    default: return 1.0f;
  }
}

// The dust under each blade point that touches while the propeller works hard enough (level at least
// 0.2); "blade_collision_effect" of the part, made once and kept, laid along the ground's normal.
void BladeDust(Car& car, const Placer& placer, CarPropellerGroundEffects& e, const CarPropellerContacts* contacts,
               EngineEntity& part, bool close, f32 level) {
  // Each of the four blade points has its own dust entity, so one blade leaving the ground does
  // not end the dust of the others.
  for (u32 k = 0; k < 4; ++k) {
    const CarContactRecord* point = contacts ? &contacts->points[k] : nullptr;
    if (!close || !point || !point->touching || level < 0.2f) {
      Release(e.dust[k]);
      continue;
    }
    // The effect's name comes from the part's definition and not from the ground, so a change of
    // material does not remake it.
    if (!Live(e.dust[k])) {
      const EntityDef* def = part.Def();
      const char* name = nullptr;
      if (def && def->scriptTable && def->scriptTable->GetString("blade_collision_effect", name) && name && name[0])
        e.dust[k] = SpawnAttached(car, NameTable::Intern(StringView(name)));
    }
    if (EffectEntity* dust = Live(e.dust[k])) Place(placer, *dust, point->normal, point->position, false, 1.0f, 1.0f, 1.0f, 1.0f);
  }
}

// Rotors: the blade dust by the rotor's work level times its throttle, and one ground smoke per smoke
// group under its leader while it runs; coaxial propellers: the blade dust by their throttle alone.
void UpdatePropellerGroundEffects(Car& car, const Placer& placer, bool close) {
  CarGroundEffectState& fx = car.m_presentation.groundEffects;
  const CarGroundContacts& contacts = car.m_contacts;
  const auto& rotors = car.Propellers();
  const auto& coaxials = car.PropellerGroups();
  // The lists only grow here, so entries already holding handles are not cut off when the car has
  // fewer rotors than before.
  if (fx.rotors.Size() < rotors.Size()) carlines::Resize(fx.rotors, rotors.Size());
  if (fx.coaxials.Size() < coaxials.Size()) carlines::Resize(fx.coaxials, coaxials.Size());
  const f64 now = g_FrameTimer.gameTime;
  for (u32 i = 0; i < rotors.Size(); ++i) {
    CarPropellerGroundEffects& e = fx.rotors[i];
    EngineEntity* part = EntityIdTable::Get(rotors[i].part);
    const HelicoptersPropeller* rotor = AsHelicoptersPropeller(part);
    // A part that is gone or dead ends its effects before anything is read from its contacts.
    if (!part || part->IsRemoved() || (part->m_stateFlags & ENTITY_DEAD)) {
      for (EntityHandle& h : e.dust) Release(h);
      Release(e.smoke);
      continue;
    }
    const CarPropellerContacts* c = i < contacts.rotors.Size() ? &contacts.rotors[i] : nullptr;
    // Start-up and throttle multiply: a rotor half started at half throttle has level 0.25, just
    // above the 0.2 that blade dust needs. A part that is not a HelicoptersPropeller counts as
    // fully working.
    const f32 level = rotor ? RotorWorkLevel(*rotor, now) * rotor->throttle : 1.0f;
    BladeDust(car, placer, e, c, *part, close, level);
    const bool stopped = rotor && rotor->GetState() == HelicoptersPropeller::kOff;
    // The leader alone carries the smoke of its group, and the strength tested is the group's, not
    // this rotor's own level.
    if (!close || !c || !c->smoke.touching || !c->leader || stopped || c->groupStrength < 0.2f) {
      Release(e.smoke);
      continue;
    }
    const GameMaterial* m = MaterialAt(car, c->smoke.material);
    const u32 smoke = Effect(m, "propeller_smoke_effect");
    if (!smoke) {
      Release(e.smoke);
      continue;
    }
    // Stricter than Respawn: a new material remakes the smoke even if it names the same effect.
    if (!Live(e.smoke) || e.smokeMaterial != c->smoke.material) {
      Release(e.smoke);
      e.smoke = SpawnAttached(car, smoke);
      e.smokeMaterial = c->smoke.material;
    }
    if (EffectEntity* s = Live(e.smoke)) {
      f32 col[3];
      Colour(m, col);
      Place(placer, *s, c->smoke.normal, c->smoke.position, false, col[0], col[1], col[2], 1.0f);
    }
  }
  for (u32 i = 0; i < coaxials.Size(); ++i) {
    CarPropellerGroundEffects& e = fx.coaxials[i];
    EngineEntity* part = EntityIdTable::Get(coaxials[i].part);
    if (!part || part->IsRemoved() || (part->m_stateFlags & ENTITY_DEAD)) {
      for (EntityHandle& h : e.dust) Release(h);
      continue;
    }
    const HelicoptersPropeller* rotor = AsHelicoptersPropeller(part);
    const CarPropellerContacts* c = i < contacts.coaxials.Size() ? &contacts.coaxials[i] : nullptr;
    BladeDust(car, placer, e, c, *part, close, rotor ? rotor->throttle : 1.0f);
  }
}
}  // namespace cargroundeffects

using namespace cargroundeffects;

// 1: another mover point lies behind p (along d) 5 m or farther; 0: one lies closer; 2: none within 100 m.
i32 Car::FindTrailingMover(const Vec3& p, const Vec3& d, bool wide) const {
  // Behind writes the result only when it succeeds, and the first hit is returned, not the
  // nearest. The order of wheels, tracks and hovers therefore matters: a wheel 7 m behind answers
  // 1 even if a track roller lies 3 m behind.
  i32 result = 2;
  const CarGroundEffectState& fx = m_presentation.groundEffects;
  for (u32 i = 0; i < m_wheels.Size() && i < fx.wheels.Size(); ++i) {
    const CarWheelRecord& w = m_wheels[i];
    const EngineEntity* part = EntityIdTable::Get(w.part);
    if (!part) continue;
    const i32 bones[3] = {w.fxWheelBone, w.fx01Bone, w.fx02Bone};
    for (u32 k = 0; k < 3; ++k) {
      // A wheel counts only while it shows a main effect, yet the distance is measured to its
      // centre bone, whichever effect point was found.
      if (bones[k] < 0 || !Live(fx.wheels[i].main[k])) continue;
      if (Behind(p, d, WorldBone(*this, *part, w.centreBone), kCone20, &result)) return result;
      break;  // one effect point per wheel
    }
  }
  // The wide cone applies to track rollers alone; wheels and jets keep the narrow one.
  const f32 trackCone = wide ? kCone45 : kCone20;
  for (const CarTrackRecord& t : m_tracks) {
    const EngineEntity* part = EntityIdTable::Get(t.part);
    if (!part) continue;
    for (u32 r = 0; r < t.rollerCount && r < kMaxTrackRollers; ++r)
      if (t.rollers[r].centreBone >= 0 && Behind(p, d, WorldBone(*this, *part, t.rollers[r].centreBone), trackCone, &result))
        return result;
  }
  for (const CarHoverRecord& h : m_hovers) {
    const EngineEntity* part = EntityIdTable::Get(h.part);
    // Ordinary hovers are passed over; only the jets of a platform count as followers.
    if (!part || !h.platform) continue;
    for (u32 j = 0; j < h.jetCount && j < kMaxHoverJets; ++j)
      if (h.jetBones[j] >= 0 && Behind(p, d, WorldBone(*this, *part, h.jetBones[j]), kCone20, &result)) return result;
  }
  return 2;
}

// Ends every kept effect but leaves the lists at their size, so a later update can fill the same
// entries again.
void Car::ReleaseGroundEffects() {
  CarGroundEffectState& fx = m_presentation.groundEffects;
  for (CarWheelGroundEffects& w : fx.wheels) {
    for (u32 k = 0; k < 3; ++k) {
      Release(w.main[k]);
      Release(w.slippage[k]);
    }
    Release(w.perkSmoke);
  }
  for (CarTrackGroundEffects& t : fx.tracks) {
    for (EntityHandle& h : t.rollers) Release(h);
    Release(t.perkSmoke);
  }
  for (CarHoverGroundEffects& h : fx.hovers) {
    for (EntityHandle& j : h.jets) Release(j);
    for (EntityHandle& j : h.perkWork) Release(j);
    Release(h.exhaust);
  }
  for (CarVerticalLegGroundEffects& v : fx.verticalLegs) Release(v.smoke);
  for (Vector<CarPropellerGroundEffects>* list : {&fx.rotors, &fx.coaxials})
    for (CarPropellerGroundEffects& p : *list) {
      for (EntityHandle& h : p.dust) Release(h);
      Release(p.smoke);
    }
}

namespace cargroundeffects {
// The ground effects' and skid marks' lists of a car whose running gear is gone (a wreck), their
// effects released and strips ended before.
void FreeLists(Car& car) {
  // Freeing drops the handles without stopping their entities; an effect still running at this
  // point could no longer be reached through these lists.
  CarGroundEffectState& fx = car.m_presentation.groundEffects;
  fx.wheels.Free();
  fx.tracks.Free();
  fx.hovers.Free();
  fx.verticalLegs.Free();
  fx.rotors.Free();
  fx.coaxials.Free();
  CarSkidMarkState& marks = car.m_presentation.skidMarks;
  marks.wheels.Free();
  marks.tracks.Free();
  marks.verticalLegs.Free();
}
}  // namespace cargroundeffects

// Being far from a camera does not end the update: with close false the wheels, tracks, hovers and
// rotors still pass through their loops, because that is where their effects are released. Without
// a vehicle nothing is touched, and ending the effects is then left to ReleaseGroundEffects.
void Car::UpdateGroundEffects(bool close, f32 smokeFade) {
  if (!m_vehicle) return;
  CarGroundEffectState& fx = m_presentation.groundEffects;
  if (fx.wheels.Size() < m_wheels.Size()) carlines::Resize(fx.wheels, m_wheels.Size());
  if (fx.tracks.Size() < m_tracks.Size()) carlines::Resize(fx.tracks, m_tracks.Size());
  if (fx.hovers.Size() < m_hovers.Size()) carlines::Resize(fx.hovers, m_hovers.Size());
  const CarPresentationHooks& hooks = CarPresentation();
  const Transform& ct = GetTransform();
  const Vec3 up = ct.rotation.Rotate(Vec3(0, 1, 0));
  const bool upsideDown = up.y < kUpsideDown;
  Placer placer;
  placer.car = ct;
  placer.reference = ct.rotation.Rotate(Vec3(0, 0, -1));
  // Effects trail opposite to the drive direction: in a forward or neutral gear the car's forward
  // axis is turned round, and in reverse it is kept.
  if (!(m_vehicle->driveState.forward.sign < 0)) placer.reference = placer.reference * -1.0f;
  const Vec3 linear = GetLinearVelocity();
  const f32 accel = m_vehicle->driveState.forward.acceleration;
  const i32 gear = m_vehicle->driveState.forward.sign;

  // Wheels.
  for (u32 i = 0; i < m_wheels.Size(); ++i) {
    const CarWheelRecord& rec = m_wheels[i];
    CarWheelGroundEffects& e = fx.wheels[i];
    EngineEntity* part = EntityIdTable::Get(rec.part);
    if (!part || !rec.unit) continue;
    // A car that is not close is treated like a wheel in the air: no contact, so the branch below
    // releases everything.
    const CarContactRecord* c = close && i < m_contacts.wheels.Size() ? Contact::SelectForCar(m_contacts.wheels[i], up, false) : nullptr;
    auto releaseAll = [&e] {
      for (u32 k = 0; k < 3; ++k) {
        Release(e.main[k]);
        Release(e.slippage[k]);
      }
      Release(e.perkSmoke);
    };
    if (!c) {
      releaseAll();
      continue;
    }
    const VehicleWheel& w = *rec.unit;
    const Vec3 forward = ct.rotation.Rotate(Vec3(0, 0, -1));
    // Drive speed minus the car's real speed along its forward axis: positive when the wheels turn
    // faster than the car moves.
    const f32 slip = GetDriveSpeed() - Dot(forward, m_capturedLinearVelocity);
    // Slip below the dust floor is quiet only with weak acceleration or in reverse. Wheels at 10
    // m/s on a car doing 9 m/s slip by 1 m/s: quiet at an acceleration of 3, not quiet at 8 in a
    // forward gear.
    const bool quiet = slip < kDustFloor && (accel < 5.0f || gear < 0);
    const bool sliding = w.IsSideSliding();
    if (sliding || quiet)
      for (u32 k = 0; k < 3; ++k) Release(e.slippage[k]);
    // The larger of contact speed and rim speed, so that a locked wheel dragged along and a wheel
    // spinning on the spot both raise dust. A 0.5 m wheel turning at 20 rad/s counts as 10 m/s.
    const f32 s = std::max(GetPointVelocity(c->position).Length(), std::fabs(w.GetRadius() * w.GetAngularSpeed()));
    if (s <= kDustFloor) {
      for (u32 k = 0; k < 3; ++k) Release(e.main[k]);
      Release(e.perkSmoke);
      continue;
    }
    // The drift perk's smoke.
    const bool boosted = IsDriftBoostedPart(part);
    if (!boosted) {
      Release(e.perkSmoke);
    } else {
      bool fresh = false;
      if (!Live(e.perkSmoke)) {
        e.perkSmoke = SpawnAttached(*this, PerkSmokeEffect(*this, false));
        fresh = e.perkSmoke != kNoEntityHandle;
      }
      if (EffectEntity* smoke = Live(e.perkSmoke)) Place(placer, *smoke, c->normal, c->position, fresh, 1, 1, 1, 1);
    }
    const GameMaterial* m = MaterialAt(*this, c->material);
    const i32 k = w.IsSkidding() ? 1 : 0;
    const u32 slipFx = Effect(m, "wheels_slippage_effect");
    const CarPart* wheelPart = AsCarPart(part);
    const bool driftWheel = wheelPart && wheelPart->referenceWheelFlag;
    // Slippage needs a material that has the effect and a wheel with referenceWheelFlag set,
    // neither sliding sideways nor quiet.
    const bool slippageOn = !sliding && slipFx != 0 && driftWheel && !quiet;
    const u32 skidFx = Effect(m, "wheels_skid_effect");
    // The perk's smoke and the slippage set both take precedence over the skid effect, in which
    // case the main set uses the speed effect.
    const bool skidding = skidFx != 0 && k != 0 && !boosted && !slippageOn;
    const u32 speedFx = Effect(m, "wheels_speed_effect");
    // The order of choice is skid, then speed, then the material's general wheel effect. That last
    // one takes a colour as its parameters where the other two take a rate and trailing flags.
    const u32 mainFx = skidding ? skidFx : speedFx ? speedFx : Effect(m, "wheels_effect");
    const i32 bones[3] = {rec.fxWheelBone, rec.fx01Bone, rec.fx02Bone};
    // The set lives or goes with its first point's entity.
    auto respawnSet = [&](EntityHandle* set, u32 effect) {
      for (u32 p = 0; p < 3; ++p)
        if (bones[p] >= 0) Release(set[p]);
      if (!effect) return false;
      for (u32 p = 0; p < 3; ++p) {
        if (bones[p] < 0) continue;
        set[p] = SpawnAttached(*this, effect);
        if (set[p] == kNoEntityHandle && p == 0) return false;
      }
      return true;
    };
    const EffectEntity* first = Live(e.main[0]);
    bool mainFresh = false;
    // The skid state is compared too, because locking a wheel can call for another effect while
    // the material stays the same.
    if (!first || (c->material != e.material && first->RequestedEffect() != mainFx) || k != e.driveState)
      mainFresh = respawnSet(e.main, mainFx);
    e.driveState = k;
    const EffectEntity* firstSlip = Live(e.slippage[0]);
    bool slipFresh = false;
    if (slippageOn && (!firstSlip || (c->material != e.material && firstSlip->RequestedEffect() != slipFx)))
      slipFresh = respawnSet(e.slippage, slipFx);
    if (!Live(e.main[0]) && !slipFresh) continue;
    // Stored only after both sets have been compared with the old material; any earlier and the
    // slippage set would miss the change.
    e.material = c->material;
    const Vec3 bone0 = cargear::BoneInCarFrame(*this, *part, bones[0]);
    const Vec3 v = GetPointVelocity(c->position);
    // -1 means not searched yet. The search runs over all movers, so its answer is shared by the
    // wheel's three points.
    i32 trailing = -1;
    for (u32 p = 0; p < 3; ++p) {
      if (bones[p] < 0) continue;
      // The first point sits on the contact itself, and the others keep their bones' offsets from
      // it, turned into the world.
      const Vec3 at = c->position + ct.rotation.Rotate(cargear::BoneInCarFrame(*this, *part, bones[p]) - bone0);
      if (EffectEntity* main = Live(e.main[p])) {
        f32 q[3];
        if (speedFx || skidding) {
          if (trailing < 0) trailing = FindTrailingMover(WorldBone(*this, *part, rec.centreBone), v, false);
          q[0] = Rate(s);
          // The search result is split into two flags: 1 gives (1, 0), 2 gives (0, 1), and a close
          // follower, 0, gives (0, 0).
          q[1] = trailing == 1 ? 1.0f : 0.0f;
          q[2] = trailing == 2 ? 1.0f : 0.0f;
        } else {
          Colour(m, q);
        }
        Place(placer, *main, c->normal, at, mainFresh, q[0], q[1], q[2], 1.0f);
      }
      if (EffectEntity* sl = slippageOn ? Live(e.slippage[p]) : nullptr) {
        // Rises from 0 at an acceleration of 5 to 1 at 20, so 12.5 gives 0.5.
        const f32 ea = accel <= 5.0f ? 0.0f : accel < 20.0f ? (accel - 5.0f) * 0.06666667f : 1.0f;
        const f32 d = std::max(Car_Wheels_SlippageEffectMaxSpeedDiff.Float() * kMs, kDustFloor);
        // The same ramp for slip, from the dust floor to the console limit. If the limit is no
        // higher than the floor, slip above it goes straight to 1 and the division is never
        // reached. The stronger of the two ramps drives the effect.
        const f32 fs = slip <= kDustFloor ? 0.0f : slip < d ? (slip - kDustFloor) / (d - kDustFloor) : 1.0f;
        // Outward: the wheel part is mounted turned about, its x axis against the car's.
        const bool outward = Dot(part->GetTransform().rotation.Rotate(Vec3(1, 0, 0)), ct.rotation.Rotate(Vec3(1, 0, 0))) < 0.0f;
        Place(placer, *sl, c->normal, at, slipFresh, std::max(ea, fs), outward ? 1.0f : 0.0f, w.GetRadius(), 1.0f);
      }
    }
  }

  // Tracks.
  for (u32 t = 0; t < m_tracks.Size(); ++t) {
    const CarTrackRecord& rec = m_tracks[t];
    CarTrackGroundEffects& e = fx.tracks[t];
    EngineEntity* part = EntityIdTable::Get(rec.part);
    if (!part || !rec.unit) continue;
    if (!close) {
      for (EntityHandle& h : e.rollers) Release(h);
      Release(e.perkSmoke);
      continue;
    }
    const i32 refRoller = rec.uprightReference >= 0 ? rec.uprightReference : 0;
    // One reference point gives the velocity for the whole track; without a centre bone the part's
    // own position serves.
    const Vec3 refPoint = rec.rollers[refRoller].centreBone >= 0 ? WorldBone(*this, *part, rec.rollers[refRoller].centreBone) : part->GetTransform().position;
    const Vec3 trackVelocity = GetPointVelocity(refPoint);
    const f32 s = std::max(trackVelocity.Length(), std::fabs(rec.unit->GetTrackSpeed()));
    const bool boosted = IsDriftBoostedPart(part);
    for (u32 r = 0; r < rec.rollerCount && r < CarTrackGroundEffects::kRollers; ++r) {
      if (rec.rollers[r].centreBone < 0) continue;
      // Contacts of all tracks share one flat array with a fixed number of slots per track, so
      // roller 2 of track 1 is at kTrackSlots + 2.
      const u32 slot = t * CarGroundContacts::kTrackSlots + r;
      const bool inverted = rec.unit && r < kMaxTrackRollers && rec.unit->IsInverted(r);
      const CarContactRecord* c = slot < m_contacts.trackRollers.Size() ? Contact::SelectForCar(m_contacts.trackRollers[slot], up, inverted) : nullptr;
      if (!c) {
        Release(e.rollers[r]);
        Release(e.perkSmoke);
        continue;
      }
      const Vec3 at = WorldBone(*this, *part, rec.rollers[r].centreBone);
      // Only the track's rear-most touching rollers show their dust, unless it is a screw drive: a
      // roller in the air behind this one leaves it trailing.
      if (!rec.auger) {
        // With three touching rollers in a line and the car moving forward, the front two each
        // find a roller behind them and drop their dust; the rear one keeps it.
        bool trailing = true;
        for (u32 o = 0; o < rec.rollerCount && o < kMaxTrackRollers && trailing; ++o) {
          if (o == r || rec.rollers[o].centreBone < 0) continue;
          const u32 otherSlot = t * CarGroundContacts::kTrackSlots + o;
          if (otherSlot >= m_contacts.trackRollers.Size() ||
              !Contact::SelectForCar(m_contacts.trackRollers[otherSlot], up, rec.unit->IsInverted(o)))
            continue;
          // Only whether something lies behind matters here; the distance class is discarded.
          i32 unused = 0;
          if (Behind(at, trackVelocity, WorldBone(*this, *part, rec.rollers[o].centreBone), kCone45, &unused))
            trailing = false;
        }
        if (!trailing) {
          Release(e.rollers[r]);
          continue;
        }
      }
      if (s <= kDustFloor) {
        Release(e.rollers[r]);
        Release(e.perkSmoke);
        continue;
      }
      if (!boosted) {
        Release(e.perkSmoke);
      } else {
        bool fresh = false;
        if (!Live(e.perkSmoke)) {
          e.perkSmoke = SpawnAttached(*this, PerkSmokeEffect(*this, true));
          fresh = e.perkSmoke != kNoEntityHandle;
        }
        if (EffectEntity* smoke = Live(e.perkSmoke)) Place(placer, *smoke, c->normal, c->position, fresh, 1, 1, 1, 1);
      }
      const GameMaterial* m = MaterialAt(*this, c->material);
      const u32 speedFx = Effect(m, "tracks_speed_effect");
      const u32 effect = speedFx ? speedFx : Effect(m, "wheels_effect");
      const bool fresh = Respawn(*this, e.rollers[r], e.materials[r], c->material, effect);
      EffectEntity* roller = Live(e.rollers[r]);
      if (!roller) continue;
      // Recorded after Respawn, which had to compare with the material of the previous frame.
      e.materials[r] = c->material;
      f32 q[3];
      if (!speedFx) {
        Colour(m, q);
      } else {
        const i32 trailing = FindTrailingMover(at, trackVelocity, true);
        q[0] = Rate(s);
        q[1] = trailing == 1 ? 1.0f : 0.0f;
        q[2] = trailing == 2 ? 1.0f : 0.0f;
      }
      Place(placer, *roller, c->normal, c->position, fresh, q[0], q[1], q[2], 1.0f);
    }
  }

  // The smoke fade is handed on only when it moved.
  bool fadeChanged = false;
  // Compared with the last value handed on, not with the previous frame's, so a slow fade adds up:
  // steps of 0.001 pass the limit at the third.
  if (std::fabs(fx.smokeFade - smokeFade) > 0.0025f) {
    fx.smokeFade = smokeFade;
    fadeChanged = true;
  }

  // Hovers.
  const f64 now = g_FrameTimer.gameTime;
  for (u32 i = 0; i < m_hovers.Size(); ++i) {
    const CarHoverRecord& rec = m_hovers[i];
    CarHoverGroundEffects& e = fx.hovers[i];
    CarPart* part = AsCarPart(EntityIdTable::Get(rec.part));
    if (!part || !rec.unit) continue;
    if (!close) {
      for (EntityHandle& h : e.jets) Release(h);
      for (EntityHandle& h : e.perkWork) Release(h);
      Release(e.exhaust);
      continue;
    }
    const VehicleHover& hover = *rec.unit;
    const bool removing = part->beingRemoved;
    const bool boosted = !removing && hooks.thirdPhysicsSkill && hooks.thirdPhysicsSkill(*this, *part);
    const f32 topSpeed = VehicleSpeedScale();
    const f32 speed = linear.Length();
    // Share of the car's top speed; if no top speed is known, 70 m/s stands in for it.
    const f32 share = std::clamp(topSpeed > 0.0f ? speed / topSpeed : speed * 0.014285714f, 0.0f, 1.0f);
    const f32 range = hover.Params().height - hover.Params().hardHeight;
    // Height as a share of the hover's range: 0 at or below zero, 1 from the full range up. A
    // range of zero or less turns any positive height into 1 without dividing.
    auto lift = [range](f32 h) { return h <= 0.0f ? 0.0f : (range > 0.0f && h < range) ? h / range : 1.0f; };
    // The two lifts weigh 0.75 each and the speed share 0.25, so x runs from 0 to 1.75. Lifts of
    // 0.5 with a share of 0.4 give 0.75 + 0.1 = 0.85. A hover without jets has the speed term
    // alone.
    const f32 x = hover.GetJetCount() > 0
                      ? (lift(hover.Jet(0).hardHeightNow) + lift(hover.Jet(0).curMaxHeight)) * 0.75f + share * 0.25f
                      : share * 0.25f;
    // The perk-work fade: a change of the boost state starts a fade unless one runs.
    const f32 duration = rec.perkWorkEffectActivationTime;
    if (e.fadeEnd <= now && boosted != e.boosted) e.fadeEnd = now + duration;
    e.boosted = boosted;
    // The time left over the duration, turned round while boosted so that the value rises. With a
    // duration of 2 s, half a second into a boost gives 1 - 1.5 / 2 = 0.25. A duration of 0
    // switches straight between 0 and 1.
    f32 q = duration > 0.0f ? static_cast<f32>(std::max(e.fadeEnd - now, 0.0)) / duration : 0.0f;
    if (boosted) q = 1.0f - q;
    q = std::clamp(q, 0.0f, 1.0f);
    // The exhaust, from the frame after its spawn.
    if (EffectEntity* ex = Live(e.exhaust)) {
      ex->SetUserParam(0, x);
      ex->SetUserParam(1, boosted ? 1.0f : 0.0f);
    } else if (rec.workEffect && !removing) {
      // A part without the bone still gets its exhaust, at bone 0. The effect is attached to the
      // part itself, so it needs no placing.
      const i32 bone = cargear::FindBone(*part, "exhaust");
      e.exhaust = SpawnAttached(*this, rec.workEffect, part, bone < 0 ? 0 : bone);
    }
    static const char* const kFxBones[8] = {"fx_01", "fx_02", "fx_03", "fx_04", "fx_05", "fx_06", "fx_07", "fx_08"};
    for (u32 b = 0; b < 8; ++b) {
      if (EffectEntity* pw = Live(e.perkWork[b])) {
        pw->SetUserParam(0, x);
        pw->SetUserParam(1, q);
        // The effects exist even without a boost and are merely made transparent when q is 0.
        pw->SetOpacity(q > 0.0f ? 1.0f : 0.0f);
      } else if (rec.perkWorkEffect && !removing) {
        const i32 bone = cargear::FindBone(*part, kFxBones[b]);
        // Unlike the exhaust, a missing bone here means no effect, so a part may have fewer than
        // eight.
        if (bone >= 0) e.perkWork[b] = SpawnAttached(*this, rec.perkWorkEffect, part, bone);
      }
    }
    // First of this hover's slots in the flat jet array, laid out like the track rollers.
    const u32 base = i * CarGroundContacts::kJetSlots;
    if (!rec.platform) {
      // The smoke under an ordinary hover, from its first jet's record.
      const CarContactRecord* c = base < m_contacts.hoverJets.Size() && m_contacts.hoverJets[base].touching ? &m_contacts.hoverJets[base] : nullptr;
      if (!c) {
        Release(e.jets[0]);
        continue;
      }
      const GameMaterial* m = MaterialAt(*this, c->material);
      const bool fresh = Respawn(*this, e.jets[0], e.materials[0], c->material, Effect(m, "hover_effect"));
      EffectEntity* smoke = Live(e.jets[0]);
      if (!smoke) continue;
      e.materials[0] = c->material;
      f32 col[3];
      Colour(m, col);
      Place(placer, *smoke, c->normal, c->position, fresh, col[0], col[1], col[2], 1.0f);
      // Hiding tests the current fade, so smoke vanishes at 0 even when the last step was too
      // small to be handed on as opacity.
      smoke->SetHidden(m_forcedHide[1] || smokeFade <= 0.0f);
      // A newly made entity has not received the opacity yet and needs it even if the fade stood
      // still.
      if (fadeChanged || fresh) smoke->SetOpacity(smokeFade);
      continue;
    }
    for (u32 j = 0; j < rec.jetCount && j < CarHoverGroundEffects::kJets; ++j) {
      // A jet has no water record, so its ground record counts whenever it touches.
      const CarContactRecord* c = base + j < m_contacts.hoverJets.Size() && m_contacts.hoverJets[base + j].touching
                                      ? &m_contacts.hoverJets[base + j]
                                      : nullptr;
      if (!c) {
        Release(e.jets[j]);
        continue;
      }
      const GameMaterial* m = MaterialAt(*this, c->material);
      const bool fresh = Respawn(*this, e.jets[j], e.materials[j], c->material, Effect(m, "hover_platform_speed_effect"));
      EffectEntity* jet = Live(e.jets[j]);
      if (!jet) continue;
      e.materials[j] = c->material;
      const Vec3 v = GetPointVelocity(c->position);
      // Clamped here, since a jet's speed may lie below the dust floor, where Rate turns negative,
      // as well as above the top.
      const f32 r = std::clamp(Rate(v.Length()), 0.0f, 1.0f);
      const i32 trailing = FindTrailingMover(rec.jetBones[j] >= 0 ? WorldBone(*this, *part, rec.jetBones[j]) : c->position, v, false);
      Place(placer, *jet, c->normal, c->position, fresh, r, trailing == 1 ? 1.0f : 0.0f, trailing == 2 ? 1.0f : 0.0f, 1.0f);
    }
  }

  // Legs: each foot put down this frame.
  for (u32 i = 0; i < m_legs.Size() && i < m_contacts.legs.Size(); ++i) {
    const CarLegRecord& r = m_legs[i];
    EngineEntity* shown = LegShown(r.owner);
    if (!r.stepped || !shown || !r.unit) continue;
    const char* key = r.stepEffectKind == 1 ? "hell_spider_step_effect" : r.stepEffectKind == 2 ? "giant_spider_step_effect" : "leg_step_effect";
    const CarContactPair& pair = m_contacts.legs[i];
    // The splash appears at the step target, the ground effect below at the foot point. A foot
    // touching both makes the splash alone, but its decal is still laid on the ground.
    if (pair.water.touching)
      if (const GameMaterial* wm = MaterialAt(*this, pair.water.material))
        SpawnOneShot(*this, Effect(wm, key), Vec3(r.unit->GetStepTarget().x(), r.unit->GetStepTarget().y(), r.unit->GetStepTarget().z()), 1.0f, wm, 1.0f);
    const Vec3 foot(r.unit->GetFootPoint().x(), r.unit->GetFootPoint().y(), r.unit->GetFootPoint().z());
    if (pair.ground.touching) {
      const GameMaterial* m = MaterialAt(*this, pair.ground.material);
      if (!pair.water.touching && m) SpawnOneShot(*this, Effect(m, key), foot, 1.0f, m, 1.0f);
      // The mark is moved back along the normal by the material's collision offset.
      if (m)
        StepDecal(m, pair.ground.material, *this, "leg_step_decal", foot - pair.ground.normal * m->landscape_collision_offset,
                  pair.ground.normal, nullptr, nullptr);
    }
    if (pair.water.touching || pair.ground.touching)
      StepFeedback(*this, *shown, foot, 1.0f, r.cameraQuakeImpulse, r.cameraQuakeMaxDistance, r.cameraQuakeDuration);
  }

  // Vertical legs: steps, the slipping smoke and the landing.
  const WalkerController* walker = m_verticalLegs.Size() ? m_vehicle->GetWalkerController() : nullptr;
  const i32 gait = walker ? walker->gaitState : 0;
  const bool landed = m_verticalLegs.Size() && IsMovingUp();
  if (fx.verticalLegs.Size() < m_verticalLegs.Size()) carlines::Resize(fx.verticalLegs, m_verticalLegs.Size());
  for (u32 i = 0; i < m_verticalLegs.Size() && i < m_contacts.verticalLegs.Size(); ++i) {
    const CarVerticalLegRecord& r = m_verticalLegs[i];
    CarVerticalLegGroundEffects& e = fx.verticalLegs[i];
    EngineEntity* shown = LegShown(r.owner);
    if (!shown) continue;
    const CarContactPair& pair = m_contacts.verticalLegs[i];
    const CarContactRecord* c = nullptr;
    // Upside down, only the ground record counts. Otherwise the higher surface wins: with water at
    // 2.0 and its bed at 1.2, the foot is treated as standing in water.
    if (!pair.water.touching || upsideDown)
      c = pair.ground.touching ? &pair.ground : nullptr;
    else
      c = (!pair.ground.touching || pair.water.position.y > pair.ground.position.y) ? &pair.water : &pair.ground;
    if (!c) {
      Release(e.smoke);
      continue;
    }
    const GameMaterial* m = MaterialAt(*this, c->material);
    if (r.stepped) {
      if (m) SpawnOneShot(*this, Effect(m, "leg_step_effect"), c->position, r.stepEffectScale, m, 1.0f);
      if (pair.ground.touching) {
        const GameMaterial* gm = MaterialAt(*this, pair.ground.material);
        Vec3 camera;
        // Decals are limited to 100 m from the camera. If the hook is absent or fails, the foot
        // counts as near, and the unfilled position is not read.
        const bool near = !hooks.mainCameraPosition || !hooks.mainCameraPosition(&camera) ||
                          (camera - pair.ground.position).LengthSq() < 10000.0f;
        if (gm && near) {
          const i32 bone = cargear::FindBone(*shown, "foot");
          const Matrix4 footMatrix = shown->BoneWorldMatrix(bone < 0 ? 0 : bone);
          Vec3 size = Vec3(ct.scale.x * r.stepDecalScale.x, ct.scale.y * r.stepDecalScale.y, ct.scale.z * r.stepDecalScale.z);
          const EngineEntity* base = EntityIdTable::Get(r.owner.part);
          // When the leg's base has its x axis against the car's, the decal's z size is negated,
          // which mirrors the print.
          if (base && Dot(base->GetTransform().rotation.Rotate(Vec3(1, 0, 0)), ct.rotation.Rotate(Vec3(1, 0, 0))) < 0.0f) size.z = -size.z;
          StepDecal(gm, pair.ground.material, *this, "vertical_leg_step_decal", pair.ground.position, pair.ground.normal, &footMatrix, &size);
        }
      }
      u32 subParts = 1;
      if (EngineEntity* base = EntityIdTable::Get(r.owner.part))
        if (const MultiPartComponent* multi = MultiPartComponentType::Get(base))
          subParts = std::max<u32>(1, multi->subPartCount);
      StepFeedback(*this, *shown, c->position, 1.0f / static_cast<f32>(subParts), r.cameraQuakeImpulse, r.cameraQuakeMaxDistance,
                   r.cameraQuakeDuration);
    }
    // In any other gait the id stays 0, which releases the smoke below.
    const u32 smokeFx = gait == 3 ? Effect(m, "leg_smoke_effect") : 0;
    if (smokeFx) {
      const bool fresh = Respawn(*this, e.smoke, e.material, c->material, smokeFx);
      if (EffectEntity* smoke = Live(e.smoke)) {
        e.material = c->material;
        f32 col[3];
        Colour(m, col);
        // The leg's step scale is passed as the environment scale, where the other placements pass
        // 1.
        Place(placer, *smoke, c->normal, c->position, fresh, col[0], col[1], col[2], r.stepEffectScale);
      }
    } else {
      Release(e.smoke);
    }
    if (landed && m)
      SpawnOneShot(*this, Effect(m, "leg_landing_effect"), c->position, r.stepEffectScale, m,
                   std::clamp(std::fabs(std::min(linear.y, 0.0f)) * 0.015f, 0.0f, 1.0f));
  }

  // Called for a distant car as well, because the propeller effects are released inside it.
  UpdatePropellerGroundEffects(*this, placer, close);
}
