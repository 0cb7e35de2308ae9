// Test helper: a spline of straight segments between keys. `segments` says how many there are (keys - 1
// open, keys closed: the last one runs back to the first key); an edit tells the spline's listener.
#pragma once
#include <cmath>
#include <utility>
#include <vector>

#include "Game/GameEntity/SplineShape.h"

namespace gameentitytest {

class KeySpline final : public SplineShape {
 public:
  bool Load(const XmlNode&) override { return true; }
  void Save(XmlNode&) const override {}
  Aabb Bounds() const override {
    Aabb b{Vec3(1e9f, 1e9f, 1e9f), Vec3(-1e9f, -1e9f, -1e9f)};
    for (const Vec3& p : keys) {
      b.min = Vec3(std::fmin(b.min.x, p.x), std::fmin(b.min.y, p.y), std::fmin(b.min.z, p.z));
      b.max = Vec3(std::fmax(b.max.x, p.x), std::fmax(b.max.y, p.y), std::fmax(b.max.z, p.z));
    }
    return b;
  }
  bool ContainsPoint(const Vec3&, const Vec3&) const override { return false; }
  f32 FindNearest(const Vec3&) const override { return 0.0f; }
  Vec3 Evaluate(f32) const override { return Vec3(); }
  u32 KeyCount() const override { return static_cast<u32>(keys.size()); }
  u32 SegmentCount() const override { return segments; }
  f32 SegmentArcLength(u32 i) const override { return (End(i) - keys[i]).Length(); }
  Vec3 EvaluateSegment(u32 i, f32 f) const override { return keys[i] + (End(i) - keys[i]) * f; }
  void Edit(std::vector<Vec3> to, u32 segmentCount) {
    keys = std::move(to);
    segments = segmentCount;
    NotifyChanged();
  }
  std::vector<Vec3> keys;
  u32 segments = 0;

 private:
  Vec3 End(u32 i) const { return keys[(i + 1) % keys.size()]; }
};

}  // namespace gameentitytest
