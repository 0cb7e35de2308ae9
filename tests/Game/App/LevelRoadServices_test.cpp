// The level road's calls into the services around it: the network system of a host and a client, the
// dedicated-server services, the music manager and the sound banks, the replay manager, and the
// first-hangar timing. Each service is a recording fake; the road's order is read from one step list.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Events/EventDispatcher.h"
#include "Core/Events/QuitState.h"
#include "Core/FileSystem/UserFolders.h"
#include "Core/GameIdentity.h"
#include "Core/Platform/SystemInfo.h"
#include "Core/Console/CVar.h"
#include "Engine/App/PhotoMode.h"
#include "Engine/Entity/LightEntities.h"
#include "Engine/Renderer/BillboardDepthRegistry.h"
#include "Engine/Renderer/ParticleEffect.h"
#include "Engine/Renderer/RenderModel.h"
#include "Engine/Renderer/RenderPools.h"
#include "Engine/Renderer/RenderTextures.h"
#include "Engine/Renderer/Renderer.h"
#include "Engine/Renderer/StreamingAtlasStorage.h"
#include "Engine/Renderer/FakeParticles.h"
#include "Engine/UI/UiServices.h"
#include "Game/Editor/Designs/CarDesignSystems.h"
#include "Game/Editor/CarEditor.h"
#include "Game/Entity/AssetHolder.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Rend/RenderDevice.h"
#include "Engine/Entity/FakeSoundSystem.h"
#include "Engine/Sound/MusicManager.h"
#include "Game/App/AppServices.h"
#include "Game/App/GameApp.h"
#include "Game/App/GameLogic.h"
#include "Game/Gameplay/Rules/GameplayDefHooks.h"
#include "Game/Gameplay/Rules/GameplayRules.h"
#include "Game/App/HangarVisitors.h"
#include "Game/App/ReplayManager.h"
#include "Game/Players/DSServices.h"
#include "Game/Control/CameraControllers.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Cinematics/CinematicSystems.h"
#include "Game/Network/NetworkSystem.h"
#include "Game/UI/GameUi.h"
#include "../Network/FakeNetworkSystem.h"
#include "LevelTestSupport.h"

