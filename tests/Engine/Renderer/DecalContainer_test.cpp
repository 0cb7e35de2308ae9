/*
 * Tests the container that turns decal descriptions and presets into packed GPU records. Presets
 * live in a shared static table, which the fixture fills before each test; decals of one preset
 * share a material, and that material holds the texture references. A decal whose textures are
 * still loading stays disabled until ActivateReadyMaterials finds them all present. Setters
 * rewrite the packed records, which the tests read back by byte offset, so a change of record
 * layout must be matched here. Landscape decals also report the ground rectangles they touch.
 */
#include "Engine/Renderer/DecalContainer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <map>
#include <memory>

#include "Core/Utils/Misc/PackedFloat.h"
#include "Engine/Renderer/DecalPresets.h"
#include "Engine/Renderer/RenderTextures.h"
#include "FakeTextures.h"

namespace Engine_Renderer_DecalContainer_test {
namespace {
using texturetest::FakeTextures;

// The offset counts bytes. Copying instead of casting the pointer avoids alignment and aliasing
// trouble in the raw byte array.
u32 Word(const DecalGpuRecord& r, u32 at) {
  u32 v;
  std::memcpy(&v, r.bytes + at, 4);
  return v;
}
f32 FloatAt(const DecalGpuRecord& r, u32 at) {
  f32 v;
  std::memcpy(&v, r.bytes + at, 4);
  return v;
}
// Unlike in Word and FloatAt, the index counts 16-bit values: index 11 reads bytes 22 and 23.
f32 HalfAt(const DecalGpuRecord& r, u32 index) {
  u16 h;
  std::memcpy(&h, r.bytes + index * 2, 2);
  return HalfToFloat(h);
}

// The plain preset names no textures, so its decals are enabled at once. The textured one waits
// for three, and the ground one draws on the landscape and has a height amplitude.
constexpr u32 kPlain = 1, kTextured = 2, kGround = 3;

class DecalContainerTest : public testing::Test {
 protected:
  void SetUp() override {
    // The preset table is static and outlives the fixture, so it is emptied before and after each
    // test to keep presets from leaking into the next.
    DecalPresets::Clear();
    DecalPresetSettings plain;
    plain.uniformGlow = 0xFFFF0000u;
    plain.glowLuminance = 3.0f;
    plain.uniformAlbedo = 0xFF102030u;
    plain.defaultHeight = 0.5f;
    plain.defaultSharpness = 0.5f;
    DecalPresets::Set(kPlain, plain);
    DecalPresetSettings textured = plain;
    textured.normalPath = 11;
    textured.albedoPath = 12;
    textured.specularPath = 13;
    // This rectangle covers 0.5 * 0.25 = 0.125 of its texture, hence the inverse area of 8
    // expected for index 1.
    textured.rects[1] = Vec4(0, 0, 0.5f, 0.25f);
    textured.normalBlend = 2;
    textured.useFadeByNormal = false;
    textured.useGlow = true;
    textured.uniformMetalness = 1.0f;
    textured.normalOpacity = 0.5f;
    textured.albedoOpacity = 1.0f;
    textured.specularOpacity = 2.0f;  // beyond 1: the field's largest value
    textured.angleFadeFactor = 0.5f;
    textured.materialTraitDrawMask = 2;
    textured.drawMask = DECAL_DRAW_STATIC | DECAL_DRAW_DYNAMIC;
    DecalPresets::Set(kTextured, textured);
    DecalPresetSettings ground = plain;
    ground.drawMask = DECAL_DRAW_LANDSCAPE;
    ground.heightAmplitude = 0.25f;
    DecalPresets::Set(kGround, ground);
  }
  void TearDown() override { DecalPresets::Clear(); }

