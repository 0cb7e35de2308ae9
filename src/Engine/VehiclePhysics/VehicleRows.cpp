// The vehicle's rows in the physics library's solver: getInfo1 plans the rows of every element in list
// order (wheels first) and the vehicle's own anchor rows, and stores the plan; getInfo2 writes them
// through a writer bounded by that plan, so a row the plan did not count can never overrun the
// library's buffer. Rows counted but not written are left inert.
#include <btBulletDynamicsCommon.h>

#include <atomic>
#include <cfloat>
#include <cmath>

#include "Core/Base/Log.h"
#include "Engine/Physics/ConstraintServices.h"
#include "Engine/VehiclePhysics/VehiclePhysics.h"
#include "Engine/VehiclePhysics/VehicleRowWriter.h"
#include "Engine/VehiclePhysics/VehicleHover.h"
#include "Engine/VehiclePhysics/VehicleLeg.h"
#include "Engine/VehiclePhysics/VehicleVerticalLeg.h"
#include "Engine/VehiclePhysics/VehiclePropeller.h"
#include "Engine/VehiclePhysics/VehicleTrack.h"
#include "Engine/Physics/PhysicsVariables.h"
#include "Engine/VehiclePhysics/VehicleWheel.h"

namespace {
// The anchor holds the body this far from the anchor point (2.6 m), squared.
constexpr f32 kAnchorDistanceSq = 6.7599993f;
// Multiplied by erp and fps in WriteAnchorRows. With erp 0.2 at 60 fps the product is 0.84.
constexpr f32 kAnchorGain = 0.07f;
constexpr f32 kUprightLimit = 5000.0f;

bool Finite(const btVector3& v) { return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z()); }

// The atomic exchange hands the old value to one caller only, so a flag yields a single log line
// even if several solver threads get here together.
void LogOnce(std::atomic<bool>& flag, const char* what, u32 a, u32 b) {
  if (!flag.exchange(true)) CORE_LOG(LOG_ERROR, what, a, b);
}
std::atomic<bool> s_overrunLogged{false};
std::atomic<bool> s_badRowLogged{false};
}  // namespace

// ---- the writer ----

i32 VehicleRowWriter::Next() {
  // A refused row leaves m_written alone, so rows keep filling the block from index 0 without
  // gaps. With a capacity of 10, the first refusal is logged as row 10.
  if (m_written >= m_capacity) {
    ++m_refused;
    LogOnce(s_overrunLogged, "VehiclePhysics::getInfo2: a row past the %u planned (row %u) is dropped", m_capacity,
            m_capacity + m_refused - 1);
    return -1;
  }
  return static_cast<i32>(m_written++);
}

void VehicleRowWriter::Write(i32 row, const btVector3& linear, const btVector3& angular, f32 error, const f32* cfm,
                             f32 lower, f32 upper) {
  // rowskip is the library's stride in scalars from one row to the next. A row's axes occupy s to
  // s + 2, its error, cfm and limits sit at s alone.
  const int s = row * m_info->rowskip;
  // Infinite limits pass this check and are clamped to FLT_MAX further down; only NaN limits spoil
  // a row. Axes, error and a given cfm must be finite.
  const bool good = Finite(linear) && Finite(angular) && std::isfinite(error) && (!cfm || std::isfinite(*cfm)) &&
                    !std::isnan(lower) && !std::isnan(upper);
  if (!good) {
    // A row from data that went wrong acts on nothing rather than poisoning the solver.
    LogOnce(s_badRowLogged, "VehiclePhysics::getInfo2: row %u of %u is not finite; it is left inert",
            static_cast<u32>(row), m_capacity);
    for (int k = 0; k < 3; ++k) m_info->m_J1linearAxis[s + k] = m_info->m_J1angularAxis[s + k] = 0.0f;
    m_info->m_constraintError[s] = 0.0f;
    m_info->m_lowerLimit[s] = m_info->m_upperLimit[s] = 0.0f;
    return;
  }
  for (int k = 0; k < 3; ++k) {
    m_info->m_J1linearAxis[s + k] = linear[k];
    m_info->m_J1angularAxis[s + k] = angular[k];
  }
  m_info->m_constraintError[s] = error;
  // A null cfm keeps the value the library put into the block before calling getInfo2.
  if (cfm) m_info->cfm[s] = *cfm;
  // The library's own bound checks want finite values; FLT_MAX stands for "unbounded".
  m_info->m_lowerLimit[s] = std::fmax(lower, -FLT_MAX);
  m_info->m_upperLimit[s] = std::fmin(upper, FLT_MAX);
}

bool VehicleRowWriter::AtPoint(const btVector3& axis, const btVector3& point, f32 error, f32 lower, f32 upper) {
  // The slot is taken before the values are checked, so a non-finite row still uses up its place
  // and returns true; false means only that the block was full.
  const i32 row = Next();
  if (row < 0) return false;
  // Lever arm cross axis is the torque of a unit push along the axis. A point 1 m along x from the
  // centre with an upward axis gives (1,0,0) x (0,1,0) = (0,0,1).
  Write(row, axis, (point - m_centre).cross(axis), error, nullptr, lower, upper);
  return true;
}

