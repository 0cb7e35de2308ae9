// The spline a spline entity holds (a river, a road, the edge of an area), as the spline module gives
// it: read from and written to the entity's level element, its bounds, and the two queries level
// sounds need (containment seen along a normal, the nearest point). All in the entity's local space.
// The spline module installs the factory; until then spline entities hold no spline. A spline tells
// its one change listener (the entity that holds it) after every edit. Main thread.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Box.h"
#include "Core/Math/Vector.h"

class XmlNode;

class SplineChangeListener {
 public:
  virtual void OnSplineChanged() = 0;

 protected:
  ~SplineChangeListener() = default;
};

class SplineShape {
 public:
  virtual ~SplineShape() = default;
  // False (with an ERROR naming what is wrong) when the element's spline cannot be read; the spline
  // is then empty.
  virtual bool Load(const XmlNode& element) = 0;
  virtual void Save(XmlNode& element) const = 0;
  virtual Aabb Bounds() const = 0;
  // A closed spline containing the point projected along `normal`; never for an open one.
  virtual bool ContainsPoint(const Vec3& point, const Vec3& normal) const = 0;
  // The parameter of the spline point nearest to `point`, and the point of a parameter.
  virtual f32 FindNearest(const Vec3& point) const = 0;
  virtual Vec3 Evaluate(f32 parameter) const = 0;
  // Arc lengths: the whole spline's, the length up to a parameter, and the parameter at a length (the
  // segment found by walking the segment lengths, the rest converted to that segment's parameter). A
  // spline that cannot tell has length 0.
  virtual f32 Length() const { return 0.0f; }
  virtual f32 ArcLengthAt(f32 /*parameter*/) const { return 0.0f; }
  virtual f32 ParameterAtArcLength(f32 /*length*/) const { return 0.0f; }
  // Keys and segments: an open spline has one segment fewer than keys, a closed one a closing segment
  // from the last key back to the first.
  virtual u32 KeyCount() const { return 0; }
  virtual u32 SegmentCount() const { return 0; }
  virtual f32 SegmentArcLength(u32 /*segment*/) const { return 0.0f; }
  // The point of a segment at `fraction` (0 its first key, 1 its end) along its curve parameter.
  virtual Vec3 EvaluateSegment(u32 /*segment*/, f32 /*fraction*/) const { return Vec3(); }
  bool IsClosed() const { return KeyCount() > 0 && SegmentCount() == KeyCount(); }

  void SetChangeListener(SplineChangeListener* listener) { m_listener = listener; }
  // The spline module calls it after an edit.
  void NotifyChanged() {
    if (m_listener) m_listener->OnSplineChanged();
  }

  using Factory = SplineShape* (*)();
  static void InstallFactory(Factory factory);
  // A new empty spline, or null without a factory.
  static SplineShape* Create();

 private:
  SplineChangeListener* m_listener = nullptr;
};
