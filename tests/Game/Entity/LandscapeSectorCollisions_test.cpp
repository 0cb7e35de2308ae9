// The sector table from the landscape's dimensions, and dimensions from a file that it refuses.
#include "Game/Entity/LandscapeSectorCollisions.h"

#include <gtest/gtest.h>

#include "Core/FileSystem/TempDir.h"

namespace Game_Entity_LandscapeSectorCollisions_test {
namespace {
// Checks that the sector count is the product of the two dimensions, and that a table stays empty
// and invalid when that product does not fit 32 bits, a dimension is negative or the given number
// of sectors is too small.
TEST(LandscapeSectorCollisions, SizesItsTablesAndRefusesImpossibleDimensions) {
  struct Case {
    i32 x, z;
    bool valid;
    u32 sectors;
  } cases[] = {
      {8, 4, true, 32},
      {0, 9, true, 0},
      {65536, 65535, true, 4294901760u},  // fits: counted, not allocated here
      {65536, 65536, false, 0},           // 2³² does not fit
      {-1, 4, false, 0},
      {3, -7, false, 0},
  };
  for (const Case& c : cases) {
    LandscapeDimensions d;
    d.SectorsX = c.x, d.SectorsZ = c.z;
    // Starts at 1 so that the refused rows, which expect 0, prove that the count is written even
    // when the call returns false.
    u32 n = 1;
    EXPECT_EQ(LandscapeSectorCollisions::SectorCount(d, n), c.valid) << c.x << " x " << c.z;
    EXPECT_EQ(n, c.sectors);
  }
  LandscapeDimensions small;
  small.SectorsX = 8, small.SectorsZ = 4, small.CellSize = 2.0f;
  LandscapeSectorCollisions table(small);
  EXPECT_TRUE(table.Valid());
  EXPECT_EQ(table.SectorTotal(), 32u);
  EXPECT_EQ(table.collisionObjects.Size(), 32u);
  // Index 31 is the last of the 8 x 4 slots.
  EXPECT_EQ(table.collisionObjects[31], nullptr);
  EXPECT_EQ(table.present.Size(), 32u);
  EXPECT_FALSE(table.present.Any());
  EXPECT_EQ(table.layerSurfaceIds[15], -1);
  EXPECT_EQ(table.layerSurfaceValues[0], 0u);
  EXPECT_FLOAT_EQ(table.Dimensions().CellSize, 2.0f);

  LogCapture log;
  LandscapeDimensions huge;
  huge.SectorsX = 70000, huge.SectorsZ = 70000;
  // 70000 x 70000 is 4,900,000,000, above the 32-bit limit of 4,294,967,295.
  LandscapeSectorCollisions refused(huge);
  EXPECT_FALSE(refused.Valid());
  EXPECT_EQ(refused.SectorTotal(), 0u);
  EXPECT_TRUE(log.Has(LOG_ERROR, "LandscapeSectorCollisions: refused sector dimensions 70000 x 70000"));
  LandscapeDimensions claimed;  // fits 32 bits, but the file holds 100 sectors
  claimed.SectorsX = 60000, claimed.SectorsZ = 60000;
  // 60000 x 60000 is 3,600,000,000 and would pass on its own, so only the second argument can
  // cause this refusal.
  LandscapeSectorCollisions unbacked(claimed, 100);
  EXPECT_FALSE(unbacked.Valid());
  EXPECT_EQ(unbacked.collisionObjects.Size(), 0u);
}
}  // namespace
}  // namespace Game_Entity_LandscapeSectorCollisions_test
