// The lifting jack: the lift and what follows it (the upright turn, the resting-contact timer, the
// running-gear counts), and the server's per-frame need evaluation with the help request and the
// search for a friend to lift.
//
// [SECTION] settings and services
// [SECTION] running-gear counts and the resting contact
// [SECTION] the lift and the upright turn
// [SECTION] need evaluation
// [SECTION] start-up
#include "Game/Car/CarLiftingJack.h"

#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/InlineVector.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/ValuePacking.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityList.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/RayQueries.h"
#include "Engine/VehiclePhysics/IVehiclePhysics.h"
#include "Game/Car/Car.h"
#include "Game/Car/Services/CarAiServices.h"
#include "Game/Car/CarNotifications.h"
#include "Game/Car/HelicoptersPropeller.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RelationshipTable.h"

// ---- [SECTION] settings and services ----
CVar Car_LiftingJack_HighJump_BlueprintTypes("Car.LiftingJack.HighJump.BlueprintTypes", CVAR_STRING,
                                             "Car,Leviathan,Helicopter");
// Scales the height of the high jump, not its speed: the launch speed grows with the square root,
// so 4 doubles it.
CVar Car_LiftingJack_HighJump_Coef("Car.LiftingJack.HighJump.Coef", CVAR_FLOAT, "1");
CVar Car_NewLiftingJack("Car.NewLiftingJack", CVAR_INT, "1");
CVar car_liftingJackWheelsPercent("car_liftingJackWheelsPercent", CVAR_FLOAT, "0.75", 0);
CVar car_liftingJackResetVelocity("car_liftingJackResetVelocity", CVAR_FLOAT, "13", 0);
CVar car_liftingJackRadius("car_liftingJackRadius", CVAR_FLOAT, "10", 0);

// The function-local static is built on the first call, so hooks can be filled at start-up
// whatever the order of static initialisation. Callers here test each hook before calling it, and
// an unset hook just drops its part of the behaviour.
CarLiftingJackServices& CarLiftingJackHooks() {
  static CarLiftingJackServices hooks;
  return hooks;
}

// Bit k of the result stands for kKinds[k], and LiftWithJack tests it with m_carClass as the bit
// number, so the order of the names must match the class numbers. "Car, Helicopter" gives 1 | 4 =
// 5. Matching is case-sensitive, and an unknown name sets no bit.
u32 ParseHighJumpMask(const char* text) {
  static const char* const kKinds[3] = {"Car", "Leviathan", "Helicopter"};
  u32 mask = 0;
  if (!text) return 0;
  const char* p = text;
  while (*p) {
    while (*p == ',' || *p == ' ') ++p;
    const char* end = p;
    while (*end && *end != ',') ++end;
    // Trailing spaces are trimmed so that "Car ,Leviathan" still matches. An empty item leaves n
    // at 0 and matches no name.
    const char* last = end;
    while (last > p && last[-1] == ' ') --last;
    const size_t n = static_cast<size_t>(last - p);
    for (u32 k = 0; k < 3; ++k)
      if (n == std::strlen(kKinds[k]) && std::strncmp(p, kKinds[k], n) == 0) mask |= 1u << k;
    // Stops on the comma or the terminator; the skip loop at the top steps over the comma, so the
    // walk always advances.
    p = end;
  }
  return mask;
}

// Builds the rotation from the half vector h between the unit inputs: a x h carries the axis times
// sin(angle/2), and a . h is cos(angle/2). For a = (1,0,0) and b = (0,1,0), h is (0.707,0.707,0)
// and the result (0,0,0.707,0.707), 90 degrees about z. If just one input is near zero length the
// result is a zero quaternion, so callers must check its length before normalising.
Quat ShortestArcRotation(const Vec3& a0, const Vec3& b0) {
  auto unit = [](const Vec3& v) { return v.LengthSq() <= 1e-12f ? Vec3() : v * (1.0f / v.Length()); };
  const Vec3 a = unit(a0), b = unit(b0);
  const Vec3 d = a - b, s = a + b;
  if (std::fabs(d.x) < 0.001f && std::fabs(d.y) < 0.001f && std::fabs(d.z) < 0.001f) return Quat::Identity();
  // Opposite vectors have no half vector, and any axis perpendicular to a will do. The helper e is
  // x or z, whichever a leans on less, so the cross product cannot vanish: a = (0,1,0) takes e =
  // (1,0,0) and gets the axis (0,0,-1).
  if (std::fabs(s.x) < 0.001f && std::fabs(s.y) < 0.001f && std::fabs(s.z) < 0.001f) {
    const Vec3 e = std::fabs(a.x) > std::fabs(a.z) ? Vec3(0, 0, 1) : Vec3(1, 0, 0);
    const Vec3 axis = unit(Cross(a, e));
    return Quat(axis.x, axis.y, axis.z, 0.0f);  // 180 degrees
  }
  const Vec3 h = unit(s);
  const Vec3 c = Cross(a, h);
  return Quat(c.x, c.y, c.z, Dot(a, h));
}

