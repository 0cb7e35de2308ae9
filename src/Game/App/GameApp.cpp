// Sections: [game layer] construction, events, stages, frame; [client] stages and frame; the
// configuration files are in GameConfig.cpp and the log set-up in GameLogs.cpp.
#include "Game/App/GameApp.h"

#include "Engine/Entity/ModelFiles.h"
#include "Game/GameEntity/ModelAnimation.h"
#include "Net/LanLocator.h"
#include "Game/App/BattleRun.h"

#include "Core/Events/Event.h"

#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/CommandLine.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/Crash/CrashHandler.h"
#include "Core/Events/QuitState.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/GameIdentity.h"
#include "Core/Localize/Localize.h"
#include "Core/Logging/LoggingConfig.h"
#include "Core/Logging/LoggingSystem.h"
#include "Core/Platform/Platform.h"
#include "Core/Platform/SystemInfo.h"
#include "Core/FileSystem/UserFolders.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Threading/TaskGraph.h"
#include "Core/Threading/ThreadRecord.h"
#include "Core/Threading/WorkerPool.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Time/Timer.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Physics/LandscapeCollision.h"
#include "Engine/Physics/Physics.h"
#include "Engine/Renderer/DecalPresets.h"
#include "Engine/Renderer/LightPresets.h"
#include "Engine/Sound/MusicManager.h"
#include "Engine/Sound/PlaylistMusic.h"
#include "Game/Car/CarDebug.h"
#include "Game/Entity/GameModuleConsole.h"
#include "Game/Control/CameraMoves.h"
#include "Game/App/ScoreOverlayPass.h"
#include "Game/App/CameraFrame.h"
#include "Game/Gameplay/Rules/GameplayRules.h"
#include "Engine/UI/ImGui.h"
#include "Game/Window/InputSession.h"
#include "Game/App/AppDebugDraw.h"
#include "Engine/Renderer/DebugDrawQueue.h"
#include "Engine/Renderer/MainView.h"
#include "Game/App/AppServices.h"
#include "Game/App/DevWindowImGui.h"
#include "Game/App/ScreenshotWindowState.h"
#include "Game/Config/GameModuleVariables.h"
#include "Game/App/GameCvars.h"
#include "Game/App/EntityDefs.h"
#include "Game/App/GameLogic.h"
#include "Game/App/DefinitionLookupsSetup.h"
#include "Game/Gameplay/Rules/GameplayDefHooks.h"
#include "Game/Editor/Designs/CarDesignSystems.h"
#include "Game/WorldEntities/BlueprintService.h"
#include "Game/WorldEntities/Services/GameServicesLocator.h"
#include "Game/App/LevelAssets.h"
#include "Game/Gameplay/Rules/PlayerViews.h"
#include "Game/Input/InputRouting.h"
#include "Game/App/BehaviorEditorWindow.h"
#include "Game/App/DataChecks.h"
#include "Game/UI/GameUiStandIn.h"
#include "Game/App/ReplayHooks.h"
#include "Game/App/ReplayManager.h"
#include "Game/App/RoadCommands.h"
#include "Game/App/StorePlatform.h"
#include "Game/Config/StartupCommands.h"
#include "Game/Window/MainWindowHost.h"
#include "Net/NetStartup.h"
#include "Rend/RenderDevice.h"
#include "Core/Events/EventDispatcher.h"
#include "Net/StatsdClient.h"
#include "Net/Analytics.h"
#include "Game/App/GameNetworkLink.h"
#include "Game/Network/SnapshotManager.h"
#include "Game/Network/NetworkSystem.h"
#include "Game/App/FrameSteps.h"
#include "Engine/Sound/SoundSystem.h"
#include "Engine/App/UserConfig.h"
#include "Engine/App/PhotoMode.h"
#include "Engine/App/GpuWait.h"

GameAppBase* GameAppBase::s_instance = nullptr;
GameApp* GameApp::s_instance = nullptr;

namespace {

constexpr u32 kGameLayerEvents[] = {17, 15, 16, 11, 10, 13, 12, 31, 32, 33, 34};
constexpr u32 kClientEvents[] = {10, 11};

// Photo-mode session and capture variables: name and the value the session sets.
struct SessionValue {
  const char* name;
  const char* value;
};
constexpr SessionValue kPhotoSession[] = {
    {"cam_mode", "3"},          {"ui_draw", "0"}, {"MainView.DisableLods", "1"}, {"cl_performanceStats", "0"},
    {"g_showAreaEffects", "0"},
};
constexpr SessionValue kPhotoCapture[] = {
    {"MainView.Exposure.AdaptationSpeed", "0"},
    {"PostEffects.LensDistortion", "0"},
    {"MainView.MotionBlur", "0"},
    {"MainView.PostProcessing.Vignetting", "0"},
};

// The level runs in a networked game mode, or the network session is up.
bool InNetworkedGame() {
  return (GameLogic::IsInitialised() && GameLogic::IsNetworked()) || (GNetworkSystem && GNetworkSystem->IsActive());
}

void SaveAndSet(CVarRestoreList& list, const SessionValue& entry) {
  CVar* v = CVar::Find(entry.name);
  if (!v) return;
  list.Save(v);
  v->SetString(entry.value);
}

u64 s_processStartCounter = CoreTimer::ReadTicks();

// Where the camera of the selected mode stood when it was selected, and the frames it has moved since:
// a mode left after a while logs how far its camera went (a replay's viewer flying the replay camera).
Vec3 s_modeStartPosition;
u32 s_modeFrames = 0;

void LoadMainMenu(void* user) {
  (void)user;
  LevelLoadRequest request;
  request.mapPath = "levels/maps/mainmenu";
  PostLevelLoadEvent(request);
}

// Entities' debug views resolve to the main view's debug drawing.
DebugDrawView* ResolveMainViewDebugDraw(void* view) {
  GameAppBase* app = GameAppBase::Get();
  return app && view == &app->MainViewDebugDraw() ? &app->MainViewDebugDraw() : nullptr;
}

}  // namespace

// ==== [game layer] ====

GameAppBase::GameAppBase() {
  // The login report's times belong to this run of the application.
  LoginTiming::Reset();
  // Fixed-step runs advance the clocks by exactly 33.33 ms a frame, so the same frames give the same
  // times. From the start: the loading callback draws no frames in a fixed-step run, so the frame count
  // cannot depend on how long the start-up took (a slow start drew a loading frame after the
  // configuration's waits had been counted from).
  if (CommandLine::HasArg("-fixedStep")) g_FrameTimer.fixedStep = true;
  for (u32 type : kGameLayerEvents) EventDispatcher::Instance().Subscribe(this, type);
  CORE_CHECK(s_instance == nullptr);
  s_instance = this;
  DebugDrawView::InstallResolver(&ResolveMainViewDebugDraw);
}

GameAppBase::~GameAppBase() {
  // A level request posted to this application and never taken is not the next one's.
  DropPendingLevelRequest();
  m_visibility.Stop();
  CORE_CHECK(s_instance == this);
  DebugDrawView::InstallResolver(nullptr);
  s_instance = nullptr;
}

