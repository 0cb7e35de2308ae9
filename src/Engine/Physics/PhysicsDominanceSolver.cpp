#include "Engine/Physics/PhysicsDominanceSolver.h"

#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include "Core/Base/Assert.h"
#include "Engine/Physics/PhysicsObject.h"

namespace {

// The library's own rows (the fastest the processor has), used whenever both shares are 1.
btSingleConstraintRowSolver s_generic = nullptr;
btSingleConstraintRowSolver s_lowerLimit = nullptr;
btSingleConstraintRowSolver s_split = nullptr;

// The solve in progress (one at a time, on the stepping thread): its solver bodies, the dominance
// group of each (kNoGroup for the fixed body) and the table, copied at setup so that a row reads two
// bytes beside each other instead of two bodies of the library.
constexpr u8 kNoGroup = 0xFF;
const btSolverBody* s_bodies = nullptr;
const u8* s_groups = nullptr;
DominanceTable s_table;

// Shares of a row; false when both are 1.
bool Shares(const btSolverBody& a, const btSolverBody& b, btScalar& fa, btScalar& fb) {
  const u8 ga = s_groups[&a - s_bodies], gb = s_groups[&b - s_bodies];
  if (ga == kNoGroup || gb == kNoGroup) return false;
  fa = s_table.Pushes(ga, gb) ? 1.0f : 0.0f;
  fb = s_table.Pushes(gb, ga) ? 1.0f : 0.0f;
  return fa != 1.0f || fb != 1.0f;
}

// The velocity the row sees along its normals, from the delta velocities (solve) or the push and turn
// velocities (split penetration).
template <bool kPush>
btScalar RelativeDelta(btSolverBody& a, btSolverBody& b, const btSolverConstraint& c) {
  const btVector3& la = kPush ? a.internalGetPushVelocity() : a.internalGetDeltaLinearVelocity();
  const btVector3& wa = kPush ? a.internalGetTurnVelocity() : a.internalGetDeltaAngularVelocity();
  const btVector3& lb = kPush ? b.internalGetPushVelocity() : b.internalGetDeltaLinearVelocity();
  const btVector3& wb = kPush ? b.internalGetTurnVelocity() : b.internalGetDeltaAngularVelocity();
  const btScalar v1 = c.m_contactNormal1.dot(la) + c.m_relpos1CrossNormal.dot(wa);
  const btScalar v2 = c.m_contactNormal2.dot(lb) + c.m_relpos2CrossNormal.dot(wb);
  return v1 * c.m_jacDiagABInv + v2 * c.m_jacDiagABInv;
}

// The library's row step with each body's velocity change scaled by its share; the accumulated impulse
// is the library's.
template <bool kUpper, bool kPush>
btScalar SharedRow(btSolverBody& a, btSolverBody& b, const btSolverConstraint& c, btScalar fa, btScalar fb) {
  auto& applied = kPush ? c.m_appliedPushImpulse : c.m_appliedImpulse;
  btScalar delta = (kPush ? c.m_rhsPenetration : c.m_rhs) - btScalar(applied) * c.m_cfm - RelativeDelta<kPush>(a, b, c);
  const btScalar sum = btScalar(applied) + delta;
  if (sum < c.m_lowerLimit) {
    delta = c.m_lowerLimit - applied;
    applied = c.m_lowerLimit;
  } else if (kUpper && sum > c.m_upperLimit) {
    delta = c.m_upperLimit - applied;
    applied = c.m_upperLimit;
  } else {
    applied = sum;
  }
  if (kPush) {
    a.internalApplyPushImpulse(c.m_contactNormal1 * a.internalGetInvMass(), c.m_angularComponentA, delta * fa);
    b.internalApplyPushImpulse(c.m_contactNormal2 * b.internalGetInvMass(), c.m_angularComponentB, delta * fb);
  } else {
    a.internalApplyImpulse(c.m_contactNormal1 * a.internalGetInvMass(), c.m_angularComponentA, delta * fa);
    b.internalApplyImpulse(c.m_contactNormal2 * b.internalGetInvMass(), c.m_angularComponentB, delta * fb);
  }
  return delta * (1.0f / c.m_jacDiagABInv);
}

template <bool kUpper>
btScalar DominanceRow(btSolverBody& a, btSolverBody& b, const btSolverConstraint& c) {
  btScalar fa, fb;
  if (!Shares(a, b, fa, fb)) return (kUpper ? s_generic : s_lowerLimit)(a, b, c);
  return SharedRow<kUpper, false>(a, b, c, fa, fb);
}

btScalar DominanceSplit(btSolverBody& a, btSolverBody& b, const btSolverConstraint& c) {
  btScalar fa, fb;
  if (!Shares(a, b, fa, fb)) return s_split(a, b, c);
  if (!c.m_rhsPenetration) return 0.0f;
  return SharedRow<false, true>(a, b, c, fa, fb);
}

bool Dominated(const btCollisionObject* a, const btCollisionObject* b) {
  const btRigidBody* ra = btRigidBody::upcast(a);
  const btRigidBody* rb = btRigidBody::upcast(b);
  if (!ra || !rb || ra->isStaticObject() || rb->isStaticObject()) return false;
  const DominanceTable& t = Physics::Dominance();
  const u32 ga = Physics::DominanceGroup(a), gb = Physics::DominanceGroup(b);
  return !t.Pushes(ga, gb) || !t.Pushes(gb, ga);
}

// The library sizes its scratch pools to exactly what each solve needs, so every island larger than
// any before reallocates them: they grow by doubling here instead, ahead of the library's own sizing.
template <class Pool>
void ReserveDoubling(Pool& pool, int needed) {
  if (pool.capacity() >= needed) return;
  int capacity = pool.capacity() < 16 ? 16 : pool.capacity();
  while (capacity < needed) capacity *= 2;
  pool.reserve(capacity);
}

template <class Pool>
void ReserveAtLeast(Pool& pool, int needed) {
  if (pool.capacity() < needed) pool.reserve(needed);
}

// A resting manifold holds one to four points: two on average over a heap of bodies.
constexpr int kPointsPerManifold = 2;
// The library's rolling and spinning rows: at most three per manifold.
constexpr int kRollingRowsPerManifold = 3;

}  // namespace

