// The car's ground contact records, the choice between a point's ground and water contact, the
// surface's tire sound type, and the airborne state with its landing window and air distance.
#include "Game/Car/CarContacts.h"

#include <algorithm>
#include <cmath>

#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Physics/PhysicsMaterial.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Physics/RayQueries.h"
#include "Engine/VehiclePhysics/VehicleHover.h"
#include "Engine/VehiclePhysics/VehicleLeg.h"
#include "Engine/VehiclePhysics/VehiclePropeller.h"
#include "Engine/VehiclePhysics/VehicleTrack.h"
#include "Engine/VehiclePhysics/VehicleVerticalLeg.h"
#include "Engine/VehiclePhysics/VehicleWheel.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarLineLists.h"
#include "Game/Car/CarRunningGearHelpers.h"
#include "Game/Entity/GameMaterials.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/PhysicsCreation.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Entity/RumbleSystem.h"
#include "Engine/VehiclePhysics/IVehiclePhysics.h"
#include "Engine/VehiclePhysics/WalkerController.h"

// Turns the solver's contacts into the records a car keeps for its wheels, tracks, jets, legs and
// propellers, and derives from them whether the car is in water or in the air.
// GatherPropellerContacts stores raw propeller points, UpdateGroundContacts then refills the other
// records, moves the propeller points on and counts what touches, and UpdateAirborne reads those
// counters. They depend on that order: the propeller points are moved in place, so a second
// UpdateGroundContacts without a new gathering would move them twice. UpdateAirborne's result
// feeds back into the next water search through m_airborne.
void Contact::FreeGearLists(CarGroundContacts& c) {
  c.wheels.Free();
  c.wheelExtension.Free();
  c.trackRollers.Free();
  c.hoverJets.Free();
  c.legs.Free();
  c.verticalLegs.Free();
  c.rotors.Free();
  c.coaxials.Free();
}

const CarContactRecord* Contact::SelectForCar(const CarContactPair& pair, const Vec3& up, bool flipped) {
  const f32 s = flipped ? -1.0f : 1.0f;
  if (pair.water.touching && s * up.y >= -0.1104f)
    return !pair.ground.touching || pair.water.position.y > pair.ground.position.y ? &pair.water : &pair.ground;
  return pair.ground.touching ? &pair.ground : nullptr;
}

f32 GameMaterialSound::GetTireSoundType(const GameMaterial& material, const char* name) {
  if (material.tire_sound_type < 10) return static_cast<f32>(material.tire_sound_type);
  // The sound code asks every frame for every wheel: each material name is reported once (main thread).
  static Vector<u32> s_reported;
  // Materials without a name share key 0, so together they are reported once.
  const u32 key = name && name[0] ? NameTable::Intern(StringView(name)) : 0u;
  for (u32 k : s_reported)
    if (k == key) return 10.0f;
  s_reported.PushBack(key);
  CORE_LOG(LOG_WARNING, "Invalid tire_sound_type for surface: material '%s'.", name ? name : "");
  return 10.0f;
}

namespace {
constexpr u32 kFeedbackLanding = 1;  // the landing's one-shot feedback kind
}  // namespace

bool Car::IsWalker() const {
  const WalkerController* w = m_vehicle ? m_vehicle->GetWalkerController() : nullptr;
  return w && w->walkerCount > 0;
}

// The static is built on the first call and all callers share the one mutable instance. Hooks may
// be unset, so the code here tests each before calling it.
CarAirborneHooks& CarAirborne() {
  static CarAirborneHooks hooks;
  return hooks;
}

CarLandingWindow ComputeLandingWindow(f32 vy) {
  CarLandingWindow w;
  vy = std::min(vy, 0.0f);
  if (vy <= -66.6667f) {
    w.seconds = 1.0f;
    w.input = 1.0f;
  } else if (vy < -0.2f) {
    // A straight ramp from 0 at -0.2 to 1 at -66.6667. A fall at -33.43 gives 1 - 33.23 * 0.01505,
    // about 0.5: half a second of window and an input of 0.5. Slower falls and upward motion keep
    // the struct's defaults.
    const f32 g = 1.0f - (vy + 66.6667f) * 0.015045133f;
    w.seconds = g;
    w.input = g > 0.0f ? g : 0.0f;
  }
  return w;
}