void GameAppBase::OnEvent(const Event& event) {
  const u32 type = event.Type();
  Application::OnEvent(event);
  switch (type) {
    // The last input came from the keyboard or the mouse.
    case EVENT_KEY_DOWN:
    case EVENT_KEY_UP:
    case EVENT_MOUSE_DOWN:
    case EVENT_MOUSE_UP:
    case EVENT_MOUSE_MOVE:
    case EVENT_MOUSE_WHEEL: Gamepads::Get().NoteKeyboardOrMouseInput(); break;
    // The platform layer numbers 10 and 11 as gamepad buttons: they are game input, not window events.
    case EVENT_GAMEPAD_DOWN:
    case EVENT_GAMEPAD_UP: OnGameInput(event); break;
    case EVENT_WINDOW_12:
    case EVENT_WINDOW_13: OnWindowEvent(event); break;
    case EVENT_LEVEL_LOAD: HandleLevelLoadEvent(); break;
    case EVENT_LEVEL_STOP:
      // The music goes at once, not with the level's release.
      if (MusicManager* music = MusicManager::Get()) music->Stop();
      OnStopLevelRequest(false);
      break;
    case EVENT_LEVEL_RELOAD: ReloadLevel(); break;
    case EVENT_PHOTO_SESSION_START:
      for (const SessionValue& v : kPhotoSession) SaveAndSet(m_photoList, v);
      // A networked game keeps its clock running.
      if (!InNetworkedGame()) SaveAndSet(m_photoList, SessionValue{"timer_sysPause", "1"});
      break;
    case EVENT_PHOTO_SESSION_END: m_photoList.Restore(); break;
    case EVENT_PHOTO_CAPTURE_START:
      for (const SessionValue& v : kPhotoCapture) SaveAndSet(m_captureList, v);
      CameraFrame::SetPhotoCapturing(true);
      break;
    case EVENT_PHOTO_CAPTURE_END:
      m_captureList.Restore();
      CameraFrame::SetPhotoCapturing(false);
      break;
    default: break;
  }
}

f64 SecondsSinceStartup() {
  return static_cast<f64>(CoreTimer::ReadTicks() - s_processStartCounter) * CoreTimer::MsPerTick() * 0.001;
}

i32 GameAppBase::MainLoop() {
  const f64 seconds = SecondsSinceStartup();
  m_startupSeconds = static_cast<f64>(static_cast<f32>(seconds));
  LoginTiming::SetGameLoadFinish(static_cast<f32>(seconds));
  CORE_LOG(LOG_INFO, "Start-up took %.3f s", m_startupSeconds);
  const u32 firstFrame = g_FrameTimer.frameCounter;
  const f64 firstGameTime = g_FrameTimer.gameTime;
  const i32 code = Application::MainLoop();
  CORE_LOG(LOG_INFO, "Main loop ended after %u frames (%.4f s of game time), exit code %d",
           g_FrameTimer.frameCounter - firstFrame, g_FrameTimer.gameTime - firstGameTime, code);
  return code;
}

bool GameAppBase::InitDatasources() {
  if (!FileSystem::MountList("datasources.txt") && !FileSystem::Mount("data")) {
    CORE_LOG(LOG_ERROR, "FileSystem::InitDatasources() failed: %s", "Data directory is absent.");
    const char* text = "FileSystem::InitDatasources() failed: 'datasources.txt' file and 'data' directory are absent.";
    CORE_LOG(LOG_FATAL, "%s", text);
    CrashHandler::Get().SetField("fatal", text);
    CORE_TRAP();
  }
  return true;
}

bool GameAppBase::InitScripts() {
  ScriptSystem* scripts = ScriptSystem::Get();
  if (!scripts) return true;
  if (!scripts->ExecFile("scripts/sys.lua")) {
    CORE_LOG(LOG_ERROR, "Failed execute scripts/sys.lua");
    return false;
  }
  return true;
}

bool GameAppBase::InitPlatformServices() {
  // Network start-up brings the socket service up with the HTTP client and the downloader's folder.
  m_networkStarted = Net::Init();
  if (!m_networkStarted) return false;
  // No store platform exists on this platform.
  ChooseLanguage();
  return true;
}

void GameAppBase::ChooseLanguage() {
  CVar* language = CVar::Find("cl_language");
  const char* configured = language ? language->GetString() : "";
  u32 id = Localize::FindLanguage(configured);
  if (id == kNoLanguage) id = SystemUiLanguage();
  Localize::SetLanguage(id, false);
  const CommandLineTokens& cmd = CommandLine::Get();
  for (u32 g = 0; g < cmd.GroupCount(); ++g) {
    const CommandLineGroup group = cmd.Group(g);
    if (group.count < 2 || !(cmd.GroupToken(group, 0) == StringView("-lang"))) continue;
    const StringView name = cmd.GroupToken(group, 1);
    const u32 wanted = Localize::FindLanguage(name);
    if (wanted != kNoLanguage)
      Localize::SetLanguage(wanted, false);
    else
      CORE_LOG(LOG_WARNING, "-lang %.*s: no such language, the language stays as it was", int(name.size()),
               name.data());
  }
  if (configured[0] == 0) {
    const u32 store = Localize::FindLanguage(StoreLanguageName());
    if (StoreLanguageName()[0] != 0 && store != kNoLanguage) Localize::SetLanguage(store, false);
  }
  Localize::LoadLanguage(0);
  if (Localize::CurrentLanguage != 0) Localize::LoadLanguage(Localize::CurrentLanguage);
  CORE_LOG(LOG_INFO, "Language: %s", language ? language->GetString() : "english");
}

void GameAppBase::RunLogoSlides(void (*completion)(void* user), void* user) {
  CVar* skip = CVar::Find("cl_skipStartupLogos");
  const i32 value = skip ? skip->Int() : 2;
  if (value == 1) {
    completion(user);
    return;
  }
  if (!CommandLine::HasArg("-skiplogos") && value == 2 && skip) skip->SetInt(1);
  // The slides need the UI toolkit and "gamedata/logo_slides.xml"; without them the menu loads at once.
  completion(user);
}

// The camera of the new `cam_mode` renders the main view from now on; a mode above 14 publishes none
// (the one before stays).
void GameAppBase::SelectCamera() {
  const i32 mode = GameCvarInt("cam_mode", 0);
  const u32 previous = m_cameraMode;
  m_cameraMode = mode < 0 ? 0xFFFFFFFFu : static_cast<u32>(mode);
  // What the mouse did in the old mode does not move the new one.
  GetAppServices().ClearCameraMouseMovement();
  const bool replaying = m_replays && m_replays->GetState() == ReplayManager::STATE_PLAYING;
  if (const Camera* left = CurrentCamera(); left && s_modeFrames > 0 && previous != m_cameraMode)
    CORE_LOG(LOG_INFO, "GameApp: camera mode %u left for mode %d after %u frames, %.1f m from where it began%s",
             previous, mode, s_modeFrames, (left->position - s_modeStartPosition).Length(),
             replaying ? " (replay playing)" : "");
  m_cameras.Select(m_cameraMode, previous, ReadCameraSettings(), replaying);
  s_modeFrames = 0;
  if (const Camera* selected = CurrentCamera()) s_modeStartPosition = selected->position;
}

