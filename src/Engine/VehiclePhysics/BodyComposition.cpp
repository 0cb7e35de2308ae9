// The car's body as a compound of convex hulls and point masses: adding and removing a part's hulls,
// the point masses of parts without a hull, and the recomputation of mass, centre of mass and
// principal frame after every change, which re-expresses everything the vehicle keeps in the body
// frame. Last, the static loads of the wheels: the least-norm support reactions of the body standing
// on its wheels. Main thread, outside a world step.
#include <btBulletDynamicsCommon.h>

#include <cfloat>
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Memory/TempMemory.h"
#include "Engine/Physics/CollisionModel.h"
#include "Engine/Physics/PhysicsMaterial.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/VehiclePhysics/ConvexHullData.h"
#include "Engine/VehiclePhysics/VehiclePhysics.h"
#include "Engine/VehiclePhysics/VehicleContactQuery.h"
#include "Engine/VehiclePhysics/VehicleHover.h"
#include "Engine/VehiclePhysics/VehicleLeg.h"
#include "Engine/VehiclePhysics/VehicleVerticalLeg.h"
#include "Engine/VehiclePhysics/VehiclePropeller.h"
#include "Engine/VehiclePhysics/VehicleTrack.h"
#include "Engine/VehiclePhysics/VehicleWheel.h"

namespace {
// Set by AddCollisionHull only; the other ways of adding a hull keep the margin that BuildShape
// gives.
constexpr f32 kHullMargin = 0.04f;
constexpr int kDiagonaliseSteps = 20;
constexpr f32 kDiagonaliseThreshold = 1e-5f;

// Null when the body has no shape or a shape that is not a compound. AddChild and
// RemoveCollisionChild use the result unchecked, so their callers must know that the compound
// exists.
btCompoundShape* Compound(btRigidBody* body) {
  btCollisionShape* shape = body->getCollisionShape();
  return shape && shape->isCompound() ? static_cast<btCompoundShape*>(shape) : nullptr;
}
}  // namespace

// ---- composition ----

bool VehiclePhysics::AddCollisionHull(const btVector3* points, u32 count, f32 mass, i32 partId, i32 subId,
                                      const Material* material) {
  btCompoundShape* compound = Compound(m_rigidBody);
  // The test is written as !(mass >= 0) so that NaN is refused too. Zero is allowed: such a hull
  // collides but adds no weight.
  if (!compound || !points || count == 0 || !(mass >= 0.0f) || !std::isfinite(mass)) {
    CORE_LOG(LOG_ERROR, "VehiclePhysics::AddCollisionHull: part %d: %u points of mass %g refused", partId, count,
             static_cast<double>(mass));
    return false;
  }
  // The average of the points becomes the hull's origin, and with it the place where
  // RecomputeMassProperties counts the hull's mass. Points at x = 1 and x = 3 give a centre of 2
  // and are stored as -1 and 1.
  btVector3 centre(0, 0, 0);
  for (u32 i = 0; i < count; ++i) centre += points[i];
  centre /= static_cast<f32>(count);
  ConvexHullData data;
  data.AddPoints(points, count, btTransform(btMatrix3x3::getIdentity(), -centre), static_cast<u32>(partId), mass);
  btConvexHullShape* hull = data.BuildShape();
  hull->setMargin(kHullMargin);
  hull->setLocalScaling(compound->getLocalScaling());
  Physics::SetShapeMaterial(hull, material ? material : Physics::DefaultMaterial());
  // Car coordinates into the body frame.
  const btTransform child = CentreOfMassFrame().inverse() * btTransform(btMatrix3x3::getIdentity(), centre);
  compound->addChildShape(child, hull);
  // Record i must describe compound child i: RecomputeMassProperties and RemoveCollisionChild use
  // one index for both lists. A child and its record are therefore appended together.
  VehiclePartMass record;
  record.massShare = mass;
  record.childShape = hull;
  record.partId = partId;
  record.subId = subId;
  partMasses.PushBack(record);
  return true;
}

// Unlike a hull, a point mass of zero is refused. The position is kept in the body frame, so
// RecomputeMassProperties has to move it whenever that frame changes. The body's own mass does not
// change until that call, which holds for added hulls as well.
void VehiclePhysics::AddPointMass(const btVector3& carPoint, f32 mass, i32 partId) {
  if (!(mass > 0.0f) || !std::isfinite(mass)) {
    CORE_LOG(LOG_ERROR, "VehiclePhysics::AddPointMass: part %d: mass %g refused", partId, static_cast<double>(mass));
    return;
  }
  m_pointMasses.PushBack(VehiclePointMass{CentreOfMassFrame().invXform(carPoint), mass, partId});
}

