// The player manager on a server's table and a client's copy of it: entering, leaving, kicking and
// resetting players, the player messages and their client handlers, and the player names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Core/Events/Event.h"
#include "Core/Events/EventDispatcher.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Control/ScriptFadeLogic.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Network/GameMessages.h"
#include "../../Core/Utils/Misc/TestLog.h"
#include "../Network/FakeNetworkSystem.h"

namespace Game_Players_PlayerManager_test {
namespace playermanager_test {

struct EventLog : IEventListener {
  EventLog() {
    EventDispatcher::Instance().Subscribe(this, EVENT_PLAYER_ACTIVATED);
    EventDispatcher::Instance().Subscribe(this, EVENT_PLAYERS_CHANGED);
  }
  ~EventLog() override { EventDispatcher::Instance().Unsubscribe(this); }
  void OnEvent(const Event& e) override {
    u64 slot = 0;
    std::memcpy(&slot, e.bytes + 8, sizeof(slot));
    events.emplace_back(e.Type(), e.Type() == EVENT_PLAYER_ACTIVATED ? slot : 0);
  }
  std::vector<std::pair<u32, u64>> events;
};

i32 s_layout = 0;
std::vector<u32> s_entered, s_released;

class PlayerManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PlayerTable::Clear();
    m_hooks = PlayerManager::Hooks();
    m_events = PlayerManager::Events();
    PlayerManager::Hooks() = PlayerManager::Services{};
    PlayerManager::Events() = PlayerManager::PlayerEvents{};
    PlayerManager::Events().entered = [](u32 slot) { s_entered.push_back(slot); };
    PlayerManager::Events().released = [](u32 slot) { s_released.push_back(slot); };
    s_entered.clear();
    s_released.clear();
    net.active = true;
  }
  void TearDown() override {
    PlayerManager::Hooks() = m_hooks;
    PlayerManager::Events() = m_events;
    for (u8 id = PlayerManager::kPlayerRecordId; id <= PlayerManager::kLeftPlayerResetId; ++id)
      GameMessages::SetClientHandler(id, nullptr);
    PlayerTable::Clear();
  }
  // The client's side reads what the server sent (the client's table starts empty).
  static bool Deliver(const FakeNetworkSystem::Sent& sent) {
    BitStream in(sent.bytes.data(), u32(sent.bytes.size()));
    return GameMessages::CL_OnMsg(in);
  }
  FakeNetworkSystem net{true};
  PlayerManager::Services m_hooks;
  PlayerManager::PlayerEvents m_events;
};

// The team comes from the slot: one team per slot without rules or with the free-for-all layout, two
// teams by the slot's parity otherwise.
TEST_F(PlayerManagerTest, TheTeamFollowsTheSlotAndTheRulesLayout) {
  const struct {
    bool rules;
    i32 layout;
    u32 slot;
    i32 team;
  } cases[] = {{false, 0, 5, 6}, {true, 3, 5, 6}, {true, 0, 5, 2}, {true, 0, 4, 1}, {true, 1, 4, 1}};
  for (const auto& c : cases) {
    PlayerTable::Clear();
    s_layout = c.layout;
    PlayerManager::Hooks().teamLayout = c.rules ? +[] { return s_layout; } : nullptr;
    PlayerManager::SV_PlayerEnterGame(c.slot, false);
    EXPECT_EQ(PlayerTable::At(c.slot).relationshipGroup, c.team) << c.slot << " layout " << c.layout;
  }
}

