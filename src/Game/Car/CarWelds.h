// The weld graph of an assembled car: which part is welded onto which, found from geometry alone, and
// which parts still hang by a chain of welds from the root (the car entity, which carries the cabin).
//
// Every part model carries slot markers. A marker gives a base slot (other parts weld onto it; it points
// along the marker's +Y) and an attach slot (this part welds by it; it points along -Y). A part A welds
// onto a part B when an attach slot of A sits on a base slot of B (within 0.01) with the two directions
// agreeing (dot >= 0.9) and the two editor types allow the pairing. A design stores placements, never
// welds: the graph is rebuilt from the placed slots whenever a car is spawned or edited.
//
// The edges live in each part's `WeldGraphComponent`: parents (the parts it is welded onto), children
// (the parts welded onto it), joints (neighbours joined through an "fslot") and the connected flag the
// connectivity passes write. Q is in P's children exactly when P is in Q's parents. A part is connected
// when a root reaches it by going from parts to the parts welded onto them; results are only ever the
// connected flags. Main thread only; nothing is locked.
//
// Bounds: at most 200 markers are read per model; a build takes at most `kMaxWeldRecords` records (the
// rest are logged and left unconnected), so a bad design cannot make the pair tests run away.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Containers/InlineVector.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Matrix4.h"
#include "Core/Math/Vector.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Entity/ComponentStorages.h"

struct RenderModel;

// A slot's kind, from the prefix of its marker's name ("slot", "cslot", "fslot", "dslot" in that order;
// any other name is a content error and reads as kind 0).
enum WeldSlotKind : u32 {
  kWeldSlotPlain = 0,
  kWeldSlotC = 1,  // the only kind the weld rules ask for by name
  kWeldSlotF = 2,  // also makes joints
  kWeldSlotD = 3,
};
WeldSlotKind WeldSlotKindFromName(StringView name);

// A part's welding class, the item's "editor_type".
enum EditorType : u32 {
  kEditorCabin = 0,               // "cabin"
  kEditorCabinChassis = 1,        // "cabin_chassis": only ever a root
  kEditorBasis = 2,               // "basis"
  kEditorBox = 3,                 // "box"
  kEditorGun = 4,                 // "gun"
  kEditorHanging = 5,             // "hanging"
  kEditorHangingVertical = 6,     // "hanging_vertical"
  kEditorWheel = 7,               // "wheel"
  kEditorFrontWheel = 8,          // "front_wheel"
  kEditorFrontWheelsMirrored = 9, // "front_wheels_mirrored"
  kEditorWheelingLeg = 10,        // "wheeling_leg"
  kEditorHover = 11,              // "hover"
  kEditorDecoreBox = 12,          // "decore_box"
  kEditorDecoreOnlyGround = 13,   // "decore_only_ground"
  kEditorDecoreFreeSet = 14,      // "decore_free_set"
  kEditorDecoreBall = 15,         // "decore_ball"
  kEditorDecoreHanging = 16,      // "decore_hanging": nothing welds onto it
  kEditorNone = 17,               // empty or unknown
};
// Exact names; anything else is none.
EditorType EditorTypeFromName(StringView name);
// 7 to 11: the running-gear types, one group for the weld rules.
inline bool IsRunningGearEditorType(u32 type) { return type >= kEditorWheel && type <= kEditorHover; }

struct WeldSlot {
  Vec3 position;   // w = 0; model space, or world space once transformed
  Vec3 direction;  // a unit axis, w = 0
  u32 kind = kWeldSlotPlain;
};

// The slots of one side of one part and a box around their positions (widened by 0.1 once the list is
// complete; an empty list holds the empty box, max below min).
struct WeldSlotList {
  static constexpr u32 kInlineSlots = 88;
  static constexpr u32 kMaxMarkers = 200;
  static constexpr f32 kBoundsMargin = 0.1f;

  Vec3 boundsMin;
  Vec3 boundsMax;
  InlineVector<WeldSlot, kInlineSlots> slots;

  WeldSlotList() { SetEmpty(); }
  void SetEmpty();
  void Grow(const Vec3& p);
  void Widen();
};

// The base slots of a model (model space); none for a null model.
void ReadBaseSlots(const RenderModel* model, WeldSlotList& out);
// The attach slots of a model for a part of `editorType`; with `attachFrame` also the frame by which
// the part hangs (the marker nearest the origin, turned half a turn about its X axis). A running-gear
// part takes only its "cslot" markers; a wheel, front wheel, wheeling leg or hover without one gets a
// synthetic "cslot" from its first marker; what is still empty gets the fallback slot at the origin.
void ReadAttachSlots(const RenderModel* model, u32 editorType, WeldSlotList& out, Matrix4* attachFrame = nullptr);
// Moves a list into the space of `m` (rows X, Y, Z axes and translation), in place; directions are
// turned, not renormalised.
void TransformSlots(const Matrix4& m, WeldSlotList& list);