namespace carcontacts {
constexpr f32 kStepAhead = 0.033333335f;
constexpr u32 kWaterGroup = 0x8000;

Vec3 V(const btVector3& v) { return Vec3(v.x(), v.y(), v.z()); }

void Clear(CarContactRecord& r) {
  r.position = Vec3();
  r.normal = Vec3();
  // -1 stands for no material, here as in Store and the propeller code.
  r.material = -1;
  r.touching = false;
  r.staticSurface = false;
  r.sampled[0] = r.sampled[1] = false;
}

// The physics body's pose against the car's drawn pose: contact points are reported in the former,
// sounds and effects are placed in the latter (they differ while the drawn pose is smoothed).
struct BodyFrame {
  btTransform toDrawn = btTransform::getIdentity();  // drawn pose * body pose^-1
  Vec3 linear, angular, centre;                     // the body's motion; zero when missing or asleep
  // Adds the velocity the body has at this very point, spin included, for 1/30 s, and only then
  // changes to the drawn pose. At 30 m/s without spin the point moves 1 m ahead.
  Vec3 Ahead(const Vec3& p) const {
    const Vec3 moved = p + (linear + Cross(angular, p - centre)) * kStepAhead;
    return V(toDrawn * btVector3(moved.x, moved.y, moved.z));
  }
};

BodyFrame FrameOf(const Car& car, const btRigidBody* body) {
  BodyFrame f;
  const Transform& t = car.GetTransform();
  // Without a body the frame stays an identity with no motion, so Ahead returns its point
  // unchanged.
  if (!body) return f;
  const btTransform drawn(btQuaternion(t.rotation.x, t.rotation.y, t.rotation.z, t.rotation.w),
                          btVector3(t.position.x, t.position.y, t.position.z));
  // The inverse takes a world point into the body's own frame and the drawn pose puts it back into
  // the world, so the point keeps its place on the car. The order of the product matters.
  f.toDrawn = drawn * body->getWorldTransform().inverse();
  if (body->isActive()) {
    f.linear = V(body->getLinearVelocity());
    f.angular = V(body->getAngularVelocity());
    f.centre = V(body->getCenterOfMassPosition());
  }
  return f;
}

// A solver contact into a record: the point a 30 Hz step ahead along the body's velocity there.
void Store(const WheelContactInfo& info, CarContactRecord& r, const BodyFrame& frame) {
  // The solver fills the point and normal only while the point rests on something.
  const bool touching = info.object != nullptr || info.material != nullptr || info.normal.length2() > 0.0f;
  if (!touching) {
    Clear(r);
    return;
  }
  r.position = frame.Ahead(V(info.point));
  r.normal = V(info.normal);
  r.touching = true;
  // A contact that names no object is taken as one with the static world.
  r.staticSurface = info.object == nullptr;
  r.material = info.material ? info.material->gameMaterialIndex : -1;
  r.sampled[0] = r.sampled[1] = true;
}

// Null while there is no body maker or it has no world; the callers test for that before they
// query.
PhysicsWorld* CarPhysicsWorld() {
  PhysicsBodyMaker* maker = BaseEntity::BodyMaker();
  return maker ? maker->World() : nullptr;
}

// One water trace; a hit fills the water record.
void WaterTrace(const Car& car, const Vec3& from, const Vec3& to, CarContactRecord& out) {
  PhysicsQueryWorld query;
  query.physicsWorld = CarPhysicsWorld();
  if (!query.physicsWorld) return;
  TraceHit hit;
  Physics::TraceLine(hit, query, from, to, nullptr, kWaterGroup, car.m_layerMask);
  // A miss leaves the record as it was, so callers clear it before the trace. A hit right at the
  // end of the line, at fraction 1, counts only when it names an owner.
  if (!hit.owner && !(hit.fraction < 1.0f)) return;
  out.touching = true;
  out.position = hit.point;
  out.normal = hit.normal;
  out.staticSurface = hit.body == nullptr;
  out.material = hit.materialIndex;
}

Vec3 BoneWorld(const Car& car, const EngineEntity& part, i32 bone) {
  // Uses the car's drawn transform, the same pose Ahead ends in, so the water and ground heights
  // of a point can be compared.
  return car.GetTransform().TransformPoint(cargear::BoneInCarFrame(car, part, bone));
}

// Null for an empty handle, an entity that is gone or removed, and one that is not a car part.
// Callers look the part up on each update instead of keeping the pointer.
CarPart* LivePart(EntityHandle h) {
  EngineEntity* e = h != kNoEntityHandle ? EntityIdTable::Get(h) : nullptr;
  return e && !e->IsRemoved() ? AsCarPart(e) : nullptr;
}
}  // namespace carcontacts

