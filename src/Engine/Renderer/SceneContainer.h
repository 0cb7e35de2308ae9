// Scene item handles and the generic item container of one scene kind.
//
// A `SceneItemHandle` is 64 bits: the slot index in the low 32 bits, a 24-bit generation in bits
// 32-55 and the container kind (0-21) in the top byte; all ones is the invalid handle. A container
// keeps its live items dense: per slot the dense index, the generation and a free bit; per dense
// position the slot, the user flags (the render mask views test), the LOD class, the squared view
// distance and the world box, centre and radius in groups of four for the visibility pass. Removal is
// deferred: `RemoveItem` only marks the item and the next removal pass (once per frame, and at the
// start of `Clear`) releases it and moves the last dense item into the hole.
//
// Derived containers keep their per-item data in arrays indexed by dense position and fill in the
// slots (release, resize, describe, swap, debug panel). Items are never added or removed while the
// owning scene is locked for rendering (a trap). Game thread only, no locks.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/HierBitSet.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Vector.h"

using SceneItemHandle = u64;
constexpr SceneItemHandle kNoSceneItem = ~SceneItemHandle(0);

enum SceneKind : u32 {
  SCENE_KIND_LIGHTS = 0,
  SCENE_KIND_MESHES_STATIC = 1,
  SCENE_KIND_MESHES_DYNAMIC = 2,
  SCENE_KIND_SKY_DOME = 3,
  SCENE_KIND_DECALS = 4,
  SCENE_KIND_PARTICLE_EFFECTS = 5,
  SCENE_KIND_PARTICLE_BEAMS = 6,
  SCENE_KIND_FLARES = 7,
  SCENE_KIND_BEAMS = 8,
  SCENE_KIND_WATER = 9,
  SCENE_KIND_OCCLUDERS = 10,
  SCENE_KIND_AABBS = 11,
  SCENE_KIND_TREES = 12,
  SCENE_KIND_LANDSCAPE = 13,
  SCENE_KIND_REFLECTION_PROBES = 14,
  SCENE_KIND_SKY_DIRECTIONAL_LIGHT = 15,
  SCENE_KIND_SKY_ATMOSPHERE = 16,
  SCENE_KIND_HEIGHT_FOG = 17,
  SCENE_KIND_POST_PROCESSING = 18,
  SCENE_KIND_WEATHER_CONDITIONS = 19,
  SCENE_KIND_VOLUMETRIC_CLOUDS = 20,
  SCENE_KIND_ENVIRONMENT_BACKDROP = 21,
  SCENE_KIND_COUNT = 22,
};

constexpr u32 SceneItemSlot(SceneItemHandle h) { return static_cast<u32>(h); }
constexpr u32 SceneItemGeneration(SceneItemHandle h) { return static_cast<u32>(h >> 32) & 0xFFFFFFu; }
constexpr u32 SceneItemKind(SceneItemHandle h) { return static_cast<u32>(h >> 56); }
constexpr SceneItemHandle MakeSceneItemHandle(u32 kind, u32 generation, u32 slot) {
  return (static_cast<u64>(kind & 0xFFu) << 56) | (static_cast<u64>(generation & 0xFFFFFFu) << 32) | slot;
}

// The display name of a kind ("Lights" ... "EnvironmentBackdrop"); "" past the table.
const char* SceneKindName(u32 kind);

// Fade groups of scene items.
enum FadeGroup : u32 {
  FADE_GROUP_UNKNOWN = 0,
  FADE_GROUP_DEBRIS = 1,
  FADE_GROUP_NORMAL = 2,
  FADE_GROUP_IMPORTANT = 3,
  FADE_GROUP_POINT_OF_INTEREST = 4,
  FADE_GROUP_INVALID = 5,
};
// "Unknown" ... "PointOfInterest" give 0-4 (exact case); anything else 5.
u32 ParseFadeGroup(StringView text);
// The name of 0-4; "" otherwise.
const char* FadeGroupName(u32 group);

// LOD classes: 0 automatic, 1-3 distance classes, 4 never culled by distance.
constexpr u32 kLodClassCount = 5;

// Where a container's debug panel goes (the debug UI, or a test's recorder).
class SceneDebugPanel {
 public:
  virtual ~SceneDebugPanel() = default;
  virtual void Text(const char* line) = 0;
  virtual void Separator() = 0;
  // True when the section is open; EndSection closes an open one.
  virtual bool BeginSection(const char* title) = 0;
  virtual void EndSection() = 0;
  // A line the user may pick; true when it was picked this frame. A panel without picking shows the
  // text.
  virtual bool Selectable(const char* label, bool selected) {
    (void)selected;
    Text(label);
    return false;
  }
};

// Four items' boxes, structure of arrays (min x, y, z, then max x, y, z, four lanes each).
struct BoxGroupSoA {
  f32 minX[4], minY[4], minZ[4], maxX[4], maxY[4], maxZ[4];
};