void VehiclePhysics::RemoveCollisionChild(u32 index) {
  btCompoundShape* compound = Compound(m_rigidBody);
  // Fetched before the removal, because afterwards the index belongs to another child. The
  // compound does not delete its children, so the shape is deleted here.
  btCollisionShape* shape = compound->getChildShape(static_cast<int>(index));
  // The library moves its last child into the freed place, as the records do.
  compound->removeChildShapeByIndex(static_cast<int>(index));
  delete shape;
  const u32 last = partMasses.Size() - 1;
  // With four children, removing index 1 brings child 3 and record 3 to index 1. The order of the
  // children is not kept, so an index held from before a removal may be stale.
  if (index != last) partMasses[index] = partMasses[last];
  partMasses.PopBack();
}

// Removes the hulls only. The part's point masses go through RemovePointMassesById, and the body's
// mass follows at the next RecomputeMassProperties.
void VehiclePhysics::RemoveCollisionPartsById(i32 partId) {
  for (u32 i = 0; i < partMasses.Size();) {
    if (partMasses[i].partId == partId) {
      RemoveCollisionChild(i);  // the moved record is examined next
    } else {
      ++i;
    }
  }
}

void VehiclePhysics::RemoveCollisionPartsByIdPair(i32 partId, i32 subId) {
  for (u32 i = 0; i < partMasses.Size();) {
    if (partMasses[i].partId == partId && partMasses[i].subId == subId) {
      RemoveCollisionChild(i);
    } else {
      ++i;
    }
  }
}

// Read from right to left: the entry's own placement within the part, the part's placement on the
// car, then car coordinates into the body frame. The hull's record must not be null.
btTransform VehiclePhysics::EntryToBody(const btTransform& partFrame, const VehiclePartHull& hull) const {
  const CollisionShapeRecord& r = *hull.record;
  const btTransform entry(btQuaternion(r.m_rotation.x, r.m_rotation.y, r.m_rotation.z, r.m_rotation.w),
                          btVector3(r.m_position.x, r.m_position.y, r.m_position.z));
  return CentreOfMassFrame().inverse() * partFrame * entry;
}

// Takes over the shape, which RemoveCollisionChild later deletes, so it must come from new. The
// child transform is already in the body frame.
void VehiclePhysics::AddChild(btCollisionShape* shape, const btTransform& child, f32 mass, i32 partId, i32 subId,
                              const Material* material) {
  btCompoundShape* compound = Compound(m_rigidBody);
  Physics::SetShapeMaterial(shape, material ? material : Physics::DefaultMaterial());
  compound->addChildShape(child, shape);
  VehiclePartMass record;
  record.massShare = mass;
  record.childShape = shape;
  record.partId = partId;
  record.subId = subId;
  partMasses.PushBack(record);
}

bool VehiclePhysics::AddCollisionPart(ConvexHullData& hull, const Material* material, u32) {
  btCompoundShape* compound = Compound(m_rigidBody);
  if (!compound || hull.points.Empty()) return false;
  btVector3 centre(0, 0, 0);
  // A hull without mass keeps its points and the car's origin as its centre, which avoids a
  // division by zero. Otherwise a moment of 100 with a mass of 40 puts the centre at 2.5. The
  // caller's points are shifted in place, so the same hull must not be passed in twice.
  if (hull.mass > 0.0f) {
    centre = hull.massMoment / hull.mass;
    for (btVector3& p : hull.points) p -= centre;
  }
  btConvexHullShape* shape = hull.BuildShape();
  if (!shape) return false;
  // The scaling stretches only the shape's points, which are now relative to the centre. The
  // centre is therefore multiplied by the same scaling below: 2 at a scaling of 1.5 becomes 3.
  shape->setLocalScaling(compound->getLocalScaling());
  // Car coordinates into the body frame, its principal rotation included.
  const btTransform child =
      CentreOfMassFrame().inverse() * btTransform(btMatrix3x3::getIdentity(), centre * compound->getLocalScaling());
  // A hull gathered from several parts is recorded under the first part's id alone, or -1 when it
  // lists none, so only that id finds it for removal.
  AddChild(shape, child, hull.mass, hull.partIds.Empty() ? -1 : static_cast<i32>(hull.partIds[0]), -2, material);
  return true;
}

