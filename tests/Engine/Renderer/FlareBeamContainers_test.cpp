// Flare and beam containers: the GPU record bytes the passes upload, bounds, and the records following
// their items through removal.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Core/Utils/Misc/PackedFloat.h"
#include "Engine/Renderer/FlareBeamContainers.h"
#include "Engine/Renderer/Scene.h"

namespace Engine_Renderer_FlareBeamContainers_test {
namespace {

constexpr f32 kPi = 3.14159265f;

// Reads four bytes at any offset of a record. The copy avoids a cast to a type the record does not
// have; the expected words below assume that the low half comes first in memory.
u32 WordAt(const void* record, u32 byte) {
  u32 w;
  std::memcpy(&w, static_cast<const u8*>(record) + byte, 4);
  return w;
}

TEST(FlareContainer, ConePacksForwardAxisAndCosine) {
  struct Case {
    const char* what;
    Quat rotation;
    f32 visAngle;
    u32 cone;
  };
  // The word holds the forward axis and the cosine as signed bytes: x in the top byte, z in the
  // second lowest and the cosine in the lowest. A value of 1 is stored as 127, or 0x7F.
  const Case cases[] = {
      {"facing +z, cone 0", Quat::Identity(), 0.0f, 0x00007F7Fu},
      {"facing +z, cone pi/2: cosine 0", Quat::Identity(), kPi / 2, 0x00007F00u},
      // A half turn about y faces -z: -127 is 0x81.
      {"facing -z, cone pi", Quat::FromAxisAngle(Vec3(0, 1, 0), kPi), kPi, 0x00008181u},
      // A quarter turn about y turns +z into +x.
      // cos 0.25: 31.75 + 0.5 truncates to 32.
      {"facing +x, cone of cosine 0.25", Quat::FromAxisAngle(Vec3(0, 1, 0), kPi / 2), std::acos(0.25f), 0x7F000020u},
      {"degenerate rotation: zero axis", Quat(0, 0, 0, 0), 0.0f, 0x0000007Fu},
  };
  for (const Case& c : cases) EXPECT_EQ(PackFlareCone(c.rotation, c.visAngle), c.cone) << c.what;
  EXPECT_EQ(PackSignedUnitByte(NAN), 0u);
  // Values out of range are clamped. The lower end is -128, 0x80, one step below the 0x81 that
  // exactly -1 gives in the table above.
  EXPECT_EQ(PackSignedUnitByte(5.0f), 0x7Fu);
  EXPECT_EQ(PackSignedUnitByte(-5.0f), 0x80u);
}

TEST(FlareContainer, SetFlareWritesBothRecordsAndBounds) {
  FlareContainer c;
  const SceneItemHandle h = c.AllocateOrGrow();
  FlareDesc d;
  d.position[0] = 1.0f;
  d.position[1] = 2.0f;
  d.position[2] = 3.0f;
  d.size = 2.0f;
  d.nebulosity = 0.5f;
  d.visAngle = 0.0f;
  d.luminanceEv100 = 10.0f;
  d.color = 0x80FF0000u;
  d.userFlags = 2;
  c.SetFlare(h, d);

  const FlareGpuRecord& g = c.GpuRecord(h);
  EXPECT_EQ(g.position[0], 1.0f);
  EXPECT_EQ(g.position[2], 3.0f);
  EXPECT_EQ(WordAt(&g, 12), 0x80FF0000u);
  EXPECT_EQ(WordAt(&g, 16), 0x40004000u);  // half 2.0 twice
  EXPECT_EQ(WordAt(&g, 20), 0x00004400u);  // half 4.0, then 0.0
  EXPECT_EQ(WordAt(&g, 24), 0x38004900u);  // half 10.0, then half 0.5
  EXPECT_EQ(WordAt(&g, 28), 0x00007F7Fu);
  const FlarePositionRecord& p = c.PositionRecord(h);
  EXPECT_EQ(p.position[1], 2.0f);
  EXPECT_EQ(p.sizeHigh, 0x40000000u);

  const u32 dense = c.Resolve(h);
  // The bounds reach half the size to each side of the position: 1 - 1 = 0 in x and 3 + 1 = 4 in
  // z.
  EXPECT_EQ(c.BoundsMin(dense).x, 0.0f);
  EXPECT_EQ(c.BoundsMax(dense).z, 4.0f);
  EXPECT_TRUE(c.IsEnabled(dense));
  EXPECT_TRUE(c.IsActive(dense));
  EXPECT_EQ(c.UserFlags(dense), 2u);
}

// Removing the first flare moves the second to position 0, and its description and GPU record have
// to go with it.
TEST(FlareContainer, RecordsFollowTheirItemThroughRemoval) {
  FlareContainer c;
  const SceneItemHandle a = c.AllocateOrGrow();
  const SceneItemHandle b = c.AllocateOrGrow();
  FlareDesc da, db;
  da.size = 1.0f;
  db.size = 8.0f;
  c.SetFlare(a, da);
  c.SetFlare(b, db);
  c.RemoveItem(a);
  c.RunRemovals();
  ASSERT_FALSE(c.IsValidHandle(a));
  ASSERT_EQ(c.Resolve(b), 0u);
  EXPECT_EQ(c.Desc(b).size, 8.0f);
  // The factor 0x10001 repeats the 16 bits in both halves of the word: 8.0 is 0x4800 as a half, so
  // the record holds 0x48004800.
  EXPECT_EQ(c.GpuRecords()[0].sizeHalves, FloatToHalf(8.0f) * 0x10001u);
  // The moved-from position was released: a new item starts from zero records.
  const SceneItemHandle n = c.AllocateOrGrow();
  EXPECT_EQ(c.GpuRecord(n).cone, 0u);
  // The count itself is one past the last class index, so a new item starts without a class.
  EXPECT_EQ(c.Desc(n).lodClass, kLodClassCount);
}

TEST(FlareContainer, InvalidHandleTraps) {
  FlareContainer c;
  const SceneItemHandle h = c.AllocateOrGrow();
  c.RemoveItem(h);
  c.RunRemovals();
  // The handle went stale with the removal. EXPECT_DEATH runs the call in a child process, so the
  // trap does not end the test program.
  EXPECT_DEATH(c.SetFlare(h, FlareDesc()), "");
}

TEST(BeamContainer, RecordLayoutAndBounds) {
  BeamContainer c;
  const SceneItemHandle h = c.AllocateOrGrow();
  BeamDesc d;
  // The start is left at the origin, so the beam runs along x from 0 to 10.
  d.end[0] = 10.0f;
  d.width = 1.0f;
  d.luminanceEv100 = 8.0f;
  d.color = 0xFF0A141Eu;
  d.lodClass = 2;
  d.userFlags = 1;
  c.SetBeam(h, d);

  const BeamGpuRecord& g = c.GpuRecord(h);
  EXPECT_EQ(WordAt(&g, 0), 0u);
  EXPECT_EQ(WordAt(&g, 12), 0x48003C00u);  // half 1.0 low, half 8.0 high
  f32 endX;
  std::memcpy(&endX, reinterpret_cast<const u8*>(&g) + 16, 4);
  EXPECT_EQ(endX, 10.0f);
  EXPECT_EQ(WordAt(&g, 28), 0xFF0A141Eu);

  const u32 dense = c.Resolve(h);
  // The box around both ends grows by the full width on each side, not by half of it: with a width
  // of 1, x runs from 0 - 1 to 10 + 1, and y and z from -1 to 1.
  const Vec3 mn = c.BoundsMin(dense), mx = c.BoundsMax(dense);
  EXPECT_EQ(mn.x, -1.0f);
  EXPECT_EQ(mn.y, -1.0f);
  EXPECT_EQ(mn.z, -1.0f);
  EXPECT_EQ(mx.x, 11.0f);
  EXPECT_EQ(mx.y, 1.0f);
  EXPECT_EQ(mx.z, 1.0f);
  EXPECT_EQ(c.LodClass(dense), 2u);
  EXPECT_EQ(c.UserFlags(dense), 1u);
  EXPECT_TRUE(c.IsActive(dense));
}

TEST(SceneContainers, FlaresAndBeamsHaveTheirOwnContainers) {
  Scene scene("flares", Scene::CreationParams{});
  EXPECT_EQ(scene.Flares().Kind(), u32(SCENE_KIND_FLARES));
  EXPECT_EQ(scene.Beams().Kind(), u32(SCENE_KIND_BEAMS));
  // Both sides are pointers to the base class, so this compares the identity of the object:
  // looking the container up by kind must give the scene's own one, not a copy.
  EXPECT_EQ(&scene.Container(SCENE_KIND_FLARES), static_cast<SceneContainer*>(&scene.Flares()));
}

}  // namespace
}  // namespace Engine_Renderer_FlareBeamContainers_test
