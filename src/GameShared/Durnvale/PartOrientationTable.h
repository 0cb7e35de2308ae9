// The 24 axis-aligned rotations a part may take on a car's grid, indexed by the weld rotation index
// that designs store ("weld_rot_idx"). The numbering is stored data: every reader (spawning, the
// editors, the part's own think, the replicated attachment) turns an index into a matrix here, so an
// index means the same rotation in every build.
//
// Rows 0-2 of an entry are the images of the X, Y and Z axes (each a signed unit axis), row 3 is
// (0, 0, 0, 1). An index outside 0..23 gives the identity. Read-only; any thread.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Matrix4.h"

namespace PartOrientationTable {
constexpr i32 kCount = 24;
// The entry of `index`; the identity for any index outside 0..23.
const Matrix4& Get(i32 index);
// The index of a rotation whose axis rows are (within 1e-3) those of an entry; -1 when none is.
i32 Find(const Matrix4& rotation);
}  // namespace PartOrientationTable
