// The entities of replay snapshots: what a recording writes for replicated entities (their state,
// definition index, the removed level entities and the player slots' entities) and how playback
// makes and updates them from it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Console/CVar.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/CoreStartup.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/FileSystem/TempDir.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EntityTestSupport.h"
#include "Game/App/GameApp.h"
#include "Game/App/ReplayHooks.h"
#include "Game/App/ReplayManager.h"
#include "Game/Control/PlayerControl.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/SnapshotContext.h"

namespace Game_App_ReplayEntities_test {
namespace {

// One replicated value; counts the reads that found a just-made entity.
class Replayed : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  void WriteNetState(const SnapshotContext&, BitStreamDelta& out) override { out.WriteUInt32(value); }
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& in) override {
    value = in.ReadUInt32();
    if (!context.continuousUpdate) ++freshReads;
    return !in.failed;
  }
  u32 value = 0;
  u32 freshReads = 0;
};
DURN_RTTI_CLASS(Replayed, BaseEntity);

// Names another replicated entity by network id, as a part names its car; its read finds it through
// the context's lookup.
class Linked : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  void WriteNetState(const SnapshotContext&, BitStreamDelta& out) override { out.WriteUInt32(other); }
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& in) override {
    other = in.ReadUInt32();
    found = context.lookup.find ? context.lookup.find(context.lookup.context, other) : nullptr;
    return !in.failed;
  }
  u32 other = 0;
  EngineEntity* found = nullptr;
};
DURN_RTTI_CLASS(Linked, BaseEntity);

u32 s_slotEntity[32];
std::vector<std::pair<u32, u32>> s_slotsSet;

class ReplayEntities : public entitytest::EntityFixture {
 protected:
  void SetUp() override {
    CoreStartup();
    if (!CmdSystem::IsInitialized()) CmdSystem::Init();
    // The slot marks of the player control live in the world's player-index storage.
    RegisterEntityCoreComponentTypes();
    EntityFixture::SetUp();
    Rtti::RegisterClass(&BaseEntity::s_class);
    Rtti::RegisterClass(&Replayed::s_class);
    Rtti::RegisterClass(&Linked::s_class);
    EntityDefEntry entries[3];
    entries[0].classRecord = entries[1].classRecord = &Replayed::s_class;
    entries[2].classRecord = &Linked::s_class;
    entries[0].nameId = entitytest::Name("replayed_a");
    entries[1].nameId = entitytest::Name("replayed_b");
    entries[2].nameId = entitytest::Name("replayed_linked");
    m_defs.AddDefinitions(entries, 3);
    EntityDefTable::Install(&m_defs);
    // Replicated definitions (a script table would say "net_sync").
    for (u32 i = 0; i < 3; ++i) const_cast<EntityDef*>(m_defs.At(i))->networkKind = 1;
    // A world with a network system hands out network ids.
    world.SetNetworkSystem(&m_defs);
    for (u32& id : s_slotEntity) id = kNoNetworkId;
    s_slotsSet.clear();
    ReplayPlayerSlotHooks slots;
    slots.networkId = [](u32 slot) { return s_slotEntity[slot]; };
    slots.set = [](u32 slot, u32, u32 id) {
      if (id != kNoNetworkId) s_slotsSet.emplace_back(slot, id);
    };
    ReplayManager::SetPlayerSlotHooks(slots);
    g_FrameTimer.gameTime = 100.0;
    CVar::Find("timer_timeScale")->SetString("1");
  }
  void TearDown() override {
    ReplayManager::SetPlayerSlotHooks(ReplayPlayerSlotHooks());
    EngineFlags::SetBattleClient(false);
    world.Container().Clear();
    world.Container().SweepPendingDeletes();
    world.SetNetworkSystem(nullptr);
    EntityDefTable::Install(nullptr);
    g_FrameTimer.gameTime = 0;
    EntityFixture::TearDown();
  }
  Replayed* Make(u32 def, u32 value, bool level = false) {
    EngineEntity* e = world.Container().CreateEntity(m_defs.At(def), Replayed::s_class, entitytest::MakeGuid(++m_seed),
                                                     0, 3, nullptr, Transform::Identity(), 0, nullptr, level);
    EXPECT_TRUE(e && e->IsA(Replayed::s_class));
    Replayed* r = static_cast<Replayed*>(e);
    r->value = value;
    return r;
  }
  void Prepare(ReplayManager& m) {
    m.SetProgramVersion("1.2.3.4");
    m.SetReplaysFolder(StringView(m_dir.path().c_str()));
    m.SetEntityWorld(&world);
  }
  // A recording of one snapshot of the world as it is (a level request of a host), as file bytes.
  std::vector<u8> RecordOneSnapshot() {
    LevelLoadRequest request;
    request.mapPath = "levels/maps/canyon";
    ReplayManager recorder;
    Prepare(recorder);
    recorder.StartRecord("battle", request);
    std::vector<u8> file;
    recorder.WriteReplay(file);
    return file;
  }
  // The watching side: a battle client playing the file from its start.
  void StartPlaying(ReplayManager& player, const std::vector<u8>& file) {
    EngineFlags::SetBattleClient(true);
    Prepare(player);
    ASSERT_EQ(player.LoadBytes(StringView("battle.qzreplay"), file.data(), file.size()), ErrorCode::OK);
    player.StartPlay();
  }
  static Replayed* Find(u32 id) {
    EngineEntity* e = EntityList::GetByNetworkId(id);
    return e && e->IsA(Replayed::s_class) ? static_cast<Replayed*>(e) : nullptr;
  }

