// One caterpillar track (or auger, a screw drive) of a car: a row of up to eight rollers along one
// side of the chassis, each a probe like a wheel with its own radius, suspension length, contact, spin
// and sinking, sharing one width, one set of suspension values and one tyre preset. Each tick the
// vehicle moves its frame with the body, lets every roller find the ground and side contacts, runs the
// track's control update (velocity samples, one pair of friction limits at the friction roller, the
// roller spins) and, inside the world step, asks it for its rows.
//
// Owned by its VehiclePhysics (AddTrack / RemoveTrack). Touched only by the thread of the vehicle's
// pre-update and by the solver inside the step. Car frame: right +x, up +y, forward -z.
#pragma once
#include <LinearMath/btQuaternion.h>
#include <cmath>
#include <LinearMath/btVector3.h>

#include "Core/Containers/Vector.h"
#include "Engine/VehiclePhysics/VehicleGearShared.h"
#include "Engine/VehiclePhysics/VehicleWheel.h"

class btCollisionObject;
class VehiclePhysics;
class VehicleRowWriter;
struct Material;

inline constexpr u32 kMaxTrackRollers = 8;

struct TrackDesc {
  u8 sideFlag = 0;
  u8 mirrored = 0;
  u32 rollerCount = 0;  // 1..8
  btVector3 rollerPoints[kMaxTrackRollers];
  u8 inverted[kMaxTrackRollers] = {};
  f32 radii[kMaxTrackRollers] = {};
  f32 width = 0.5f;
  i32 ownerPart = -1;  // the entity handle of the part that carries the track; -1 for the car body
  f32 length = 1.0f;  // the loop length the visual scroll divides by
  f32 trackShoeSpeed = kSpeed240Kmh;
  f32 maxLength = 0.5f;
  f32 restLength = 0.25f;
  f32 cfm = 0.1f;
  f32 erp = 0.2f;
  f32 activeSensitivity = 0.8f;
  f32 activeClampHigh = 1.3f;
  f32 activeClampLow = 0.65f;
  f32 activeInertia = 400.0f;
  f32 maxAngularSpeed = 4.5f;  // rad/s
  f32 steerRadiusCoefficient = 2.0f;
  TyreGripPreset tyre;
  f32 spiralSine = 1.0f;
  f32 clampSpeed = 100.0f;
  f32 turnFrictionMin = 0.4f;
  f32 turnFrictionMax = 0.8f;
  u8 auger = 0;
  u8 sphere = 0;
};

class alignas(64) VehicleTrack : public VehicleInternal::LineAllocated {
 public:
  VehicleTrack(VehiclePhysics* vehicle, const TrackDesc& desc);
  virtual ~VehicleTrack() = default;

  void ApplySuspensionPreset(const SuspensionPreset& preset);
  void SetTyrePreset(const TyreGripPreset& preset);
  // Index past the roller count: ignored.
  void SetSinkRatioA(u32 index, f32 value);
  void SetSinkRatioB(u32 index, f32 value);
  f32 GetPeakLiftSpeed() const { return m_peakLiftSpeed; }
  u32 GetRollerCount() const { return m_rollerCount; }
  btVector3 GetWorldPoint(u32 index) const { return index < m_rollerCount ? m_worldPoint[index] : btVector3(0, 0, 0); }
  btVector3 GetFirstContactPoint() const;
  // The average radius for an index out of range.
  f32 GetRadius(u32 index) const;
  f32 GetAverageRadius() const;
  f32 GetWidth() const { return 2.0f * m_halfWidth; }
  f32 GetContactInfo(u32 index, WheelContactInfo& out) const;
  f32 GetRenderSpinAngle(u32 index) const { return index < m_rollerCount ? m_renderSpin[index] : 0.0f; }
  f32 GetRenderScrollAngle() const { return m_renderScroll; }
  const btQuaternion& GetRenderOrientation() const { return m_renderOrientation; }
  f32 GetRenderScrollPosition() const { return m_renderScrollPosition; }
  // Average rim speed over the rollers.
  f32 GetTrackSpeed() const;
  f32 GetRimSpeed(u32 index) const;
  f32 GetMaxLength() const { return m_maxLength; }
  // The suspension hit of the last contact detection: the largest speed at which a grounded roller's
  // suspension compressed over the step (m/s, along the chassis up axis; 0 without one).
  f32 GetSuspensionHit() const { return m_suspensionHit; }
  bool IsSkidding() const { return m_skidding != 0; }
  bool IsSideSliding() const { return std::fabs(m_lateralSpeed) > m_curve.gripToSkidSideDelta; }
  bool IsAuger() const { return m_auger != 0; }
  bool IsInverted(u32 index) const { return index < m_rollerCount && m_inverted[index] != 0; }
  f32 GetLongitudinalLimit() const { return m_longitudinalLimit; }
  f32 GetSideLimit() const { return m_sideLimit; }
  f32 GetSlipSpeed() const { return m_slipSpeed; }
  f32 GetLateralSpeed() const { return m_lateralSpeed; }
  f32 GetLoadShare(u32 index) const { return index < m_rollerCount ? m_loadShare[index] : 0.0f; }
  f32 GetSinkDepth(u32 index) const;
  void SetPointPosition(u32 index, const btVector3& carPoint);
  void SetScale(const btVector3& scale);
  // The contact point of the middle roller (the mean of the two middle ones for an even count).
  btVector3 GetMiddlePoint() const;