bool VehiclePhysics::AddCollisionParts(const btTransform& partFrame, const btVector3& scale,
                                       const VehiclePartHull* hulls, u32 count, f32 mass, const Material* material,
                                       i32 partId, i32 subId, u32 mode) {
  btCompoundShape* compound = Compound(m_rigidBody);
  if (!compound || !(mass >= 0.0f) || !std::isfinite(mass)) {
    CORE_LOG(LOG_ERROR, "VehiclePhysics::AddCollisionParts: part %d: mass %g refused", partId,
             static_cast<double>(mass));
    return false;
  }
  // The first pass only counts the entries that have no shape of their own. A single entry that is
  // not a convex hull with geometry sets the count back to zero, and the whole part then falls
  // through to the point mass below.
  u32 collected = 0;
  bool unusable = false;
  for (u32 i = 0; i < count; ++i) {
    if (hulls[i].shape) continue;
    if (!hulls[i].record || hulls[i].record->m_type != kCollisionConvexHull ||
        !hulls[i].record->m_params.m_hull.m_geometry) {
      unusable = true;
      break;
    }
    ++collected;
  }
  if (unusable) collected = 0;
  if (collected > 0) {
    // A mass of 30 over three counted hulls gives 10 each. Hulls that mode 3 leaves out still
    // count in the divisor, so their share is not added to this body.
    const f32 share = mass / static_cast<f32>(collected);
    for (u32 i = 0; i < count; ++i) {
      if (hulls[i].shape || (mode == 3 && (hulls[i].flags & kPartHullSecondBody))) continue;
      ConvexHullData data;
      data.AddEntry(*hulls[i].record, btTransform::getIdentity(), static_cast<u32>(partId), share);
      btConvexHullShape* shape = data.BuildShape();
      if (!shape) continue;
      shape->setLocalScaling(scale);
      AddChild(shape, EntryToBody(partFrame, hulls[i]), share, partId, subId, material);
    }
    return true;
  }
  // With no hull to carry it, the mass sits at the origin of the part's frame, so the car's weight
  // still includes the part.
  if (mass != 0.0f) {
    m_pointMasses.PushBack(VehiclePointMass{CentreOfMassFrame().invXform(partFrame.getOrigin()), mass, partId});
  }
  // False here means that entries were given but none became a child, although the mass may have
  // been added. A part with no entries at all counts as a success.
  return count == 0;
}

bool VehiclePhysics::AssignPartsToBodies(ConvexHullData& first, ConvexHullData& second, const btTransform& partFrame,
                                         const VehiclePartHull* hulls, u32 count, f32 mass, i32 partId,
                                         u32 mode) const {
  u32 collected = 0;
  for (u32 i = 0; i < count; ++i) {
    if (hulls[i].shape) continue;
    // Checked for the whole part before anything is added, so this refusal leaves both hulls as
    // they were.
    if (!hulls[i].record || hulls[i].record->m_type != kCollisionConvexHull) return false;
    ++collected;
  }
  if (collected == 0) return true;
  const f32 share = mass / static_cast<f32>(collected);
  // Chooses the hull that an entry goes to. Mode 1 sends everything to the second; mode 2 sends
  // flagged entries to the second and the rest to the first; mode 3 drops flagged entries and
  // sends the rest to the first; other modes use the first for everything. Entries with a shape of
  // their own are skipped in every mode.
  auto target = [&](u32 i) -> ConvexHullData* {
    const bool flagged = (hulls[i].flags & kPartHullSecondBody) != 0;
    if (hulls[i].shape || (mode == 3 && flagged)) return nullptr;
    return mode == 1 ? &second : (mode == 2 && flagged ? &second : &first);
  };
  // Each hull's lists grow once for all the part's entries, not a doubling at a time.
  u32 points[2] = {}, entries[2] = {};
  for (u32 i = 0; i < count; ++i)
    if (const ConvexHullData* into = target(i)) {
      const u32 k = into == &first ? 0 : 1;
      const CollisionHullGeometry* geometry = hulls[i].record->m_params.m_hull.m_geometry;
      points[k] += geometry ? geometry->m_vertexCount : 0;
      ++entries[k];
    }
  if (entries[0]) first.RoomFor(points[0], entries[0]);
  if (entries[1]) second.RoomFor(points[1], entries[1]);
  for (u32 i = 0; i < count; ++i) {
    ConvexHullData* into = target(i);
    if (!into) continue;
    // Multiplying by CentreOfMassFrame cancels the inverse inside EntryToBody, so the points are
    // gathered in car coordinates, which AddCollisionPart expects. A failure here returns with the
    // earlier entries already in the hulls.
    if (!into->AddEntry(*hulls[i].record, CentreOfMassFrame() * EntryToBody(partFrame, hulls[i]),
                       static_cast<u32>(partId), share))
      return false;
  }
  return true;
}

