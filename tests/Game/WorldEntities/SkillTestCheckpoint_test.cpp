// Skill-test checkpoints: their kind and trigger box from the definition, the pass detection that
// moves a player's run from checkpoint to checkpoint to the finish, the start point's use prompt per
// state, and the record that gives each client its own slot's state (silently the first time).
#include "Game/WorldEntities/SkillTestCheckpoint.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <vector>

#include "Core/Script/ScriptSystem.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Utils/Misc/TestLog.h"
#include "Game/GameEntity/SkillTestTrackService.h"
#include "Game/Entity/DamageFixture.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Entity/UsableObjects.h"
#include "Game/GameEntity/GameEntityFixtures.h"

namespace Game_WorldEntities_SkillTestCheckpoint_test {
namespace {

struct FakeTrack final : SkillTestTrackService {
  f32 FinishStateDuration() const override { return 5.0f; }
  void OnStartCheckpointActivated(EngineEntity& car, EngineEntity& checkpoint) override {
    starts.push_back({&car, &checkpoint});
  }
  std::vector<std::pair<EngineEntity*, EngineEntity*>> starts;
};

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
    ASSERT_TRUE(ScriptSystem::Create());
    gameentitytest::RegisterVec3Constructor();
    Rtti::RegisterClass(&SkillTestCheckpoint::s_class);
    Gameplay().playerEntity = &PlayerEntity;
    Gameplay().localPlayerSlot = &LocalSlot;
    s_players.clear();
    s_local = -1;
    track.SetActive(true);
    SkillTestTrackService::Install(&track);
  }
  void TearDown() override {
    SkillTestTrackService::Install(nullptr);
    world.Shutdown();
    ScriptSystem::Shutdown();
    DamageFixture::TearDown();
  }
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
    s_players[slot] = car;
    return car;
  }
  static std::vector<u8> Record(SkillTestCheckpoint* p, i32 clientSlot) {
    BitStream bits, copy;
    BitStreamDelta out(nullptr, &copy, &bits, nullptr);
    SnapshotContext context;
    context.clientSlot = clientSlot;
    p->WriteNetState(context, out);
    return std::vector<u8>(bits.data, bits.data + bits.BytesUsed());
  }
  static bool Read(SkillTestCheckpoint* p, const std::vector<u8>& record) {
    BitStream in(const_cast<u8*>(record.data()), static_cast<u32>(record.size())), copy;
    BitStreamDelta delta(nullptr, &copy, nullptr, &in);
    return p->ReadNetState(SnapshotContext(), delta);
  }

  FakeTrack track;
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
  EXPECT_EQ(boxed->BoxMin(), Vec3(-4.0f, 0.0f, -2.0f));
  EXPECT_EQ(boxed->LocalBoundsMax(), Vec3(4.0f, 2.0f, 2.0f)) << "the bounds grow to hold the box";
  EXPECT_FALSE(Point("half", "{ checkpoint_type = 'finish', trigger_center = V(0, 1, 0) }")->HasTriggerBox());

  SkillTestCheckpoint* start = Start();
  UsableComponent* usable = UsableComponentType::Get(start);
  ASSERT_NE(usable, nullptr);
  EXPECT_EQ(UsableComponentType::Get(boxed), nullptr) << "only start points are used";
  usable->enabledMask = 0;
  start->SetPlayerState(3, SkillTestCheckpoint::kReady, true);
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

