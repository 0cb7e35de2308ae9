/*
 * Checks that the navigation mesh set reader takes back what the test writer produced and turns
 * down damaged or mismatched input. Each reading test builds a byte vector with the groundmeshtest
 * helpers, passes it through Read and compares the result flag, the error text and sometimes the
 * parsed layers. Read holds the level hash fixed, so a file is accepted only if its header was
 * written with the same constant.
 */
#include "Game/AI/Navigation/NavMeshFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NavMeshFileWriter.h"

namespace Game_AI_NavMeshFile_test {
namespace {

constexpr u32 kLevel = 0xC0FFEE01u;

struct Outcome {
  bool ok;
  std::string error;
};

// Without `keep` the parsed layers go into a local and are dropped; pass it to inspect them, even
// after a refusal. With a null `boundsMin` the origin comparison plays no part in the result.
Outcome Read(const std::vector<u8>& bytes, const Vec3* boundsMin = nullptr, NavMeshSetFile* keep = nullptr) {
  NavMeshSetFile file;
  NavMeshFileCheck check;
  check.levelHash = kLevel;
  check.boundsMin = boundsMin;
  String error;
  const bool ok = ReadNavMeshSetFile(bytes.data(), bytes.size(), check, keep ? *keep : file, error);
  // The text is copied into a std::string, because `error` is destroyed when this function
  // returns.
  return {ok, error.c_str()};
}

std::vector<u8> Layer(u8 fill, u32 size) { return std::vector<u8>(size, fill); }

}  // namespace

// Both kinds' layers come back byte for byte, in file order, with the parameters as stored.
TEST(NavMeshFile, AWrittenFileReadsBackBothKindsLayers) {
  const std::vector<u8> bytes =
      groundmeshtest::File(kLevel, {Layer(1, 56), Layer(2, 90)}, {Layer(3, 60)}, Vec3(-500, 2, 7));
  NavMeshSetFile file;
  // The x bound is 0.0004 away from the stored -500, inside the tolerance. The origin check below
  // then expects exactly -500, so the bounds are compared but never written into the result.
  const Vec3 bounds(-500.0004f, 2.0f, 7.0f);
  const Outcome out = Read(bytes, &bounds, &file);
  ASSERT_TRUE(out.ok) << out.error;
  EXPECT_EQ(file.levelHash, kLevel);
  // These size checks must be fatal, since the lines after them index into the tiles.
  ASSERT_EQ(file.layers[NAVMESH_MEDIUM].tiles.Size(), 2u);
  ASSERT_EQ(file.layers[NAVMESH_LARGE].tiles.Size(), 1u);
  EXPECT_EQ(file.layers[NAVMESH_MEDIUM].tiles[1].Size(), 90u);
  // Index 89 is the last byte of the 90-byte layer, so a copy that stopped short would show here.
  EXPECT_EQ(file.layers[NAVMESH_MEDIUM].tiles[1][89], 2u);
  EXPECT_EQ(file.layers[NAVMESH_LARGE].tiles[0][0], 3u);
  EXPECT_EQ(file.layers[NAVMESH_LARGE].cache.walkableHeight, 32 * 0.2f);
  EXPECT_EQ(file.layers[NAVMESH_MEDIUM].mesh.maxPolys, 64);
  EXPECT_EQ(file.layers[NAVMESH_MEDIUM].mesh.origin.x, -500.0f);
}

// Every way a file can be refused, with the text the failure is known by (none for a header of
// another format, version or level).
TEST(NavMeshFile, BrokenFilesAreRefusedWithTheirMessage) {
  using groundmeshtest::SetSpec;
  const std::vector<u8> good = groundmeshtest::File(kLevel, {Layer(1, 8)}, {});
  // `head` is taken by value, so each case appends to its own copy. The medium set goes first and
  // an empty large set follows, the order in which the reader expects them.
  auto withSets = [](std::vector<u8> head, const SetSpec& medium) {
    groundmeshtest::PutSet(head, medium);
    groundmeshtest::PutSet(head, SetSpec{groundmeshtest::CacheParamsOf(NAVMESH_LARGE), {}});
    return head;
  };
  // Starts from a valid medium set with one 8-byte layer and lets the case alter it, so the
  // refusal can be traced to that one change.
  auto changed = [&](auto change) {
    SetSpec medium{groundmeshtest::CacheParamsOf(NAVMESH_MEDIUM), {Layer(1, 8)}};
    change(medium);
    return withSets(groundmeshtest::Header(kLevel), medium);
  };
  std::vector<u8> oneRecord = groundmeshtest::Header(kLevel);
  groundmeshtest::PutSet(oneRecord, SetSpec{groundmeshtest::CacheParamsOf(NAVMESH_MEDIUM), {Layer(1, 8)}});
  // 16 bytes of file header, 84 of set header and 4 of record size leave 5 of the 8 promised data
  // bytes.
  const std::vector<u8> truncatedRecord(oneRecord.begin(), oneRecord.begin() + (16 + 84 + 4 + 5));
  const struct {
    const char* what;
    std::vector<u8> bytes;
    const char* error;
  } cases[] = {
      {"15 bytes", std::vector<u8>(good.begin(), good.begin() + 15), "Load:  Failed to load TileCacheHeader"},
      {"only the header", groundmeshtest::Header(kLevel), "Load: Failed to load TileCacheSetHeader"},
      {"another magic",
       withSets(groundmeshtest::Header(kLevel, 0x54534555u), SetSpec{groundmeshtest::CacheParamsOf(NAVMESH_MEDIUM)}),
       ""},
      {"version 33", withSets(groundmeshtest::Header(kLevel, NavMeshSetFile::kMagic, 33), SetSpec{}), ""},
      {"another level", withSets(groundmeshtest::Header(kLevel + 1), SetSpec{}), ""},
      {"another cell size", changed([](SetSpec& s) { s.cache.cellSize = 0.25f; }), "Load: Mismatched data."},
      {"another tile width", changed([](SetSpec& s) { s.cache.width = 32; }), "Load: Mismatched data."},
      {"radius in cells", changed([](SetSpec& s) { s.cache.walkableRadius = 8.0f; }), "Load: Mismatched data."},
      {"a record of size 0", changed([](SetSpec& s) { s.tiles.push_back({}); }), "Load: Invalid tile header: `1`."},
      // The next kind's set header is read as record 1: its tile count, 0, as the record's size.
      {"more records than stored", changed([](SetSpec& s) { s.tileCount = 3; }), "Load: Invalid tile header: `1`."},
      {"a cut-short record", truncatedRecord, "Load: Failed to read tile data: `0`"},
      {"no second kind", std::vector<u8>(good.begin(), good.begin() + 16 + 84 + 12),
       "Load: Failed to load TileCacheSetHeader"},
  };
  // The flag is checked apart from the text, because a refused header leaves the text empty, just
  // as a successful read does.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome out = Read(c.bytes);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.error, c.error);
  }
}