PhysicsDominanceSolver::PhysicsDominanceSolver() { InstallRows(true); }

void PhysicsDominanceSolver::KeepRoomFor(int bodies, int manifolds) {
  // One solver body per body plus the shared fixed one; the rows as a setup counts them (below).
  ReserveAtLeast(m_tmpSolverBodyPool, bodies + 1);
  if (m_groups.Capacity() < static_cast<u32>(bodies + 1)) m_groups.Reserve(static_cast<u32>(bodies + 1));
  const int points = manifolds * kPointsPerManifold;
  ReserveAtLeast(m_tmpSolverContactConstraintPool, points);
  ReserveAtLeast(m_orderTmpConstraintPool, points);
  ReserveAtLeast(m_tmpSolverContactFrictionConstraintPool, 2 * points);
  ReserveAtLeast(m_orderFrictionConstraintPool, 2 * points);
  ReserveAtLeast(m_tmpSolverContactRollingFrictionConstraintPool, kRollingRowsPerManifold * manifolds);
}

void PhysicsDominanceSolver::KeepRoomForJoints(int joints) {
  ReserveAtLeast(m_tmpConstraintSizesPool, joints);
  ReserveAtLeast(m_tmpSolverNonContactConstraintPool, joints * m_rowsPerJoint);
  ReserveAtLeast(m_orderNonContactConstraintPool, joints * m_rowsPerJoint);
}

// The library picks its rows again whenever the solver mode's SIMD bit changes (during the setup of a
// solve), so the dominance rows go back in after every setup, taking the library's choice as theirs.
void PhysicsDominanceSolver::InstallRows(bool dominance) {
  if (m_resolveSingleConstraintRowGeneric != &DominanceRow<true>) s_generic = m_resolveSingleConstraintRowGeneric;
  if (m_resolveSingleConstraintRowLowerLimit != &DominanceRow<false>)
    s_lowerLimit = m_resolveSingleConstraintRowLowerLimit;
  if (m_resolveSplitPenetrationImpulse != &DominanceSplit) s_split = m_resolveSplitPenetrationImpulse;
  m_resolveSingleConstraintRowGeneric = dominance ? &DominanceRow<true> : s_generic;
  m_resolveSingleConstraintRowLowerLimit = dominance ? &DominanceRow<false> : s_lowerLimit;
  m_resolveSplitPenetrationImpulse = dominance ? &DominanceSplit : s_split;
}

