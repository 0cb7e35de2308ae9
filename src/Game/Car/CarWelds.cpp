/*
 * Turns the slot markers of part models into slot lists, decides from placed slots which part
 * welds onto which, and keeps the result as handle lists and a connected flag on each part's
 * component. Slot lists are read in model space, so TransformSlots has to bring them into one
 * common space before two parts are compared. Build narrows the pairs with a sweep along x, tests
 * the rest with CanWeld, writes parents and children together, floods the flag from the roots and
 * then picks joints out of the finished lists. CheckConnectivity finds the flags from a bit matrix
 * instead and leaves the lists alone.
 */
#include "Game/Car/CarWelds.h"

#include <cfloat>
#include <cmath>
#include <algorithm>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Memory/TempMemory.h"
#include "Engine/Renderer/RenderModel.h"

// [SECTION] names  [SECTION] slot lists  [SECTION] weld rule  [SECTION] component  [SECTION] build

u32 WeldGraphComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind WeldGraphComponent::s_kind = WeldGraphComponentType::Describe("WeldGraphComponent");
u64 WeldGraphComponent::s_recordsGone = 0;

// [SECTION] names
namespace {
// The index here is cast straight to WeldSlotKind, so the order must follow that enum. No entry is
// the beginning of another, so at most one can match a name.
constexpr const char* kSlotPrefixes[] = {"slot", "cslot", "fslot", "dslot"};
constexpr const char* kEditorTypeNames[] = {
    "cabin",      "cabin_chassis",         "basis",        "box",       "gun",       "hanging",
    "hanging_vertical", "wheel",           "front_wheel",  "front_wheels_mirrored", "wheeling_leg", "hover",
    "decore_box", "decore_only_ground",    "decore_free_set", "decore_ball", "decore_hanging"};
// This checks the number of names only. Two swapped names would still compile and give parts the
// wrong welding class, because the index is the EditorType value.
static_assert(sizeof(kEditorTypeNames) / sizeof(kEditorTypeNames[0]) == kEditorNone);

// Squared, to compare without a root: 0.01 * 0.01.
constexpr f32 kWeldDistanceSq = 0.0001f;
// For unit directions this allows about 25.8 degrees between the two slots.
constexpr f32 kWeldMinDot = 0.9f;
// The synthetic running-gear slot: 0.15 along the first marker's Y, snapped by remainder to the 0.3
// grid, then 0.15 along the wheel's axis.
constexpr f32 kSyntheticReach = 0.15f;
constexpr f32 kSyntheticGrid = 0.3f;

const char* MarkerName(u32 id) { return id == NameTable::kEmptyId ? "" : NameTable::GetText(id); }
}  // namespace

// Only the beginning has to match, so "fslot_2" yields index 2, kWeldSlotF. The size test comes
// first because memcmp would otherwise read past the end of a shorter name.
WeldSlotKind WeldSlotKindFromName(StringView name) {
  for (u32 i = 0; i < 4; ++i) {
    const StringView prefix(kSlotPrefixes[i]);
    if (name.size() >= prefix.size() && std::memcmp(name.data(), prefix.data(), prefix.size()) == 0)
      return static_cast<WeldSlotKind>(i);
  }
  return kWeldSlotPlain;
}

EditorType EditorTypeFromName(StringView name) {
  for (u32 i = 0; i < kEditorNone; ++i)
    if (name == StringView(kEditorTypeNames[i])) return static_cast<EditorType>(i);
  return kEditorNone;
}

// [SECTION] slot lists
void WeldSlotList::SetEmpty() {
  slots.Clear();
  // With min above max, the first Grow sets both corners to its point, and BoxesOverlap turns down
  // a list that was never grown.
  boundsMin = Vec3(FLT_MAX, FLT_MAX, FLT_MAX);
  boundsMax = Vec3(-FLT_MAX, -FLT_MAX, -FLT_MAX);
}

// fmin and fmax return the other operand when one is NaN, so a NaN coordinate leaves that side of
// the box as it was.
void WeldSlotList::Grow(const Vec3& p) {
  boundsMin = Vec3(std::fmin(boundsMin.x, p.x), std::fmin(boundsMin.y, p.y), std::fmin(boundsMin.z, p.z));
  boundsMax = Vec3(std::fmax(boundsMax.x, p.x), std::fmax(boundsMax.y, p.y), std::fmax(boundsMax.z, p.z));
}