  SceneItemHandle Add(u32 preset, const Vec3& at = Vec3(0, 0, 0), const Vec3& half = Vec3(1, 2, 4),
                      const Quat& rotation = Quat::Identity()) {
    const SceneItemHandle h = decals.AllocateOrGrow();
    DecalDesc d;
    d.presetId = preset;
    d.position[0] = at.x;
    d.position[1] = at.y;
    d.position[2] = at.z;
    d.rotation = rotation;
    d.halfExtents[0] = half.x;
    d.halfExtents[1] = half.y;
    d.halfExtents[2] = half.z;
    d.userFlags = 3;
    decals.AddDecal(h, d);
    return h;
  }
  bool Enabled(SceneItemHandle h) { return decals.IsEnabled(decals.Resolve(h)); }
  void Remove(SceneItemHandle h) {
    decals.RemoveItem(h);
    // Running the removals right away lets a test see their effects, such as dropped texture
    // references, straight after the call.
    decals.RunRemovals();
  }

  // Declared before the container and so destroyed after it, the fake textures are still there
  // while the container goes away.
  FakeTextures textures;
  DecalContainer decals;
};

TEST_F(DecalContainerTest, DecalsOfAPresetShareOneMaterialUntilTheLastGoes) {
  const SceneItemHandle a = Add(kTextured), b = Add(kTextured), c = Add(kPlain);
  EXPECT_EQ(decals.MaterialIndex(a), decals.MaterialIndex(b));
  EXPECT_NE(decals.MaterialIndex(a), decals.MaterialIndex(c));
  EXPECT_EQ(decals.MaterialCount(), 2u);
  EXPECT_EQ(textures[11].refs, 1);  // one set of references per material
  Remove(a);
  EXPECT_EQ(decals.MaterialCount(), 2u);
  EXPECT_EQ(textures[11].refs, 1);
  // The index must be read while b still exists, since its handle means nothing after the removal.
  const u32 freed = decals.MaterialIndex(b);
  Remove(b);
  EXPECT_EQ(decals.MaterialCount(), 1u);
  for (u32 name : {11u, 12u, 13u}) EXPECT_EQ(textures[name].refs, 0) << name;
  // The freed record is taken again, and the remaining decal kept its own.
  const SceneItemHandle d = Add(kGround);
  EXPECT_EQ(decals.MaterialIndex(d), freed);
  EXPECT_EQ(decals.Material(decals.MaterialIndex(c)).presetId, kPlain);
  Remove(c);
  Remove(d);
  EXPECT_EQ(decals.MaterialCount(), 0u);
}

TEST_F(DecalContainerTest, DecalsWaitForEveryTextureOfTheirMaterial) {
  const SceneItemHandle h = Add(kTextured);
  const u32 m = decals.MaterialIndex(h);
  EXPECT_FALSE(Enabled(h));
  EXPECT_FALSE(decals.IsMaterialReady(m));
  // Two textures of three must not be enough. The decal changes state only after the third has
  // loaded and ActivateReadyMaterials has run again.
  textures[11].loaded = textures[12].loaded = true;
  decals.ActivateReadyMaterials();
  EXPECT_FALSE(Enabled(h));
  textures[13].loaded = true;
  decals.ActivateReadyMaterials();
  EXPECT_TRUE(Enabled(h));
  EXPECT_TRUE(decals.IsMaterialReady(m));
  // The fake hands out 1000 plus the texture's name, so 11 appears as 1011 and 13 as 1013.
  EXPECT_EQ(decals.MaterialGpu(m).bindings[0], 1011u);
  EXPECT_EQ(decals.MaterialTextures(m).indices[2], 1013u);
  EXPECT_FLOAT_EQ(decals.MaterialTextures(m).inverseAreas[1], 8.0f);

  // The material's values as the records carry them.
  const DecalMaterial& mat = decals.Material(m);
  EXPECT_EQ(mat.flags, DECAL_MATERIAL_ALBEDO | DECAL_MATERIAL_SPECULAR | DECAL_MATERIAL_NORMAL_BLEND_2 |
                           DECAL_MATERIAL_GLOW | DECAL_MATERIAL_NO_FADE_BY_NORMAL);
  const DecalGpuRecords& g = decals.Gpu(h);
  EXPECT_EQ(g.projectionB.bytes[17], mat.flags & 0xFF);
  EXPECT_EQ(g.projectionB.bytes[18], 2 << 4 | (DECAL_DRAW_STATIC | DECAL_DRAW_DYNAMIC));
  // Fractions are scaled to the field's largest value and cut off: metalness 1 gives 255, normal
  // opacity 0.5 * 31 = 15.5 gives 15, albedo opacity 1 gives 31, specular opacity 2 is held at 31,
  // and angle fade 0.5 * 255 = 127.5 gives 127.
  EXPECT_EQ(Word(g.parameters, 24), 255u | 15u << 8 | 31u << 13 | 31u << 18 | 127u << 23);
  // The albedo 0xFF102030 is stored with its low byte first, so byte 16 holds 0x30 and byte 18
  // holds 0x10.
  EXPECT_EQ(g.parameters.bytes[16], 0x30);
  EXPECT_EQ(g.parameters.bytes[18], 0x10);

  // A changed preset sends the decals back to waiting.
  DecalContainer::NotifyPresetChanged(kTextured);
  // The textures are still loaded, so a single activation pass is enough to bring the decal back.
  // The reference count must still be 1 then, as a rebuild that took new references without
  // dropping the old ones would leak.
  EXPECT_FALSE(Enabled(h));
  EXPECT_FALSE(decals.IsMaterialReady(m));
  decals.ActivateReadyMaterials();
  EXPECT_TRUE(Enabled(h));
  EXPECT_EQ(textures[11].refs, 1);
}

TEST_F(DecalContainerTest, GlowAndProjectionTrailerBytes) {
  const SceneItemHandle h = Add(kPlain);
  ASSERT_TRUE(Enabled(h));
  EXPECT_EQ(Word(decals.Gpu(h).parameters, 28), 0x95000083u);
  // Only the low byte changes, from 0x83 to 0x80, as the preset's 3 gives way to the override's 0.
  // The bits above it stay the same.
  decals.SetGlowEv100Override(h, true, 0.0f);
  EXPECT_EQ(Word(decals.Gpu(h).parameters, 28), 0x95000080u);
  decals.SetGlowColourOverride(h, true, 0xFF000000u);
  EXPECT_EQ(Word(decals.Gpu(h).parameters, 28), 0u);  // black glows not at all

  decals.SetSharpness(h, 0.005f);
  EXPECT_EQ(decals.Gpu(h).projectionB.bytes[29], 0);
  decals.SetHeight(h, 0.25f);
  // The byte falls as the height grows: 255 * (1 - 0.25) = 191.25 is cut to 191.
  EXPECT_EQ(decals.Gpu(h).projectionB.bytes[28], 191);
  decals.SetOpacityFactors(h, 0.5f, 4.0f);
  decals.SetOpacity(h, 0.5f);
  // The factor and the opacity are multiplied before packing: 0.5 * 0.5 * 255 = 63.75 is cut to
  // 63, while 4 * 0.5 = 2 is held at 1.
  EXPECT_EQ(decals.Gpu(h).projectionB.bytes[30], 63);
  EXPECT_EQ(decals.Gpu(h).projectionB.bytes[31], 255);  // clamped at 1
  decals.SetAlbedoOverride(h, true, 0x00ABCDEFu);
  EXPECT_EQ(decals.Gpu(h).parameters.bytes[16], 0xEF);
  EXPECT_EQ(decals.Gpu(h).parameters.bytes[18], 0xAB);
  decals.SetShaderValueB(h, 0.5f);
  EXPECT_EQ(HalfAt(decals.Gpu(h).parameters, 11), 0.5f);
}

TEST_F(DecalContainerTest, ProjectionMapsTheBoxOntoTheUnitCube) {
  const Vec3 at(10, 20, 30), half(1, 2, 4);
  const Quat turn(0.0f, std::sqrt(0.5f), 0.0f, std::sqrt(0.5f));  // 90 degrees about y
  const SceneItemHandle h = Add(kPlain, at, half, turn);
  const DecalGpuRecords& g = decals.Gpu(h);
  // Applies the projection as three rows of four floats, each a dot product plus an offset. The x
  // and y rows sit at bytes 0 and 16 of projectionA, the z row at the start of projectionB.
  auto project = [&](const Vec3& p) {
    const DecalGpuRecord* rec[3] = {&g.projectionA, &g.projectionA, &g.projectionB};
    const u32 off[3] = {0, 16, 0};
    Vec3 r;
    f32* out[3] = {&r.x, &r.y, &r.z};
    for (u32 i = 0; i < 3; ++i)
      *out[i] = FloatAt(*rec[i], off[i]) * p.x + FloatAt(*rec[i], off[i] + 4) * p.y +
                FloatAt(*rec[i], off[i] + 8) * p.z + FloatAt(*rec[i], off[i] + 12);
    return r;
  };
  const Vec3 centre = project(at);
  EXPECT_NEAR(centre.x, 0.5f, 1e-5f);
  EXPECT_NEAR(centre.y, 0.5f, 1e-5f);
  EXPECT_NEAR(centre.z, 0.5f, 1e-5f);
  const Vec3 corner = project(at + turn.Rotate(half));
  EXPECT_NEAR(corner.x, 1.0f, 1e-5f);
  EXPECT_NEAR(corner.y, 1.0f, 1e-5f);
  // Depth runs the other way from x and y: the corner at the positive end of all three axes has z
  // = 0, not 1.
  EXPECT_NEAR(corner.z, 0.0f, 1e-5f);
  // The world box of the turned box, and its six faces around the centre.
  const u32 dense = decals.Resolve(h);
  // The quarter turn swaps the half sizes along x and z, so x reaches 10 - 4 = 6 and z reaches 30
  // + 1 = 31.
  EXPECT_NEAR(decals.BoundsMin(dense).x, 6.0f, 1e-5f);
  EXPECT_NEAR(decals.BoundsMax(dense).z, 31.0f, 1e-5f);
  // The planes face outwards, so a point inside the box gives a negative value for each of them.
  for (const Vec4& p : decals.CullPlanes(h).planes) EXPECT_LT(p.x * at.x + p.y * at.y + p.z * at.z + p.w, 0.0f);
  EXPECT_EQ(decals.CullPlanesSoA(h).d[3], decals.CullPlanes(h).planes[3].w);
}

TEST_F(DecalContainerTest, ClipPlanes) {
  const SceneItemHandle h = Add(kPlain);
  decals.SetClipPlane0(h, Vec3(0, 0, 0), Vec3(1, 0, 0));
  // Taken by reference, so the checks below see what later setters write into the record. Values 0
  // to 3 are plane 0 and values 4 to 7 are plane 1, each a direction followed by a distance.
  const DecalGpuRecord& clip = decals.Gpu(h).clipPlanes;
  EXPECT_EQ(HalfAt(clip, 0), 1.0f);
  EXPECT_EQ(HalfAt(clip, 1), 0.0f);
  EXPECT_NEAR(HalfAt(clip, 3), 0.5f, 1e-3f);  // through the box centre, moved back a little
  EXPECT_EQ(HalfAt(clip, 4), 0.0f);           // plane 1 is off

  // Full progress switches the plane off by zeroing all four values, and the stored description
  // loses its direction too.
  decals.SetClipProgress0(h, 1.0f);
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(HalfAt(clip, i), 0.0f);
  EXPECT_EQ(decals.Desc(h).clipPlane0.direction[0], 0.0f);

  // Progress values the square root cannot take, or an end at infinity, still give finite planes.
  for (const f32 x : {0.5f, -0.5f, 0.0f, 3.0f, -1.0f}) {
    decals.SetClipProgress1(h, x);
    f32 sq = 0.0f;
    for (u32 i = 4; i < 8; ++i) {
      EXPECT_TRUE(std::isfinite(HalfAt(clip, i))) << x;
      // Only the three direction components count towards the length, so the distance at index 7
      // is left out. The wide tolerance leaves room for the rounding of half floats.
      if (i < 7) sq += HalfAt(clip, i) * HalfAt(clip, i);
    }
    EXPECT_NEAR(sq, 1.0f, 1e-2f) << x;
  }
}

TEST_F(DecalContainerTest, LandscapeDecalsReportTheGroundTheyCover) {
  const SceneItemHandle plain = Add(kPlain);
  EXPECT_TRUE(decals.DirtyRects().Empty());
  const SceneItemHandle h = Add(kGround, Vec3(0, 0, 0), Vec3(1, 1, 1));
  EXPECT_TRUE(decals.IsLandscapeDecal(h));
  ASSERT_EQ(decals.DirtyRects().Size(), 1u);
  decals.DirtyRects().Clear();
  decals.SetTransform(h, Vec3(5, 0, 5), Quat::Identity(), Vec3(2, 1, 1));
  // A move dirties the ground left behind and the ground newly covered, in that order. The first
  // starts at 0 - 1 = -1; the second starts at 5 - 2 = 3 and is 2 * 2 = 4 wide and 2 * 1 = 2 deep.
  ASSERT_EQ(decals.DirtyRects().Size(), 2u);
  EXPECT_EQ(decals.DirtyRects()[0].minX, -1.0f);
  EXPECT_EQ(decals.DirtyRects()[1].minX, 3.0f);
  EXPECT_EQ(decals.DirtyRects()[1].sizeX, 4.0f);
  EXPECT_EQ(decals.DirtyRects()[1].sizeZ, 2.0f);
  decals.DirtyRects().Clear();
  decals.SetDrawFlags(h, DECAL_DRAW_STATIC);
  EXPECT_FALSE(decals.IsLandscapeDecal(h));
  // Giving up the landscape flag uncovers ground, so that area must be reported once more.
  EXPECT_EQ(decals.DirtyRects().Size(), 1u);
  decals.SetDrawFlags(plain, DECAL_DRAW_LANDSCAPE);  // its material does not raise the ground
  EXPECT_FALSE(decals.IsLandscapeDecal(plain));
  decals.SetDrawFlags(h, DECAL_DRAW_LANDSCAPE);
  // Emptied again so that the count after the removal comes from the removal alone.
  decals.DirtyRects().Clear();
  Remove(h);
  EXPECT_EQ(decals.DirtyRects().Size(), 1u);
  // Clearing with a decal left drops its material too.
  decals.SetDropLeftovers(true);
  decals.Clear();
  EXPECT_EQ(decals.MaterialCount(), 0u);
  EXPECT_TRUE(decals.DirtyRects().Empty());
}

TEST_F(DecalContainerTest, BrokenDescriptionsTrap) {
  const SceneItemHandle h = decals.AllocateOrGrow();
  DecalDesc d;
  // EXPECT_EXIT runs its statement in a child process, so the trap ends only the child. The
  // container here is unchanged, and h can be used again for the next broken description.
  EXPECT_EXIT(decals.AddDecal(h, d), testing::KilledBySignal(SIGILL), "");  // no preset
  d.presetId = kPlain;
  // This rotation has length 0.9, while the preset is now valid, so the trap must come from the
  // quaternion not being of unit length.
  d.rotation = Quat(0, 0, 0, 0.9f);
  EXPECT_EXIT(decals.AddDecal(h, d), testing::KilledBySignal(SIGILL), "");
  EXPECT_EXIT(decals.SetOpacity(h + 1, 1.0f), testing::KilledBySignal(SIGILL), "");
  // h was allocated but never received a decal in this process, so the container is told to accept
  // leftovers before it is destroyed.
  decals.SetDropLeftovers(true);
}

TEST(DecalPresetHash, IsTheMurmurFinaliser) {
  // The finaliser only xors, shifts and multiplies, so 0 stays 0. The value for 1 pins the
  // constants and shifts of MurmurHash3's 32-bit version.
  EXPECT_EQ(DecalPresetHash(0), 0u);
  EXPECT_EQ(DecalPresetHash(1), 0x514E28B7u);
}

}  // namespace
}  // namespace Engine_Renderer_DecalContainer_test
