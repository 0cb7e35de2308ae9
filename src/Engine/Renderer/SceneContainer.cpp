/*
 * Stores the items of one scene kind in packed parallel arrays, so that a walk over them has no
 * holes. A handle names a slot and its generation; the slot leads to the item's current dense
 * index, which changes when removals move items. Removal has two steps: `RemoveItem` marks and
 * disables the item, and `RunRemovals` later swaps the marked items to the tail and cuts it off.
 * Bounds feed a bounding sphere, whose radius together with the kind and distance class gives the
 * squared view distance. Adding and removing require that the scene is not being rendered.
 */
#include "Engine/Renderer/SceneContainer.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"

namespace {
// Indexed by kind, so the order must match the SCENE_KIND_ constants; an entry left out at the end
// would be a null pointer.
const char* const kKindNames[SCENE_KIND_COUNT] = {"Lights",
                                                  "Meshes Static",
                                                  "Meshes Dynamic",
                                                  "SkyDome",
                                                  "Decals",
                                                  "Particle Effects",
                                                  "Particle Beams",
                                                  "Flares",
                                                  "Beams",
                                                  "Water",
                                                  "Occluders",
                                                  "AABBs",
                                                  "Trees",
                                                  "Landscape New",
                                                  "Local Reflecton Probe",
                                                  "SkyDirectionalLight",
                                                  "SkyAtmosphere",
                                                  "ExponentialHeightFog",
                                                  "PostProcessing",
                                                  "WeatherConditions",
                                                  "VolumetricClouds",
                                                  "EnvironmentBackdrop"};
// The index is the fade group's number, and `ParseFadeGroup` matches these texts exactly, so
// renaming one changes which input is accepted.
const char* const kFadeGroupNames[5] = {"Unknown", "Debris", "Normal", "Important", "PointOfInterest"};

// Distance classes 1-3: the view distance is the radius divided by the class's factor (the projected
// size below which an item stops being drawn).
constexpr f32 kLodFactor[4] = {0.0f, 0.04f, 0.02f, 0.01f};
// Lower limit of the computed view distance, so that very small items do not vanish right in front
// of the camera.
constexpr f32 kLodFloor = 32.0f;
// Default maximum distances of the fade groups, before the item's own size is added.
constexpr f32 kFadeGroupBase[5] = {300.0f, 100.0f, 300.0f, 600.0f, 1500.0f};
// An item of radius 10 adds 200 to its group's base distance.
constexpr f32 kFadeGroupPerRadius = 20.0f;
// A stored maximum distance at or below this counts as not set, see `GetMaxViewDistance`.
constexpr f32 kDefaultDistanceEpsilon = 1.0f / 8388608.0f;  // 2^-23

// Multiplies the view distance that follows from radius and class; kinds without a case of their
// own keep it unchanged.
f32 KindFactor(u32 kind) {
  switch (kind) {
    case SCENE_KIND_LIGHTS: return 2.2f;
    case SCENE_KIND_DECALS: return 3.0f;
    case SCENE_KIND_PARTICLE_EFFECTS: return 1.4f;
    case SCENE_KIND_TREES: return 6.0f;
    default: return 1.0f;
  }
}

template <class T>
void SwapAt(Vector<T>& v, u32 a, u32 b) {
  std::swap(v[a], v[b]);
}
void SwapBit(HierBitSet& s, u32 a, u32 b) { s.SwapBits(a, b); }

}  // namespace

const char* SceneKindName(u32 kind) { return kind < SCENE_KIND_COUNT ? kKindNames[kind] : ""; }

// Compares length and bytes, case included, so the text needs no terminator. Unknown text gives
// FADE_GROUP_INVALID, which `SetFadeGroup` refuses with a check, so callers must test the result
// first.
u32 ParseFadeGroup(StringView text) {
  for (u32 i = 0; i < 5; ++i) {
    const size_t n = std::strlen(kFadeGroupNames[i]);
    if (text.len == n && std::memcmp(text.ptr, kFadeGroupNames[i], n) == 0) return i;
  }
  return FADE_GROUP_INVALID;
}

const char* FadeGroupName(u32 group) { return group < 5 ? kFadeGroupNames[group] : ""; }