  EntityDefTable m_defs;
  TempDir m_dir;
  u8 m_seed = 0;
};

TEST_F(ReplayEntities, ARecordingIsPlayedBackIntoEntitiesItMakes) {
  Replayed* parent = Make(0, 5);
  Replayed* child = Make(1, 7);
  ASSERT_TRUE(parent->AttachChild(child));
  Replayed* level = Make(0, 1, true);
  const u32 parentId = parent->NetworkId(), childId = child->NetworkId(), levelId = level->NetworkId();
  level->Remove();
  world.Container().SweepPendingDeletes();
  ASSERT_EQ(EntityList::RemovedLevelIds().Size(), 1u);
  s_slotEntity[3] = parentId;

  LevelLoadRequest request;
  request.mapPath = "levels/maps/canyon";
  request.kind = LevelLoadRequest::KIND_HOST;
  ReplayManager recorder;
  Prepare(recorder);
  recorder.StartRecord("battle", request);
  ASSERT_EQ(recorder.Frames().size(), 2u);
  // The child, reached both from its parent and from the network list, is written once.
  const u32 firstDelta = recorder.Frames()[0].size;
  g_FrameTimer.gameTime += 0.1;
  recorder.RecordTick();  // nothing changed: the delta holds no entity
  ASSERT_EQ(recorder.Frames().size(), 4u) << "the second snapshot is a keyframe";
  EXPECT_EQ(recorder.Frames()[2].size, 15u) << "an unchanged entity has no entry";
  parent->value = 6;
  g_FrameTimer.gameTime += 0.1;
  recorder.RecordTick();
  ASSERT_EQ(recorder.Frames().size(), 5u);
  EXPECT_GT(recorder.Frames()[4].size, 15u);
  EXPECT_LT(recorder.Frames()[4].size, firstDelta) << "only the parent changed";
  std::vector<u8> file;
  recorder.WriteReplay(file);
  recorder.Reset();

  // The battle's entities are gone on the watching side; playback makes them with their ids.
  parent->Remove();
  world.Container().SweepPendingDeletes();
  ASSERT_EQ(Find(parentId), nullptr);
  ASSERT_EQ(Find(childId), nullptr);
  ReplayManager player;
  StartPlaying(player, file);
  player.PlayUntil(0.05f, false);
  Replayed* madeParent = Find(parentId);
  Replayed* madeChild = Find(childId);
  ASSERT_NE(madeParent, nullptr);
  ASSERT_NE(madeChild, nullptr);
  EXPECT_EQ(madeParent->value, 5u);
  EXPECT_EQ(madeChild->value, 7u);
  EXPECT_EQ(madeParent->Def(), m_defs.At(0));
  EXPECT_EQ(madeChild->Def(), m_defs.At(1)) << "each entry carries its definition";
  EXPECT_EQ(madeParent->freshReads, 1u);
  player.PlayUntil(1.0f, false);
  EXPECT_EQ(madeParent->value, 6u) << "the delta against the recorded state";
  EXPECT_EQ(madeParent->freshReads, 1u) << "a live entity is updated, not made again";

  // The keyframe: the removed level entity (absent here) and the slot entities.
  entitytest::LogCapture log;
  player.SeekToFrame(1);
  EXPECT_TRUE(log.Has(LOG_ERROR, "ReplayManager::ReadSnapshotFrame: Trying to remove startup network entity " +
                                     std::to_string(levelId) + " but it doesn't exist."));
  EXPECT_EQ(s_slotsSet, (std::vector<std::pair<u32, u32>>{{3u, parentId}}));
  // The seek made the battle's entities again from the keyframe.
  ASSERT_NE(Find(parentId), nullptr);
  EXPECT_EQ(Find(parentId)->value, 5u) << "the keyframe's full state";
  player.StopPlay();
}

