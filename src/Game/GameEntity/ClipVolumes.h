// Collision without a model, placed by level designers: a single box, sphere or cylinder sized by the
// entity's scale, or an area outline extruded upwards into one convex hull per convex piece. The clip
// type chooses the collision group and with it what the clip stops. Values outside the tables (a clip
// type, a geometry, a scale that is zero or not finite) make no body and are reported when the clip
// is set up, instead of reaching the physics layer.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Box.h"
#include "Core/Math/Vector.h"

class String;

enum ClipGeometry : i32 { kClipBox = 0, kClipSphere = 1, kClipCylinder = 2 };

// The collision group of a clip type, -1 for none: 0 -> 11, 2 -> 10, 3 -> 1, 4 -> 12, 6 -> 13; types 1
// and 5 make no body, 7 exists for area volumes only (no body either).
i32 ClipTypeToGroup(i32 clipType);
// Whether the type is one of the table's (0..6 for a clip, 0..7 for an area volume).
bool IsKnownClipType(i32 clipType, bool areaVolume);

// (-0.5, -1, -0.5)..(0.5, 1, 0.5) for the cylinder, the unit box around the origin otherwise.
Aabb ClipLocalBounds(i32 geometry);

struct ClipBodyPlan {
  i32 geometry = kClipBox;
  i32 group = -1;
  Vec3 scale{1.0f, 1.0f, 1.0f};        // applied to the unit shape below
  Vec3 halfExtents{0.5f, 0.5f, 0.5f};  // box
  f32 radius = 0.5f;                   // sphere and cylinder
  f32 halfHeight = 1.0f;               // cylinder
  Vec3 offset;                         // the local box centre
};

// The body of a clip, or false when it has none: no collision wanted, a type without group (quietly),
// or (ERROR with the entity name) a type or geometry outside the tables or a scale that is zero or not
// finite. `uniformScale` takes the largest scale component on every axis.
bool PlanClipBody(StringView name, i32 geometry, i32 clipType, const Vec3& scale, bool uniformScale, ClipBodyPlan& out);

// "Default" is kept as the empty name; the lookup name of an empty one is "Default".
void StoreClipMaterialName(StringView value, String& out);
const char* ClipMaterialLookupName(const String& stored);

// The hull points of an extruded area: for every point (x, y, z) of every piece, (x, y_min, z) and
// (x, y_max + height, z), y_min and y_max over all pieces. False (nothing made) for a height below
// 0.001 or not finite, or no pieces.
bool BuildAreaClipHulls(const Vector<Vector<Vec4>>& pieces, f32 height, Vector<Vector<Vec3>>& out);

// Debug colour of an area volume's clip type.
u32 AreaClipDebugColour(i32 clipType);
// Debug colour of a clip's clip type: debug palette entries 4, 5, 8, 3, 9, 10, 15 for types 0..6; a
// type outside the table draws in the palette's grey (entry 14).
u32 ClipDebugColour(i32 clipType);