using namespace carcontacts;

// Needs m_vehicle. With near false the ground records are still refilled, but water records are
// only cleared, no gear water trace is sent and inWater becomes false.
void Car::UpdateGroundContacts(bool near) {
  CORE_CHECK(m_vehicle);
  CarGroundContacts& c = m_contacts;
  // Saved before inWater is overwritten at the end, where the pair shows the moment of entry.
  c.wasInWater = c.inWater;
  const Vec3 up = GetTransform().rotation.Rotate(Vec3(0, 1, 0));
  const BodyFrame frame = FrameOf(*this, m_vehicle->body ? m_vehicle->body->body : nullptr);
  // Water near the car: one box query below its bounds (deeper while it flies on its rotors).
  bool waterNearby = false;
  if (near && up.y > 0.0f) {
    if (PhysicsWorld* world = CarPhysicsWorld()) {
      Vec3 lo = GetTransform().TransformPoint(m_localBoundsMin), hi = GetTransform().TransformPoint(m_localBoundsMax);
      Vec3 mn(std::min(lo.x, hi.x), std::min(lo.y, hi.y), std::min(lo.z, hi.z));
      const Vec3 mx(std::max(lo.x, hi.x), std::max(lo.y, hi.y), std::max(lo.z, hi.z));
      mn.y -= m_airborne && m_flightActive ? 4.0f : 0.5f;
      // This one query spares the rest: without an overlap, no wheel, roller or leg sends a water
      // trace of its own.
      waterNearby = PhysicsWorld::OverlapBoxAny(world, mn, mx, kWaterGroup, m_layerMask, nullptr);
    }
  }
  WheelContactInfo info;
  // Wheels.
  carlines::Resize(c.wheels, m_wheels.Size());
  // Both lists run parallel to m_wheels. A wheel without a unit still gets a cleared record and
  // zero extension, so the indices keep matching.
  carlines::Resize(c.wheelExtension, m_wheels.Size());
  for (u32 i = 0; i < m_wheels.Size(); ++i) {
    CarContactPair& pair = c.wheels[i];
    Clear(pair.water);
    VehicleWheel* unit = m_wheels[i].unit;
    if (!unit) {
      Clear(pair.ground);
      c.wheelExtension[i] = 0.0f;
      continue;
    }
    c.wheelExtension[i] = unit->GetContactInfo(info);
    Store(info, pair.ground, frame);
    CarPart* part = LivePart(m_wheels[i].part);
    if (waterNearby && part) {
      const Vec3 at = BoneWorld(*this, *part, m_wheels[i].centreBone);
      const f32 r = unit->GetRadius() * 1.2f;
      // Reaches from above the wheel to just under it. With a radius of 0.5 and an extension of
      // 0.1, r is 0.6 and the trace runs from 1.2 above the centre bone to 0.6 below it.
      WaterTrace(*this, at + up * (r + c.wheelExtension[i] + 0.5f), at - up * r, pair.water);
    }
  }
  // Tracks: eight roller slots each.
  carlines::Resize(c.trackRollers, m_tracks.Size() * CarGroundContacts::kTrackSlots);
  for (u32 t = 0; t < m_tracks.Size(); ++t) {
    const VehicleTrack* unit = m_tracks[t].unit;
    CarPart* part = LivePart(m_tracks[t].part);
    for (u32 i = 0; i < CarGroundContacts::kTrackSlots; ++i) {
      CarContactPair& pair = c.trackRollers[t * CarGroundContacts::kTrackSlots + i];
      Clear(pair.water);
      // Slots past the track's roller count are cleared too, or a stale contact in them would be
      // counted below.
      if (!unit || i >= unit->GetRollerCount()) {
        Clear(pair.ground);
        continue;
      }
      const f32 extension = unit->GetContactInfo(i, info);
      Store(info, pair.ground, frame);
      if (waterNearby && part) {
        // For an inverted roller the sign swaps the two ends, so the trace starts on the other
        // side of the roller along the car's up axis.
        const f32 s = unit->IsInverted(i) ? -1.0f : 1.0f;
        const Vec3 at = BoneWorld(*this, *part, m_tracks[t].rollers[i].centreBone);
        const f32 r = 1.2f * unit->GetRadius(i);
        WaterTrace(*this, at + up * (s * (r + extension + 0.5f)), at - up * (s * (r + 0.2f)), pair.water);
      }
    }
  }
  // Hover jets: touching only while the hover part stands upright.
  carlines::Resize(c.hoverJets, m_hovers.Size() * CarGroundContacts::kJetSlots);
  for (u32 h = 0; h < m_hovers.Size(); ++h) {
    const VehicleHover* unit = m_hovers[h].unit;
    CarPart* part = LivePart(m_hovers[h].part);
    const bool upright = part && part->GetTransform().rotation.Rotate(Vec3(0, 1, 0)).y > 0.0f;
    for (u32 i = 0; i < CarGroundContacts::kJetSlots; ++i) {
      CarContactRecord& r = c.hoverJets[h * CarGroundContacts::kJetSlots + i];
      if (!unit || i >= unit->GetJetCount()) {
        Clear(r);
        continue;
      }
      unit->GetContactInfo(i, info);
      Store(info, r, frame);
      // Only the touching flag is dropped; point, normal and material stay. The jet then no longer
      // counts as support. A hover whose part is gone is treated as not upright.
      if (!upright) r.touching = false;
    }
  }
  // Legs and vertical legs: the foot contact.
  carlines::Resize(c.legs, m_legs.Size());
  for (u32 i = 0; i < m_legs.Size(); ++i) {
    CarContactPair& pair = c.legs[i];
    Clear(pair.water);
    if (!m_legs[i].unit) {
      Clear(pair.ground);
      continue;
    }
    const f32 extension = m_legs[i].unit->GetContactInfo(info);
    Store(info, pair.ground, frame);
    CarPart* part = LivePart(m_legs[i].owner.hasSubPart ? m_legs[i].owner.subPart : m_legs[i].owner.part);
    if (waterNearby && part) {
      const Vec3 foot = BoneWorld(*this, *part, m_legs[i].footBone);
      // The trace ends at the foot bone itself, so water lying below the foot is not found.
      WaterTrace(*this, foot + up * (1.2f * m_legs[i].unit->GetFootRadius() + extension + 0.5f), foot, pair.water);
    }
  }
  carlines::Resize(c.verticalLegs, m_verticalLegs.Size());
  for (u32 i = 0; i < m_verticalLegs.Size(); ++i) {
    CarContactPair& pair = c.verticalLegs[i];
    Clear(pair.water);
    const VehicleVerticalLeg* unit = m_verticalLegs[i].unit;
    if (!unit) {
      Clear(pair.ground);
      continue;
    }
    unit->GetContactInfo(info);
    Store(info, pair.ground, frame);
    // Must follow Store, which sets both sampled flags for a touching contact; here the second one
    // depends on the leg having a contact object.
    pair.ground.sampled[1] = unit->GetContactObject() != nullptr;
    const CarLegOwner& owner = m_verticalLegs[i].owner;
    CarPart* part = LivePart(owner.hasSubPart ? owner.subPart : owner.part);
    if (waterNearby && part) {
      const Vec3 foot = BoneWorld(*this, *part, m_verticalLegs[i].footBone);
      // The trace follows the part's own up axis, not the car's.
      const Vec3 a = part->GetTransform().rotation.Rotate(Vec3(0, 1, 0));
      WaterTrace(*this, foot + a * 3.0f, foot - a * 4.0f, pair.water);
    }
  }
  // Propellers: the smoke groups, the rotor leaders' smoke under them, the points a step ahead.
  MergePropellerSmoke();
  auto ahead = [&](CarContactRecord& r) {
    if (r.touching) r.position = frame.Ahead(r.position);
  };
  for (u32 i = 0; i < c.rotors.Size() && i < m_propellers.Size(); ++i) {
    CarPropellerContacts& p = c.rotors[i];
    // A rotor without smoke, or one merged into another's group, sends no trace of its own.
    if (!p.leader) continue;
    for (CarContactRecord& r : p.points) ahead(r);
    Clear(p.smoke);
    CarPart* part = LivePart(m_propellers[i].part);
    PhysicsWorld* world = CarPhysicsWorld();
    if (!part || !world) continue;
    PhysicsQueryWorld query;
    query.physicsWorld = world;
    // MergePropellerSmoke stores the centre in the part's frame, so it is brought back into the
    // world here.
    const Vec3 from = part->GetTransform().TransformPoint(p.groupCentre);
    TraceHit hit;
    // Looks up to 15 units down along the car's own axis. The mask contains the bit of
    // kWaterGroup, so the smoke can also settle on water.
    Physics::TraceLine(hit, query, from, from - up * 15.0f, nullptr, 0x800E, m_layerMask);
    if (hit.owner || hit.fraction < 1.0f) {
      p.smoke.touching = true;
      p.smoke.position = hit.point;
      p.smoke.normal = hit.normal;
      p.smoke.material = hit.shape ? hit.materialIndex : -1;
    }
  }
  for (CarPropellerContacts& p : c.coaxials)
    for (CarContactRecord& r : p.points) ahead(r);
  // Counters.
  c.touching = c.touchingVerticalLeg = c.touchingJets = 0;
  for (const CarContactPair& p : c.wheels) c.touching += p.ground.touching;
  for (const CarContactPair& p : c.trackRollers) c.touching += p.ground.touching;
  for (const CarContactRecord& r : c.hoverJets) {
    c.touching += r.touching;
    c.touchingJets += r.touching;
  }
  for (const CarContactPair& p : c.legs) c.touching += p.ground.touching;
  for (const CarContactPair& p : c.verticalLegs) {
    c.touching += p.ground.touching;
    c.touchingVerticalLeg += p.ground.touching;
  }
  // Runs after the water records are filled, since it averages them. When it answers false,
  // waterSurface keeps its previous value.
  c.inWater = AverageWaterSurface(near, c.waterSurface);
  if (c.inWater && !c.wasInWater && !IsReplica()) {
    const StringView name = GetName();
    CORE_LOG(LOG_INFO, "Car '%.*s' drives into water", static_cast<int>(name.len), name.ptr ? name.ptr : "");
  }
}

