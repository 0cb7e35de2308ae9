// The level road of the game application: the pending request and event 15, LoadLevel, StartLevel,
// StopLevel and ReloadLevel. The services it calls are reached through their installed interfaces
// (sound and music, the network system, the dedicated-server services, replays, the game UI and its
// video and fade, photo mode, cinematics and the scene's lights, the car camera, the blueprint cache,
// the renderer and the asset managers); one not installed is skipped where it would be called.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "Core/Base/Assert.h"
#include "Core/AsyncLoader/AsyncLoader.h"
#include "Core/AsyncLoader/MainThreadWork.h"
#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Console/CVar.h"
#include "Core/Events/EventDispatcher.h"
#include "Core/GameIdentity.h"
#include "Core/Memory/MemoryHeap.h"
#include "Core/Platform/SystemInfo.h"
#include "Core/Text/Random.h"
#include "Core/Time/Clock.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Time/Timer.h"
#include "Core/Utils/Misc/ClipboardText.h"
#include "Core/Script/ScriptSystem.h"
#include "Engine/App/PhotoMode.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Entity/LightEntities.h"
#include "Engine/Renderer/LandscapeObject.h"
#include "Engine/Renderer/BillboardDepthRegistry.h"
#include "Engine/Renderer/ParticleEffect.h"
#include "Engine/Renderer/RenderModel.h"
#include "Engine/Renderer/RenderTextures.h"
#include "Engine/Renderer/Renderer.h"
#include "Engine/Renderer/StaticTextureAssets.h"
#include "Engine/Renderer/StreamingAtlasStorage.h"
#include "Engine/UI/UiServices.h"
#include "Game/Editor/Designs/CarDesignSystems.h"
#include "Game/Editor/CarEditor.h"
#include "Game/Entity/AssetHolder.h"
#include "Game/Entity/AssetsHolderComponent.h"
#include "Rend/RenderDevice.h"
#include "Engine/Renderer/EnvSettings.h"
#include "Engine/Renderer/Scene.h"
#include "Engine/Sound/MusicManager.h"
#include "Engine/Sound/SoundSystem.h"
#include "Engine/Sound/Soundscape.h"
#include "Game/App/HangarVisitors.h"
#include "Game/App/LoginTiming.h"
#include "Game/App/CameraFrame.h"
#include "Game/App/AppServices.h"
#include "Game/App/GameApp.h"
#include "Game/App/GameCvars.h"
#include "Game/Gameplay/Rules/GameEvents.h"
#include "Game/App/GameLogic.h"
#include "Game/Gameplay/Rules/GameplayRules.h"
#include "Game/App/LevelAssets.h"
#include "Game/Gameplay/Rules/LevelEnvSelection.h"
#include "Game/App/LoadingScreen.h"
#include "Game/App/MemoryReport.h"
#include "Game/App/ReplayManager.h"
#include "Game/App/GameNetworkLink.h"
#include "Game/Players/DSServices.h"
#include "Game/Control/CameraControllers.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Cinematics/CinematicSystems.h"
#include "Game/GameEntity/MapBounds.h"
#include "Game/GameEntity/SceneEntitiesLoader.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/Xml/XmlDocument.h"
#include "Game/Network/NetworkSystem.h"
#include "Game/UI/GameUi.h"

namespace {
constexpr const char* kKindWords[] = {"single", "host", "client", ""};

void AddCvarInt(const char* name, i32 delta) {
  if (CVar* v = CVar::Find(name)) v->SetInt(v->Int() + delta);
}

u64 UnixMs() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<u64>(ts.tv_sec) * 1000u + static_cast<u64>(ts.tv_nsec) / 1000000u;
}

// One draw of the game's first Lehmer state; the seed is the new state minus 1.
u32 DrawGameplaySeed() {
  u32& state = GameplayRandomState(0);
  LehmerRandom lehmer(state);
  state = lehmer.Next();
  return state - 1;
}

bool QuietForDebugger() { return IsDebuggerAttached() && CurrentProgramKind() != 3; }

// A single game and a host run the level's server side; a client and a replay its client side.
bool IsServerSideKind(i32 kind) { return kind == LevelLoadRequest::KIND_SINGLE || kind == LevelLoadRequest::KIND_HOST; }
}  // namespace