// Call once, after the last Grow. The margin is ten times the 0.01 weld distance, so the box tests
// that run before SlotsMeet do not turn away slots within reach.
void WeldSlotList::Widen() {
  const Vec3 m(kBoundsMargin, kBoundsMargin, kBoundsMargin);
  boundsMin -= m;
  boundsMax += m;
}

namespace {
Vec3 RowXyz(const Matrix4& m, u32 r) { return Vec3(m.m[r][0], m.m[r][1], m.m[r][2]); }
// Both readers take their count from here, so base and attach lists stop at the same marker of a
// model.
u32 MarkerCount(const RenderModel& model) {
  return model.slotMarkers.Size() < WeldSlotList::kMaxMarkers ? model.slotMarkers.Size() : WeldSlotList::kMaxMarkers;
}
// Resize is what raises the capacity; Clear then drops the elements it made, so PushBack starts
// from an empty list. Up to 88 markers fit the inline room and need neither.
void Reserve(WeldSlotList& list, u32 n) {
  if (n > list.slots.Capacity()) {
    list.slots.Resize(n);
    list.slots.Clear();
  }
}
f32 Dot3(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 Cross3(const Vec3& a, const Vec3& b) {
  return Vec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
}  // namespace

// Each marker read gives one slot in marker order, so a base slot index is also a marker index.
// That does not hold for ReadAttachSlots, which can skip markers.
void ReadBaseSlots(const RenderModel* model, WeldSlotList& out) {
  out.SetEmpty();
  if (!model) return;
  const u32 n = MarkerCount(*model);
  Reserve(out, n);
  for (u32 i = 0; i < n; ++i) {
    const RenderModel::SlotMarker& marker = model->slotMarkers[i];
    WeldSlot slot;
    slot.position = RowXyz(marker.frame, 3);
    slot.direction = RowXyz(marker.frame, 1);
    slot.kind = WeldSlotKindFromName(StringView(MarkerName(marker.name)));
    out.slots.PushBack(slot);
    out.Grow(slot.position);
  }
  if (!out.slots.Empty()) out.Widen();
}

namespace {
// Steps 4 and 5 of the attach read: the synthetic running-gear slot, else the fallback.
void FillMissingAttachSlot(const RenderModel* model, u32 editorType, WeldSlotList& out, Matrix4* attachFrame) {
  // Reached only when no attach slot was read, so for these types no marker read was a "cslot".
  // Front_wheels_mirrored is left out and takes the plain fallback below, which KindsFit turns
  // down for running gear.
  const bool synthetic = model && !model->slotMarkers.Empty() &&
                         (editorType == kEditorWheel || editorType == kEditorFrontWheel ||
                          editorType == kEditorWheelingLeg || editorType == kEditorHover);
  if (synthetic) {
    const Matrix4& frame = model->slotMarkers[0].frame;
    const Vec3 v = RowXyz(frame, 3) + RowXyz(frame, 1) * kSyntheticReach;
    // The remainder is the signed distance to the nearest multiple of 0.3, so each coordinate
    // lands between -0.15 and 0.15. For example 0.5 becomes -0.1, and on a wheel, whose d is -X,
    // the slot's x is then -0.1 - 0.15 = -0.25.
    const Vec3 snapped(std::remainder(v.x, kSyntheticGrid), std::remainder(v.y, kSyntheticGrid),
                       std::remainder(v.z, kSyntheticGrid));
    const Vec3 d = editorType == kEditorFrontWheel ? Vec3(0.0f, 0.0f, -1.0f) : Vec3(-1.0f, 0.0f, 0.0f);
    WeldSlot slot;
    slot.position = snapped + d * kSyntheticReach;
    slot.direction = d;
    slot.kind = kWeldSlotC;
    out.slots.PushBack(slot);
    out.boundsMin = slot.position;
    out.boundsMax = slot.position;
    out.Widen();
    if (attachFrame) {
      // Builds a frame whose Y row is d. For d = (-1, 0, 0) the cross product gives Z = (0, 0, 1)
      // and X = (0, 1, 0). The other up vector is for a d along Y, where the cross product would
      // vanish.
      Vec3 up(0.0f, 1.0f, 0.0f);
      if (std::fabs(std::fabs(Dot3(up, d)) - 1.0f) < 0.01f) up = Vec3(1.0f, 0.0f, 0.0f);
      const Vec3 c = Cross3(up, d);
      const f32 lenSq = Dot3(c, c);
      const Vec3 z = lenSq <= 1e-12f ? Vec3() : c * (1.0f / std::sqrt(lenSq));
      const Vec3 x = Cross3(d, z);
      *attachFrame = Matrix4(Vec4(x, 0.0f), Vec4(d, 0.0f), Vec4(z, 0.0f), Vec4(slot.position, 1.0f));
    }
    return;
  }
  // The kind stays plain, so this slot serves only pairs whose rule does not ask for a C attach
  // slot, such as a box on anything it may weld onto, or a basis on a cabin.
  WeldSlot slot;
  slot.direction = Vec3(0.0f, 1.0f, 0.0f);
  out.slots.PushBack(slot);
  out.boundsMin = Vec3();
  out.boundsMax = Vec3();
  out.Widen();
}
}  // namespace

void ReadAttachSlots(const RenderModel* model, u32 editorType, WeldSlotList& out, Matrix4* attachFrame) {
  // Set before any marker is looked at, because the fallback slot writes no frame and leaves this
  // one to the caller.
  if (attachFrame) *attachFrame = Matrix4::Identity();
  out.SetEmpty();
  f32 best = FLT_MAX;
  const u32 n = model ? MarkerCount(*model) : 0;
  Reserve(out, n);
  const bool runningGear = IsRunningGearEditorType(editorType);
  for (u32 i = 0; i < n; ++i) {
    const RenderModel::SlotMarker& marker = model->slotMarkers[i];
    const WeldSlotKind kind = WeldSlotKindFromName(StringView(MarkerName(marker.name)));
    // A skipped marker also takes no part in the choice of the attach frame below.
    if (runningGear && kind != kWeldSlotC) continue;
    WeldSlot slot;
    slot.position = RowXyz(marker.frame, 3);
    // Turned against the marker's Y so that two parts facing each other have directions that
    // agree: SlotsMeet then sees a dot near 1, not -1.
    slot.direction = -RowXyz(marker.frame, 1);
    slot.kind = kind;
    out.slots.PushBack(slot);
    out.Grow(slot.position);
    // The strict comparison below keeps the first of several markers at the same distance from the
    // model's origin.
    const f32 distSq = Dot3(slot.position, slot.position);
    if (attachFrame && distSq < best) {
      // Half a turn about the marker's own X axis, with the float cosine and sine of pi.
      const f32 c = std::cos(3.14159265358979f);
      const f32 s = std::sin(3.14159265358979f);
      // With c near -1 and s near 0 the Y and Z rows change sign, so the frame's Y row agrees with
      // the slot direction stored above, while the X row and the position stay the marker's.
      const Vec3 y = RowXyz(marker.frame, 1);
      const Vec3 z = RowXyz(marker.frame, 2);
      *attachFrame = Matrix4(marker.frame.Row(0), Vec4(y * c + z * s, 0.0f), Vec4(z * c - y * s, 0.0f),
                             marker.frame.Row(3));
      best = distSq;
    }
  }
  if (!out.slots.Empty()) {
    out.Widen();
    return;
  }
  FillMissingAttachSlot(model, editorType, out, attachFrame);
}

namespace {
Vec3 TransformPoint(const Matrix4& m, const Vec3& p) {
  return RowXyz(m, 0) * p.x + RowXyz(m, 1) * p.y + RowXyz(m, 2) * p.z + RowXyz(m, 3);
}
// Leaves out the translation row. Any scale in the matrix would carry into the length and so shift
// what the 0.9 dot limit means.
Vec3 TransformDirection(const Matrix4& m, const Vec3& d) {
  return RowXyz(m, 0) * d.x + RowXyz(m, 1) * d.y + RowXyz(m, 2) * d.z;
}
}  // namespace

void TransformSlots(const Matrix4& m, WeldSlotList& list) {
  // Needed before the box arithmetic: on the empty box, max minus min overflows to minus infinity,
  // and that times a zero axis component is NaN.
  if (list.slots.Empty()) return;
  const Vec3 centre = TransformPoint(m, (list.boundsMin + list.boundsMax) * 0.5f);
  // The new box encloses the turned old one, without going back to the slots. Half sizes (1, 0.1,
  // 0.1) turned a quarter about Z become (0.1, 1, 0.1). At angles between quarters the box gets
  // looser, and repeated transforms add up.
  const Vec3 half = (list.boundsMax - list.boundsMin) * 0.5f;
  Vec3 extent;
  for (u32 r = 0; r < 3; ++r) {
    const Vec3 axis = RowXyz(m, r);
    const f32 h = r == 0 ? half.x : r == 1 ? half.y : half.z;
    extent += Vec3(std::fabs(axis.x), std::fabs(axis.y), std::fabs(axis.z)) * h;
  }
  list.boundsMin = centre - extent;
  list.boundsMax = centre + extent;
  for (WeldSlot& slot : list.slots) {
    slot.position = TransformPoint(m, slot.position);
    slot.direction = TransformDirection(m, slot.direction);
  }
}

// [SECTION] weld rule
bool EditorTypesCanWeld(u32 base, u32 attaching) {
  // Tested before the attaching type, so it overrules the permissive last line.
  if (base == kEditorDecoreHanging) return false;
  if (attaching == kEditorBasis) return base == kEditorCabin || base == kEditorBasis;
  if (attaching == kEditorCabin) return base == kEditorBasis;
  if (attaching == kEditorCabinChassis) return false;
  if (IsRunningGearEditorType(attaching)) return base == kEditorCabinChassis || base == kEditorBasis;
  // Everything else, kEditorNone included, may hang on any remaining type, running gear among
  // them.
  return true;
}

namespace {
// Step 3: the slot kinds the pair of types asks for (b the base slot, a the attach slot).
bool KindsFit(u32 baseType, u32 attachingType, u32 baseKind, u32 attachKind) {
  // Only the cabin's slot has to be a C here. The rule for a cabin on a basis is the mirror image:
  // there the cabin holds the attach slot, and again only that one is asked for.
  if (attachingType == kEditorBasis && baseType == kEditorCabin) return baseKind == kWeldSlotC;
  if (attachingType == kEditorBasis && baseType == kEditorBasis)
    return baseKind == kWeldSlotC && attachKind == kWeldSlotC;
  if (attachingType == kEditorCabin) return attachKind == kWeldSlotC;
  if (IsRunningGearEditorType(attachingType)) return baseKind == kWeldSlotC && attachKind == kWeldSlotC;
  return true;
}
// Step 4: the two slots coincide and agree in direction.
bool SlotsMeet(const WeldSlot& a, const WeldSlot& b) {
  const Vec3 d = a.position - b.position;
  return Dot3(d, d) <= kWeldDistanceSq && Dot3(a.direction, b.direction) >= kWeldMinDot;
}
// Faces count as inside. A NaN coordinate fails its comparisons and so counts as outside.
bool Inside(const Vec3& p, const Vec3& lo, const Vec3& hi) {
  return p.x >= lo.x && p.y >= lo.y && p.z >= lo.z && p.x <= hi.x && p.y <= hi.y && p.z <= hi.z;
}
// Looks for a gap on one of the three axes. Boxes that only touch overlap, and a NaN bound shows
// no gap, which leaves the decision to the slot tests.
bool BoxesOverlap(const WeldSlotList& base, const WeldSlotList& attach) {
  return !(attach.boundsMax.x < base.boundsMin.x || attach.boundsMax.y < base.boundsMin.y ||
           attach.boundsMax.z < base.boundsMin.z || base.boundsMax.x < attach.boundsMin.x ||
           base.boundsMax.y < attach.boundsMin.y || base.boundsMax.z < attach.boundsMin.z);
}

// Tests run from cheap to costly: types, boxes, one slot against a box, then slot pairs. An attach
// slot is reported at most once, with the first fitting base slot in list order, while one base
// slot may be reported for several attach slots.
template <class Visit>
void SearchPairs(u32 baseType, const WeldSlotList& baseSlots, u32 attachingType, const WeldSlotList& attachSlots,
                 Visit&& visit) {
  if (!EditorTypesCanWeld(baseType, attachingType)) return;
  if (baseSlots.slots.Empty() || !BoxesOverlap(baseSlots, attachSlots)) return;
  for (u32 ai = 0; ai < attachSlots.slots.Size(); ++ai) {
    const WeldSlot& a = attachSlots.slots[ai];
    if (!Inside(a.position, baseSlots.boundsMin, baseSlots.boundsMax)) continue;
    for (u32 bi = 0; bi < baseSlots.slots.Size(); ++bi) {
      const WeldSlot& b = baseSlots.slots[bi];
      if (!KindsFit(baseType, attachingType, b.kind, a.kind) || !SlotsMeet(a, b)) continue;
      if (!visit(ai, bi)) return;
      break;  // the next attach slot
    }
  }
}
}  // namespace

bool CanWeld(u32 baseType, const WeldSlotList& baseSlots, u32 attachingType, const WeldSlotList& attachSlots) {
  bool found = false;
  // Returning false ends the search at the first match, since one weld is enough for the answer.
  SearchPairs(baseType, baseSlots, attachingType, attachSlots, [&found](u32, u32) {
    found = true;
    return false;
  });
  return found;
}

void ForEachWeldPair(u32 baseType, const WeldSlotList& baseSlots, u32 attachingType, const WeldSlotList& attachSlots,
                     const Matrix4* placement, WeldPairVisitor visitor, void* context) {
  if (!visitor) return;
  if (placement) {
    // Works on a copy so the caller's list stays put. TransformSlots keeps the order, so the base
    // index handed to the visitor is also valid for the original list. The attach slots must
    // already be in the space the placement leads to.
    WeldSlotList placed = baseSlots;
    TransformSlots(*placement, placed);
    SearchPairs(baseType, placed, attachingType, attachSlots,
                [&](u32 a, u32 b) { return visitor(context, a, b); });
    return;
  }
  SearchPairs(baseType, baseSlots, attachingType, attachSlots, [&](u32 a, u32 b) { return visitor(context, a, b); });
}

// [SECTION] component
bool WeldGraphComponent::IsWeldedTo(EntityHandle other) const {
  for (EntityHandle h : parents)
    if (h == other) return true;
  for (EntityHandle h : children)
    if (h == other) return true;
  return false;
}

namespace {
template <class List>
void EraseFirst(List& list, EntityHandle h) {
  for (u32 i = 0; i < list.Size(); ++i)
    if (list[i] == h) {
      // The last element fills the gap, so the order of the list changes. WeldFlood copes because
      // it compares handles place by place before it uses its resolved copy.
      list[i] = list[list.Size() - 1];
      list.PopBack();
      return;
    }
}
}  // namespace

// The part is listed under children by its parents and under parents by its children, so each loop
// erases from the opposite list. Neighbours whose entity or component is gone are passed over.
void WeldGraphComponent::Unlink() {
  const EntityHandle self = entity ? entity->Handle() : kNoEntityHandle;
  for (EntityHandle h : parents) {
    WeldGraphComponent* other = WeldGraphComponentType::Get(EntityIdTable::Get(h));
    if (!other) continue;
    EraseFirst(other->children, self);
    EraseFirst(other->joints, self);
  }
  for (EntityHandle h : children) {
    WeldGraphComponent* other = WeldGraphComponentType::Get(EntityIdTable::Get(h));
    if (!other) continue;
    EraseFirst(other->parents, self);
    EraseFirst(other->joints, self);
  }
}

bool WeldEntities(EngineEntity* parent, EngineEntity* child) {
  if (!parent || !child || parent == child) return false;
  // A world without weld storage (a tool's) welds nothing: parts then leave one at a time.
  if (!WeldGraphComponentType::StorageOf(parent) || !WeldGraphComponentType::StorageOf(child)) return false;
  WeldGraphComponent* p = WeldGraphComponentType::GetOrAdd(parent);
  // Adding this node leaves p valid, because pooled records do not move.
  WeldGraphComponent* c = WeldGraphComponentType::GetOrAdd(child);
  if (!p || !c) return false;
  bool listed = false;
  // Looking at one side is enough as long as both lists are written together, as they are below
  // and in Build. An existing weld still returns true; the connected flags and joints are not
  // touched here.
  for (EntityHandle h : p->children) listed |= h == child->Handle();
  if (!listed) {
    p->children.PushBack(child->Handle());
    c->parents.PushBack(parent->Handle());
  }
  return true;
}

// [SECTION] build
void WeldFlood::Run() {
  const u64 recordsGone = WeldGraphComponent::s_recordsGone;
  // The queue grows while it is read, so the size is checked anew each turn and nodes are fetched
  // by index. A node is flagged before it is queued, which is what ends the walk on parts welded
  // in a ring.
  for (u32 head = 0; head < m_queue.Size(); ++head) {
    WeldGraphComponent* node = m_queue[head];
    const u32 n = node->children.Size();
    // The count of destroyed records must be compared before a stored pointer is followed, since
    // one of them could point at a destroyed node.
    if (node->resolvedAt == recordsGone && node->resolvedChildren.Size() == n) {
      WeldGraphComponent* const* resolved = node->resolvedChildren.begin();
      const EntityHandle* handles = node->children.begin();
      u32 i = 0;
      for (; i < n; ++i) {
        WeldGraphComponent* next = resolved[i];
        if (next->resolvedHandle != handles[i]) break;  // the list changed: resolve it again
        if (next->connected == 1) continue;
        next->connected = 1;
        m_queue.PushBack(next);
      }
      // After a break the nodes already queued carry flag 1, so the slow walk below can start
      // again from the first handle without queuing them twice.
      if (i == n) continue;
    }
    // Resolve the handles, walking them as before (a child already reached is passed over), and keep
    // the nodes for the next flood when every handle named one.
    bool complete = true;
    node->resolvedChildren.Clear();
    for (EntityHandle h : node->children) {
      EngineEntity* child = EntityIdTable::Get(h);
      if (!child) {
        CORE_LOG(LOG_ERROR,
                 "Ошибка при перестроении графа связности деталей машины: присутствуют удалённые детали.");
        complete = false;
        continue;
      }
      WeldGraphComponent* next = WeldGraphComponentType::Get(child);
      // A living entity without a weld node also keeps the list from being reused, but it is not
      // logged.
      if (!next) {
        complete = false;
        continue;
      }
      // The node is recorded before the flag test, so resolvedChildren also holds nodes already
      // reached. Skipping those would break the place-by-place match with children.
      next->resolvedHandle = h;
      node->resolvedChildren.PushBack(next);
      if (next->connected == 1) continue;
      next->connected = 1;
      m_queue.PushBack(next);
    }
    // The all-ones value stands for "not resolved" and sends the next flood down the slow path
    // again.
    node->resolvedAt = complete ? recordsGone : ~u64{0};
  }
}

namespace {
// Handle to record index, open addressing from 8 buckets, at most 80 % full; the room for 128 buckets
// inside keeps a build of up to 100 parts off the heap.
class RecordIndexMap {
 public:
  explicit RecordIndexMap(u32 count) {
    // Doubling keeps the bucket count a power of two, which the probe mask relies on. For 100
    // records, 64 buckets are too few (500 > 256) and 128 suffice (500 <= 512).
    u32 buckets = 8;
    while (count * 5 > buckets * 4) buckets *= 2;
    m_keys.Resize(buckets, kNoEntityHandle);
    m_values.Resize(buckets, 0);
  }
  void Set(EntityHandle key, u32 value) {
    const u32 mask = m_keys.Size() - 1;
    // The loop has no other bound: it ends because at least a fifth of the buckets stay free.
    // Setting a key again overwrites its value, so the last record with a handle wins.
    for (u32 i = Hash(key) & mask;; i = (i + 1) & mask)
      if (m_keys[i] == kNoEntityHandle || m_keys[i] == key) {
        m_keys[i] = key;
        m_values[i] = value;
        return;
      }
  }
  bool Find(EntityHandle key, u32& value) const {
    if (key == kNoEntityHandle) return false;
    const u32 mask = m_keys.Size() - 1;
    for (u32 i = Hash(key) & mask;; i = (i + 1) & mask) {
      if (m_keys[i] == kNoEntityHandle) return false;
      if (m_keys[i] == key) {
        value = m_values[i];
        return true;
      }
    }
  }

 private:
  // An odd multiplier keeps the low bits distinct, so handles that differ within the mask start at
  // different buckets.
  static u32 Hash(EntityHandle h) { return h * 0x9E3779B1u; }
  InlineVector<EntityHandle, 128> m_keys;
  InlineVector<u32, 128> m_values;
};

// The caller must clear the connected flag of the records past the returned count, because later
// steps do not visit them.
u32 CappedCount(u32 count, const char* what) {
  if (count <= WeldGraph::kMaxWeldRecords) return count;
  CORE_LOG(LOG_ERROR, "Weld graph: %s of %u parts; only the first %u are welded", what, count,
           WeldGraph::kMaxWeldRecords);
  return WeldGraph::kMaxWeldRecords;
}

// Joints through R's base "fslot"s to its children, and through its attach "fslot"s to its parents.
void BuildJoints(WeldRecord* records, u32 count, const RecordIndexMap& map, WeldRecord& r) {
  WeldGraphComponent& c = *r.component;
  c.joints.Clear();
  // Several "fslot"s can meet the same neighbour; this keeps it from being listed more than once.
  auto joined = [&c](EntityHandle h) {
    for (EntityHandle j : c.joints)
      if (j == h) return true;
    return false;
  };
  for (const WeldSlot& s : r.baseSlots.slots) {
    if (s.kind != kWeldSlotF) continue;
    for (EntityHandle h : c.children) {
      u32 ki;
      // A child may be a part that is not among the records of this build; it has no slots here to
      // compare with.
      if (joined(h) || !map.Find(h, ki) || ki >= count) continue;
      const WeldRecord& k = records[ki];
      if (!Inside(s.position, k.attachSlots.boundsMin, k.attachSlots.boundsMax)) continue;
      // The base kind passed in is F, in the second half too, so pairs whose rule asks for a C
      // base slot (a basis as the attaching part, or running gear) get no joint.
      for (const WeldSlot& a : k.attachSlots.slots)
        if (KindsFit(r.editorType, k.editorType, s.kind, a.kind) && SlotsMeet(a, s)) {
          c.joints.PushBack(h);
          break;
        }
    }
  }
  // Each half looks at this part's own "fslot"s only. An "fslot" meeting a plain slot can
  // therefore make a joint on its own side that the neighbour's list lacks.
  for (const WeldSlot& s : r.attachSlots.slots) {
    if (s.kind != kWeldSlotF) continue;
    for (EntityHandle h : c.parents) {
      u32 pi;
      if (joined(h) || !map.Find(h, pi) || pi >= count) continue;
      const WeldRecord& p = records[pi];
      if (!Inside(s.position, p.baseSlots.boundsMin, p.baseSlots.boundsMax)) continue;
      // R's attach slot stands where the rule names the base slot, P's base slot where it names the
      // attach slot.
      for (const WeldSlot& b : p.baseSlots.slots)
        if (KindsFit(p.editorType, r.editorType, s.kind, b.kind) && SlotsMeet(s, b)) {
          c.joints.PushBack(h);
          break;
        }
    }
  }
}
// The base boxes sorted by their low x, so that the parts whose base box can meet an attach box are
// found without testing every pair (the pair test itself is unchanged). Records whose base box is not
// finite are always candidates; the candidates of one query come back in record order, so the lists
// the build makes are those of the plain all-pairs loop. Scratch memory of the caller's scope.
class BaseSweep {
 public:
  BaseSweep(const WeldRecord* records, u32 n) : m_records(records), m_n(n) {
    // The arrays belong to the caller's TempMemoryScope, which must be open before this object is
    // made and must outlive it.
    IAllocator* temp = TempMemoryScope::Allocator();
    m_sorted = static_cast<Key*>(temp->Allocate(sizeof(Key) * (n ? n : 1), alignof(Key)));
    m_loose = static_cast<u32*>(temp->Allocate(sizeof(u32) * (n ? n : 1), alignof(u32)));
    m_found = static_cast<u32*>(temp->Allocate(sizeof(u32) * (n ? n : 1), alignof(u32)));
    for (u32 i = 0; i < n; ++i) {
      const WeldSlotList& b = records[i].baseSlots;
      if (b.slots.Empty()) continue;  // nothing welds onto a part without base slots
      // A NaN key would break the ordering that sort needs, and an infinite one would spoil the
      // widest width.
      if (!std::isfinite(b.boundsMin.x) || !std::isfinite(b.boundsMax.x)) {
        m_loose[m_looseCount++] = i;
        continue;
      }
      m_sorted[m_count++] = Key{b.boundsMin.x, i};
      // Query uses the widest box to know how far left of its range a box can begin and still
      // reach into it. If this width overflows, Query falls back to returning all records with
      // base slots.
      m_maxWidth = std::fmax(m_maxWidth, b.boundsMax.x - b.boundsMin.x);
    }
    std::sort(m_sorted, m_sorted + m_count, [](const Key& a, const Key& b) { return a.minX < b.minX; });
  }
  // The records (ascending) whose base box overlaps [lo, hi] on x, or all with base slots when the
  // range is not finite.
  u32 Query(f32 lo, f32 hi, const u32*& out) {
    // The result lies in m_found and is overwritten by the next call, so use it up before asking
    // again.
    u32 k = 0;
    if (!std::isfinite(lo) || !std::isfinite(hi) || !std::isfinite(m_maxWidth)) {
      for (u32 i = 0; i < m_n; ++i)
        if (!m_records[i].baseSlots.slots.Empty()) m_found[k++] = i;
      out = m_found;
      return k;
    }
    // With lo = 5, hi = 6 and a widest box of 2, the scan starts at low x 3. A box from 3.5 to 4.5
    // is visited but dropped, as it ends before 5.
    const f32 from = lo - m_maxWidth;
    const Key* first = std::lower_bound(m_sorted, m_sorted + m_count, from,
                                        [](const Key& key, f32 v) { return key.minX < v; });
    for (const Key* it = first; it != m_sorted + m_count && it->minX <= hi; ++it)
      if (m_records[it->index].baseSlots.boundsMax.x >= lo) m_found[k++] = it->index;
    for (u32 i = 0; i < m_looseCount; ++i) m_found[k++] = m_loose[i];
    std::sort(m_found, m_found + k);
    out = m_found;
    return k;
  }

 private:
  struct Key {
    f32 minX;
    u32 index;
  };
  const WeldRecord* m_records;
  u32 m_n;
  Key* m_sorted = nullptr;
  u32* m_loose = nullptr;
  u32* m_found = nullptr;
  u32 m_count = 0;
  u32 m_looseCount = 0;
  f32 m_maxWidth = 0.0f;
};
}  // namespace

namespace WeldGraph {
// Parents and children are only appended to, so lists that were not emptied beforehand would
// collect duplicates.
void Build(WeldRecord* records, u32 count) {
  if (count == 0 || !records) return;
  const u32 n = CappedCount(count, "a build");
  for (u32 i = n; i < count; ++i)
    if (records[i].component) records[i].component->connected = 0;
  RecordIndexMap map(n);
  for (u32 i = 0; i < n; ++i)
    if (records[i].component && records[i].component->entity)
      map.Set(records[i].component->entity->Handle(), i);
  // Must come before the sweep, which allocates from it.
  TempMemoryScope scope;
  BaseSweep sweep(records, n);
  for (u32 pi = 0; pi < n; ++pi) {
    WeldRecord& p = records[pi];
    if (!p.component || !p.component->entity) continue;
    const u32* candidates = nullptr;
    // Here p is the part that attaches and each candidate q is a possible base, so a match makes q
    // the parent. Two parts can be tested both ways, once with each as p.
    const u32 found = sweep.Query(p.attachSlots.boundsMin.x, p.attachSlots.boundsMax.x, candidates);
    for (u32 c = 0; c < found; ++c) {
      const u32 qi = candidates[c];
      WeldRecord& q = records[qi];
      if (qi == pi || !q.component || !q.component->entity) continue;
      if (!CanWeld(q.editorType, q.baseSlots, p.editorType, p.attachSlots)) continue;
      // Both ends are written in the same step; Unlink and WeldEntities count on the lists
      // mirroring each other.
      p.component->parents.PushBack(q.component->entity->Handle());
      q.component->children.PushBack(p.component->entity->Handle());
    }
  }
  FloodConnected([&](auto&& mark) { VisitRecordRoots(records, n, mark); });
  // Runs after the pair loop because BuildJoints searches the complete parents and children lists.
  for (u32 i = 0; i < n; ++i)
    if (records[i].component) BuildJoints(records, n, map, records[i]);
}

void CheckConnectivity(const WeldRecord* records, u32 count) {
  if (count == 0 || !records) return;
  const u32 n = CappedCount(count, "a connectivity check");
  for (u32 i = n; i < count; ++i)
    if (records[i].component) records[i].component->connected = 0;
  // Row j holds bit k when k welds onto j: N x N bits in scratch memory for the one call.
  const u32 words = (n + 63) / 64;
  TempMemoryScope scope;
  // At the cap of 1024 records this is 16 words per row, 128 KiB in all.
  u64* matrix = static_cast<u64*>(TempMemoryScope::Allocator()->Allocate(sizeof(u64) * words * n, alignof(u64)));
  u32* stack = static_cast<u32*>(TempMemoryScope::Allocator()->Allocate(sizeof(u32) * 2 * n, alignof(u32)));
  std::memset(matrix, 0, sizeof(u64) * words * n);
  BaseSweep sweep(records, n);
  for (u32 k = 0; k < n; ++k) {
    const u32* candidates = nullptr;
    const u32 found = sweep.Query(records[k].attachSlots.boundsMin.x, records[k].attachSlots.boundsMax.x, candidates);
    for (u32 c = 0; c < found; ++c) {
      const u32 j = candidates[c];
      if (j != k && CanWeld(records[j].editorType, records[j].baseSlots, records[k].editorType, records[k].attachSlots))
        matrix[j * words + k / 64] |= u64{1} << (k % 64);
    }
  }
  u32 top = 0;
  // Sets all flags before the walk, which uses them as its visited marks. A flag left at 1 by the
  // caller therefore does not cut the graph here, unlike in WeldFlood.
  for (u32 i = 0; i < n; ++i) {
    if (!records[i].component) continue;
    records[i].component->connected = records[i].root ? 1 : 0;
    if (records[i].root) stack[top++] = i;
  }
  while (top > 0) {
    // Takes the newest entry first. The order differs from the flood, but the set of parts reached
    // does not depend on it.
    const u32 j = stack[--top];
    for (u32 k = 0; k < n; ++k) {
      if (!((matrix[j * words + k / 64] >> (k % 64)) & 1u)) continue;
      WeldGraphComponent* c = records[k].component;
      // A record without a component is not pushed, so no chain of welds is followed through it.
      if (!c || c->connected) continue;
      c->connected = 1;
      stack[top++] = k;
    }
  }
}
}  // namespace WeldGraph