void Car::GatherPropellerContacts() {
  CarGroundContacts& c = m_contacts;
  const CarAirborneHooks& hooks = CarAirborne();
  WheelContactInfo info;
  carlines::Resize(c.rotors, m_propellers.Size());
  for (u32 i = 0; i < m_propellers.Size(); ++i) {
    CarPropellerContacts& p = c.rotors[i];
    for (CarContactRecord& r : p.points) Clear(r);
    const VehiclePropeller* unit = m_propellers[i].unit;
    CarPart* part = LivePart(m_propellers[i].part);
    // The hook can refuse ground contacts for a part; when it is not set, a live part with a unit
    // is enough. The refused propeller keeps its cleared points.
    if (!unit || !part || (hooks.propellerGroundContacts && !hooks.propellerGroundContacts(*part))) continue;
    for (u32 k = 0; k < 4 && k < unit->GetContactCount(); ++k) {
      unit->GetContactInfo(k, info);
      // Stored in the solver's pose, without the step ahead; UpdateGroundContacts applies that
      // later.
      p.points[k].position = V(info.point);
      p.points[k].normal = V(info.normal);
      // Unlike in Store, a material alone does not make the point touch; it takes an object or a
      // non-zero normal.
      p.points[k].touching = info.object != nullptr || info.normal.length2() > 0.0f;
      p.points[k].material = info.material ? info.material->gameMaterialIndex : -1;
    }
  }
  carlines::Resize(c.coaxials, m_propellerGroups.Size());
  for (u32 i = 0; i < m_propellerGroups.Size(); ++i) {
    CarPropellerContacts& p = c.coaxials[i];
    for (CarContactRecord& r : p.points) Clear(r);
    const VehiclePropellerGroup* unit = m_propellerGroups[i].unit;
    if (!unit) continue;
    for (u32 k = 0; k < 4 && k < unit->GetContactCount(); ++k) {
      unit->GetContactInfo(k, info);
      p.points[k].position = V(info.point);
      p.points[k].normal = V(info.normal);
      p.points[k].touching = info.object != nullptr || info.normal.length2() > 0.0f;
      p.points[k].material = info.material ? info.material->gameMaterialIndex : -1;
    }
  }
}

