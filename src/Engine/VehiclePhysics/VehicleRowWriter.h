// Writes a vehicle's solver rows into the physics library's row block, never past the count the
// vehicle gave in getInfo1: the library sized its buffer from that count, so a row beyond it would
// overrun memory. A refused row is logged (an ERROR once per process) and dropped; a row that was
// counted but not written stays as the library set it up (zero Jacobians: inert).
//
// Rows act on body A (the chassis) only. Used inside the world step, on the solver's thread.
#pragma once
#include <BulletDynamics/ConstraintSolver/btTypedConstraint.h>

#include "Core/Base/Types.h"

class VehicleRowWriter {
 public:
  VehicleRowWriter(btTypedConstraint::btConstraintInfo2* info, u32 capacity, const btVector3& centreOfMass)
      : m_info(info), m_capacity(capacity), m_centre(centreOfMass) {}

  f32 Fps() const { return m_info->fps; }
  f32 Erp() const { return m_info->erp; }
  const btVector3& CentreOfMass() const { return m_centre; }

  // A row along unit `axis` applied at world `point`; the angular part is (point - centre) x axis.
  // Returns false when the row was refused.
  bool AtPoint(const btVector3& axis, const btVector3& point, f32 error, f32 lower, f32 upper);
  bool AtPoint(const btVector3& axis, const btVector3& point, f32 error, f32 cfm, f32 lower, f32 upper);
  // As AtPoint, the angular part scaled by `angularScale`.
  bool AtPointScaled(const btVector3& axis, const btVector3& point, f32 error, f32 cfm, f32 lower, f32 upper,
                     f32 angularScale);
  // A row with both parts given; the block's default cfm.
  bool Full(const btVector3& linear, const btVector3& angular, f32 error, f32 lower, f32 upper);
  // A purely angular row (linear part zero) or a purely linear one.
  bool Angular(const btVector3& axis, f32 error, f32 cfm, f32 lower, f32 upper);
  // Keeps the block's default cfm.
  bool Angular(const btVector3& axis, f32 error, f32 lower, f32 upper);
  bool Linear(const btVector3& axis, f32 error, f32 cfm, f32 lower, f32 upper);

  // Every planned row not written acts on nothing (zero Jacobians, zero bounds).
  void FinishInert();

  u32 Written() const { return m_written; }
  u32 Refused() const { return m_refused; }
  u32 Capacity() const { return m_capacity; }

 private:
  // Index of the next row, or -1 (refused) when the block is full.
  i32 Next();
  void Write(i32 row, const btVector3& linear, const btVector3& angular, f32 error, const f32* cfm, f32 lower,
             f32 upper);

  btTypedConstraint::btConstraintInfo2* m_info;
  u32 m_capacity;
  btVector3 m_centre;
  u32 m_written = 0;
  u32 m_refused = 0;
};
