// The game application in two levels over the engine's `Application`:
//   GameAppBase — the game layer: level requests, photo mode, data sources, the start-up script, the
//                 language, the game start-up and shutdown, the per-frame game work and frame jobs;
//   GameApp     — the client: log folder and log files, configuration files, the main window and
//                 loading screens, the client's frame steps.
// The slots after the engine's table continue it in order (30 `OnWindowEvent` … 48 `OnResume`).
//
// One instance of each level at a time (a second one traps). Everything runs on the main thread except
// the frame jobs (FrameJobs.h).
#pragma once
#include <ctime>
#include <vector>

#include "Core/Base/Lock.h"
#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Logging/LogFile.h"
#include "Engine/App/Application.h"
#include "Engine/App/TaskGraphStartup.h"
#include "Engine/Input/Gamepads.h"
#include "Game/App/LoginTiming.h"
#include "Game/App/SoundBankLoading.h"
#include "Game/App/AppDebugDraw.h"
#include "Engine/Renderer/ViewDebugDraw.h"
#include "Game/App/FrameJobs.h"
#include "Game/App/GraphicsPresets.h"
#include "Game/Gameplay/Rules/LevelLoadRequest.h"
#include "Game/App/LoadingScreen.h"
#include "Game/Control/MainViewCameras.h"
#include "Game/Control/DebugPicker.h"

// Restore list of variables a session changed (photo mode): Save keeps the variable's text before it
// is set; Restore puts every text back, last saved first, and empties the list.
using CVarRestoreList = CVarBackup;

class MainView;
class ReplayManager;
namespace ImGui {
class Context;
}

// The client's network report: every 10,001 ms or more "net.ping" and "net.ssloss" with the largest
// ping and packet loss seen since the last report; `Step` runs each frame while connected.
struct NetworkMetrics {
  static constexpr u64 kIntervalMs = 10001;
  u64 lastReportMs = 0;
  f32 maxPing = 0.0f;
  f32 maxLoss = 0.0f;
  // Reports through `send` when due (and then starts new maxima), then takes this frame's values.
  // True when it reported.
  bool Step(u64 nowMs, f32 ping, f32 loss, void (*send)(const char* name, f32 value));
};

class GameAppBase : public Application {
 public:
  GameAppBase();
  ~GameAppBase() override;
  static GameAppBase* Get() { return s_instance; }

  void OnEvent(const Event& event) override;
  i32 MainLoop() override;
  bool InitDatasources() override;
  bool InitScripts() override;
  bool InitPlatformServices() override;
  bool InitGame() override;
  void ShutdownGame() override;
  void ShutdownPlatform() override;
  void AfterMainLoop() override;
  void OnFrame(const Event& event) override;
  void OnKeyEvent(const Event&) override {}
  void OnMouseMove(const Event&) override {}
  void OnMouseButton(const Event&) override {}
  // The UI pass hands these two an `OverlayPainter` (null: nothing is drawn).
  void DrawPerformanceWarning(void* painter) override;  // DrawLowQualityLabel
  void DrawScreenshotNotice(void* painter) override;    // DrawPostUiOverlays