namespace carjack {
bool IsServer(const Car& car) { return !car.IsReplica(); }
// The player slot whose current entity the car is, -1 none.
i32 CurrentSlot(const EngineEntity& e) {
  const i32 slot = GetEntityPlayerIndex(&e);
  if (slot < 0 || slot > 31) return -1;
  // Carrying a player index is not enough: the slot counts only while the player's entity is this
  // very one. The 0..31 range is checked before the hook sees the slot.
  return Gameplay().playerEntity && Gameplay().playerEntity(slot) == &e ? slot : -1;
}
// The car this one follows as a coupled slave (none for an uncoupled car or a master).
Car* MasterOf(const Car& car) {
  Car* master = AsCar(EntityIdTable::Get(car.m_damage.masterCar));
  return master && master != &car && !master->IsRemoved() ? master : nullptr;
}
// The vehicle's body wins over the rigid component's main body. The result may be null, and the
// object's own Bullet body may be null too, so callers check both.
RigidObject* BodyOf(Car& car) {
  if (car.Vehicle() && car.Vehicle()->body) return car.Vehicle()->body;
  RigidObjectComponent* rigid = car.GetRigidObject();
  return rigid ? rigid->mainBody : nullptr;
}
Vec3 Up(const Car& car) { return car.GetTransform().rotation.Rotate(Vec3(0, 1, 0)); }
Vec3 Forward(const Car& car) { return car.GetTransform().rotation.Rotate(Vec3(0, 0, -1)); }
// A contact list may be shorter than the part list it belongs to; a part without a record counts
// as not touching instead of being read past the end.
bool CountsTouching(const Vector<CarContactPair>& list, u32 i) { return i < list.Size() && list[i].ground.touching; }
}  // namespace carjack

using namespace carjack;

// ---- [SECTION] running-gear counts and the resting contact ----
u32 Car::CountGroundedRunningGear() const {
  u32 n = 0;
  for (u32 i = 0; i < m_wheels.Size(); ++i) n += CountsTouching(m_contacts.wheels, i);
  // Roller contacts lie in one flat list with a fixed stride of kTrackSlots per track, so roller 3
  // of track 2 is at 2 * kTrackSlots + 3. The cap on r keeps a track with more rollers from
  // reading into the next track's slots.
  for (u32 t = 0; t < m_tracks.Size(); ++t)
    for (u32 r = 0; r < std::min<u32>(m_tracks[t].rollerCount, CarGroundContacts::kTrackSlots); ++r)
      n += CountsTouching(m_contacts.trackRollers, t * CarGroundContacts::kTrackSlots + r);
  for (u32 i = 0; i < m_legs.Size(); ++i) n += CountsTouching(m_contacts.legs, i);
  for (u32 i = 0; i < m_verticalLegs.Size(); ++i) n += CountsTouching(m_contacts.verticalLegs, i);
  return n;
}

u32 Car::CountTouchingHoverJets() const {
  u32 n = 0;
  for (u32 h = 0; h < m_hovers.Size(); ++h)
    for (u32 j = 0; j < std::min<u32>(m_hovers[h].jetCount, CarGroundContacts::kJetSlots); ++j) {
      const u32 k = h * CarGroundContacts::kJetSlots + j;
      n += k < m_contacts.hoverJets.Size() && m_contacts.hoverJets[k].touching;
    }
  return n;
}

// The denominator for the touching share in UpdateLiftingJackNeed. Here a hover counts once,
// however many jets it has, while a track counts once per roller.
u32 Car::CountRunningGear() const {
  u32 n = m_hovers.Size() + m_legs.Size() + m_verticalLegs.Size() + m_wheels.Size();
  for (const CarTrackRecord& t : m_tracks) n += t.rollerCount;
  return n;
}

// Gives the share of running gear whose contact record has its first ground sample unset; a part
// without a record does not add to that share. Hovers enlarge only the total, so four such wheels
// and one hover give 4 / 5 = 0.8.
f32 Car::GetRunningGearRatio() const {
  // The suspended movers (hanging below the tallest) are the excluded parts.
  auto excluded = [this](EntityHandle h) {
    const EngineEntity* e = EntityIdTable::Get(h);
    // A part that no longer resolves or has no network id cannot be matched against the suspended
    // list, so it stays in the count.
    if (!e || e->NetworkId() == kNoNetworkId) return false;
    for (CarNetId id : m_netSetup.suspendedWheels)
      if (id == static_cast<CarNetId>(e->NetworkId())) return true;
    return false;
  };
  auto clear = [](const Vector<CarContactPair>& list, u32 i) { return i < list.Size() && !list[i].ground.sampled[0]; };
  u32 n = 0, t = 0;
  for (u32 i = 0; i < m_wheels.Size(); ++i) {
    if (excluded(m_wheels[i].part)) continue;
    ++n;
    t += clear(m_contacts.wheels, i);
  }
  for (u32 k = 0; k < m_tracks.Size(); ++k) {
    if (excluded(m_tracks[k].part)) continue;
    const u32 rollers = std::min<u32>(m_tracks[k].rollerCount, CarGroundContacts::kTrackSlots);
    // Five rollers give three entries, from rollers 0, 2 and 4.
    for (u32 r = 0; r < rollers; r += 2) {  // in pairs: the first of each pair counts
      ++n;
      t += clear(m_contacts.trackRollers, k * CarGroundContacts::kTrackSlots + r);
    }
  }
  for (const CarHoverRecord& h : m_hovers)
    if (!excluded(h.part)) ++n;
  for (u32 i = 0; i < m_legs.Size(); ++i) {
    if (excluded(m_legs[i].owner.part)) continue;
    ++n;
    t += clear(m_contacts.legs, i);
  }
  // With nothing to count the ratio is 1, which also avoids dividing by zero.
  return n == 0 ? 1.0f : static_cast<f32>(t) / static_cast<f32>(n);
}