// An entry that names another entity finds it by its network id where the replay plays, as a part
// finds the car it is attached to.
TEST_F(ReplayEntities, AnEntryFindsTheEntityItNamesByNetworkId) {
  Replayed* car = Make(0, 5);
  EngineEntity* made = world.Container().CreateEntity(m_defs.At(2), Linked::s_class, entitytest::MakeGuid(++m_seed), 0,
                                                      3, nullptr, Transform::Identity(), 0, nullptr, false);
  ASSERT_TRUE(made && made->IsA(Linked::s_class));
  Linked* part = static_cast<Linked*>(made);
  const u32 carId = car->NetworkId(), partId = part->NetworkId();
  part->other = carId;
  const std::vector<u8> file = RecordOneSnapshot();
  part->Remove();
  car->Remove();
  world.Container().SweepPendingDeletes();

  ReplayManager player;
  StartPlaying(player, file);
  player.PlayUntil(0.05f, false);
  EngineEntity* madeCar = EntityList::GetByNetworkId(carId);
  EngineEntity* madePart = EntityList::GetByNetworkId(partId);
  ASSERT_NE(madeCar, nullptr);
  ASSERT_TRUE(madePart && madePart->IsA(Linked::s_class));
  EXPECT_EQ(static_cast<Linked*>(madePart)->found, madeCar);
  player.StopPlay();
}

// The map of the recordings above ("levels/maps/canyon") with a scene of the given entity elements.
void PutScene(const TempDir& dir, const std::string& entities) {
  dir.Put("levels/maps/canyon/scene.mxml", "<EntityContainer>" + entities + "</EntityContainer>");
}
std::string SceneEntity(const Guid& guid, const char* def) {
  return std::string("<Entity Guid='") + Guid::ToString(guid).c_str() + "' Def='" + def + "'/>";
}

// A removed level entity that exists where the replay plays is removed by the keyframe: the seek makes
// it again from its scene element first, and the keyframe's list takes it away.
TEST_F(ReplayEntities, AKeyframeRemovesTheLevelEntitiesTheBattleRemoved) {
  Replayed* level = Make(0, 1, true);
  const u32 levelId = level->NetworkId();
  level->Remove();
  world.Container().SweepPendingDeletes();
  const std::vector<u8> file = RecordOneSnapshot();

  // The watching side loaded the level again: the entity is there under its id, from its element.
  const Guid guid = entitytest::MakeGuid(++m_seed);
  PutScene(m_dir, SceneEntity(guid, "replayed_a"));
  ASSERT_TRUE(FileSystem::Mount(StringView(m_dir.path().c_str())));
  EngineFlags::SetBattleClient(true);
  EngineEntity* again = world.Container().CreateEntity(m_defs.At(0), Replayed::s_class, guid, 0, 3, nullptr,
                                                       Transform::Identity(), 0, &levelId, true);
  ASSERT_EQ(Find(levelId), again);
  ReplayManager player;
  StartPlaying(player, file);
  entitytest::LogCapture log;
  player.SeekToFrame(1);
  world.Container().SweepPendingDeletes();
  EXPECT_EQ(Find(levelId), nullptr);
  EXPECT_FALSE(log.Has(LOG_ERROR, "ReplayManager::ReadSnapshotFrame: Trying to remove startup network entity " +
                                      std::to_string(levelId) + " but it doesn't exist."))
      << "the seek made it again before the keyframe removed it";
  player.StopPlay();
  FileSystem::UnmountAll();
}