void Car::MergePropellerSmoke() {
  CarGroundContacts& c = m_contacts;
  const CarAirborneHooks& hooks = CarAirborne();
  carlines::Resize(c.rotors, m_propellers.Size());
  for (CarPropellerContacts& p : c.rotors) {
    // Each rotor starts as the leader of an empty group on every call, because the pass below
    // reads these fields of rotors it has not reached yet.
    p.leader = true;
    p.grouped = false;
    p.groupCentre = Vec3();
    p.groupStrength = 1.0f;
  }
  // A propeller's smoke: its part alive with a smoke mode other than 0.
  auto smoke = [&](u32 i, f32* strength) -> CarPart* {
    CarPart* part = LivePart(m_propellers[i].part);
    i32 mode = 0;
    f32 s = 0.0f;
    // Without the hook no propeller smokes, so no rotor stays a leader and no smoke trace is sent.
    if (!part || !hooks.propellerSmoke || !hooks.propellerSmoke(*part, &mode, &s) || mode == 0) return nullptr;
    if (strength) *strength = s;
    return part;
  };
  auto bone0 = [&](CarPart& part) { return BoneWorld(*this, part, 0); };
  for (u32 i = 0; i < c.rotors.Size(); ++i) {
    CarPropellerContacts& p = c.rotors[i];
    f32 strength = 0.0f;
    CarPart* part = smoke(i, &strength);
    if (!part) {
      p.leader = false;
      continue;
    }
    // The group centre is still zero here, so this is the world position of the part's bone 0.
    const Vec3 m = bone0(*part) + p.groupCentre;
    Vec3 sum = m;
    u32 count = 1;
    for (u32 j = 0; j < c.rotors.Size(); ++j) {
      if (j == i) continue;
      CarPropellerContacts& q = c.rotors[j];
      f32 qs = 0.0f;
      CarPart* qp = smoke(j, &qs);
      if (!qp) {
        q.leader = false;
        continue;
      }
      const Vec3 qm = bone0(*qp) + q.groupCentre;
      // Joins rotors less than 10 units apart, compared as squares. The grouped flag keeps a rotor
      // whose own pass is done from being absorbed by a later one.
      if (q.leader && !q.grouped && (m - qm).LengthSq() < 100.0f) {
        q.leader = false;
        strength += qs;
        ++count;
        sum = sum + qm;
      }
    }
    // The mean, not the sum: rotors of strength 1.0 and 0.5 make a group of 0.75.
    p.groupStrength = strength / static_cast<f32>(count);
    p.grouped = true;
    const Transform& t = part->GetTransform();
    // Averages the positions in the world, then converts the result into this part's frame.
    p.groupCentre = t.rotation.InverseRotate(sum * (1.0f / static_cast<f32>(count)) - t.position);
  }
}