namespace Game_App_LevelRoadServices_test {
namespace {
std::vector<std::string> s_steps;

i32 SuppressBlame() {
  const CVar* v = CVar::Find("Client.SuppressBlameAssetSyncLoading");
  return v ? v->Int() : -1;
}

struct RecordingNetwork final : FakeNetworkSystem {
  u32 state = 1;
  // Updates until the client has the server's first state.
  u32 updatesToSync = 0;
  std::vector<i32> suppressDuringUpdate;
  std::vector<f32> loadingTimes;
  RecordingNetwork() : FakeNetworkSystem(false) {}
  bool IsConnected() const override { return active; }
  u32 State() const override { return state; }
  bool IsSynchronised() const override { return updatesToSync == 0; }
  void SetLoadingMode(bool on) override { s_steps.push_back(on ? "loading mode on" : "loading mode off"); }
  void SendLevelLoad(const LevelLoadRequest& r) override {
    s_steps.push_back(std::string("send level load ") + r.mapPath.c_str());
  }
  void SendReady() override { s_steps.push_back("send ready"); }
  void Update() override {
    s_steps.push_back("network update");
    suppressDuringUpdate.push_back(SuppressBlame());
    if (updatesToSync > 0) --updatesToSync;
  }
  void ReportLoadingTime(f32 seconds) override {
    s_steps.push_back("ReportLoadingTime");
    loadingTimes.push_back(seconds);
  }
};

struct RecordingMusic final : MusicManager {
  RecordingMusic() { MusicManager::Set(this); }
  ~RecordingMusic() override { MusicManager::Set(nullptr); }
  void Stop() override { s_steps.push_back("music stop"); }
  void PlayPlaylist(StringView name, f32 fade) override {
    s_steps.push_back("play " + std::string(name.ptr, name.len) + " " + std::to_string(static_cast<i32>(fade)));
  }
  void FadeToStop(f32 seconds) override {
    s_steps.push_back("fade to stop " + std::to_string(static_cast<i32>(seconds)));
  }
  void SetPlayMode(f32 value) override { s_steps.push_back("play mode " + std::to_string(static_cast<i32>(value))); }
  void FadeOutBattleMusic(f32 seconds) override {
    s_steps.push_back("battle music fade " + std::to_string(static_cast<i32>(seconds)));
  }
};

// Bank groups that load after a number of polls each; every request and level-stop call recorded.
struct BankSound final : FakeSoundSystem {
  bool mainMenuRequested = true;
  mutable u32 pollsLeft[2] = {3, 3};
  bool restRequested = false;
  bool BankGroupRequested(BankGroup g) const override {
    return g == BANKS_MAIN_MENU ? mainMenuRequested : restRequested;
  }
  void RequestBankGroup(BankGroup g) override {
    s_steps.push_back("request banks " + std::to_string(g));
    if (g == BANKS_REST) restRequested = true;
  }
  bool BankGroupLoaded(BankGroup g) const override {
    if (g == BANKS_REST && !restRequested) return false;
    if (pollsLeft[g] == 0) return true;
    --pollsLeft[g];
    return false;
  }
  void StopGroup(u32 group) override { s_steps.push_back("stop sound group " + std::to_string(group)); }
  void Update(f32 dt) override { s_steps.push_back("sound update " + std::to_string(static_cast<i32>(dt * 1000))); }
  void ResetBusStatistics() override { s_steps.push_back("reset bus statistics"); }
};

struct StepListener : IEventListener {
  void OnEvent(const Event& e) override { s_steps.push_back("event " + std::to_string(e.Type())); }
};

struct ServicesApp : GameAppBase {
  StepListener listener;
  ServicesApp() {
    EventDispatcher::Instance().Subscribe(&listener, EVENT_LEVEL_LOAD_BEGIN);
    EventDispatcher::Instance().Subscribe(&listener, EVENT_LEVEL_STARTED);
  }
  ~ServicesApp() override {
    EventDispatcher::Instance().Unsubscribe(&listener);
    m_replays = nullptr;
  }
  void StopLevel(bool keep) override {
    s_steps.push_back(keep ? "StopLevel 1" : "StopLevel 0");
    GameAppBase::StopLevel(keep);
  }
  void StartLevel(const LevelLoadRequest& r) override {
    s_steps.push_back(std::string("StartLevel ") + r.mapPath.c_str());
    GameAppBase::StartLevel(r);
  }
  void UseReplays(ReplayManager* replays) { m_replays = replays; }
};

// A host whose levels are recorded into a folder of its own.
struct RecordingHost {
  TempDir replays;
  ReplayManager manager;
  ServicesApp app;
  RecordingHost() {
    manager.SetReplaysFolder(StringView(replays.path().c_str()));
    app.UseReplays(&manager);
  }
  void Load() {
    LevelLoadRequest r = LevelRequest("levels/maps/arena", "Duel", LevelLoadRequest::KIND_HOST);
    r.makeReplay = true;
    app.LoadLevel(r);
  }
  std::string Path() const { return std::string(manager.Path().ptr, manager.Path().len); }
};

class LevelRoadServices : public DataFolderTest {
 protected:
  void SetUp() override {
    if (!CmdSystem::IsInitialized()) CmdSystem::Init();
    DataFolderTest::SetUp();
    Put("levels/maps/arena/scene.mxml", "<EntityContainer/>");
    Put("levels/maps/mainmenu/scene.mxml", "<EntityContainer/>");
    Put("levels/maps/hangar/scene.mxml", "<EntityContainer/>");
    ASSERT_TRUE(GameLogic::Init());
    s_steps.clear();
    m_programKind = ProgramKind;
  }
  void TearDown() override {
    ProgramKind = m_programKind;
    GameLogic::Shutdown();
    RulesHooks() = GameplayRulesHooks();
    DataFolderTest::TearDown();
  }
  u32 m_programKind = 0;
};

// The host keeps its clients through the load and tells them the level before it loads it.
TEST_F(LevelRoadServices, AHostSendsTheLevelInLoadingModeAroundTheMapLoad) {
  RecordingNetwork network;
  network.server = true;
  ServicesApp app;
  app.LoadLevel(LevelRequest("levels/maps/arena", "Duel", LevelLoadRequest::KIND_HOST));
  EXPECT_EQ(s_steps,
            (std::vector<std::string>{"event 22", "StopLevel 0", "loading mode on", "send level load levels/maps/arena",
                                      "StartLevel levels/maps/arena", "loading mode off", "event 21"}))
      << "a host reports no loading time of its own";
  app.StopLevel(false);
}

// The client tells the server it is ready and then steps the network until the first state is in,
// with the asset-load blame held off around each step; a battle's load time goes to the server.
TEST_F(LevelRoadServices, AClientWaitsForTheServersStateAndReportsItsLoadingTime) {
  RecordingNetwork network;
  network.updatesToSync = 2;
  ServicesApp app;
  const i32 before = SuppressBlame();
  app.LoadLevel(LevelRequest("levels/maps/arena", "Duel", LevelLoadRequest::KIND_CLIENT));
  EXPECT_EQ(s_steps, (std::vector<std::string>{"event 22", "StopLevel 0", "StartLevel levels/maps/arena", "send ready",
                                               "network update", "network update", "event 21", "ReportLoadingTime"}));
  EXPECT_EQ(network.suppressDuringUpdate, (std::vector<i32>{before + 1, before + 1}));
  EXPECT_EQ(SuppressBlame(), before);
  ASSERT_EQ(network.loadingTimes.size(), 1u);
  EXPECT_GE(network.loadingTimes[0], 0.0f);

  // No gameplay (a menu), a network that went down, or a server's own single game: nothing is reported.
  struct Case {
    const char* gameplay;
    bool active;
    bool server;
    i32 kind;
    bool ready;
  } cases[] = {{"", true, false, LevelLoadRequest::KIND_CLIENT, true},
               {"Duel", false, false, LevelLoadRequest::KIND_CLIENT, false},
               {"Duel", true, true, LevelLoadRequest::KIND_SINGLE, false}};
  for (const Case& c : cases) {
    network.active = c.active;
    network.server = c.server;
    s_steps.clear();
    app.LoadLevel(LevelRequest("levels/maps/arena", c.gameplay, c.kind));
    for (const std::string& step : s_steps) EXPECT_NE(step, "ReportLoadingTime") << c.gameplay << c.active;
    EXPECT_EQ(std::count(s_steps.begin(), s_steps.end(), "send ready"), c.ready ? 1 : 0) << c.gameplay << c.active;
  }
  app.StopLevel(false);
}

TEST_F(LevelRoadServices, ADedicatedServersFirstLevelReportsItsLaunchOrQuitsWithOne) {
  ProgramKind = PROGRAM_KIND_DEDICATED_SERVER;
  struct Case {
    bool active;
    u32 state;
    const char* line;
    u32 level;
    bool quits;
  } cases[] = {
      {true, 1, "Dedicated server launched on address '10.1.2.3:27015', waiting for client connections", LOG_INFO,
       false},
      {false, 1, "DSServices: Errors while loading level on dedicated server", LOG_ERROR, true},
      {true, 2, "DSServices: Errors while loading level on dedicated server", LOG_ERROR, true},
  };
  for (const Case& c : cases) {
    // What earlier tests left posted goes first, before an application is there to take a level load
    // from it.
    EventDispatcher::Instance().DispatchPosted();
    ResetQuitState();
    DSServices services;
    services.SetPublicAddress(StringView("10.1.2.3"), 27015);
    DSServices::Set(&services);
    RecordingNetwork network;
    network.active = c.active;
    network.state = c.state;
    network.server = true;
    ServicesApp app;
    struct QuitListener : IEventListener {
      std::vector<u32> codes;
      void OnEvent(const Event& e) override { codes.push_back(e.Payload()); }
    } quit;
    EventDispatcher::Instance().Subscribe(&quit, EVENT_QUIT);
    LogLines log;
    app.LoadLevel(LevelRequest("levels/maps/arena", "Duel", LevelLoadRequest::KIND_SINGLE));
    EXPECT_TRUE(log.Has("DSServices::OnLevelLoaded(): time from startup: ", LOG_INFO));
    EXPECT_TRUE(log.Has(c.line, c.level)) << c.line;
    EXPECT_FALSE(services.FirstLevel());
    EXPECT_STREQ(services.GameParamsGameplay(), "Duel") << "the level's parameters reach the services";
    EventDispatcher::Instance().DispatchPosted();
    ResetQuitState();
    EXPECT_EQ(quit.codes, c.quits ? std::vector<u32>{1} : std::vector<u32>{});
    // Only the first level reports.
    LogLines second;
    app.LoadLevel(LevelRequest("levels/maps/arena", "Duel", LevelLoadRequest::KIND_SINGLE));
    EXPECT_EQ(second.Count("DSServices"), 0u);
    EXPECT_EQ(second.Count("Dedicated server launched"), 0u);
    app.StopLevel(false);
    EventDispatcher::Instance().Unsubscribe(&quit);
    DSServices::Set(nullptr);
  }
}

// A dedicated server names its recordings by session and, from the second level on, by the level count.
TEST_F(LevelRoadServices, TheSecondLevelsRecordingOfADedicatedServerEndsInTheCounter) {
  ProgramKind = PROGRAM_KIND_DEDICATED_SERVER;
  DSServices services;
  services.SetGameSessionId(4021);
  DSServices::Set(&services);
  RecordingNetwork network;
  network.server = true;
  RecordingHost host;
  host.Load();
  EXPECT_EQ(host.Path(), host.replays.path() + "/arena_Duel_4021.qzreplay");
  host.Load();
  EXPECT_EQ(host.Path(), host.replays.path() + "/arena_Duel_4021_2.qzreplay");
  host.app.StopLevel(false);
  EXPECT_NE(host.manager.GetState(), ReplayManager::STATE_RECORDING) << "the level stop ends the recording";
  DSServices::Set(nullptr);
}

// The level stop of a dedicated battle server keeps its recording for the clients' downloads (with
// replay_upload 1 and no local copy asked for, nothing is written, yet the recording stays); any
// other host lets it go after saving.
TEST_F(LevelRoadServices, ABattleServersLevelStopKeepsTheRecordingForDownload) {
  CVar* upload = CVar::Find("replay_upload");
  ASSERT_NE(upload, nullptr);
  struct Case {
    u32 sessionType;
    i32 upload;
    ReplayManager::State after;
    bool fileWritten;
  } cases[] = {{kNetSessionBattleServer, 0, ReplayManager::STATE_KEPT_FOR_DOWNLOAD, true},
               {kNetSessionBattleServer, 1, ReplayManager::STATE_KEPT_FOR_DOWNLOAD, false},
               {0, 0, ReplayManager::STATE_IDLE, true}};
  for (const Case& c : cases) {
    RecordingNetwork network;
    network.server = true;
    network.sessionType = c.sessionType;
    upload->SetInt(c.upload);
    RecordingHost host;
    ReplayManager& manager = host.manager;
    host.Load();
    ASSERT_EQ(manager.GetState(), ReplayManager::STATE_RECORDING);
    const std::string path = host.Path();
    host.app.StopLevel(false);
    EXPECT_EQ(manager.GetState(), c.after) << c.sessionType << " " << c.upload;
    EXPECT_EQ(std::filesystem::exists(path), c.fileWritten) << c.sessionType << " " << c.upload;
    if (c.after == ReplayManager::STATE_KEPT_FOR_DOWNLOAD) {
      EXPECT_FALSE(manager.Frames().empty()) << "the kept recording still holds its frames";
      struct Link : ReplayDownloadLink {
        u32 answers = 0;
        void SendToServer(const BitStream&) override {}
        void SendToClient(u32, const BitStream&) override { ++answers; }
      } link;
      manager.SetDownloadLink(&link);
      manager.SendReplayChunk(0, 0);
      EXPECT_EQ(link.answers, 1u) << "a kept recording is served";
      manager.SetDownloadLink(nullptr);
    }
  }
  upload->SetInt(0);
}

TEST_F(LevelRoadServices, MapReloadDuringAReplayOnlyWarns) {
  ReplayManager manager;
  ServicesApp app;
  app.LoadLevel(LevelRequest("levels/maps/arena", "", LevelLoadRequest::KIND_SINGLE));
  app.UseReplays(&manager);
  manager.StartPlay();
  s_steps.clear();
  LogLines log;
  app.ReloadLevel();
  EXPECT_TRUE(log.Has("Cannot map_reload during replay playing", LOG_WARNING));
  EXPECT_TRUE(s_steps.empty());
  app.UseReplays(nullptr);
  app.StopLevel(false);
}

// A reload asks the network which side it is on: a running server reloads as host and tells its clients.
TEST_F(LevelRoadServices, AReloadOfARunningServerIsAHostLoad) {
  RecordingNetwork network;
  network.server = true;
  ServicesApp app;
  app.LoadLevel(LevelRequest("levels/maps/arena", "Duel", LevelLoadRequest::KIND_HOST));
  s_steps.clear();
  app.ReloadLevel();
  EXPECT_EQ(s_steps,
            (std::vector<std::string>{"event 22", "StopLevel 1", "loading mode on", "send level load levels/maps/arena",
                                      "StartLevel levels/maps/arena", "loading mode off", "event 21"}));
  EXPECT_EQ(GameLogic::CurrentRequest().kind, LevelLoadRequest::KIND_HOST);
  app.StopLevel(false);
}

// ---- music and sound banks ----

struct MusicData {
  u32 type;
  bool hasEntry;
  LoadingMusicEntry entry;
};
MusicData s_music;
bool FindType(StringView, u32* type) {
  *type = s_music.type;
  return s_music.type != 99;
}
bool FindMusic(StringView, LoadingMusicEntry* entry) {
  *entry = s_music.entry;
  return s_music.hasEntry;
}

TEST_F(LevelRoadServices, TheLoadingMusicFollowsTheGameplaysDefinition) {
  RecordingMusic music;
  RulesHooks().findGameplayType = &FindType;
  RulesHooks().findLoadingMusic = &FindMusic;
  ServicesApp app;
  LevelLoadRequest hangar = LevelRequest("levels/maps/hangar", "", LevelLoadRequest::KIND_SINGLE);
  hangar.extra.SetBool("is_hangar", true);
  struct Case {
    const char* name;
    const char* path;
    u32 type;  // 99: no definition
    bool hasEntry;
    bool hasPlaylist;
    const char* playlist;
    bool dynamic;
    bool afterHangar;
    std::vector<std::string> calls;
  } cases[] = {
      {"playlist", "levels/maps/arena", 3, true, true, "BattleLoad", false, false, {"play BattleLoad 0"}},
      {"empty playlist", "levels/maps/arena", 3, true, true, "", false, false, {"fade to stop 3"}},
      {"dynamic", "levels/maps/arena", 3, true, true, "BattleLoad", true, false, {"play BattleLoad 0", "play mode 0"}},
      {"no playlist, dynamic", "levels/maps/arena", 3, true, false, "", true, false, {"play mode 0"}},
      {"no entry after a hangar", "levels/maps/arena", 3, false, false, "", false, true, {"play LoadingMusic 0"}},
      {"no entry after a battle", "levels/maps/arena", 3, false, false, "", false, false, {}},
      {"mode 0", "levels/maps/arena", 0, true, true, "BattleLoad", false, false, {}},
      {"no definition", "levels/maps/arena", 99, true, true, "BattleLoad", false, false, {}},
      {"main menu", "levels/maps/mainmenu", 3, true, true, "BattleLoad", false, false, {}},
      {"hangar", "levels/maps/hangar", 3, true, true, "BattleLoad", false, false, {}},
  };
  for (const Case& c : cases) {
    app.LoadLevel(c.afterHangar ? hangar : LevelRequest("levels/maps/arena", "Duel", LevelLoadRequest::KIND_SINGLE));
    s_music = MusicData{c.type, c.hasEntry, LoadingMusicEntry{c.hasPlaylist, c.playlist, c.dynamic}};
    LevelLoadRequest r = LevelRequest(c.path, "Duel", LevelLoadRequest::KIND_SINGLE);
    if (std::string(c.path) == "levels/maps/hangar") r.extra.SetBool("is_hangar", true);
    s_steps.clear();
    app.LoadLevel(r);
    ASSERT_EQ(s_steps.front(), "event 22") << c.name;
    std::vector<std::string> music(s_steps.begin() + 1, s_steps.end());
    // The loading music comes before the old level stops; the level start ends the battle music.
    std::vector<std::string> expected = c.calls;
    expected.push_back("StopLevel 0");
    expected.push_back("StartLevel " + std::string(c.path));
    expected.push_back("battle music fade 2");
    expected.push_back("event 21");
    EXPECT_EQ(music, expected) << c.name;
  }
  app.StopLevel(false);
}

// The program's own hooks read the designers' table: a battle's loading playlist plays.
TEST_F(LevelRoadServices, TheGameplayDefinitionsTablePlaysABattlesLoadingMusic) {
  ASSERT_TRUE(ScriptSystem::Create());
  ASSERT_TRUE(ScriptSystem::Get()->RunScriptChunk(
      "GameplayDef = { Duel = { gamemode = 'TeamPvp', loading_playlist = 'BattleLoad', dynamic_play_mode = true } }",
      StringView("defs"), true));
  InstallGameplayDefHooks();
  RecordingMusic music;
  ServicesApp app;
  app.LoadLevel(LevelRequest("levels/maps/arena", "Duel", LevelLoadRequest::KIND_SINGLE));
  EXPECT_EQ(s_steps, (std::vector<std::string>{"event 22", "play BattleLoad 0", "play mode 0", "StopLevel 0",
                                               "StartLevel levels/maps/arena", "battle music fade 2", "event 21"}));
  app.StopLevel(false);
  RemoveGameplayDefHooks();
  ScriptSystem::Shutdown();
}

TEST_F(LevelRoadServices, EventSixteenStopsTheMusicBeforeTheLevel) {
  RecordingMusic music;
  ServicesApp app;
  app.LoadLevel(LevelRequest("levels/maps/arena", "", LevelLoadRequest::KIND_SINGLE));
  s_steps.clear();
  app.OnEvent(Event(EVENT_LEVEL_STOP));
  EXPECT_EQ(s_steps, (std::vector<std::string>{"music stop", "StopLevel 0"}));
}

// The main menu's banks are waited for once; the rest are asked for before the first other level,
// once, and waited for by every other level. A level stop quiets group 0.
TEST_F(LevelRoadServices, SoundBanksAreWaitedForOnceAndTheRestAskedForOnce) {
  BankSound sound;
  ServicesApp app;
  app.LoadLevel(LevelRequest("levels/maps/mainmenu", "", LevelLoadRequest::KIND_SINGLE));
  EXPECT_EQ(sound.pollsLeft[SoundSystem::BANKS_MAIN_MENU], 0u) << "polled until loaded";
  EXPECT_FALSE(sound.restRequested) << "the main menu needs only its own banks";
  EXPECT_EQ(s_steps, (std::vector<std::string>{"event 22", "StopLevel 0", "stop sound group 0", "sound update 10",
                                               "reset bus statistics", "StartLevel levels/maps/mainmenu", "event 21"}));
  LogLines log;
  for (int i = 0; i < 2; ++i) {
    s_steps.clear();
    app.LoadLevel(LevelRequest("levels/maps/arena", "", LevelLoadRequest::KIND_SINGLE));
    EXPECT_EQ(s_steps[1], i == 0 ? "request banks 1" : "StopLevel 0") << i;
  }
  EXPECT_EQ(log.Count("Load bank: the rest of them"), 1u);
  EXPECT_EQ(sound.pollsLeft[SoundSystem::BANKS_REST], 0u);
  // Sound switched off: a level stop leaves it alone.
  sound.enabled = false;
  s_steps.clear();
  app.StopLevel(false);
  EXPECT_EQ(s_steps, (std::vector<std::string>{"StopLevel 0"}));
}

// ---- game UI and photo mode ----

struct LoadingUi final : GameUi {
  mutable u32 pollsLeft = 3;
  LoadingUi() { GameUi::Set(this); }
  ~LoadingUi() override { GameUi::Set(nullptr); }
  void SetLevelActive(bool) override {}
  void OnResetLevelBegin(bool) override {}
  void OnDefsReloaded() override {}
  void OnViewedPlayerChanged() override {}
  bool TakeCycleViewedPlayer(bool) override { return false; }
  void OnLevelLoaded(const LevelLoadRequest& r) override {
    s_steps.push_back(std::string("ui loaded ") + r.mapPath.c_str());
  }
  bool IsReady() const override {
    if (pollsLeft == 0) return true;
    --pollsLeft;
    s_steps.push_back("ui not ready");
    return false;
  }
};

// The UI hears of the map once it is loaded, and the level starts only once the UI is ready.
TEST_F(LevelRoadServices, TheLevelWaitsForTheGameUi) {
  LoadingUi ui;
  ServicesApp app;
  app.LoadLevel(LevelRequest("levels/maps/arena", "", LevelLoadRequest::KIND_SINGLE));
  EXPECT_EQ(s_steps, (std::vector<std::string>{"event 22", "StopLevel 0", "StartLevel levels/maps/arena",
                                               "ui loaded levels/maps/arena", "ui not ready", "ui not ready",
                                               "ui not ready", "event 21"}));
  app.StopLevel(false);
}

struct RecordingPhotoMode final : PhotoMode {
  RecordingPhotoMode() { PhotoMode::Set(this); }
  ~RecordingPhotoMode() override { PhotoMode::Set(nullptr); }
  void SetPermission(bool allowed, u32 mask) override {
    s_steps.push_back("photo " + std::to_string(allowed) + " " + std::to_string(mask));
  }
};
u32 s_modeState = 0;
bool ModeState(u32* state) {
  *state = s_modeState;
  return s_modeState != 0;
}

// Photo mode is off while a level loads; it is allowed in hangars, in test scenes without a gameplay,
// and in a battle whose mode rules are in state 6. A single game may capture every type (15), others 7.
TEST_F(LevelRoadServices, PhotoModeIsClosedForTheLoadAndAllowedByTheLevel) {
  RecordingPhotoMode photo;
  RulesHooks().modeRulesState = &ModeState;
  ServicesApp app;
  struct Case {
    const char* path;
    const char* gameplay;
    bool hangar;
    u32 modeState;  // 0: no mode rules
    i32 kind;
    const char* permission;
  } cases[] = {
      {"levels/maps/hangar", "", true, 0, LevelLoadRequest::KIND_SINGLE, "photo 1 15"},
      {"levels/maps/arena", "", false, 0, LevelLoadRequest::KIND_SINGLE, "photo 1 15"},
      {"levels/maps/mainmenu", "", false, 0, LevelLoadRequest::KIND_SINGLE, "photo 0 15"},
      {"levels/maps/arena", "Duel", false, 0, LevelLoadRequest::KIND_CLIENT, "photo 0 7"},
      {"levels/maps/arena", "Duel", false, 5, LevelLoadRequest::KIND_CLIENT, "photo 0 7"},
      {"levels/maps/arena", "Duel", false, 6, LevelLoadRequest::KIND_CLIENT, "photo 1 7"},
  };
  for (const Case& c : cases) {
    s_modeState = c.modeState;
    LevelLoadRequest r = LevelRequest(c.path, c.gameplay, c.kind);
    if (c.hangar) r.extra.SetBool("is_hangar", true);
    s_steps.clear();
    app.LoadLevel(r);
    EXPECT_EQ(s_steps, (std::vector<std::string>{"event 22", "photo 0 0", "StopLevel 0",
                                                 std::string("StartLevel ") + c.path, "event 21", c.permission}))
        << c.path << " " << c.gameplay << " " << c.modeState;
  }
  app.StopLevel(false);
}

// ---- cinematics and the combat log ----

TEST_F(LevelRoadServices, CinematicsAndTheCombatLogAreResetAroundTheLevelStart) {
  CinematicManager* cinematics = CinematicManager::Get();
  CinematicNetState* net = CinematicNetState::Get();
  CarMovementRecorder* recorder = CarMovementRecorder::Get();
  ASSERT_TRUE(cinematics && net && recorder) << "the world systems made them";
  ASSERT_TRUE(CameraAnimations::Exists()) << "the world systems made the camera-animation list";
  CameraAnimations& animations = *CameraAnimations::Get();
  Gameplay().combatLogLevelStart = [](u32, const char*, const char*) { s_steps.push_back("combat log"); };
  // A cinematic the level starts while it loads (the level stop before ended any earlier one).
  struct CinematicApp : ServicesApp {
    bool play = false;
    void StartLevel(const LevelLoadRequest& r) override {
      ServicesApp::StartLevel(r);
      if (play) CinematicManager::Get()->Play(SharedString("outro"));
    }
  } app;
  ProgramKind = PROGRAM_KIND_CLIENT;
  cinematics->SetLevelStartFlag();
  net->Cinematic() = SharedString("intro");
  Platform::InitUserPaths();  // the user folder's file is only read once start-up has found it
  animations.LoadFile("stale.xml", CameraAnimations::SOURCE_USER);
  app.LoadLevel(LevelRequest("levels/maps/arena", "", LevelLoadRequest::KIND_SINGLE));
  EXPECT_EQ(s_steps, (std::vector<std::string>{"event 22", "StopLevel 0", "StartLevel levels/maps/arena", "combat log",
                                               "event 21"}));
  EXPECT_TRUE(cinematics->LevelStartedFlag()) << "a client outside a cinematic";
  EXPECT_FALSE(cinematics->LevelStartFlag());
  EXPECT_TRUE(net->Cinematic().Empty()) << "the network cinematic state starts over";
  // The list is read again from its three sources, in order: the level's folder, the game data, the
  // user folder.
  ASSERT_EQ(animations.Files().Size(), 3u);
  const FilePath userFile = PathJoin(Platform_GetGameUserDir().View(), "camera-animations.xml");
  const struct {
    const char* path;
    CameraAnimations::Source source;
  } files[] = {{"levels/maps/arena/camera-animations.xml", CameraAnimations::SOURCE_DATA_ROOT},
               {"gamedata/camera-animations.xml", CameraAnimations::SOURCE_GAME_DATA},
               {userFile.c_str(), CameraAnimations::SOURCE_USER}};
  for (u32 i = 0; i < 3; ++i) {
    EXPECT_STREQ(animations.Files()[i].path.c_str(), files[i].path) << i;
    EXPECT_EQ(animations.Files()[i].source, files[i].source) << i;
  }
  // Records the movement recorder has not written yet hold the level's assets back.
  recorder->Records().PushBack(7);
  EXPECT_FALSE(app.LevelAssetsReady());
  recorder->Records().Clear();
  EXPECT_TRUE(app.LevelAssetsReady());

  // The state flag only on a client outside a playing cinematic (state 1 counts as outside); camera
  // animations only when enabled.
  struct Case {
    u32 program;
    bool current;
    u32 state;
    bool flag;
  } cases[] = {{PROGRAM_KIND_CLIENT, true, 1, true},
               {PROGRAM_KIND_CLIENT, true, 2, false},
               {PROGRAM_KIND_DEDICATED_SERVER, false, 0, false}};
  animations.SetEnabled(false);
  animations.Clear();
  for (const Case& c : cases) {
    ProgramKind = c.program;
    // A new manager: its started flag shows whether this start set it.
    CinematicManager::Destroy();
    cinematics = &CinematicManager::Create(nullptr);
    app.play = c.current;
    cinematics->SetState(c.state);
    cinematics->SetLevelStartFlag();
    app.LoadLevel(LevelRequest("levels/maps/arena", "", LevelLoadRequest::KIND_SINGLE));
    EXPECT_EQ(cinematics->LevelStartedFlag(), c.flag) << c.state;
    EXPECT_FALSE(cinematics->LevelStartFlag()) << c.state;
    EXPECT_TRUE(animations.Files().Empty()) << c.state;
  }
  app.StopLevel(false);
  animations.SetEnabled(true);
  Gameplay().combatLogLevelStart = nullptr;
}

// The car camera starts the level from its start state, before the level becomes active.
TEST_F(LevelRoadServices, TheCarCameraIsResetBeforeTheLevelIsActive) {
  struct CarCamera final : CameraController {
    bool HoldsView() const override { return false; }
    const Camera* OwnCamera() const override { return nullptr; }
    void Reset() override {
      s_steps.push_back(GameLogic::LevelActive() ? "car camera reset, level active" : "car camera reset");
    }
  } car;
  CameraControllers::SetCarCamera(&car);
  RecordingMusic music;
  ServicesApp app;
  app.LoadLevel(LevelRequest("levels/maps/arena", "", LevelLoadRequest::KIND_SINGLE));
  CameraControllers::SetCarCamera(nullptr);
  EXPECT_EQ(s_steps, (std::vector<std::string>{"event 22", "StopLevel 0", "StartLevel levels/maps/arena",
                                               "battle music fade 2", "car camera reset", "event 21"}));
  app.StopLevel(false);
}

// ---- first hangar ----

TEST_F(LevelRoadServices, TheFirstHangarAfterTheLogInIsTimedOnce) {
  ServicesApp app;
  LevelLoadRequest hangar = LevelRequest("levels/maps/hangar", "", LevelLoadRequest::KIND_SINGLE);
  hangar.extra.SetBool("is_hangar", true);
  app.LoadLevel(hangar);
  EXPECT_EQ(app.FirstHangarStart(), 0.0f) << "not after the log-in";
  EXPECT_EQ(app.FirstHangarEnd(), 0.0);
  hangar.extra.SetBool("after_login", true);
  app.LoadLevel(hangar);
  const f32 start = app.FirstHangarStart();
  const f64 end = app.FirstHangarEnd();
  EXPECT_GT(start, 0.0f);
  EXPECT_GE(end, static_cast<f64>(start) - 1e-3);
  EXPECT_EQ(app.FirstHangarLevel(), NameTable::Intern(StringView("hangar")));
  app.LoadLevel(hangar);
  EXPECT_EQ(app.FirstHangarStart(), start) << "only the first";
  EXPECT_EQ(app.FirstHangarEnd(), end);
  app.StopLevel(false);
}

// A hangar's start sets its greeter up (here a name that no entity has, which is told), a stop forgets it,
// and a level that is no hangar has none.
TEST_F(LevelRoadServices, AHangarsStartSetsUpItsGreeter) {
  ServicesApp app;
  LevelLoadRequest hangar = LevelRequest("levels/maps/hangar", "", LevelLoadRequest::KIND_SINGLE);
  hangar.extra.SetBool("is_hangar", true);
  ASSERT_TRUE(hangar_greeterName.SetString(StringView("mechanic")));
  {
    LogLines log;
    app.LoadLevel(hangar);
    EXPECT_TRUE(HangarVisitors::Current().InHangar());
    EXPECT_TRUE(log.Has("Can't find greetener entity 'mechanic'", LOG_ERROR));
  }
  app.StopLevel(false);
  EXPECT_FALSE(HangarVisitors::Current().InHangar());
  {
    LogLines log;
    app.LoadLevel(LevelRequest("levels/maps/arena", "Duel", LevelLoadRequest::KIND_SINGLE));
    EXPECT_FALSE(HangarVisitors::Current().InHangar());
    EXPECT_FALSE(log.Has("greetener", LOG_ERROR));
  }
  app.StopLevel(false);
  hangar_greeterName.SetString(StringView(""));
}

// ---- the UI: its video, the draw switch and the screen fade ----

struct RecordingVideo final : VideoPlayer {
  bool started = false;
  RecordingVideo() { UI::SetVideoPlayer(this); }
  ~RecordingVideo() override { UI::SetVideoPlayer(nullptr); }
  bool IsStarted() const override { return started; }
  void Stop() override {
    s_steps.push_back("video stop");
    started = false;
  }
};

// A video the UI plays ends before a load, a stop and a reload do anything else.
TEST_F(LevelRoadServices, AVideoThatPlaysIsStoppedFirstByEveryLoadStopAndReload) {
  RecordingVideo video;
  ServicesApp app;
  video.started = true;
  app.LoadLevel(LevelRequest("levels/maps/arena", "", LevelLoadRequest::KIND_SINGLE));
  EXPECT_EQ(s_steps, (std::vector<std::string>{"video stop", "event 22", "StopLevel 0", "StartLevel levels/maps/arena",
                                               "event 21"}))
      << "the load's own stop finds nothing playing";
  video.started = true;
  s_steps.clear();
  app.ReloadLevel();
  EXPECT_EQ(s_steps, (std::vector<std::string>{"video stop", "event 22", "StopLevel 1", "StartLevel levels/maps/arena",
                                               "event 21"}));
  video.started = true;
  s_steps.clear();
  app.StopLevel(false);
  EXPECT_EQ(s_steps, (std::vector<std::string>{"StopLevel 0", "video stop"}));
}

// The hide-interface toggle's hidden UI comes back when a level loads, through the console.
TEST_F(LevelRoadServices, AnInterfaceHiddenByItsToggleIsShownAgainByTheNextLoad) {
  CVar* draw = CVar::Find(StringView("ui_draw"));
  ASSERT_NE(draw, nullptr);
  struct DrawAtBegin : IEventListener {
    CVar* draw;
    i32 seen = -1;
    void OnEvent(const Event&) override { seen = draw->Int(); }
  } atBegin;
  atBegin.draw = draw;
  EventDispatcher::Instance().Subscribe(&atBegin, EVENT_LEVEL_LOAD_BEGIN);
  ServicesApp app;
  draw->SetInt(0);
  draw->ClearFlags(CVAR_MODIFIED);
  app.LoadLevel(LevelRequest("levels/maps/arena", "", LevelLoadRequest::KIND_SINGLE));
  EXPECT_EQ(atBegin.seen, 0) << "shown after event 22";
  EXPECT_EQ(draw->Int(), 1);
  EXPECT_TRUE(draw->HasFlag(CVAR_MODIFIED)) << "set through the console's change handling";
  EventDispatcher::Instance().Unsubscribe(&atBegin);
  app.StopLevel(false);
  draw->ResetToDefault();
}

// A client outside a cinematic starts with the level's own lights (group 1) unless a debriefing
// presentation keeps its group; every level start closes the screen fade at once.
TEST_F(LevelRoadServices, TheLevelStartShowsTheLevelsLightsAndClosesTheScreenFade) {
  CinematicManager* cinematics = CinematicManager::Get();
  ASSERT_NE(cinematics, nullptr);
  ServicesApp app;
  struct Case {
    u32 program;
    bool presentationKeeps;
    u32 layer;
  } cases[] = {
      {PROGRAM_KIND_CLIENT, false, 1}, {PROGRAM_KIND_CLIENT, true, 2}, {PROGRAM_KIND_DEDICATED_SERVER, false, 2}};
  for (const Case& c : cases) {
    ProgramKind = c.program;
    cinematics->SetPresentationKeepsLights(c.presentationKeeps);
    LightEntity::SetActiveLightLayer(2);
    UI::FadeScreen(0xFF000000u, 0.0f, FadeWnd::TIME_UI);
    app.LoadLevel(LevelRequest("levels/maps/arena", "", LevelLoadRequest::KIND_SINGLE));
    EXPECT_EQ(LightEntity::ActiveLightLayer(), c.layer) << c.program << c.presentationKeeps;
    ASSERT_NE(UI::GetFadeWindow(), nullptr);
    EXPECT_FALSE(UI::GetFadeWindow()->IsVisible()) << c.program << c.presentationKeeps;
    EXPECT_EQ(UI::GetFadeWindow()->Color(), 0u);
  }
  cinematics->SetPresentationKeepsLights(false);
  LightEntity::SetActiveLightLayer(1);
  UI::ShutdownFade();
  app.StopLevel(false);
}

// ---- preloaded particle effects ----

struct PreloadingLibrary final : particletest::FakeParticles {
  mutable u32 pollsLeft = 3;
  explicit PreloadingLibrary(bool world) : FakeParticles(false, world) {}
  bool ArePreloadedEffectsReady() const override {
    if (pollsLeft == 0) return true;
    --pollsLeft;
    s_steps.push_back("effects not ready");
    return false;
  }
};

// Outside the main menu the level waits for the preloaded effects before the old level stops; a
// library that preloads nothing leaves the wait to the entities' effect caches (empty here).
TEST_F(LevelRoadServices, ALevelOtherThanTheMainMenuWaitsForThePreloadedEffects) {
  ServicesApp app;
  {
    PreloadingLibrary library(true);
    app.LoadLevel(LevelRequest("levels/maps/mainmenu", "", LevelLoadRequest::KIND_SINGLE));
    EXPECT_EQ(std::count(s_steps.begin(), s_steps.end(), "effects not ready"), 0) << "the main menu skips it";
    s_steps.clear();
    app.LoadLevel(LevelRequest("levels/maps/arena", "", LevelLoadRequest::KIND_SINGLE));
    EXPECT_EQ(s_steps,
              (std::vector<std::string>{"event 22", "effects not ready", "effects not ready", "effects not ready",
                                        "StopLevel 0", "StartLevel levels/maps/arena", "event 21"}));
  }
  PreloadingLibrary quiet(false);
  s_steps.clear();
  app.LoadLevel(LevelRequest("levels/maps/arena", "", LevelLoadRequest::KIND_SINGLE));
  EXPECT_EQ(std::count(s_steps.begin(), s_steps.end(), "effects not ready"), 0);
  app.StopLevel(false);
}

// ---- the client's active blueprint ----

struct BlueprintSource {
  bool fail = false;
  BlueprintSlotRef active{USER_BLUEPRINTS_SAVED, 0};
  static BlueprintSlotRef Active(void* user) { return static_cast<BlueprintSource*>(user)->active; }
  static ResultFuture Download(void* user, const BlueprintSlotRef& slot) {
    s_steps.push_back("download " + std::to_string(slot.containerType) + " " + std::to_string(slot.index));
    if (static_cast<BlueprintSource*>(user)->fail) return MakeFailedFuture<DictValue>(ErrorCode::SO_NOT_FOUND);
    return MakeReadyResultFuture(ErrorCode::OK, DictValue());
  }
};

// Before the old level stops, a client loads its active design outside the main menu; with a garage
// editor open the preserved design is let go when it is not to be kept.
TEST_F(LevelRoadServices, TheClientLoadsItsActiveBlueprintBeforeTheOldLevelStops) {
  // The game's start makes the cache; here the game logic alone runs.
  UserBlueprintCache::Create();
  ASSERT_NE(CarDesignManager::Get(), nullptr) << "the world systems made it";
  BlueprintSource source;
  UserBlueprintCache::SetSource({&source, &BlueprintSource::Active, &BlueprintSource::Download});
  ServicesApp app;
  struct Case {
    const char* name;
    u32 program;
    const char* path;
    bool editor;
    i32 keep;
    BlueprintSlotRef active;
    bool fail;
    std::vector<std::string> before;  // steps between event 22 and the stop
    bool preservedKept;
  } cases[] = {
      {"battle", PROGRAM_KIND_CLIENT, "levels/maps/arena", false, 1, {0, 3}, false, {"download 0 3"}, true},
      {"main menu", PROGRAM_KIND_CLIENT, "levels/maps/mainmenu", false, 1, {0, 3}, false, {}, true},
      {"not a client", PROGRAM_KIND_DEDICATED_SERVER, "levels/maps/arena", false, 1, {0, 3}, false, {}, true},
      {"editor, keep off", PROGRAM_KIND_CLIENT, "levels/maps/arena", true, 0, {0, 3}, false, {"download 0 3"}, false},
      {"editor, not in the cache",
       PROGRAM_KIND_CLIENT,
       "levels/maps/arena",
       true,
       1,
       {0, 3},
       false,
       {"download 0 3"},
       true},
      {"editor, temporary", PROGRAM_KIND_CLIENT, "levels/maps/arena", true, 1, {2, 1}, false, {}, true},
      {"download fails", PROGRAM_KIND_CLIENT, "levels/maps/arena", false, 1, {0, 3}, true, {"download 0 3"}, true},
  };
  for (const Case& c : cases) {
    // A fresh cache: nothing in memory, the active slot asked again.
    UserBlueprintCache::Destroy();
    UserBlueprintCache::Create();
    ProgramKind = c.program;
    CarEditor::SetPresent(c.editor);
    cl_keepUserCarDesignModelsLoaded.SetInt(c.keep);
    source.active = c.active;
    source.fail = c.fail;
    CarDesignManager::Get()->PreservedAssets().PushBack(SharedString("models/cars/cabin"));
    s_steps.clear();
    LogLines log;
    app.LoadLevel(LevelRequest(c.path, "", LevelLoadRequest::KIND_SINGLE));
    std::vector<std::string> expected{"event 22"};
    expected.insert(expected.end(), c.before.begin(), c.before.end());
    expected.push_back("StopLevel 0");
    expected.push_back(std::string("StartLevel ") + c.path);
    expected.push_back("event 21");
    EXPECT_EQ(s_steps, expected) << c.name;
    EXPECT_EQ(CarDesignManager::Get()->PreservedAssets().Empty(), !c.preservedKept) << c.name;
    EXPECT_EQ(log.Has("LoadLevel: the active blueprint could not be loaded (SO_NOT_FOUND)", LOG_WARNING), c.fail)
        << c.name;
    CarDesignManager::Get()->ClearPreserved();
  }
  // A loaded active design needs no second download; with the editor open it is fetched from memory.
  CarEditor::SetPresent(true);
  source.fail = false;
  s_steps.clear();
  app.LoadLevel(LevelRequest("levels/maps/arena", "", LevelLoadRequest::KIND_SINGLE));
  EXPECT_EQ(std::count(s_steps.begin(), s_steps.end(), "download 0 3"), 1);
  s_steps.clear();
  app.LoadLevel(LevelRequest("levels/maps/arena", "", LevelLoadRequest::KIND_SINGLE));
  EXPECT_EQ(std::count(s_steps.begin(), s_steps.end(), "download 0 3"), 0);
  CarEditor::SetPresent(false);
  cl_keepUserCarDesignModelsLoaded.ResetToDefault();
  UserBlueprintCache::SetSource({});
  UserBlueprintCache::Destroy();
  app.StopLevel(false);
}

// A model manager whose one model the test sets loading or loaded; it counts the unloads asked of it.
struct CountingModels final : ModelManager {
  int unloads = 0;
  RenderModel model;
  CountingModels() { ModelManager::Set(this); }
  ~CountingModels() override { ModelManager::Set(nullptr); }
  RenderModel* GetModel(u32, bool) override { return &model; }
  void LoadSkin(RenderModel*, u32, bool, u32) override {}
  void AddRef(RenderModel*) override {}
  void Release(RenderModel*) override {}
  RenderModel* Fallback() override { return &model; }
  void UnloadUnreferenced() override { ++unloads; }
};

// The players' preloaded designs hold the level's start until they are ready.
TEST_F(LevelRoadServices, ThePlayersPreloadedDesignsHoldTheLevelsAssetsBack) {
  CountingModels models;
  models.model.state = RENDER_MODEL_LOADING;
  ServicesApp app;
  ASSERT_TRUE(app.LevelAssetsReady());
  PreservedAssetSet set;
  set.models.push_back(NameTable::Intern(StringView("models/cars/cabin")));
  CarDesignManager::Get()->PreloadHolder(7).Add(set, 2, 2, 0);
  EXPECT_FALSE(app.LevelAssetsReady()) << "slot 7's model still loads";
  models.model.state = RENDER_MODEL_LOADED;
  EXPECT_TRUE(app.LevelAssetsReady());
  CarDesignManager::Get()->PreloadHolder(7).Clear();
}

// ---- what a level stop lets go of ----

struct CountingTextures final : TextureManager {
  int releases = 0;
  CountingTextures() { TextureManager::Set(this); }
  ~CountingTextures() override { TextureManager::Set(nullptr); }
  RenderTexture* Request(u32) override { return nullptr; }
  bool IsLoaded(const RenderTexture*) const override { return true; }
  u32 BindingIndex(const RenderTexture*) const override { return 0; }
  void Release(RenderTexture*) override {}
  void ReleaseUnreferenced() override { ++releases; }
};
struct CountingLibrary final : particletest::FakeParticles {
  int unloads = 0;
  void UnloadUnused() override { ++unloads; }
};

// Unless the resources are kept, a stop after a completed load lets go of the level's unused
// resources; the renderer's pending work, its frame resources and the device's cached objects go
// at every stop.
TEST_F(LevelRoadServices, AStopWithoutKeptResourcesLetsGoOfTheLevelsResources) {
  Renderer* renderer = Renderer::Create();
  RenderDevice* device = RenderDevice::Create(RenderDeviceCaps(), GraphicsAdapterRecord());
  CountingModels models;
  CountingTextures textures;
  CountingLibrary library;
  ParticleLibraryList::Add(&library);
  struct Case {
    bool load;  // a completed load before the stop
    bool keep;
    bool released;
  } cases[] = {{false, false, false}, {true, true, false}, {true, false, true}};
  for (const Case& c : cases) {
    ServicesApp app;
    if (c.load) app.LoadLevel(LevelRequest("levels/maps/arena", "", LevelLoadRequest::KIND_SINGLE));
    models.unloads = textures.releases = library.unloads = 0;
    StreamingAtlasedAsset* icon = SceneRendererAtlasStorage().Acquire(StringView("ui/icons/level_icon"));
    SceneRendererAtlasStorage().Release(icon);
    BillboardDepthRegistry::Get().Release(BillboardDepthRegistry::Get().Acquire(NameTable::Intern(StringView("pine"))));
    static bool s_deferredRan;
    s_deferredRan = false;
    renderer->DeferRelease([](void*) { s_deferredRan = true; }, nullptr);
    const u32 flushes = renderer->Flushes(), frames = renderer->FrameResourceReleases(), drops = device->CacheDrops();
    app.StopLevel(c.keep);
    EXPECT_EQ(SceneRendererAtlasStorage().RecordCount(), c.released ? 0u : 1u) << c.load << c.keep;
    EXPECT_EQ(BillboardDepthRegistry::Get().RecordCount(), c.released ? 0u : 1u) << c.load << c.keep;
    EXPECT_EQ(library.unloads, c.released ? 1 : 0) << c.load << c.keep;
    EXPECT_EQ(models.unloads, c.released ? 1 : 0) << c.load << c.keep;
    EXPECT_EQ(textures.releases, c.released ? 1 : 0) << c.load << c.keep;
    EXPECT_TRUE(s_deferredRan);
    EXPECT_EQ(renderer->Flushes(), flushes + 1);
    EXPECT_EQ(renderer->FrameResourceReleases(), frames + 1);
    EXPECT_EQ(device->CacheDrops(), drops + 1);
  }
  SceneRendererAtlasStorage().ReleaseUnreferenced();
  BillboardDepthRegistry::Get().ReleaseUnused(true);
  ParticleLibraryList::Remove(&library);
  RenderDevice::Destroy();
  Renderer::Destroy();
}
}  // namespace
}  // namespace Game_App_LevelRoadServices_test