bool VehicleRowWriter::AtPoint(const btVector3& axis, const btVector3& point, f32 error, f32 cfm, f32 lower,
                               f32 upper) {
  const i32 row = Next();
  if (row < 0) return false;
  Write(row, axis, (point - m_centre).cross(axis), error, &cfm, lower, upper);
  return true;
}

bool VehicleRowWriter::Full(const btVector3& linear, const btVector3& angular, f32 error, f32 lower, f32 upper) {
  const i32 row = Next();
  if (row < 0) return false;
  Write(row, linear, angular, error, nullptr, lower, upper);
  return true;
}

bool VehicleRowWriter::AtPointScaled(const btVector3& axis, const btVector3& point, f32 error, f32 cfm, f32 lower,
                                     f32 upper, f32 angularScale) {
  const i32 row = Next();
  if (row < 0) return false;
  // The scale changes only how strongly the row turns the body: 1 equals AtPoint, 0 leaves a push
  // without torque.
  Write(row, axis, (point - m_centre).cross(axis) * angularScale, error, &cfm, lower, upper);
  return true;
}

bool VehicleRowWriter::Angular(const btVector3& axis, f32 error, f32 cfm, f32 lower, f32 upper) {
  const i32 row = Next();
  if (row < 0) return false;
  Write(row, btVector3(0, 0, 0), axis, error, &cfm, lower, upper);
  return true;
}

bool VehicleRowWriter::Angular(const btVector3& axis, f32 error, f32 lower, f32 upper) {
  const i32 row = Next();
  if (row < 0) return false;
  Write(row, btVector3(0, 0, 0), axis, error, nullptr, lower, upper);
  return true;
}

bool VehicleRowWriter::Linear(const btVector3& axis, f32 error, f32 cfm, f32 lower, f32 upper) {
  const i32 row = Next();
  if (row < 0) return false;
  Write(row, axis, btVector3(0, 0, 0), error, &cfm, lower, upper);
  return true;
}

void VehicleRowWriter::FinishInert() {
  for (u32 r = m_written; r < m_capacity; ++r) {
    const int s = static_cast<int>(r) * m_info->rowskip;
    for (int k = 0; k < 3; ++k) m_info->m_J1linearAxis[s + k] = m_info->m_J1angularAxis[s + k] = 0.0f;
    m_info->m_constraintError[s] = 0.0f;
    m_info->m_lowerLimit[s] = m_info->m_upperLimit[s] = 0.0f;
  }
}

// ---- the vehicle's rows ----

u32 VehiclePhysics::CountRows() const {
  // Each condition here must match the one under which getInfo2 writes. Counting too few gets rows
  // refused, counting too many only leaves inert ones.
  u32 count = 0;
  for (const VehicleWheel* w : m_wheels) w->CountRows(count);
  for (const VehicleTrack* t : m_tracks) t->CountRows(count);
  for (const VehicleHover* h : m_hovers) h->CountRows(count);
  for (const VehicleLeg* l : m_legs) count += l->RowCount();
  for (const VehiclePropeller* p : m_propellers) p->CountRows(count);
  count += VerticalLegRows();
  if (!m_verticalLegs.Empty() || m_walker.holdingPosition) count += m_walker.CountRows();
  if (HoverStabilizationRowWanted()) ++count;
  if (anchorMode) count += 2;
  return count;
}

void VehiclePhysics::getInfo1(btConstraintInfo1* info) {
  // A vehicle whose body is gone plans no rows, which keeps getInfo2 from reaching m_rigidBody.
  m_rowsPlanned = m_bodyGone ? 0 : CountRows();
  m_rowsWritten = 0;  // the library calls getInfo2 only when rows are planned
  info->m_numConstraintRows = static_cast<int>(m_rowsPlanned);
  info->nub = 0;
}

void VehiclePhysics::getInfo2(btConstraintInfo2* info) {
  // All elements share this writer's single cursor. If one writes more rows than it counted, it
  // takes slots meant for later ones, and the rows refused are those at the end, such as the
  // anchor's.
  VehicleRowWriter rows(info, m_rowsPlanned, m_rigidBody->getCenterOfMassPosition());
  for (const VehicleWheel* w : m_wheels) w->WriteRows(rows);
  for (const VehicleTrack* t : m_tracks) t->WriteRows(rows);
  for (const VehicleHover* h : m_hovers) h->WriteRows(rows);
  for (const VehicleLeg* l : m_legs) l->WriteRows(rows);
  for (const VehiclePropeller* p : m_propellers) p->WriteRows(rows);
  for (const VehicleVerticalLeg* l : m_verticalLegs) l->WriteRows(rows);
  if (!m_verticalLegs.Empty() || m_walker.holdingPosition) m_walker.FillRows(rows);
  if (HoverStabilizationRowWanted()) WriteHoverStabilizationRow(rows);
  if (anchorMode) WriteAnchorRows(rows);
  m_rowsWritten = rows.Written();
  rows.FinishInert();
  Physics::CheckConstraintRows(this, info, static_cast<int>(m_rowsPlanned));
}