// Keeps the time since which the car has touched something solid without a break. The resting flag
// needs a start earlier than now, so it comes up one frame late at the soonest: contact first seen
// at 10.00 gives 0 > 0, false, and the next frame at 10.03 gives true.
void Car::UpdateRestingContact() {
  CORE_CHECK(!IsReplica());
  const f64 now = g_FrameTimer.gameTime;
  RigidObjectComponent* rigid = GetRigidObject();
  bool counting = false;
  if (rigid) {
    // Contact with the level root does not count as resting. Without the hook root stays null and
    // nothing is excluded on that ground.
    EngineEntity* root = CarLiftingJackHooks().levelRoot ? CarLiftingJackHooks().levelRoot(*this) : nullptr;
    for (EntityHandle h : rigid->touching) {
      EngineEntity* other = EntityIdTable::Get(h);
      if (!other || other == root || other->IsRemoved()) continue;
      RigidObjectComponent* o = other->GetRigidObject();
      if (!o) continue;
      const RigidObject* body = o->mainBody;
      // The other object counts if at least one of its bodies exists, is not destroyed and is not
      // a ghost. Bone bodies are tried only when the main body fails the test.
      bool live = body && !body->IsDestroyed() && !body->ghost;
      for (u32 i = 0; !live && i < o->boneBodies.Size(); ++i)
        live = o->boneBodies[i].body && !o->boneBodies[i].body->IsDestroyed() && !o->boneBodies[i].body->ghost;
      if (live) {
        counting = true;
        break;
      }
    }
  }
  if (!counting) {
    // Zero means "no contact", so a single frame without contact starts the timer over.
    m_jack.restingContactStart = 0.0;
    m_jack.resting = false;
    return;
  }
  if (m_jack.restingContactStart == 0.0) m_jack.restingContactStart = now;
  m_jack.resting = now - m_jack.restingContactStart > 0.0;
}

// Without a confirmed need the answer is no. Otherwise one of four grounds is enough: the car's
// own permission, the rules, the self-lift time having come, or an open use window with fewer than
// three uses spent. UpdateLiftingJackNeed holds the negated form of these grounds in
// mayNotLiftSelf; change both together.
bool Car::IsLiftingJackAvailable() const {
  if (!m_netSetup.needsJack) return false;
  const f64 now = g_FrameTimer.gameTime;
  const CarLiftingJackServices& s = CarLiftingJackHooks();
  return m_autoliftingAllowed || (s.rulesAutolifting && s.rulesAutolifting()) || now >= m_jack.selfLiftTime ||
         (now < m_jackCooldownEnd && m_jack.uses < 3);
}

// ---- [SECTION] the lift and the upright turn ----
void Car::MirrorJackState() {
  // Copies the server's jack state into the replicated set-up, narrowing times to float and
  // capping the uses at 255 so that they cannot wrap in a byte. It does not mark anything dirty:
  // each caller follows it with MarkNetDirty(1).
  m_netSetup.jackSelfLiftTime = static_cast<f32>(m_jack.selfLiftTime);
  m_netSetup.jackWindowEnd = static_cast<f32>(m_jackCooldownEnd);
  m_netSetup.jackUses = static_cast<u8>(std::min<u32>(m_jack.uses, 255));
  EngineEntity* target = Game::ResolveEntityReference(m_jack.helpTarget);
  m_netSetup.jackHelper =
      target && target->NetworkId() != kNoNetworkId ? static_cast<CarNetId>(target->NetworkId()) : -1;
}