namespace {
// The scene of the level: the main scene, when the level has content.
Scene* LevelScene() { return GameLogic::NoLevelContent() ? nullptr : GameLogic::MainScene(); }

// The scene reads its files from the map folder, named with its closing '/'. A hangar loaded with its
// load optimiser places at once only the props inside the box of its "HangarLoadOptimizer" entity.
void LoadLevelScene(Scene& scene, StringView mapPath, i32 envSettingPreset, bool useLoadOptimizer) {
  char folder[300];
  const bool closed = mapPath.len > 0 && (mapPath.ptr[mapPath.len - 1] == '/' || mapPath.ptr[mapPath.len - 1] == '\\');
  std::snprintf(folder, sizeof folder, "%.*s%s", static_cast<int>(mapPath.len), mapPath.ptr, closed ? "" : "/");
  PropsLoadArea area;
  if (useLoadOptimizer) {
    char scenePath[320];
    std::snprintf(scenePath, sizeof scenePath, "%sscene.mxml", folder);
    XmlDocument doc;
    if (FileSystem::Exists(StringView(scenePath)) && doc.LoadFile(StringView(scenePath))) {
      const ScenePreloadBox box = SceneEntitiesLoader::HangarPreloadBox(doc);
      area.minimum = Vec4(box.minimum.x, box.minimum.y, box.minimum.z, 0.0f);
      area.maximum = Vec4(box.maximum.x, box.maximum.y, box.maximum.z, 0.0f);
      area.enabled = box.set;
    }
  }
  scene.Load(StringView(folder), envSettingPreset, area.enabled ? &area : nullptr);
}
}  // namespace

const char* GameAppBase::PendingLevel() const { return PendingLevelRequest().mapPath.c_str(); }

void GameAppBase::HandleLevelLoadEvent() {
  if (PendingLevelRequest().mapPath.Empty()) return;
  LevelLoadRequest request = TakePendingLevelRequest();
  request.mapPath.ToForwardSlashes();
  if (!GameLogic::NoLevelContent()) {
    // The standard rotation's presets for this map, gameplay and festivals; the first one is taken.
    if (request.envSettingPreset == -1) {
      const std::vector<i32> presets = SelectMapEnvSettingsByName(
          LevelBaseName(request.mapPath.View()), request.gameplay.View(), request.festivals, MAP_ENV_DEFAULT);
      if (!presets.empty()) request.envSettingPreset = presets[0];
    }
    if (request.gameplayRandomSeed == 0xFFFFFFFFu && IsServerSideKind(request.kind))
      request.gameplayRandomSeed = DrawGameplaySeed();
    const LevelLoadRequest& current = GameLogic::CurrentRequest();
    if (request.reload &&
        (!(request.mapPath == current.mapPath) || request.envSettingPreset != current.envSettingPreset))
      request.reload = false;
  } else {
    request.reload = false;
  }
  if (request.useHangarLoadOptimizer && !IsHangarLevel(request)) request.useHangarLoadOptimizer = false;
  OnLoadLevelRequest(request);
}