TEST_F(SkillTestCheckpointTest, PassingEveryCheckpointReadiesTheFinishThenTheFinishEndsTheRun) {
  SkillTestCheckpoint* start = Start();
  SkillTestCheckpoint* a = Middle("a");
  SkillTestCheckpoint* b = Middle("b");
  SkillTestCheckpoint* finish = Finish();
  BaseEntity* car = Car(5);
  SkillTestCheckpoint::SetPlayerStates(5, 2, 1, 0);
  SkillTestRun& run = track.Run(5);
  run.state = SkillTestRunState::Running;
  run.startTime = 90.0;
  run.pointsLeft = 2;

  finish->OnTouchBegin(car);
  EXPECT_EQ(run.state, SkillTestRunState::Running) << "a finish that is not ready does nothing";
  a->OnTouchBegin(car);
  EXPECT_EQ(run.pointsLeft, 1);
  EXPECT_EQ(a->PlayerState(5), 2);
  EXPECT_EQ(b->PlayerState(5), 1);
  EXPECT_EQ(finish->PlayerState(5), 0);
  a->OnTouchBegin(car);
  EXPECT_EQ(run.pointsLeft, 1) << "a passed point is not counted twice";

  b->OnTouchBegin(car);
  EXPECT_EQ(run.pointsLeft, 0);
  EXPECT_EQ(start->PlayerState(5), 2);
  EXPECT_EQ(b->PlayerState(5), 2);
  EXPECT_EQ(finish->PlayerState(5), 1) << "the finish is the only target left";

  finish->OnTouchBegin(car);
  EXPECT_EQ(run.state, SkillTestRunState::Finish);
  EXPECT_DOUBLE_EQ(run.stateEndTime, 105.0);
  for (SkillTestCheckpoint* p : {start, a, b}) EXPECT_EQ(p->PlayerState(5), 0);
  EXPECT_EQ(finish->PlayerState(5), 2);
}

TEST_F(SkillTestCheckpointTest, OnlyTheAuthorityOfAnActiveTrackCountsAPlayersOwnCar) {
  SkillTestCheckpoint* a = Middle("a");
  BaseEntity* car = Car(2);
  a->SetPlayerState(2, SkillTestCheckpoint::kReady, true);
  track.Run(2).pointsLeft = 3;

  BaseEntity* stranger = Fighter("stranger");
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(stranger, 2));
  a->OnTouchBegin(stranger);  // in the slot, but not its current car
  track.SetActive(false);
  a->OnTouchBegin(car);
  track.SetActive(true);
  a->m_stateFlags |= ENTITY_REPLICA;
  a->OnTouchBegin(car);
  a->m_stateFlags &= static_cast<u8>(~ENTITY_REPLICA);
  SkillTestTrackService::Install(nullptr);
  a->OnTouchBegin(car);
  SkillTestTrackService::Install(&track);
  EXPECT_EQ(track.Run(2).pointsLeft, 3);
  EXPECT_EQ(a->PlayerState(2), 1);
  a->OnTouchBegin(car);
  EXPECT_EQ(track.Run(2).pointsLeft, 2);
}

TEST_F(SkillTestCheckpointTest, EachClientReceivesItsOwnSlotAndObserversEverySlot) {
  SkillTestCheckpoint* server = Middle("a");
  server->SetPlayerState(3, SkillTestCheckpoint::kDone, true);
  server->SetPlayerState(4, SkillTestCheckpoint::kReady, true);
  // The slot in 32 bits (least significant byte first), then its state.
  EXPECT_EQ(Record(server, 3), (std::vector<u8>{0x03, 0x00, 0x00, 0x00, 0x02}));
  EXPECT_EQ(Record(server, 4), (std::vector<u8>{0x04, 0x00, 0x00, 0x00, 0x01}));
  const std::vector<u8> all = Record(server, -1);
  ASSERT_EQ(all.size(), 4u + 32u);
  EXPECT_EQ(all[0], 32u);
  EXPECT_EQ(all[4 + 3], 2u);
  EXPECT_EQ(all[4 + 4], 1u);

  SkillTestCheckpoint* client = Middle("copy");
  client->m_stateFlags |= ENTITY_REPLICA;
  ASSERT_TRUE(Read(client, Record(server, 3)));
  EXPECT_EQ(client->PlayerState(3), 2);
  EXPECT_EQ(client->PlayerState(4), 0) << "a client sees only its own slot";
  EXPECT_EQ(client->LastReceivedSlot(), 3);
  ASSERT_TRUE(Read(client, all));
  EXPECT_EQ(client->PlayerState(4), 1);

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
    EXPECT_EQ(client->PlayerState(0), 0) << c.why;
  }
}

}  // namespace
}  // namespace Game_WorldEntities_SkillTestCheckpoint_test