// A seek puts the world back as the keyframe had it: what came since goes, the battle's entities come
// again with the keyframe's state, and the level's own network entities come again from their scene
// elements under their ids. An element naming no known definition is logged at the start and at the seek.
TEST_F(ReplayEntities, ASeekMakesTheWorldOfTheKeyframeAgain) {
  Replayed* battle = Make(0, 5);
  const Guid levelGuid = entitytest::MakeGuid(++m_seed), strayGuid = entitytest::MakeGuid(++m_seed);
  EngineEntity* level = world.Container().CreateEntity(m_defs.At(1), Replayed::s_class, levelGuid, 0, 3, nullptr,
                                                       Transform::Identity(), 0, nullptr, true);
  EngineEntity* stray = world.Container().CreateEntity(m_defs.At(0), Replayed::s_class, strayGuid, 0, 3, nullptr,
                                                       Transform::Identity(), 0, nullptr, true);
  ASSERT_TRUE(level && stray);
  const u32 battleId = battle->NetworkId(), levelId = level->NetworkId(), strayId = stray->NetworkId();
  const std::vector<u8> file = RecordOneSnapshot();
  PutScene(m_dir, SceneEntity(levelGuid, "replayed_b") + SceneEntity(strayGuid, "no_such_def") +
                      SceneEntity(entitytest::MakeGuid(200), "replayed_a"));
  ASSERT_TRUE(FileSystem::Mount(StringView(m_dir.path().c_str())));

  // The watching side: the level's entities are there (as its load made them), the battle's not yet.
  battle->Remove();
  world.Container().SweepPendingDeletes();
  EngineFlags::SetBattleClient(true);
  ReplayManager player;
  entitytest::LogCapture log;
  StartPlaying(player, file);
  EXPECT_TRUE(log.Has(LOG_ERROR, "ReplayManager::InitStartupNetworkEntities: Unknown prototype: `no_such_def`."));
  player.PlayUntil(0.25f, false);
  ASSERT_NE(Find(battleId), nullptr);
  Find(battleId)->value = 9;  // moved on since the keyframe
  // Came after it (a shot, a car of a later spawn), under the id the server gave it.
  const u32 laterId = 4000;
  ASSERT_NE(world.Container().CreateEntity(m_defs.At(0), Replayed::s_class, entitytest::MakeGuid(++m_seed), 0, 3,
                                           nullptr, Transform::Identity(), 0, &laterId, false),
            nullptr);
  ASSERT_NE(Find(laterId), nullptr);

  player.SeekToFrame(1);
  EXPECT_EQ(Find(laterId), nullptr);
  ASSERT_NE(Find(battleId), nullptr);
  EXPECT_EQ(Find(battleId)->value, 5u);
  EXPECT_EQ(Find(battleId)->freshReads, 1u) << "made anew from the keyframe";
  Replayed* madeLevel = Find(levelId);
  ASSERT_NE(madeLevel, nullptr);
  EXPECT_EQ(madeLevel->Def(), m_defs.At(1));
  EXPECT_TRUE(madeLevel->m_guid == levelGuid) << "made again from its element";
  // The element names no known definition: the keyframe's entry made it, from its definition alone.
  ASSERT_NE(Find(strayId), nullptr);
  EXPECT_TRUE(Find(strayId)->m_guid.IsNull());
  EXPECT_TRUE(log.Has(LOG_ERROR, "ReplayManager::RespawnStartupNetworkEntities: Unknown def ``."));
  player.StopPlay();
  FileSystem::UnmountAll();
}

// Where the world hands out its own network ids, an entry's entity cannot take its id: it is not made
// (nor made again at every entry), and the entry is logged and passed over.
TEST_F(ReplayEntities, AnEntityThatCannotTakeItsIdIsNotMade) {
  Replayed* entity = Make(0, 5);
  const u32 id = entity->NetworkId();
  const std::vector<u8> file = RecordOneSnapshot();
  entity->Remove();
  world.Container().SweepPendingDeletes();
  const u32 before = EntityList::Count();
  ReplayManager player;
  StartPlaying(player, file);
  EngineFlags::SetBattleClient(false);
  entitytest::LogCapture log;
  player.PlayUntil(0.05f, false);
  world.Container().SweepPendingDeletes();
  EXPECT_EQ(Find(id), nullptr);
  EXPECT_EQ(EntityList::Count(), before);
  EXPECT_TRUE(log.Has(LOG_ERROR, "ReplayManager::ReadSnapshotFrame(): can't create entity " + std::to_string(id)));
  player.StopPlay();
}

std::vector<std::string> s_componentReads;