// The first step of the weld rule: may a part of `attaching` weld onto one of `base` at all.
bool EditorTypesCanWeld(u32 base, u32 attaching);
// The full rule: the attaching part (its attach slots) welds onto the base part (its base slots).
bool CanWeld(u32 baseType, const WeldSlotList& baseSlots, u32 attachingType, const WeldSlotList& attachSlots);
// Every matching pair (attach slot index, base slot index); the visitor returns false to stop. After a
// match the search goes on with the next attach slot. `placement` (optional) moves the base slots
// first.
using WeldPairVisitor = bool (*)(void* context, u32 attachIndex, u32 baseIndex);
void ForEachWeldPair(u32 baseType, const WeldSlotList& baseSlots, u32 attachingType, const WeldSlotList& attachSlots,
                     const Matrix4* placement, WeldPairVisitor visitor, void* context);

// The fields a flood reads of a node (its flag, its own handle, the resolved children and the head of
// its children list) come first, together.
struct WeldGraphComponent {
  static constexpr u32 kInlineParents = 12;
  static constexpr u32 kInlineChildren = 16;
  // As long as the inline children: a car's root node lists all its welded parts, and a resolved list
  // past its inline room would take a heap block at every spawn.
  static constexpr u32 kInlineResolved = kInlineChildren;
  static constexpr u64 kPoolPageBytes = 64 * 1024;

  WeldGraphComponent() = default;
  WeldGraphComponent(const WeldGraphComponent&) = default;
  WeldGraphComponent& operator=(const WeldGraphComponent&) = default;
  // A record going makes every resolved child list stale (one of them may name it).
  ~WeldGraphComponent() { ++s_recordsGone; }

  EngineEntity* entity = nullptr;  // the owner; its handle is the part's handle in every list
  u8 connected = 0;
  // The owner's handle, written when a flood resolves it from a list.
  EntityHandle resolvedHandle = kNoEntityHandle;
  // The flood's copy of `children` resolved to nodes (records of the pooled storage never move). It
  // stands for the list only while no record has gone since it was made (`resolvedAt` equals
  // `s_recordsGone`, so every node it names is alive), it is as long as the list and each node it
  // names has the handle the list holds at its place; otherwise the flood resolves the handles again.
  // A list with a handle that names no live node is never kept resolved. The handles stay the graph:
  // this is only what the walk read last time.
  u64 resolvedAt = ~u64{0};
  InlineVector<WeldGraphComponent*, kInlineResolved> resolvedChildren;
  InlineVector<EntityHandle, kInlineChildren> children;
  InlineVector<EntityHandle, kInlineParents> parents;
  Vector<EntityHandle> joints;

  // A parent or a child.
  bool IsWeldedTo(EntityHandle other) const;
  // Takes the part out of its neighbours' lists (their first occurrence of its handle, swapped out);
  // its own lists stay as they are.
  void Unlink();

  static u32 s_typeId;
  static ComponentKind s_kind;
  // Weld records destroyed since the program started.
  static u64 s_recordsGone;
};
// A level's parts fit the first chunk.
using WeldGraphComponentType = ComponentType<WeldGraphComponent, ComponentStorageKind::Pooled, 2048>;

// `child` welded onto `parent` (nodes made when missing, no handle twice); false for the same entity,
// none, or a world without weld storage. A part put on its car without welds of its own hangs on it so.
bool WeldEntities(EngineEntity* parent, EngineEntity* child);

// One part's input to a build: both lists in world space, its node, its editor type, the root flag.
struct WeldRecord {
  WeldSlotList baseSlots;
  WeldSlotList attachSlots;
  WeldGraphComponent* component = nullptr;
  u32 editorType = kEditorNone;
  u8 root = 0;
};

// The connectivity pass over stored children lists: Mark each part (a root queues it), then Run. A part
// never marked keeps its flag, which is how a caller cuts the graph at a part (a connected flag left at
// 1 is never walked through). A child handle that no longer resolves is logged and passed over. The
// walk goes breadth first: the next node to read is known long before its turn, so reads overlap.
class WeldFlood {
 public:
  // Every node of the largest build fits inline: a flood allocates nothing.
  static constexpr u32 kInlineQueue = 1024;
  void Mark(WeldGraphComponent& component, bool isRoot) {
    component.connected = isRoot ? 1 : 0;
    if (isRoot) m_queue.PushBack(&component);
  }
  void Run();

 private:
  InlineVector<WeldGraphComponent*, kInlineQueue> m_queue;
};

namespace WeldGraph {
constexpr u32 kMaxWeldRecords = 1024;
// Parents, children and joints of the records (whose parents and children the caller emptied), then
// the connectivity pass with the records' root flags.
void Build(WeldRecord* records, u32 count);
// `visitRoots(mark)` calls mark(component, isRoot) once per part of the car.
template <class RootVisitor>
void FloodConnected(RootVisitor&& visitRoots) {
  WeldFlood flood;
  visitRoots([&flood](WeldGraphComponent& component, bool isRoot) { flood.Mark(component, isRoot); });
  flood.Run();
}
// The root visitor over a record array: mark(component, root flag) for each record in order.
template <class Mark>
void VisitRecordRoots(const WeldRecord* records, u32 count, Mark&& mark) {
  for (u32 i = 0; i < count; ++i)
    if (records[i].component) mark(*records[i].component, records[i].root != 0);
}
// The same flags from geometry alone: no list of any component changes.
void CheckConnectivity(const WeldRecord* records, u32 count);
}  // namespace WeldGraph
