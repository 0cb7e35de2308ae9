// Quick messages: the relay reaches friends only (the sender too, the local player without the
// network), refuses bad slots and types, skips slots of impossible groups, obeys the switch and paces
// each slot to four a second; the wire forms; the icon over a car with its broadcast and its client side.
#include <gtest/gtest.h>

#include <vector>

#include "Core/Console/CVar.h"
#include "Core/Console/CmdSystem.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/Containers/NameTable.h"
#include "Core/FileSystem/TempDir.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityList.h"
#include "Game/App/GameLogic.h"
#include "Game/App/LevelTestSupport.h"
#include "Game/Car/Car.h"
#include "Game/Car/Services/CarScriptOps.h"
#include "Game/CarParts/Messages/QuickMessages.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Entity/HudComponent.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Network/GameMessages.h"
#include "Game/Network/FakeNetworkSystem.h"

extern CVar sv_disableQuickMsgService;

namespace Game_CarParts_QuickMessages_test {
namespace quickmessages_test {

struct Counted {
  u32 slot, type, flag;
};
struct Local {
  u32 type, sender, flag;
};
std::vector<Counted> g_counted;
std::vector<Local> g_local;

struct QuickRelay : ::testing::Test {
  RelationshipTable relations;
  RelationshipTable* previous = nullptr;
  QuickMsg::Hooks saved;
  void SetUp() override {
    previous = RelationshipTable::Get();
    RelationshipTable::Install(&relations);
    saved = QuickMsg::QuickMsgHooks();
    QuickMsg::Hooks& h = QuickMsg::QuickMsgHooks();
    h.count = [](u32 slot, u32 type, u32 flag) { g_counted.push_back({slot, type, flag}); };
    h.localSlot = [] { return 1; };
    h.notifyLocal = [](u32 type, u32 sender, u32 flag) { g_local.push_back({type, sender, flag}); };
    g_counted.clear();
    g_local.clear();
    PlayerTable::Clear();
    // Slots 0-2 and 31 are team 1, slot 3 team 2; everyone else stays in group 0.
    for (u32 s : {0u, 1u, 2u, 31u}) PlayerTable::At(s).relationshipGroup = 1;
    PlayerTable::At(3).relationshipGroup = 2;
    relations.SetRelationship(1, 1, 0);
    relations.SetRelationship(1, 2, 2);
    QuickMsg::ResetPacing();
  }
  void TearDown() override {
    QuickMsg::QuickMsgHooks() = saved;
    RelationshipTable::Install(previous);
    PlayerTable::Clear();
    sv_disableQuickMsgService.SetInt(0);
  }
  static std::vector<i32> Clients(const FakeNetworkSystem& net) {
    std::vector<i32> out;
    for (const auto& s : net.sent) out.push_back(s.client);
    return out;
  }
};

TEST_F(QuickRelay, ReachesFriendsOnlyWithTheSenderAndTheLocalPlayer) {
  FakeNetworkSystem net;
  QuickMsg::Relay(31, QuickMsg::kSorry, 1, 10.0);
  ASSERT_EQ(g_counted.size(), 1u);
  EXPECT_EQ(g_counted[0].slot, 31u);
  EXPECT_EQ(g_counted[0].type, 3u);
  EXPECT_EQ(g_counted[0].flag, 1u);
  // Slots 0 and 2 over the network, 31 (the sender) too; slot 1 is this instance's own player.
  EXPECT_EQ(Clients(net), (std::vector<i32>{0, 2, 31}));
  ASSERT_EQ(g_local.size(), 1u);
  EXPECT_EQ(g_local[0].type, 3u);
  EXPECT_EQ(g_local[0].sender, 31u);
  EXPECT_EQ(g_local[0].flag, 0u);
  // 8 bits id, the slot in 9 bits (0 then 8), 8 bits type; reliable.
  const FakeNetworkSystem::Sent& m = net.sent[0];
  EXPECT_EQ(m.bits, 25u);
  EXPECT_EQ(m.reliability, kNetReliableOrdered);
  BitStream r(m.bytes.data(), static_cast<u32>(m.bytes.size()));
  EXPECT_EQ(r.ReadU8Value(), QuickMsg::kMessageId);
  EXPECT_FALSE(r.ReadBool());
  EXPECT_EQ(r.ReadBitsValue(8), 31u);
  EXPECT_EQ(r.ReadU8Value(), 3u);

  // The enemy's message reaches neither team 1 nor anyone else (a group never befriends itself here).
  net.sent.clear();
  g_local.clear();
  QuickMsg::Relay(3, QuickMsg::kHelpMe, 0, 10.0);
  EXPECT_TRUE(net.sent.empty());
  EXPECT_TRUE(g_local.empty());
  EXPECT_EQ(g_counted.size(), 2u);
}

TEST_F(QuickRelay, RefusesBadInputAndSkipsImpossibleGroups) {
  FakeNetworkSystem net;
  LogCapture log;
  struct Case {
    u32 slot, type;
    const char* error;
  } cases[] = {
      {32, 0, "GameplayRules_Kep::SV_OnQuickMsg invalid player idx"},
      {0, 4, "GameplayRules_Kep::SV_OnQuickMsg invalid message type 4"},
      {0, 200, "GameplayRules_Kep::SV_OnQuickMsg invalid message type 200"},
  };
  for (const Case& c : cases) {
    QuickMsg::Relay(c.slot, c.type, 0, 1.0);
    EXPECT_TRUE(log.Has(LOG_ERROR, c.error)) << c.error;
  }
  EXPECT_TRUE(g_counted.empty());
  EXPECT_TRUE(net.sent.empty());
  // A slot whose group is out of range is reported and skipped; the others still get the message.
  PlayerTable::At(5).relationshipGroup = 70;
  QuickMsg::Relay(0, QuickMsg::kThanks, 0, 1.0);
  EXPECT_TRUE(log.Has(LOG_ERROR, "Cannot get relationship between groups 70, 1!"));
  EXPECT_EQ(Clients(net), (std::vector<i32>{0, 2, 31}));
  // Switched off: neither counted nor sent.
  sv_disableQuickMsgService.SetInt(1);
  net.sent.clear();
  g_counted.clear();
  QuickMsg::Relay(0, QuickMsg::kThanks, 0, 2.0);
  EXPECT_TRUE(net.sent.empty());
  EXPECT_TRUE(g_counted.empty());
}

TEST_F(QuickRelay, PacesEachSlotToFourASecond) {
  FakeNetworkSystem net;
  LogCapture log(LOG_WARNING);
  for (u32 i = 0; i < 6; ++i) QuickMsg::Relay(0, QuickMsg::kGoodWork, 0, 5.0 + 0.1 * i);
  EXPECT_EQ(g_counted.size(), 4u);
  // One warning for the burst, not one per message.
  u32 warnings = 0;
  for (const auto& l : log.lines) warnings += l.second.find("more than 4 messages a second") != std::string::npos;
  EXPECT_EQ(warnings, 1u);
  // Another slot has its own allowance; the first one's comes back a second after its oldest message.
  QuickMsg::Relay(2, QuickMsg::kGoodWork, 0, 5.5);
  EXPECT_EQ(g_counted.size(), 5u);
  QuickMsg::Relay(0, QuickMsg::kGoodWork, 0, 6.0);
  EXPECT_EQ(g_counted.size(), 6u);
}

TEST_F(QuickRelay, ServerHandlerSpeaksForTheSendingClientOnly) {
  FakeNetworkSystem net;
  QuickMsg::Install();
  BitStream request;
  QuickMsg::WriteRequest(request, QuickMsg::kThanks, 1);
  EXPECT_EQ(request.bitsUsed, 17u);
  request.readOffset = 0;
  ASSERT_TRUE(GameMessages::SV_OnMsg(2, request));
  ASSERT_EQ(g_counted.size(), 1u);
  EXPECT_EQ(g_counted[0].slot, 2u);
  EXPECT_EQ(g_counted[0].flag, 1u);
  // A request cut short is dropped.
  BitStream cut;
  cut.WriteU8(QuickMsg::kMessageId);
  cut.readOffset = 0;
  GameMessages::SV_OnMsg(2, cut);
  EXPECT_EQ(g_counted.size(), 1u);
  // The client side of 188: the local notification; a slot or type out of range is dropped.
  g_local.clear();
  for (u32 slot : {7u, 40u}) {
    BitStream relayed;
    QuickMsg::WriteRelayed(relayed, slot, QuickMsg::kHelpMe);
    relayed.readOffset = 0;
    GameMessages::CL_OnMsg(relayed);
  }
  ASSERT_EQ(g_local.size(), 1u);
  EXPECT_EQ(g_local[0].sender, 7u);
  EXPECT_EQ(g_local[0].type, 1u);
}

// The four input commands send their types with flag 1: a client asks its server (message 188 as the
// server reads it), a listen server relays its own player's message at once, and with no running
// network nothing goes.
TEST_F(QuickRelay, InputCommandsSendTheirTypesFromClientsAndListenServers) {
  {
    FakeNetworkSystem client(false);
    const char* commands[] = {"gameui_quickMsgGoodWork", "gameui_quickMsgHelpMe", "gameui_quickMsgThanks",
                              "gameui_quickMsgSorry"};
    if (!CmdSystem::FindCommand(StringView(commands[0]))) CmdSystem::BuildCommandTable();
    for (const char* c : commands) EXPECT_TRUE(CmdSystem::ExecuteLine(c)) << c;
    ASSERT_EQ(client.sent.size(), 4u);
    for (u32 i = 0; i < 4; ++i) {
      SCOPED_TRACE(commands[i]);
      EXPECT_TRUE(client.sent[i].toServer);
      BitStream got(client.sent[i].bytes.data(), static_cast<u32>(client.sent[i].bytes.size()));
      EXPECT_EQ(got.ReadU8Value(), QuickMsg::kMessageId);
      EXPECT_EQ(got.ReadU8Value(), i);
      EXPECT_TRUE(got.ReadBool());
    }
    EXPECT_TRUE(g_counted.empty()) << "a client counts nothing itself";
  }
  {
    FakeNetworkSystem server(true);
    EXPECT_TRUE(QuickMsg::Send(QuickMsg::kThanks));
    ASSERT_EQ(g_counted.size(), 1u);
    EXPECT_EQ(g_counted[0].slot, 1u) << "the local player's slot";
    EXPECT_EQ(g_counted[0].type, 2u);
    EXPECT_EQ(g_counted[0].flag, 1u);
    ASSERT_EQ(g_local.size(), 1u);
    EXPECT_EQ(Clients(server), (std::vector<i32>{0, 2, 31}));
    server.active = false;
    EXPECT_FALSE(QuickMsg::Send(QuickMsg::kThanks));
    EXPECT_EQ(g_counted.size(), 1u);
  }
  EXPECT_FALSE(QuickMsg::Send(QuickMsg::kSorry)) << "no network";
  EXPECT_EQ(g_counted.size(), 1u);
}

class QuickIcon : public GameLogicLevelTest {
 protected:
  void SetUp() override {
    GameLogicLevelTest::SetUp();
    Put("gamedata/def/main.lua", "Def = { Floor = { class = \"Clip\" }, IconCar = { class = \"Car\" } }");
    Put("levels/maps/yard/scene.mxml", "<EntityContainer/>");
    ASSERT_TRUE(GameLogic::Init());
    Start("levels/maps/yard");
  }
  Car* MakeCar() {
    const EntityDef* d = EntityDefTable::Get()->Find(NameTable::Intern("IconCar"));
    EXPECT_NE(d, nullptr);
    if (!d) return nullptr;
    EngineEntity* e = GameLogic::MainWorld()->Container().CreateEntity(
        d, *d->classRecord, Guid{}, 0, 3, nullptr, Transform::Identity(),
        ENTITY_CREATE_NO_PHYSICS | ENTITY_CREATE_NO_NETWORK_ID, nullptr, false);
    return e && e->IsA(Car::s_class) ? static_cast<Car*>(e) : nullptr;
  }
};

TEST_F(QuickIcon, StoredOnTheCarAndBroadcastByTheServer) {
  Car* car = MakeCar();
  ASSERT_NE(car, nullptr);
  LogCapture log;
  // Without a HUD record: a warning, nothing stored.
  QuickMsg::SetQuickMsgIcon(car, QuickMsg::kThanks);
  EXPECT_TRUE(log.Has(LOG_WARNING, "QuickMsg::SetQuickMsgIcon invalid message owner."));
  ASSERT_NE(HudComponentType::GetOrAdd(car), nullptr);
  // The server's id list 1 hands out odd ids: counter 32767 gives 65535.
  EntityList::SetCounterForTest(1, 32767);
  EntityList::AddForceId(car, kNoNetworkId, 1);
  ASSERT_EQ(car->NetworkId(), 65535u);
  FakeNetworkSystem net;
  g_FrameTimer.gameTime = 42.5;
  // The game logic's start-up routes the car script's call here.
  ASSERT_NE(CarScriptOps().quickMsgIcon, nullptr);
  CarScriptOps().quickMsgIcon(*car, 2);
  f64 at = 0.0;
  EXPECT_EQ(QuickMsg::IconType(*car, &at), 2u);
  EXPECT_EQ(at, 42.5);
  // 8 bits id, 65536 in the 33-bit form, 8 bits type, to every client.
  ASSERT_EQ(net.sent.size(), 1u);
  EXPECT_EQ(net.sent[0].client, -1);
  EXPECT_EQ(net.sent[0].excepted, kNetNoClient);
  EXPECT_EQ(net.sent[0].bits, 8u + 33u + 8u);
  BitStream r(net.sent[0].bytes.data(), static_cast<u32>(net.sent[0].bytes.size()));
  EXPECT_EQ(r.ReadU8Value(), QuickMsg::kIconMessageId);
  EXPECT_TRUE(r.ReadBool());
  EXPECT_EQ(r.ReadUInt32Value(), 65536u);
  EXPECT_EQ(r.ReadU8Value(), 2u);
  // A name that matched none (4) is refused and keeps the icon.
  QuickMsg::SetQuickMsgIcon(car, QuickMsg::kNone);
  EXPECT_TRUE(log.Has(LOG_ERROR, "QuickMsg::CallQuickMsgIcon invalid message type"));
  EXPECT_EQ(QuickMsg::IconType(*car), 2u);
  QuickMsg::SetQuickMsgIcon(nullptr, 1);  // nothing

  // A client stores what the server sends and sends nothing itself.
  net.server = false;
  net.sent.clear();
  BitStream icon;
  QuickMsg::WriteIcon(icon, 65535, QuickMsg::kHelpMe);
  icon.readOffset = 0;
  ASSERT_TRUE(GameMessages::CL_OnMsg(icon));
  EXPECT_EQ(QuickMsg::IconType(*car), 1u);
  EXPECT_TRUE(net.sent.empty());
}

}  // namespace quickmessages_test
}  // namespace Game_CarParts_QuickMessages_test
