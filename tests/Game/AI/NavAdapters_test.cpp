/*
 * Checks the helpers between the game and the Recast and Detour libraries: allocation and log
 * hooks, tile cache adapters, path costs, build geometry, area spreading and the collision hash.
 * The tests call them directly on small inputs and compare the results with worked numbers. The
 * spreading tests build real Recast heightfields, and one holds the production pass against a
 * slower reference written here. Order matters inside a test, because objects are reused on
 * purpose: an arena is filled and then reset, links are rebuilt between two calls, and volumes are
 * appended behind earlier ones.
 */
#include <gtest/gtest.h>

#include <DetourNavMeshBuilder.h>
#include <DetourStatus.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "../../Core/FileSystem/TempDir.h"
#include "Game/AI/Navigation/NavBuildContext.h"
#include "Game/AI/Navigation/NavCollisionHash.h"
#include "Game/AI/Navigation/NavGenerationData.h"
#include "Game/AI/Navigation/NavQueryFilters.h"
#include "Game/AI/Navigation/NavTileCacheAdapters.h"

namespace Game_AI_NavAdapters_test {
TEST(NavBuildContext, HooksLogLinesTimersAndStatusTexts) {
  // A zero-byte request gives a non-null pointer that is shared between calls, so freeing it must
  // not be treated as giving up an owned block.
  void* marker = NavAlloc(0, 0);
  EXPECT_EQ(NavAlloc(0, 1), marker) << "one shared marker";
  NavFree(marker);
  NavFree(nullptr);
  void* block = NavAlloc(17, 0);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
  // Writing 32 bytes would run past the block if the requested 17 were passed on without rounding
  // to a multiple of 16.
  std::memset(block, 0xAB, 32);  // rounded up to 32
  NavFree(block);

  NavBuildContext ctx;
  LogCapture log;
  ctx.log(RC_LOG_PROGRESS, "Generate: Generating recast navmesh.");
  ctx.log(RC_LOG_WARNING, "w %d", 2);
  ctx.log(RC_LOG_ERROR, "e");
  ctx.log(static_cast<rcLogCategory>(0), "zero");
  // Four calls leave three lines: category 0 is none of Recast's log categories, so its message is
  // dropped.
  ASSERT_EQ(log.lines.size(), 3u);
  EXPECT_EQ(log.lines[0], std::make_pair(u32(LOG_INFO), std::string("NavMesh::Generate: Generating recast navmesh.")));
  EXPECT_EQ(log.lines[1], std::make_pair(u32(LOG_WARNING), std::string("NavMesh::w 2")));
  EXPECT_EQ(log.lines[2], std::make_pair(u32(LOG_ERROR), std::string("NavMesh::e")));

  EXPECT_FALSE(ctx.TimersOn()) << "timing starts off";
  // With timing off, a start and stop pair must add nothing, so the total is compared with exactly
  // zero.
  ctx.Start(NAV_TIMER_FLOOD_FILL);
  ctx.Stop(NAV_TIMER_FLOOD_FILL);
  EXPECT_EQ(ctx.Accumulated(NAV_TIMER_FLOOD_FILL), 0.0);
  ctx.enableTimer(true);
  ctx.Start(NAV_TIMER_FLOOD_FILL);
  ctx.Stop(NAV_TIMER_FLOOD_FILL);
  // The next stop has no start of its own. The total may not shrink, and a jump of 0.5 or more
  // would mean the stop measured from a much older time than the last one.
  const f64 first = ctx.Accumulated(NAV_TIMER_FLOOD_FILL);
  ctx.Stop(NAV_TIMER_FLOOD_FILL);  // only the time since the previous stop is added
  EXPECT_GE(ctx.Accumulated(NAV_TIMER_FLOOD_FILL), first);
  EXPECT_LT(ctx.Accumulated(NAV_TIMER_FLOOD_FILL) - first, 0.5);
  ctx.ResetAllTimers();
  EXPECT_EQ(ctx.Accumulated(NAV_TIMER_FLOOD_FILL), 0.0);

  EXPECT_STREQ(NavTimerLabelName(28), "GENERATE_TOTAL");
  EXPECT_STREQ(NavTimerLabelName(33), "RASTERIZE_COVNEXES");
  EXPECT_STREQ(NavTimerLabelName(44), "GET_DISTANCE");
  // 44 is the last label, so one past it must give null and not read beyond the names.
  EXPECT_EQ(NavTimerLabelName(45), nullptr);
  // A status can carry several detail bits but yields one text. In the first two rows the lower
  // bit wins, so wrong magic hides out of memory. A bare failure gives an empty string, not null.
  const struct {
    u32 status;
    const char* text;
  } statuses[] = {{DT_FAILURE | DT_WRONG_MAGIC | DT_OUT_OF_MEMORY, "Wrong magic"},
                  {DT_FAILURE | DT_OUT_OF_NODES | DT_PARTIAL_RESULT, "Out of nodes"},
                  {DT_FAILURE | DT_ALREADY_OCCUPIED, "Already occupied"},
                  {DT_FAILURE, ""}};
  for (const auto& s : statuses) EXPECT_STREQ(NavStatusDetailText(s.status), s.text);
}

TEST(NavTileCacheAdapters, AllocatorCompressorAndMeshProcess) {
  NavTileCacheAllocator alloc;
  alloc.reset();
  // 100000 of the 131072 bytes leaves 31072, so the next 40000 are refused with null. The same
  // request succeeds further down only because reset makes the space available again.
  EXPECT_NE(alloc.alloc(100000), nullptr);
  EXPECT_EQ(alloc.alloc(40000), nullptr) << "does not fit the 128 KB";
  alloc.reset();
  // The 3-byte block has to use up a full 16-byte step, or the block after it would start at
  // offset 3 and lose its alignment.
  void* a = alloc.alloc(3);
  void* b = alloc.alloc(40000);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 16, 0u) << "blocks start on 16 bytes";