f32 VehiclePhysics::ComputePartBoxVolume(const btVector3& startMin, const btVector3& startMax, f32 volume,
                                         const btTransform& partFrame, const VehiclePartHull* hulls, u32 count) const {
  // Grows the starting box around every entry and returns the space left in it after the entries'
  // accumulated volume and the passed volume. A box of 2 by 1 by 3 with 2.5 accumulated and 1
  // passed in leaves 2.5. Entries are placed in the body frame, so the starting box must be in
  // that frame too. An entry without a record, or one that cannot be measured, makes the result 0.
  btVector3 mn = startMin, mx = startMax;
  f32 accumulated = 0.0f;
  for (u32 i = 0; i < count; ++i) {
    if (!hulls[i].record) return 0.0f;
    if (!ConvexHullData::GrowBoxByEntry(*hulls[i].record, EntryToBody(partFrame, hulls[i]), accumulated, mn, mx))
      return 0.0f;
  }
  const btVector3 e = mx - mn;
  return e.x() * e.y() * e.z() - (accumulated + volume);
}

namespace bodycomposition_detail {
// The sphere query's points reported by the part that owns each child.
class PartsNearPoint final : public CompoundSphereResult {
 public:
  // Holds references to the compound, the records and the world transform, so it must not outlive
  // the query that it is built for.
  PartsNearPoint(const btCompoundShape& compound, const Vector<VehiclePartMass>& parts, const btTransform& world,
                 PartNearPointFn callback, void* context)
      : m_compound(compound), m_parts(parts), m_world(world), m_callback(callback), m_context(context) {}
  void addContactPoint(int childIndex, const btVector3& pointOnChild, const btVector3& normal,
                       btScalar distance) override {
    // Finds the owner by shape pointer rather than by index; a child without a record is passed
    // over silently. The point takes the full world transform, the normal only its rotation.
    const btCollisionShape* shape = m_compound.getChildShape(childIndex);
    for (const VehiclePartMass& m : m_parts) {
      if (m.childShape != shape) continue;
      m_callback(m_context, m.partId, m_world * pointOnChild, m_world.getBasis() * normal, distance);
      return;
    }
  }

 private:
  const btCompoundShape& m_compound;
  const Vector<VehiclePartMass>& m_parts;
  const btTransform& m_world;
  PartNearPointFn m_callback;
  void* m_context;
};
}  // namespace bodycomposition_detail

void VehiclePhysics::QueryPartsNearPoint(const btVector3& bodyPoint, f32 radius, PartNearPointFn callback,
                                         void* context) const {
  const btCompoundShape* compound = Compound(m_rigidBody);
  if (!compound || !callback) return;
  CompoundSphere sphere;
  sphere.centre = bodyPoint;
  // A radius of zero, a negative one or NaN becomes 0.005, so a query for a bare point can still
  // touch something.
  sphere.radius = radius > 0.0f ? radius : 0.005f;
  const btTransform& world = m_rigidBody->getCenterOfMassTransform();
  bodycomposition_detail::PartsNearPoint found(*compound, partMasses, world, callback, context);
  const btDbvt* tree = compound->getDynamicAabbTree();
  CompoundSphereQuery(*compound, tree ? tree->m_root : nullptr, sphere, found);
}

u32 VehiclePhysics::RemovePointMassesById(i32 partId) {
  // Moves the kept masses to the front in their old order and then cuts the tail. The result is
  // the number that remain, not the number removed: five masses with two of this part return 3.
  u32 kept = 0;
  for (u32 i = 0; i < m_pointMasses.Size(); ++i)
    if (m_pointMasses[i].partId != partId) m_pointMasses[kept++] = m_pointMasses[i];
  while (m_pointMasses.Size() > kept) m_pointMasses.PopBack();
  return kept;
}

