// The game's side of the battle network: what a client does when its battle connection ends, and
// the level-load message's description going through the level road's reader.
#include "Game/App/GameNetworkLink.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Core/Types/Json.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Game/App/GameApp.h"
#include "Game/App/GameLogic.h"
#include "Game/Gameplay/Rules/LevelLoadRequest.h"
#include "Game/App/ReplayFile.h"
#include "Game/App/ReplayManager.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Net/HttpTestSupport.h"
#include "Net/StatsdClient.h"
#include "Engine/UI/ImGui.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/CoreStartup.h"
#include "Core/FileSystem/TempDir.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Gameplay/Objectives/CustomHudMarkers.h"
#include "Game/Durnvale/VoiceChat.h"
#include "Game/Editor/CarEditor.h"
#include "Game/Network/ControlTransport.h"
#include "Game/Network/GameMessages.h"
#include "Game/Network/Observers.h"
#include "Game/UI/GameUi.h"
#include "Game/Weapons/PlayerInfoRecord.h"
#include "GameShared/ClientPlatform.h"
#include "Game/WorldEntities/Services/UserServerObjects.h"
#include "Game/Fakes/QuietUserObjects.h"
#include "../../Core/Utils/Misc/TestLog.h"
#include "../Network/FakeNetworkSystem.h"