void GameAppBase::LoadLevel(const LevelLoadRequest& request) {
  UI::StopVideo();
  AfterMainLoop();
  const u64 startTicks = CoreTimer::ReadTicks();
  const bool afterLogin = IsHangarLevel(request) && request.extra.GetBool("after_login", false);
  // The hangar's start is taken at the float precision the login report keeps.
  LoginTiming::OnLevelLoadStarting(request.mapPath.View(), afterLogin,
                                   static_cast<f64>(static_cast<f32>(SecondsSinceStartup())));
  EventDispatcher::Instance().Dispatch(Event(EVENT_LEVEL_LOAD_BEGIN));
  // An interface hidden by its toggle comes back for the loading screen and the new level.
  UI::EnableDraw();
  if (PhotoMode* photo = PhotoMode::Get()) photo->SetPermission(false, 0);
  GetAppServices().ReleasePresentationComponent();
  AfterMainLoop();
  BeginLoadingScreen(1);
  TickLoadingCallback();
  PlayLoadingMusic(request);
  WaitForSoundBanks(request);
  // What the level being left may hand to the next one.
  if (CurrentProgramKind() == PROGRAM_KIND_CLIENT) {
    GameLogic::PreserveLevelAssets(request);
    PrepareActiveBlueprint(request);
  }
  StopLevel(request.reload);
  // The renderer's texture manager takes the level's quality (none without a renderer).
  if (CurrentProgramKind() == PROGRAM_KIND_CLIENT)
    m_textureLowering.ChangeTextureQualityForNextLevel(request, +[](i32 quality) {
      if (StaticTextureAssetManager* textures = StaticTextureAssetManager::Get()) textures->SetQuality(quality);
    });
  ++m_levelCounter;
  NetworkSystem* network = GNetworkSystem;
  if (request.kind == LevelLoadRequest::KIND_HOST) {
    CORE_CHECK(network && network->IsActive());
    network->SetLoadingMode(true);
    network->SendLevelLoad(request);
  }
  if (CVar* det = CVar::Find("Game.DeterministicModeEnabled"); det && det->Int() != 0) {
    GameplayRandomState(0) = GameplayRandomState(1) = 1;
    std::srand(1);
  }
  StartLevel(request);
  m_levelStarting = true;
  if (GameUi* ui = GameUi::Get()) ui->OnLevelLoaded(request);
  WaitForLevelAssets();
  if (Scene* scene = LevelScene(); scene && !request.reload && !scene->Finished()) scene->FinishLoading();
  if (request.kind == LevelLoadRequest::KIND_HOST) {
    network->SetLoadingMode(false);
  } else if (request.kind == LevelLoadRequest::KIND_CLIENT && network && network->IsActive()) {
    network->SendReady();
    {
      // The server's first state of the level: its synchronous asset loads are expected, not blamed.
      SyncLoadBlameScope quiet;
      StepUntilSynchronised(*network, &TickLoadingCallback);
    }
    WaitForLevelAssets();
  }
  ReportMemoryUsage("Memory usage after level loading", true, ProcessMemorySources());
  ReportDedicatedServerLevel();
  if (m_replays && request.kind == LevelLoadRequest::KIND_REPLAY) m_replays->StartPlay();
  if (m_replays && request.kind == LevelLoadRequest::KIND_HOST &&
      m_replays->GetState() != ReplayManager::STATE_PLAYING &&
      (GameCvarInt("sv_forceReplayRecord", 0) != 0 || request.makeReplay))
    StartReplayRecording(request);
  if (DSServices* ds = DSServices::Get()) ds->SetGameParams(request.gameplay.View());
  if (m_levelStarting) {
    if (CinematicManager* cinematics = CinematicManager::Get()) {
      if (CurrentProgramKind() == PROGRAM_KIND_CLIENT &&
          (!cinematics->HasCurrentCinematic() || cinematics->State() == 1)) {
        cinematics->SetLevelStartedFlag();
        // The level's own lights; a debriefing presentation keeps the group it shows.
        if (!cinematics->PresentationKeepsLights()) LightEntity::SetActiveLightLayer(1);
        LightEntity::RefreshAll();
      }
      cinematics->ClearLevelStartFlag();
    }
    CloseScreenFade();
    if (CinematicNetState* net = CinematicNetState::Get()) net->Reset();
    if (MusicManager* music = MusicManager::Get()) music->FadeOutBattleMusic(2.0f);
    if (GameplayRules* rules = CurrentGameplayRules()) {
      if (IsServerSideKind(request.kind))
        rules->OnServerBattleStart();
      else
        rules->OnStart();
    }
    // The scripts hear of the start before the level becomes active.
    if (GameEvents* events = GameEvents::Get())
      events->CallEvent(IsServerSideKind(request.kind) ? "SV_OnStartLevel" : "CL_OnStartLevel", ScriptTable());
    // The hangar's characters take their entities once the scene is there.
    if (IsHangarLevel(request)) HangarVisitors::Current().OnHangarStarted();
    if (CameraController* carCamera = CameraControllers::CarCamera()) carCamera->Reset();
    CameraFrame::OnBattleStart();
    GameLogic::SetLevelActive(true);
    if (GameLogic::LevelSettled()) GameLogic::ReleaseLevelAssetRefs();
    EventDispatcher::Instance().Dispatch(Event(EVENT_LEVEL_STARTED));
  }
  m_levelStarting = false;
  EndLoadingScreen();
  m_loadingFinishedFrame = g_FrameTimer.frameCounter + 2;
  if (PhotoMode* photo = PhotoMode::Get(); photo && !GameLogic::NoLevelContent()) {
    u32 modeState = 0;
    const GameplayRulesHooks& hooks = RulesHooks();
    const bool allowed = IsHangarLevel(request) || (request.gameplay.Empty() && !IsMainMenuLevel(request)) ||
                         (hooks.modeRulesState && hooks.modeRulesState(&modeState) && modeState == 6);
    photo->SetPermission(allowed, request.kind == LevelLoadRequest::KIND_SINGLE ? 15u : 7u);
  }
  const StringView name = LevelBaseName(request.mapPath.View());
  if (!QuietForDebugger())
    CORE_LOG(LOG_INFO, "====== level started:  '%.*s' ======", static_cast<int>(name.len < 260 ? name.len : 260),
             name.ptr);
  m_levelStartTimeMs = UnixMs();
  m_levelTime = 0;
  const f64 seconds = static_cast<f64>(CoreTimer::ReadTicks() - startTicks) * CoreTimer::MsPerTick() * 0.001;
  CORE_LOG(LOG_DEBUG, "Level loaded in %.3f s", seconds);
  // The server hears how long its client took (a host's own load is not reported).
  if (request.kind != LevelLoadRequest::KIND_HOST && !request.gameplay.Empty() && network && network->IsActive() &&
      !network->IsServer())
    network->ReportLoadingTime(static_cast<f32>(seconds));
  LoginTiming::OnLevelLoaded(afterLogin, SecondsSinceStartup());
  m_levelResourcesLoaded = true;
}