// Runs on the server and again on clients through JackNotification, so credit, sending and the
// walk over slaves are guarded by role, while the throw happens on both. The lifter may be null,
// the car itself, its master or another car. The throw only gets the car off the ground;
// JackThinkStep starts the upright turn 0.1 s later.
void Car::LiftWithJack(Car* lifter) {
  const f64 now = g_FrameTimer.gameTime;
  const CarLiftingJackServices& s = CarLiftingJackHooks();
  m_dronePassThroughEnd = now + kDronePassThroughTime;
  // 1. The need starts over.
  m_jack.selfLiftTime = 0.0;
  m_netSetup.needsJack = false;
  m_netSetup.asksHelp = false;
  // UpdateLiftingJackNeed cannot confirm a new need before this time, so a car that is still
  // overturned just after the throw does not ask again at once.
  m_jack.needConfirmationTime = now + 1.0;
  Car* master = MasterOf(*this);
  // 2. Credit, on the server, for a lifter that is not the car's master.
  if (IsServer(*this) && lifter && lifter != master) {
    const i32 lifted = CurrentSlot(*this);
    const i32 lifterSlot = GetEntityPlayerIndex(lifter);
    // A self-lift has equal slots and earns no count. The lifted car must be a player's current
    // entity, while for the lifter a player index is enough.
    if (lifted >= 0 && lifterSlot >= 0 && lifterSlot <= 31 && lifterSlot != lifted && s.countLiftedCar)
      s.countLiftedCar(lifterSlot);
    const RelationshipTable* rel = RelationshipTable::Get();
    if (lifterSlot >= 0 && lifterSlot <= 31 && lifter != this && !m_deployedBySkill && rel &&
        rel->AreGroupsFriends(lifter->RelationshipGroup(), RelationshipGroup()) && s.raiseStripe)
      s.raiseStripe(lifterSlot, 7);
  }
  // IsLiftingJackAvailable compares this with 3, and UpdateLiftingJackNeed clears it once the
  // window has ended. A lift by another car costs no use.
  if (lifter == this) ++m_jack.uses;  // a self-lift is one use of the current window
  // 3. The throw.
  if (RigidObject* body = BodyOf(*this); body && body->body) {
    btRigidBody& rb = *body->body;
    const Vec3 up = Up(*this);
    const Vec3 velocity = GetLinearVelocity();
    // This is the hung-up case: tilted by no more than about 49 degrees (up.y of 0.65), no running
    // gear on the ground, nearly still, yet resting on something. A purely vertical jump would
    // bring the car down on the same obstacle, so it also gets a sideways push.
    if (!HasActivePropeller() && up.y >= 0.65f && CountGroundedRunningGear() + CountTouchingHoverJets() == 0 &&
        CountRunningGear() > 0 && m_jack.resting && velocity.LengthSq() < 1.0f) {
      const Vec3 side = Cross(Forward(*this), up);  // the local (1, 0, 0)
      rb.setLinearVelocity(rb.getLinearVelocity() + btVector3(side.x, side.y, side.z) * 6.0f);
    }
    f32 jump = 12.0f;
    // The mask follows the variable's text (a lift is rare: parsed when it happens).
    const u32 highJump = ParseHighJumpMask(Car_LiftingJack_HighJump_BlueprintTypes.GetString());
    // The parser sets bits 0 to 2 only. Capping the class at 31 keeps the shift within the width
    // of the mask, and such a class simply finds no bit.
    if (highJump & (1u << std::min<u32>(m_carClass, 31))) {
      // The launch speed that reaches height h is sqrt(2 * g * h), with h the larger of the car's
      // scaled width and height times the coefficient. With half extents 1.5 and 1, coefficient 1
      // and g = 10, h is 3 and the speed about 7.7. The clamp at zero keeps the root valid when
      // gravity does not point down.
      const f32 g = -rb.getGravity().y();
      const Vec3 half = (m_localBoundsMax - m_localBoundsMin) * 0.5f;
      const Vec3 scale = GetTransform().scale;
      const f32 h = Car_LiftingJack_HighJump_Coef.Float() * 2.0f *
                    std::max(std::fabs(half.x * scale.x), std::fabs(half.y * scale.y));
      jump = std::sqrt(std::max(0.0f, 2.0f * g * h));
    }
    if (m_vehicle) m_vehicle->UpdateRunningGear();  // the suspension starts over
    // The jump is added to the current velocity, which keeps the sideways push from above. The
    // body must be activated as well, since Bullet does not move a sleeping one.
    rb.setLinearVelocity(rb.getLinearVelocity() + btVector3(0.0f, jump, 0.0f));
    rb.activate(true);
    // A non-zero value arms the turn in JackThinkStep and also makes BeingLifted true until the
    // turn starts.
    m_jack.uprightStartTime = now + 0.1;
    m_jack.liftSettleTime = now + 2.0;
    // The car is pushed away from its resting propellers.
    Vec3 sum;
    bool any = false;
    const btVector3 c = rb.getCenterOfMassPosition();
    const Vec3 centre(c.x(), c.y(), c.z());
    for (u32 i = 0; i < m_propellers.Size() && i < m_contacts.rotors.Size(); ++i) {
      const HelicoptersPropeller* p = AsHelicoptersPropeller(EntityIdTable::Get(m_propellers[i].part));
      // Only rotors that have nearly stopped push the car off.
      if (!p || p->IsRemoved() || p->GetSpinFactor(now) >= 0.1f) continue;
      for (const CarContactRecord& point : m_contacts.rotors[i].points) {
        const Vec3 d = point.position - centre;
        // Each contact adds a unit direction, so its distance from the centre of mass carries no
        // weight. If all of them lie toward +x, the push below is (-10, 0, 0).
        if (d.LengthSq() > 1e-12f) sum = sum + d * (1.0f / d.Length());
        any = true;
      }
    }
    // Contacts on opposite sides can cancel out; then there is no direction to push in and the
    // division by the length is skipped.
    if (any && sum.LengthSq() > 1e-12f) {
      const Vec3 push = sum * (-10.0f / sum.Length());
      rb.setLinearVelocity(rb.getLinearVelocity() + btVector3(push.x, push.y, push.z));
    }
  }
  // 4. The lifter's presentation.
  if (lifter && lifter != master) {
    const i32 a = CurrentSlot(*this), b = CurrentSlot(*lifter);
    // The slots differ only when another player's car did the lifting, so a self-lift raises no
    // event.
    if (a >= 0 && b >= 0 && a != b && s.liftEvent) s.liftEvent(a, b);
    const i32 viewed = GetClientViewedSlot();  // the spectated player's lifts too
    if (viewed >= 0 && b == viewed && s.speakSentence) s.speakSentence(30, GetTransform().position);
    if (!lifter->IsRemoved() && !(lifter->m_stateFlags & ENTITY_DEAD) && s.liftSound) s.liftSound(*lifter);
  }
  // 5. The clients replay it.
  if (IsServer(*this)) {
    if (NetworkId() != kNoNetworkId) {
      BitStream payload;
      // -1 stands for "no lifter"; JackNotification turns a negative id back into a null pointer.
      payload.WriteCompactIndex(lifter && lifter->NetworkId() != kNoNetworkId ? static_cast<i32>(lifter->NetworkId())
                                                                              : -1);
      SendNotification(kCarNoteLiftingJack, &payload);
    }
    MirrorJackState();
    MarkNetDirty(1);
  }
  // 6. Coupled slaves that ask for help come up with it.
  if (!IsReplica()) {
    // A copy: a lift may change the coupling under the walk.
    InlineVector<EntityHandle, 8> slaves;
    for (EntityHandle h : m_coupling.slaves) slaves.PushBack(h);
    for (EntityHandle h : slaves) {
      Car* slave = AsCar(EntityIdTable::Get(h));
      // The slave usually has this car as its master and so gives it no credit or presentation.
      // The recursion ends even if the couplings form a loop, because every lift clears its own
      // asksHelp before it reaches this walk.
      if (slave && slave != this && !slave->IsRemoved() && slave->m_netSetup.asksHelp) slave->LiftWithJack(this);
    }
  }
}

