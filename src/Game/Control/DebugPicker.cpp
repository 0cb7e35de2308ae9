/*
 * Turns a mouse press into either a grabbed physics body or a picked render-model entity, then
 * moves that target each frame as the cursor moves. Pick casts the ray and fills one of m_grabbed
 * and m_picked; DragWithMouse reads it back and works from m_grabPoint, the world point last
 * reached. A dynamic body is moved only through its anchor and joint, while a kinematic body or a
 * bare entity is shifted directly. Release must run between two presses, because m_pressed blocks
 * a second Pick until it is cleared.
 */
#include "Game/Control/DebugPicker.h"

#include <BulletCollision/CollisionDispatch/btCollisionObject.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <cfloat>
#include <cmath>

#include "Core/Base/Assert.h"
#include "Core/Console/CVar.h"
#include "Core/Math/Finite.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Renderer/RenderModel.h"
#include "Engine/Physics/Constraints.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsQueries.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Physics/SolidDescs.h"
#include "Game/Entity/WorldBodyMaker.h"

// One heap block per grab, freed only by the body's destroy callback. If the picker lets go first,
// Forget nulls `picker` and the later callback just deletes the block; if the body dies first, the
// callback runs Release, which detaches the link, and then deletes it.
struct DebugPicker::Link {
  DebugPicker* picker = nullptr;
};

namespace {
// Both the engine's own flag and Bullet's have to agree that the body moves under simulation; a
// null object or one without a body counts as not dynamic.
bool IsDynamic(const RigidObject* o) {
  return o && o->body && !(o->flags & kObjectKinematic) && !o->body->isStaticOrKinematicObject();
}

Pose PoseOf(const RigidObject* o) { return FromBullet(o->motionState.world); }

// The ray casts leave the grabbed body and its anchor out.
struct SkipGrabbed final : QueryIgnoreFilter {
  const RigidObject* a = nullptr;
  const RigidObject* b = nullptr;
  bool Ignore(void* object) override { return object == a || object == b; }
};
}  // namespace

DebugPickerSettings ReadDebugPickerSettings() {
  DebugPickerSettings s;
  // A variable that is not registered leaves the struct's default in place.
  if (const CVar* v = CVar::Find("DebugPicker.Enable")) s.enabled = v->Int() != 0;
  if (const CVar* v = CVar::Find("DebugPicker.PickOnlyCollision")) s.pickOnlyCollision = v->Int() != 0;
  if (const CVar* v = CVar::Find("DebugPicker.PickByCMass")) s.pickByCenterOfMass = v->Int() != 0;
  if (const CVar* v = CVar::Find("DebugPicker.CMassYOffset")) s.centerOfMassYOffset = v->Float();
  if (const CVar* v = CVar::Find("DebugPicker.MaxPickDistance")) s.maxPickDistance = v->Float();
  return s;
}

DebugPicker::~DebugPicker() { Release(); }

bool DebugPicker::ScreenRay(const Camera& camera, f32 x, f32 y, f32 width, f32 height, Vec3& direction) {
  // Written as a negated comparison so that a NaN size is refused too, before the divisions below.
  if (!(width > 0.0f) || !(height > 0.0f)) return false;
  // Pixels become -1..1 with y turned upwards: on a 1920 × 1080 screen the point (1440, 270) gives
  // nx = 0.5 and ny = 0.5. The field of view is the vertical one, so only nx is widened by the
  // aspect.
  const f32 nx = 2.0f * x / width - 1.0f, ny = 1.0f - 2.0f * y / height;
  const f32 tanHalf = std::tan(camera.fov * 0.5f);
  direction = (camera.Forward() + camera.Right() * (nx * tanHalf * camera.aspect) + camera.TrueUp() * (ny * tanHalf))
                  .Normalized();
  return direction.LengthSq() > 0.0f;
}

