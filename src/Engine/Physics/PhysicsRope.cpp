// Soft-body ropes: the build over the library's rope helper, the coil step and the node store.
#include "Engine/Physics/PhysicsRope.h"

#include <algorithm>
#include <cmath>

#include <BulletDynamics/ConstraintSolver/btTypedConstraint.h>
#include <BulletSoftBody/btSoftBody.h>
#include <BulletSoftBody/btSoftBodyHelpers.h>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Engine/Physics/PhysicsMaterial.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsWorld.h"

namespace Physics {
namespace {
constexpr int kSolverIterations = 20;
constexpr f32 kRopeMargin = 0.1f;
constexpr int kClusterRigid = 0x0002;
constexpr int kClusterSoft = 0x0020;

bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
btVector3 Bt(const Vec3& v) { return btVector3(v.x, v.y, v.z); }
Vec3 FromBt(const btVector3& v) { return Vec3(v.x(), v.y(), v.z()); }
}  // namespace

Rope* Rope::Create(PhysicsWorld* world, const RopeDesc& d) {
  // Both ends need a node, hence at least two. A missing target is allowed, but the source must
  // have a body, since the first node is anchored to it.
  if (!world || !d.source || !d.source->body || d.nodeCount < 2 || !Finite(d.sourceAnchor) || !Finite(d.targetAnchor) ||
      !std::isfinite(d.totalMass) || d.totalMass <= 0.0f) {
    CORE_LOG(LOG_ERROR, "Physics::Rope::Create: %u nodes, mass %g or anchors refused; no rope made", d.nodeCount,
             static_cast<double>(d.totalMass));
    return nullptr;
  }
  // The library adds the two end nodes to the count it is given: 10 nodes are asked for as 8 and
  // come with 9 links. The last argument, 0, fixes neither end, as the anchors below hold them.
  btSoftBody* soft = btSoftBodyHelpers::CreateRope(world->Dynamics()->getWorldInfo(), Bt(d.sourceAnchor),
                                                   Bt(d.targetAnchor), static_cast<int>(d.nodeCount) - 2, 0);
  // Adds to the library's default collision flags rather than replacing them.
  soft->m_cfg.collisions |= kClusterRigid | kClusterSoft;
  soft->m_cfg.viterations = kSolverIterations;
  soft->m_cfg.piterations = kSolverIterations;
  soft->m_cfg.diterations = kSolverIterations;
  soft->getCollisionShape()->setMargin(kRopeMargin);
  SetShapeMaterial(soft->getCollisionShape(), DefaultMaterial());
  const int last = soft->m_nodes.size() - 1;
  // Anchors are stored in the body's own frame, so the world point goes through the inverse of its
  // transform. The true turns off collision between the rope and the body it hangs on.
  soft->appendAnchor(0, d.source->body, d.source->body->getWorldTransform().inverse() * Bt(d.sourceAnchor), true);
  // Without a target body the last node is tied to the library's fixed body, whose frame is the
  // world's, so the anchor point is passed unchanged.
  if (d.target && d.target->body)
    soft->appendAnchor(last, d.target->body, d.target->body->getWorldTransform().inverse() * Bt(d.targetAnchor), true);
  else
    soft->appendAnchor(last, &btTypedConstraint::getFixedBody(), Bt(d.targetAnchor), true);
  soft->setTotalMass(d.totalMass);

  // Soft-body nodes carry world positions, so the object's own poses stay at identity.
  RigidObject* object = AllocRigidObject(Pose{Vec3::Zero(), Quat::Identity()}, Pose{Vec3::Zero(), Quat::Identity()},
                                         d.group, d.layerMask);
  object->owner = d.owner;
  object->softBody = soft;
  soft->setUserPointer(object);
  world->AddObject(object);

  Rope* rope = new Rope();
  rope->m_object = object;
  rope->m_source = d.source;
  rope->m_target = d.target && d.target->body ? d.target : nullptr;
  const u32 n = static_cast<u32>(soft->m_nodes.size());
  rope->m_display.Resize(n);
  rope->m_previous.Resize(n);
  rope->m_current.Resize(n);
  for (u32 i = 0; i < n; ++i)
    rope->m_display[i] = rope->m_previous[i] = rope->m_current[i] = FromBt(soft->m_nodes[static_cast<int>(i)].m_x);
  rope->m_initialRest.Resize(static_cast<u32>(soft->m_links.size()));
  // CoilStep scales these built lengths afresh each time, so rounding errors do not add up over
  // many steps.
  for (int i = 0; i < soft->m_links.size(); ++i) rope->m_initialRest[static_cast<u32>(i)] = soft->m_links[i].m_rl;
  rope->m_initialLength = (d.targetAnchor - d.sourceAnchor).Length();
  return rope;
}

void Rope::Destroy() {
  if (m_object) m_object->Destroy();
  m_object = nullptr;
  delete this;
}

// 0 gives the previous stored positions and 1 the current ones; x is not clamped.
void Rope::Interpolate(f32 x) {
  for (u32 i = 0; i < m_display.Size(); ++i) m_display[i] = m_current[i] * x + m_previous[i] * (1.0f - x);
}

// Call once after each step. A second call without a step in between makes both stores equal, and
// Interpolate then shows no motion.
void Rope::StoreNodePositions() {
  const btSoftBody* soft = m_object ? m_object->softBody : nullptr;
  if (!soft) return;
  for (u32 i = 0; i < m_current.Size(); ++i) {
    m_previous[i] = m_current[i];
    m_current[i] = FromBt(soft->m_nodes[static_cast<int>(i)].m_x);
  }
}

void Rope::SetParameters(f32 coilSpeed, f32 minAbsoluteLength, f32 maxRelativeStretch, f32 maxAbsoluteStretch) {
  m_coilSpeed = coilSpeed;
  m_minAbsoluteLength = minAbsoluteLength;
  m_maxRelativeStretch = maxRelativeStretch;
  m_maxAbsoluteStretch = maxAbsoluteStretch;
}

f32 Rope::RestLength() const { return std::max(m_initialLength - m_coiled, 0.0f); }

Vec3 Rope::NodePosition(u32 i) const {
  const btSoftBody* soft = m_object ? m_object->softBody : nullptr;
  return soft && i < static_cast<u32>(soft->m_nodes.size()) ? FromBt(soft->m_nodes[static_cast<int>(i)].m_x) : Vec3();
}

// The straight line between the end nodes, not the length along the rope.
f32 Rope::EndDistance() const {
  const btSoftBody* soft = m_object ? m_object->softBody : nullptr;
  if (!soft || soft->m_nodes.size() < 2) return 0.0f;
  return (soft->m_nodes[0].m_x - soft->m_nodes[soft->m_nodes.size() - 1].m_x).length();
}

// Shortens the rope by scaling its links. Take a built length of 10, 2.4 coiled, ends 8 apart and
// an allowed stretch of 0.5: the rest length is 7.6, and 8 - 0.95 * 7.6 = 0.78 exceeds 0.5, so
// coiling pauses until the ends come closer.
void Rope::CoilStep(f32 dt) {
  btSoftBody* soft = m_object ? m_object->softBody : nullptr;
  if (!soft || m_initialLength <= 0.0f) return;
  const f32 l0 = m_initialLength;
  const f32 rest = RestLength();
  const f32 d = EndDistance();
  const f32 allowed = std::min(rest * m_maxRelativeStretch, m_maxAbsoluteStretch);
  const f32 step = d - 0.95f * rest > allowed ? 0.0f : m_coilSpeed * dt;
  // Takes up slack at once, whatever the coil speed: the rest length is cut to at most 95% of the
  // end distance. With a built length of 10 and ends 6 apart, at least 4.3 is coiled.
  m_coiled = std::max(m_coiled + step, l0 - 0.95f * d);
  // Applied last, so this limit beats the slack rule. Without a set minimum, the rope keeps 1 unit
  // or a tenth of its length, whichever is more: 20 coils up to 18, 5 up to 4, and 0.5 not at all.
  const f32 upper =
      m_minAbsoluteLength > 0.0f ? std::max(l0 - m_minAbsoluteLength, 0.0f) : std::min(std::max(l0 - 1.0f, 0.0f), 0.9f * l0);
  m_coiled = std::min(m_coiled, upper);
  // The floor keeps link lengths above zero when nearly everything is coiled.
  const f32 k = std::max(1.0f - m_coiled / l0, 0.001f);
  if (k != m_linkScale) {
    for (int i = 0; i < soft->m_links.size(); ++i) {
      btSoftBody::Link& link = soft->m_links[i];
      link.m_rl = m_initialRest[static_cast<u32>(i)] * k;
      // The library's position solver reads this cached square, not m_rl, so the two must change
      // together.
      link.m_c1 = link.m_rl * link.m_rl;
    }
    m_linkScale = k;
  }
  // A sleeping soft body is not solved, so new link lengths would not move it.
  if (!soft->isActive()) soft->activate(true);
}

// Takes world points and moves the anchors within their bodies; the bodies stay the same. An
// anchor on node 0 is the source end, any other the target end.
void Rope::SetAnchorPoints(const Vec3& source, const Vec3& target) {
  btSoftBody* soft = m_object ? m_object->softBody : nullptr;
  if (!soft || !Finite(source) || !Finite(target)) return;
  for (int i = 0; i < soft->m_anchors.size(); ++i) {
    btSoftBody::Anchor& a = soft->m_anchors[i];
    const bool first = a.m_node == &soft->m_nodes[0];
    const Vec3& world = first ? source : target;
    a.m_local = a.m_body->getWorldTransform().inverse() * Bt(world);
  }
}

// A plain mean over the nodes, not weighted by mass.
Vec3 Rope::AverageNodeVelocity() const {
  const btSoftBody* soft = m_object ? m_object->softBody : nullptr;
  if (!soft || soft->m_nodes.size() == 0) return Vec3();
  btVector3 sum(0, 0, 0);
  for (int i = 0; i < soft->m_nodes.size(); ++i) sum += soft->m_nodes[i].m_v;
  return FromBt(sum / static_cast<btScalar>(soft->m_nodes.size()));
}

}  // namespace Physics
