// Race checkpoints: the chain by next-checkpoint GUID, car touches reported to the rules, the marker
// shown only for the local player's next checkpoint, and the replicated mask and active state.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Game/Gameplay/Modes/ObjectiveServices.h"
#include "Game/Gameplay/Rules/Services/RulesServices.h"
#include "Game/Gameplay/Objectives/CheckpointEntity.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HudComponent.h"
#include "Game/Entity/SnapshotContext.h"
#include "../../Car/CarTestSupport.h"

namespace Game_Gameplay_Modes_CheckpointEntity_test {
namespace {
// Exercises checkpoints by direct calls in a world made by the car fixture: tests create them by
// GUID, then call the touch, think and net state methods themselves. Touches pass through the
// reached hook into this log, which is static because the hook's lambda captures nothing; SetUp
// empties it, since it outlives each test. The hooks, the local player callback and the rules
// services are global too, so TearDown puts them back before the car fixture closes.
std::vector<std::pair<CheckpointEntity*, EngineEntity*>>& Reached() {
  static std::vector<std::pair<CheckpointEntity*, EngineEntity*>> log;
  return log;
}

class CheckpointTest : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", car_test::kDefs);
    StartYard();
    m_hooks = Checkpoints();
    m_local = Gameplay().localPlayerSlot;
    Checkpoints().reached = [](CheckpointEntity* c, EngineEntity* car) { Reached().push_back({c, car}); };
    Reached().clear();
  }
  void TearDown() override {
    Checkpoints() = m_hooks;
    Gameplay().localPlayerSlot = m_local;
    Rules::RulesExternal() = Rules::RulesServices();
    CarFixture::TearDown();
  }
  // Creates a checkpoint whose GUID differs from the others only in byte 0, so id must be unique
  // within a test. The link is stored as a GUID, not a pointer, so next may name a checkpoint
  // created later; 0 leaves the link unset.
  CheckpointEntity* Checkpoint(u8 id, u8 next) {
    EntityDef& def = m_defs.emplace_back();
    def.classRecord = &CheckpointEntity::s_class;
    def.nameId = NameTable::Intern("TestCheckpoint");
    Guid guid;
    guid.bytes[0] = id;
    EngineEntity* e = GameLogic::MainWorld()->Container().CreateEntity(
        &def, CheckpointEntity::s_class, guid, NameTable::Intern("cp"), 3, nullptr, At(Vec3(0, 0, 0)),
        ENTITY_CREATE_NO_PHYSICS | ENTITY_CREATE_NO_NETWORK_ID, nullptr, false);
    EXPECT_NE(e, nullptr);
    CheckpointEntity* c = static_cast<CheckpointEntity*>(e);
    if (next) c->m_nextCheckpointGuid.bytes[0] = next;
    return c;
  }

  // A deque keeps its elements in place when it grows at the end, so the definition pointers given
  // to earlier entities stay valid as more checkpoints are made.
  std::deque<EntityDef> m_defs;
  CheckpointHooks m_hooks;
  i32 (*m_local)() = nullptr;
};

TEST_F(CheckpointTest, TheChainFollowsTheNextGuidAndTheRulesSeeIt) {
  CheckpointEntity& a = *Checkpoint(1, 2);
  CheckpointEntity& b = *Checkpoint(2, 0);
  CheckpointEntity& c = *Checkpoint(3, 9);  // names nothing
  EXPECT_EQ(a.NextCheckpoint(), &b);
  EXPECT_EQ(b.NextCheckpoint(), nullptr);
  EXPECT_EQ(c.NextCheckpoint(), nullptr);
  ObjectiveServices::Install();
  const Rules::RulesServices& s = Rules::RulesExternal();
  std::vector<Rules::RaceCheckpointInfo> listed;
  s.raceCheckpoints(&listed);
  u32 found = 0;
  // Entries are matched by handle, so the list's order and other entries don't matter; the count
  // of 2 catches a missing a or b.
  for (const Rules::RaceCheckpointInfo& i : listed) {
    if (i.id == a.Handle()) {
      EXPECT_EQ(i.next, b.Handle());
      ++found;
    }
    if (i.id == b.Handle()) {
      EXPECT_EQ(i.next, 0u);
      ++found;
    }
  }
  EXPECT_EQ(found, 2u);
  s.setCheckpointActive(b.Handle(), 5, true);
  s.setCheckpointActive(b.Handle(), 7, true);
  s.setCheckpointActive(b.Handle(), 5, false);
  // Slots 5 and 7 give 32 + 128 = 160; clearing 5 leaves 128, so one player's change keeps the
  // other's bit.
  EXPECT_EQ(b.TargetPlayers(), 1u << 7);
  s.setCheckpointActive(b.Handle(), 40, true);  // no such slot
  EXPECT_EQ(b.TargetPlayers(), 1u << 7);
}