// Class 0 picks a class by size: 3 from radius 20 up, else 2. This happens before the division, so
// the table's 0 entry is never a divisor. Class 4 has no limit. A light of radius 10 in class 0
// uses class 2: 10 / 0.02 * 2.2 = 1100.
f32 SceneContainer::LodViewDistance(u32 kind, u32 lodClass, f32 radius) {
  CORE_CHECK(lodClass < kLodClassCount);
  if (lodClass == 0) lodClass = radius >= 20.0f ? 3 : 2;
  if (lodClass == 4) return FLT_MAX;
  const f32 d = radius / kLodFactor[lodClass] * KindFactor(kind);
  return d < kLodFloor ? kLodFloor : d;
}

// A group out of range counts as group 0. Group 3 with radius 5 gives 600 + 20 * 5 = 700.
f32 SceneContainer::FadeGroupDistance(u32 fadeGroup, f32 radius) {
  const u32 g = fadeGroup < 5 ? fadeGroup : 0;
  return kFadeGroupBase[g] + kFadeGroupPerRadius * radius;
}

SceneContainer::SceneContainer(u32 kind, const u32* lockWord) : m_kind(kind), m_lockWord(lockWord) {
  CORE_CHECK(kind < SCENE_KIND_COUNT);
}

SceneContainer::~SceneContainer() = default;

void SceneContainer::CheckUnlocked() const { CORE_CHECK(!Rendering()); }

// Extends every array together, because slots and dense indices share one capacity. New slots
// start out free.
void SceneContainer::Grow() {
  const u32 capacity = m_capacity + kGrowSlots;
  // Boxes, spheres and centres hold four items per group, so the count rounds up: 10 items need 3
  // groups.
  const u32 groups = (capacity + 3) / 4;
  GrowSceneArray(m_slotDense, capacity, 0u);
  GrowSceneArray(m_slotGeneration, capacity, 0u);
  m_free.Resize(capacity, true);
  GrowSceneArray(m_denseSlot, capacity, 0u);
  GrowSceneArray(m_userFlags, capacity, 0u);
  GrowSceneArray(m_lodClass, capacity, 0u);
  GrowSceneArray(m_viewDistSq, capacity, 0.0f);
  GrowSceneArray(m_fadeGroup, capacity, 0u);
  GrowSceneArray(m_maxViewDistance, capacity, 0.0f);
  GrowSceneArray(m_distanceOrigin, capacity, Vec3(0.0f, 0.0f, 0.0f));
  GrowSceneArray(m_hasDistanceOrigin, capacity, u8(0));
  GrowSceneArray(m_boxes, groups, BoxGroup{});
  GrowSceneArray(m_spheres, groups, SphereGroup{});
  GrowSceneArray(m_previousCentres, groups, CentreGroup{});
  for (HierBitSet* s :
       {&m_pendingRemoval, &m_enabled, &m_hidden, &m_active, &m_frozen, &m_fixedDistance, &m_visible0, &m_visible1})
    s->Resize(capacity, false);
  m_capacity = capacity;
  // The hook runs last, when the base arrays and `m_capacity` already have the new size.
  OnResize(capacity);
}

// Takes the first free slot and appends the item at the dense end. It does not grow: a full
// container gives kNoSceneItem.
SceneItemHandle SceneContainer::Allocate() {
  CheckUnlocked();
  const i64 free = m_free.FindFirst();
  if (free == HierBitSet::kNone) return kNoSceneItem;
  const u32 slot = static_cast<u32>(free);
  const u32 dense = m_count++;
  m_free.Clear(slot);
  // A new generation for each use makes handles to the slot's earlier items invalid. It is kept to
  // 24 bits, so it wraps to 0 after 0xFFFFFF.
  m_slotGeneration[slot] = (m_slotGeneration[slot] + 1) & 0xFFFFFFu;
  m_slotDense[slot] = dense;
  m_denseSlot[dense] = slot;
  m_userFlags[dense] = 0;
  m_lodClass[dense] = 0;
  m_viewDistSq[dense] = 0.0f;
  m_fadeGroup[dense] = 0;
  m_maxViewDistance[dense] = 0.0f;
  m_hasDistanceOrigin[dense] = 0;
  // Needs `m_count` already raised, as `SetBounds` checks the index, and the class already reset,
  // as it enters the view distance. The empty box has radius 0, so the distance is the floor of 32
  // and the stored square becomes 1024.
  SetBounds(dense, Vec3(0.0f, 0.0f, 0.0f), Vec3(0.0f, 0.0f, 0.0f));
  MarkDirty();
  return MakeSceneItemHandle(m_kind, m_slotGeneration[slot], slot);
}