// Entering with the update: active, a unique name, the rules told, 152 to every client (reliable,
// ordered, for the replay) and event 25. Without it (a local game's player) nothing is sent or told.
// The client's copy takes the record, logs an addition once and tells both events.
TEST_F(PlayerManagerTest, AnEnteringPlayerReachesEveryClientsTable) {
  EventLog events;
  PlayerManager::SV_PlayerEnterGame(1, false);
  EXPECT_TRUE(net.sent.empty());
  EXPECT_TRUE(events.events.empty());
  EXPECT_EQ(PlayerTable::At(1).name.View(), StringView("unknown_player"));

  PlayerTable::Record& r = PlayerTable::At(6);
  r.state = PlayerTable::PLAYER_RESERVED;
  r.uid = 0x1122334455667788ull;
  r.partyId = 9;
  r.name = "Dana";
  r.xuid = "x-42";
  r.flags = {"vip", "design"};
  r.avatar = "owl";
  r.loginUserId = 77;  // the server's own
  PlayerManager::SV_PlayerEnterGame(6, true);
  EXPECT_EQ(r.state, u32(PlayerTable::PLAYER_ACTIVE));
  EXPECT_TRUE(r.enteredGame);
  EXPECT_EQ(r.partyMembers, 1u);
  EXPECT_EQ(s_entered, (std::vector<u32>{1, 6}));
  ASSERT_EQ(net.sent.size(), 1u);
  const FakeNetworkSystem::Sent m = net.sent[0];
  EXPECT_EQ(m.client, -1);
  EXPECT_EQ(m.excepted, kNetNoClient);
  EXPECT_EQ(m.reliability, kNetReliableOrdered);
  EXPECT_TRUE(m.replay);
  EXPECT_EQ(m.bytes[0], PlayerManager::kPlayerRecordId);
  EXPECT_EQ(m.bytes[1], 6);
  EXPECT_EQ(events.events, (std::vector<std::pair<u32, u64>>{{EVENT_PLAYERS_CHANGED, 0}}));

  // The client.
  const PlayerTable::Record server = r;
  PlayerTable::Clear();
  PlayerManager::InstallClientHandlers();
  events.events.clear();
  {
    TestLog log;
    ASSERT_TRUE(Deliver(m));
    EXPECT_EQ(log.Count(LOG_INFO, "ADD_PLAYER  6"), 1);
    EXPECT_EQ(log.Count(LOG_INFO, "UPDATE_PLAYER"), 0);
  }
  const PlayerTable::Record& c = PlayerTable::At(6);
  EXPECT_EQ(c.state, server.state);
  EXPECT_EQ(c.name.View(), server.name.View());
  EXPECT_EQ(c.uid, server.uid);
  EXPECT_EQ(c.partyId, server.partyId);
  EXPECT_EQ(c.relationshipGroup, server.relationshipGroup);
  EXPECT_EQ(std::string(c.xuid.c_str()), "x-42");
  EXPECT_EQ(std::string(c.avatar.c_str()), "owl");
  ASSERT_EQ(c.flags.size(), 2u);
  EXPECT_EQ(std::string(c.flags[1].c_str()), "design");
  EXPECT_EQ(c.loginUserId, 0u) << "kept on the server only";
  EXPECT_EQ(events.events,
            (std::vector<std::pair<u32, u64>>{{EVENT_PLAYER_ACTIVATED, 6}, {EVENT_PLAYERS_CHANGED, 0}}));
  // The same record again: nothing logged, the table is still told to have changed.
  events.events.clear();
  TestLog again;
  ASSERT_TRUE(Deliver(m));
  EXPECT_EQ(again.Count(LOG_INFO, "_PLAYER"), 0);
  EXPECT_EQ(events.events.back().first, u32(EVENT_PLAYERS_CHANGED));
}

// The bytes of one record (the fuzz target's seed holds the same): most significant bit first,
// multi-byte values as their little-endian bytes, texts with their zero byte, the entity's id + 1 in
// 17 bits.
TEST_F(PlayerManagerTest, APlayerRecordsBytes) {
  PlayerTable::Record& r = PlayerTable::At(5);
  r.state = PlayerTable::PLAYER_ACTIVE;
  r.name = "Bob";
  r.bot = true;
  r.relationshipGroup = 2;
  r.uid = 900;
  r.partyId = 3;
  r.xuid = "x1";
  r.platform = 1;
  r.avatar = "owl";
  r.userLevel = 1;
  r.flags = {"vip"};
  BitStream m;
  PlayerManager::WritePlayerMessage(5, m);
  const std::vector<u8> expected = {
      0x98, 0x05, 0x02, 0x42, 0x6F, 0x62, 0x00, 0x81, 0x42, 0x01, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x80,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x3C, 0x18, 0x80, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x06, 0xF7, 0x76, 0xC0, 0x00, 0x10, 0x00, 0x00, 0x00, 0x17, 0x66, 0x97, 0x00, 0x00};
  EXPECT_EQ(std::vector<u8>(m.data, m.data + m.BytesUsed()), expected);
}