void VehiclePhysics::WriteAnchorRows(VehicleRowWriter& rows) const {
  const f32 gain = rows.Erp() * rows.Fps() * kAnchorGain;
  const btVector3 position = m_rigidBody->getWorldTransform().getOrigin();
  // A positive error asks for downward speed, since the axis points down. At 3 m from the anchor
  // point, 9 - 6.76 = 2.24, times a gain of 0.84 is about 1.9 m/s; nearer than 2.6 m the sign
  // flips. Without an anchor object the gain alone asks for a steady descent.
  const f32 heightError = m_anchorObject ? gain * ((position - m_anchorPoint).length2() - kAnchorDistanceSq) : gain;
  rows.Linear(btVector3(0, -1, 0), heightError, 0.0f, -FLT_MAX, FLT_MAX);

  const btVector3 up = GetWorldUpAxis();
  btVector3 axis = btVector3(0, 1, 0).cross(up);
  // The cross product vanishes when the car's up axis is vertical, and normalising it would then
  // divide by almost zero.
  if (axis.length2() < kVehicleTinyLengthSq) axis = GetWorldRightAxis();
  axis.normalize();
  const f32 k = up.y();
  // sin(acos(c)) comes to sqrt(1 - |up.y|). For up.y = 0.75, c is 0.866 and the sine 0.5, so the
  // error is -0.25 * erp * fps. The clamp keeps acos defined when rounding pushes up.y past 1.
  const f32 c = std::fmin(std::fmax(static_cast<f32>(SignOf(k)) * std::sqrt(std::fabs(k)), -1.0f), 1.0f);
  const f32 error = -0.5f * std::sin(std::acos(c)) * rows.Erp() * rows.Fps();
  rows.Angular(axis, error, -kUprightLimit, kUprightLimit);
}

bool VehiclePhysics::HoverStabilizationRowWanted() const {
  // The row needs at least three hovers and a lean of more than about 5.7 degrees off the vertical
  // (sine squared above 0.01). That threshold also keeps the horizontal vector normalised in
  // WriteHoverStabilizationRow away from zero length.
  if (m_hovers.Size() <= 2 || !m_hoverStabilizationEnabled) return false;
  const btVector3 up = GetWorldUpAxis();
  return up.x() * up.x() + up.z() * up.z() > 0.01f;
}

void VehiclePhysics::WriteHoverStabilizationRow(VehicleRowWriter& rows) {
  const btVector3 worldUp(0, 1, 0);
  const btVector3 up = GetWorldUpAxis();
  const f32 b = up.dot(worldUp);
  const btVector3 v = up - b * worldUp;
  // Tilt as a fraction of a half turn: 0 upright, 0.5 on its side, 1 upside down.
  const f32 tilt = std::acos(ClampRange(b, -1.0f, 1.0f)) / 3.14159265358979f;
  // A positive turn about this axis brings the car's up axis towards the world's: a lean along +x
  // gives +z, which rotates x into y.
  const btVector3 axis = v.normalized().cross(worldUp);
  f32 bound = 0.0f;
  // Once the car is righting itself at 0.9 rad/s or faster, the bound stays 0 and the row applies
  // nothing.
  if (m_rigidBody->getAngularVelocity().dot(axis) < 0.9f) {
    f32 d;
    if (hasGroundContact && b > 0.0f) {
      f32 length = 0.0f, width = 0.0f;
      GetHoverFootprint(length, width);
      const f32 k = std::min(length, width);
      const f32 lo = Car_Hover_StabilizationZoneSideLengthMin.value.f;
      const f32 hi = Car_Hover_StabilizationZoneSideLengthMax.value.f;
      const f32 dMin = Car_Hover_StabilizationMin.value.f;
      const f32 dMax = Car_Hover_StabilizationMax.value.f;
      if (k >= hi) {
        d = dMax;
      } else if (k > lo) {
        // Linear between the two zone lengths: with zone 2 to 4, strengths 1 to 3 and a shorter
        // side of 3, d = 1 + 1 * 2 / 2 = 2. This branch is reached only when hi exceeds lo, so the
        // divisor is positive.
        d = dMin + (k - lo) * (dMax - dMin) / (hi - lo);
      } else {
        d = dMin;
      }
    } else {
      // Used without ground contact, and also with it once the car has tipped to 90 degrees or
      // beyond.
      d = Car_Hover_FlyStabilization.value.f;
    }
    m_hoverStabilization = d;
    // A negative strength would give a lower bound above the upper one: the bound is its size.
    bound = std::fabs(d * tilt * Mass());
  }
  // Written even with a zero bound, because CountRows has already counted it.
  rows.Angular(axis, tilt * rows.Fps(), 0.1f, -bound, bound);
}

u32 VehiclePhysics::VerticalLegRows() const {
  // Each leg plans from zero to three rows. Four legs outside recovery, two of them wanting
  // traction, make 4 + 2 * 2 = 8.
  if (inputsSuppressed) return 0;
  u32 count = 0;
  for (const VehicleVerticalLeg* l : m_verticalLegs) {
    if (!m_walker.recoveryActive) ++count;
    if (l->TractionRowsWanted()) count += 2;
  }
  return count;
}