TEST_F(CheckpointTest, OnlyACarsTouchReachesTheRules) {
  CheckpointEntity& a = *Checkpoint(1, 0);
  Car* car = MakeCar(Vec3(0, 0, 0), false, false);
  CheckpointEntity& other = *Checkpoint(2, 0);
  a.OnTriggerEnter(&other);
  a.OnTriggerEnter(nullptr);
  EXPECT_TRUE(Reached().empty());
  a.OnTriggerEnter(car);
  ASSERT_EQ(Reached().size(), 1u);
  EXPECT_EQ(Reached()[0].first, &a);
  EXPECT_EQ(Reached()[0].second, car);
}

TEST_F(CheckpointTest, TheMarkerShowsWhileItIsTheLocalPlayersNextCheckpoint) {
  CheckpointEntity& a = *Checkpoint(1, 0);
  EXPECT_EQ(HudComponentType::Get(&a), nullptr);
  Gameplay().localPlayerSlot = [] { return 3; };
  // Slot 4 is a target but the local player is 3, so another player's checkpoint must show no
  // marker here.
  a.AddTargetPlayer(4);
  a.Think();
  EXPECT_EQ(HudComponentType::Get(&a), nullptr);
  a.AddTargetPlayer(3);
  a.Think();
  EXPECT_NE(HudComponentType::Get(&a), nullptr);
  a.RemoveTargetPlayer(3);
  a.Think();
  EXPECT_EQ(HudComponentType::Get(&a), nullptr);
  // No local player: never.
  Gameplay().localPlayerSlot = [] { return -1; };
  // Slot 3 is a target again, as when the marker showed, so only the local slot of -1 keeps it
  // hidden.
  a.AddTargetPlayer(3);
  a.Think();
  EXPECT_EQ(HudComponentType::Get(&a), nullptr);
}

TEST_F(CheckpointTest, TheMaskAndTheActiveStateTravel) {
  CheckpointEntity& server = *Checkpoint(1, 0);
  server.AddTargetPlayer(0);
  // Slots 0 and 31 are the two ends of the 32-bit mask: 0x1 + 0x80000000 = 0x80000001.
  server.AddTargetPlayer(31);
  server.Activate();
  BitStream out;
  BitStreamDelta w(nullptr, nullptr, &out, nullptr);
  server.WriteNetState(SnapshotContext{}, w);
  CheckpointEntity& client = *Checkpoint(2, 0);
  client.Deactivate();  // a checkpoint that starts disabled
  BitStream in(out.data, out.BytesUsed());
  BitStreamDelta r(nullptr, nullptr, nullptr, &in);
  ASSERT_TRUE(client.ReadNetState(SnapshotContext{}, r));
  EXPECT_EQ(client.TargetPlayers(), 0x80000001u);
  EXPECT_TRUE(client.m_active);
  // A cut record fails and changes nothing.
  BitStream cut(out.data, 2);
  BitStreamDelta rc(nullptr, nullptr, nullptr, &cut);
  // Takes the client's mask to 0x80000000, unlike the record's 0x80000001, so a mask applied from
  // the cut record before the read failed would show.
  client.RemoveTargetPlayer(0);
  EXPECT_FALSE(client.ReadNetState(SnapshotContext{}, rc));
  EXPECT_EQ(client.TargetPlayers(), 0x80000000u);
}
}  // namespace
}  // namespace Game_Gameplay_Modes_CheckpointEntity_test