SceneItemHandle SceneContainer::TryAllocateOrGrow() {
  const SceneItemHandle h = Allocate();
  if (h != kNoSceneItem) return h;
  Grow();
  return Allocate();
}

SceneItemHandle SceneContainer::AllocateOrGrow() {
  const SceneItemHandle h = TryAllocateOrGrow();
  CORE_CHECK(h != kNoSceneItem);
  return h;
}

// The slot's range is tested before the arrays are read with it. An item marked for removal is
// still valid until `RunRemovals` frees its slot.
bool SceneContainer::IsValidHandle(SceneItemHandle handle) const {
  if (SceneItemKind(handle) != m_kind) return false;
  const u32 slot = SceneItemSlot(handle);
  if (slot >= m_capacity || m_free.Test(slot)) return false;
  return m_slotGeneration[slot] == SceneItemGeneration(handle);
}

// The dense index holds only until the next `RunRemovals`, which may move the item; keep the
// handle instead.
u32 SceneContainer::Resolve(SceneItemHandle handle) const {
  CORE_CHECK(IsValidHandle(handle));
  return m_slotDense[SceneItemSlot(handle)];
}

SceneItemHandle SceneContainer::HandleAt(u32 dense) const {
  CORE_CHECK(dense < m_count);
  const u32 slot = m_denseSlot[dense];
  return MakeSceneItemHandle(m_kind, m_slotGeneration[slot], slot);
}

// An invalid handle is ignored, and removing an item twice before `RunRemovals` has no further
// effect. The data stays in place until then, but the item is disabled at once.
void SceneContainer::RemoveItem(SceneItemHandle handle) {
  CheckUnlocked();
  if (!IsValidHandle(handle)) return;
  const u32 dense = m_slotDense[SceneItemSlot(handle)];
  m_pendingRemoval.Set(dense);
  m_enabled.Clear(dense);
  m_active.Clear(dense);
  MarkDirty();
}

// Exchanges two items in every array indexed by dense position. Generations belong to slots and
// stay. A new per-item array must be added here, or its values end up with the wrong item.
void SceneContainer::SwapDense(u32 a, u32 b) {
  SwapAt(m_denseSlot, a, b);
  SwapAt(m_userFlags, a, b);
  SwapAt(m_lodClass, a, b);
  SwapAt(m_viewDistSq, a, b);
  SwapAt(m_fadeGroup, a, b);
  SwapAt(m_maxViewDistance, a, b);
  SwapAt(m_distanceOrigin, a, b);
  SwapAt(m_hasDistanceOrigin, a, b);
  SwapSoaLane(m_boxes[a >> 2], a & 3, m_boxes[b >> 2], b & 3);
  SwapSoaLane(m_spheres[a >> 2], a & 3, m_spheres[b >> 2], b & 3);
  SwapSoaLane(m_previousCentres[a >> 2], a & 3, m_previousCentres[b >> 2], b & 3);
  for (HierBitSet* s :
       {&m_pendingRemoval, &m_enabled, &m_hidden, &m_active, &m_frozen, &m_fixedDistance, &m_visible0, &m_visible1})
    SwapBit(*s, a, b);
  // Runs after `m_denseSlot` was swapped, so that both slots point to their items' new positions
  // and handles stay valid.
  m_slotDense[m_denseSlot[a]] = a;
  m_slotDense[m_denseSlot[b]] = b;
}