// ---- mass properties ----

bool VehiclePhysics::RecomputeMassProperties(f32 massScale) {
  // Every refusal comes before the first write, so a false result leaves the body as it was.
  btCompoundShape* compound = Compound(m_rigidBody);
  if (!compound || (partMasses.Empty() && m_pointMasses.Empty())) return false;
  if (!(massScale > 0.0f) || !std::isfinite(massScale)) {
    CORE_LOG(LOG_ERROR, "VehiclePhysics::RecomputeMassProperties: mass scale %g refused; the body keeps its mass",
             static_cast<double>(massScale));
    return false;
  }
  f32 total = 0.0f;
  btVector3 moment(0, 0, 0);
  for (u32 i = 0; i < partMasses.Size(); ++i) {
    total += partMasses[i].massShare;
    moment += partMasses[i].massShare * compound->getChildTransform(static_cast<int>(i)).getOrigin();
  }
  for (const VehiclePointMass& p : m_pointMasses) {
    total += p.mass;
    moment += p.mass * p.position;
  }
  // Reached, for example, when every hull was added with a mass of zero; the division below would
  // then have no meaning.
  if (!(total > 0.0f) || !std::isfinite(total)) {
    CORE_LOG(LOG_ERROR, "VehiclePhysics::RecomputeMassProperties: total mass %g refused; the body keeps its mass",
             static_cast<double>(total));
    return false;
  }
  // Still in the old body frame. A mass of 100 at z = 0 and one of 50 at z = 3 give 150 / 150, a
  // centre at z = 1.
  const btVector3 centre = moment / total;
  // Each child's own inertia turned into the body frame, plus its own mass at its distance (the
  // parallel-axis term takes the child's mass, not the mass scale).
  btMatrix3x3 tensor(0, 0, 0, 0, 0, 0, 0, 0, 0);
  // Adds the inertia of a point at offset d from the centre. A mass of 2 at (0, 0, 3) adds 18
  // about x and y and nothing about z, the axis it lies on.
  auto addPoint = [&tensor](f32 m, const btVector3& d) {
    const f32 d2 = d.length2();
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) tensor[r][c] += m * ((r == c ? d2 : 0.0f) - d[r] * d[c]);
  };
  for (u32 i = 0; i < partMasses.Size(); ++i) {
    const btTransform& t = compound->getChildTransform(static_cast<int>(i));
    btVector3 own;
    compound->getChildShape(static_cast<int>(i))->calculateLocalInertia(partMasses[i].massShare, own);
    // The library gives a shape's inertia as three values on the shape's own axes. Turning that
    // diagonal by the child's rotation on both sides expresses it on the body's axes, where the
    // children can be summed.
    const btMatrix3x3 diag(own.x(), 0, 0, 0, own.y(), 0, 0, 0, own.z());
    const btMatrix3x3 turned = t.getBasis() * diag * t.getBasis().transpose();
    for (int r = 0; r < 3; ++r) tensor[r] += turned[r];
    addPoint(partMasses[i].massShare, t.getOrigin() - centre);
  }
  for (const VehiclePointMass& p : m_pointMasses) addPoint(p.mass, p.position - centre);
  btMatrix3x3 rotation;
  // A rigid body stores only three inertia values, so its axes must be the principal ones. The
  // diagonal receives those values, and the rotation maps the principal axes back to the old body
  // axes.
  tensor.diagonalize(rotation, kDiagonaliseThreshold, kDiagonaliseSteps);
  const btVector3 principal(tensor[0][0], tensor[1][1], tensor[2][2]);

  // The adjustment is given along the car's right, up and forward, so it needs these directions as
  // they are in the old body frame. They are turned into the new frame only further down.
  const btVector3 shift =
      centreOfMassShift.x() * m_localRight + centreOfMassShift.y() * m_localUp + centreOfMassShift.z() * m_localForward;
  const btTransform frame(rotation, centre + shift);
  const btTransform toFrame = frame.inverse();
  // The frame maps new body coordinates to old ones. The body's transform is multiplied by it and
  // everything attached by its inverse, so nothing moves in the world: a centre 1 further along z
  // moves the body's origin by 1 and lowers each child's z by 1.
  m_rigidBody->setCenterOfMassTransform(m_rigidBody->getCenterOfMassTransform() * frame);
  body->motionState.offset = body->motionState.offset * frame;
  // The scale applies to mass and inertia alike but not to the stored shares, so it does not build
  // up over repeated calls. A total of 150 at a scale of 1.2 gives 180.
  m_rigidBody->setMassProps(total * massScale, principal * massScale);
  // Passing false puts off the bounds, which are then recalculated once for all children after the
  // loop.
  for (int i = 0; i < compound->getNumChildShapes(); ++i)
    compound->updateChildTransform(i, toFrame * compound->getChildTransform(i), false);
  compound->recalculateLocalAabb();
  for (VehiclePointMass& p : m_pointMasses) p.position = toFrame * p.position;
  for (VehicleWheel* w : m_wheels) {
    w->m_localMount = toFrame * w->m_localMount;
    w->m_localCentre = toFrame * w->m_localCentre;
  }
  for (VehicleTrack* t : m_tracks)
    for (u32 i = 0; i < t->GetRollerCount(); ++i) t->m_localPoint[i] = toFrame * t->m_localPoint[i];
  for (VehicleHover* h : m_hovers)
    for (u32 i = 0; i < h->GetJetCount(); ++i) h->Jet(i).localPoint = toFrame * h->Jet(i).localPoint;
  // Legs and propellers are set again from their car-coordinates points, which a change of the
  // body frame leaves alone. The wheels, rollers and jets above have their body-frame points
  // transformed directly.
  for (VehicleLeg* l : m_legs) {
    l->SetMountPoint(l->GetMountInCar());
    l->SetFootPoint(l->GetFootInCar());
    l->SetStepCentre(l->GetStepCentreInCar());
  }
  for (VehicleVerticalLeg* l : m_verticalLegs) {
    l->SetMountPoint(l->GetMountInCar());
    l->SetFootPoint(l->GetFootInCar());
  }
  m_walkerControllerDirty = true;
  for (VehiclePropeller* p : m_propellers) p->SetMountPoint(p->GetPointInCar());
  for (VehiclePropellerGroup* g : m_propellerGroups) g->SetCentre(g->GetCentreInCar());
  // Directions take only the rotation, never the shift of the origin; for a rotation the transpose
  // is the inverse.
  const btMatrix3x3 back = rotation.transpose();
  m_localRight = back * m_localRight;
  m_localUp = back * m_localUp;
  m_localForward = back * m_localForward;
  m_rigidBody->updateInertiaTensor();
  // Without this, the jump of the centre of mass would look like motion to the interpolation
  // between steps.
  m_rigidBody->setInterpolationWorldTransform(m_rigidBody->getWorldTransform());
  // Only a body that is in a world has a broadphase handle; its bounds there are refreshed at once
  // instead of at the next step.
  if (m_rigidBody->getBroadphaseHandle()) world->Dynamics()->updateSingleAabb(m_rigidBody);
  runningGearChanged = true;
  m_weightDistributionDirty = true;
  // Comes last because the loads depend on the new mass and centre of mass.
  UpdateStaticLoads();
  return true;
}

