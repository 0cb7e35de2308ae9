// Route-end checks the bot states attach to their drive-away requests (their goal conditions): a ring
// around a centre, a clear ground-mesh line from a stored point, a target the ground mesh cannot reach
// from the point, and a combination that accepts only what all its checks accept. Each tests the candidate end point; areas always pass. Plain values that live on the caller's
// stack for one request; main thread.
#pragma once
#include "Core/Math/Vector.h"
#include "Game/AI/Navigation/NavQueryFilters.h"

class RingCheck final : public NavFilterCheck {
 public:
  RingCheck(const Vec4& centre, f32 minSq, f32 maxSq) : m_centre(centre), m_minSq(minSq), m_maxSq(maxSq) {}
  // minSq < |p − centre|² < maxSq, in 3D.
  bool AcceptPoint(const f32* point) override;
  bool AcceptArea(u8) override { return true; }

 private:
  Vec4 m_centre;
  f32 m_minSq, m_maxSq;
};

class StraightLineCheck final : public NavFilterCheck {
 public:
  StraightLineCheck(const Vec4& from, u32 navMeshType) : m_from(from), m_type(navMeshType) {}
  // The ground mesh's ray from the stored point to the end is not blocked (no mesh: blocked).
  bool AcceptPoint(const f32* point) override;
  bool AcceptArea(u8) override { return true; }

 private:
  Vec4 m_from;
  u32 m_type;
};

// True when the ground mesh of the layer has no route from the point to the target; never true without
// navigation or without a mesh for the layer (an unknown layer has none).
class NavUnreachableCondition final : public NavFilterCheck {
 public:
  NavUnreachableCondition(const Vec4& target, u32 navMeshType) : m_target(target), m_type(navMeshType) {}
  bool AcceptPoint(const f32* point) override;
  bool AcceptArea(u8) override { return true; }

 private:
  Vec4 m_target;
  u32 m_type;
};

// Tested in the order added, stopping at the first refusal; with none added everything passes.
class CombinedCheck final : public NavFilterCheck {
 public:
  static constexpr u32 kMaxChecks = 4;
  void Add(NavFilterCheck* check) {
    if (check && m_count < kMaxChecks) m_checks[m_count++] = check;
  }
  bool AcceptPoint(const f32* point) override;
  bool AcceptArea(u8 area) override;

 private:
  NavFilterCheck* m_checks[kMaxChecks] = {};
  u32 m_count = 0;
};

// The goal conditions under the names the bot's goal code gives them.
using DistanceRingCondition = RingCheck;
using AllConditions = CombinedCheck;
