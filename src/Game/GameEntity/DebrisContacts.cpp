/*
 * Lets nearby vehicles knock the pieces of the fade list aside.
 * AutoRemoveList::ResolveDebrisContacts picks the vehicles from the quality settings, bounds them
 * once, then tests a piece against a vehicle in rising order of cost: layer mask, boxes, exact
 * shapes. The plain functions at the top hold the arithmetic and touch no physics object; the pass
 * fills a DebrisContact for them and applies the DebrisResponse in the order impulse, wake-up,
 * shift out of the overlap, sound. Only the debris body is written, so a car keeps its motion. The
 * entry's nextImpactTime carries over from one pass to the next.
 */
#include "Game/GameEntity/DebrisContacts.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>

#include "Core/Containers/NameTable.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Physics/ObjectTests.h"
#include "Engine/Physics/PhysicsMaterial.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Game/Entity/GameMaterials.h"
#include "Game/Entity/GameModuleConsole.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/GameEntity/AutoRemoveList.h"
#include "Game/GameEntity/GameEntitySpawn.h"
#include "Game/GameEntity/ImpactSoundPool.h"

DebrisVehicles DebrisVehiclesFor(i32 shellsQuality, i32 debrisQuality) {
  const i32 q = std::max(shellsQuality, debrisQuality);
  if (q < 1) return DebrisVehicles::None;
  return q == 1 ? DebrisVehicles::LocalPlayer : DebrisVehicles::All;
}

DebrisResponse ResolveDebrisContact(const DebrisContact& c, f32 minRestitution) {
  DebrisResponse r;
  const Vec3 relative = c.carPointVelocity - c.debrisPointVelocity;
  const f32 vn = Dot(relative, c.normal);
  if (!(vn < 0.0f)) return r;  // separating, or a value that is not a number
  r.approaching = true;
  // The minimum is a floor on the product: 0.2 * 0.5 = 0.1 with a minimum of 0.3 gives 0.3.
  const f32 e = std::max(c.restitution * c.materialFactor, minRestitution);
  const f32 inverseMasses = c.carInverseMass + c.debrisInverseMass;
  // The normal points at the car and vn is negative, so the impulse points away from the car. With
  // vn = -10, e = 0.5, a car inverse mass of 0 and a debris inverse mass of 0.1 it is -50 along
  // the normal, which changes the debris speed by -5. Debris with inverse mass 0 gets no impulse.
  if (c.debrisInverseMass != 0.0f && inverseMasses > 0.0f) r.impulse = c.normal * (vn * e / inverseMasses);
  if (c.distance < 0.0f) r.correction = c.normal * c.distance;
  // Uses the whole relative speed, sliding included, not just the part along the normal: 10 gives
  // 0.3, and from 33 up it stays at 0.99.
  r.soundStrength = std::min(std::max(relative.Length() * 0.03f, 0.0f), 0.99f);
  return r;
}

// The wait restarts even when the answer is no, so a piece dragged along by a car stays quiet
// until contact has ceased for the whole spell. Contacts at 1.0, 1.1 and 1.25 play only the first:
// the limit moves to 1.2, 1.3, then 1.45.
bool TakeDebrisSoundTurn(f64& nextImpactTime, f64 now) {
  const bool play = now >= nextImpactTime;
  nextImpactTime = now + kDebrisQuietSeconds;
  return play;
}

// ---- the pass over the fade list ----

namespace {

constexpr u32 kPassiveDebrisGroup = 5;
constexpr u32 kThrownDebrisGroup = 6;

btVector3 B(const Vec3& v) { return btVector3(v.x, v.y, v.z); }
Vec3 V(const btVector3& v) { return Vec3(v.x(), v.y(), v.z()); }

// A car's collision shape bounded in the world under its body transform.
struct VehicleBox {
  RigidObject* body;
  btVector3 lo, hi;
};

// Leaves lo and hi unset when it returns false, so test the result before reading them.
bool WorldBounds(const RigidObject* o, btVector3& lo, btVector3& hi) {
  const btCollisionObject* co = o && !o->IsDestroyed() ? o->CollisionObject() : nullptr;
  if (!co || !co->getCollisionShape()) return false;
  co->getCollisionShape()->getAabb(co->getWorldTransform(), lo, hi);
  return true;
}

RigidObject* MainBodyOf(EngineEntity* entity) {
  if (!entity || !entity->HasComponent(RigidObjectComponent::s_typeId)) return nullptr;
  RigidObject* body = entity->GetRigidObject()->mainBody;
  return body && !body->IsDestroyed() ? body : nullptr;
}

struct VehicleBoxes {
  VehicleBox boxes[kMaxDebrisVehicles];
  u32 count = 0;