// ---- scale ----

bool VehiclePhysics::ScaleBody(const btVector3& newScale, const char* who) {
  // Each component must be finite and at least 0.0001 in size, because the next change of scale
  // divides by it. Negative values pass.
  auto usable = [](f32 c) { return std::isfinite(c) && std::fabs(c) >= 1e-4f; };
  if (!usable(newScale.x()) || !usable(newScale.y()) || !usable(newScale.z())) {
    CORE_LOG(LOG_ERROR, "VehiclePhysics::%s: scale (%g, %g, %g) refused; (%g, %g, %g) stays", who,
             static_cast<double>(newScale.x()), static_cast<double>(newScale.y()), static_cast<double>(newScale.z()),
             static_cast<double>(scale.x()), static_cast<double>(scale.y()), static_cast<double>(scale.z()));
    return false;
  }
  // Only the ratio to the current scale is applied: going from 1.5 to 3 doubles the distances. The
  // member still holds the old scale here. Both callers compute the same ratio after this call, so
  // they must not store the new scale before they have used it.
  const btVector3 k = newScale / scale;
  btTransform& offset = body->motionState.offset;
  offset.setOrigin(offset.getOrigin() * k);
  // The centre of mass moves with the scaled offset while the car's own world transform stays, so
  // the car grows or shrinks about its origin.
  m_rigidBody->setCenterOfMassTransform(body->motionState.world * offset);
  if (btCompoundShape* compound = Compound(m_rigidBody)) compound->setLocalScaling(newScale);
  // The compound's scaling moves its children, but the point masses are kept outside it and have
  // to be scaled by hand.
  for (VehiclePointMass& p : m_pointMasses) p.position *= k;
  return true;
}

