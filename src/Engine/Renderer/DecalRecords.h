// The per-decal records of the decal container: the description a decal is made from, and the
// packing of the bytes the decals pass uploads unchanged (the trailer of projection record B, the
// parameters' colours and the glow word). Also the decal entity's draw order, draw flags and the box
// a preset's size and normal-map shape give. Pure functions and plain records.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Quat.h"
#include "Core/Math/Vector.h"

struct DecalClipPlane {
  // A point and a direction in world space; a zero direction switches the plane off.
  f32 point[4] = {};
  f32 direction[4] = {};
};

struct DecalDesc {
  u32 userFlags = 0;
  u32 lodClass = 0;
  u32 unused0[2] = {};
  f32 position[4] = {};
  // Unit length within 1e-4.
  Quat rotation = Quat::Identity();
  f32 halfExtents[3] = {0.5f, 0.5f, 0.5f};
  f32 unused1 = 0.0f;
  DecalClipPlane clipPlane0;
  DecalClipPlane clipPlane1;
  // All ones is no preset, a broken invariant in a desc.
  u32 presetId = ~0u;
  u16 layer = 0;
  u16 unused2 = 0;
  f32 shaderValueA = 1.0f;
  f32 shaderValueB = 0.0f;
};
static_assert(sizeof(DecalDesc) == 144);

// One 32-byte GPU record as bytes (rows of the projection fill bytes 0-15 or 0-31).
struct DecalGpuRecord {
  u8 bytes[32];
};
static_assert(sizeof(DecalGpuRecord) == 32);

// Draw-flag bits of a decal: the surfaces it is projected onto.
enum DecalDrawFlag : u32 {
  DECAL_DRAW_STATIC = 1,
  DECAL_DRAW_DYNAMIC = 2,
  DECAL_DRAW_LANDSCAPE = 4,
  DECAL_DRAW_GRASS = 8,
};
u32 DecalDrawFlags(bool onStatic, bool onDynamic, bool onLandscape, bool onGrass);

// The order of overlapping decals: (layer + 16) x 1337 + sublayer within [0, 65535].
u16 DecalDrawOrder(i32 layer, i32 sublayer);

// The decal box's extents from a preset: the longer side of the normal map (w x h) spans `size`, the
// box is `thickness` deep along local y. A side is 0 when the other side of the map is not above
// 0.0001.
Vec3 DecalExtentsFromPreset(f32 size, f32 thickness, f32 normalWidth, f32 normalHeight);

// A value in [0, 1] (clamped; NaN is 0) times 255, truncated.
u8 DecalUnitByte(f32 v);
// Bytes 28-31 of projection record B: (1 - height), sharpness above 0.01, and the two opacity factors
// times the opacity.
void PackDecalProjectionTrailer(DecalGpuRecord& projectionB, f32 height, f32 sharpness, f32 opacity, f32 factorA,
                                f32 factorB);

// The glow word of the parameters record: the colour (bytes B, G, R, A of the value) made linear and
// scaled to the luminance 2^ev100 x 0.125, as three mantissa bytes under a shared exponent
// (R << 24 | G << 16 | B << 8 | exponent + 128). A colour without luminance packs as 0, and the
// exponent is clamped to a byte.
u32 PackDecalGlow(u32 colour, f32 ev100);