  // ---- slots of the game layer, in table order ----
  virtual void OnWindowEvent(const Event&) {}                                               // 30
  // Input the window layers left: the rules' input handler; true when consumed.
  virtual bool OnGameInput(const Event& event);                                             // 31
  virtual void SelectCamera();                                                              // 32
  virtual void UpdateCamera();                                                              // 33
  virtual void Slot34() {}                                                                  // 34
  virtual void SetupMainView();                                                             // 35
  virtual void RenderAndSubmitFrame();                                                      // 36
  virtual void UpdateTools();                                                               // 37
  // The per-view debug pass of the frame's view: its debug drawing into the view's debug sink, the
  // renderer core's queued shapes, then the first ready one-shot view request with `commandList`.
  virtual void ComposeFrame(MainView& view, void* commandList);                             // 38
  virtual void Slot39() {}                                                                  // 39
  // The screen debug text: the nearby-entity list, the later modules' texts, this frame's messages.
  virtual void DrawOverlays(ViewOverlayPainter& painter);                                   // 40
  virtual void Slot41() {}                                                                  // 41
  virtual void LoadLevel(const LevelLoadRequest& request);                                  // 42
  virtual void StopLevel(bool keepResources);                                               // 43
  virtual void OnLoadLevelRequest(const LevelLoadRequest& request) { LoadLevel(request); }  // 44
  virtual void OnStopLevelRequest(bool keep) { StopLevel(keep); }                           // 45
  virtual void ReloadLevel();                                                               // 46
  // The network goes away (the window host calls them): the client metrics stop and the services
  // that have a link of their own are told (chat, the web client, statsd and the game services object
  // come with their subsystems through `SuspendServices`/`ResumeServices`).
  virtual void OnSuspend();                                                                 // 47
  virtual void OnResume();                                                                  // 48
  virtual void SuspendServices() {}
  virtual void ResumeServices() {}
  bool Suspended() const { return m_suspended; }

  // ---- frame steps whose services come with their own subsystems; each runs in its place in
  // OnFrame (FrameSteps.h) and does nothing until its owner fills it ----
  virtual void HandleUiReloadRequest() {}       // the UI: one reload request at most
  virtual void UpdateSoundBankLoading();        // the sound banks' loading state block
  virtual void BeginToolWindowsFrame();         // the tool windows: the developer tools' frame opens
  virtual void PumpStoreCallbacks() {}          // the store platform's callbacks and the overlay retry
  virtual void LoggingFrameStep() {}            // the logging system
  virtual void UpdateGameServices() {}          // the game services object of the back end
  virtual void UpdateChat() {}                  // the chat client: its link, endpoint and join step
  virtual void UpdateBattleStatistics() {}      // the battle-event statistics
  virtual void StartPendingStoryQuest() {}      // the story quests
  virtual void UpdateScreenEffectsCamera() {}   // the car screen effects: view and camera step
  virtual void UpdatePlayerController() {}      // player control
  virtual void UpdateInputCamera() {}           // player control's input camera
  virtual void UpdateWidgets() {}               // the UI's updating widgets
  virtual void UpdateInputSystem() {}           // the input system
  virtual void ToolFrameHook() {}               // the tools' hook (empty in the game)
  virtual void RenderSceneFrame() {}            // the scene renderer's frame
  virtual void PublishCursorFree() {}           // the input systems' cursor-free flag
  virtual void UpdateUi() {}                    // the UI
  virtual void DumpChangedGraphicsSettings() {} // the client's settings log
  virtual void TrackFileChanges(f32 /*seconds*/) {}  // the data sources' change tracking
  virtual void BeginRendererFrame() {}          // the renderer core
  virtual void ReleaseUnreferencedContent() {}  // the level content's release pass
  virtual void DrawToolWindows() {}             // the tool windows
  virtual void ReportFrameSpikes() {}           // the renderer's frame-spike statistics
  virtual void EntityPostFramePass() {}         // the entity tables' post-frame pass
  virtual void UpdateDebugStatistics() {}       // the debug-information windows
  // The GPU wait of the frame: until the GPU has finished the submitted frames.
  virtual void WaitForSubmittedFrames();

  // Language choice of the platform-services stage; the store platform's language name (empty: none).
  void ChooseLanguage();
  virtual const char* StoreLanguageName() { return ""; }
  // Shows the start-up logo slides and then calls the completion.
  void RunLogoSlides(void (*completion)(void* user), void* user);

  // The client's ping and packet-loss report state.
  NetworkMetrics& Metrics() { return m_networkMetrics; }