void GameAppBase::PlayLoadingMusic(const LevelLoadRequest& request) {
  MusicManager* music = MusicManager::Get();
  if (!music || IsHangarLevel(request) || IsMainMenuLevel(request)) return;
  u32 mode = 0;
  const GameplayRulesHooks& hooks = RulesHooks();
  if (!hooks.findGameplayType || !hooks.findGameplayType(request.gameplay.View(), &mode) || mode == 0) return;
  LoadingMusicEntry entry;
  if (hooks.findLoadingMusic && hooks.findLoadingMusic(request.gameplay.View(), &entry)) {
    if (entry.hasPlaylist) {
      if (!entry.playlist.Empty())
        music->PlayPlaylist(entry.playlist.View(), 0.0f);
      else
        music->FadeToStop(3.0f);
    }
    if (entry.dynamicPlayMode) music->SetPlayMode(0.0f);
  } else if (IsHangarLevel(GameLogic::CurrentRequest())) {
    music->PlayPlaylist(StringView("LoadingMusic"), 0.0f);
  }
}

namespace {
// The effects preloaded for every level: the particle library's preload lists when it keeps them,
// else those the entities' effect caches hold.
bool PreloadedEffectsReady(void*) {
  const ParticlesLibrary* library = ParticlesLibrary::Get();
  if (library && (library->PreloadsUi() || library->PreloadsWorld())) return library->ArePreloadedEffectsReady();
  const EntityWorld* world = GameLogic::IsInitialised() ? GameLogic::MainWorld() : nullptr;
  return !world || AssetsHolderComponent::HeldEffectsLoaded(*world);
}
}  // namespace

void GameAppBase::WaitForSoundBanks(const LevelLoadRequest& request) {
  if (!(m_bankLoading.firstPass & BankLoadingState::kFinished)) {
    WaitUntilLoading([](void*) { return BankReadyIsDone(IsFirstBanksReady()); }, nullptr);
    m_bankLoading.firstPass |= BankLoadingState::kStarted | BankLoadingState::kFinished;
  }
  if (IsMainMenuLevel(request)) return;
  WaitUntilLoading(&PreloadedEffectsReady, nullptr);
  LoadRemainingBanks(m_bankLoading);
  if (!(m_bankLoading.secondPass & BankLoadingState::kFinished)) {
    WaitUntilLoading([](void*) { return BankReadyIsDone(IsRemainingBanksReady()); }, nullptr);
    m_bankLoading.secondPass |= BankLoadingState::kFinished;
  }
}

