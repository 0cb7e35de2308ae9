// The scene's decal container (kind "Decals"): box-projected decals and the per-decal records the
// decals pass uploads unchanged (two projection records, the parameters, the clip planes), the
// culling planes of each box, and one material per decal preset in use, shared by its decals.
//
// A decal stays disabled until every texture its material asked for has loaded
// (`ActivateReadyMaterials`). Decals drawn on the landscape whose material raises the ground report
// the ground rectangles they cover when they change (`DirtyRects`).
//
// Every operation takes a handle and traps on one that is not valid; so does a rotation that is not
// of unit length and a preset id of all ones. Game thread only.
#pragma once
#include "Core/Containers/HashIndex.h"
#include "Core/Containers/HierBitSet.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Quat.h"
#include "Core/Math/Vector.h"
#include "Engine/Renderer/DecalRecords.h"
#include "Engine/Renderer/SceneContainer.h"

struct RenderTexture;
struct DecalPresetSettings;

struct DecalState {
  f32 opacity = 1.0f;
  f32 sharpness = 0.0f;
  f32 height = 0.0f;
  f32 glowEv100 = 0.0f;
  f32 opacityFactors[2] = {1.0f, 1.0f};
  u32 albedoOverride = 0xFFFFFFFFu;
  u32 glowOverride = 0;
  u32 drawFlags = 0;
  u8 albedoOverrideOn = 0;
  u8 glowColourOverrideOn = 0;
  u8 glowEv100OverrideOn = 0;
};

// The four GPU records of one decal.
struct DecalGpuRecords {
  DecalGpuRecord projectionA;
  DecalGpuRecord projectionB;
  DecalGpuRecord parameters;
  DecalGpuRecord clipPlanes;
};

// The six face planes of a decal's box (outward normal, distance): as planes, and as the four
// components of all six.
struct DecalCullPlanes {
  Vec4 planes[6];
};
struct DecalCullPlanesSoA {
  f32 nx[6], ny[6], nz[6], d[6];
};
static_assert(sizeof(DecalCullPlanes) == 96 && sizeof(DecalCullPlanesSoA) == 96);

// The part of the ground a landscape decal covers: min x, min z, size x, size z.
struct DecalGroundRect {
  f32 minX, minZ, sizeX, sizeZ;
};

// The GPU form of a material: the preset's three atlas rectangles and the texture bindings.
struct DecalMaterialGpu {
  f32 rects[3][4];
  u32 bindings[3];
};
static_assert(sizeof(DecalMaterialGpu) == 60);
struct DecalMaterialTextures {
  u32 indices[3];  // all ones when absent
  f32 inverseAreas[3];
};
static_assert(sizeof(DecalMaterialTextures) == 24);

struct DecalMaterial {
  u32 firstDecal = ~0u;  // slot; all ones for none
  u8 ready = 0;
  RenderTexture* textures[3] = {};
  u32 presetId = ~0u;  // all ones while free
  u32 flags = 0;
  u32 colour = 0;
  u32 glowColour = 0;
  u32 gloss = 0;
  f32 glowEv100 = 0.0f;
  u32 metalness = 0;
  f32 heightMid = 0.5f;
  f32 heightAmplitude = 0.0f;
  u8 zFade = 0;
  u8 normalOpacity = 0;
  u8 albedoOpacity = 0;
  u8 specularOpacity = 0;
  u32 angleFadeAndTraits = 0;  // angle fade in bits 0-7, trait draw mask in bits 8-11
  u32 drawMask = 0;
  f32 sharpness = 0.0f;
  f32 height = 0.0f;
};

// Material flag bits.
enum DecalMaterialFlag : u32 {
  DECAL_MATERIAL_ALBEDO = 1,
  DECAL_MATERIAL_SPECULAR = 2,
  DECAL_MATERIAL_NORMAL_BLEND_1 = 4,
  DECAL_MATERIAL_NORMAL_BLEND_2 = 8,
  DECAL_MATERIAL_BOX_NORMAL = 16,
  DECAL_MATERIAL_GLOW = 32,
  DECAL_MATERIAL_GLOW_FROM_ALBEDO = 64,
  DECAL_MATERIAL_NO_FADE_BY_NORMAL = 128,
};

class DecalContainer : public SceneContainer {
 public:
  explicit DecalContainer(const u32* lockWord = nullptr);
  ~DecalContainer() override;