// In the new mode this only stores a level heading and arms LiftingJackUprightStep, which steers
// on every step. In the old mode it sets one angular velocity and leaves the body to it.
void Car::StartLiftingJackUpright() {
  RigidObject* body = BodyOf(*this);
  if (!body || !body->body) return;
  if (Car_NewLiftingJack.Int() != 0) {
    const Vec3 f = Forward(*this);
    Vec3 d(f.x, 0.0f, f.z);
    // With the nose pointing almost straight up or down the level part of the heading is too short
    // to normalise, so a fixed direction is used.
    if (std::fabs(d.x) < 0.01f && std::fabs(d.z) < 0.01f)
      d = Vec3(0, 0, -1);
    else
      d = d * (1.0f / d.Length());
    m_liftDirection = d;
    m_uprighting = true;
    // Replicas run this method as well and take the heading from their own transform; the message
    // gives them the server's.
    if (IsServer(*this) && NetworkId() != kNoNetworkId) {
      BitStream payload;
      payload.WriteUInt32(PackDirectionSpherical(d));
      SendNotification(kCarNoteLiftDirection, &payload);
    }
    return;
  }
  // The older turn: toward the ground under the car, heading kept.
  Vec3 normal(0, 1, 0);
  PhysicsBodyMaker* maker = BaseEntity::BodyMaker();
  PhysicsQueryWorld query;
  query.physicsWorld = maker ? maker->World() : nullptr;
  const Vec3 from = GetTransform().position;
  if (query.physicsWorld) {
    TraceHit hit;
    Physics::TraceLine(hit, query, from, from - Vec3(0, 20, 0), nullptr, 0x800E, m_layerMask);
    // Without a world, a hit or a usable normal, the world's up direction stands in for the
    // ground.
    if (hit.owner || hit.fraction < 1.0f) normal = hit.normal.LengthSq() > 1e-12f ? hit.normal.Normalized() : normal;
  }
  Vec3 heading = Forward(*this);
  // Within 45 degrees of the normal the nose leaves little length in the ground plane. The car's
  // up axis is then the better heading: on a car standing on its nose it lies nearly level.
  if (std::fabs(Dot(heading, normal)) >= 0.70710677f) heading = Up(*this);
  heading = heading - normal * Dot(heading, normal);
  if (heading.LengthSq() <= 1e-12f) return;
  heading = heading.Normalized();
  // Rows of the target frame: right, up, back (forward is -z).
  const Vec3 back = heading * -1.0f;
  const Vec3 right = Cross(normal, back);
  const Quat target = Quat::FromRows(right, normal, back);
  // Target times the inverse of the current rotation is the turn still to be made, in world axes.
  const Quat turn = (target * GetTransform().rotation.Conjugate()).Normalized();
  const Vec3 e = turn.ToYawPitchRoll();
  // Pi / 150 converts degrees to radians and multiplies by 1.2, so a 90 degree error gives about
  // 1.88 rad/s. The angles come as yaw, pitch, roll and are reordered to x, y, z.
  const f32 k = 3.14159265f / 150.0f;
  SetAngularVelocity(Vec3(e.y, e.x, e.z) * k);
}