// Lane operations on groups made only of rows of four floats (one lane per item).
template <class G>
void SwapSoaLane(G& a, u32 laneA, G& b, u32 laneB) {
  static_assert(sizeof(G) % (4 * sizeof(f32)) == 0);
  f32* pa = reinterpret_cast<f32*>(&a);
  f32* pb = reinterpret_cast<f32*>(&b);
  for (u32 r = 0; r < sizeof(G) / (4 * sizeof(f32)); ++r) {
    const f32 t = pa[r * 4 + laneA];
    pa[r * 4 + laneA] = pb[r * 4 + laneB];
    pb[r * 4 + laneB] = t;
  }
}
template <class G>
void CopySoaLane(G& to, u32 laneTo, const G& from, u32 laneFrom) {
  static_assert(sizeof(G) % (4 * sizeof(f32)) == 0);
  f32* pt = reinterpret_cast<f32*>(&to);
  const f32* pf = reinterpret_cast<const f32*>(&from);
  for (u32 r = 0; r < sizeof(G) / (4 * sizeof(f32)); ++r) pt[r * 4 + laneTo] = pf[r * 4 + laneFrom];
}

// A per-item array to n entries: the slot count grows by 512 at a time, the storage under it doubles,
// so that filling a container copies each item a bounded number of times.
template <class T>
void GrowSceneArray(Vector<T>& v, u32 n, const T& fill) {
  if (n > v.Capacity()) v.Reserve(n > 2 * v.Capacity() ? n : 2 * v.Capacity());
  v.Resize(n, fill);
}

// The description of one item of the "AABBs" kind.
struct SceneItemBoxDesc {
  u32 userFlags = 0;
  u32 lodClass = 0;
  f32 min[4] = {};
  f32 max[4] = {};
};

class SceneContainer {
 public:
  static constexpr u32 kGrowSlots = 512;

  // `lockWord`: the owning scene's rendering lock (null: no owner, never locked).
  SceneContainer(u32 kind, const u32* lockWord = nullptr);
  // Slot 0.
  virtual ~SceneContainer();
  SceneContainer(const SceneContainer&) = delete;
  SceneContainer& operator=(const SceneContainer&) = delete;

  // ---- container slots, in slot order ----
  // 1: 0 automatic, 1-3 distance classes, 4 never culled; 5 and above are a broken invariant. The
  // squared view distance follows unless the item's distance is fixed.
  virtual void SetLodClass(SceneItemHandle handle, u32 lodClass);
  // 2: ends a removal pass: empties the pending set and lowers the dense count.
  virtual void CommitRemovals(u32 removed);
  // 3-6: the derived container's per-item work (see the file comment).
  virtual void OnRelease(u32 dense) {}
  virtual void OnResize(u32 capacity) {}
  virtual void Describe(u32 dense) const {}
  virtual void OnSwap(u32 a, u32 b) {}
  // 7: "NumItems", "Allocated", a separator and the "Elements" list of handles.
  virtual void DrawDebugPanel(SceneDebugPanel& panel) const;
  // 8: after Clear emptied the container.
  virtual void OnCleared() {}

  // ---- items ----
  // The lowest free slot, appended at the end of the dense order with its generation raised; the
  // invalid handle when no slot is free.
  SceneItemHandle Allocate();
  // Allocate, growing once when full.
  SceneItemHandle AllocateOrGrow();
  // The same, but the invalid handle instead of a trap when growing left no free slot either (the
  // caller reports it and goes on without the item).
  SceneItemHandle TryAllocateOrGrow();
  // Capacity += 512; every array and set follows, then the resize slot with the new capacity.
  void Grow();
  bool IsValidHandle(SceneItemHandle handle) const;
  // The item's dense index; an invalid handle is a broken invariant.
  u32 Resolve(SceneItemHandle handle) const;
  SceneItemHandle HandleAt(u32 dense) const;
  // Marks the item for the next removal pass; handles of another kind, out of range, free or stale
  // are ignored.
  void RemoveItem(SceneItemHandle handle);
  // Releases the marked items, highest dense position first.
  void RunRemovals();
  // Runs the removal pass and empties the container. Items still alive are described and are a
  // broken invariant unless leftovers may be dropped.
  void Clear();
  void SetDropLeftovers(bool on) { m_dropLeftovers = on; }