// A record the client cannot take is refused with an ERROR and the slot keeps what it held.
TEST_F(PlayerManagerTest, ABadPlayerRecordChangesNothing) {
  PlayerTable::At(3).name = "Kept";
  PlayerTable::At(3).state = PlayerTable::PLAYER_ACTIVE;
  PlayerManager::SV_PlayerEnterGame(4, true);
  const std::vector<u8> good = net.sent.back().bytes;
  PlayerManager::InstallClientHandlers();
  std::vector<u8> bigSlot = good;
  bigSlot[1] = 40;
  std::vector<u8> otherSlot = good;
  otherSlot[1] = 3;
  const struct {
    const char* what;
    std::vector<u8> bytes;
    const char* line;
  } cases[] = {
      {"a slot outside the table", bigSlot, "outside the player table"},
      {"a record cut short", std::vector<u8>(otherSlot.begin(), otherSlot.begin() + 12), "cut short or malformed"},
      {"a status that is none of the four", [&] {
         std::vector<u8> b = otherSlot;
         b[2] = 9;
         return b;
       }(), "cut short or malformed"},
  };
  for (const auto& c : cases) {
    TestLog log;
    BitStream in(c.bytes.data(), u32(c.bytes.size()));
    GameMessages::CL_OnMsg(in);
    EXPECT_TRUE(log.Has(LOG_ERROR, c.line)) << c.what;
    EXPECT_EQ(PlayerTable::At(3).name.View(), StringView("Kept")) << c.what;
    EXPECT_EQ(PlayerTable::At(3).state, u32(PlayerTable::PLAYER_ACTIVE)) << c.what;
  }
}

// Leaving for a reconnect keeps the slot (uid, team, party) as left; leaving for good clears it. The
// clients hear of both (153) and follow; a client refuses a leave for a slot not in its game.
TEST_F(PlayerManagerTest, ALeavingPlayerIsKeptOrClearedOnBothSides) {
  PlayerTable::Record& r = PlayerTable::At(2);
  r.state = PlayerTable::PLAYER_RESERVED;
  r.uid = 500;
  r.partyId = 3;
  r.name = "Ed";
  PlayerManager::SV_PlayerEnterGame(2, true);
  const i32 team = r.relationshipGroup;
  const FakeNetworkSystem::Sent record = net.sent.back();
  PlayerManager::PlayerLeaveGame(2, 5, true);
  EXPECT_EQ(r.state, u32(PlayerTable::PLAYER_LEFT));
  EXPECT_EQ(r.uid, 500u);
  EXPECT_EQ(r.partyId, 3u);
  EXPECT_EQ(r.relationshipGroup, team);
  const FakeNetworkSystem::Sent keep = net.sent.back();
  EXPECT_EQ(keep.bytes[0], PlayerManager::kPlayerLeftId);
  EXPECT_EQ(keep.bits, 8u + 8u + 8u + 1u);
  // Back in: the same slot, a re-entry.
  PlayerManager::SV_PlayerEnterGame(2, true);
  EXPECT_TRUE(r.enteredGame);
  PlayerManager::PlayerLeaveGame(2, 7, false);
  EXPECT_TRUE(PlayerTable::IsEmpty(2));
  const FakeNetworkSystem::Sent gone = net.sent.back();

  // A client with the player in its game.
  PlayerTable::Clear();
  PlayerManager::InstallClientHandlers();
  ASSERT_TRUE(Deliver(record));
  {
    TestLog log;
    ASSERT_TRUE(Deliver(keep));
    EXPECT_TRUE(log.Has(LOG_INFO, "client: player 2 leave game (canReconnect)"));
  }
  EXPECT_EQ(PlayerTable::At(2).state, u32(PlayerTable::PLAYER_LEFT));
  {
    TestLog log;
    Deliver(gone);
    EXPECT_TRUE(log.Has(LOG_ERROR, "slot 2 is Left")) << "only a player in the game leaves";
  }
  PlayerTable::At(2).state = PlayerTable::PLAYER_ACTIVE;
  ASSERT_TRUE(Deliver(gone));
  EXPECT_TRUE(PlayerTable::IsEmpty(2));
}