// Read once at game start; a text that stops reading keeps the presets before the failing value.
void GameAppBase::LoadCameraPresets() {
  CVar* presets = CVar::Find("cam_presets");
  const char* text = presets ? presets->GetString() : nullptr;
  m_cameras.LoadPresets(StringView(text ? text : ""));
}

void GameAppBase::CopyInputState(const Gamepads& pads) {
  m_padValues = pads.FrameValues();
  m_padRaise = (pads.State().buttons >> PAD_RS) & 1u;
  m_padLower = (pads.State().buttons >> PAD_LS) & 1u;
}

bool GameAppBase::OnGameInput(const Event& event) {
  return CameraFrame::RouteGameInput(event, CurrentGameplayRules());
}

void GameAppBase::OnCameraWheel(i32 delta) {
  CVar* scale = CVar::Find("cam_orthoScaleFactor");
  const f32 before = scale ? scale->Float() : 1.0f;
  const f32 after = m_cameras.OnWheel(m_cameraMode, static_cast<f32>(delta), before, 0.0f, 0.0f);
  if (scale && after != before) scale->SetFloat(after);
}

// The speed keys work in every mode; then the cameras of the current mode move. Without a local
// player entity the entity-relative modes stand still.
void GameAppBase::UpdateCamera() {
  CameraMoves::StepCameraSpeed(g_FrameTimer.realDelta);
  const i32 mode = GameCvarInt("cam_mode", 0);
  if (mode < 0 || static_cast<u32>(mode) != m_cameraMode) SelectCamera();
  CameraFrame::SelectGameCamera(m_cameras, m_cameraMode);
  const CameraSettings settings = ReadCameraSettings();
  const CameraMoveInput& axes = CameraMoves::Input();
  CameraFrameInput in;
  in.realDt = g_FrameTimer.realDelta;
  in.gameDt = g_FrameTimer.gameDelta;
  in.forward = axes.forward;
  in.right = axes.right;
  in.up = axes.up;
  in.roll = axes.roll;
  if (const MouseState* mouse = GetAppServices().CameraMouse()) {
    in.mouseX = mouse->movement[0];
    in.mouseY = mouse->movement[1];
    in.leftButton = mouse->left;
    in.rightButton = mouse->right;
    in.middleButton = mouse->middle;
  }
  in.padForward = m_padValues.forward;
  in.padRight = m_padValues.right;
  in.padUp = m_padValues.rightTrigger - m_padValues.leftTrigger;
  in.padLookX = m_padValues.lookX;
  in.padLookY = m_padValues.lookY;
  in.padRaise = m_padRaise;
  in.padLower = m_padLower;
  in.replaying = m_replays && m_replays->GetState() == ReplayManager::STATE_PLAYING;
  Transform player;
  if (const EngineEntity* entity = GameLogic::IsInitialised() ? GameLogic::LocalPlayerEntity() : nullptr) {
    player = entity->GetTransform();
    in.player = &player;
  }
  Transform followed;
  if (settings.orbitFollowEntity)
    if (const EngineEntity* entity =
            EntityIdTable::Get(static_cast<EntityHandle>(GameCvarInt("cam_orbitFollowEntity", -1)))) {
      followed = entity->GetTransform();
      in.followed = &followed;
    }
  // A spectated player: the one viewed when it is not the local player.
  SpectatedView spectated;
  if (settings.carSpectatePov && GameLogic::IsInitialised()) {
    const u32 viewed = GameLogic::GetViewedPlayerSlot();
    if (static_cast<i32>(viewed) != GameLogic::LocalPlayerSlot() && GameLogic::IsPlayerInGame(viewed)) {
      const PlayerCameraRecord& record = GameLogic::CameraRecord(viewed);
      spectated.position = record.position;
      spectated.direction = record.direction;
      spectated.age = static_cast<f32>(g_FrameTimer.realTime - record.time);
      in.spectated = &spectated;
    }
  }
  // A replay that plays (not paused) follows the cinematic system's camera animation over its time.
  CameraAnimationPose animated;
  const CVar* timeScale = CVar::Find("timer_timeScale");
  if (FollowedReplayAnimation(CameraAnimations::Get(), in.replaying, timeScale ? timeScale->Float() : 1.0f,
                              in.replaying ? m_replays->ReplayTime() : 0.0, animated))
    in.replayAnimation = &animated;
  m_cameras.Update(m_cameraMode, settings, in);
  ++s_modeFrames;
  UpdatePicker();
  CameraFrame::AfterDeveloperCameras(m_cameraMode, GetAppServices().ClientWidth(), GetAppServices().ClientHeight());
  // This frame's movement is spent.
  GetAppServices().ClearCameraMouseMovement();
  // One-shot: the reset is taken by this update.
  if (settings.resetCurrent)
    if (CVar* reset = CVar::Find("cam_resetCurrent")) reset->SetInt(0);
}

// The picker lets go when the left button does, or when the right one joins it; a level that went
// away took its bodies along.
void GameAppBase::UpdatePicker() {
  PhysicsWorld* world = GameLogic::IsInitialised() ? GameLogic::LevelPhysics() : nullptr;
  if (m_picker.World() && m_picker.World() != world) m_picker.Abandon();
  const MouseState* mouse = GetAppServices().CameraMouse();
  const bool toolMode = m_cameraMode == 10 || m_cameraMode == 12;
  if (!toolMode || !mouse || !mouse->left || mouse->right) {
    if (m_picker.Pressed()) m_picker.Release();
    return;
  }
  AppServices& services = GetAppServices();
  const f32 width = static_cast<f32>(services.ClientWidth()), height = static_cast<f32>(services.ClientHeight());
  const Camera& camera = m_cameras.OrbitCamera();
  if (!m_picker.Pressed())
    m_picker.Pick(world, camera, mouse->position[0], mouse->position[1], width, height, ReadDebugPickerSettings());
  else if (Gamepads::Get().IsGamepadActive())
    m_picker.RotateWithGamepad(Gamepads::Get().State().rx);  // the turning stick's x turns a picked model
  else
    m_picker.DragWithMouse(camera, mouse->position[0], mouse->position[1], width, height);
}

namespace {
// How the user's blueprint cache (made with the entity definitions) reaches the user's blueprints,
// from the game logic's start to its shutdown. The blueprint service names the active slot; it has no
// download of a slot yet.
void StartUserBlueprintCache() {
  UserBlueprintCache::Source source;
  source.activeBlueprint = [](void*) {
    const BlueprintService* service = GameServicesLocator::GetBlueprintService();
    return service ? service->GetActiveBlueprint() : BlueprintSlotRef{USER_BLUEPRINTS_NUM, -1};
  };
  UserBlueprintCache::SetSource(source);
}

void StopUserBlueprintCache() {
  UserBlueprintCache::SetSource(UserBlueprintCache::Source());
}
}  // namespace

