// `SkidMarks`: the skid marks of one game logic: up to 256 strips being laid along sliding wheels
// and the finished marks that wait, fade out and are released, with a crowding rule that fades them
// faster above 448 marks and a visible distance set by `car_skidmarks`. Presentation only, never
// replicated. The strip geometry and the turning of finished strips into fading marks are the skid
// mark builder's, reached through `SkidMarkServices`. Game thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Vector.h"
#include "Game/WorldEntities/Services/SkidMarkServices.h"

struct SkidStripHalf {
  SceneDecalHandle decal = kNoSceneDecal;
  i32 preset = -1;  // -1: none (the second half: not blending)
  SkidDecalShape shape;
  f32 builderValues[2] = {};
  f64 timeStamp = 0.0;
};

struct SkidStrip {
  SkidStripHalf halves[2];
  Vec4 startPosition, startDirection, startNormal;
  Vec4 headPosition, headDirection, headNormal;
  Vec4 lastDrawn;
  f32 lengthCarried = 0.0f;  // fade-in length inherited from the previous strip
  i32 group = 0;
  i16 previous = -1;
  Vec3 joint;         // the start pulled back by the corner extension
  f32 vOffset = 0.0f;  // texture coordinate along the strip at the start, fractional part
  u32 parameter = 0;   // set on the decals as parameter 1 when not 0
  const void* scene = nullptr;
  u32 layerMask = 0;
};

struct SkidStripRequest {
  i32 firstPreset = 0;
  i32 secondPreset = -1;
  f32 builderValues[2] = {};
  i32 group = 0;
  i16 previous = -1;
  u32 parameter = 0;
  const void* scene = nullptr;  // null: the store's scene
  u32 layerMask = 0;
};

inline constexpr u16 kNoSkidSegment = 0xFFFF;

struct SkidFadingMark {
  SceneDecalHandle decal = kNoSceneDecal;
  const void* scene = nullptr;
  f64 time = 0.0;  // until started: when its fade starts; then: when it has faded
  f32 fadeDuration = 0.0f;
  bool started = false;
};

class SkidMarks {
 public:
  static constexpr u32 kStripSlots = 256;
  static constexpr u32 kFadingInPlace = 512;
  static constexpr u32 kCrowdedAbove = 448;
  static constexpr u32 kDebugColour = 0xFFFF00FFu;
  static constexpr f32 kDebugSeconds = 3.0f;
  static constexpr f32 kDebugLift = 0.05f;

  SkidMarks(SkidMarkServices& services, const void* scene);
  ~SkidMarks();
  SkidMarks(const SkidMarks&) = delete;
  SkidMarks& operator=(const SkidMarks&) = delete;

  // The strip's slot, or -1 when all 256 are in use.
  i32 StartStrip(const Vec4& position, const Vec4& direction, const Vec4& normal, const SkidStripRequest& request);
  // The builder's result; 0 for an index that names no strip in use.
  i32 ExtendStrip(i32 index, f32 length, bool newSegment);
  // The builder hands a finished strip's slot back (its decals are the builder's by then).
  void FinishStrip(i32 index);
  // The builder hands over a finished mark: it waits until `fadeStart`, then fades over `fadeDuration`.
  void AddFadingMark(SceneDecalHandle decal, f64 fadeStart, f32 fadeDuration);
  // The strip segment ending at contact `p` (normal `n`, direction `d`) for a strip of width `width`:
  // the same one grown, a new one after a split (too long, turned, or done blending), or
  // kNoSkidSegment when the strip had to stop. Segments are straight decals joined at mitred corners
  // whose texture runs on without a seam. Called for each ground contact every frame.
  u16 UpdateSegment(u16 index, const Vec3& p, const Vec3& n, const Vec3& d, f32 width, f32 fadeDelay, bool force);
  // A segment continuing `predecessor` (kNoSkidSegment: none); kNoSkidSegment when all slots are used.
  u16 StartSegment(const Vec3& start, const Vec3& normal, const Vec3& direction, i32 preset, i32 blendPreset,
                   u32 parameter, const void* scene, u32 layerMask, u16 predecessor);
  // Releases the predecessor, then moves the segment's start to its joint (a successor follows) or
  // releases it too.
  void FinishSegment(u16 index, f32 fadeDelay, bool hasSuccessor);
  // The segment's decals start fading after `fadeDelay` over min(its length, 10) s; its slot is free.
  void ReleaseSegment(u16 index, f32 fadeDelay);
  // The tile length of a strip of `width`: one texture repeat along it (0 for a degenerate preset).
  static f32 TileLength(const SkidDecalPreset& preset, f32 width);
  u16 DecalCounter() const { return m_decalCounter; }
  // Every segment decal laid since the store was made.
  u64 DecalsMade() const { return m_decalsMade; }
  // Whether the builder knows the decal preset with a size a strip can be measured by.
  bool CanLay(i32 preset) const;

  void Update();
  void Clear();
  void OnQualityChanged(i32 level);

  bool InUse(i32 index) const;
  SkidStrip& Strip(u16 index) { return m_strips[index]; }
  const SkidStrip& Strip(u16 index) const { return m_strips[index]; }
  u32 StripCount() const { return m_used.Size(); }
  u32 FadingCount() const { return m_fading.Size(); }
  const SkidFadingMark& Fading(u32 i) const { return m_fading[i]; }
  u32 FadingCapacity() const { return m_fading.Capacity(); }

 private:
  void RemoveFading(u32 i);
  SceneDecalHandle CreateSegmentDecal(SkidStrip& s, const Vec3& p, f32 width, f32 length, const Vec3& direction,
                                      i32 preset, const SkidDecalPreset& settings, SkidDecalShape* shape);
  void DebugSegment(const SkidStrip& s, f32 width, const Vec3& d);

  SkidMarkServices& m_services;
  const void* m_scene;
  SkidStrip m_strips[kStripSlots];
  bool m_inUse[kStripSlots] = {};
  Vector<u16> m_used{"SkidMarks.Strips"};
  Vector<SkidFadingMark> m_fading{"SkidMarks.Fading"};
  u16 m_decalCounter = 2;  // the next decal draws over the older ones
  u64 m_decalsMade = 0;
};