  NavTileCacheCompressor c;
  // The bound is the larger of size + 16 and size * 1.05, rounded down: 100 gives 116 over 105,
  // 1000 gives 1050 over 1016, and 65536 gives 68812.
  for (auto [in, out] : {std::pair{0, 16}, {100, 116}, {1000, 1050}, {65536, 68812}}) EXPECT_EQ(c.maxCompressedSize(in), out);
  // Noise does not compress: it still fits the bound.
  std::vector<u8> noise(20);
  u32 x = 12345;
  // Unsigned overflow wraps, so the sequence is the same on each run. The top byte is taken
  // because the low bits of such a generator repeat quickly.
  for (u8& b : noise) b = static_cast<u8>((x = x * 1103515245u + 12345u) >> 24);
  std::vector<u8> packedNoise(static_cast<size_t>(c.maxCompressedSize(20)));
  int noiseSize = 0;
  EXPECT_TRUE(dtStatusSucceed(c.compress(noise.data(), 20, packedNoise.data(), c.maxCompressedSize(20), &noiseSize)));
  // 20 * 1.05 is only 21, and noise grows beyond that. The 16 spare bytes raise the bound to 36,
  // so a buffer sized by the ratio alone would be too small.
  EXPECT_GT(noiseSize, 21) << "more than 1.05 x";
  std::vector<u8> raw(4096);
  for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<u8>(i % 7);
  std::vector<u8> packed(static_cast<size_t>(c.maxCompressedSize(4096)));
  int packedSize = 0;
  ASSERT_TRUE(dtStatusSucceed(c.compress(raw.data(), 4096, packed.data(), static_cast<int>(packed.size()), &packedSize)));
  std::vector<u8> back(4096);
  int backSize = 0;
  // Decompression gets the count that compression reported, not the buffer's capacity, which
  // includes unused slack at the end.
  ASSERT_TRUE(dtStatusSucceed(c.decompress(packed.data(), packedSize, back.data(), 4096, &backSize)));
  EXPECT_EQ(backSize, 4096);
  EXPECT_EQ(back, raw);
  packed[0] = 0xFF;
  EXPECT_TRUE(dtStatusFailed(c.decompress(packed.data(), 3, back.data(), 4096, &backSize))) << "a corrupt block";

  // Each area bit adds its own flag to the base flag 0x01: 2 gives 0x11, so 6, which is 2 + 4,
  // gives 0x31. The plain walkable area 63 is turned into 0 but keeps 0x01, whereas an area that
  // was 0 already gets no flags.
  const struct {
    u8 area;
    u8 areaAfter;
    u16 flags;
  } polys[] = {{63, 0, 0x01}, {6, 6, 0x31}, {0, 0, 0x00}, {16, 16, 0x81}, {8, 8, 0x41}, {2, 2, 0x11}};
  for (const auto& p : polys) {
    // The area is changed in place, so the row is copied before the call.
    u8 area = p.area;
    u16 flags = 0;
    NavTileCacheMeshProcess::ProcessPolygons(1, &area, &flags);
    EXPECT_EQ(area, p.areaAfter) << int(p.area);
    EXPECT_EQ(flags, p.flags) << int(p.area);
  }