bool GameAppBase::InitGame() {
  // Synchronous asset loads while the game starts are expected: they are not reported.
  CVar* suppress = CVar::Find("Client.SuppressBlameAssetSyncLoading");
  if (suppress) suppress->SetInt(suppress->Int() + 1);
  m_visibility.Start();
  // The models of the data folder, read as entities ask for them (none were installed before).
  ModelFileManager::InstallDefault();
  // Their descriptions' sequences become their animation.
  InstallModelAnimation();
  // The light presets the lights of levels and effects name by id (lights spawned before would find none).
  FilePath lightPresets{StringView(LightPresets::kListPath)};
  if (LightPresets::LoadList(lightPresets))
    CORE_LOG(LOG_INFO, "light presets: %u from '%s'", LightPresets::Count(), lightPresets.c_str());
  // The decal presets skid marks and impact decals name by id.
  FilePath decalPresets{StringView(DecalPresets::kListPath)};
  if (DecalPresets::LoadList(decalPresets))
    CORE_LOG(LOG_INFO, "decal presets: %u from '%s'", DecalPresets::Count(), decalPresets.c_str());
  StartGameNetwork();
  EntitySystem::Init();
  // The rules and the loading music read the gameplay definitions through these.
  InstallGameplayDefHooks();
  // The stripe filters name item rarities and subtypes of the game data definitions.
  InstallDefinitionLookups();
  if (!GameLogic::Init()) {
    if (suppress) suppress->SetInt(suppress->Int() - 1);
    return false;
  }
  StartUserBlueprintCache();
  // The playlists of the menus, the loading screens and the battles.
  StartMusicManager();
  TickLoadingCallback();
  GameLogic::GlobalPrecache();
  GetAppServices().InitMainView();
  SelectCamera();
  LoadCameraPresets();
  // The player's gamepad bindings, over the built-in defaults; tools and tests without a user folder
  // keep the defaults.
  if (Platform::UserPathsReady()) StartGamepadBindings(Platform_GetGameUserDir().View(), DeveloperRun);
  CameraFrame::StartCarCamera();
  if (CurrentProgramKind() == PROGRAM_KIND_CLIENT && !GameUi::Get()) {
    m_uiStandIn = new GameUiStandIn();
    GameUi::Set(m_uiStandIn);
  }
  // The client's developer tools: their windows show while the developer switches them on.
  if (CurrentProgramKind() == PROGRAM_KIND_CLIENT && !ImGui::GetCurrentContext()) {
    m_devTools = ImGui::CreateContext();
    ImGui::SetCurrentContext(m_devTools);
    // A scripted session's developer turns the menu's switches and clicks the windows' widgets.
    InputSession::ToolHandler tools;
    tools.user = m_devTools;
    tools.setSwitch = [](void* user, StringView name, bool on) {
      static_cast<ImGui::Context*>(user)->SetSwitch(name, on);
      return true;
    };
    tools.click = [](void* user, StringView path) {
      static_cast<ImGui::Context*>(user)->QueueClick(path);
      return true;
    };
    tools.setOpen = [](void* user, StringView path, bool open) {
      static_cast<ImGui::Context*>(user)->SetOpen(path, open);
      return true;
    };
    InputSession::SetToolHandler(tools);
  }
  m_gameStarted = true;
  // No store platform library exists on this platform: its operations run on their fallbacks.
  StartSteamIntegration(nullptr);
  if (!DataCheckManager::Get()) {
    new DataCheckManager();
    DataCheckManager::Get()->Definitions().findMapFolder = FindMapCheckFolder;
    InstallDataCheckCommands(true);
  }
  InstallBehaviorEditorCommands(true);
  if (!m_replays) m_replays = new ReplayManager();
  InstallReplayHooks();
  m_replays->SetDownloadLink(BattleReplayLink());
  m_replays->SetProgramVersion(MainWindowHost::kVersionText);
  // The analytics sender (and the statsd client it starts) from here on; a game started again after
  // its shutdown starts it again.
  if (!Analytics::IsInited()) {
    Analytics::SetAppVersion(StringView(MainWindowHost::kVersionText));
    Analytics::Init();
  }
  SetCommandOwnerHandler("replay_play", [](const CmdArgs& args) {
    GameAppBase* app = GameAppBase::Get();
    if (!app || !app->Replays()) return;
    // The definitions hash is the current level's: taken when the file is compared with it.
    app->Replays()->SetGameDataHash(GameLogic::EntityDefsHash());
    ReplayPlayCommand(*app->Replays(), args);
  });
  SetCommandOwnerHandler("replay_seek", [](const CmdArgs& args) {
    if (GameAppBase* app = GameAppBase::Get(); app && app->Replays()) ReplaySeekCommand(*app->Replays(), args);
  });
  SetCommandOwnerHandler("replay_archive", [](const CmdArgs& args) {
    if (GameAppBase* app = GameAppBase::Get(); app && app->Replays()) ReplayArchiveCommand(*app->Replays(), args);
  });
  if (suppress) suppress->SetInt(suppress->Int() - 1);
  return true;
}

void GameAppBase::ShutdownGame() {
  if (!IsDebuggerAttached()) CORE_LOG(LOG_INFO, "GameApp shutdown");
  if (const ViewDebugDraw::Totals& d = m_viewDebugDraw.Total(); d.frames > 0)
    CORE_LOG(LOG_INFO, "-- view debug: frames %llu, lines %llu, spheres %llu, texts %llu, panels %llu, entity views %llu",
             static_cast<unsigned long long>(d.frames), static_cast<unsigned long long>(d.lines),
             static_cast<unsigned long long>(d.spheres), static_cast<unsigned long long>(d.texts),
             static_cast<unsigned long long>(d.panels), static_cast<unsigned long long>(m_entityDebugViews));
  if (m_overlayFrames > 0)
    CORE_LOG(LOG_INFO, "-- screen overlays: frames %llu, texts %llu, rects %llu, lines %llu",
             static_cast<unsigned long long>(m_overlayFrames), static_cast<unsigned long long>(m_overlayCounts.texts),
             static_cast<unsigned long long>(m_overlayCounts.rects), static_cast<unsigned long long>(m_overlayCounts.lines));
  if (m_suspends > 0) CORE_LOG(LOG_INFO, "-- application suspend: suspended %u, resumed %u", m_suspends, m_resumes);
  LogDeveloperPicks();
  // What the picker holds goes before the level's bodies do.
  m_picker.Release();
  if (m_gameStarted && GameLogic::IsInitialised() && GameLogic::GetState() != GAMELOGIC_NOMAP) StopLevel(false);
  m_visibility.Stop();
  SetCurrentCamera(nullptr);  // the cameras are the application's
  CameraFrame::StopCarCamera();
  SetCommandOwnerHandler("replay_play", nullptr);
  SetCommandOwnerHandler("replay_seek", nullptr);
  SetCommandOwnerHandler("replay_archive", nullptr);
  StopSteamIntegration();
  // Events still pending are dropped; the statsd socket closes.
  if (Analytics::IsInited()) Analytics::Shutdown();
  InstallBehaviorEditorCommands(false);
  InstallDataCheckCommands(false);
  delete DataCheckManager::Get();
  RemoveReplayHooks();
  delete m_replays;
  m_replays = nullptr;
  GameLogic::DestroyGlobalPrecache();
  RemoveGameplayDefHooks();
  StopMusicManager();
  StopUserBlueprintCache();
  if (m_devTools) {
    String windows;
    for (const String& w : m_devWindowsSeen) {
      if (windows.Length()) windows.Append(StringView(", "));
      windows.AppendFormat("'%s'", w.c_str());
    }
    CORE_LOG(LOG_INFO, "-- developer tools: frames %u, window frames %u, windows %s", m_devToolFrames,
             m_devWindowFrames, windows.Length() ? windows.c_str() : "none");
    InputSession::SetToolHandler(InputSession::ToolHandler{});
    if (m_devTools->InFrame()) m_devTools->EndFrame();
    ImGui::DestroyContext(m_devTools);
    m_devTools = nullptr;
  }
  if (m_uiStandIn) {
    m_uiStandIn->LogCounts();
    if (GameUi::Get() == m_uiStandIn) GameUi::Set(nullptr);
    delete m_uiStandIn;
    m_uiStandIn = nullptr;
  }
  // The run's figures are read from the network game before it closes.
  BattleRun::LogFigures();
  BattleRun::Stop();
  // The network game closes while the game logic that its close reaches still exists.
  StopGameNetwork();
  if (m_gameStarted) {
    GameLogic::Shutdown();
    ResetAllEntities();
    EntitySystem::Shutdown();
  }
  ModelFileManager::RemoveDefault();
  m_gameStarted = false;
}