  void Add(EngineEntity* car) {
    if (count >= kMaxDebrisVehicles || !car || car->IsRemoved()) return;
    RigidObject* body = MainBodyOf(car);
    // The bounds go into the next slot, which is claimed only when count rises; a car that fails
    // here leaves the slot to the one after it.
    VehicleBox& box = boxes[count];
    if (!body || !WorldBounds(body, box.lo, box.hi)) return;
    box.body = body;
    ++count;
  }
};

void CollectVehicles(const EntityWorld* world, DebrisVehicles which, VehicleBoxes& out) {
  const GameplayHooks& hooks = Gameplay();
  if (which == DebrisVehicles::All && hooks.forEachCar && hooks.carPushesDebris) {
    hooks.forEachCar(
        world,
        [](EngineEntity* car, void* context) {
          auto& boxes = *static_cast<VehicleBoxes*>(context);
          if (Gameplay().carPushesDebris(car)) boxes.Add(car);
          return boxes.count < kMaxDebrisVehicles;
        },
        &out);
  }
  // Reached for All as well: when no car was collected the local player's car still counts, and
  // carPushesDebris is not asked about it.
  if (out.count > 0 || !hooks.localPlayerSlot || !hooks.playerEntity) return;
  const i32 slot = hooks.localPlayerSlot();
  EngineEntity* player = slot >= 0 ? hooks.playerEntity(slot) : nullptr;
  if (player && player->World() == world && hooks.isCar && hooks.isCar(player)) out.Add(player);
}

bool BoxesOverlap(const btVector3& aLo, const btVector3& aHi, const btVector3& bLo, const btVector3& bHi) {
  return aLo.x() <= bHi.x() && bLo.x() <= aHi.x() && aLo.y() <= bHi.y() && bLo.y() <= aHi.y() && aLo.z() <= bHi.z() &&
         bLo.z() <= aHi.z();
}

// A kinematic body with the moving flag is Dynamic, so its velocity is read, but not Simulated, so
// as debris it takes no impulse.
bool Dynamic(const RigidObject* o) { return o->body && (o->flags & kObjectMoving); }
bool Simulated(const RigidObject* o) { return Dynamic(o) && !(o->flags & kObjectKinematic); }

// A body's velocity at a world point; zero for a body that does not move.
Vec3 PointVelocity(const RigidObject* o, const btVector3& point) {
  if (!Dynamic(o)) return Vec3(0, 0, 0);
  // Bullet expects the offset from the centre of mass here, not a world point; through it the spin
  // adds to the linear velocity.
  return V(o->body->getVelocityInLocalPoint(point - o->body->getCenterOfMassPosition()));
}

// The debris material's own restitution scales the contact's; a shape without a game material keeps it.
f32 MaterialFactor(const Material* material) {
  return material && material->gameMaterialIndex >= 0 ? material->restitution : 1.0f;
}

u32 CarSoundOf(const GameMaterialManager* materials, const Material* material) {
  if (!materials || !material || material->gameMaterialIndex < 0) return 0;
  const u32 index = static_cast<u32>(material->gameMaterialIndex);
  return index < materials->Count() ? materials->At(index).NameOf("shell_car_collision_sound") : 0;
}

// Moves the body by `shift` in the world, its rotation made unit again.
void ShiftBody(RigidObject* o, const Vec3& shift) {
  const btCollisionObject* co = o->CollisionObject();
  // The collision object's transform includes the motion state's offset; the inverse takes it out
  // again to get the pose that SetPhysicsPose expects.
  Pose pose = FromBullet(co->getWorldTransform() * o->motionState.offset.inverse());
  pose.position = pose.position + shift;
  pose.rotation = pose.rotation.Normalized();
  o->SetPhysicsPose(pose, false);
}

}  // namespace