  NavBuildContext ctx;
  NavTileCacheMeshProcess process(&ctx);
  dtNavMeshCreateParams params;
  std::memset(&params, 0, sizeof params);
  // No links exist before the first rebuild. The zeroed parameters also hold no polygons, so the
  // area and flag arrays can be null.
  process.process(&params, nullptr, nullptr);
  EXPECT_EQ(params.offMeshConCount, 0);
  Vector<NavTileCacheMeshProcess::GroundLink> ground;
  for (u32 i = 0; i < 40; ++i) ground.PushBack({Vec3(f32(i), 0, 0), Vec3(f32(i), 0, 10), 6.0f});
  Vector<NavLinkRecord> air;
  air.PushBack(NavLinkRecord{Vec3(0, 5, 0), Vec3(0, 5, 20), 1.0f, 1});
  process.Rebuild(ground, air);
  // 40 ground links stored once per direction make 80 entries, and the single air link follows at
  // index 80. Even entries below that go forward with flags 5, odd ones go back with flags 9.
  ASSERT_EQ(process.Count(), 81u);
  EXPECT_EQ(process.Flags()[0], 5);
  EXPECT_FLOAT_EQ(process.Radii()[0], 3.0f) << "half the width";
  EXPECT_EQ(process.Flags()[1], 9);
  EXPECT_FLOAT_EQ(process.Radii()[1], 1.0f);
  // Each entry has six floats, start then end, so index 8 is the z of entry 1's start, which is
  // the first link's target.
  EXPECT_FLOAT_EQ(process.Endpoints()[6 + 2], 10.0f) << "the way back starts at the target";
  EXPECT_EQ(process.Directions()[80], 1);
  EXPECT_EQ(process.Flags()[80], 9);
  // The same parameters are filled a second time, so the count of 0 from the earlier call must be
  // replaced by the current one.
  process.process(&params, nullptr, nullptr);
  EXPECT_EQ(params.offMeshConCount, 81);
  EXPECT_EQ(params.offMeshConAreas[17], 1);
}

TEST(NavQueryFilters, RouteAndAnyRouteCosts) {
  const f32 a[3] = {0, 0, 0}, b[3] = {1, 0, 0};
  NavRouteFilter route;
  // The two points are one unit apart, so each cost below can be read directly as the factor
  // applied to distance.
  EXPECT_FLOAT_EQ(route.Cost(a, b, 0), 1.0f);
  EXPECT_FLOAT_EQ(route.Cost(a, b, 12), 1000.0f) << "bits 2 and 3: the larger";
  EXPECT_FLOAT_EQ(route.Cost(a, b, 2), 2.0f);
  EXPECT_FLOAT_EQ(route.Cost(a, b, 32), 1.0f) << "bit 5 is not priced";
  route.enabled = true;
  route.centre = Vec4(0, 0, 0, 0);
  route.direction = Vec4(1, 0, 0, 0);
  // The radius is kept squared: 100 means 10 units around the centre, which leaves the segment
  // from x = 20 to 21 outside.
  route.radiusSq = 100.0f;
  EXPECT_NEAR(route.Cost(a, b, 0), 0.18f, 1e-6f);
  // Cosine and sine keep the step at length 1, so only its angle to the route changes. At 50
  // degrees the 0.18 discount is gone and the plain distance returns.
  const f32 turned[3] = {std::cos(0.8727f), 0, std::sin(0.8727f)};  // 50 degrees
  EXPECT_NEAR(route.Cost(a, turned, 0), 1.0f, 1e-5f);
  const f32 far0[3] = {20, 0, 0}, far1[3] = {21, 0, 0};
  EXPECT_FLOAT_EQ(route.Cost(far0, far1, 0), 1.0f) << "outside the radius";

  NavAnyRouteFilter any;
  any.direction = Vec4(1, 0, 0, 0);
  any.mask = 0x40;
  // 0x41 is the base flag plus the masked bit. Only the second set of flags has that bit, so the
  // step crosses into the masked area and gets the prohibitive price.
  EXPECT_FLOAT_EQ(any.Cost(a, b, 0x01, 0x41), 99999.9f) << "entering the masked polygons";
  // This filter can return negative costs: the step (1, 0, 0) along the direction (1, 0, 0) has a
  // dot product of 1, which is negated.
  EXPECT_FLOAT_EQ(any.Cost(a, b, 0x41, 0x41), -1.0f) << "inside them, priced by direction";
  // 0x05 is the flag value that the mesh process gives a ground link's forward entry.
  EXPECT_FLOAT_EQ(any.Cost(a, b, 0x01, 0x05), -2.0f) << "a ground link's first polygon";
  EXPECT_FLOAT_EQ(any.Cost(a, a, 0x01, 0x01), 0.0f);
}

