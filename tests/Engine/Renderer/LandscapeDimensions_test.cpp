// A landscape's dimensions from both attribute sets, the height lookup over its grid, and the surface
// slots filled from their presets.
#include "Engine/Renderer/LandscapeDimensions.h"

#include <gtest/gtest.h>

#include <iterator>
#include <limits>
#include <string>

#include "Core/Containers/NameTable.h"
#include "Core/Utils/Misc/TestLog.h"
#include "Engine/Renderer/RenderStatics.h"
#include "Engine/Renderer/Renderer.h"

namespace Engine_Renderer_LandscapeDimensions_test {
namespace {

// Load writes over the dimensions passed in by value, so a caller can see which fields a text
// leaves alone while its own copy stays unchanged.
LandscapeDimensions Read(const std::string& text, LandscapeDimensions start = {}) {
  XmlDocument doc;
  EXPECT_TRUE(doc.LoadBuffer(text.data(), text.size())) << text;
  start.Load(doc.DocumentElement());
  return start;
}

TEST(LandscapeDimensions, CellSizesFromEitherAttributeSet) {
  // Each row checks enum and size together, since a load has to settle both: enums 0, 1, 2 and 3
  // stand for 0.5, 1, 2 and 4 m. A size between two of these goes to the nearer one, so 0.7
  // becomes 0.5 (0.2 away against 0.3). Ties go down: 3 is as far from 2 as from 4 and gives 2,
  // and 1.5 gives 1. A tiny deviation such as 1.0005 is taken as 1 without a warning.
  const struct {
    const char* xml;
    u32 wantEnum;
    f32 wantSize;
    const char* warning;  // null: none
  } cases[] = {
      {"<L><Dimensions CellSizeEnum='2' CellSize='1'/></L>", 2, 2.0f, nullptr},  // the enum wins
      {"<L><Dimensions CellSize='1.0005'/></L>", 1, 1.0f, nullptr},
      {"<L><Dimensions CellSize='3'/></L>", 2, 2.0f, "invalid CellSize=3, clamped to closest enum."},
      {"<L><Dimensions CellSize='0.7'/></L>", 0, 0.5f, "invalid CellSize=0.7, clamped"},
      {"<L><Dimensions CellSize='100'/></L>", 3, 4.0f, "invalid CellSize=100"},
      {"<L><Dimensions CellSizeEnum='7'/></L>", 0, 0.5f, "invalid CellSizeEnum=7, fallback to k0p5m."},
      {"<L GridStep='4'/>", 3, 4.0f, nullptr},
      {"<L GridStep='1.5'/>", 1, 1.0f, "Load_Deprecated: invalid GridStep=1.5, clamped to closest enum."},
      {"<L/>", 0, 0.5f, nullptr},
  };
  for (const auto& c : cases) {
    TestLog log;
    const LandscapeDimensions d = Read(c.xml);
    EXPECT_EQ(d.CellSizeEnum, c.wantEnum) << c.xml;
    EXPECT_EQ(d.CellSize, c.wantSize) << c.xml;
    if (c.warning)
      EXPECT_TRUE(log.Has(LOG_WARNING, c.warning)) << c.xml;
    else
      EXPECT_EQ(log.Count(), 0u) << c.xml;
  }
}

TEST(LandscapeDimensions, AbsentAttributesKeepCurrentValuesButTheOlderSetTakesDefaults) {
  LandscapeDimensions start;
  start.SectorsX = 9;
  start.SectorsZ = 7;
  start.MinY = -5.0f;
  start.MaxY = 50.0f;
  start.SurfaceMapTexelsPerCell = 4;
  start.SetCellSizeEnum(1);
  const LandscapeDimensions kept = Read("<L><Dimensions SectorsZ='12' MaxY='80.5'/></L>", start);
  EXPECT_EQ(kept.SectorsX, 9);
  EXPECT_EQ(kept.SectorsZ, 12);
  EXPECT_EQ(kept.MinY, -5.0f);
  EXPECT_EQ(kept.MaxY, 80.5f);
  EXPECT_EQ(kept.SurfaceMapTexelsPerCell, 4u);
  EXPECT_EQ(kept.CellSize, 1.0f) << "CellSize defaults to the current size";

  // The older attributes sit on the root itself, not on a Dimensions child. Whatever is missing
  // there is reset, not kept: SectorsZ goes from 7 to 0, MaxY from 50 to 0, the texels from 4 to 1
  // and the cell size from 1 to 0.5.
  const LandscapeDimensions old = Read("<L NumSectorsX='3' MinY='-2'/>", start);
  EXPECT_EQ(old.SectorsX, 3);
  EXPECT_EQ(old.SectorsZ, 0);
  EXPECT_EQ(old.MinY, -2.0f);
  EXPECT_EQ(old.MaxY, 0.0f);
  EXPECT_EQ(old.SurfaceMapTexelsPerCell, 1u);
  EXPECT_EQ(old.CellSize, 0.5f);
}

TEST(LandscapeDimensions, EnumsOutsideOneToThreeGiveHalfAMetre) {
  LandscapeDimensions d;
  d.SetCellSizeEnum(3);
  EXPECT_EQ(d.CellSize, 4.0f);
  // Unlike Load, which stores 0 for an invalid enum, the setter keeps the 9, so a size of 0.5 does
  // not imply that the enum is in range.
  d.SetCellSizeEnum(9);
  EXPECT_EQ(d.CellSizeEnum, 9u) << "the enum keeps its value";
  EXPECT_EQ(d.CellSize, 0.5f);
}

// One sector of 1 m cells (17 x 17 corners, x and z in [-8, 8]), heights from a function of the corner.
struct Grid {
  LandscapeDimensions d;
  Vector<f32> heights;
  template <class F>
  explicit Grid(F f) {
    // A sector has 16 cells per side, hence 17 corners and 17 * 17 = 289 heights. The grid is
    // centred on the origin, so corner 0 lies at -8 and corner 16 at 8.
    d.SectorsX = d.SectorsZ = 1;
    d.SetCellSizeEnum(1);
    // The inner loop runs over a, so corner (a, b) lands at index b * 17 + a.
    for (u32 b = 0; b < 17; ++b)
      for (u32 a = 0; a < 17; ++a) heights.PushBack(f(a, b));
  }
};

TEST(LandscapeHeight, IsPlanarOnEachTriangleAndClampedToTheEdges) {
  // The corners of cell (0, 0) are 0, 1 (x + 1), 1 (z + 1) and 2: the centre is 1.
  Grid sum([](u32 a, u32 b) { return static_cast<f32>(a + b); });
  EXPECT_FLOAT_EQ(GetHeight(sum.d, sum.heights, -7.5f, -7.5f), 1.0f);
  EXPECT_FLOAT_EQ(GetHeight(sum.d, sum.heights, -8.0f, -8.0f), 0.0f);
  EXPECT_FLOAT_EQ(GetHeight(sum.d, sum.heights, 8.0f, 8.0f), 32.0f) << "the last corner";
  EXPECT_FLOAT_EQ(GetHeight(sum.d, sum.heights, 100.0f, -100.0f), 16.0f) << "outside: the nearest edge";

  // A saddle shows the diagonal: only corner (1, 1) of the first cell is raised, so the lower
  // triangle (u + v <= 1) stays flat and the upper one rises towards it.
  Grid bump([](u32 a, u32 b) { return a == 1 && b == 1 ? 4.0f : 0.0f; });
  // On the upper triangle the height is 4 * (u + v - 1): (0.75, 0.75) gives 2 and (0.9, 0.3) gives
  // 0.8. The midpoint (0.5, 0.5) lies on the diagonal and must be 0, where bilinear blending would
  // give 1, so these points tell the two methods apart.
  const struct {
    f32 u, v, want;
  } points[] = {
      {0.25f, 0.25f, 0.0f}, {0.5f, 0.5f, 0.0f}, {0.75f, 0.75f, 2.0f}, {1.0f, 1.0f, 4.0f}, {0.9f, 0.3f, 0.8f},
  };
  for (const auto& p : points)
    EXPECT_NEAR(GetHeight(bump.d, bump.heights, -8.0f + p.u, -8.0f + p.v), p.want, 1e-5f) << p.u << "," << p.v;
}

TEST(LandscapeHeight, WithoutAGridOfTheRightSizeItIsZeroWithAnError) {
  Grid g([](u32, u32) { return 3.0f; });
  EXPECT_FLOAT_EQ(GetHeight(g.d, g.heights, 0.0f, 0.0f), 3.0f);
  EXPECT_FLOAT_EQ(GetHeight(g.d, g.heights, std::numeric_limits<f32>::quiet_NaN(), 0.0f), 3.0f);
  Vector<f32> empty;
  // One height short, 288 instead of 289, is enough for the whole grid to be refused, even though
  // the cell at (1, 1) still has its four corners.
  Vector<f32> shorter = g.heights;
  shorter.PopBack();
  LandscapeDimensions none;
  const struct {
    const LandscapeDimensions* d;
    const Vector<f32>* grid;
  } cases[] = {{&g.d, &empty}, {&g.d, &shorter}, {&none, &empty}};
  for (const auto& c : cases) {
    TestLog log;
    EXPECT_EQ(GetHeight(*c.d, *c.grid, 1.0f, 1.0f), 0.0f);
    EXPECT_TRUE(log.Has(LOG_ERROR, "LandscapeDimensions::GetHeight: no height grid")) << c.grid->Size();
  }
}

TEST(LandscapeSurfaces, SlotsTakeTheirPresetIdsByIndex) {
  const std::string text =
      "<Landscape><Surfaces><Surface Index='0' PresetId='70'/><Surface Index='15' PresetId='71'/>"
      "<Surface Index='16' PresetId='72'/><Surface Index='3'/><Other Index='4' PresetId='73'/></Surfaces>"
      "<Surfaces><Surface Index='5' PresetId='74'/></Surfaces></Landscape>";
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadBuffer(text.data(), text.size()));
  // -1 marks slots that no element wrote. Slot 3 starts at 9 instead, so that a reset of a slot
  // without a preset id would show up too.
  i32 ids[LandscapeSurface::kSlots];
  for (i32& id : ids) id = -1;
  ids[3] = 9;
  LoadSurfaceSlots(doc.DocumentElement(), ids);
  EXPECT_EQ(ids[0], 70);
  EXPECT_EQ(ids[15], 71);
  EXPECT_EQ(ids[3], 9) << "no PresetId: the slot stays";
  EXPECT_EQ(ids[4], -1) << "only Surface elements count";
  EXPECT_EQ(ids[5], -1) << "only the first Surfaces element is read";
}

TEST(LandscapeSurfaces, PresetsFillSlotsWithOrientationCodes) {
  LandscapeSurface slot;
  ASSERT_EQ(slot.layers.Size(), 1u);
  EXPECT_EQ(slot.name, NameTable::Intern(StringView("Default")));
  EXPECT_EQ(slot.layers[0].textures.normal, RenderStatics::FlatNormalTextureName());

  LandscapeSurfacePreset preset;
  preset.id = 70;
  preset.name = NameTable::Intern(StringView("rock"));
  for (u32 i = 0; i < 6; ++i) preset.values[i] = static_cast<f32>(i) + 0.5f;
  // The codes have to be looked up by orientation and flip together, as no fixed step links them:
  // flipping adds 9 at orientation 0 (0 to 9) but 6 at orientation 3 (54 to 60).
  const struct {
    u32 orientation;
    bool flip;
    u32 want;
  } layers[] = {{0, false, 0}, {0, true, 9}, {1, false, 45}, {2, true, 18}, {3, false, 54}, {3, true, 60}};
  for (const auto& l : layers) {
    LandscapeSurfacePresetLayer p;
    p.orientation = l.orientation;
    p.flip = l.flip;
    p.textures.albedo = preset.name;
    p.values[2] = 7.0f;
    preset.layers.PushBack(p);
  }
  FillSurfaceFromPreset(slot, preset);
  EXPECT_EQ(slot.presetId, 70);
  EXPECT_EQ(slot.name, preset.name);
  EXPECT_EQ(slot.values[5], 5.5f);
  ASSERT_EQ(slot.layers.Size(), std::size(layers));
  for (u32 i = 0; i < std::size(layers); ++i) {
    EXPECT_EQ(slot.layers[i].orientation, layers[i].want) << i;
    EXPECT_EQ(slot.layers[i].textures.albedo, preset.name);
    EXPECT_EQ(slot.layers[i].values[2], 7.0f);
  }

  // An orientation past the table is refused for that layer only.
  preset.layers[1].orientation = 4;
  TestLog log;
  // Layer 1 still holds 9 from the first fill and must end at 0, so a refused orientation leaves
  // no stale code behind, and the layers after it are still filled.
  FillSurfaceFromPreset(slot, preset);
  EXPECT_TRUE(log.Has(LOG_ERROR, "surface preset 70, layer 1: orientation 4 is not 0-3"));
  EXPECT_EQ(slot.layers[1].orientation, 0u);
  EXPECT_EQ(slot.layers[2].orientation, 45u);

  preset.layers.Clear();
  // A preset without layers leaves the slot with none; the default layer does not come back, so
  // readers of slot.layers have to cope with an empty list.
  FillSurfaceFromPreset(slot, preset);
  EXPECT_EQ(slot.layers.Size(), 0u);
}

TEST(LandscapeSurfaces, LayerCountsAndCopies) {
  Vector<SurfaceLayer> layers;
  SetLayerCount(layers, 3);
  ASSERT_EQ(layers.Size(), 3u);
  EXPECT_EQ(layers[2].values[1], 0.5f) << "new layers are default layers";
  layers[0].orientation = 27;
  SetLayerCount(layers, 1);
  ASSERT_EQ(layers.Size(), 1u);
  EXPECT_EQ(layers[0].orientation, 27u);
  SurfaceLayer source[2];
  source[1].orientation = 39;
  // The range is half open, source + 2 being one past the last layer. Assigning overwrites what
  // was there: layer 0 goes from 27 to the default 0.
  AssignLayers(layers, source, source + 2);
  ASSERT_EQ(layers.Size(), 2u);
  EXPECT_EQ(layers[0].orientation, 0u);
  EXPECT_EQ(layers[1].orientation, 39u);
}

TEST(LandscapeLoad, CompletionAsksTheRendererToRebuildTechniques) {
  OnLandscapeLoaded();  // no renderer: nothing to ask
  Renderer* r = Renderer::Create();
  // The call made without a renderer is dropped, not queued: the new renderer starts with no
  // request.
  EXPECT_EQ(r->TechniqueRebuildRequests(), 0u);
  OnLandscapeLoaded();
  EXPECT_EQ(r->TechniqueRebuildRequests(), 1u);
  Renderer::Destroy();
}

}  // namespace
}  // namespace Engine_Renderer_LandscapeDimensions_test