void GameAppBase::ShutdownPlatform() {
  if (m_networkStarted) {
    Net::Shutdown();
    m_networkStarted = false;
  }
  for (u32 id = 0; id < kLanguageCount; ++id) Localize::UnloadLanguage(id);
}

void GameAppBase::DrawPerformanceWarning(void* painter) {
  if (painter) ::DrawLowQualityLabel(m_uiEnabled, m_overlayInputs, *static_cast<OverlayPainter*>(painter));
}

void GameAppBase::DrawScreenshotNotice(void* painter) {
  if (!painter) return;
  // The battle's score tables lie under the performance overlay and the notice.
  DrawScoreOverlay(static_cast<OverlayPainter*>(painter), m_overlayInputs.screenWidth, m_overlayInputs.screenHeight);
  m_overlayInputs.frameTime = g_FrameTimer.realDelta;
  ::DrawPostUiOverlays(m_debug, m_performanceOverlay, CurrentProgramKind() == 1, m_overlayInputs,
                       *static_cast<OverlayPainter*>(painter));
}

void GameAppBase::SetupMainView() {
  GetAppServices().SetupMainView();
  // The frame's view is set up: a waiting one-shot request may run in this frame's pass.
  m_debug.viewRequests.MarkReady();
}

void GameAppBase::DrawOverlays(ViewOverlayPainter& painter) {
  // The nearby-entity column hangs from the screen's upper middle.
  ::DrawScreenDebugText(m_debug, ScreenDebugHooks{}, 0.5f * m_overlayInputs.screenWidth, 0.0f, painter);
  m_debug.screen.DrawFrameMessages(painter, g_FrameTimer.frameCounter);
}

void GameAppBase::DrawUiOverlays() {
  // What the overlays know of this frame before they draw.
  AppServices& services = GetAppServices();
  m_overlayInputs.now = g_FrameTimer.realTime;
  m_overlayInputs.screenWidth = static_cast<f32>(services.ClientWidth());
  m_overlayInputs.screenHeight = static_cast<f32>(services.ClientHeight());
  m_overlayInputs.hasNetwork = GNetworkSystem != nullptr;
  m_overlayInputs.connected = GNetworkSystem && GNetworkSystem->IsConnected();
  m_overlayInputs.currentPing = m_overlayInputs.connected ? static_cast<i32>(GNetworkSystem->Ping()) : -1;
  m_overlayInputs.recentLoss = m_overlayInputs.connected ? GNetworkSystem->PacketLoss() : 0.0f;
  const ViewOverlayPainter::Counts before = m_overlayCounts;
  ViewOverlayPainter painter(m_viewDebugDraw, m_overlayCounts);
  DrawOverlays(painter);
  DrawPerformanceWarning(static_cast<OverlayPainter*>(&painter));
  DrawScreenshotNotice(static_cast<OverlayPainter*>(&painter));
  if (m_overlayCounts.texts + m_overlayCounts.rects + m_overlayCounts.lines !=
      before.texts + before.rects + before.lines)
    ++m_overlayFrames;
}

void GameAppBase::OnSuspend() {
  if (m_suspended) return;
  m_suspended = true;
  ++m_suspends;
  SuspendServices();
  // The client metrics stop: their report starts afresh once the network is back.
  m_networkMetrics = NetworkMetrics();
  CORE_LOG(LOG_INFO, "Application suspended: the network went away (client metrics stopped)");
}

void GameAppBase::OnResume() {
  if (!m_suspended) return;
  m_suspended = false;
  ++m_resumes;
  m_networkMetrics.lastReportMs = static_cast<u64>(ClockMilliseconds());
  ResumeServices();
  CORE_LOG(LOG_INFO, "Application resumed: the network is back (client metrics restarted)");
}

void GameAppBase::ComposeFrame(MainView& view, void* commandList) {
  m_viewDebugDraw.BeginFrame();
  m_viewDebugDraw.SetScreen(m_overlayInputs.screenWidth, m_overlayInputs.screenHeight, kViewDebugLineHeight);
  Slot39();
  EntityWorld* world = GameLogic::IsInitialised() ? GameLogic::MainWorld() : nullptr;
  AppViewDebugInputs in;
  in.flags = MainViewDebugFlags();
  in.camera = view.currentCamera.position;
  in.aspect = m_overlayInputs.screenHeight > 0.0f ? m_overlayInputs.screenWidth / m_overlayInputs.screenHeight : 1.0f;
  m_labelCandidates.Clear();
  if ((in.flags & VIEW_DEBUG_LABEL_MODE) && world)
    CollectLabelCandidates(*world, in.camera, view.currentCamera.direction, in.verticalFovDegrees, in.aspect,
                           m_labelCandidates);
  in.candidates = m_labelCandidates.Data();
  in.candidateCount = m_labelCandidates.Size();
  in.playerEntity = GameLogic::IsInitialised() ? GameLogic::LocalPlayerEntity() : nullptr;
  in.world = world;
  // The developer menu's toggles of the pass.
  if (m_devTools) {
    in.showDefs = m_devTools->Switch(StringView(kViewDebugDefsSwitch));
    in.showBounds = m_devTools->Switch(StringView(kViewDebugBoundsSwitch));
    CarRepairOverlay() = m_devTools->Switch(StringView(kCarRepairOverlaySwitch));
  }
  static const LabelClasses s_classes = LabelClasses::FromRegistry();
  ViewDebugSink sink(m_viewDebugDraw);
  const LabelPassResult labels = ComposeViewDebug(m_debug, in, s_classes, commandList, sink);
  for (u32 i : labels.debugViews)
    if (EngineEntity* e = m_labelCandidates[i].entity; e && !e->IsRemoved()) {
      e->DebugInfo(&m_viewDebugDraw);
      ++m_entityDebugViews;
    }
  // The renderer core's part: the shapes queued for the view's scene.
  if (world && world->GetScene()) DebugDrawQueue::ForScene(world->GetScene()).Drain(m_viewDebugDraw, g_FrameTimer.gameTime);
}
void GameAppBase::RenderAndSubmitFrame() { GetAppServices().RenderAndSubmitFrame(); }