namespace Game_App_GameNetworkLink_test {
namespace {

struct RecordingUi : GameUi {
  std::vector<u32> disconnects;
  void SetLevelActive(bool) override {}
  void OnResetLevelBegin(bool) override {}
  void OnDefsReloaded() override {}
  void OnViewedPlayerChanged() override {}
  bool TakeCycleViewedPlayer(bool) override { return false; }
  void OnBattleDisconnected(u32 reason) override { disconnects.push_back(reason); }
};

TEST(GameNetworkLink, AClientsLostConnectionReachesTheUiAndEmptiesThePlayerTable) {
  RecordingUi ui;
  GameUi::Set(&ui);
  PlayerTable::At(0).state = PlayerTable::PLAYER_ACTIVE;
  PlayerTable::At(7).state = PlayerTable::PLAYER_RESERVED;
  GameNetworkLink link;
  link.OnAssignedNumber(7);
  EXPECT_EQ(link.AssignedNumber(), 7u);
  EXPECT_TRUE(PlayerTable::IsEmpty(7));  // the server's table comes with its initial state
  PlayerTable::At(7).state = PlayerTable::PLAYER_ACTIVE;
  link.OnClosed(false, KICK_AFK);
  EXPECT_EQ(ui.disconnects, std::vector<u32>{KICK_AFK});
  for (u32 slot = 0; slot < PlayerTable::kSlots; ++slot) EXPECT_TRUE(PlayerTable::IsEmpty(slot)) << slot;
  EXPECT_EQ(link.AssignedNumber(), 32u);

  // A server's close clears the table and the players' markers without telling the client UI.
  PlayerTable::At(3).state = PlayerTable::PLAYER_ACTIVE;
  EXPECT_FALSE(link.IsPlayerSlotFree(3));
  const bool madeMarkers = !CustomHudMarkers::Exists();
  CustomHudMarkers& markers = madeMarkers ? CustomHudMarkers::Create() : *CustomHudMarkers::Get();
  markers.SetNextMarkerIdForTest(9);
  const u32 marks = markers.DirtyMarks();
  link.OnClosed(true, QUIT);
  EXPECT_TRUE(link.IsPlayerSlotFree(3));
  EXPECT_EQ(markers.NextMarkerId(), 0u) << "the markers were reset";
  EXPECT_GT(markers.DirtyMarks(), marks);
  if (madeMarkers) CustomHudMarkers::Destroy();
  EXPECT_EQ(ui.disconnects.size(), 1u);
  GameUi::Set(nullptr);
}

// The control histories end with the connection they were numbered in: a client that leaves the
// server frees its number's histories, so the next client of that number starts again from state 1,
// and a client that connects again (or loses its server) bases nothing on the old server's states.
// The process's voice chat follows the network game the link is told of.
TEST(GameNetworkLink, TheVoiceChatFollowsTheNetworkGame) {
  VoiceChat& voice = VoiceChat::Get();
  GameNetworkLink link;
  const auto voiceState = [&](u32 sender, bool enabled) {
    BitStream body;
    body.WriteU8(u8(sender));
    body.WriteBool(enabled);
    link.OnVoiceState(sender, body);
  };
  struct Case {
    const char* what;
    bool hostVoice;
    const char* serviceOff;
    i32 channel;    // the local voice afterwards
    u8 hostEnabled;  // channel 0's entry
  } cases[] = {
      {"listen server", true, "0", 0, 1},
      {"listen server, service off", true, "1", 0, 0},
      {"dedicated server", false, "0", -1, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    voicechat_enable.SetString("1");
    sv_disableVoiceChatService.SetString(k.serviceOff);
    link.ResetVoiceChat(NetworkGameLink::kVoiceServer, k.hostVoice);
    sv_disableVoiceChatService.SetString("0");
    EXPECT_EQ(voice.State(), VoiceChat::kVoiceServerSide);
    EXPECT_EQ(voice.LocalChannel(), k.channel);
    EXPECT_EQ(voice.Channel(0).enabled, k.hostEnabled);
    EXPECT_EQ(voice.Enabled(), k.hostEnabled != 0);
    EXPECT_EQ(voice.Channel(5).enabled, 0) << "a new game starts with nobody talking";
    voiceState(5, true);  // still on when the next case opens its server
    EXPECT_EQ(voice.Channel(5).enabled, 1);
    EXPECT_EQ(voice.Channel(5).playerIndex, 5);
  }
  link.ResetVoiceChat(NetworkGameLink::kVoiceClient, false);
  EXPECT_EQ(voice.State(), VoiceChat::kClientSide);
  EXPECT_EQ(voice.LocalChannel(), -1);
  link.StartVoiceChat(3);
  link.StartVoiceChat(7);
  EXPECT_EQ(voice.LocalChannel(), 3) << "the first number given stays the voice";
  link.ResetVoiceChat(NetworkGameLink::kVoiceOff, false);
  EXPECT_EQ(voice.LocalChannel(), -1);
  EXPECT_FALSE(voice.Enabled());
}

// A battle connection that starts ends a running garage test drive; the editor's other modes stay.
TEST(GameNetworkLink, AConnectionEndsARunningTestDrive) {
  CarEditor& editor = CarEditor::Get();
  GameNetworkLink link;
  struct Case {
    bool present;
    EditorMode before, after;
  } cases[] = {
      {true, EDITOR_TEST_DRIVE, EDITOR_HANGAR},
      {true, EDITOR_EDIT, EDITOR_EDIT},
      {false, EDITOR_TEST_DRIVE, EDITOR_TEST_DRIVE},  // no garage open in the level
  };
  for (const Case& k : cases) {
    editor.Reset();
    editor.SetMode(k.before);
    CarEditor::SetPresent(k.present);
    link.EndTestDrive();
    EXPECT_EQ(editor.Mode(), k.after) << k.before << " present " << k.present;
  }
  CarEditor::SetPresent(false);
  editor.Reset();
}

TEST(GameNetworkLink, ControlHistoriesEndWithTheirConnection) {
  ControlTransport controls;
  ControlTransport* const before = ControlTransport::Current();
  ControlTransport::SetCurrent(&controls);
  const auto tick = [](BitStream& m, u32 base, u32 number) {
    m.WriteVarUInt32(base);
    m.WriteVarUInt32(number - base);
    m.WriteUInt32(0xFFFFFFFFu);
  };
  {
    FakeNetworkSystem server(true);
    server.clients[4] = true;
    for (u32 n = 1; n <= 3; ++n) {
      BitStream m;
      tick(m, 0, n);
      controls.SV_ReadClientTick(server, 4, m, 0.0, 100);
    }
    ASSERT_EQ(controls.NewestNumber(4, 1), 3u);
    GameNetworkLink link;
    link.OnClientRemoved(4, CLIENT_QUIT);
    EXPECT_EQ(controls.NewestNumber(4, 1), 0u);
    EXPECT_EQ(controls.Estimator(4).HistoryCount(), 0u);
    BitStream next;
    tick(next, 0, 1);
    controls.SV_ReadClientTick(server, 4, next, 0.0, 200);
    EXPECT_EQ(controls.NewestNumber(4, 1), 1u) << "the next client's first state is taken";
    link.OnClosed(true, QUIT);
    EXPECT_EQ(controls.NewestNumber(4, 1), 0u);
  }
  {
    FakeNetworkSystem client(false);
    GameNetworkLink link;
    controls.CL_SendTick(client, 5, 0.0);
    ASSERT_EQ(controls.NewestNumber(0, 1), 1u);
    link.OnAssignedNumber(2);
    EXPECT_EQ(controls.NewestNumber(0, 1), 0u);
    controls.CL_SendTick(client, 5, 0.0);
    link.OnClosed(false, NETWORK_FAIL);
    EXPECT_EQ(controls.NewestNumber(0, 1), 0u);
  }
  ControlTransport::SetCurrent(before);
  PlayerTable::Clear();
}

TEST(GameNetworkLink, ALevelLoadMessageNeedsAMap) {
  GameNetworkLink link;
  LevelLoadRequest request;
  request.mapPath = "levels/maps/arena";
  BitStream good;
  WriteLevelLoadRequest(request, good);
  EXPECT_TRUE(link.LoadLevel(good, 3));
  DropPendingLevelRequest();
  LevelLoadRequest empty;
  BitStream none;
  WriteLevelLoadRequest(empty, none);
  EXPECT_FALSE(link.LoadLevel(none, 4));
  BitStream truncated(good.data, 2);
  EXPECT_FALSE(link.LoadLevel(truncated, 5));
}

// A joining client hears of the players who left before it came: one message 178 for each stored
// record, after the player records and in the list's order.
TEST(GameNetworkLink, AJoiningClientGetsTheRecordsOfThePlayersWhoLeft) {
  FakeNetworkSystem net(true);
  net.clients[4] = true;
  LeftPlayerInfos().Clear();
  PlayerInfo gone;
  gone.userId = 41;
  ASSERT_TRUE(LeftPlayerInfos().Add(gone));
  gone.userId = 42;
  ASSERT_TRUE(LeftPlayerInfos().Add(gone));
  GameNetworkLink link;
  link.SendInitialState(4);
  ASSERT_EQ(net.sent.size(), 2u + PlayerTable::kSlots + 2u);
  for (u32 i = 0; i < 2; ++i) {
    const FakeNetworkSystem::Sent& s = net.sent[2 + PlayerTable::kSlots + i];
    EXPECT_EQ(s.client, 4);
    EXPECT_EQ(s.reliability, kNetReliableOrdered);
    BitStream in(s.bytes.data(), static_cast<u32>(s.bytes.size()));
    ASSERT_EQ(in.ReadU8Value(), PlayerInfo::kMessage);
    PlayerInfo read;
    ASSERT_TRUE(ReadPlayerInfo(read, in));
    EXPECT_EQ(read.userId, 41u + i);
    EXPECT_EQ(read.recordNumber, LeftPlayerInfos().Records()[i].recordNumber);
  }
  LeftPlayerInfos().Clear();
}

// A ready client gets the level entities' check (175), the removed level entities (176) and every
// slot's player record (152, used or not), reliable and in order; a client refuses a removal list its
// message cannot hold and reports an id it lacks.
TEST(GameNetworkLink, AReadyClientGetsTheLevelEntityCheckAndTheRemovedIds) {
  FakeNetworkSystem net(true);
  net.clients[2] = true;
  GameNetworkLink link;
  link.SendInitialState(2);
  ASSERT_EQ(net.sent.size(), 2u + PlayerTable::kSlots);
  EXPECT_EQ(net.sent[0].bytes[0], kStartupEntityCheckId);
  EXPECT_EQ(net.sent[0].bits, 8u + 64u);
  EXPECT_EQ(net.sent[1].bytes[0], kStartupEntitiesRemovedId);
  for (u32 slot = 0; slot < PlayerTable::kSlots; ++slot) {
    EXPECT_EQ(net.sent[2 + slot].bytes[0], PlayerManager::kPlayerRecordId);
    EXPECT_EQ(net.sent[2 + slot].bytes[1], slot);
  }
  for (const FakeNetworkSystem::Sent& s : net.sent) {
    EXPECT_EQ(s.client, 2);
    EXPECT_EQ(s.reliability, kNetReliableOrdered);
  }

  InstallInitialStateHandlers();
  struct Case {
    const char* what;
    u32 count;
    std::vector<i32> ids;
    const char* line;
  } cases[] = {
      {"a count past the message", 1000000, {}, "do not fit the message"},
      {"an id the client lacks", 1, {5555}, "startup network entity 5555 but it doesn't exist"},
  };
  for (const Case& c : cases) {
    BitStream m;
    m.WriteU8(kStartupEntitiesRemovedId);
    m.WriteUInt32(c.count);
    for (i32 id : c.ids) m.WriteCompactIndex(id);
    BitStream in(m.data, m.BytesUsed());
    TestLog log;
    EXPECT_TRUE(GameMessages::CL_OnMsg(in)) << c.what;
    EXPECT_TRUE(log.Has(LOG_ERROR, c.line)) << c.what;
  }
  GameMessages::SetClientHandler(kStartupEntityCheckId, nullptr);
  GameMessages::SetClientHandler(kStartupEntitiesRemovedId, nullptr);
}

// A ready LAN client takes its slot as a player: its name made unique and cut to 16 characters, its
// uid and platform; the clients hear of it (152). An observer takes no slot. Leaving, the player's
// slot is cleared (a LAN game keeps nobody for a reconnect) and the clients hear of it (153); a
// reserved slot is reset (154).
TEST(GameNetworkLink, ALanServersDescriptionCountsOnlyActivePlayers) {
  PlayerTable::Clear();
  PlayerTable::At(0).state = PlayerTable::PLAYER_ACTIVE;
  PlayerTable::At(4).state = PlayerTable::PLAYER_RESERVED;
  PlayerTable::At(5).state = PlayerTable::PLAYER_LEFT;
  PlayerTable::At(9).state = PlayerTable::PLAYER_ACTIVE;
  GameNetworkLink link;
  Dict info;
  info.SetInt(SharedStringKey("maxPlayers"), 12);
  link.CompleteLanInfo(info);
  EXPECT_EQ(info.GetInt(SharedStringKey("players")), 2);
  EXPECT_EQ(info.GetInt(SharedStringKey("maxPlayers")), 12);
  EXPECT_STREQ(info.GetString(SharedStringKey("map"), "?"), GameLogic::CurrentRequest().mapPath.c_str());
  // No gameplay named: the key is there and null.
  ASSERT_TRUE(GameLogic::CurrentRequest().gameplay.Empty());
  ASSERT_NE(info.Find(SharedStringKey("gameplay")), nullptr);
  EXPECT_TRUE(info.Find(SharedStringKey("gameplay"))->IsNull());
  PlayerTable::Clear();
}

TEST(GameNetworkLink, ReadyClientsEnterTheGameAndLeaveIt) {
  FakeNetworkSystem net(true);
  PlayerTable::Clear();
  PlayerTable::At(0).state = PlayerTable::PLAYER_ACTIVE;
  PlayerTable::At(0).name = "Bob";
  GameNetworkLink link;
  const auto ready = [&](u32 slot, const char* name, u64 uid, bool observer) {
    net.clients[slot] = true;
    ClientReadyInfo info;
    std::snprintf(info.name, sizeof(info.name), "%s", name);
    info.userId = uid;
    info.platform = 4;
    net.sent.clear();
    link.OnClientReady(slot, info, observer);
  };
  const auto sentIds = [&] {
    std::vector<u32> ids;
    for (const FakeNetworkSystem::Sent& s : net.sent)
      if (s.client == -1) ids.push_back(s.bytes[0]);
    return ids;
  };
  ready(3, "Bob", 900, false);
  const PlayerTable::Record& r = PlayerTable::At(3);
  EXPECT_EQ(r.state, u32(PlayerTable::PLAYER_ACTIVE));
  EXPECT_EQ(r.name.View(), StringView("Bob1"));
  EXPECT_EQ(r.uid, 900u);
  EXPECT_EQ(r.platform, 4);
  EXPECT_EQ(sentIds(), std::vector<u32>{PlayerManager::kPlayerRecordId});
  ready(5, "AVeryLongPlayerNameIndeed", 901, false);
  EXPECT_EQ(PlayerTable::At(5).name.View(), StringView("AVeryLongPlayerN"));
  ready(6, "Watcher", 902, true);
  EXPECT_TRUE(PlayerTable::IsEmpty(6));
  EXPECT_TRUE(sentIds().empty());
  ASSERT_NE(Observers::Find(6), nullptr);
  EXPECT_EQ(Observers::Find(6)->uid, 902u);
  // A user reserved to watch observes without the flag; one whose slot is taken plays whatever he asks.
  EXPECT_TRUE(Observers::AddReservation(Observers::Reservation{903, 1, 2}));
  EXPECT_FALSE(Observers::AddReservation(Observers::Reservation{903, 5, 6})) << "once per user";
  ready(8, "Reserved", 903, false);
  ASSERT_NE(Observers::Find(8), nullptr);
  EXPECT_EQ(Observers::Find(8)->value, 2u);
  EXPECT_TRUE(PlayerTable::IsEmpty(8));
  PlayerTable::At(9).state = PlayerTable::PLAYER_RESERVED;
  PlayerTable::At(9).uid = 904;
  ready(9, "Player", 904, true);
  EXPECT_EQ(PlayerTable::At(9).state, u32(PlayerTable::PLAYER_ACTIVE));
  EXPECT_EQ(Observers::Find(9), nullptr);
  link.OnClientRemoved(6, CLIENT_QUIT);
  EXPECT_EQ(Observers::Find(6), nullptr);
  EXPECT_EQ(Observers::Count(), 1u);

  net.sent.clear();
  link.OnClientRemoved(3, CLIENT_QUIT);
  EXPECT_TRUE(PlayerTable::IsEmpty(3));
  EXPECT_EQ(sentIds(), std::vector<u32>{PlayerManager::kPlayerLeftId});
  PlayerTable::At(7).state = PlayerTable::PLAYER_RESERVED;
  net.sent.clear();
  link.OnClientRemoved(7, CLIENT_QUIT);
  EXPECT_TRUE(PlayerTable::IsEmpty(7));
  EXPECT_EQ(sentIds(), std::vector<u32>{PlayerManager::kReservationResetId});
  link.OnClosed(true, QUIT);
  EXPECT_EQ(Observers::Count(), 0u);
  Observers::ClearReservations();
  PlayerTable::Clear();
}

// The user's services as a LAN client's game sees them: the active design and the look.
struct ProfileBlueprints final : UserBlueprintsObject {
  BlueprintContainer none;
  CarDesign design;
  bool hasDesign = true;
  BlueprintSlotRef ActiveBlueprint() const override { return BlueprintSlotRef{1, 0}; }
  BlueprintSlotRef ActiveLeviathan() const override { return BlueprintSlotRef{}; }
  const BlueprintContainer& TempBlueprints() const override { return none; }
  const BlueprintContainer& TestDriveBlueprints() const override { return none; }
  const BlueprintListEntry* Entries(u32& count) const override {
    count = 0;
    return nullptr;
  }
  u64 ServerObjectId() const override { return 1; }
  bool GetActiveCarDesign(CarDesign& out) const override {
    if (hasDesign) out = design;
    return hasDesign;
  }
};
struct ProfileUser final : QuietKepUser {
  PlayerAppearance look;
  bool GetAppearance(PlayerAppearance& out) const override {
    out = look;
    return true;
  }
  Dict record;
  const Dict* UserRecord() const override { return &record; }
};
struct ProfileServices final : DurnvaleVesnorService {
  ProfileBlueprints blueprints;
  ProfileUser user;
  BlueprintSlotSettings settings;
  UserBlueprintsObject* GetUserBlueprints() override { return &blueprints; }
  KepUserObject* GetKepUser() override { return &user; }
  const BlueprintSlotSettings& SlotSettings() override { return settings; }
  ResultFuture SaveUserBlueprint(u64, const BlueprintSlotRef&, StringView, const CarDesign&) override {
    return MakeResultFuture(ErrorCode::INVALID_PARAMS);
  }
};

// A LAN client's ready message brings its active design and its look; the server puts them into the
// joining slot, replacing what a previous occupant left there.
TEST(GameNetworkLink, ALanClientsProfileReachesItsSlot) {
  FakeNetworkSystem net(true);
  PlayerTable::Clear();
  InstallPlayerManagerServices();
  ProfileServices services;
  services.blueprints.design.data.SetInt(SharedStringKey("cabin"), 21);
  services.user.look.avatar = SharedString("avatar_fox");
  services.user.look.stampLevel = 2;
  DurnvaleVesnorService::Install(&services);
  GameNetworkLink link;
  ClientReadyInfo info;
  std::snprintf(info.name, sizeof(info.name), "Fox");
  info.userId = 500;
  link.FillReadyInfo(info);
  PlayerTable::At(3).design.data.SetInt(SharedStringKey("previous"), 1);
  net.clients[3] = true;
  link.OnClientReady(3, info, false);
  const PlayerTable::Record& r = PlayerTable::At(3);
  EXPECT_EQ(r.state, u32(PlayerTable::PLAYER_ACTIVE));
  EXPECT_EQ(r.design.data.GetInt(SharedStringKey("cabin"), -1), 21);
  EXPECT_FALSE(r.design.data.Find(SharedStringKey("previous")));
  EXPECT_STREQ(r.appearance.avatar.c_str(), "avatar_fox");
  EXPECT_EQ(r.appearance.stampLevel, 2);

  // Without an active design the client says so and the server's slot gets an empty one.
  services.blueprints.hasDesign = false;
  ClientReadyInfo bare;
  {
    TestLog log;
    link.FillReadyInfo(bare);
    EXPECT_TRUE(log.Has(LOG_ERROR, "Can't load players CarDesign!"));
  }
  net.clients[4] = true;
  PlayerTable::At(4).design.data.SetInt(SharedStringKey("previous"), 1);
  link.OnClientReady(4, bare, false);
  EXPECT_EQ(PlayerTable::At(4).design.data.Count(), 0u);
  DurnvaleVesnorService::Install(nullptr);
  PlayerTable::Clear();
}

// A local game's player enters with the adventure progress of his user record; without one his slot
// starts with none, whatever an earlier occupant left.
TEST(GameNetworkLink, TheLocalPlayerEntersWithHisRecordsAdventureProgress) {
  PlayerTable::Clear();
  InstallPlayerManagerServices();
  ProfileServices services;
  DurnvaleVesnorService::Install(&services);
  ASSERT_TRUE(ParseJSONToDict(StringView(R"({"adventure": {"completed": ["ruins"], "dailyCompleted": {"depot": 5}}})"),
                              services.user.record));
  PlayerManager::EnterLocalPlayer(0);
  const PlayerTable::Record& r = PlayerTable::At(0);
  ASSERT_EQ(r.adventure.completed.Size(), 1u);
  EXPECT_STREQ(r.adventure.completed[0].c_str(), "ruins");
  EXPECT_EQ(r.adventure.dailyCompleted.GetInt64("depot", 0), 5);

  PlayerTable::Clear();
  PlayerTable::At(1).adventure.completed.PushBack(SharedString("left_over"));
  services.user.record.Clear();
  PlayerManager::EnterLocalPlayer(1);
  EXPECT_TRUE(PlayerTable::At(1).adventure.completed.Empty());
  DurnvaleVesnorService::Install(nullptr);
  PlayerTable::Clear();
}

// The platform and clan name a LAN client brings are its user record's: the joining slot takes them,
// a 70-character clan name cut to 64. What the peer names is not trusted: a name that is no real
// platform (the count among them) gives Unknown, and a profile without one keeps the ready message's.
TEST(GameNetworkLink, ALanClientsPlatformAndClanNameReachItsSlot) {
  FakeNetworkSystem net(true);
  PlayerTable::Clear();
  InstallPlayerManagerServices();
  ProfileServices services;
  const std::string longClan(70, 'k');
  services.user.record.SetString(SharedStringKey("clanName"), StringView(longClan.c_str()));
  DurnvaleVesnorService::Install(&services);
  GameNetworkLink link;
  ClientReadyInfo info;
  info.userId = 600;
  info.platform = 1;
  link.FillReadyInfo(info);
  const DictValue* sent = info.players.Find(SharedStringKey("clientPlatform"));
  ASSERT_NE(sent, nullptr);
  EXPECT_STREQ(sent->ToCString(), GetClientPlatformName(i32(GetClientPlatform())));
  net.clients[5] = true;
  link.OnClientReady(5, info, false);
  EXPECT_EQ(PlayerTable::At(5).platform, i32(GetClientPlatform()));
  EXPECT_EQ(std::string(PlayerTable::At(5).clanName.c_str()), longClan.substr(0, 64));

  const struct {
    const char* platform;  // null: the profile has none
    i32 slotPlatform;
  } cases[] = {{"Ps5", 5}, {"XBoxSeries", 3}, {"Num", 0}, {"Amiga", 0}, {"", 0}, {nullptr, 4}};
  u32 slot = 6;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.platform ? c.platform : "(none)");
    ClientReadyInfo peer;
    peer.userId = 700 + slot;
    peer.platform = 4;
    if (c.platform) peer.players.SetString(SharedStringKey("clientPlatform"), StringView(c.platform));
    net.clients[slot] = true;
    link.OnClientReady(slot, peer, false);
    EXPECT_EQ(PlayerTable::At(slot).platform, c.slotPlatform);
    EXPECT_TRUE(PlayerTable::At(slot).clanName.Empty()) << "no clan in the profile";
    ++slot;
  }
  DurnvaleVesnorService::Install(nullptr);
  PlayerTable::Clear();
}

// On a dedicated server a slot belongs to the user it was reserved for: another user is disconnected
// and the reservation stays; the reserved user plays with the reserved name and team.
TEST(GameNetworkLink, ADedicatedServersSlotTakesOnlyItsReservedUser) {
  FakeNetworkSystem net(true);
  net.sessionType = kNetSessionBattleServer;
  PlayerTable::Clear();
  PlayerTable::Record& r = PlayerTable::At(4);
  r.state = PlayerTable::PLAYER_RESERVED;
  r.uid = 77;
  r.name = "Reserved";
  r.relationshipGroup = 2;
  GameNetworkLink link;
  ClientReadyInfo info;
  std::snprintf(info.name, sizeof(info.name), "Intruder");
  info.userId = 78;
  net.clients[4] = true;
  {
    TestLog log;
    link.OnClientReady(4, info, false);
    EXPECT_TRUE(log.Has(LOG_ERROR, "is not the user of slot 4"));
  }
  ASSERT_EQ(net.disconnects.size(), 1u);
  EXPECT_EQ(r.state, u32(PlayerTable::PLAYER_RESERVED));
  info.userId = 77;
  net.clients[4] = true;
  link.OnClientReady(4, info, false);
  EXPECT_EQ(r.state, u32(PlayerTable::PLAYER_ACTIVE));
  EXPECT_EQ(r.name.View(), StringView("Reserved"));
  EXPECT_EQ(r.relationshipGroup, 2) << "the reservation's team";
  PlayerTable::Clear();
}

// A replay recording started on a server gets every slot's player record as a persistent frame, and
// not the live client's entity checks.
TEST(GameNetworkLink, AReplayRecordingGetsThePlayerRecords) {
  CoreStartup();
  if (!CmdSystem::IsInitialized()) CmdSystem::Init();
  FakeNetworkSystem net(true);
  TempDir dir;
  ReplayManager replays;
  replays.SetReplaysFolder(StringView(dir.path().c_str()));
  LevelLoadRequest level;
  level.mapPath = "levels/maps/canyon";
  level.kind = LevelLoadRequest::KIND_HOST;
  replays.StartRecord("battle", level);
  const size_t before = replays.Frames().size();
  GameNetworkLink link;
  link.SendInitialState(kNetNoClient, &replays);
  EXPECT_TRUE(net.sent.empty());
  ASSERT_EQ(replays.Frames().size(), before + PlayerTable::kSlots);
  for (size_t i = before; i < replays.Frames().size(); ++i) EXPECT_EQ(replays.Frames()[i].type, u32(REPLAY_FRAME_PERSISTENT));
  replays.StopRecording(false);
}

struct RecordingServices final : DurnvaleVesnorService {
  BlueprintSlotSettings settings;
  std::vector<std::string> events;
  UserBlueprintsObject* GetUserBlueprints() override { return nullptr; }
  KepUserObject* GetKepUser() override { return nullptr; }
  const BlueprintSlotSettings& SlotSettings() override { return settings; }
  ResultFuture SaveUserBlueprint(u64, const BlueprintSlotRef&, StringView, const CarDesign&) override {
    return MakeResultFuture(ErrorCode::UNIMPLEMENTED);
  }
  void SendAnalyticsEvent(const char* name, Dict& parameters) override {
    events.push_back(std::string(name) + " " + std::to_string(parameters.GetInt64(SharedStringKey("gsid"))) + " " +
                     parameters.GetString("dcReason"));
  }
};

// Every lost battle connection is counted by its reason; a refused connection to a farm's server is
// also the back end's analytics event.
TEST(GameNetworkLink, ALostConnectionIsCountedAndARefusedFarmConnectionReported) {
  CoreStartup();
  if (!CmdSystem::IsInitialized()) CmdSystem::Init();
  nettest::EnsureConsole();
  nettest::UdpCollector collector;
  nettest::SetVar("statsd_addr", collector.Address().c_str());
  nettest::SetVar("statsd_enabled", "1");
  StatsdClient::Start(1);
  RecordingServices services;
  DurnvaleVesnorService::Install(&services);
  struct Case {
    u32 session;
    u32 reason;
    const char* text;
    bool reported;
  } cases[] = {
      {kNetSessionBattleServer, CLIENT_COULD_NOT_CONNECT, "CLIENT_COULD_NOT_CONNECT", true},
      {kNetSessionBattleServer, KICK_AFK, "KICK_AFK", false},
      {0, CLIENT_COULD_NOT_CONNECT, "CLIENT_COULD_NOT_CONNECT", false},  // a LAN game
      {kNetSessionBattleServer, 200, "", false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.reason);
    services.events.clear();
    FakeNetworkSystem net(false);
    net.sessionType = k.session;
    GameNetworkLink link;
    link.CL_OnBattleDisconnected(k.reason);
    const std::string line = collector.Next();
    const std::string head = std::string("net.disconnects_total,reason=") + k.text + ",";
    EXPECT_EQ(line.compare(0, head.size(), head), 0) << line;
    EXPECT_EQ(line.substr(line.size() - 4), ":1|c") << line;
    EXPECT_EQ(services.events, k.reported ? std::vector<std::string>{std::string("player_battle_connect_error 0 ") + k.text}
                                          : std::vector<std::string>{});
  }
  DurnvaleVesnorService::Install(nullptr);
  StatsdClient::Shutdown();
  nettest::SetVar("statsd_enabled", "0");
}

// The tools stage draws the network's and the snapshots' windows while their switches are on; a
// window's close button turns its switch off.
TEST(GameNetworkLink, TheNetworkWindowsFollowTheirSwitches) {
  ImGui::Context ui;
  ImGui::SetCurrentContext(&ui);
  const auto frame = [&] {
    ui.NewFrame();
    DrawNetworkDebugWindows();
    ui.EndFrame();
  };
  frame();
  EXPECT_EQ(ui.Find(kNetworkWindowSwitch), nullptr);
  EXPECT_EQ(ui.Find(kSnapshotsWindowSwitch), nullptr);
  ui.SetSwitch(kNetworkWindowSwitch, true);
  ui.SetSwitch(kSnapshotsWindowSwitch, true);
  frame();
  ASSERT_NE(ui.Find(kNetworkWindowSwitch), nullptr);
  EXPECT_NE(ui.Find(kSnapshotsWindowSwitch), nullptr);
  EXPECT_NE(ui.Find("Network/Not active"), nullptr) << "no battle network in this process";
  ui.QueueClick(kNetworkWindowSwitch);
  frame();
  EXPECT_FALSE(ui.Switch(kNetworkWindowSwitch));
  EXPECT_TRUE(ui.Switch(kSnapshotsWindowSwitch));
  frame();
  EXPECT_EQ(ui.Find(kNetworkWindowSwitch), nullptr);
  ui.SetSwitch(kSnapshotsWindowSwitch, false);
  ImGui::SetCurrentContext(nullptr);
}

// A custom game's replay goes, chunk by chunk, to a user the rules allow to download it (a player by
// his slot, an observer by his record); anybody else asks in vain. The client's download loop runs
// over the battle connection's link.
TEST(GameNetworkLink, ACustomGamesReplayDownloadsOnlyToAnAllowedReceiver) {
  CoreStartup();
  if (!CmdSystem::IsInitialized()) CmdSystem::Init();
  FakeNetworkSystem net(true);
  net.sessionType = kNetSessionBattleServer;
  TempDir serverDir, clientDir;
  ReplayManager server, client;
  server.SetReplaysFolder(StringView(serverDir.path().c_str()));
  client.SetReplaysFolder(StringView(clientDir.path().c_str()));
  server.SetDownloadLink(BattleReplayLink());
  client.SetDownloadLink(BattleReplayLink());
  LevelLoadRequest level;
  level.mapPath = "levels/maps/canyon";
  level.kind = LevelLoadRequest::KIND_HOST;
  server.StartRecord("battle", level);

  GameplayRules_Kep rules;
  rules.replayReceivers.PushBack(GameplayRules_Kep::ReplayReceiver{77, true});
  rules.replayReceivers.PushBack(GameplayRules_Kep::ReplayReceiver{88, false});
  PlayerTable::At(3).uid = 77;
  PlayerTable::At(4).uid = 88;
  Observers::Clear();
  Observers::Record watcher;
  watcher.clientNum = 9;
  watcher.uid = 77;
  ASSERT_TRUE(Observers::Add(watcher));
  const auto request = [&](u32 clientNum, u32 chunk) {
    BitStream s;
    s.WriteUInt32(chunk);
    SV_OnReplayChunkRequest(clientNum, s, &server);
  };
  struct Case {
    u8 kind;
    u32 clientNum;
    bool answered;
  } cases[] = {{0, 3, false}, {1, 4, false}, {1, 5, false}, {1, 3, true}, {2, 9, true}};
  for (const Case& k : cases) {
    rules.customGameKind = k.kind;
    net.sent.clear();
    request(k.clientNum, 0);
    ASSERT_EQ(net.sent.size(), k.answered ? 1u : 0u) << int(k.kind) << " " << k.clientNum;
    EXPECT_EQ(server.GetState(), k.answered ? u32(ReplayManager::STATE_KEPT_FOR_DOWNLOAD) : u32(ReplayManager::STATE_RECORDING))
        << "the recording stops at the first allowed request";
    if (!k.answered) continue;
    EXPECT_EQ(net.sent[0].client, i32(k.clientNum));
    EXPECT_EQ(net.sent[0].bytes[0], kReplayChunkMessageId);
  }

  // The client's loop: each request reaches the server, each answer the client's manager.
  net.sent.clear();
  ResultFuture done = client.StartDownload();
  for (u32 rounds = 0; rounds < 64 && !net.sent.empty(); ++rounds) {
    const FakeNetworkSystem::Sent sent = net.sent.front();
    net.sent.erase(net.sent.begin());
    BitStream s(sent.bytes.data(), u32(sent.bytes.size()));
    s.bitsUsed = sent.bits;
    ASSERT_EQ(s.ReadU8Value(), kReplayChunkMessageId);
    if (sent.toServer)
      SV_OnReplayChunkRequest(3, s, &server);
    else
      CL_OnReplayChunk(s, &client);
  }
  EXPECT_TRUE(net.sent.empty());
  EXPECT_FALSE(client.IsDownloading());
  ASSERT_NE(client.DownloadedPath().len, 0u);
  std::vector<u8> written;
  server.WriteReplay(written);
  const std::string path(client.DownloadedPath().ptr, client.DownloadedPath().len);
  FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::vector<u8> downloaded(written.size() + 1);
  downloaded.resize(std::fread(downloaded.data(), 1, downloaded.size(), f));
  std::fclose(f);
  EXPECT_EQ(downloaded, written);
  (void)done;

  Observers::Clear();
  PlayerTable::Clear();
  server.Reset();
}

}  // namespace
}  // namespace Game_App_GameNetworkLink_test
