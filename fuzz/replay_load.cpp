// Arbitrary bytes as a replay file through the replay manager's load (everything after the file is
// read into memory), then played and sought through, so that the snapshot reader meets them too: its
// static objects, its entities (made in a world of the target's own from two replicated definitions,
// with a component section of three components) and the keyframes' removal list and player slots.
//
// Invariants: a load either succeeds or leaves the manager as it was; what loads keeps every frame's
// payload inside the blob, holds no more frames than the input's bytes could describe, and writes
// back to a file that loads again to the same frames and blob. Playing and seeking end, whatever
// the snapshot bytes say.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Core/Console/CmdSystem.h"
#include "Core/Containers/NameTable.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/CoreStartup.h"
#include "Core/Events/EventDispatcher.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "FuzzSupport.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityList.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/App/GameApp.h"
#include "Game/App/ReplayManager.h"
#include "Game/Entity/BaseEntity.h"

using fuzz::Require;

namespace {

// A static object with two channels of mixed fields, as the snapshots carry them.
struct Probe final : ReplayReplicable {
  u32 ReplicationChannelCount() const override { return 2; }
  void WriteReplicationChannel(u32, BitStreamDelta&, u32) override {}
  void ReadReplicationChannel(u32 channel, BitStreamDelta& delta) override {
    if (channel == 0) {
      delta.ReadUInt32();
      delta.ReadBool();
    } else {
      delta.ReadFloat();
      delta.ReadU8Sticky();
    }
  }
};

// A replicated entity whose state is a u32 and a bool.
class Replayed final : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  bool ReadNetState(const SnapshotContext&, BitStreamDelta& in) override {
    in.ReadUInt32();
    in.ReadBool();
    return !in.failed;
  }
};

EntityWorld* g_world = nullptr;
EntityDefTable* g_defs = nullptr;

// Components 2 and 9 replicate (a u16 each), 5 does not.
u32 Components(EngineEntity&, u8* ids, bool* replicated, u32 capacity) {
  const u8 list[3] = {2, 5, 9};
  for (u32 i = 0; i < 3 && i < capacity; ++i) {
    ids[i] = list[i];
    replicated[i] = list[i] != 5;
  }
  return 3;
}
void ReadComponent(EngineEntity&, u8, const SnapshotContext&, BitStreamDelta& in, bool hasData) {
  if (hasData) in.ReadU16();
}

void Seal(ReplayManager& m) {
  m.SetProgramVersion("2.36.10.1000");
  m.SetGameDataHash(0x1122334455667788ull);
}

}  // namespace

DURN_RTTI_CLASS(Replayed, BaseEntity);

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  LogDispatcher::SetGlobalMask(0);
  CoreStartup();
  if (!CmdSystem::IsInitialized()) CmdSystem::Init();
  EntitySystem::Init();
  Rtti::RegisterClass(&BaseEntity::s_class);
  Rtti::RegisterClass(&Replayed::s_class);
  g_defs = new EntityDefTable();
  EntityDefEntry entries[2];
  entries[0].classRecord = entries[1].classRecord = &Replayed::s_class;
  entries[0].nameId = NameTable::Intern(StringView("fuzz_replayed_a"));
  entries[1].nameId = NameTable::Intern(StringView("fuzz_replayed_b"));
  g_defs->AddDefinitions(entries, 2);
  for (u32 i = 0; i < 2; ++i) const_cast<EntityDef*>(g_defs->At(i))->networkKind = 1;
  EntityDefTable::Install(g_defs);
  g_world = new EntityWorld();
  g_world->Init(nullptr, nullptr);
  g_world->SetNetworkSystem(g_defs);  // any non-null: the world replicates
  // The watching side takes the ids the replay gives.
  EngineFlags::SetBattleClient(true);
  ReplayComponentHooks components;
  components.components = &Components;
  components.read = &ReadComponent;
  ReplayManager::SetComponentHooks(components);
  ReplayPlayerSlotHooks slots;
  slots.set = [](u32 slot, u32, u32) { Require(slot < 32); };
  ReplayManager::SetPlayerSlotHooks(slots);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size > 0x100000) return 0;
  ReplayManager manager;
  Seal(manager);
  manager.SetEntityWorld(g_world);
  Probe probe;
  manager.RegisterStatic(3, &probe);
  manager.RegisterWorldSystem(300, &probe);
  const ErrorCode code = manager.LoadBytes("fuzz.qzreplay", input, size);
  DropPendingLevelRequest();
  EventDispatcher::Instance().Reset();  // the level request each success posts
  if (code != ErrorCode::OK) {
    Require(manager.Frames().empty() && manager.Blob().empty() && manager.Path().empty());
    return 0;
  }
  Require(manager.Frames().size() * sizeof(ReplayFrame) <= size);
  Require(manager.Blob().size() <= size);
  for (const ReplayFrame& f : manager.Frames()) Require(u64(f.offset) + f.size <= manager.Blob().size());
  for (u32 k : manager.Keyframes()) Require(manager.Frames()[k].type == REPLAY_FRAME_KEYFRAME);

  std::vector<u8> again;
  manager.WriteReplay(again);
  ReplayManager second;
  Seal(second);
  Require(second.LoadBytes("again.qzreplay", again.data(), again.size()) == ErrorCode::OK);
  DropPendingLevelRequest();
  EventDispatcher::Instance().Reset();
  Require(second.Frames().size() == manager.Frames().size());
  Require(second.Frames().empty() ||
          std::memcmp(second.Frames().data(), manager.Frames().data(), manager.Frames().size() * 16) == 0);
  Require(second.Blob() == manager.Blob());

  manager.StartPlay();
  manager.PlayUntil(1e9f, false);
  // Playing stops before the first frame whose time is not below the position (a NaN time too).
  i32 expected = -1;
  while (expected + 1 < static_cast<i32>(manager.Frames().size()) && manager.Frames()[expected + 1].time < 1e9f)
    ++expected;
  Require(manager.CurrentFrame() == expected);
  manager.Seek(0.5f);
  manager.StepToNextKeyframe();
  manager.StepToPreviousKeyframe();
  manager.StopPlay();
  // Whatever the entries said, only entities of the replicated definitions were made.
  for (u32 i = 0; i < EntityList::Count(); ++i) {
    const EngineEntity* e = EntityList::GetByDenseIndex(i);
    Require(e && e->IsA(Replayed::s_class));
  }
  g_world->Container().Clear();
  g_world->Container().SweepPendingDeletes();
  return 0;
}