bool VehiclePhysics::SetScaleKeepingMass(const btVector3& newScale) {
  if (!ScaleBody(newScale, "SetScaleKeepingMass")) return false;
  const btVector3 k = newScale / scale;
  // The mass stays; the body-frame points follow their car-coordinates twins, which scale with the car.
  for (VehicleWheel* w : m_wheels) {
    // A mount at x = 0.8 moves to 1.2 when the scale goes from 1 to 1.5.
    w->SetMountPoint(w->m_mountInCar * k);
    w->SetCentrePoint(w->m_centreInCar * k);
  }
  for (VehicleTrack* t : m_tracks)
    for (u32 i = 0; i < t->GetRollerCount(); ++i) t->SetPointPosition(i, t->m_pointInCar[i] * k);
  for (VehicleHover* h : m_hovers)
    for (u32 i = 0; i < h->GetJetCount(); ++i) h->SetJetPoint(i, h->Jet(i).pointInCar * k);
  for (VehicleLeg* l : m_legs) {
    l->SetMountPoint(l->GetMountInCar() * k);
    l->SetFootPoint(l->GetFootInCar() * k);
    l->SetStepCentre(l->GetStepCentreInCar() * k);
  }
  for (VehicleVerticalLeg* l : m_verticalLegs) {
    l->SetMountPoint(l->GetMountInCar() * k);
    l->SetFootPoint(l->GetFootInCar() * k);
  }
  for (VehiclePropeller* p : m_propellers) p->SetMountPoint(p->GetPointInCar() * k);
  for (VehiclePropellerGroup* g : m_propellerGroups) g->SetCentre(g->GetCentreInCar() * k);
  scale = newScale;
  body->scale = Vec3(newScale.x(), newScale.y(), newScale.z());
  runningGearChanged = true;
  return true;
}

bool VehiclePhysics::SetScale(const btVector3& newScale, f32 massScale) {
  if (!ScaleBody(newScale, "SetScale")) return false;
  const btVector3 k = newScale / scale;
  // Done before the running gear is placed, so the points below are set against the final body
  // frame. The result is not used: if the mass scale is refused, the body keeps its mass and the
  // change of scale still goes through.
  RecomputeMassProperties(massScale);
  // The wheels stay where they sit on the car: their car-coordinates points scale with it.
  for (VehicleWheel* w : m_wheels) {
    w->SetMountPoint(w->m_mountInCar * k);
    w->SetCentrePoint(w->m_centreInCar * k);
    // Receives the absolute scale, whereas the points above take the ratio to the old one.
    w->SetScale(newScale);
  }
  for (VehicleTrack* t : m_tracks) {
    for (u32 i = 0; i < t->GetRollerCount(); ++i) t->SetPointPosition(i, t->m_pointInCar[i] * k);
    t->SetScale(newScale);
  }
  for (VehicleHover* h : m_hovers) {
    for (u32 i = 0; i < h->GetJetCount(); ++i) h->SetJetPoint(i, h->Jet(i).pointInCar * k);
    h->SetScale(newScale);
  }
  for (VehicleLeg* l : m_legs) {
    l->SetMountPoint(l->GetMountInCar() * k);
    l->SetFootPoint(l->GetFootInCar() * k);
    l->SetStepCentre(l->GetStepCentreInCar() * k);
    l->SetScale(newScale);
  }
  for (VehicleVerticalLeg* l : m_verticalLegs) {
    l->SetMountPoint(l->GetMountInCar() * k);
    l->SetFootPoint(l->GetFootInCar() * k);
    l->SetScale(newScale);
  }
  for (VehiclePropeller* p : m_propellers) {
    p->SetMountPoint(p->GetPointInCar() * k);
    p->SetScale(newScale);
  }
  for (VehiclePropellerGroup* g : m_propellerGroups) {
    g->SetCentre(g->GetCentreInCar() * k);
    g->SetScale(newScale);
  }
  scale = newScale;
  body->scale = Vec3(newScale.x(), newScale.y(), newScale.z());
  runningGearChanged = true;
  return true;
}