  f64 StartupSeconds() const { return m_startupSeconds; }
  bool SerialMode() const { return m_serialMode; }
  u32 FrameCount() const { return m_frameCount; }
  VisibilityThread& Visibility() { return m_visibility; }
  // Pending level request (its map path; empty when none), stored by PostLevelLoadEvent.
  const char* PendingLevel() const;
  // The event-15 step: takes the pending request, settles its seed, preset and flags, and hands it on.
  void HandleLevelLoadEvent();
  // The map-loading step of LoadLevel.
  virtual void StartLevel(const LevelLoadRequest& request);
  // The music while a battle loads: the gameplay's "loading_playlist", or after a hangar "LoadingMusic".
  void PlayLoadingMusic(const LevelLoadRequest& request);
  // The main menu's sound banks (waited for once), and for any other level the rest of the banks
  // (asked for once per process).
  void WaitForSoundBanks(const LevelLoadRequest& request);
  // The client's active blueprint before the old level stops: with a garage editor open, the user's
  // preserved design is let go (`cl_keepUserCarDesignModelsLoaded` 0) or the active blueprint is
  // fetched when it needs no download; outside the main menu the active design is then loaded and
  // waited for.
  void PrepareActiveBlueprint(const LevelLoadRequest& request);
  // Polls until `ready` holds: the loading callback ticks between checks, or without one the
  // main-thread work runs; 2 ms apart.
  void WaitUntilLoading(bool (*ready)(void* user), void* user);
  // A dedicated server's first level: the start-up time, and the launch line, or a quit with 1 when
  // its network is not running.
  void ReportDedicatedServerLevel();
  // The first hangar after the log-in: its start (seconds since start-up, 0 until set), its level name
  // (NameTable id) and its end (0 until set).
  f32 FirstHangarStart() const { return static_cast<f32>(LoginTiming::HangarStart()); }
  u32 FirstHangarLevel() const { return LoginTiming::HangarName(); }
  f64 FirstHangarEnd() const { return LoginTiming::HangarFinish(); }
  // Blocks, ticking the loading callback, until the level's assets are ready.
  void WaitForLevelAssets();
  // One pass of the level-asset checks: the asset loader's slot and file loads done, the scene's
  // content in, every map bound's HUD picture loaded, the game UI ready, no car movement records
  // pending, every player slot's preloaded designs ready.
  bool LevelAssetsReady();
  // What a level stop without kept resources lets go of after a completed load: the atlas storage's
  // and the trees' unreferenced records, the particle libraries' unused effects, and the models and
  // textures nobody holds.
  void ReleaseLevelResources();
  u32 LevelCounter() const { return m_levelCounter; }
  bool LevelStarting() const { return m_levelStarting; }
  bool LevelResourcesLoaded() const { return m_levelResourcesLoaded; }
  bool LevelStopped() const { return m_levelStopped; }
  u32 LoadingFinishedFrame() const { return m_loadingFinishedFrame; }
  CVarRestoreList& PhotoRestoreList() { return m_photoList; }
  CVarRestoreList& CaptureRestoreList() { return m_captureList; }
  // The replay manager of the game stage (null outside it).
  ReplayManager* Replays() const { return m_replays; }
  TextureQualityLowering& TextureLowering() { return m_textureLowering; }
  // What the debug windows and overlays keep between frames.
  AppDebugState& DebugState() { return m_debug; }
  // The UI pass's overlays of the frame, after the interface: the screen debug text (stage 40), the
  // low-quality label and the post-UI overlays (score tables, performance overlay, screenshot notice)
  // through a painter over the main view's debug drawing.
  void DrawUiOverlays();
  // The main view's debug drawing of the current frame (what entities' debug views draw into).
  ViewDebugDraw& MainViewDebugDraw() { return m_viewDebugDraw; }
  // The figures the screen overlays draw this frame (the UI fills what it knows before drawing).
  PerformanceFrameInputs& OverlayInputs() { return m_overlayInputs; }
  // The main view's cameras by `cam_mode` and the mode they were last selected for.
  MainViewCameras& Cameras() { return m_cameras; }
  u32 CameraMode() const { return m_cameraMode; }
  // One wheel movement for the cameras of the current mode (the orthographic one writes its scale
  // into cam_orthoScaleFactor).
  void OnCameraWheel(i32 delta);
  // The presets of `cam_presets`, read through the data-file parser (console variables substituted).
  void LoadCameraPresets();
  // The frame's copy of the input layer's pad values (sticks, triggers, and the RS and LS buttons)
  // that the cameras read; the client takes it after the poll.
  void CopyInputState(const Gamepads& pads);
  const PadFrameValues& PadValues() const { return m_padValues; }
  // The tool cameras' picker (modes 10 and 12): the left button alone grabs and drags in the level's
  // physics world.
  DebugPicker& Picker() { return m_picker; }
  bool m_performanceOverlay = true;