// Averages the water points of wheels and track rollers; legs do not take part. A point counts if
// it has no ground contact or the water is higher: water at 1.2 over ground at 1.0 counts, over
// ground at 1.5 it does not. With no such point it returns false and leaves out untouched.
bool Car::AverageWaterSurface(bool near, Vec3& out) const {
  if (!near) return false;
  Vec3 sum;
  u32 count = 0;
  auto take = [&](const CarContactPair& p) {
    if (p.water.touching && (!p.ground.touching || p.water.position.y > p.ground.position.y)) {
      sum = sum + p.water.position;
      ++count;
    }
  };
  for (const CarContactPair& p : m_contacts.wheels) take(p);
  for (const CarContactPair& p : m_contacts.trackRollers) take(p);
  if (count == 0) return false;
  out = sum * (1.0f / static_cast<f32>(count));
  return true;
}

namespace carcontacts {
// The other side of each contact of the car's body that is a live entity other than the car's own
// parts (the level's static world has none).
template <class Visit>
bool AnyBodyContact(Car& car, Visit visit) {
  const RigidObjectComponent* rigid = car.GetRigidObject();
  if (!rigid) return false;
  for (EntityHandle h : rigid->touching) {
    const EngineEntity* e = h == kNoEntityHandle ? nullptr : EntityIdTable::Get(h);
    if (!e || e->IsRemoved() || e->IsSelfOrAncestor(&car)) continue;
    // The first entity the visitor accepts ends the walk.
    if (visit(e)) return true;
  }
  return false;
}
}  // namespace carcontacts