void SceneContainer::RunRemovals() {
  // With nothing marked this returns before the lock check, so such a call is allowed during
  // rendering.
  if (!m_pendingRemoval.Any()) return;
  CheckUnlocked();
  u32 removed = 0;
  // Going down keeps the tail made of removed items only, so `last` is a survivor or the item
  // itself. With 5 items and 1 and 3 marked, 3 swaps with 4, then 1 swaps with 3, and the
  // survivors fill 0 to 2.
  m_pendingRemoval.ForEachDescending([&](u32 dense) {
    const u32 last = m_count - 1 - removed;
    // Must come before the swap, while the item's data is still at `dense`.
    OnRelease(dense);
    m_enabled.Clear(dense);
    m_hidden.Clear(dense);
    m_active.Clear(dense);
    m_visible0.Clear(dense);
    m_visible1.Clear(dense);
    m_lodClass[dense] = 0;
    m_free.Set(m_denseSlot[dense]);
    if (dense != last) {
      SwapDense(dense, last);
      // The base arrays have already been swapped here, so `dense` now holds the survivor in them.
      OnSwap(dense, last);
    }
    ++removed;
  });
  CommitRemovals(removed);
}

void SceneContainer::CommitRemovals(u32 removed) {
  CORE_CHECK(removed <= m_count);
  m_pendingRemoval.ClearAll();
  m_count -= removed;
  MarkDirty();
}

void SceneContainer::Clear() {
  RunRemovals();
  // Items left after the pending removals are described and logged. Unless `m_dropLeftovers` is
  // set, they are a broken invariant. `OnRelease` does not run for them here.
  if (m_count) {
    for (u32 d = 0; d < m_count; ++d) Describe(d);
    CORE_LOG(m_dropLeftovers ? LOG_WARNING : LOG_ERROR, "SceneContainer '%s': %u items still alive at Clear",
             SceneKindName(m_kind), m_count);
    CORE_CHECK(m_dropLeftovers);
  }
  // The slots' generations stay, so that a handle from before the clear never becomes valid again.
  m_free.SetAll();
  for (HierBitSet* s :
       {&m_pendingRemoval, &m_enabled, &m_hidden, &m_active, &m_frozen, &m_fixedDistance, &m_visible0, &m_visible1})
    s->ClearAll();
  m_count = 0;
  MarkDirty();
  OnCleared();
}

void SceneContainer::Recompute(u32 dense) {
  const f32 r = Radius(dense);
  const f32 d = LodViewDistance(m_kind, m_lodClass[dense], r);
  // FLT_MAX stands for no limit and is kept, as its square would overflow to infinity.
  m_viewDistSq[dense] = d == FLT_MAX ? FLT_MAX : d * d;
}

// The sphere sits at the box's centre with half the diagonal as radius: a box from (0,0,0) to
// (2,4,4) has radius 3.
void SceneContainer::SetBounds(u32 dense, const Vec3& min, const Vec3& max) {
  CORE_CHECK(dense < m_count);
  // Dense index 6 is lane 2 of group 1.
  BoxGroup& b = m_boxes[dense >> 2];
  const u32 l = dense & 3;
  b.minX[l] = min.x;
  b.minY[l] = min.y;
  b.minZ[l] = min.z;
  b.maxX[l] = max.x;
  b.maxY[l] = max.y;
  b.maxZ[l] = max.z;
  const Vec3 c = (min + max) * 0.5f;
  const Vec3 h = (max - min) * 0.5f;
  SphereGroup& s = m_spheres[dense >> 2];
  s.x[l] = c.x;
  s.y[l] = c.y;
  s.z[l] = c.z;
  s.r[l] = std::sqrt(h.x * h.x + h.y * h.y + h.z * h.z);
  // A frozen item keeps its previous centre; for others it follows the new centre at once.
  if (!m_frozen.Test(dense)) {
    CentreGroup& p = m_previousCentres[dense >> 2];
    p.x[l] = c.x;
    p.y[l] = c.y;
    p.z[l] = c.z;
  }
  Recompute(dense);
  MarkDirty();
}

Vec3 SceneContainer::BoundsMin(u32 dense) const {
  const BoxGroup& b = m_boxes[dense >> 2];
  const u32 l = dense & 3;
  return Vec3(b.minX[l], b.minY[l], b.minZ[l]);
}
Vec3 SceneContainer::BoundsMax(u32 dense) const {
  const BoxGroup& b = m_boxes[dense >> 2];
  const u32 l = dense & 3;
  return Vec3(b.maxX[l], b.maxY[l], b.maxZ[l]);
}
Vec3 SceneContainer::Centre(u32 dense) const {
  const SphereGroup& s = m_spheres[dense >> 2];
  const u32 l = dense & 3;
  return Vec3(s.x[l], s.y[l], s.z[l]);
}
Vec3 SceneContainer::PreviousCentre(u32 dense) const {
  const CentreGroup& p = m_previousCentres[dense >> 2];
  const u32 l = dense & 3;
  return Vec3(p.x[l], p.y[l], p.z[l]);
}

