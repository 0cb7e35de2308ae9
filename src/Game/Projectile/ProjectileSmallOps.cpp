/*
 * Closes a projectile's contact-ignore window by testing whether its body still touches the
 * ignored entity's, and builds an aim frame relative to an entity. The window update works on
 * state kept in the passed struct and is meant to run repeatedly until it drops the handle; the
 * frame is computed from its arguments alone.
 */
#include "Game/Projectile/ProjectileSmallOps.h"

#include <btBulletDynamicsCommon.h>

#include <cmath>

#include "Core/Math/Matrix4.h"
#include "Core/Math/Quat.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Physics/CollisionConfig.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsObjectInterface.h"
#include "Game/Projectile/Projectile.h"

namespace smallops {
RigidObject* MainBody(EngineEntity& e) {
  RigidObjectComponent* c = e.GetRigidObject();
  return c ? c->mainBody : nullptr;
}

struct AnyContact final : btCollisionWorld::ContactResultCallback {
  bool touching = false;
  btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper*, int, int, const btCollisionObjectWrapper*,
                           int, int) override {
    // Contact points can be reported at a positive distance, so only zero or penetration counts as
    // touching.
    if (cp.getDistance() <= 0.0f) touching = true;
    return 0;
  }
};

bool Touching(const RigidObject& a, const RigidObject& b) {
  const btCollisionObject* oa = a.CollisionObject();
  const btCollisionObject* ob = b.CollisionObject();
  if (!oa || !ob) return false;
  AnyContact c;
  Physics::ContactPairTest(oa, ob, c);
  return c.touching;
}
}  // namespace smallops

void OwnerContactIgnoreOps::Update(OwnerContactIgnore& w) {
  EngineEntity* ignored = w.ignored != kNoEntityHandle ? EntityIdTable::Get(w.ignored) : nullptr;
  if (!ignored || !w.projectile) return;
  RigidObject* mine = smallops::MainBody(*w.projectile);
  RigidObject* theirs = smallops::MainBody(*ignored);
  // An end time of 0 lets the check below close an active window in this same call. Without a body
  // of its own the projectile waits for the timer.
  if (mine && (!theirs || !smallops::Touching(*mine, *theirs))) w.endTime = 0.0;
  if (w.active && g_FrameTimer.gameTime >= w.endTime) {
    w.ignored = kNoEntityHandle;
    if (mine && theirs) {
      // Undone in both directions, as the exclusion is set per ordered pair.
      PhysicsObjectInterface::SetIgnoreCollision(mine, theirs, false);
      PhysicsObjectInterface::SetIgnoreCollision(theirs, mine, false);
    }
  }
}

bool MakeAimFrame(Transform& out, const Vec3& point, const EngineEntity& entity, bool useUp) {
  out = Transform::Identity();
  const Vec3 a = entity.GetTargetPoint();
  Vec3 y(0.0f, 1.0f, 0.0f, 0.0f);
  const Vec3 d = point - a;
  if (!useUp && (std::fabs(d.x) >= 0.001f || std::fabs(d.y) >= 0.001f || std::fabs(d.z) >= 0.001f)) y = d.Normalized();
  if (!y.IsValid() || std::fabs(y.LengthSq() - 1.0f) > 0.01f) return false;
  // This is (1,1,1) x y, which vanishes when y lies along that diagonal; the next line then uses
  // (0,1,0) x y instead.
  Vec3 x(y.z - y.y, y.x - y.z, y.y - y.x, 0.0f);
  if (x.LengthSq() < 1e-5f) x = Vec3(y.z, 0.0f, -y.x, 0.0f);
  x = x.LengthSq() > 1e-12f ? x.Normalized() : Vec3(0.0f, 0.0f, 0.0f, 0.0f);
  const Vec3 z = Cross(x, y);
  const Matrix4 m(Vec4(x.x, x.y, x.z, 0.0f), Vec4(y.x, y.y, y.z, 0.0f), Vec4(z.x, z.y, z.z, 0.0f),
                  Vec4(0.0f, 0.0f, 0.0f, 1.0f));
  Transform world;
  world.Set(a, Quat::FromMatrix(m).Normalized(), Vec3(1.0f, 1.0f, 1.0f, 0.0f));
  if (!world.position.IsValid() || !world.rotation.IsUnit()) return false;
  // Re-expresses the world frame relative to the entity; until here `out` stays identity.
  out = Transform::MultiplyInverse(world, entity.GetTransform());
  return true;
}