// The stored tile-cache origin must lie within 0.001 of the level's navigation bounds on each axis.
TEST(NavMeshFile, TheStoredOriginMustMatchTheLevelsBounds) {
  const std::vector<u8> bytes = groundmeshtest::File(kLevel, {Layer(1, 8)}, {Layer(2, 8)}, Vec3(10, 0, -20));
  // Offsets of 0.0005 pass, even on two axes at once, while 0.002 on a single axis is enough to
  // refuse.
  const struct {
    Vec3 bounds;
    bool ok;
  } cases[] = {
      {Vec3(10.0005f, 0, -20), true},
      {Vec3(10, -0.0005f, -20.0005f), true},
      {Vec3(10.002f, 0, -20), false},
      {Vec3(10, 0, -19.998f), false},
  };
  for (const auto& c : cases) {
    const Outcome out = Read(bytes, &c.bounds);
    EXPECT_EQ(out.ok, c.ok) << c.bounds.x << " " << c.bounds.y << " " << c.bounds.z;
    EXPECT_EQ(out.error, c.ok ? "" : "Load: Mismatched data.");
  }
}

// A count far beyond what the file holds is read only as far as records are there.
TEST(NavMeshFile, AClaimedTileCountSizesNothing) {
  using groundmeshtest::SetSpec;
  std::vector<u8> bytes = groundmeshtest::Header(kLevel);
  // The set claims 0x7FFFFFFF records but holds one of 4 bytes, and nothing follows it. Record 0
  // loads, then the size of record 1 cannot be read, which gives the index in the expected
  // message.
  groundmeshtest::PutSet(bytes, SetSpec{groundmeshtest::CacheParamsOf(NAVMESH_MEDIUM), {Layer(7, 4)}, 0x7FFFFFFF});
  NavMeshSetFile file;
  const Outcome out = Read(bytes, nullptr, &file);
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.error, "Load: Failed to read tile size: `1`");
  EXPECT_EQ(file.layers[NAVMESH_MEDIUM].tiles.Size(), 1u) << "what was read stays";
}

// Numbers that name no kind, including a negative one, yield a fixed text instead of a null
// pointer.
TEST(NavMeshFile, KindNames) {
  EXPECT_STREQ(NavMeshTypeText(NAVMESH_MEDIUM), "Medium");
  EXPECT_STREQ(NavMeshTypeText(NAVMESH_LARGE), "Large");
  EXPECT_STREQ(NavMeshTypeText(2), "INVALID");
  EXPECT_STREQ(NavMeshTypeText(-1), "INVALID");
}
}  // namespace Game_AI_NavMeshFile_test
