// A car part's two replication channels over peer bytes, on a client's copy of a part in a small tree
// (a parent, the part, its child) whose network ids the records may name.
//
// Input: a selector byte (bit 0: channel 0 or 1; bit 1: the client knows 4 perk definitions, else none;
// bit 2: the part is a movement part; bit 3: the item block is on, over a table of two items and no
// perks, so that a perk half names nothing), then the delta framing (flags, baseline length, baseline, record). A read never runs past its
// stream. A refused read leaves the part's own values (its item among them) as they were; an accepted
// one leaves an orientation inside the table, a perk index inside the perk table, an item that is none
// or one of the table's, and a tree without a loop (the part is never its own ancestor).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EntityWorld.h"
#include "FuzzDeltaReader.h"
#include "FuzzEntities.h"
#include "FuzzSupport.h"
#include "Game/Car/CarPart.h"
#include "Game/CarParts/Hooks/ItemRefDelta.h"
#include "Game/Car/CarPartNetState.h"
#include "Game/Entity/KepItemComponent.h"
#include "FuzzItemTables.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "GameShared/Durnvale/PartOrientationTable.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

namespace {
struct Tree {
  CarPart* parent = nullptr;
  CarPart* part = nullptr;
  CarPart* child = nullptr;
};

// Ids 1, 2 and 3 name the parent, the part and its child; every other id names nothing.
EngineEntity* Find(void* ctx, u32 id) {
  Tree& t = *static_cast<Tree*>(ctx);
  return id == 1 ? t.parent : id == 2 ? t.part : id == 3 ? t.child : nullptr;
}

Tree& Make() {
  static Tree tree = [] {
    EntitySystem::Init();
    for (ClassDescriptor* cd : {&BaseEntity::s_class, &AnimatedEntity::s_class, &CarPart::s_class})
      Rtti::RegisterClass(cd);
    RegisterEntityCoreComponentTypes();
    EntityWorld* world = new EntityWorld();
    world->Init(nullptr, nullptr);
    Tree t;
    t.parent = static_cast<CarPart*>(fuzz::MakeEntity(world, CarPart::s_class, "fuzz_parent", true));
    t.part = static_cast<CarPart*>(fuzz::MakeEntity(world, CarPart::s_class, "fuzz_part", true));
    t.child = static_cast<CarPart*>(fuzz::MakeEntity(world, CarPart::s_class, "fuzz_child", true));
    t.parent->m_networkId = 1;
    t.part->m_networkId = 2;
    t.child->m_networkId = 3;
    t.part->AttachChild(t.child, 0);
    return t;
  }();
  return tree;
}


struct Held {
  i32 orientation, perkIndex, stacks;
  f32 value;
  bool disabled, hidden, welded, damageAllowed;
  EngineEntity* parent;
  DamageItems::ItemRef item;
  explicit Held(const CarPart& p)
      : orientation(p.m_orientationIndex), perkIndex(p.m_perkDefIndex), stacks(p.perk.stack), value(p.perk.value),
        disabled(p.m_disabled), hidden(p.m_indicatorsHidden), welded(p.m_weldedInBattle),
        damageAllowed(p.m_damageAllowed), parent(p.Parent()), item(GetEntityKepItem(&p)) {}
  bool operator==(const Held& o) const {
    return orientation == o.orientation && perkIndex == o.perkIndex && stacks == o.stacks &&
           (value == o.value || (value != value && o.value != o.value)) && disabled == o.disabled && hidden == o.hidden &&
           welded == o.welded && damageAllowed == o.damageAllowed && parent == o.parent && item == o.item;
  }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const i32 channel = data[0] & 1;
  CarPartNetBlocks().perkDefCount = (data[0] & 2) ? +[] { return 4u; } : nullptr;
  fuzz::DeltaInput input;
  if (!fuzz::SplitDeltaInput(data + 1, size - 1, &input)) return 0;
  Tree& t = Make();
  fuzz::MakeItemTables();
  if (data[0] & 8)
    ItemRefDelta::InstallItemBlocks();
  else
    ItemRefDelta::RemoveItemBlocks();
  t.part->kind = (data[0] & 4) ? kWheelTrack : kWheelNone;
  fuzz::DeltaReader reader(input);
  SnapshotContext context;
  context.channel = channel;
  context.lookup.find = Find;
  context.lookup.context = &t;
  const Held before(*t.part);
  const bool ok = t.part->ReadNetState(context, reader.delta) && !reader.delta.failed;
  Require(reader.in.readOffset <= input.recordLength * 8u);
  if (!ok) {
    Require(Held(*t.part) == before);
    return 0;
  }
  Require(t.part->m_orientationIndex >= 0 && t.part->m_orientationIndex < PartOrientationTable::kCount);
  Require(t.part->m_perkDefIndex < 4);
  Require(GetEntityKepItem(t.part) == before.item || fuzz::KnownItem(GetEntityKepItem(t.part)));
  for (EngineEntity* p = t.part->Parent(); p; p = p->Parent()) Require(p != t.part);
  Require(t.child->Parent() == t.part);
  return 0;
}
