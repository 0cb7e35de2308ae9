// The scene containers of flares (kind 7) and light beams (kind 8). Each keeps per dense position the
// item's description and the 32-byte GPU record the flare and beam passes upload unchanged (flares also
// a 16-byte position record); the records are written in their final form whenever an item changes.
// Invalid handles are broken invariants. Game thread only.
#pragma once
#include "Core/Math/Quat.h"
#include "Engine/Renderer/SceneContainer.h"

struct FlareDesc {
  u32 userFlags = 3;
  u32 lodClass = 0;
  u32 unused0[2] = {};
  f32 position[4] = {};
  Quat rotation = Quat::Identity();
  f32 size = 1.0f;
  f32 nebulosity = 0.0f;
  // Radians, the half-angle of the visibility cone.
  f32 visAngle = 1.57079633f;
  f32 luminanceEv100 = 16.0f;
  // Alpha in the top byte, then red, green, blue.
  u32 color = 0xFFFFFFFFu;
  u32 unused1[3] = {};
};
static_assert(sizeof(FlareDesc) == 80);

struct FlareGpuRecord {
  f32 position[3];
  u32 color;
  // Half of the size in both halves.
  u32 sizeHalves;
  // The halves 4.0 (low) and 0.0 (high).
  u32 constantHalves;
  // Half of the luminance (low) and of the nebulosity (high).
  u32 luminanceNebulosity;
  // Forward x, y, z and the cone's cosine as signed bytes, x in the top byte.
  u32 cone;
};
static_assert(sizeof(FlareGpuRecord) == 32);

struct FlarePositionRecord {
  f32 position[3];
  // Half of the size in the high 16 bits.
  u32 sizeHigh;
};
static_assert(sizeof(FlarePositionRecord) == 16);

struct BeamDesc {
  u32 userFlags = 3;
  u32 lodClass = 0;
  u32 unused0[2] = {};
  f32 start[4] = {};
  f32 end[4] = {};
  f32 width = 0.0f;
  f32 luminanceEv100 = 0.0f;
  u32 color = 0;
  u32 unused1 = 0;
};
static_assert(sizeof(BeamDesc) == 64);

struct BeamGpuRecord {
  f32 start[3];
  // Half of the width (low) and of the luminance (high).
  u32 widthLuminance;
  f32 end[3];
  u32 color;
};
static_assert(sizeof(BeamGpuRecord) == 32);

// v x 127 rounded half away from zero and truncated, as the low byte of a signed byte.
u8 PackSignedUnitByte(f32 v);
// The forward axis (the rotation applied to +z, normalised; zero when degenerate) and cos(visAngle),
// packed x << 24 | y << 16 | z << 8 | cos.
u32 PackFlareCone(const Quat& rotation, f32 visAngle);

class FlareContainer : public SceneContainer {
 public:
  explicit FlareContainer(const u32* lockWord = nullptr) : SceneContainer(SCENE_KIND_FLARES, lockWord) {}
  // Adds (after `AllocateOrGrow`) or updates a flare: copies the desc, writes both GPU records, sets the
  // bounds (the cube position +- size / 2), enables the item and stores its user flags.
  void SetFlare(SceneItemHandle handle, const FlareDesc& desc);
  const FlareDesc& Desc(SceneItemHandle handle) const { return m_descs[Resolve(handle)]; }
  const FlareGpuRecord& GpuRecord(SceneItemHandle handle) const { return m_gpu[Resolve(handle)]; }
  const FlarePositionRecord& PositionRecord(SceneItemHandle handle) const { return m_positions[Resolve(handle)]; }
  // The arrays the flare pass uploads, indexed by dense position.
  const FlareGpuRecord* GpuRecords() const { return m_gpu.Data(); }
  const FlarePositionRecord* PositionRecords() const { return m_positions.Data(); }

 protected:
  void OnRelease(u32 dense) override;
  void OnResize(u32 capacity) override;
  void OnSwap(u32 a, u32 b) override;

 private:
  Vector<FlareDesc> m_descs;
  Vector<FlareGpuRecord> m_gpu;
  Vector<FlarePositionRecord> m_positions;
};

class BeamContainer : public SceneContainer {
 public:
  explicit BeamContainer(const u32* lockWord = nullptr) : SceneContainer(SCENE_KIND_BEAMS, lockWord) {}
  // Adds or updates a beam: copies the desc, writes the GPU record, stores the LOD class and user flags,
  // sets the bounds (start and end widened by the width on every axis) and enables the item.
  void SetBeam(SceneItemHandle handle, const BeamDesc& desc);
  const BeamDesc& Desc(SceneItemHandle handle) const { return m_descs[Resolve(handle)]; }
  const BeamGpuRecord& GpuRecord(SceneItemHandle handle) const { return m_gpu[Resolve(handle)]; }
  const BeamGpuRecord* GpuRecords() const { return m_gpu.Data(); }

 protected:
  void OnResize(u32 capacity) override;
  void OnSwap(u32 a, u32 b) override;

 private:
  Vector<BeamDesc> m_descs;
  Vector<BeamGpuRecord> m_gpu;
};