// Kicks: an empty or reserved slot only warns; a connected client is disconnected with the reason; a
// bot leaves at once. A reservation reset tells the clients, unless the slot's client is connected.
TEST_F(PlayerManagerTest, KicksAndReservationResets) {
  PlayerTable::At(4).state = PlayerTable::PLAYER_RESERVED;
  {
    TestLog log;
    PlayerManager::SV_Kick(3, 18);
    PlayerManager::SV_Kick(4, 18);
    EXPECT_EQ(log.Count(LOG_WARNING, "is not connected"), 2);
    EXPECT_TRUE(net.sent.empty());
  }
  PlayerManager::SV_PlayerEnterGame(7, false);
  net.clients[7] = true;
  PlayerManager::SV_Kick(7, 18);
  ASSERT_EQ(net.disconnects.size(), 1u);
  EXPECT_EQ(net.disconnects[0], (std::pair<u32, u32>{7, 18}));
  PlayerTable::At(9).bot = true;
  PlayerManager::SV_PlayerEnterGame(9, false);
  PlayerManager::SV_Kick(9, 30);
  EXPECT_TRUE(PlayerTable::IsEmpty(9));

  net.clients[4] = true;
  {
    TestLog log;
    PlayerManager::SV_ResetPlayerReservation(4);
    EXPECT_TRUE(log.Has(LOG_FATAL, "SV_ResetPlayerReservation attempt for connected player 4."));
    EXPECT_EQ(PlayerTable::At(4).state, u32(PlayerTable::PLAYER_RESERVED));
  }
  net.clients[4] = false;
  net.sent.clear();
  PlayerManager::Events().reservationReset = [](u32 slot) {
    // Told while the record still holds the reservation.
    EXPECT_EQ(PlayerTable::At(slot).state, u32(PlayerTable::PLAYER_RESERVED));
    s_entered.push_back(100 + slot);
  };
  s_entered.clear();
  PlayerManager::SV_ResetPlayerReservation(4);
  EXPECT_EQ(s_entered, (std::vector<u32>{104}));
  EXPECT_TRUE(PlayerTable::IsEmpty(4));
  EXPECT_EQ(s_released, (std::vector<u32>{9, 4})) << "the kicked bot, then the reservation";
  ASSERT_EQ(net.sent.size(), 1u);
  EXPECT_EQ(net.sent[0].bytes, (std::vector<u8>{PlayerManager::kReservationResetId, 4}));
}

// A free slot is empty and not held by a connecting client; slot 0 is never one.
TEST_F(PlayerManagerTest, FindFreeSlotSearchesFromTheTop) {
  EXPECT_EQ(PlayerManager::FindFreeSlot(), 31);
  net.clients[31] = true;
  EXPECT_EQ(PlayerManager::FindFreeSlot(), 30);
  for (u32 slot = 1; slot < PlayerTable::kSlots; ++slot) PlayerTable::At(slot).state = PlayerTable::PLAYER_RESERVED;
  EXPECT_EQ(PlayerManager::FindFreeSlot(), -1);
}

void Name(u32 slot, const char* name) { PlayerTable::At(slot).name = name; }