// ---- static loads ----

void ComputeReactions(const Vector<btVector3>& points, const btVector3& centreOfMass, f32 mass, f32 gravity,
                      Vector<f32>& reactions) {
  // Solves for support forces that carry the weight and balance its moments along x and z. More
  // than three wheels leave many solutions, and the least-norm one is the transpose of A times y,
  // where M y = b. For wheels at x = ±1 and z = ±2, a mass of 1000 and gravity 10, a central load
  // gives 2500 each. With the centre at z = 0.5 the two wheels at z = 2 take 3125 and the others
  // 1875.
  const u32 n = points.Size();
  const f32 w = mass * gravity;
  const f32 b[3] = {w, w * centreOfMass.z(), w * centreOfMass.x()};
  // A = [1; z; x] per point (3 x n); M = A Aᵀ.
  f32 m[3][3] = {};
  for (u32 i = 0; i < n; ++i) {
    const f32 col[3] = {1.0f, points[i][1], points[i][0]};
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) m[r][c] += col[r] * col[c];
  }
  const f32 det = m[0][0] * (m[2][2] * m[1][1] - m[1][2] * m[2][1]) -
                  m[0][1] * (m[2][2] * m[1][0] - m[1][2] * m[2][0]) + m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  // The matrix is singular with fewer than three points or with all points on one line. The
  // negated test also catches NaN. The list stays as it was passed in, and the caller takes an
  // empty list as the sign of failure.
  if (!(std::fabs(static_cast<f64>(det)) >= 1e-10)) {
    CORE_LOG(LOG_INFO, "[ComputeReactions]: Singular matrix AA^T - solution is impossible.");
    return;
  }
  const f32 inv[3][3] = {
      {(m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det, (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det,
       (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det},
      {(m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det, (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det,
       (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det},
      {(m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det, (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det,
       (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det},
  };
  f32 y[3];
  for (int r = 0; r < 3; ++r) y[r] = inv[r][0] * b[0] + inv[r][1] * b[1] + inv[r][2] * b[2];
  reactions.Resize(n, 0.0f);
  // The points carry x in slot 0 and z in slot 1, which matches the order of the rows in A.
  for (u32 i = 0; i < n; ++i) reactions[i] = y[0] + points[i][1] * y[1] + points[i][0] * y[2];
}

void VehiclePhysics::UpdateStaticLoads() {
  // An empty wheel list also clears the flag, so wheels added later get no loads here until it is
  // set again.
  if (m_wheels.Empty() || !staticLoadsEnabled) {
    staticLoadsEnabled = false;
    return;
  }
  // The two lists below take their memory from this scope, so they must not be kept beyond it.
  TempMemoryScope scope;
  Vector<btVector3> points(TempMemoryScope::Allocator());
  points.Reserve(m_wheels.Size());
  for (const VehicleWheel* w : m_wheels) {
    const btVector3& p = w->m_mountInCar;
    // Swaps y and z, because ComputeReactions reads z from slot 1: a mount at (0.8, 0.3, 1.4) is
    // passed as (0.8, 1.4, 0.3). The centre is read by axis name and is not swapped.
    points.PushBack(btVector3(p.x(), p.z(), p.y()));
  }
  const btVector3 centre = body->body ? CentreOfMassFrame().getOrigin() : btVector3(0, 0, 0);
  const btVector3 g = m_rigidBody->getGravity();
  Vector<f32> reactions(TempMemoryScope::Allocator());
  ComputeReactions(points, centre, Mass(), g.length(), reactions);
  if (!reactions.Empty()) {
    // A force can come out negative when the centre of mass lies outside the wheels; its size is
    // what is stored.
    for (u32 i = 0; i < m_wheels.Size(); ++i) m_wheels[i]->m_staticLoad = std::fabs(reactions[i]);
    return;
  }
  // Fallback for a wheel layout without a solution: each wheel takes its load share of the weight.
  // With gravity (0, -10, 0), a mass of 1000 and a share of 0.25 the load is 2500. Only the
  // downward part of gravity counts here, while the solution above uses its full length.
  const f32 down = g.dot(btVector3(0, -1, 0));
  for (VehicleWheel* w : m_wheels) w->m_staticLoad = Mass() * down * w->m_loadShare;
}
