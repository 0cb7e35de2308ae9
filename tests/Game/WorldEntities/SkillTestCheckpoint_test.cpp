// Skill-test checkpoints: their kind and trigger box from the definition, the pass detection that
// moves a player's run from checkpoint to checkpoint to the finish, the start point's use prompt per
// state, and the record that gives each client its own slot's state (silently the first time).
#include "Game/WorldEntities/SkillTestCheckpoint.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <deque>
#include <map>
#include <vector>

#include "Core/Script/ScriptSystem.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Utils/Misc/TestLog.h"
#include "Game/GameEntity/SkillTestCheckpointOps.h"
#include "Game/GameEntity/SkillTestTrackService.h"
#include "Game/Entity/DamageFixture.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Entity/UsableObjects.h"
#include "Game/Entity/WorldEntityTally.h"
#include "Game/GameEntity/GameEntityFixtures.h"

namespace Game_WorldEntities_SkillTestCheckpoint_test {
namespace {

// Writes down each call instead of running a track, so a test can compare both the number of calls
// and the entities in them. The pairs keep the argument order of the two methods, which differs:
// `starts` holds the car first, `touches` the checkpoint first.
struct FakeTrack final : SkillTestTrackService {
  void OnStartCheckpointActivated(EngineEntity* car, EngineEntity& checkpoint) override {
    starts.push_back({car, &checkpoint});
  }
  void OnCheckpointTouched(EngineEntity& checkpoint, EngineEntity* car) override {
    touches.push_back({&checkpoint, car});
  }
  std::vector<std::pair<EngineEntity*, EngineEntity*>> starts;
  std::vector<std::pair<EngineEntity*, EngineEntity*>> touches;
};

// PlayerEntity and LocalSlot are free functions hooked into the gameplay services, so they have no
// fixture to read from and their data sits at file scope. SetUp resets it, otherwise a slot could
// still point at a car from an earlier test's world.
std::map<i32, EngineEntity*> s_players;
EngineEntity* PlayerEntity(i32 slot) {
  auto it = s_players.find(slot);
  return it == s_players.end() ? nullptr : it->second;
}
i32 s_local = -1;
i32 LocalSlot() { return s_local; }

class SkillTestCheckpointTest : public DamageFixture {
 protected:
  void SetUp() override {
    DamageFixture::SetUp();
    // The script system has to exist before Point parses a definition text, and the vector
    // constructor has to be registered for the texts that write V(0, 1, 0).
    ASSERT_TRUE(ScriptSystem::Create());
    gameentitytest::RegisterVec3Constructor();
    Rtti::RegisterClass(&SkillTestCheckpoint::s_class);
    Gameplay().playerEntity = &PlayerEntity;
    Gameplay().localPlayerSlot = &LocalSlot;
    s_players.clear();
    s_local = -1;
    SkillTestTrackService::Install(&track);
  }
  void TearDown() override {
    // The track is a fixture member, so the global pointer to it is cleared before the fixture
    // goes. The world shuts down ahead of the script system because its entities' definitions
    // point at script tables.
    SkillTestTrackService::Install(nullptr);
    world.Shutdown();
    ScriptSystem::Shutdown();
    DamageFixture::TearDown();
  }
  // Parses `text` into a script table, wraps that in a definition and creates a checkpoint from
  // it. EXPECT records a failed creation without ending the test, so null still reaches the
  // caller.
  SkillTestCheckpoint* Point(const char* name, const char* text) {
    tables.push_back(gameentitytest::DefinitionTable(text));
    EntityDef& d = defs.emplace_back();
    d.classRecord = &SkillTestCheckpoint::s_class;
    d.nameId = NameTable::Intern(StringView("checkpoint_def"));
    d.scriptTable = &tables.back();
    auto* p = static_cast<SkillTestCheckpoint*>(world.Container().CreateEntity(
        &d, SkillTestCheckpoint::s_class, Guid(), NameTable::Intern(StringView(name)), 3, nullptr,
        Transform::Identity(), 0, nullptr, false));
    EXPECT_NE(p, nullptr);
    return p;
  }
  SkillTestCheckpoint* Start() {
    return Point("start", "{ checkpoint_type = 'start', start_run_title = 'Go', stop_run_title = 'Stop' }");
  }
  SkillTestCheckpoint* Middle(const char* name) { return Point(name, "{ checkpoint_type = 'checkpoint' }"); }
  SkillTestCheckpoint* Finish() { return Point("finish", "{ checkpoint_type = 'finish' }"); }
  // A player's car in `slot`.
  BaseEntity* Car(i32 slot) {
    BaseEntity* car = Fighter("car", 1, 100.0f);
    EXPECT_TRUE(PlayerIndexComponent::SetPlayerIndex(car, slot));
    // PlayerEntity finds the car through this map, while the index component leads from the car to
    // its slot; both must name the same slot for a use or touch to be matched to a player.
    s_players[slot] = car;
    return car;
  }
  // Returns the bytes `p` writes for one client; a slot of -1 asks for the observer's record. The
  // delta gets `bits` as its output and no input, the reverse of Read.
  static std::vector<u8> Record(SkillTestCheckpoint* p, i32 clientSlot) {
    BitStream bits, copy;
    BitStreamDelta out(nullptr, &copy, &bits, nullptr);
    SnapshotContext context;
    context.clientSlot = clientSlot;
    p->WriteNetState(context, out);
    return std::vector<u8>(bits.data, bits.data + bits.BytesUsed());
  }
  // The stream takes a non-const pointer, hence the cast. It is given the record's exact size, so
  // a shortened record runs out and the result is false.
  static bool Read(SkillTestCheckpoint* p, const std::vector<u8>& record) {
    BitStream in(const_cast<u8*>(record.data()), static_cast<u32>(record.size())), copy;
    BitStreamDelta delta(nullptr, &copy, nullptr, &in);
    return p->ReadNetState(SnapshotContext(), delta);
  }