// A taken name gets the next free digit; from 9 on it is taken unchecked. The slot's own name is no
// clash, and a long name gives up its last whole character for the digit.
TEST_F(PlayerManagerTest, NamesAreMadeUnique) {
  String out;
  Name(0, "Bob");
  for (u32 i = 1; i <= 7; ++i) Name(i, ("Bob" + std::to_string(i)).c_str());
  PlayerManager::MakeUniquePlayerName(out, 10, "Bob");
  EXPECT_STREQ(out.c_str(), "Bob8");
  Name(8, "Bob8");
  Name(9, "Bob9");
  PlayerManager::MakeUniquePlayerName(out, 10, "Bob");
  EXPECT_STREQ(out.c_str(), "Bob9") << "taken, and still the answer";
  PlayerManager::MakeUniquePlayerName(out, 0, "Bob");
  EXPECT_STREQ(out.c_str(), "Bob") << "the slot's own name";
  PlayerManager::MakeUniquePlayerName(out, 10, "Ann");
  EXPECT_STREQ(out.c_str(), "Ann");

  // A slot keeps at most 63 bytes of a name: a longer wanted name clashes with none and comes back whole
  // (the caller cuts it to its characters).
  const std::string ascii(70, 'a');
  PlayerTable::At(11).name = ascii.c_str();
  PlayerManager::MakeUniquePlayerName(out, 10, ascii.c_str());
  EXPECT_EQ(std::string(out.c_str()), ascii);
  // The cut keeps whole characters by their lead bytes.
  EXPECT_EQ(PlayerManager::CutToCharacters(StringView("\xC3\xA9" "abc"), 2).len, 3u);
  EXPECT_EQ(PlayerManager::CutToCharacters(StringView("ab\xE2\x82"), 3).len, 2u) << "a cut character is dropped";
  EXPECT_EQ(PlayerManager::CutToCharacters(StringView("abcdefghijklmnopqrstu"), 16).len, 16u);
}

// Bot names: from the drawn position, the first that no slot uses; with every name in use the search
// ends on the last one looked at, used or not.
TEST_F(PlayerManagerTest, BotNamesSkipUsedNames) {
  const u32 saved = SharedRandom::State();
  SharedRandom::Seed(1);
  const std::string first = PlayerManager::PickBotName();
  SharedRandom::Seed(1);
  Name(3, first.c_str());
  const std::string second = PlayerManager::PickBotName();
  EXPECT_NE(second, first);
  // The empty wanted name picks a bot name.
  SharedRandom::Seed(1);
  String out;
  PlayerManager::MakeUniquePlayerName(out, 3, "");
  EXPECT_EQ(std::string(out.c_str()), second);
  SharedRandom::Seed(saved);
}

// A cleared slot's per-player state elsewhere goes with it: the screen fade of its player is back to
// none and marked for the snapshots.
TEST_F(PlayerManagerTest, AClearedSlotTakesItsScreenFadeWithIt) {
  ScriptFadeLogic fades;
  ScriptFadeLogic::Install(&fades);
  PlayerManager::Hooks().slotCleared = [](u32 slot) { ScriptFadeLogic::Get()->ResetSlot(slot); };
  ASSERT_NE(fades.Start(5, 0xFF000000u, 1.0f, 2.0f, 10.0, nullptr), 0u);
  ASSERT_NE(fades.Start(6, 0xFF000000u, 1.0f, 2.0f, 10.0, nullptr), 0u);
  fades.ClearDirty();
  PlayerManager::SV_PlayerEnterGame(5, false);
  PlayerManager::PlayerLeaveGame(5, 7, false);
  EXPECT_EQ(fades.At(5).state, u8(ScriptFadeLogic::kIdle));
  EXPECT_EQ(fades.At(5).sequence, 0u);
  EXPECT_NE(fades.At(6).state, u8(ScriptFadeLogic::kIdle)) << "another slot's fade runs on";
  EXPECT_TRUE(fades.Dirty());
  ScriptFadeLogic::Install(nullptr);
}

}  // namespace playermanager_test
}  // namespace Game_Players_PlayerManager_test
