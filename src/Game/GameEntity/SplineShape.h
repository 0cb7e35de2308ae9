// The spline a spline entity holds (a river, a road, the edge of an area), as the spline module gives
// it: read from and written to the entity's level element, its bounds, and the two queries level
// sounds need (containment seen along a normal, the nearest point). All in the entity's local space.
// The spline module installs the factory; until then spline entities hold no spline. Main thread.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Box.h"
#include "Core/Math/Vector.h"

class XmlNode;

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

  using Factory = SplineShape* (*)();
  static void InstallFactory(Factory factory);
  // A new empty spline, or null without a factory.
  static SplineShape* Create();
};