// The component section: the replicated components' ids and data after the entity's own state, and
// on playback each component hears whether the entry carried data for it.
TEST_F(ReplayEntities, TheComponentSectionCarriesTheReplicatedComponents) {
  ReplayComponentHooks hooks;
  hooks.components = [](EngineEntity&, u8* ids, bool* replicated, u32) -> u32 {
    ids[0] = 2, ids[1] = 5, ids[2] = 9;
    replicated[0] = true, replicated[1] = false, replicated[2] = true;
    return 3;
  };
  hooks.write = [](EngineEntity&, u8 id, const SnapshotContext&, BitStreamDelta& out) { out.WriteU16(static_cast<u16>(id * 100)); };
  hooks.read = [](EngineEntity&, u8 id, const SnapshotContext&, BitStreamDelta& in, bool hasData) {
    s_componentReads.push_back(std::to_string(id) + (hasData ? "=" + std::to_string(in.ReadU16()) : " none"));
  };
  ReplayManager::SetComponentHooks(hooks);
  Replayed* entity = Make(0, 5);
  const u32 id = entity->NetworkId();
  const std::vector<u8> file = RecordOneSnapshot();
  entity->Remove();
  world.Container().SweepPendingDeletes();

  ReplayManager player;
  StartPlaying(player, file);
  s_componentReads.clear();
  player.PlayUntil(0.05f, false);
  ASSERT_NE(Find(id), nullptr);
  EXPECT_EQ(s_componentReads, (std::vector<std::string>{"2=200", "5 none", "9=900"}));
  player.StopPlay();
  ReplayManager::SetComponentHooks(ReplayComponentHooks());
}

// The program's own hooks: a keyframe names the entity each slot controls, and the playback gives each
// slot the entity of that id again, the one it made, once the keyframe's entities are there; a slot
// that controls something else at that moment takes the keyframe's word.
TEST_F(ReplayEntities, TheProgramsHooksRecordAndRestoreTheSlotsEntities) {
  InstallReplayHooks();
  Replayed* driver = Make(0, 5);
  Replayed* gunner = Make(1, 7);
  const u32 driverId = driver->NetworkId(), gunnerId = gunner->NetworkId();
  PlayerControl::SetPlayerControlledEntity(2, Game::MakeEntityReference(driver));
  PlayerControl::SetPlayerControlledEntity(5, Game::MakeEntityReference(gunner));
  LevelLoadRequest request;
  request.mapPath = "levels/maps/canyon";
  request.kind = LevelLoadRequest::KIND_HOST;
  ReplayManager recorder;
  Prepare(recorder);
  recorder.StartRecord("battle", request);
  EXPECT_EQ(recorder.SlotEntitiesCarried(), 2u);
  std::vector<u8> file;
  recorder.WriteReplay(file);
  recorder.Reset();

  PlayerControl::Reset();
  driver->Remove();
  gunner->Remove();
  world.Container().SweepPendingDeletes();
  Replayed* stranger = Make(0, 1);
  PlayerControl::SetPlayerControlledEntity(5, Game::MakeEntityReference(stranger));
  ReplayManager player;
  StartPlaying(player, file);
  // A seek reads the keyframe (plain playback reads the deltas only).
  player.SeekToFrame(1);
  ASSERT_NE(Find(driverId), nullptr);
  ASSERT_NE(Find(gunnerId), nullptr);
  EXPECT_EQ(PlayerControl::GetPlayerEntity(2), Find(driverId));
  EXPECT_EQ(PlayerControl::GetPlayerEntity(5), Find(gunnerId)) << "the keyframe's entity, not the one before";
  for (u32 slot : {0u, 1u, 3u, 31u}) EXPECT_EQ(PlayerControl::GetPlayerEntity(slot), nullptr) << slot;
  EXPECT_EQ(player.SlotEntitiesCarried(), 2u);
  EXPECT_EQ(player.SlotEntitiesResolved(), 2u);
  // The same keyframe again makes the entities again: the slots take the new ones, and nothing is
  // refused as held by another player.
  entitytest::LogCapture log;
  player.SeekToFrame(1);
  ASSERT_NE(Find(driverId), nullptr);
  EXPECT_EQ(PlayerControl::GetPlayerEntity(2), Find(driverId));
  EXPECT_EQ(GetEntityPlayerIndex(Find(driverId)), 2);
  EXPECT_EQ(PlayerControl::GetPlayerEntity(5), Find(gunnerId));
  EXPECT_FALSE(log.Has(LOG_ERROR, "Can't set control for entity that is used by another player"));
  EXPECT_EQ(player.SlotEntitiesCarried(), 4u);
  player.StopPlay();
  RemoveReplayHooks();
  PlayerControl::Reset();
}

}  // namespace
}  // namespace Game_App_ReplayEntities_test