// Sets an angular velocity proportional to the remaining angle, so the turn slows as the car comes
// upright. It replaces the old spin instead of adding to it, and has to be called again on each
// physics step while m_uprighting holds.
void Car::LiftingJackUprightStep() {
  if (!m_uprighting) return;
  RigidObject* body = BodyOf(*this);
  if (!body || !body->body) return;
  btRigidBody& rb = *body->body;
  // The turn steers the body, so it measures the body's own attitude of this step (the car's transform
  // follows the body only once a frame).
  const btMatrix3x3& basis = rb.getWorldTransform().getBasis();
  const btVector3 bodyUp = basis * btVector3(0, 1, 0), bodyForward = basis * btVector3(0, 0, -1);
  const Vec3 up(bodyUp.x(), bodyUp.y(), bodyUp.z());
  // Up.y above 0.97 means less than about 14 degrees of tilt. The spin is cut to a quarter so that
  // the car does not roll on past upright.
  if (up.y > 0.97f) {
    m_uprighting = false;
    rb.setAngularVelocity(rb.getAngularVelocity() * 0.25f);
    return;
  }
  if (!m_airborne) m_uprighting = false;  // this step still turns
  const Vec3 f(bodyForward.x(), bodyForward.y(), bodyForward.z());
  // The first rotation corrects the heading and only its yaw is used; the second brings the up
  // axis to vertical and gives pitch and roll. A car on its side with up = (1,0,0) needs 90
  // degrees about z, hence 1.571 * kCarUprightRate.
  Quat r1 = ShortestArcRotation(Vec3(f.x, 0.0f, f.z), m_liftDirection);
  // A vertical nose has no level part, which makes the rotation a zero quaternion; identity then
  // means no yaw correction in this step.
  r1 = r1.LengthSq() > 0.0f ? r1.Normalized() : Quat::Identity();
  Quat r2 = ShortestArcRotation(up, Vec3(0, 1, 0));
  r2 = r2.LengthSq() > 0.0f ? r2.Normalized() : Quat::Identity();
  const Vec3 a1 = r1.ToYawPitchRoll(), a2 = r2.ToYawPitchRoll();  // (yaw, pitch, roll), degrees
  const f32 k = 3.14159265f / 180.0f * kCarUprightRate;
  rb.setAngularVelocity(btVector3(a2.y * k, a1.x * k, a2.z * k));
  rb.activate(true);
}

// ---- [SECTION] need evaluation ----
namespace carjack {
// The best field starts as the squared search radius and shrinks with each closer car, so a single
// comparison serves as both range limit and nearest test.
struct HelpSearch {
  Car* self = nullptr;
  f32 best = 0.0f;
  Car* target = nullptr;
  const RelationshipTable* relationships = nullptr;
};
// Returns true on every path, also after a match, because a later car may be nearer. The
// comparison is strict: of two cars at the same distance the first one visited stays.
bool VisitHelpCandidate(EngineEntity* entity, void* context) {
  HelpSearch& s = *static_cast<HelpSearch*>(context);
  Car* other = AsCar(entity);
  if (!other || other == s.self || (other->m_layerMask & s.self->m_layerMask) == 0) return true;
  if (s.relationships->GetRelationship(s.self->RelationshipGroup(), other->RelationshipGroup()) != 0) return true;
  if (!other->m_netSetup.asksHelp || other->IsRemoved() || other->IsKilled()) return true;
  const f32 d2 = (other->GetTransform().position - s.self->GetTransform().position).LengthSq();
  if (d2 < s.best) {
    s.best = d2;
    s.target = other;
  }
  return true;
}
// The level serial matters only for kind 0 with a non-negative index; in other cases it is
// ignored, so a differing serial does not count as a change of target.
bool SameReference(const Game::EntityReference& a, const Game::EntityReference& b) {
  if (a.kind != b.kind || a.index != b.index) return false;
  return a.kind != 0 || a.index < 0 || a.levelSerial == b.levelSerial;
}
}  // namespace carjack