void GameAppBase::BeginToolWindowsFrame() {
  if (!m_devTools || ImGui::GetCurrentContext() != m_devTools) return;
  // A frame the loop left early ends here, so that its input is told as dropped.
  if (m_devTools->InFrame()) m_devTools->EndFrame();
  m_devTools->NewFrame();
}

void GameAppBase::EndToolWindowsFrame() {
  if (!m_devTools || !m_devTools->InFrame()) return;
  ++m_devToolFrames;
  for (const ImGui::WidgetRecord& w : m_devTools->Widgets()) {
    if (w.kind != ImGui::WidgetKind::Window || w.depth != 0) continue;
    ++m_devWindowFrames;
    bool seen = false;
    for (const String& name : m_devWindowsSeen) seen = seen || name == w.label;
    if (!seen) m_devWindowsSeen.push_back(w.label);
  }
  m_devTools->EndFrame();
}

// The developer windows of the tools stage, drawn into the developer tools' frame: the screenshot
// window while `g_showScreenshotWindow` is set, whose open flag goes back into the variable. The
// window sizes the "From window" preset by the main window's client area.
void GameAppBase::UpdateTools() {
  const ImGui::Context* ui = ImGui::GetCurrentContext();
  if (!ui || !ui->InFrame()) return;
  AppServices& services = GetAppServices();
  ScreenshotWindowState* screenshots = services.ScreenshotWindow();
  if (screenshots && g_showScreenshotWindow.Int() != 0) {
    static ImGuiDevWindowUi s_screenshotWindow;
    ScreenshotMainView view;
    view.width = services.ClientWidth();
    view.height = services.ClientHeight();
    StoreScreenshotWindowOpen(DrawScreenshotWindow(*screenshots, s_screenshotWindow, view));
  }
  DrawNetworkDebugWindows();
}

// The network's and the snapshots' developer windows, each while its switch is on; a window's close
// button turns its switch off.
void DrawNetworkDebugWindows() {
  ImGui::Context* ui = ImGui::GetCurrentContext();
  if (!ui || !ui->InFrame()) return;
  if (ui->Switch(kNetworkWindowSwitch)) {
    bool open = true;
    ImGui::Begin(kNetworkWindowSwitch, &open);
    if (const BattleNetworkSystem* network = GameNetwork())
      network->DrawNetworkWindow();
    else
      ImGui::Text("Not active");
    ImGui::End();
    if (!open) ui->SetSwitch(kNetworkWindowSwitch, false);
  }
  if (ui->Switch(kSnapshotsWindowSwitch)) {
    bool open = true;
    ImGui::Begin(kSnapshotsWindowSwitch, &open);
    if (const SnapshotManager* snapshots = SnapshotManager::Get()) snapshots->DrawDebugWindow();
    ImGui::End();
    if (!open) ui->SetSwitch(kSnapshotsWindowSwitch, false);
  }
}

void GameAppBase::FinishFrameJobs() {
  if (!m_pendingPhysics) return;
  if (m_physicsSubmitted) {
    // The main thread helps with graph work meanwhile, the job's own piece included.
    TaskGraph::Wait(g_taskGraph, &m_physicsTask, 2);
    m_physicsSubmitted = false;
  } else {
    m_pendingPhysics->Run();
  }
  m_pendingPhysics->m_state = 0;
  m_pendingPhysics = nullptr;
}

void GameAppBase::AfterMainLoop() {
  CORE_CHECK(IsMainThread());
  FinishFrameJobs();
  GetAppServices().WaitForRenderingThread();
  m_visibility.WaitDone();
}

void GameAppBase::WaitForSubmittedFrames() { GetAppServices().WaitForRenderingThread(); }

bool NetworkMetrics::Step(u64 nowMs, f32 ping, f32 loss, void (*send)(const char* name, f32 value)) {
  bool reported = false;
  if (nowMs - lastReportMs >= kIntervalMs) {
    send("net.ping", maxPing);
    send("net.ssloss", maxLoss);
    maxPing = maxLoss = 0.0f;
    lastReportMs = nowMs;
    reported = true;
  }
  if (ping > maxPing) maxPing = ping;
  if (loss > maxLoss) maxLoss = loss;
  return reported;
}

namespace {
void SendClientMetric(const char* name, f32 value) { StatsdClient::Histogram(1u, name, value); }

void DispatchNow(u32 type) { EventDispatcher::Instance().Dispatch(Event(type)); }
}  // namespace