  FakeTrack track;
  // Deques, because growing one at the end leaves references to its elements valid: each
  // definition keeps a pointer to its table, and the container is handed the definition's address.
  std::deque<ScriptTable> tables;
  std::deque<EntityDef> defs;
};

TEST_F(SkillTestCheckpointTest, KindTriggerBoxAndStartPrompt) {
  TestLog log;
  SkillTestCheckpoint* bad = Point("gate_7", "{ checkpoint_type = 'middle', trigger_center = V(0, 1, 0), "
                                             "trigger_half_extent = V(2, 1, 2) }");
  EXPECT_EQ(bad->Type(), SkillTestCheckpoint::kInvalid);
  EXPECT_TRUE(log.Has(LOG_ERROR, "Invalid checkpoint type for gate_7"));
  EXPECT_FALSE(bad->HasTriggerBox()) << "the rest of the spawn is skipped";

  SkillTestCheckpoint* boxed = Point("c", "{ checkpoint_type = 'checkpoint', trigger_center = V(0, 1, 0), "
                                          "trigger_half_extent = V(4, 1, 2) }");
  EXPECT_EQ(boxed->Type(), SkillTestCheckpoint::kCheckpoint);
  ASSERT_TRUE(boxed->HasTriggerBox());
  // Centre minus half extent: (0 - 4, 1 - 1, 0 - 2) = (-4, 0, -2). The upper corner is the sum,
  // (4, 2, 2).
  EXPECT_EQ(boxed->BoxMin(), Vec3(-4.0f, 0.0f, -2.0f));
  EXPECT_EQ(boxed->LocalBoundsMax(), Vec3(4.0f, 2.0f, 2.0f)) << "the bounds grow to hold the box";
  // A centre without a half extent gives no box, though the kind itself is valid.
  EXPECT_FALSE(Point("half", "{ checkpoint_type = 'finish', trigger_center = V(0, 1, 0) }")->HasTriggerBox());

  SkillTestCheckpoint* start = Start();
  UsableComponent* usable = UsableComponentType::Get(start);
  ASSERT_NE(usable, nullptr);
  EXPECT_EQ(UsableComponentType::Get(boxed), nullptr) << "only start points are used";
  // Cleared first, so that the bit found below can come from SetPlayerState alone.
  usable->enabledMask = 0;
  start->SetPlayerState(3, SkillTestCheckpoint::kReady, true);
  // The mask has one bit per slot: slot 3 is 1 << 3 = 8. Ready shows the definition's start title,
  // done its stop title, and inactive takes the bit away again.
  EXPECT_EQ(usable->enabledMask, 1u << 3);
  EXPECT_STREQ(usable->title.c_str(), "Go");
  start->SetPlayerState(3, SkillTestCheckpoint::kDone, true);
  EXPECT_STREQ(usable->title.c_str(), "Stop");
  start->SetPlayerState(3, SkillTestCheckpoint::kInactive, true);
  EXPECT_EQ(usable->enabledMask, 0u);

  // Its use asks the track to start a run for the user.
  BaseEntity* car = Car(3);
  usable->onUsed(usable->onUsedContext, *start, car->Handle());
  ASSERT_EQ(track.starts.size(), 1u);
  EXPECT_EQ(track.starts[0].first, car);
  EXPECT_EQ(track.starts[0].second, start);
}

// Touches go to the track, which counts them; its view of the checkpoints is the live ones with their
// kinds and per-slot states.
TEST_F(SkillTestCheckpointTest, TouchesGoToTheTrackWhichSeesTheLiveCheckpoints) {
  SkillTestCheckpoint* start = Start();
  SkillTestCheckpoint* a = Middle("a");
  SkillTestCheckpoint* finish = Finish();
  BaseEntity* car = Car(5);
  a->OnTouchBegin(car);
  // A null toucher is dropped before the track hears of it, so with the trackless touch below the
  // count stays at one.
  a->OnTouchBegin(nullptr);
  SkillTestTrackService::Install(nullptr);
  finish->OnTouchBegin(car);  // no track: nothing to tell
  SkillTestTrackService::Install(&track);
  ASSERT_EQ(track.touches.size(), 1u);
  EXPECT_EQ(track.touches[0].first, a);
  EXPECT_EQ(track.touches[0].second, car);

  // Fills the global table of functions through which track code reaches checkpoints without
  // knowing their class. It outlives the test, so it is emptied again at the end.
  SkillTestCheckpoint::InstallTrackOps();
  SkillTestCheckpointOps& ops = SkillTestCheckpoints();
  ASSERT_EQ(ops.count(), 3u);
  std::vector<i32> kinds;
  for (u32 i = 0; i < ops.count(); ++i) kinds.push_back(ops.type(*ops.at(i)));
  // The order in which the live checkpoints are listed is not part of the contract, so the kinds
  // are sorted before they are compared.
  std::sort(kinds.begin(), kinds.end());
  EXPECT_EQ(kinds, (std::vector<i32>{kSkillTestStart, kSkillTestCheckpoint, kSkillTestFinish}));
  ops.setPlayerState(*a, 5, SkillTestCheckpoint::kDone, true);
  EXPECT_EQ(a->PlayerState(5), SkillTestCheckpoint::kDone);
  // The table and the member function read the same state. Slot 5 was set on `a` alone, so the
  // start point still answers inactive for it.
  EXPECT_EQ(ops.playerState(*a, 5), SkillTestCheckpoint::kDone);
  EXPECT_EQ(ops.playerState(*start, 5), SkillTestCheckpoint::kInactive);
  EXPECT_EQ(ops.type(*car), -1) << "a car is no checkpoint";
  SkillTestCheckpoints() = SkillTestCheckpointOps{};
}

TEST_F(SkillTestCheckpointTest, EachClientReceivesItsOwnSlotAndObserversEverySlot) {
  SkillTestCheckpoint* server = Middle("a");
  server->SetPlayerState(3, SkillTestCheckpoint::kDone, true);
  server->SetPlayerState(4, SkillTestCheckpoint::kReady, true);
  // The slot in 32 bits (least significant byte first), then its state.
  EXPECT_EQ(Record(server, 3), (std::vector<u8>{0x03, 0x00, 0x00, 0x00, 0x02}));
  EXPECT_EQ(Record(server, 4), (std::vector<u8>{0x04, 0x00, 0x00, 0x00, 0x01}));
  const std::vector<u8> all = Record(server, -1);
  // An observer's record starts with the slot count, 32, in four bytes where a client's has its
  // slot number. One state byte per slot follows, so slot n is at index 4 + n.
  ASSERT_EQ(all.size(), 4u + 32u);
  EXPECT_EQ(all[0], 32u);
  EXPECT_EQ(all[4 + 3], 2u);
  EXPECT_EQ(all[4 + 4], 1u);

  SkillTestCheckpoint* client = Middle("copy");
  // Marks the point as a client's copy, the side that reads records.
  client->m_stateFlags |= ENTITY_REPLICA;
  ASSERT_TRUE(Read(client, Record(server, 3)));
  EXPECT_EQ(client->PlayerState(3), 2);
  EXPECT_EQ(client->PlayerState(4), 0) << "a client sees only its own slot";
  EXPECT_EQ(client->LastReceivedSlot(), 3);
  ASSERT_TRUE(Read(client, all));
  EXPECT_EQ(client->PlayerState(4), 1);

  // The first record is well formed but carries state 7, so reading succeeds and the state is
  // dropped. The other two end early: one has no state byte, the other announces 32 states (0x20)
  // and brings two.
  const struct {
    std::vector<u8> record;
    bool readable;
    const char* why;
  } bad[] = {
      {{0x03, 0x00, 0x00, 0x00, 0x07}, true, "a state no point shows: read whole, not applied"},
      {{0x03, 0x00, 0x00, 0x00}, false, "cut before the state"},
      {{0x20, 0x00, 0x00, 0x00, 0x01, 0x01}, false, "an observer's record cut short"},
  };
  for (const auto& c : bad) {
    EXPECT_EQ(Read(client, c.record), c.readable) << c.why;
    EXPECT_EQ(client->PlayerState(3), 2) << c.why;
    // Catches a reader that applies states as it goes: the last record's first state byte is 1 and
    // belongs to slot 0, which must stay 0 when the rest is missing.
    EXPECT_EQ(client->PlayerState(0), 0) << c.why;
  }
}


// The battle counts the points placed and each pass a player's run makes, on the server only.
TEST_F(SkillTestCheckpointTest, TheBattleCountsThePointsAndTheServersPasses) {
  using WorldEntityTally::Kind;
  // The counts are global, so they are reset before the test and again after it.
  WorldEntityTally::ResetCounts();
  SkillTestCheckpoint* server = Middle("a");
  Finish();
  EXPECT_EQ(WorldEntityTally::Of(Kind::SkillTestCheckpoint).placed, 2u);
  server->SetPlayerState(3, SkillTestCheckpoint::kReady, true);
  EXPECT_EQ(WorldEntityTally::Of(Kind::SkillTestCheckpoint).acted, 0u);
  server->SetPlayerState(3, SkillTestCheckpoint::kDone, false);
  server->SetPlayerState(3, SkillTestCheckpoint::kDone, false);  // unchanged: no second pass
  server->SetPlayerState(4, SkillTestCheckpoint::kDone, true);
  // One pass each for slots 3 and 4. Becoming ready is no pass, the repeated done changes nothing,
  // and the last argument makes no difference to the count.
  EXPECT_EQ(WorldEntityTally::Of(Kind::SkillTestCheckpoint).acted, 2u);
  SkillTestCheckpoint* client = Middle("copy");
  client->m_stateFlags |= ENTITY_REPLICA;
  ASSERT_TRUE(Read(client, Record(server, 3)));
  EXPECT_EQ(client->PlayerState(3), SkillTestCheckpoint::kDone);
  EXPECT_EQ(WorldEntityTally::Of(Kind::SkillTestCheckpoint).acted, 2u) << "a client's copy passes nothing";
  EXPECT_EQ(WorldEntityTally::Of(Kind::SkillTestCheckpoint).replicated, 1u);
  WorldEntityTally::ResetCounts();
}

}  // namespace
}  // namespace Game_WorldEntities_SkillTestCheckpoint_test