TEST(NavGenerationData, ConfigurationBoundsTilesAndVolumes) {
  rcConfig c;
  InitLocalConfig(c, 0, Vec3(0, 0, 0), Vec3(1000, 10, 1000));
  // The border is added on both sides of a 64-cell tile: 64 + 2 * 11 is 86 here, and 64 + 2 * 15
  // is 94 for the other kind.
  EXPECT_EQ(c.borderSize, 11);
  EXPECT_EQ(c.width, 86);
  InitLocalConfig(c, 1, Vec3(0, 0, 0), Vec3(1000, 10, 1000));
  EXPECT_EQ(c.borderSize, 15);
  EXPECT_EQ(c.height, 94);
  const struct {
    f32 width;
    i32 tiles;
  } widths[] = {{1000.0f, 32}, {1000.2f, 32}, {1000.3f, 32}, {2048.3f, 65}};
  // A started tile counts as a whole one. With tiles 32 units wide, 1000 / 32 is 31.25 and gives
  // 32, while 2048.3 goes just past 64 tiles and needs a 65th.
  for (const auto& w : widths) {
    i32 tx = 0, tz = 0;
    NavTileCounts(c, Vec3(0, 0, 0), Vec3(w.width, 1, 10), tx, tz);
    EXPECT_EQ(tx, w.tiles) << w.width;
  }
  f32 bmin[3], bmax[3];
  ComputeTileBox(Vec3(-100, 0, -100), Vec3(100, 9, 100), 0.5f, 64, 8, 0, 0, bmin, bmax);
  // The border widens the box on both sides: -100 - 8 * 0.5 is -104, and -100 + 64 * 0.5 + 8 * 0.5
  // is -64.
  EXPECT_FLOAT_EQ(bmin[0], -104.0f);
  EXPECT_FLOAT_EQ(bmax[0], -64.0f);

  std::vector<f32> heights(129 * 129, 0.0f);
  // Eight sectors of 16 cells need 129 samples a side. At spacing 2 they span 256 units centred on
  // the origin, hence the bounds of -128 and 128.
  NavTerrain t{8, 8, 2.0f, -5.0f, 60.0f, heights.data()};
  Vec3 lo, hi;
  ComputeNavigationBounds(nullptr, &t, lo, hi);
  EXPECT_EQ(lo, Vec3(-128, -5, -128));
  EXPECT_EQ(hi, Vec3(128, 100, 128));
  // Extreme heights are cut off: the bottom stops at -1024 instead of -2000, and the top at 230
  // instead of 500.
  t.minHeight = -2000.0f;
  t.maxHeight = 500.0f;
  ComputeNavigationBounds(nullptr, &t, lo, hi);
  EXPECT_FLOAT_EQ(lo.y, -1024.0f);
  EXPECT_FLOAT_EQ(hi.y, 230.0f);
  // The 230 seen above is no absolute ceiling. For terrain this high the top moves up to 260,
  // which is 50 above the lowest height.
  t.minHeight = 210.0f;
  t.maxHeight = 215.0f;
  ComputeNavigationBounds(nullptr, &t, lo, hi);
  EXPECT_FLOAT_EQ(hi.y, 260.0f);
  const Aabb bound{Vec3(1, 2, 3), Vec3(4, 5, 6)};
  ComputeNavigationBounds(&bound, &t, lo, hi);
  EXPECT_EQ(lo, bound.min) << "a ground bound wins, unadjusted";
  // Both corners still hold a good box from the previous call, so with no source at all they must
  // be overwritten with something unusable.
  ComputeNavigationBounds(nullptr, nullptr, lo, hi);
  EXPECT_FALSE(NavBoundsUsable(lo, hi));
  // Comparisons with NaN are false, so a check that only looks for a reversed box would let this
  // one through.
  EXPECT_FALSE(NavBoundsUsable(Vec3(0, 0, 0), Vec3(std::nanf(""), 1, 1)));

  // A 1 x 1 sector terrain of spacing 1 under a box covering it: the last row and column stay out.
  std::vector<f32> small(17 * 17, 0.0f);
  NavTerrain one{1, 1, 1.0f, 0.0f, 0.0f, small.data()};
  const f32 cover0[3] = {-20, 0, -20}, cover1[3] = {20, 1, 20};
  Vector<f32> verts;
  Vector<i32> tris;
  CollectTerrainTriangles(&one, cover0, cover1, verts, tris);
  EXPECT_EQ(verts.Size(), 16u * 16u * 3u);
  // 16 x 16 kept vertices enclose 15 x 15 squares, each split into two triangles of three indices,
  // 1350 in all.
  EXPECT_EQ(tris.Size(), 15u * 15u * 2u * 3u);
  const f32 out0[3] = {50, 0, 50}, out1[3] = {60, 1, 60};
  // The vectors still hold the previous result, so an empty list also shows that old triangles are
  // cleared and not added to.
  CollectTerrainTriangles(&one, out0, out1, verts, tris);
  EXPECT_TRUE(tris.Empty());

  NavGenerationData data;
  data.AddBoxVolume(OrientedBox{Vec3(10, 0, 10), Vec3(1, 2, 3), Quat()}, NAV_AREA_FORBIDDEN);
  ASSERT_EQ(data.VolumeCount(), 1u);
  // The vertices carry the top of the box, y = 0 + 2, and its four corners at x 10 ± 1 and z 10 ±
  // 3. The height stored beside them is the full 4, twice the half extent.
  const f32 expect[12] = {9, 2, 7, 9, 2, 13, 11, 2, 13, 11, 2, 7};
  for (u32 i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(data.volumeVertices[i], expect[i]) << i;
  EXPECT_FLOAT_EQ(data.volumeHeights[0], 4.0f);
  const Vec3 two[2] = {Vec3(0, 0, 0), Vec3(1, 0, 0)};
  data.AddConvexVolume(two, 2, 1.0f, NAV_AREA_NULL, 0.0f, 0.0f);
  EXPECT_EQ(data.VolumeCount(), 1u) << "an outline under 3 points is skipped";
  const Vec3 tri[3] = {Vec3(0, 5, 0), Vec3(1, 3, 0), Vec3(0, 4, 1)};
  data.AddConvexVolume(tri, 3, 2.0f, NAV_AREA_NO_SPAWN, NavGenerationData::kTopFromPoints, 0.0f);
  // The first volume's four points fill floats 0 to 11, so 13 is the y of this volume's first
  // point. It would sit elsewhere if the rejected outline had left points behind.
  EXPECT_FLOAT_EQ(data.volumeVertices[12 + 1], 3.0f) << "top from the lowest point";
}

TEST(NavGenerationData, WhichBodiesATileTakes) {
  // A mask has bit 1 << kind set for each kind it excludes, so 1 excludes kind 0 and 3 excludes
  // both. A null mask means that no modifier applies.
  const u8 medium = 1, both = 3;
  const struct {
    u32 flags;
    bool solid;
    const u8* mask;
    bool respect;
    i32 kind;
    bool taken;
  } rows[] = {
      {0x100, true, &both, true, 0, true},   // flag 0x100 even when a modifier excludes the kind
      {0x80 | 0x10, true, nullptr, true, 0, true},
      {0x10, true, nullptr, false, 0, false},
      {0, true, nullptr, true, 1, true},
      {0, false, nullptr, true, 1, false},  // no modifier, shape not solid
      {0, true, &medium, true, 0, false},   // the modifier takes it out of Medium
      {0, true, &medium, true, 1, true},    // not out of Large
      {0, true, &medium, false, 0, true},   // whole-level builds ignore modifiers
  };
  for (const auto& r : rows)
    EXPECT_EQ(AcceptBodyForTile(r.flags, r.solid, r.mask, r.respect, r.kind), r.taken) << std::hex << r.flags << " kind " << r.kind;
}

// Spreading over a flat heightfield with one forbidden cell: 3 cells away gains the bits, 9 do not.
TEST(NavGenerationData, SpreadWidensMarkedAreasByTheRadius) {
  NavBuildContext ctx;
  rcHeightfield* hf = rcAllocHeightfield();
  const f32 bmin[3] = {0, 0, 0}, bmax[3] = {20, 5, 1};
  ASSERT_TRUE(rcCreateHeightfield(&ctx, *hf, 40, 2, bmin, bmax, 0.5f, 0.2f));
  for (int x = 0; x < 40; ++x)
    for (int z = 0; z < 2; ++z) rcAddSpan(&ctx, *hf, x, z, 0, 5, RC_WALKABLE_AREA, 1);
  rcCompactHeightfield* chf = rcAllocCompactHeightfield();
  ASSERT_TRUE(rcBuildCompactHeightfield(&ctx, 10, 5, *hf, *chf));
  // Each column holds exactly one span, so a cell's first index is already the span wanted.
  auto span = [&](int x, int z) { return static_cast<int>(chf->cells[x + z * chf->width].index); };
  chf->areas[span(0, 0)] = NAV_AREA_FORBIDDEN;
  chf->areas[span(0, 1)] = NAV_AREA_FORBIDDEN;
  chf->areas[span(3, 0)] = NAV_AREA_HIGH_COST;
  chf->areas[span(20, 0)] = NAV_AREA_NULL;
  std::vector<u8> distance(static_cast<size_t>(chf->spanCount));
  // Radius 8 gives a limit of 16, at 2 per straight step. Cells next to a marked one start at 0
  // too, so x = 3 is at 4 and gains the bits, while x = 9 is at exactly 16 and is left out.
  EXPECT_TRUE(SpreadArea(&ctx, 8, NAV_AREA_FORBIDDEN, *chf, distance.data()));
  EXPECT_EQ(chf->areas[span(3, 1)], NAV_AREA_FORBIDDEN) << "3 cells away";
  EXPECT_EQ(chf->areas[span(3, 0)], NAV_AREA_FORBIDDEN | NAV_AREA_HIGH_COST) << "marks stay";
  EXPECT_EQ(chf->areas[span(9, 1)], RC_WALKABLE_AREA) << "9 cells away";
  EXPECT_EQ(chf->areas[span(20, 0)], NAV_AREA_NULL) << "null never gains";
  rcFreeCompactHeightfield(chf);
  rcFreeHeightField(hf);
}

namespace navspread_test {
// The pass written out step by step, one set at a time: seeds over all spans, the forward sweep, the
// backward sweep, then the areas.
void ReferenceSpread(i32 radius, u8 bits, rcCompactHeightfield& chf) {
  const i32 w = chf.width, h = chf.height;
  std::vector<u8> d(static_cast<size_t>(chf.spanCount), 255);
  // The plain walkable area is 63, with all six low bits set, so without the first test each
  // unmarked span would count as marked.
  auto marked = [&](i32 i) { return chf.areas[i] != RC_WALKABLE_AREA && (chf.areas[i] & bits); };
  // Gives the index of the connected span in a direction, or -1 if there is none. The new x and z
  // are written only on success, so callers check the index first.
  auto at = [&](i32 i, i32 x, i32 z, i32 dir, i32& nx, i32& nz) {
    const rcCompactSpan& s = chf.spans[i];
    if (rcGetCon(s, dir) == RC_NOT_CONNECTED) return -1;
    nx = x + rcGetDirOffsetX(dir);
    nz = z + rcGetDirOffsetY(dir);
    return static_cast<i32>(chf.cells[nx + nz * w].index) + rcGetCon(s, dir);
  };
  for (i32 z = 0; z < h; ++z)
    for (i32 x = 0; x < w; ++x)
      for (i32 i = static_cast<i32>(chf.cells[x + z * w].index), n = i + static_cast<i32>(chf.cells[x + z * w].count);
           i < n; ++i) {
        // A span starts at distance 0 if it is marked or directly touches a marked one, which
        // widens the result by one cell.
        bool seed = marked(i);
        for (i32 dir = 0, nx, nz; dir < 4 && !seed; ++dir) {
          const i32 a = at(i, x, z, dir, nx, nz);
          seed = a >= 0 && marked(a);
        }
        if (seed) d[static_cast<size_t>(i)] = 0;
      }
  // Lowers a span's distance through one side neighbour (+2) and through that neighbour's own
  // neighbour, the diagonal (+3). A diagonal is reached only by way of a connected side, so walls
  // and holes block it.
  auto relax = [&](i32 i, i32 x, i32 z, i32 dir, i32 diag) {
    i32 ax, az, bx, bz;
    const i32 a = at(i, x, z, dir, ax, az);
    if (a < 0) return;
    // Sums are capped because distances are bytes: 254 + 2 would wrap to 0 and look like a seed.
    d[static_cast<size_t>(i)] = static_cast<u8>(std::min<i32>(d[static_cast<size_t>(i)], std::min(d[static_cast<size_t>(a)] + 2, 255)));
    const i32 b = at(a, ax, az, diag, bx, bz);
    if (b >= 0)
      d[static_cast<size_t>(i)] = static_cast<u8>(std::min<i32>(d[static_cast<size_t>(i)], std::min(d[static_cast<size_t>(b)] + 3, 255)));
  };
  for (i32 z = 0; z < h; ++z)
    for (i32 x = 0; x < w; ++x)
      for (i32 i = static_cast<i32>(chf.cells[x + z * w].index), n = i + static_cast<i32>(chf.cells[x + z * w].count);
           i < n; ++i) {
        // The forward sweep looks only at cells it has visited already: -x and its -z diagonal,
        // then -z and its +x diagonal.
        relax(i, x, z, 0, 3);
        relax(i, x, z, 3, 2);
      }
  for (i32 z = h - 1; z >= 0; --z)
    for (i32 x = w - 1; x >= 0; --x)
      for (i32 i = static_cast<i32>(chf.cells[x + z * w].index), n = i + static_cast<i32>(chf.cells[x + z * w].count);
           i < n; ++i) {
        // The backward sweep mirrors this with +x and +z. Both are needed, since one alone cannot
        // carry distances against its own direction.
        relax(i, x, z, 2, 1);
        relax(i, x, z, 1, 0);
      }
  for (i32 i = 0; i < chf.spanCount; ++i) {
    if (chf.areas[i] == 0 || d[static_cast<size_t>(i)] >= radius * 2) continue;
    // 63 must be cleared before the bits are added, because 63 | bits would stay 63 and the mark
    // would be lost.
    if (chf.areas[i] == RC_WALKABLE_AREA) chf.areas[i] = 0;
    chf.areas[i] |= bits;
  }
}
}  // namespace navspread_test

// Several sets spread in one pass end exactly as the step-by-step pass per set, in either order, over
// two storeys of spans with cells missing, null spans and areas that carry marks already; with marks
// all over the field and with a few in one corner, where the pass keeps to the cells near them.
TEST(NavGenerationData, OnePassOverSeveralSetsEqualsOnePassPerSet) {
  const struct {
    i32 radius;
    u32 markOneIn;
    int markBelow;  // marks only in cells with x and z below this
    const char* what;
  } fields[] = {{3, 23, 32, "marks everywhere"}, {8, 4, 5, "a corner, the game's radius"}, {2, 3, 3, "a corner"}};
  for (const auto& field : fields) {
    SCOPED_TRACE(field.what);
    NavBuildContext ctx;
    rcHeightfield* hf = rcAllocHeightfield();
    const f32 bmin[3] = {0, 0, 0}, bmax[3] = {16, 20, 16};
    ASSERT_TRUE(rcCreateHeightfield(&ctx, *hf, 32, 32, bmin, bmax, 0.5f, 0.2f));
    u32 seed = 12345;
    // The generator restarts from the same seed for each field, so a failure can be repeated
    // exactly.
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    for (int x = 0; x < 32; ++x) {
      for (int z = 0; z < 32; ++z) {
        if (next() % 17 == 0) continue;  // a hole
        rcAddSpan(&ctx, *hf, x, z, 0, 5, RC_WALKABLE_AREA, 1);
        // The gap of 35 from 5 to 40 exceeds the clearance of 10, so the lower span stays open.
        // The tops differ by 40 against a climb of 5, so the storeys never connect and marks must
        // not leak between them.
        if (x > 1 && x < 24) rcAddSpan(&ctx, *hf, x, z, 40, 45, RC_WALKABLE_AREA, 1);  // the upper storey
      }
    }
    rcCompactHeightfield* chf = rcAllocCompactHeightfield();
    ASSERT_TRUE(rcBuildCompactHeightfield(&ctx, 10, 5, *hf, *chf));
    const u8 kinds[] = {NAV_AREA_WATER, NAV_AREA_HIGH_COST, NAV_AREA_FORBIDDEN, NAV_AREA_NO_SPAWN, NAV_AREA_NULL,
                        NAV_AREA_HIGH_COST | NAV_AREA_NO_SPAWN};
    for (int x = 0; x < field.markBelow; ++x) {
      for (int z = 0; z < field.markBelow; ++z) {
        const rcCompactCell& cell = chf->cells[x + z * chf->width];
        for (u32 i = cell.index, end = cell.index + static_cast<u32>(cell.count); i < end; ++i) {
          // The modulus must match the number of entries in kinds.
          if (next() % field.markOneIn == 0) chf->areas[i] = kinds[next() % 6];
        }
      }
    }
    const std::vector<u8> start(chf->areas, chf->areas + chf->spanCount);
    auto run = [&](std::initializer_list<std::vector<u8>> passes) {
      // Spreading changes the areas in place, so each run begins by restoring the same starting
      // marks.
      std::copy(start.begin(), start.end(), chf->areas);
      for (const std::vector<u8>& sets : passes) {
        // One pass keeps a separate distance per span for each set, so the buffer grows with the
        // number of sets.
        std::vector<u8> distance(static_cast<size_t>(chf->spanCount) * sets.size());
        EXPECT_TRUE(SpreadAreas(&ctx, field.radius, sets.data(), static_cast<i32>(sets.size()), *chf, distance.data()));
      }
      return std::vector<u8>(chf->areas, chf->areas + chf->spanCount);
    };
    const u8 w = NAV_AREA_WATER, c = NAV_AREA_HIGH_COST, f = NAV_AREA_FORBIDDEN;
    std::copy(start.begin(), start.end(), chf->areas);
    for (u8 set : {w, c, f}) navspread_test::ReferenceSpread(field.radius, set, *chf);
    const std::vector<u8> reference(chf->areas, chf->areas + chf->spanCount);
    const std::vector<u8> oneByOne = run({{w}, {c}, {f}});
    // Guards the comparisons after it, which would also hold if no pass changed anything.
    EXPECT_NE(oneByOne, start) << "the field spreads something";
    EXPECT_EQ(oneByOne, reference) << "the pass step by step";
    // The order is free because a set's seeds depend only on its own bits, which the other sets'
    // passes do not add.
    EXPECT_EQ(run({{f}, {w}, {c}}), oneByOne) << "order of the single passes";
    EXPECT_EQ(run({{w, c, f}}), oneByOne) << "three sets at once";
    EXPECT_EQ(run({{f, w}, {c}}), oneByOne) << "two, then one";
    for (int i = 0; i < chf->spanCount; ++i) {
      if (start[static_cast<size_t>(i)] == NAV_AREA_NULL) {
        EXPECT_EQ(oneByOne[static_cast<size_t>(i)], NAV_AREA_NULL);
      }
    }
    rcFreeCompactHeightfield(chf);
    rcFreeHeightField(hf);
  }
}

TEST(NavCollisionHash, HundredthsOrderPairsAndAssets) {
  NavHashBody box;
  box.position = Vec3(10.0f, 0, 0);
  NavHashBody other;
  other.position = Vec3(-3, 2, 5);
  other.rotation = Quat(0, 0.7071068f, 0, 0.7071068f);
  other.hasAsset = true;
  other.assetId = 77;
  auto hash = [](std::vector<NavHashBody> bodies, std::vector<NavHashProp> props = {}) {
    return ComputeWorldCollisionHash(bodies.data(), static_cast<u32>(bodies.size()), props.data(),
                                     static_cast<u32>(props.size()));
  };
  const u32 base = hash({box, other});
  NavHashBody moved = box;
  moved.position.x = 10.004f;
  // In hundredths, 10.004 is 1000.4 and rounds to the same 1000 as before, while 10.006 is 1000.6
  // and becomes 1001. Plain truncation would miss the second move.
  EXPECT_EQ(hash({moved, other}), base) << "under a hundredth";
  moved.position.x = 10.006f;
  EXPECT_NE(hash({moved, other}), base);
  EXPECT_EQ(hash({other, box}), base) << "order does not count";
  // Combining bodies without regard to order has this consequence: two exact copies leave no
  // trace, so adding such a pair does not change the hash.
  EXPECT_EQ(hash({box, other, other}), hash({box})) << "identical pairs cancel";
  NavHashProp prop;
  prop.parts.PushBack(NavHashPropPart{Quat(), Vec3(1, 2, 3)});
  prop.hasAsset = true;
  prop.assetId = 5;
  NavHashProp reassigned = prop;
  reassigned.assetId = 6;
  EXPECT_NE(hash({box}, {prop}), hash({box}, {reassigned})) << "another collision asset";
  EXPECT_EQ(NavPropHash(NavHashProp{}), 0u);
  NavHashState s;
  // The value is far beyond a 32-bit integer once scaled, so its result is pinned to the bit
  // pattern 0x80000000 and not left to an undefined conversion.
  s.CombineFloat(3.0e30f);
  NavHashState t;
  t.Combine(0x80000000u);
  EXPECT_EQ(s.Finalize(), t.Finalize()) << "out of range counts as -2^31";
  // A fixed level keeps its value from build to build.
  EXPECT_EQ(hash({}), 0xCC295638u);
}
}  // namespace Game_AI_NavAdapters_test