  // Takes the decal's description, finds or makes its preset's material and enables the decal when
  // the material is ready. A preset the table lacks gives a material without values or textures.
  void AddDecal(SceneItemHandle handle, const DecalDesc& desc);
  void SetTransform(SceneItemHandle handle, const Vec3& position, const Quat& rotation, const Vec3& halfExtents);
  void SetOpacity(SceneItemHandle handle, f32 value);
  void SetSharpness(SceneItemHandle handle, f32 value);
  void SetHeight(SceneItemHandle handle, f32 value);
  void SetOpacityFactors(SceneItemHandle handle, f32 a, f32 b);
  void SetAlbedoOverride(SceneItemHandle handle, bool on, u32 colour);
  void SetGlowColourOverride(SceneItemHandle handle, bool on, u32 colour);
  void SetGlowEv100Override(SceneItemHandle handle, bool on, f32 ev100);
  void SetDrawFlags(SceneItemHandle handle, u32 flags);
  void SetLayer(SceneItemHandle handle, u16 layer);
  void SetShaderValueA(SceneItemHandle handle, f32 v);
  void SetShaderValueB(SceneItemHandle handle, f32 v);
  void SetClipPlane0(SceneItemHandle handle, const Vec3& point, const Vec3& direction);
  void SetClipPlane1(SceneItemHandle handle, const Vec3& point, const Vec3& direction);
  // A plane cutting the box at progress x (1 switches it off); plane 1 is the mirrored one.
  void SetClipProgress0(SceneItemHandle handle, f32 x);
  void SetClipProgress1(SceneItemHandle handle, f32 x);

  // The preset's values changed: its material is rebuilt and its decals wait for the textures again.
  void OnPresetChanged(u32 presetId);
  // Every frame: materials whose textures have all loaded become ready and enable their decals.
  void ActivateReadyMaterials();
  // Every decal container of the process hears of a changed preset.
  static void NotifyPresetChanged(u32 presetId);

  // ---- reading ----
  const DecalDesc& Desc(SceneItemHandle handle) const { return m_descs[Resolve(handle)]; }
  const DecalState& State(SceneItemHandle handle) const { return m_states[Resolve(handle)]; }
  const DecalGpuRecords& Gpu(SceneItemHandle handle) const { return m_gpu[Resolve(handle)]; }
  const DecalCullPlanes& CullPlanes(SceneItemHandle handle) const { return m_cull[Resolve(handle)]; }
  const DecalCullPlanesSoA& CullPlanesSoA(SceneItemHandle handle) const { return m_cullSoA[Resolve(handle)]; }
  u16 MaterialIndex(SceneItemHandle handle) const { return m_materialIndex[Resolve(handle)]; }
  bool IsLandscapeDecal(SceneItemHandle handle) const { return m_landscapeDecals.Test(Resolve(handle)); }
  const DecalMaterial& Material(u32 index) const { return m_materials[index]; }
  const DecalMaterialGpu& MaterialGpu(u32 index) const { return m_materialGpu[index]; }
  const DecalMaterialTextures& MaterialTextures(u32 index) const { return m_materialTextures[index]; }
  u32 MaterialSlots() const { return m_materials.Size(); }
  // Materials in use (pending or ready).
  u32 MaterialCount() const;
  bool IsMaterialReady(u32 index) const { return index < m_materials.Size() && m_materialReady.Test(index); }
  Vector<DecalGroundRect>& DirtyRects() { return m_dirtyRects; }

 protected:
  void OnRelease(u32 dense) override;
  void OnResize(u32 capacity) override;
  void OnSwap(u32 a, u32 b) override;
  void OnCleared() override;

 private:
  u32 FindOrCreateMaterial(u32 presetId);
  void BuildMaterial(u32 index);
  void DropTextures(DecalMaterial& m);
  bool TexturesLoaded(const DecalMaterial& m) const;
  void FinishMaterial(u32 index);
  void FreeMaterial(u32 index);
  void LinkSlot(u32 material, u32 slot);
  void UnlinkSlot(u32 material, u32 slot);
  void UpdateGeometry(u32 dense);
  void PackClipPlanes(u32 dense);
  void PackParameters(u32 dense);
  void PackAlbedo(u32 dense);
  void PackGlow(u32 dense);
  void PackTrailer(u32 dense);
  // Brings the landscape membership up to date; true when it changed (a change reports the
  // rectangle).
  bool UpdateLandscapeMembership(u32 dense);
  void ReportRect(u32 dense);
  void SetClipPlane(SceneItemHandle handle, u32 which, const Vec3& point, const Vec3& direction);
  void SetClipProgress(SceneItemHandle handle, u32 which, f32 x);
  u32 Dense(SceneItemHandle handle);

  // per dense position
  Vector<DecalDesc> m_descs;
  Vector<DecalState> m_states;
  Vector<u16> m_materialIndex;
  Vector<u16> m_layers;
  Vector<DecalGpuRecords> m_gpu;
  Vector<DecalCullPlanes> m_cull;
  Vector<DecalCullPlanesSoA> m_cullSoA;
  Vector<u64> m_sortEntries;  // sized only; the decals pass fills them
  HierBitSet m_landscapeDecals;
  // per slot: the material's list
  Vector<u32> m_nextSlot;
  Vector<u32> m_prevSlot;
  Vector<DecalGroundRect> m_dirtyRects;
  // per material
  Vector<DecalMaterial> m_materials;
  Vector<DecalMaterialGpu> m_materialGpu;
  Vector<DecalMaterialTextures> m_materialTextures;
  HierBitSet m_materialPending;
  HierBitSet m_materialReady;
  HierBitSet m_materialFree;
  HashIndex m_materialIndexByPreset{64};
};

// The 32-bit finaliser the material map hashes preset ids with.
u32 DecalPresetHash(u32 x);