 protected:
  void FinishFrameJobs();
  void UpdatePicker();
  // A hosted level asked to be recorded: the recording starts under the level's game name.
  void StartReplayRecording(const LevelLoadRequest& request);

  static GameAppBase* s_instance;
  VisibilityThread m_visibility;
  PhysicsStepJob* m_pendingPhysics = nullptr;
  PhysicsStepTask m_physicsTask;
  bool m_physicsSubmitted = false;  // m_pendingPhysics went to the task graph
  bool m_photoCapture = false, m_photoSession = false;  // last seen photo-mode states
  f64 m_configSaveNotBefore = 0.0;  // game time of the earliest next user-configuration save
  NetworkMetrics m_networkMetrics;
  CVarRestoreList m_photoList;
  CVarRestoreList m_captureList;
  f64 m_startupSeconds = 0;
  u32 m_frameCount = 0;
  bool m_serialMode = false;
  bool m_gameStarted = false;
  bool m_networkStarted = false;  // Net::Init succeeded; ShutdownPlatform takes it down
  u32 m_levelCounter = 0;
  u32 m_loadingFinishedFrame = 0;
  u64 m_levelStartTimeMs = 0;
  u64 m_levelTime = 0;
  bool m_levelStarting = false;
  bool m_levelResourcesLoaded = false;
  bool m_levelStopped = false;
  BankLoadingState m_bankLoading{1, 0, 0};
  ReplayManager* m_replays = nullptr;
  // The client's game UI until its controller exists (installed only when no other UI is).
  class GameUiStandIn* m_uiStandIn = nullptr;
  // The developer tools' widget context of a client (its windows draw between the frame's tool-windows
  // step and its tools step), and what its frames drew for the closing line.
  void EndToolWindowsFrame();
  ImGui::Context* m_devTools = nullptr;
  u32 m_devToolFrames = 0;
  u32 m_devWindowFrames = 0;
  std::vector<String> m_devWindowsSeen;
  TextureQualityLowering m_textureLowering;
  AppDebugState m_debug;
  ViewDebugDraw m_viewDebugDraw;
  bool m_suspended = false;
  ViewOverlayPainter::Counts m_overlayCounts;
  u64 m_overlayFrames = 0;
  u32 m_suspends = 0, m_resumes = 0;
  static constexpr f32 kViewDebugLineHeight = 16.0f;
  Vector<LabelCandidate> m_labelCandidates;
  u64 m_entityDebugViews = 0;  // entity debug views the per-view pass asked for
  PerformanceFrameInputs m_overlayInputs;
  MainViewCameras m_cameras;
  u32 m_cameraMode = 0;
  PadFrameValues m_padValues;
  bool m_padRaise = false, m_padLower = false;
  DebugPicker m_picker;
};

// Seconds since the process started.
f64 SecondsSinceStartup();


// The game log file: a log listener that writes every DEBUG..FATAL line to "game.log".
class GameLogFile : public ILogListener {
 public:
  ~GameLogFile() override { Close(); }
  bool Open(const char* path);
  void Close();
  bool IsOpen() const { return m_fd >= 0; }
  void WriteText(const char* text, u32 length);
  void Write(u32 level, const char* file, int line, const char* text) override;