// Works in order: raw conditions, the need confirmed over time, the use window, the help request,
// then the friend to lift. The later parts read needsJack as the earlier ones have just left it.
// The changed flag gathers all differences, so replication is marked at most once a frame and not
// at all when nothing moved.
void Car::UpdateLiftingJackNeed() {
  if (m_wreck) return;
  const f64 now = g_FrameTimer.gameTime;
  const CarLiftingJackServices& hooks = CarLiftingJackHooks();
  // 2. Propellers: an active rotor, one nearly stopped.
  bool active = false, low = false;
  for (const CarPropellerRecord& r : m_propellers) {
    const HelicoptersPropeller* p = AsHelicoptersPropeller(EntityIdTable::Get(r.part));
    if (!p || p->IsRemoved()) continue;
    // A tail rotor cannot make the car active, but it does count for low. Both together mean a
    // rotor that is switched on while one hardly turns.
    active |= !p->IsTail() && p->GetState() != HelicoptersPropeller::kOff;
    low |= p->GetSpinFactor(now) < 0.1f;
  }
  // 3.-6. The counts, the stuck test, the need.
  const u32 touching = CountTouchingHoverJets() + CountGroundedRunningGear();
  const u32 total = CountRunningGear();
  const f32 share = total > 0 ? static_cast<f32>(touching) / static_cast<f32>(total) : 0.0f;
  const bool fewTouching = share < car_liftingJackWheelsPercent.Float();
  const Vec3 v = GetLinearVelocity();
  // The same hung-up state that LiftWithJack answers with a sideways push, here without the test
  // on tilt.
  const bool stuck = !active && total != 0 && touching == 0 && m_jack.resting && v.LengthSq() < 1.0f;
  RigidObjectComponent* rigid = GetRigidObject();
  const bool holder = rigid && rigid->mainBody;
  const bool mayUse = !IsKilled() && !m_parkingBrakeForced && holder && m_vehicle && !(active && m_airborne);
  // Tilted by 60 degrees (up.y = 0.5) with 2 of 4 wheels down, the share of 0.5 is below the
  // default 0.75 and the car needs the jack; with 3 of 4 down, 0.75 is not below it and there is
  // no need.
  const bool need = (active && low) || (Up(*this).y <= 0.65f && fewTouching) || stuck;
  const bool needNow = mayUse && need;
  Vec3 bodyVelocity;
  // A sleeping body leaves the velocity at zero. A car without a simulated body of its own takes
  // its parent's velocity, so one carried along at speed still counts as fast.
  if (holder && rigid->mainBody->body && !m_kinematicPhysics) {
    if (rigid->mainBody->body->isActive()) {
      const btVector3 b = rigid->mainBody->body->getLinearVelocity();
      bodyVelocity = Vec3(b.x(), b.y(), b.z());
    }
  } else if (EngineEntity* parent = Parent()) {
    bodyVelocity = parent->GetLinearVelocity();
  }
  const f32 reset = car_liftingJackResetVelocity.Float();
  const bool fast = needNow && bodyVelocity.LengthSq() > reset * reset;
  const bool usedInAir = m_jack.uses != 0 && m_airborne;
  bool changed = false;
  // 9. The need flags.
  if (!needNow || usedInAir) {
    changed |= m_netSetup.needsJack || m_netSetup.asksHelp;
    m_jack.needConfirmationTime = now + 1.0;
    m_netSetup.needsJack = false;
    m_netSetup.asksHelp = false;
  } else if (!m_netSetup.needsJack) {
    // A car still sliding fast keeps putting the confirmation off. Once needsJack is set, speed no
    // longer matters.
    if (fast) m_jack.needConfirmationTime = now + 1.0;
    if (now >= m_jack.needConfirmationTime) {
      m_netSetup.needsJack = true;
      const i32 kind = hooks.gameplayKind ? hooks.gameplayKind() : -1;
      const bool race = kind == 9 || kind == 16;
      const char* key = race ? "lift_jack_yourself_time_race" : "lift_jack_yourself_time";
      const f32 fallback = race ? 5.0f : 20.0f;
      // The wait before the car may lift itself. With the fallbacks, a need confirmed at 100
      // allows it from 120, or from 105 in a race.
      m_jack.selfLiftTime = now + (hooks.gameConstant ? hooks.gameConstant(key, fallback) : fallback);
      changed = true;
    }
  }
  // 10. The use window ends.
  if (now >= m_jackCooldownEnd && m_jack.uses != 0) {
    m_jack.uses = 0;
    changed = true;
  }
  // 11. The help request.
  const i32 slot = CurrentSlot(*this);
  const bool disabled = slot >= 0 && hooks.friendlyLiftDisabled && hooks.friendlyLiftDisabled(slot);
  const bool ask = m_netSetup.needsJack && !disabled;
  if (ask != m_netSetup.asksHelp) {
    m_netSetup.asksHelp = ask;
    changed = true;
  }
  // 12. The friend to lift.
  Game::EntityReference target = Game::kNoEntityReference;
  const bool rulesAuto = hooks.rulesAutolifting && hooks.rulesAutolifting();
  // A car that may lift itself looks for no friend, so its own lift takes precedence. An upright
  // car, or one that has to wait, does search.
  const bool mayNotLiftSelf = !m_autoliftingAllowed && !rulesAuto && now < m_jack.selfLiftTime &&
                              (now >= m_jackCooldownEnd || m_jack.uses >= 3);
  if ((!m_netSetup.needsJack || mayNotLiftSelf) && !IsKilled() && !IsControlBlocked() && holder && m_vehicle &&
      Gameplay().forEachCar) {
    HelpSearch search;
    search.self = this;
    const f32 r = car_liftingJackRadius.Float();
    search.best = r * r;
    search.relationships = RelationshipTable::Get();
    CORE_CHECK(search.relationships);
    if (search.relationships) Gameplay().forEachCar(World(), &VisitHelpCandidate, &search);
    if (search.target) target = Game::MakeEntityReference(search.target);
  }
  // 13.-14.
  if (!SameReference(target, m_jack.helpTarget)) {
    m_jack.helpTarget = target;
    changed = true;
  }
  if (changed) {
    MirrorJackState();
    MarkNetDirty(1);
  }
}