// The frame's steps in order (FrameSteps.h); each reports itself as it is reached.
void GameAppBase::OnFrame(const Event&) {
  const u64 frameStart = CoreTimer::ReadTicks();
  const bool started = m_gameStarted && GameLogic::IsInitialised();
  ReachFrameStep(FRAME_WORKER_MODE);
  const bool serial = GameCvarInt("Client.DisableWorkerThreads", 0) != 0;
  if (serial != m_serialMode) {
    AfterMainLoop();
    m_serialMode = serial;
  }
  ReachFrameStep(FRAME_UI_RELOAD);
  HandleUiReloadRequest();
  ReachFrameStep(FRAME_SOUND_BANKS);
  UpdateSoundBankLoading();
  ReachFrameStep(FRAME_TOOL_WINDOWS_BEGIN);
  BeginToolWindowsFrame();
  ReachFrameStep(FRAME_STORE_CALLBACKS);
  PumpStoreCallbacks();
  StoreSteamStatsIfPending();
  ReachFrameStep(FRAME_CONFIG_SAVE);
  // A burst of setting changes saves once; only the handheld saves from here (elsewhere the
  // configuration is saved at exit).
  if (ConfigSaveRequested() && g_FrameTimer.gameTime >= m_configSaveNotBefore) {
    if (RunningOnSteamDeck()) UserConfig::SaveUserConfig();
    ClearConfigSaveRequest();
    m_configSaveNotBefore = g_FrameTimer.gameTime + 1.0;
  }
  ReachFrameStep(FRAME_PHOTO_MODE);
  if (const PhotoMode* photo = PhotoMode::Get()) {
    const bool capture = photo->CaptureActive(), session = photo->SessionActive();
    if (capture != m_photoCapture) {
      m_photoCapture = capture;
      DispatchNow(capture ? EVENT_PHOTO_CAPTURE_START : EVENT_PHOTO_CAPTURE_END);
    }
    if (session != m_photoSession) {
      m_photoSession = session;
      DispatchNow(session ? EVENT_PHOTO_SESSION_START : EVENT_PHOTO_SESSION_END);
    }
  }
  ReachFrameStep(FRAME_LOGGING);
  LoggingFrameStep();
  ReachFrameStep(FRAME_PHYSICS_MAINTENANCE);
  // Last frame's step is done and nothing queries: the landscape's tile bodies follow the landscape,
  // then the physics' end-of-frame freeing and model purge (which takes the tiles let go).
  if (Physics::IsStarted()) {
    LandscapeCollision::UpdateAll();
    Physics::EndFrame();
  }
  ReachFrameStep(FRAME_CONSOLE);
  CmdSystem::ExecuteBuffer();
  ReachFrameStep(FRAME_CAMERA);
  CameraFrame::UpdateControlContext(m_cameraMode);
  UpdateCamera();
  ReachFrameStep(FRAME_LOCAL_CAR_CAMERA);
  // The local view state follows the camera that rendered the last frame.
  if (started) GameLogic::UpdateLocalCarCamera(g_FrameTimer.realTime);
  ReachFrameStep(FRAME_NETWORK_UPDATE);
  if (GNetworkSystem) GNetworkSystem->Update();
  ReachFrameStep(FRAME_PLAYER_VIEWS);
  if (started) GameLogic::UpdatePlayerViews();
  ReachFrameStep(FRAME_REPLAY_PLAYBACK);
  if (m_replays) m_replays->PlayTick();
  ReachFrameStep(FRAME_SOCKET_SERVICE);
  Net::Update();
  // LAN servers answer queries and LAN searches deliver their answers here.
  LanLocator::Get().Update();
  ReachFrameStep(FRAME_GAME_SERVICES);
  UpdateGameServices();
  ReachFrameStep(FRAME_NETWORK_METRICS);
  if (CurrentProgramKind() == PROGRAM_KIND_CLIENT && !m_suspended && GNetworkSystem && GNetworkSystem->IsConnected())
    m_networkMetrics.Step(static_cast<u64>(ClockMilliseconds()), GNetworkSystem->Ping(), GNetworkSystem->PacketLoss(),
                          SendClientMetric);
  ReachFrameStep(FRAME_TELEMETRY);
  if (Analytics::IsInited() && Analytics::PendingCount() != 0) Analytics::FlushBatch();
  ReachFrameStep(FRAME_CHAT);
  if (!IsServerProgramKind(CurrentProgramKind())) UpdateChat();
  ReachFrameStep(FRAME_BATTLE_STATISTICS);
  UpdateBattleStatistics();
  ReachFrameStep(FRAME_STORY_QUEST);
  StartPendingStoryQuest();
  ReachFrameStep(FRAME_SCREEN_EFFECTS);
  UpdateScreenEffectsCamera();
  ReachFrameStep(FRAME_GAME_LOGIC);
  if (m_gameStarted) GameLogic::Update(g_FrameTimer.gameDelta);
  ReachFrameStep(FRAME_REPLAY_RECORDING);
  if (m_replays) {
    if (m_replays->GetState() == ReplayManager::STATE_RECORDING) m_replays->RecordTick();
    m_replays->CheckDownloadTimeout();
    m_replays->PollArchive();
  }
  ReachFrameStep(FRAME_PLAYER_CONTROLLER);
  UpdatePlayerController();
  ReachFrameStep(FRAME_INPUT_CAMERA);
  UpdateInputCamera();
  ReachFrameStep(FRAME_CONSOLE_AGAIN);
  CmdSystem::ExecuteBuffer();
  ReachFrameStep(FRAME_WIDGETS);
  UpdateWidgets();
  ReachFrameStep(FRAME_INPUT_SYSTEM);
  UpdateInputSystem();
  ReachFrameStep(FRAME_TOOLS);
  UpdateTools();
  CarDebugInfoWnd::DrawFrame();
  EndToolWindowsFrame();
  ReachFrameStep(FRAME_FLUSH_REMOVALS);
  // The containers' pending removals go, then the contacts of the last step are told.
  if (m_gameStarted) GameLogic::OnFrame();
  ReachFrameStep(FRAME_NETWORK_FRAME);
  if (GNetworkSystem) GNetworkSystem->SessionFrameStep();
  ReachFrameStep(FRAME_TOOL_HOOK);
  ToolFrameHook();
  ReachFrameStep(FRAME_PHYSICS_PREPARE);
  GetAppServices().CaptureMainViewInputs();
  m_pendingPhysics = &PreparePhysicsStepJob(g_FrameTimer.gameDelta);
  ReachFrameStep(FRAME_PHYSICS_SUBMIT);
  // From here to the frame's end the main thread keeps off the physics worlds.
  if (!m_serialMode && g_taskGraph) {
    m_physicsTask.Arm(m_pendingPhysics);
    m_pendingPhysics->m_state = 2;
    m_physicsSubmitted = true;
    TaskGraph::Submit(g_taskGraph, &m_physicsTask);
  }
  ReachFrameStep(FRAME_MAIN_VIEW);
  SetupMainView();
  ReachFrameStep(FRAME_SCENE_RENDERER);
  RenderSceneFrame();
  ReachFrameStep(FRAME_SCENE_PREPARATION);
  ScenePreparationJob& scene = GetScenePreparationJob();
  const bool sceneInline = m_serialMode || !m_visibility.Running() || !m_visibility.Overlaps();
  if (sceneInline)
    scene.Run();
  else
    m_visibility.Submit(&scene);
  ReachFrameStep(FRAME_CURSOR_FREE);
  PublishCursorFree();
  ReachFrameStep(FRAME_UI);
  UpdateUi();
  ReachFrameStep(FRAME_GRAPHICS_SETTINGS);
  if (CurrentProgramKind() == PROGRAM_KIND_CLIENT) DumpChangedGraphicsSettings();
  ReachFrameStep(FRAME_SCRIPTS);
  if (ScriptSystem* scripts = ScriptSystem::Get()) scripts->StepGC();
  ReachFrameStep(FRAME_FILE_TRACKING);
  if (g_FrameTimer.gameDelta > 0.0f) TrackFileChanges(0.016f);
  ReachFrameStep(FRAME_RENDERER_BEGIN);
  BeginRendererFrame();
  ReachFrameStep(FRAME_MAIN_THREAD_CHECK);
  CORE_CHECK(MainThreadId == 0 || IsMainThread());
  ReachFrameStep(FRAME_CONTENT_RELEASE);
  ReleaseUnreferencedContent();
  ReachFrameStep(FRAME_VISIBILITY_WAIT);
  if (!sceneInline) m_visibility.WaitDone();
  ReachFrameStep(FRAME_GPU_WAIT);
  CheckGpuWaitTime(m_frameCount, false, [](void* self) { static_cast<GameAppBase*>(self)->WaitForSubmittedFrames(); },
                   this);
  ReachFrameStep(FRAME_RENDER);
  RenderAndSubmitFrame();
  ReachFrameStep(FRAME_TOOL_WINDOWS_DRAW);
  DrawToolWindows();
  ReachFrameStep(FRAME_SOUND);
  UpdateMusicManager(g_FrameTimer.realDelta);
  if (SoundSystem* sound = SoundSystem::Get()) sound->Update(g_FrameTimer.realDelta);
  ReachFrameStep(FRAME_SPIKE_REPORT);
  ReportFrameSpikes();
  ReachFrameStep(FRAME_PHYSICS_FINISH);
  ++m_frameCount;
  FinishFrameJobs();
  ReachFrameStep(FRAME_ENTITY_POST_FRAME);
  EntityPostFramePass();
  ReachFrameStep(FRAME_DEBUG_STATISTICS);
  UpdateDebugStatistics();
  BattleRun::OnFrameEnd(static_cast<f64>(CoreTimer::ReadTicks() - frameStart) * CoreTimer::MsPerTick() * 0.001);
}