btScalar PhysicsDominanceSolver::solveGroupCacheFriendlySetup(btCollisionObject** bodies, int numBodies,
                                                              btPersistentManifold** manifolds, int numManifolds,
                                                              btTypedConstraint** constraints, int numConstraints,
                                                              const btContactSolverInfo& info,
                                                              btIDebugDraw* debugDrawer) {
  // An island where every body is in group 0 and group 0 pushes group 0 solves with the library's rows.
  bool dominance = (Physics::Dominance().words[0] & 1u) == 0;
  for (int i = 0; i < numBodies && !dominance; ++i) dominance = Physics::DominanceGroup(bodies[i]) != 0;
  // A dominated pair must not push the dominant body through last step's impulses either.
  for (int m = 0; dominance && m < numManifolds; ++m) {
    btPersistentManifold* manifold = manifolds[m];
    if (!Dominated(manifold->getBody0(), manifold->getBody1())) continue;
    for (int k = 0; k < manifold->getNumContacts(); ++k) {
      btManifoldPoint& p = manifold->getContactPoint(k);
      p.m_appliedImpulse = 0;
      p.m_appliedImpulseLateral1 = 0;
      p.m_appliedImpulseLateral2 = 0;
    }
  }
  ReserveDoubling(m_tmpSolverBodyPool, numBodies + 1);
  ReserveDoubling(m_tmpConstraintSizesPool, numConstraints);
  // Contact rows: at most one per manifold point, with up to two friction rows each; the library sizes
  // the rows' order lists to the exact count, which would take a new block at every new high.
  int points = 0;
  for (int m = 0; m < numManifolds; ++m) points += manifolds[m]->getNumContacts();
  ReserveDoubling(m_tmpSolverContactConstraintPool, points);
  ReserveDoubling(m_orderTmpConstraintPool, points);
  ReserveDoubling(m_tmpSolverContactFrictionConstraintPool, 2 * points);
  ReserveDoubling(m_orderFrictionConstraintPool, 2 * points);
  ReserveDoubling(m_tmpSolverContactRollingFrictionConstraintPool, kRollingRowsPerManifold * numManifolds);
  // The joints' rows are counted inside the library's setup: room by the most rows a joint has had.
  ReserveDoubling(m_tmpSolverNonContactConstraintPool, numConstraints * m_rowsPerJoint);
  ReserveDoubling(m_orderNonContactConstraintPool, numConstraints * m_rowsPerJoint);
  const btScalar result = btSequentialImpulseConstraintSolver::solveGroupCacheFriendlySetup(
      bodies, numBodies, manifolds, numManifolds, constraints, numConstraints, info, debugDrawer);
  if (numConstraints > 0) {
    const int rows = m_tmpSolverNonContactConstraintPool.size();
    while (m_rowsPerJoint * numConstraints < rows) ++m_rowsPerJoint;
  }
  if (dominance) {
    // Static bodies share the solver's fixed body, which has no body of its own.
    const int n = m_tmpSolverBodyPool.size();
    m_groups.Resize(static_cast<u32>(n));
    for (int i = 0; i < n; ++i) {
      const btRigidBody* body = m_tmpSolverBodyPool[i].m_originalBody;
      m_groups[static_cast<u32>(i)] = body ? static_cast<u8>(Physics::DominanceGroup(body)) : kNoGroup;
    }
    s_bodies = n ? &m_tmpSolverBodyPool[0] : nullptr;
    s_groups = m_groups.Data();
    s_table = Physics::Dominance();
  }
  InstallRows(dominance);
  return result;
}

namespace Physics {

void SetDominanceGroup(RigidObject* object, u32 group) {
  CORE_CHECK(group < kDominanceGroupCount);
  if (btCollisionObject* co = object->CollisionObject()) co->setUserIndex3(static_cast<int>(group));
}

u32 DominanceGroup(const btCollisionObject* object) {
  if (!object) return 0;
  const int g = object->getUserIndex3();
  return g > 0 ? static_cast<u32>(g) & 31u : 0u;
}

}  // namespace Physics