bool DebugPicker::Pick(PhysicsWorld* world, const Camera& camera, f32 x, f32 y, f32 width, f32 height,
                       const DebugPickerSettings& settings) {
  if (!settings.enabled || m_pressed) return false;
  // Set before the ray is tried, so a press that hits nothing still counts as held and later calls
  // return false until Release.
  m_pressed = true;
  if (m_grabbed) return true;
  Vec3 direction;
  if (!ScreenRay(camera, x, y, width, height, direction)) return false;
  const Vec3 from = camera.position;
  const Vec3 to = from + direction * settings.maxPickDistance;
  QueryHit hit;
  auto* object = world ? PhysicsWorld::RayTestClosest(&hit, world, from, to, kPickMask, ~0u, nullptr) : nullptr;
  if (!object) {
    // Nothing solid on the ray: what shows only a model may be picked by it.
    if (settings.pickOnlyCollision || !PickRenderModel(from, direction, settings.maxPickDistance, m_picked, m_grabPoint))
      return false;
    m_world = world;
    return true;
  }
  // Only what moves can be carried: static objects stay where they are.
  if (!(IsDynamic(object) || (object->flags & kObjectKinematic))) return false;
  m_world = world;
  m_grabbed = object;
  // The direction has unit length, so the hit fraction scales straight to a distance: 0.25 of a
  // 100 unit ray is 25.
  m_grabDistance = settings.maxPickDistance * hit.fraction;
  m_grabPoint = hit.position;
  if (IsDynamic(object)) {
    // The anchor carries the body by a ball joint at the pivot; it touches nothing itself.
    const Pose bodyPose = PoseOf(object);
    Vec3 pivot = hit.position;
    if (settings.pickByCenterOfMass)
      pivot = bodyPose.position + bodyPose.rotation.Rotate(Vec3(0.0f, settings.centerOfMassYOffset, 0.0f));
    SolidDesc solid;
    solid.mass = object->GetMass() > 0.0f ? object->GetMass() : FLT_MAX;
    m_anchor = Physics::CreateSphereObject(world, kAnchorRadius, Pose{pivot, Quat::Identity()}, Vec3::One(), false,
                                           &solid, static_cast<i32>(kAnchorGroup), 0, Pose{});
    if (m_anchor) {
      SetBodyKinematic(m_anchor, true);
      // The flag is or-ed in to keep the collision flags the anchor already carries.
      m_anchor->body->setCollisionFlags(m_anchor->body->getCollisionFlags() |
                                        btCollisionObject::CF_NO_CONTACT_RESPONSE);
      // The same pivot in the body's frame. The anchor was created at the pivot, so both joint
      // ends coincide at first and the grab itself does not jerk the body.
      const Vec3 inBody = bodyPose.rotation.InverseRotate(pivot - bodyPose.position);
      m_joint = Physics::CreateBallJoint(m_anchor, object, Vec3(0.0f, 0.0f, 0.0f), inBody);
      // A sleeping body would not follow the joint until something else woke it.
      object->WakeUp();
    }
  }
  // Made for kinematic bodies as well, since they too may be destroyed while held.
  m_link = new Link{this};
  object->AddDestroyCallback(
      [](void* user) {
        Link* link = static_cast<Link*>(user);
        if (link->picker) link->picker->Release();
        delete link;
      },
      m_link);
  return true;
}

void DebugPicker::Forget() {
  if (m_link) m_link->picker = nullptr;  // the body's callback frees it
  m_link = nullptr;
  m_grabbed = nullptr;
  m_world = nullptr;
}

// Nothing is destroyed here, because the joint and anchor went with the world. Detaching the link
// in Forget also keeps a late body callback from calling Release on this picker.
void DebugPicker::Abandon() {
  m_joint = nullptr;
  m_anchor = nullptr;
  m_pressed = false;
  Forget();
}

void DebugPicker::Release() {
  // The joint goes first, while the anchor it is attached to still exists. Each pointer is nulled
  // afterwards, so calling Release again, or with nothing held, does no harm.
  if (m_joint) m_joint->Destroy();
  m_joint = nullptr;
  if (m_anchor) m_anchor->Destroy();
  m_anchor = nullptr;
  m_pressed = false;
  m_picked = kNoEntityHandle;
  Forget();
}