bool CarBodyTouchesFriend(Car& car) {
  const RelationshipTable* relations = RelationshipTable::Get();
  if (!relations) return false;
  const i32 group = car.RelationshipGroup();
  return carcontacts::AnyBodyContact(car, [&](const EngineEntity* e) {
    // The class test has to come first, because the cast below is valid only for a BaseEntity.
    if (!e->IsA(BaseEntity::s_class)) return false;
    return relations->AreGroupsFriends(group, static_cast<const BaseEntity*>(e)->RelationshipGroup());
  });
}

// Walks all contact manifolds of the physics world, not just the car's, so its cost grows with
// everything in contact there. It stops at the first solid contact and answers false when the car
// has no body or world.
bool CarBodyTouchesSolid(const Car& car) {
  const IVehiclePhysics* vehicle = car.Vehicle();
  const RigidObject* own = vehicle ? vehicle->body : nullptr;
  const btCollisionObject* body = own ? own->CollisionObject() : nullptr;
  const PhysicsWorld* world = own ? own->world : nullptr;
  btCollisionDispatcher* dispatcher = world ? world->Dispatcher() : nullptr;
  if (!body || !dispatcher) return false;
  const int n = dispatcher->getNumManifolds();
  btPersistentManifold** manifolds = dispatcher->getInternalManifoldPointer();
  for (int i = 0; i < n && manifolds; ++i) {
    const btPersistentManifold* m = manifolds[i];
    // The car's body can be on either side of a manifold.
    const btCollisionObject* other = m->getBody0() == body ? m->getBody1() : m->getBody1() == body ? m->getBody0() : nullptr;
    // Bodies flagged as giving no contact response cannot hold the car up, so they do not count.
    if (!other || (other->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE)) continue;
    bool close = false;
    // A manifold can outlast the actual touch, so at least one point must have a gap of 0.01 or
    // less; overlap shows as a negative distance.
    for (int k = 0; k < m->getNumContacts() && !close; ++k) close = m->getContactPoint(k).getDistance() <= 0.01f;
    if (!close) continue;
    // The level's static world always counts; a body counts while it and its owner live.
    if (other->isStaticObject() && !other->getUserPointer()) return true;
    const RigidObject* object = static_cast<const RigidObject*>(other->getUserPointer());
    if (!object) return true;
    if (object->IsDestroyed()) continue;
    const EngineEntity* owner = static_cast<const EngineEntity*>(object->owner);
    // A body without an owner still counts as solid; the car's own parts do not.
    if (owner && (owner->IsRemoved() || owner->IsSelfOrAncestor(&car))) continue;
    return true;
  }
  return false;
}