void GameAppBase::UpdateSoundBankLoading() { UpdateBankLoading(m_bankLoading); }

namespace {
// A slot whose design needs no download: none, a temporary blueprint, or no container.
bool NeedsNoDownload(const BlueprintSlotRef& slot) {
  return slot.index == -1 || slot.containerType == USER_BLUEPRINTS_TEMP || slot.containerType == USER_BLUEPRINTS_NUM;
}

bool ActiveDesignReady(UserBlueprintCache& cache) {
  if (!cache.IsReady()) return false;
  const BlueprintSlotRef active = cache.GetActiveSlotRef();
  return NeedsNoDownload(active) || cache.IsDesignLoaded(active);
}

bool FutureReady(void* future) { return static_cast<ResultFuture*>(future)->IsReady(); }
}  // namespace

void GameAppBase::PrepareActiveBlueprint(const LevelLoadRequest& request) {
  UserBlueprintCache* cache = UserBlueprintCache::Get();
  if (CarEditor::Active()) {
    if (cl_keepUserCarDesignModelsLoaded.Int() == 0) {
      if (CarDesignManager* designs = CarDesignManager::Get()) designs->ClearPreserved();
    } else if (cache) {
      // A slot still to be downloaded is left to the step below.
      const BlueprintSlotRef active = cache->GetActiveSlotRef();
      if (NeedsNoDownload(active) || cache->IsDesignLoaded(active)) {
        ResultFuture blueprint = cache->LoadBlueprint(active, false);
        WaitUntilLoading(&FutureReady, &blueprint);
      }
    }
  }
  // Without a cache there is no active design to wait for.
  if (IsMainMenuLevel(request) || !cache || ActiveDesignReady(*cache)) return;
  struct Wait {
    UserBlueprintCache* cache;
    ResultFuture loading;
  } wait{cache, cache->LoadBlueprint(cache->GetActiveSlotRef(), false)};
  // A download that failed leaves the slot empty: the level goes on without the design.
  WaitUntilLoading(
      [](void* w) {
        Wait& wait = *static_cast<Wait*>(w);
        return ActiveDesignReady(*wait.cache) || (wait.loading.IsReady() && wait.loading.Code() != ErrorCode::OK);
      },
      &wait);
  if (!ActiveDesignReady(*cache))
    CORE_LOG(LOG_WARNING, "LoadLevel: the active blueprint could not be loaded (%s)",
             ErrorCodeShortName(wait.loading.Code()));
}