bool DebugPicker::PickRenderModel(const Vec3& origin, const Vec3& direction, f32 maxDistance, EntityHandle& picked,
                                  Vec3& point) {
  if (!(maxDistance > 0.0f) || !IsFinite(origin) || !IsFinite(direction)) return false;
  for (u32 i = 0; i < EntityIdTable::SlotCount(); ++i) {
    const EngineEntity* e = EntityIdTable::EntityAt(i);
    if (!e || e->IsRemoved() || e->Parent() || !e->m_renderModel) continue;
    const RigidObjectComponent* bodies = FindEngineComponent<RigidObjectComponent>(e);
    // Entities with bodies are left to the collision ray in Pick.
    if (bodies && bodies->HasBodies()) continue;
    if (!e->m_renderModel->RayTestPlaced(e->GetTransform(), origin, direction, maxDistance, &point)) continue;
    picked = e->Handle();
    return true;
  }
  return false;
}

void DebugPicker::RotateWithGamepad(f32 axis) {
  EngineEntity* e = EntityIdTable::Get(m_picked);
  if (!e || !std::isfinite(axis)) return;
  // A quaternion takes half the turn angle: an axis of 1 gives 0.005 here and a turn of 0.01 rad.
  // The turn is multiplied on the left to act about the world's vertical, and normalizing stops
  // rounding from building up over many frames.
  const f32 half = axis * 0.005f;
  Transform t = e->GetTransform();
  t.rotation = (Quat(0.0f, std::sin(half), 0.0f, std::cos(half)) * t.rotation).Normalized();
  e->SetTransform(t);
}

void DebugPicker::DragWithMouse(const Camera& camera, f32 x, f32 y, f32 width, f32 height) {
  // The picked entity may have been removed since the last frame; its handle then no longer
  // resolves and is dropped.
  if (m_picked != kNoEntityHandle && !EntityIdTable::Get(m_picked)) m_picked = kNoEntityHandle;
  if (!m_pressed || (!m_grabbed && m_picked == kNoEntityHandle)) return;
  PhysicsWorld* world = m_world;
  Vec3 direction;
  if (!ScreenRay(camera, x, y, width, height, direction)) return;
  const Vec3 from = camera.position;
  const Vec3 forward = camera.Forward();
  const f32 along = Dot(direction, forward);
  // A ray almost parallel to the plane would make the division below blow up.
  if (std::fabs(along) < 1e-6f) return;
  // Where the ray meets the plane through the grab point square to the view, unless something else
  // stands nearer on the ray.
  f32 distance = Dot(m_grabPoint - from, forward) / along;
  if (world && distance > 0.0f) {
    SkipGrabbed skip;
    skip.a = m_grabbed;
    skip.b = m_anchor;
    QueryHit hit;
    if (PhysicsWorld::RayTestClosest(&hit, world, from, from + direction * distance, kPickMask, ~0u, &skip))
      distance *= hit.fraction;
  }
  if (m_anchor) {
    // The carry distance only ever shrinks during a grab: from 20 a plane or obstacle at 12 pulls
    // it to 12, and a later 18 leaves it there.
    if (distance > 0.0f && distance < m_grabDistance) m_grabDistance = distance;
    const Vec3 at = from + direction * m_grabDistance;
    CORE_CHECK(IsFinite(at));
    m_anchor->MoveKinematic(Pose{at, Quat::Identity()});
    m_grabPoint = at;
    return;
  }
  if (!(distance > 0.0f)) return;
  const Vec3 target = from + direction * distance;
  CORE_CHECK(IsFinite(target));
  // The check at the top ensures that with no grabbed body the picked handle resolves, so the
  // branch after this one can rely on m_grabbed.
  if (EngineEntity* e = m_grabbed ? nullptr : EntityIdTable::Get(m_picked)) {
    // A model without bodies jumps along with the grab point.
    Transform t = e->GetTransform();
    t.position = t.position + (target - m_grabPoint);
    e->SetTransform(t);
  } else if (m_grabbed->flags & kObjectKinematic) {
    const Pose pose = PoseOf(m_grabbed);
    m_grabbed->MoveKinematic(Pose{pose.position + (target - m_grabPoint), pose.rotation});
  }
  // The next frame measures its shift from here; without this the same offset would be added again
  // on each call.
  m_grabPoint = target;
}