void Car::UpdateAirborne(f32 dt) {
  CarGroundContacts& c = m_contacts;
  const CarAirborneHooks& hooks = CarAirborne();
  const f64 now = g_FrameTimer.gameTime;
  const bool none = c.touching == 0;
  // True only when more than two contacts exist and all are jets. Four touching jets give 4 and 4;
  // one wheel down as well gives 5 and 4, which fails.
  bool hoverOnly = c.touching > 2 && c.touchingJets == c.touching && !m_liftingJackActive;
  bool airborne = none;
  // A car lying on its body is not airborne even with no gear touching. The hook, when set,
  // replaces the built-in test.
  if (hooks.bodyTouches ? hooks.bodyTouches(*this) : CarBodyTouchesSolid(*this)) {
    airborne = false;
    hoverOnly = false;
  }
  const bool wasAirborne = m_airborne;
  const Vec3 v = GetLinearVelocity();
  // The solver's landing window.
  if (wasAirborne && !airborne && m_vehicle) {
    const CarLandingWindow w = ComputeLandingWindow(v.y);
    // Set only on the update that ends a flight. Later updates on the ground leave it to run out,
    // and being airborne resets it to 0.
    c.landingWindowEnd = now + static_cast<f64>(w.seconds);
    if (w.input > 0.0f && hooks.landingInput) hooks.landingInput(*this, w.input);
  } else if (airborne) {
    c.landingWindowEnd = 0.0;
  }
  // The walker launched by a skill, until its vertical legs are down and it stands upright.
  const bool upright = GetTransform().rotation.Rotate(Vec3(0, 1, 0)).y > 0.0f;
  const bool walker = hooks.walker ? hooks.walker(*this) : IsWalker();
  // A jump in progress is followed to its end even if the walker test has since turned false.
  if ((walker || c.walkerJump) && !m_verticalLegs.Empty()) {
    if (!c.walkerJump) {
      if (airborne && hooks.skillLaunch && hooks.skillLaunch(*this)) c.walkerJump = true;
    } else if ((c.touchingVerticalLeg > 0 && upright) || (!airborne && !upright)) {
      // Ends with a vertical leg down while upright, or once the car is no longer airborne but not
      // upright.
      c.walkerJump = false;
    }
  }
  // The client's own car feels the landing.
  if (c.touching > 0 && wasAirborne && !airborne && !hoverOnly && now - m_invulnerableUntil > 0.5) {
    const i32 local = Gameplay().localPlayerSlot ? Gameplay().localPlayerSlot() : -1;
    EngineEntity* own = local >= 0 && Gameplay().playerEntity ? Gameplay().playerEntity(local) : nullptr;
    if (own && own->IsSelfOrAncestor(this)) {
      Vec3 at;
      u32 n = 0;
      for (const CarContactPair& p : c.wheels)
        if (p.ground.touching) {
          at = at + p.ground.position;
          ++n;
        }
      // The mean of the touching wheels; a landing without any, as on tracks or legs, uses the
      // car's position.
      at = n ? at * (1.0f / static_cast<f32>(n)) : GetTransform().position;
      // Grows with the square of the distance: 10 gives 0.16, 25 gives 1.0, and from about 31 it
      // stays at 1.5. It must be read before the block below resets airDistance.
      const f32 intensity = std::clamp(c.airDistance * c.airDistance * 0.0016f, 0.0f, 1.5f);
      if (hooks.landingFeedback) {
        hooks.landingFeedback(*this, intensity, at);
      } else if (RumbleSystem* rumble = RumbleSystem::Get()) {
        // The landing's pad event at full strength, and the feedback by the distance flown.
        rumble->PostEvent(RUMBLE_LANDING, 1.0f);
        RumbleSystem::Request r;
        r.strength = intensity;
        r.position = at;
        r.entity = Handle();
        r.layer = m_layerMask;
        rumble->PostFeedback(kFeedbackLanding, r);
      }
    }
  }
  // The distance flown.
  if (!m_frozen) {
    if (airborne) {
      if (!wasAirborne || c.flightStart == 0.0) c.flightStart = now;
      // Adds up the path flown, speed times dt, not the height or the straight distance.
      c.airDistance += v.Length() * dt;
    } else if (c.airDistance > 0.0f) {
      const i32 player = GetEntityPlayerIndex(this);
      const bool client = hooks.clientMode && hooks.clientMode();
      // Flights under 3 units, cars without a player and clients report nothing, yet the distance
      // is still reset below. The fraction is cut off: 7.9 is reported as 7.
      if (!client && player >= 0 && c.airDistance >= 3.0f && hooks.airDistance)
        hooks.airDistance(*this, player, static_cast<u32>(c.airDistance));
      c.airDistance = 0.0f;
      c.flightStart = 0.0;
    }
  }
  // Written only now, since the code above compares against the state of the previous update.
  m_airborne = airborne;
  c.hoverOnly = hoverOnly;
}