  // ---- per-item state ----
  void SetBounds(u32 dense, const Vec3& min, const Vec3& max);
  void SetEnabled(u32 dense, bool on);
  void SetHidden(SceneItemHandle handle, bool on);
  void SetUserFlags(SceneItemHandle handle, u32 flags);
  // The one operation of the "AABBs" kind: enabled, box, user flags and LOD class.
  void SetItemBox(SceneItemHandle handle, const SceneItemBoxDesc& desc);
  // The previous centre stays where it was while frozen.
  void SetFrozen(u32 dense, bool on) { m_frozen.Assign(dense, on); }
  // A fixed distance keeps its squared view distance when the LOD class changes.
  void SetFixedDistance(u32 dense, bool on) { m_fixedDistance.Assign(dense, on); }
  void SetFadeGroup(SceneItemHandle handle, u32 group);
  // A distance at or below 2^-23 selects the fade group's default. Refused (false) while the scene
  // renders.
  bool SetMaxViewDistance(SceneItemHandle handle, f32 distance);
  f32 GetMaxViewDistance(SceneItemHandle handle) const;
  // The point the item's view distance is measured from (its centre until set).
  bool SetDistanceOrigin(SceneItemHandle handle, const Vec3& origin);
  Vec3 GetDistanceOrigin(SceneItemHandle handle) const;
  // The two visibility bits the visibility pass writes (cleared on release).
  void SetVisibleBit(u32 dense, u32 bit, bool on) { (bit ? m_visible1 : m_visible0).Assign(dense, on); }

  // ---- reading ----
  u32 Kind() const { return m_kind; }
  u32 Capacity() const { return m_capacity; }
  u32 Count() const { return m_count; }
  bool Dirty() const { return m_dirty; }
  void ClearDirty() { m_dirty = false; }
  u32 UserFlags(u32 dense) const { return m_userFlags[dense]; }
  u32 LodClass(u32 dense) const { return m_lodClass[dense]; }
  f32 ViewDistanceSq(u32 dense) const { return m_viewDistSq[dense]; }
  u32 FadeGroupAt(u32 dense) const { return m_fadeGroup[dense]; }
  Vec3 BoundsMin(u32 dense) const;
  Vec3 BoundsMax(u32 dense) const;
  Vec3 Centre(u32 dense) const;
  Vec3 PreviousCentre(u32 dense) const;
  f32 Radius(u32 dense) const { return m_spheres[dense >> 2].r[dense & 3]; }
  bool IsEnabled(u32 dense) const { return m_enabled.Test(dense); }
  bool IsHidden(u32 dense) const { return m_hidden.Test(dense); }
  bool IsActive(u32 dense) const { return m_active.Test(dense); }
  bool IsPendingRemoval(u32 dense) const { return m_pendingRemoval.Test(dense); }
  bool IsVisibleBit(u32 dense, u32 bit) const { return (bit ? m_visible1 : m_visible0).Test(dense); }
  const HierBitSet& ActiveSet() const { return m_active; }

  // The view distance that `kind`, `lodClass` and `radius` give (not squared).
  static f32 LodViewDistance(u32 kind, u32 lodClass, f32 radius);
  // The default maximum distance of a fade group for an item of that radius.
  static f32 FadeGroupDistance(u32 fadeGroup, f32 radius);

 protected:
  // Adding and removing items while the owning scene renders is a broken invariant.
  void CheckUnlocked() const;
  bool Rendering() const { return m_lockWord && *m_lockWord != 0; }
  // The dense index of a live slot.
  u32 DenseOfSlot(u32 slot) const { return m_slotDense[slot]; }
  void MarkDirty() { m_dirty = true; }

 private:
  using BoxGroup = BoxGroupSoA;
  struct SphereGroup {
    f32 x[4], y[4], z[4], r[4];
  };
  struct CentreGroup {
    f32 x[4], y[4], z[4];
  };
  void Recompute(u32 dense);
  void UpdateActive(u32 dense) { m_active.Assign(dense, m_enabled.Test(dense) && !m_hidden.Test(dense)); }
  void SwapDense(u32 a, u32 b);

  u32 m_kind;
  const u32* m_lockWord;
  u32 m_capacity = 0;
  u32 m_count = 0;
  bool m_dirty = false;
  bool m_dropLeftovers = false;
  // per slot
  Vector<u32> m_slotDense;
  Vector<u32> m_slotGeneration;
  HierBitSet m_free;
  // per dense position
  Vector<u32> m_denseSlot;
  Vector<u32> m_userFlags;
  Vector<u32> m_lodClass;
  Vector<f32> m_viewDistSq;
  Vector<u32> m_fadeGroup;
  Vector<f32> m_maxViewDistance;  // <= 2^-23: the fade group's default
  Vector<Vec3> m_distanceOrigin;
  Vector<u8> m_hasDistanceOrigin;
  Vector<BoxGroup> m_boxes;
  Vector<SphereGroup> m_spheres;
  Vector<CentreGroup> m_previousCentres;
  HierBitSet m_pendingRemoval;
  HierBitSet m_enabled;
  HierBitSet m_hidden;
  HierBitSet m_active;
  HierBitSet m_frozen;
  HierBitSet m_fixedDistance;
  HierBitSet m_visible0;
  HierBitSet m_visible1;
};