void AutoRemoveList::ResolveDebrisContacts(const EntityWorld* world, ImpactSoundPool& sounds,
                                           const GameMaterialManager* materials) {
  const DebrisVehicles which = DebrisVehiclesFor(cl_shellsQuality.Int(), cl_debrisQuality.Int());
  if (which == DebrisVehicles::None || m_entries.Empty()) return;
  VehicleBoxes vehicles;
  CollectVehicles(world, which, vehicles);
  if (vehicles.count == 0) return;
  const f64 now = g_FrameTimer.gameTime;

  for (Entry& entry : m_entries) {
    EngineEntity* entity = EntityIdTable::Get(entry.entity);
    RigidObject* debris = MainBodyOf(entity);
    // A body here also proves that entity is not null, which the rest of the loop relies on.
    if (!debris || (debris->secondaryFlags & kSecondaryPassiveDebris)) continue;
    const u32 group = debris->Group();
    // Other groups are passed over, among them CrackingEntity::kDebrisCollisionGroup (7).
    if (group != kPassiveDebrisGroup && group != kThrownDebrisGroup) continue;
    btCollisionObject* debrisObject = debris->CollisionObject();
    for (u32 v = 0; v < vehicles.count; ++v) {
      RigidObject* car = vehicles.boxes[v].body;
      btVector3 lo, hi;
      // The debris bounds are taken anew for each vehicle because ShiftBody may have moved the
      // piece for the one before; the vehicles' boxes hold for the whole pass.
      if (!(car->layerMask & entity->m_layerMask) || !WorldBounds(debris, lo, hi) ||
          !BoxesOverlap(vehicles.boxes[v].lo, vehicles.boxes[v].hi, lo, hi))
        continue;
      const btCollisionObject* carObject = car->CollisionObject();
      QueryHit hit;  // normal from the debris to the car, point on the debris
      if (!Physics::ClosestShapeContact(hit, carObject->getWorldTransform(), carObject->getCollisionShape(),
                                        debrisObject->getWorldTransform(), debrisObject->getCollisionShape()))
        continue;
      const btVector3 point = B(hit.position);
      DebrisContact contact;
      contact.normal = hit.normal;
      contact.distance = hit.fraction;
      contact.carPointVelocity = PointVelocity(car, point);
      contact.debrisPointVelocity = PointVelocity(debris, point);
      contact.restitution = carObject->getRestitution() * debrisObject->getRestitution();
      contact.materialFactor = MaterialFactor(hit.material);
      contact.carInverseMass = Dynamic(car) ? car->body->getInvMass() : 0.0f;
      // Zero for debris that is not simulated, which may have no body at all; the test before
      // applyImpulse depends on this.
      contact.debrisInverseMass = Simulated(debris) ? debris->body->getInvMass() : 0.0f;
      const DebrisResponse r = ResolveDebrisContact(contact, m_debrisMinRestitution);
      if (!r.approaching) continue;

      if (contact.debrisInverseMass != 0.0f)
        debris->body->applyImpulse(B(r.impulse), point - debris->body->getCenterOfMassPosition());
      // The library keeps a body that never sleeps or is out of the simulation as it is.
      debrisObject->setActivationState(ACTIVE_TAG);
      // Without the reset a piece that had rested long enough could fall asleep again at once.
      debrisObject->setDeactivationTime(0.0f);
      if (contact.distance < 0.0f) {
        ShiftBody(debris, r.correction);
        if (Simulated(debris)) {
          const btVector3 n = B(contact.normal);
          const btVector3 velocity = debris->body->getLinearVelocity();
          const btScalar into = velocity.dot(n);
          // Removes what still heads into the car after the impulse and keeps the sliding part:
          // with normal (1, 0, 0), a velocity of (3, 0, 2) becomes (0, 0, 2). Otherwise the next
          // step could carry the piece back into the overlap just undone.
          if (into > 0.0f) debris->body->setLinearVelocity(velocity - n * into);
        }
      }
      // The turn is taken before the name lookup, so a material without a sound starts the quiet
      // spell too. The time belongs to the entry, not to the pair: a second car touching the piece
      // in this pass makes no sound.
      if (TakeDebrisSoundTurn(entry.nextImpactTime, now)) {
        const u32 sound = CarSoundOf(materials, hit.material);
        const char* text = sound ? NameTable::GetText(sound) : nullptr;
        if (text && text[0]) {
          char name[kSoundVariantNameMax + 1];
          MakeSoundVariantName(text, UsesPlayerVariant(*entity), name);
          sounds.Report(entity->m_layerMask, NameTable::Intern(StringView(name)), hit.position, r.soundStrength);
        }
      }
    }
  }
}