// ---- [SECTION] start-up ----
namespace carjack {
void (*s_otherNotification)(Car&, const CarNotificationEvent&) = nullptr;
void (*s_otherStep)(Car&, CarThinkStep, const CarThinkFrame&) = nullptr;
bool s_installed = false;

// Chained into the car's think steps. The turn is started on replicas too, while the resting
// contact and the need are server work. Steps this handler does not use still reach the previous
// one.
void JackThinkStep(Car& car, CarThinkStep step, const CarThinkFrame& frame) {
  if (step == CarThinkStep::LiftingJack) {
    const f64 now = g_FrameTimer.gameTime;
    if (car.m_jack.uprightStartTime > 0.01 && now >= car.m_jack.uprightStartTime) {
      car.StartLiftingJackUpright();
      // Cleared after the start so that the turn begins once per lift.
      car.m_jack.uprightStartTime = 0.0;
    }
    if (!car.IsReplica() && !car.m_wreck) car.UpdateRestingContact();
  } else if (step == CarThinkStep::Grounding) {
    if (!car.IsReplica()) car.UpdateLiftingJackNeed();
  }
  if (s_otherStep) s_otherStep(car, step, frame);
}

void JackNotification(Car& car, const CarNotificationEvent& e) {
  if (e.number == kCarNoteLiftingJack) {
    EngineEntity* lifter = e.entity >= 0 ? EntityList::GetByNetworkId(static_cast<u32>(e.entity)) : nullptr;
    // An id that finds no car still replays the throw, only without a lifter.
    car.LiftWithJack(lifter ? AsCar(lifter) : nullptr);
  }
  if (s_otherNotification) s_otherNotification(car, e);
}
bool JackAvailable(const Car& car) { return car.IsLiftingJackAvailable(); }
void CastJackSpell(Car& car) {
  if (car.m_jack.spell && CarLiftingJackHooks().castSpell) CarLiftingJackHooks().castSpell(car, car.m_jack.spell);
}
void Lift(Car& lifted, Car& helper) { lifted.LiftWithJack(&helper); }
// What the bots read of the jack: a car waiting for it lies overturned; between a lift and its upright
// turn the car is being lifted, so no second bot comes to help.
bool Overturned(const Car& car) { return car.m_netSetup.needsJack; }
bool BeingLifted(const Car& car) { return car.m_jack.uprightStartTime > 0.01; }
}  // namespace carjack

void InstallCarLiftingJack() {
  // A second pass would save this module's own handlers as the previous ones, and they would then
  // call themselves without end.
  if (s_installed) return;
  s_installed = true;
  s_otherNotification = CarThink().notification;
  CarThink().notification = &JackNotification;
  s_otherStep = CarThink().step;
  CarThink().step = &JackThinkStep;
  CarUse().liftingJackAvailable = &JackAvailable;
  CarUse().castJackSpell = &CastJackSpell;
  CarUse().liftWithJack = &Lift;
  CarAiServices().isOverturned = &Overturned;
  CarAiServices().isBeingLifted = &BeingLifted;
}

// Each slot is reset only while it still holds this module's function, so a handler set by someone
// else since then is left in place. Clearing s_installed allows a later install.
void RemoveCarLiftingJack() {
  if (!s_installed) return;
  if (CarThink().notification == &JackNotification) CarThink().notification = s_otherNotification;
  if (CarThink().step == &JackThinkStep) CarThink().step = s_otherStep;
  s_otherStep = nullptr;
  if (CarUse().liftingJackAvailable == &JackAvailable) CarUse().liftingJackAvailable = nullptr;
  if (CarUse().castJackSpell == &CastJackSpell) CarUse().castJackSpell = nullptr;
  if (CarUse().liftWithJack == &Lift) CarUse().liftWithJack = nullptr;
  if (CarAiServices().isOverturned == &Overturned) CarAiServices().isOverturned = nullptr;
  if (CarAiServices().isBeingLifted == &BeingLifted) CarAiServices().isBeingLifted = nullptr;
  s_otherNotification = nullptr;
  s_installed = false;
}
