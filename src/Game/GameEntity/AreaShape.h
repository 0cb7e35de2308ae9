// The horizontal polygon of an area path, read in the x-z plane: validation, convexity and winding,
// ear-clipping triangulation (for the area, random points and drawing) and a split into convex pieces
// (for collision hulls). Degenerate corners are warned about with the owner's name and skipped; a
// polygon that cannot be cut up within its step budget is logged and marked invalid, never a trap,
// since level data reaches here unchecked.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Vector.h"
#include "Core/Text/Random.h"

class DebugDrawView;

enum AreaConvexity : i32 { kAreaConvex = 0, kAreaConcave = 1, kAreaInvalid = 2 };

struct AreaTriangle {
  Vec4 corners[3];                // corner 0 -> corner 1 is the longest edge
  f32 area = 0.0f;                // Heron's formula on the 3-D edge lengths
  i32 indices[3] = {-1, -1, -1};  // input vertices of the ear: first corner, tip, last corner
};

class AreaShape {
 public:
  // Outlines with more vertices are refused (ERROR, invalid): clipping and partition grow with the
  // cube of the count, and no level area needs that many.
  static constexpr u32 kMaxVertices = 1024;

  // Rebuilds from the world points of the path; `name` names the owner in messages.
  void Build(const Vec4* points, u32 count, StringView name);

  i32 Convexity() const { return m_convexity; }
  // 1 when the turn at the leftmost vertex is >= 0, 0 otherwise, 2 unknown.
  i32 Winding() const { return m_winding; }
  bool IsValid() const { return m_convexity != kAreaInvalid; }
  const Vector<Vec4>& Vertices() const { return m_vertices; }
  const Vector<AreaTriangle>& Triangles() const { return m_triangles; }
  static constexpr u32 kDebugColour = 0x38ffffffu;
  // A valid shape with triangles: its outline as a closed loop and the triangles' edges, all in the
  // debug colour (the drawer takes lines only, so the triangles are not filled).
  void DebugDraw(DebugDrawView& view) const;
  f32 TotalArea() const { return m_totalArea; }

  // Ear clipping into Triangles(). False (ERROR, shape marked invalid, no triangles) when the polygon
  // is invalid or the clipping does not finish within (n + 1)^2 steps.
  bool Triangulate(StringView name);
  // Convex pieces in boundary order: none for an invalid shape, all vertices for a convex one.
  Vector<Vector<Vec4>> ConvexPartition(StringView name) const;

  // Edges count as inside.
  bool ContainsPoint(const Vec4& q) const;
  // Uniform over the area, drawn from AreaRandom(); (0, 0, 0) for an empty shape, a vertex when there
  // are no triangles.
  Vec4 RandomPoint() const;

  // No negative turn beside a positive one, and at least one non-zero turn.
  static bool IsConvex(const Vec4* points, u32 count);

 private:
  i32 m_convexity = kAreaInvalid;
  i32 m_winding = kAreaInvalid;
  Vector<Vec4> m_vertices;
  Vector<AreaTriangle> m_triangles;
  f32 m_totalArea = 0.0f;
};

// Even-odd crossing test; points on the boundary have no fixed answer.
bool PolygonContainsPoint(const Vec4* points, u32 count, const Vec4& q);

// The areas' own generator (first state 1), apart from the shared one so that area points do not
// shift every other random decision of the game.
LehmerRandom& AreaRandom();

// Upper bound of partition steps for n vertices: n^4 as the algorithm states it, capped so that a large
// outline cannot stall level load.
u64 AreaPartitionBudget(u32 n);