void SceneContainer::SetEnabled(u32 dense, bool on) {
  CORE_CHECK(dense < m_count);
  m_enabled.Assign(dense, on);
  UpdateActive(dense);
  MarkDirty();
}

void SceneContainer::SetHidden(SceneItemHandle handle, bool on) {
  const u32 dense = Resolve(handle);
  m_hidden.Assign(dense, on);
  UpdateActive(dense);
  MarkDirty();
}

void SceneContainer::SetUserFlags(SceneItemHandle handle, u32 flags) {
  m_userFlags[Resolve(handle)] = flags;
  MarkDirty();
}

void SceneContainer::SetLodClass(SceneItemHandle handle, u32 lodClass) {
  CORE_CHECK(lodClass < kLodClassCount);
  const u32 dense = Resolve(handle);
  m_lodClass[dense] = lodClass;
  // An item with a fixed distance stores the class but keeps its view distance.
  if (!m_fixedDistance.Test(dense)) Recompute(dense);
  MarkDirty();
}

// Also enables the item. The class is set last, so that the distance is worked out from the new
// radius and the new class together.
void SceneContainer::SetItemBox(SceneItemHandle handle, const SceneItemBoxDesc& desc) {
  const u32 dense = Resolve(handle);
  SetEnabled(dense, true);
  SetBounds(dense, Vec3(desc.min[0], desc.min[1], desc.min[2]), Vec3(desc.max[0], desc.max[1], desc.max[2]));
  m_userFlags[dense] = desc.userFlags;
  SetLodClass(handle, desc.lodClass);
}

void SceneContainer::SetFadeGroup(SceneItemHandle handle, u32 group) {
  CORE_CHECK(group < FADE_GROUP_INVALID);
  m_fadeGroup[Resolve(handle)] = group;
  MarkDirty();
}

// Refused with false while the scene is being rendered; an invalid handle fails the check in
// `Resolve` either way.
bool SceneContainer::SetMaxViewDistance(SceneItemHandle handle, f32 distance) {
  const u32 dense = Resolve(handle);
  if (Rendering()) return false;
  m_maxViewDistance[dense] = distance;
  MarkDirty();
  return true;
}

f32 SceneContainer::GetMaxViewDistance(SceneItemHandle handle) const {
  const u32 dense = Resolve(handle);
  const f32 d = m_maxViewDistance[dense];
  // Without a distance of its own the item uses its fade group's: group 2 with radius 4 gives 300
  // + 80 = 380.
  return d <= kDefaultDistanceEpsilon ? FadeGroupDistance(m_fadeGroup[dense], Radius(dense)) : d;
}

bool SceneContainer::SetDistanceOrigin(SceneItemHandle handle, const Vec3& origin) {
  const u32 dense = Resolve(handle);
  if (Rendering()) return false;
  m_distanceOrigin[dense] = origin;
  m_hasDistanceOrigin[dense] = 1;
  MarkDirty();
  return true;
}

Vec3 SceneContainer::GetDistanceOrigin(SceneItemHandle handle) const {
  const u32 dense = Resolve(handle);
  // The flag decides, not the stored vector: `Allocate` resets only the flag, so the vector may be
  // left from an earlier item.
  return m_hasDistanceOrigin[dense] ? m_distanceOrigin[dense] : Centre(dense);
}

void SceneContainer::DrawDebugPanel(SceneDebugPanel& panel) const {
  char line[64];
  std::snprintf(line, sizeof line, "NumItems: %d", static_cast<int>(m_count));
  panel.Text(line);
  std::snprintf(line, sizeof line, "Allocated: %d", static_cast<int>(m_capacity));
  panel.Text(line);
  panel.Separator();
  if (!panel.BeginSection("Elements")) return;
  // Lists items in dense order, which removals change, and includes those still waiting for
  // removal.
  for (u32 d = 0; d < m_count; ++d) {
    std::snprintf(line, sizeof line, "0x%llX", static_cast<unsigned long long>(HandleAt(d)));
    panel.Text(line);
  }
  panel.EndSection();
}