 private:
  SpinLock m_lock;
  int m_fd = -1;
};

class GameApp : public GameAppBase {
 public:
  GameApp();
  ~GameApp() override;
  static GameApp* Get() { return s_instance; }

  bool InitLogging() override;
  void LoadConfig() override;
  bool InitGraphicsAdapter(const GraphicsAdapterOptions& options) override;
  bool InitRenderer(const RendererParams& params) override;
  bool InitGame() override;
  void ShutdownGame() override;
  void ShutdownRenderer() override;
  void ShutdownPlatform() override;
  void SaveConfig() override;
  void CloseLogs() override;
  void PostInit() override;
  void OnActivate(bool free, bool nested) override;  // SetCursorFree
  void CaptureInput(i32 kind) override;              // BeginLoadingScreen
  void ActivateWindow() override;                    // OpenMainWindow
  void ReleaseInput() override;                      // EndLoadingScreen
  void AfterMainLoop() override;
  void OnFrame(const Event& event) override;
  // Through the main window: the taskbar flash and the cursor around the load.
  void OnLoadLevelRequest(const LevelLoadRequest& request) override;
  void OnKeyEvent(const Event& event) override;
  void OnMouseMove(const Event& event) override;
  void OnMouseButton(const Event& event) override;

  SystemLoadingScreen& SystemScreen() { return m_systemScreen; }
  UiLoadingScreen& UiScreen() { return m_uiScreen; }
  GameLogFile& LogFile() { return m_gameLog; }
  void DumpChangedGraphicsSettings() override { m_settingsDump.DumpChangedGraphicsSettings(); }
  bool SaveConfigResult() const { return m_saveResult; }

 private:
  static GameApp* s_instance;
  GameLogFile m_gameLog;
  SystemLoadingScreen m_systemScreen;
  UiLoadingScreen m_uiScreen;
  bool m_saveResult = false;
  bool m_loggingStarted = false;
  TaskGraphSizing m_taskGraph;  // of the graph this application made (none when a test brought one)
  u32 m_ownPools = 0;           // bit per worker queue this application started (a run stops every pool)
  GraphicsSettingsDump m_settingsDump;
};

// The developer windows of the battle network and of the snapshots, drawn by the tools stage into the
// open frame of the immediate-mode context while their switches are on (closing one turns it off).
inline constexpr const char* kNetworkWindowSwitch = "Network";
inline constexpr const char* kSnapshotsWindowSwitch = "Snapshots";
void DrawNetworkDebugWindows();

// Threads of "AsyncPreValidationWorker": one fewer than the logical processors, at least one.
u32 PreValidationWorkerCount(u32 logicalProcessors);

// ---- log folder (used by InitLogging; exposed for tests) ----

// "%04d.%02d.%02d %02d.%02d.%02d": a folder name the log set-up made.
bool IsLogStampName(StringView name);
// Keeps `keep` − 1 stamped folders under `logsFolder` (oldest by name go first), so the one made next
// makes `keep`. Only real folders whose names are stamps are touched, never through a link, never
// with an empty folder path. Returns the folders removed.
u32 PruneLogFolders(StringView logsFolder, u32 keep);
// The log folder InitLogging chooses (no folder is made or pruned): --log-dir, else base/logs/<stamp>,
// else base itself when cl_keepLogs <= 0.
FilePath ChooseLogFolder(StringView base, StringView stamp, bool* prune, FilePath* logsFolder);
// The folder InitLogging writes into, made: ChooseLogFolder with the local stamp of `now`, the stamped
// folders pruned, and a stamp another run already made skipped for the next second's.
FilePath ClaimLogFolder(StringView base, std::time_t now);
// Free bytes of the file system holding the path; false when it cannot be asked.
bool FreeDiskBytes(StringView path, u64* bytes);
// The logger sink rules of the client, with "CombatlogFile" replaced by "file" when that sink type is
// not registered.
void BuildSinkRules(bool haveCombatSink, String& out);