  // ---- the vehicle's per-tick calls ----
  void UpdateFrame();
  void DetectContact();
  void UpdateBounds();
  void UpdateControl();
  bool PassesGroundFilter() const;
  f32 GetDriveReserve(bool alongRolling) const;
  // The track's part of the reverse-wheel bonus along the world `axis`: the mean over the rollers of
  // load share × the track's grip limit (longitudinal along the rolling direction, else side) ×
  // (the roller's contact direction · axis) × its speed factor.
  f32 GetReverseWheelBonus(const btVector3& axis, bool alongRolling) const;
  void ForgetDestroyedContacts();
  u32 GroundedRollers() const;
  f32 MeanSpeedFactor() const;
  f32 MeanSpin() const;

  // ---- rows ----
  void CountRows(u32& count) const;
  void WriteRows(VehicleRowWriter& rows) const;

  // Per roller ("[8]" over the rollers); the vehicle writes the speed factors and load shares.
  u32 m_sideFlag = 0;
  u32 m_mirrored = 0;
  i32 m_ownerPart = -1;
  f32 m_maxAngularSpeed = 4.5f;
  f32 m_steerRadiusCoefficient = 2.0f;
  f32 m_clampSpeed = 100.0f;
  f32 m_radius[kMaxTrackRollers] = {};
  f32 m_halfWidth = 0.25f;
  f32 m_length = 1.0f;
  f32 m_trackShoeSpeed = kSpeed240Kmh;
  f32 m_maxLength = 0.5f;
  f32 m_restLength = 0.25f;
  f32 m_cfm = 0.1f;
  f32 m_erp = 0.2f;
  f32 m_spin[kMaxTrackRollers] = {};
  f32 m_renderSpin[kMaxTrackRollers] = {};
  f32 m_previousSpinAngle[kMaxTrackRollers] = {};
  f32 m_spinAngle[kMaxTrackRollers] = {};
  f32 m_peakLiftSpeed = 0.0f;
  f32 m_renderScroll = 0.0f;
  f32 m_previousScroll = 0.0f;
  f32 m_scroll = 0.0f;
  f32 m_renderScrollPosition = 0.0f;
  f32 m_previousScrollPosition = 0.0f;
  f32 m_scrollPosition = 0.0f;
  f32 m_activeSensitivity = 0.8f;
  f32 m_activeClampHigh = 1.3f;
  f32 m_activeClampLow = 0.65f;
  f32 m_activeInertia = 400.0f;
  btQuaternion m_renderOrientation = btQuaternion::getIdentity();
  btQuaternion m_previousOrientation = btQuaternion::getIdentity();
  btQuaternion m_orientation = btQuaternion::getIdentity();
  btVector3 m_localPoint[kMaxTrackRollers];
  btVector3 m_pointInCar[kMaxTrackRollers];
  btVector3 m_previousContactVelocity[kMaxTrackRollers];
  btVector3 m_velocitySample[kMaxTrackRollers];
  const btCollisionObject* m_groundObject[kMaxTrackRollers] = {};
  const Material* m_groundMaterial[kMaxTrackRollers] = {};
  btVector3 m_lateral[kMaxTrackRollers];
  btVector3 m_groundNormal[kMaxTrackRollers];
  btVector3 m_rolling[kMaxTrackRollers];
  btVector3 m_worldPoint[kMaxTrackRollers];
  u8 m_inverted[kMaxTrackRollers] = {};
  f32 m_bumpTimer = 0.0f;
  f32 m_rollerLength[kMaxTrackRollers] = {};
  f32 m_previousRollerLength[kMaxTrackRollers] = {};
  f32 m_suspensionHit = 0.0f;
  i32 m_contactKind[kMaxTrackRollers] = {};
  f32 m_speedFactor[kMaxTrackRollers] = {};
  f32 m_loadShare[kMaxTrackRollers] = {};
  f32 m_activeFactor[kMaxTrackRollers] = {};
  f32 m_sinkRatioA[kMaxTrackRollers] = {};
  f32 m_sinkRatioB[kMaxTrackRollers] = {};
  f32 m_sinkDepth[kMaxTrackRollers] = {};
  f32 m_allowedSinkDepth[kMaxTrackRollers] = {};
  u8 m_sinkSimulated[kMaxTrackRollers] = {};
  btVector3 m_sinkPoint[kMaxTrackRollers];
  // The sweep direction each roller's friction follows (the vehicle turns it about the turn centre).
  btVector3 m_sweep[kMaxTrackRollers];
  btVector3 m_worldDown{0, -1, 0};
  btVector3 m_worldForward{0, 0, -1};
  btVector3 m_worldSide{1, 0, 0};
  btVector3 m_lastAugerDirection{0, 0, 1};
  u32 m_rollerCount = 0;
  i32 m_skidding = 0;
  f32 m_longitudinalLimit = 0.0f;
  f32 m_sideLimit = 0.0f;
  f32 m_spinReactionStep = 0.0f;
  f32 m_slipSpeed = 0.0f;
  f32 m_lateralSpeed = 0.0f;
  u8 m_auger = 0;
  u8 m_sphere = 0;
  f32 m_spiralSine = 1.0f;
  f32 m_turnFrictionMin = 0.4f;
  f32 m_turnFrictionMax = 0.8f;
  Vector<const btCollisionObject*> m_sideObjects{VehicleInternal::LineAllocator()};
  Vector<btVector3> m_sidePoints{VehicleInternal::LineAllocator()};
  Vector<btVector3> m_sideNormals{VehicleInternal::LineAllocator()};
  Vector<f32> m_sideDepths{VehicleInternal::LineAllocator()};
  btVector3 m_boundsMin{0, 0, 0};
  btVector3 m_boundsMax{0, 0, 0};
  Vector<btVector3> m_slidePoints{VehicleInternal::LineAllocator()};
  Vector<btVector3> m_slideTangents{VehicleInternal::LineAllocator()};
  TyreGripPreset m_preset;
  TyreGripCurve m_curve;
  VehiclePhysics* m_vehicle = nullptr;

 private:
  btVector3 Down(u32 i) const { return m_inverted[i] ? -m_worldDown : m_worldDown; }
  btVector3 Forward(u32 i) const { return m_inverted[i] ? -m_worldForward : m_worldForward; }
  btVector3 ContactPoint(u32 i) const { return m_worldPoint[i] + (m_rollerLength[i] + m_radius[i]) * Down(i); }
  void ProbeRoller(u32 i);
  void QuerySideContacts();
  void SampleVelocityChanges();
  void UpdateTyreForces();
  void UpdateSpin();
  bool Standing() const;
};

// The curve of a track: the simplified hyperbola whatever the wheels' switch (equal grip and skid give
// the constant grip).
TyreGripCurve CompileTrackCurve(const TyreGripPreset& preset);