// ==== [client] ====

u32 PreValidationWorkerCount(u32 logicalProcessors) { return logicalProcessors > 1 ? logicalProcessors - 1 : 1; }

GameApp::GameApp() {
  for (u32 type : kClientEvents) EventDispatcher::Instance().Subscribe(this, type);
  // Pools and the graph count the processors this process may run on, not the machine's.
  CpuTopology cpu;
  const u32 logical = CpuTopology::QueryUsable(cpu) ? cpu.logicalProcessors : 1;
  if (!g_taskGraph) m_taskGraph = CreateTaskGraph();
  if (WorkerPool::ThreadCount(0) == 0) m_ownPools |= 1u << WorkerPool::Start("AsyncTaskGraphWorker", 4);
  if (WorkerPool::ThreadCount(1) == 0)
    m_ownPools |= 1u << WorkerPool::Start("AsyncPreValidationWorker", PreValidationWorkerCount(logical));
  CORE_CHECK(s_instance == nullptr);
  s_instance = this;
}

GameApp::~GameApp() {
  EndActiveLoadingCallback();
  FinishFrameJobs();
  if (m_taskGraph.workers != 0) DestroyTaskGraph();
  // An application made and ended without a run (a tool, a test) leaves no worker threads behind.
  for (u32 q = 0; q < WorkerPool::kQueueCount; ++q)
    if (m_ownPools & (1u << q)) WorkerPool::Stop(q);
  CORE_CHECK(s_instance == this);
  s_instance = nullptr;
}

bool GameApp::InitGraphicsAdapter(const GraphicsAdapterOptions& options) {
  if (!GetAppServices().InitGraphicsAdapter(options)) return false;
  if (!GameAppBase::InitGraphicsAdapter(options)) return false;
  if (GraphicsPresetList().empty()) RegisterGraphicsPresets();
  // The "DesktopFair" preset asks the device's adapter vendor each time it is filled.
  SetGraphicsPresetVendorQuery([]() -> u32 {
    const RenderDevice* device = RenderDevice::Get();
    return device ? device->Adapter().vendor : ADAPTER_VENDOR_UNKNOWN;
  });
  return true;
}

bool GameApp::InitRenderer(const RendererParams& params) {
  RendererParams game = params;
  game.gameValue = 12.0f;
  game.materialPreValidation = GameCvarInt("Render.EnableMaterialPreValidation", 1) != 0;
  if (!GameAppBase::InitRenderer(game)) return false;
  return GetAppServices().InitRenderer(game);
}

void GameApp::ShutdownRenderer() {
  AppServices& services = GetAppServices();
  services.ShutdownRenderer();
  services.CloseMainWindow();
  GameAppBase::ShutdownRenderer();
}

bool GameApp::InitGame() {
  if (!GameAppBase::InitGame()) return false;
  GetAppServices().RegisterConsole();
  // A battle role from the command line replaces the main menu.
  if (!BattleRun::Start()) RunLogoSlides(LoadMainMenu, this);
  return true;
}

void GameApp::ShutdownGame() { GameAppBase::ShutdownGame(); }

void GameApp::PostInit() {
  AppServices& services = GetAppServices();
  services.CheckWindowPosition();
  services.SetInputReady();
}

void GameApp::OnActivate(bool free, bool nested) {
  // The engine's slot keeps the one nesting counter; the client applies what it decided.
  GameAppBase::OnActivate(free, nested);
  GetAppServices().ApplyCursorFree(Active(), nested);
}

void GameApp::OnLoadLevelRequest(const LevelLoadRequest& request) {
  struct Load {
    GameApp* app;
    const LevelLoadRequest* request;
  } load{this, &request};
  // The rules' own flag belongs to the mode classes; the base rules have none.
  GetAppServices().OnLevelRequest(
      [](void* user) {
        auto* l = static_cast<Load*>(user);
        l->app->LoadLevel(*l->request);
      },
      &load, LevelCounter(), false);
}

void GameApp::OnKeyEvent(const Event& event) {
  // The input state window's key history holds every key record, whoever takes it.
  const u32 type = event.Type();
  if (type == EVENT_KEY_DOWN || type == EVENT_KEY_UP)
    DebugState().screen.RecordKey(event.GetU16(EventField::kCode), type == EVENT_KEY_DOWN);
  GetAppServices().RouteKeyEvent(event);
}

void GameApp::OnMouseMove(const Event& event) {
  m_mouseX = static_cast<f32>(event.GetI32(EventField::kX));
  m_mouseY = static_cast<f32>(event.GetI32(EventField::kY));
  GetAppServices().RouteMouseMove(event);
}
void GameApp::OnMouseButton(const Event& event) { GetAppServices().RouteMouseButton(event); }

void GameApp::CaptureInput(i32 kind) {
  LoadingCallback* candidate = &m_systemScreen;
  if (kind == 1 && GameCvarInt("cl_showLoadingScreen", 1) != 0) candidate = &m_uiScreen;
  SelectLoadingCallback(candidate);
  GetAppServices().SetWindowLoading(true);
}

void GameApp::ActivateWindow() {
  // The window asks for the system loading screen once it exists and before it is shown.
  GetAppServices().OpenMainWindow(
      [](void* user) {
        static_cast<GameApp*>(user)->BeginLoadingScreen(0);
        TickLoadingCallback();
      },
      this);
}

void GameApp::ReleaseInput() {
  EndActiveLoadingCallback();
  DropCurrentInputContext();
  GetAppServices().SetWindowLoading(false);
}

void GameApp::AfterMainLoop() {
  GameAppBase::AfterMainLoop();
  // The last frame sent what was pending; its uploads get `analytics_clBatchFlushTimeout` to finish.
  if (Analytics::IsInited()) {
    if (Analytics::PendingCount() != 0) Analytics::FlushBatch();
    Analytics::WaitForUploads();
  }
}

void GameApp::OnFrame(const Event& event) {
  PlatformLayer::Get().OnFrame();
  if (LoggingConfigWatch* watch = LoggingSystem::Global().ConfigWatch())
    watch->Poll(static_cast<i64>(ClockMilliseconds()));
  AppServices& services = GetAppServices();
  // The pads of an inactive window are someone else's input, unless asked for.
  Gamepads& pads = Gamepads::Get();
  if (!services.HasMainWindow() || services.IsMainWindowActive() ||
      GameCvarInt("Input.PollGamepadWhenWindowInactive", 0) != 0)
    pads.PollGamepads(g_FrameTimer.realTime);
  CopyInputState(pads);
  services.ApplyPendingWindowMode();
  services.UpdatePresentation();
  services.BindSwapChain();
  GameAppBase::OnFrame(event);
}

void GameApp::ShutdownPlatform() {
  // "language.blk" is for the external launcher, which does not exist here (no "launcher.exe").
  GameAppBase::ShutdownPlatform();
}
