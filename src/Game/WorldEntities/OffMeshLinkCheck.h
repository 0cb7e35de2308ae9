// Whether a ground link placed by a level designer can be used: both of its ends and the two corners
// of its start lie on the ground navigation mesh. The full check also finds the link among the mesh's
// off-mesh connections and checks its ends, for level checking; the corner check alone is what a link
// marker runs each frame to show whether it is usable. Game thread only.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"

class NavMesh;

// Receives the faults of a level check, one line each.
class DataCheckReport {
 public:
  virtual void Write(i32 severity, const char* line) = 0;

 protected:
  ~DataCheckReport() = default;
};

struct OffMeshLinkCheck {
  static constexpr i32 kReportSeverity = 2;
  static constexpr u32 kLineBytes = 1024;
  // Horizontal squared distance a point may lie from its place on the mesh (0.8 squared).
  static constexpr f32 kMaxHorizontalSq = 0.64000005f;
  static constexpr f32 kMaxEndHeight = 3.0f;
  static constexpr f32 kMaxCornerHeight = 5.0f;
  static constexpr f32 kCornerSearchHalfExtent = 5.0f;
};

// `mesh` is the ground mesh (null when there is none: false, nothing reported); `mapName` and the
// link entity's name `nameId` go into the lines written to `report` (optional). True when every
// check of the chosen mode passed. Faults go to the report only, never to the log.
bool CheckOffMeshLink(NavMesh* mesh, StringView mapName, u32 nameId, const Vec4& start, const Vec4& end, f32 halfWidth,
                      bool fullCheck, DataCheckReport* report);
