// The contact solver of a PhysicsWorld: the library's sequential-impulse solver with dominance. Each
// body's share of a row's velocity change is 1 when bit (other body's group) of the dominance table's
// word of its own group is set, else 0; rows with a side that has no body of its own (static, the
// fixed body) keep both shares. The accumulated impulse of a row is the library's either way, and a
// dominated pair starts its contacts without warm-start impulses.
//
// The dominance group (0-31) of a body is the collision object's third user index, 0 at creation.
// Solves run one at a time (main thread, inside a step).
#pragma once
#include <BulletDynamics/ConstraintSolver/btSequentialImpulseConstraintSolver.h>

#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"

struct RigidObject;

class PhysicsDominanceSolver final : public btSequentialImpulseConstraintSolver {
 public:
  PhysicsDominanceSolver();

  // Room in the solve's pools for `bodies` bodies with `manifolds` touching pairs (the world's room for
  // its most bodies): a later solve within it takes no heap block for its rows. Only capacity.
  void KeepRoomFor(int bodies, int manifolds);
  // As much for the rows of `joints` joints, by the most rows a joint has had.
  void KeepRoomForJoints(int joints);

 protected:
  btScalar solveGroupCacheFriendlySetup(btCollisionObject** bodies, int numBodies, btPersistentManifold** manifolds,
                                        int numManifolds, btTypedConstraint** constraints, int numConstraints,
                                        const btContactSolverInfo& info, btIDebugDraw* debugDrawer) override;

 private:
  // The dominance rows, or the library's own where no body of the island needs them.
  void InstallRows(bool dominance);

  Vector<u8> m_groups;  // per solver body of the solve in progress
  int m_rowsPerJoint = 6;  // the most rows per joint a solve has had, for the row pool's room
};

namespace Physics {
void SetDominanceGroup(RigidObject* object, u32 group);
u32 DominanceGroup(const btCollisionObject* object);
}  // namespace Physics