void GameAppBase::WaitUntilLoading(bool (*ready)(void* user), void* user) {
  while (!ready(user)) {
    if (ActiveLoadingCallback())
      TickLoadingCallback();
    else
      RunMainThreadWork(0.0001);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void GameAppBase::ReportDedicatedServerLevel() {
  DSServices* ds = CurrentProgramKind() == PROGRAM_KIND_DEDICATED_SERVER ? DSServices::Get() : nullptr;
  if (!ds || !ds->FirstLevel()) return;
  CORE_LOG(LOG_INFO, "DSServices::OnLevelLoaded(): time from startup: %dms",
           static_cast<i32>(SecondsSinceStartup() * 1000.0));
  ds->ClearFirstLevel();
  const NetworkSystem* network = GNetworkSystem;
  if (!network || !network->IsActive() || network->State() != 1) {
    CORE_LOG(LOG_ERROR, "DSServices: Errors while loading level on dedicated server");
    PostQuitEvent(1);
    return;
  }
  CORE_LOG(LOG_INFO, "Dedicated server launched on address '%s', waiting for client connections", ds->PublicAddress());
}

void GameAppBase::StartReplayRecording(const LevelLoadRequest& request) {
  // Without a session id (every program but a dedicated server in the farm) the name takes the time.
  const DSServices* ds = DSServices::Get();
  const u64 sessionId = ds ? ds->GameSessionId() : 0;
  BrokenDownTime now;
  UnixMsToLocalTime(GetUnixTimeMs(), &now);
  const String name = BuildReplayGameName(LevelBaseName(request.mapPath.View()), request.gameplay.View(), sessionId,
                                          m_levelCounter, now);
  m_replays->StartRecord(name.View(), request);
  Dict params;
  params.SetString("clientVersion", m_replays->ProgramVersion());
  params.SetInt64("gsid", static_cast<i64>(sessionId));
  params.SetInt("levelsCounter", m_levelCounter);
  m_replays->AddRecordParams(params);
  // A server's recording starts with the players as they stand.
  const NetworkSystem* network = GNetworkSystem;
  if (network && network->IsActive() && network->IsServer()) GameNetworkLink().SendInitialState(kNetNoClient);
}

void GameAppBase::StartLevel(const LevelLoadRequest& request) {
  CORE_CHECK(!request.mapPath.Empty());
  AddCvarInt("Client.SuppressBlameAssetSyncLoading", 1);
  LevelLoadRequest copy = request;
  CVar* report = CVar::Find("Game.Debug.ReportLoadLevelParams");
  if (!QuietForDebugger() || (report && report->Int() != 0)) {
    StaticString<512> festivals;
    for (u32 f : copy.festivals) festivals.AppendFormat("%s,", FestivalName(f));
    const u32 kind = copy.kind >= 0 && copy.kind < 4 ? static_cast<u32>(copy.kind) : 3;
    CORE_LOG(LOG_INFO, "====== starting level %i: '%s' %s %s %senv=%d%s ======", static_cast<i32>(m_levelCounter),
             copy.mapPath.c_str(), copy.gameplay.c_str(), kKindWords[kind], festivals.c_str(), copy.envSettingPreset,
             copy.reload ? " reload" : "");
    if (!copy.extra.Empty()) copy.extra.LogDump(2);
  }
  if (Gameplay().combatLogLevelStart)
    Gameplay().combatLogLevelStart(m_levelCounter, copy.mapPath.c_str(), copy.gameplay.c_str());
  TickLoadingCallback();
  Scene* scene = LevelScene();
  if (scene && !copy.reload) {
    LoadLevelScene(*scene, copy.mapPath.View(), copy.envSettingPreset, copy.useHangarLoadOptimizer);
    // A level asked for without a preset takes its environment's default.
    const Vector<EnvSettingsVariant>& variants = scene->Environment().Variants();
    if (copy.envSettingPreset == -1 && !variants.Empty()) copy.envSettingPreset = variants[0].id;
  }
  if (!GameLogic::LoadLevel(copy))
    CORE_LOG(LOG_ERROR, "************** FATAL ERROR !!! - Failed to load map '%s' **************",
             copy.mapPath.c_str());
  if (CameraAnimations* animations = CameraAnimations::Get(); animations && animations->Enabled())
    animations->Reload(copy.mapPath.View());
  MemoryHeaps::TrimAll();
  AddCvarInt("Client.SuppressBlameAssetSyncLoading", -1);
}

bool GameAppBase::LevelAssetsReady() {
  if (AssetLoader::PendingSlotLoads() != 0 || AssetLoader::PendingFileLoads() != 0) return false;
  if (Scene* scene = LevelScene(); scene && !scene->IsLoaded()) return false;
  if (!MapBound::HudMapsLoaded()) return false;
  if (const GameUi* ui = GameUi::Get(); ui && !ui->IsReady()) return false;
  if (const CarMovementRecorder* recorder = CarMovementRecorder::Get(); recorder && recorder->RecordsPending())
    return false;
  const CarDesignManager* designs = CarDesignManager::Get();
  return !designs || designs->PreloadedDesignsReady(ASSET_READY_MODELS | ASSET_READY_TEXTURES | ASSET_READY_EFFECTS);
}

void GameAppBase::WaitForLevelAssets() {
  // No time-out: the loading screen keeps ticking.
  TickLoadingCallback();
  while (!LevelAssetsReady()) {
    TickLoadingCallback();
    // Without a loading screen nothing else delivers the loads that finish on the main thread.
    if (!ActiveLoadingCallback()) RunMainThreadWork(0.0001);
  }
}

void GameAppBase::StopLevel(bool keepResources) {
  UI::StopVideo();
  AfterMainLoop();
  if (Renderer* renderer = Renderer::Get()) renderer->FlushPendingWork();
  if (SoundSystem* sound = SoundSystem::Get(); sound && sound->Enabled()) {
    sound->StopGroup(0);
    sound->Update(0.01f);
    sound->ResetBusStatistics();
  }
  ReportMemoryUsage("Memory usage before stop level", false, ProcessMemorySources());
  HangarVisitors::Current().OnLevelStopped();
  if (GameLogic::IsInitialised()) GameLogic::ResetLevel(keepResources);
  // Landscape objects live only with their level's landscape entities.
  if (const u32 left = LandscapeObject::LiveCount())
    CORE_LOG(LOG_ERROR, "StopLevel: %u landscape objects still alive after the level's entities went", left);
  // The level's ambience goes with it (the tags its zones hold stay with the run).
  Soundscape::Clear();
  if (!keepResources) {
    if (Scene* scene = GameLogic::IsInitialised() ? GameLogic::MainScene() : nullptr) scene->Unload();
    if (m_levelResourcesLoaded) ReleaseLevelResources();
  }
  if (ScriptSystem* scripts = ScriptSystem::Get()) scripts->FullGC();
  if (Renderer* renderer = Renderer::Get()) renderer->ReleaseFrameResources();
  RunOnRenderThreadSync(
      [](void*, u64) {
        if (RenderDevice* device = RenderDevice::Get()) device->DropCachedObjects();
      },
      nullptr, g_FrameTimer.frameCounter);
  MemoryHeaps::TrimAll();
  ReportMemoryUsage("Memory usage after level resource releasing", true, ProcessMemorySources());
  m_levelStopped = true;
  if (CVar* mode = CVar::Find("cam_mode")) mode->SetInt(0);
  if (m_replays) {
    m_replays->StopPlay();
    m_replays->StopRecording(true);
    m_replays->CancelDownload();
  }
}

void GameAppBase::ReleaseLevelResources() {
  SceneRendererAtlasStorage().ReleaseUnreferenced();
  BillboardDepthRegistry::Get().ReleaseUnused(false);
  ParticleLibraryList::UnloadUnusedOfLevel();
  if (ModelManager* models = ModelManager::Get()) models->UnloadUnreferenced();
  if (TextureManager* textures = TextureManager::Get()) textures->ReleaseUnreferenced();
}

void GameAppBase::ReloadLevel() {
  UI::StopVideo();
  AfterMainLoop();
  if (m_replays && m_replays->GetState() == ReplayManager::STATE_PLAYING) {
    CORE_LOG(LOG_WARNING, "Cannot map_reload during replay playing");
    return;
  }
  const LevelLoadRequest& current = GameLogic::CurrentRequest();
  if (current.mapPath.Empty()) return;
  LevelLoadRequest request;
  CopyLevelLoadRequestContent(request, current);
  request.reload = !GameLogic::NoLevelContent();
  const NetworkSystem* network = GNetworkSystem;
  request.kind = !network || !network->IsActive() ? LevelLoadRequest::KIND_SINGLE
                 : network->IsServer()            ? LevelLoadRequest::KIND_HOST
                                                  : LevelLoadRequest::KIND_CLIENT;
  CVar* mode = CVar::Find("cam_mode");
  const i32 cameraMode = mode ? mode->Int() : 0;
  // The main camera's place, put back when a developer camera was in use.
  const Camera* main = CurrentCamera();
  const bool haveCamera = main != nullptr;
  const Vec3 eye = haveCamera ? main->position : Vec3(), target = haveCamera ? main->target : Vec3(),
             up = haveCamera ? main->up : Vec3();
  LoadLevel(request);
  if (mode && cameraMode != 0) {
    mode->SetInt(cameraMode);
    // The stop set the mode back to 0: the camera of the remembered one takes the place.
    SelectCamera();
    if (Camera* camera = haveCamera ? CurrentCamera() : nullptr) {
      CORE_CHECK(eye.IsValid() && target.IsValid() && up.IsValid());
      camera->SetPosition(eye);
      const Vec3 d = target - eye;
      if (std::fabs(d.x) >= 0.001f || std::fabs(d.y) >= 0.001f || std::fabs(d.z) >= 0.001f) camera->SetTarget(target);
      camera->SetUp(up);
    }
  }
}
