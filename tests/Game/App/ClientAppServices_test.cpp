// The client's services over the real window host, renderer stage, presentation and composition: the
// stages of a whole run call them in the order the application runs its stages, the frames and the
// loading frames reach the swap chain through the recording renderer, and a refused adapter opens no
// window.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

#include "Core/AsyncLoader/AsyncLoader.h"
#include "Core/CommandLine.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/CoreStartup.h"
#include "Core/FileSystem/TempDir.h"
#include "Core/FileSystem/UserFolders.h"
#include "Core/GameIdentity.h"
#include "Core/Platform/Adapters.h"
#include "Core/Platform/HeadlessBackend.h"
#include "Core/Platform/Platform.h"
#include "Engine/Renderer/Renderer.h"
#include "Game/App/ClientAppServices.h"
#include "Game/App/FrameSteps.h"
#include "Game/App/GameApp.h"
#include "Game/Gameplay/Rules/GameplayRules.h"
#include "Game/Editor/Designs/CarDesignSystems.h"

namespace Game_App_ClientAppServices_test {
namespace {

bool HasPass(const RenderGraph& graph, const char* name) {
  for (u32 i = 0; i < graph.PassCount(); ++i)
    if (StringView(graph.Pass(i).name.c_str()) == StringView(name)) return true;
  return false;
}

// Notes every call by name, then lets the real services do it; checks what reached the swap chain.
struct RecordingClient : ClientAppServices {
  std::vector<std::string> calls;
  int framesFlipped = 0;
  int loadingFramesFlipped = 0;
  bool activeInFrames = true;

  void Note(const char* name) { calls.emplace_back(name); }
  bool OpenMainWindow(void (*begin)(void*), void* user) override {
    Note("OpenMainWindow");
    return ClientAppServices::OpenMainWindow(begin, user);
  }
  void CloseMainWindow() override {
    Note("CloseMainWindow");
    ClientAppServices::CloseMainWindow();
  }
  void CheckWindowPosition() override {
    Note("CheckWindowPosition");
    ClientAppServices::CheckWindowPosition();
  }
  void SetWindowLoading(bool loading) override {
    Note(loading ? "SetWindowLoading(1)" : "SetWindowLoading(0)");
    ClientAppServices::SetWindowLoading(loading);
    EXPECT_EQ(Host().LoadingMark(), loading);
  }
  bool InitGraphicsAdapter(const GraphicsAdapterOptions& o) override {
    Note("InitGraphicsAdapter");
    return ClientAppServices::InitGraphicsAdapter(o);
  }
  bool InitRenderer(const RendererParams& p) override {
    Note("InitRenderer");
    return ClientAppServices::InitRenderer(p);
  }
  void ShutdownRenderer() override {
    Note("ShutdownRenderer");
    ClientAppServices::ShutdownRenderer();
  }
  void ApplyPendingWindowMode() override {
    Note("ApplyPendingWindowMode");
    ClientAppServices::ApplyPendingWindowMode();
  }
  void UpdatePresentation() override {
    Note("UpdatePresentation");
    ClientAppServices::UpdatePresentation();
  }
  void BindSwapChain() override {
    Note("BindSwapChain");
    ClientAppServices::BindSwapChain();
  }
  void SetupMainView() override {
    Note("SetupMainView");
    ClientAppServices::SetupMainView();
  }
  void RenderAndSubmitFrame() override {
    Note("RenderAndSubmitFrame");
    ClientAppServices::RenderAndSubmitFrame();
    const RenderGraph& g = Renderer::Get()->LastExecutedGraph();
    if (HasPass(g, "CompositeSceneAndUiAndCopyToSwapChain") && HasPass(g, "FlipSwapChain")) ++framesFlipped;
    activeInFrames = activeInFrames && IsMainWindowActive();
  }
  void WaitForRenderingThread() override {
    Note("WaitForRenderingThread");
    ClientAppServices::WaitForRenderingThread();
  }
  void RenderLoadingFrame(LoadingCallback& callback) override {
    Note("RenderLoadingFrame");
    ClientAppServices::RenderLoadingFrame(callback);
    const RenderGraph& g = Renderer::Get()->LastExecutedGraph();
    if (HasPass(g, "CopyLoadingFrameToSwapChain") && HasPass(g, "FlipSwapChain") &&
        g.Find(StringView("ColorTarget")) != kRgNoResource)
      ++loadingFramesFlipped;
  }
  void KeepRenderFrameMoving() override {
    Note("KeepRenderFrameMoving");
    ClientAppServices::KeepRenderFrameMoving();
  }
  void RegisterConsole() override {
    Note("RegisterConsole");
    ClientAppServices::RegisterConsole();
  }
};

// A whole run of the client in this process, over a small data folder whose configuration runs a few
// frames and quits.
class ClientRun : public ::testing::Test {
 protected:
  void SetUp() override {
    CoreStartup();
    m_dir.Put("data/datasources.txt", "* .\n");
    m_dir.Put("data/scripts/sys.lua", "DemoStarted = true\n");
    m_dir.Put("data/scripts/ai/main.lua", "AiStarted = true\n");
    m_dir.Put("data/gamedata/def/main.lua", "Def = { MenuCamera = {} }\n");
    m_dir.Put("data/strings/english/demo.txt", "loading_title=Loading\n");
    m_dir.Put("data/config.cfg", "wait 4\nquit\n");
    ASSERT_NE(getcwd(m_cwd, sizeof(m_cwd)), nullptr);
    ASSERT_EQ(chdir((m_dir / "data").c_str()), 0);
    setenv("DURNVALE_USER_DIR", (m_dir / "user").c_str(), 1);
    CommandLine::Init("Durnvale -multiCopies");
    FillGameIdentity(PROGRAM_KIND_CLIENT, "Durnvale");
    if (!CmdSystem::IsInitialized()) CmdSystem::Init();
    Platform::InitUserPaths();
    Platform::Headless().Reset();
    ReenumerateAdapters();
    if (AsyncLoader::StateWord() != AsyncLoader::kStateRunning) AsyncLoader::Start();
  }
  void TearDown() override {
    SetAppServices(nullptr);
    Platform::Headless().Reset();
    ReenumerateAdapters();
    ASSERT_EQ(chdir(m_cwd), 0);
    unsetenv("DURNVALE_USER_DIR");
    CommandLine::Init("Durnvale");
    // A test that ends before a run's own stop leaves no loader behind for the next suite.
    if (AsyncLoader::IsStarted()) AsyncLoader::Stop();
  }
  i32 RunClient(RecordingClient& services) {
    SetAppServices(&services);
    GameApp app;
    return app.Run();
  }
  std::string WindowsXml() { return TempDir::Read(m_dir / "user/windows.xml"); }

  TempDir m_dir;
  char m_cwd[1024] = {};
};

// Loading frames and frames repeat: each run of equal names is kept once.
std::vector<std::string> Collapsed(const std::vector<std::string>& calls) {
  // A frame waits for the frames submitted before it (the GPU wait check) before it renders its own.
  static const char* const kFrame[] = {"ApplyPendingWindowMode", "UpdatePresentation",     "BindSwapChain",
                                       "SetupMainView",          "WaitForRenderingThread", "RenderAndSubmitFrame"};
  constexpr size_t kFrameCalls = sizeof(kFrame) / sizeof(kFrame[0]);
  std::vector<std::string> out;
  for (size_t i = 0; i < calls.size();) {
    bool frame = true;
    for (size_t k = 0; k < kFrameCalls; ++k) frame = frame && i + k < calls.size() && calls[i + k] == kFrame[k];
    if (frame) {
      if (out.empty() || out.back() != "frame") out.emplace_back("frame");
      i += kFrameCalls;
      continue;
    }
    const bool loading = calls[i] == "RenderLoadingFrame" || calls[i] == "KeepRenderFrameMoving";
    if (loading) {
      if (out.empty() || out.back() != "loading") out.emplace_back("loading");
    } else {
      out.push_back(calls[i]);
    }
    ++i;
  }
  return out;
}

TEST_F(ClientRun, StagesOpenTheWindowRenderFramesAndSaveThePlacementInOrder) {
  RecordingClient services;
  EXPECT_EQ(RunClient(services), 0);
  EXPECT_EQ(Collapsed(services.calls),
            (std::vector<std::string>{
                "InitGraphicsAdapter", "OpenMainWindow", "SetWindowLoading(1)", "loading", "InitRenderer", "loading",
                "RegisterConsole", "SetWindowLoading(0)", "CheckWindowPosition",
                // The main menu's load: the frame's work is waited for before and after event 22, the
                // level's loading screen begins and ticks, the stop of the previous level waits again,
                // the map load ticks, and the loading screen ends before the first frame.
                "WaitForRenderingThread", "WaitForRenderingThread", "SetWindowLoading(1)", "loading",
                "WaitForRenderingThread", "loading", "SetWindowLoading(0)", "frame", "WaitForRenderingThread",
                // The level stops at shutdown.
                "WaitForRenderingThread", "ShutdownRenderer", "CloseMainWindow"}));
  // The main menu's request went through the main window, which flashed the taskbar button once.
  EXPECT_EQ(services.Host().TaskbarFlashes(), MainWindowHost::kFlashCount);
  // Each frame of the main loop and the first loading frame reached the swap chain and were flipped.
  int frames = 0;
  for (const std::string& c : services.calls) frames += c == "RenderAndSubmitFrame";
  EXPECT_GE(frames, 2);
  EXPECT_EQ(services.framesFlipped, frames);
  EXPECT_GE(services.loadingFramesFlipped, 1);
  EXPECT_TRUE(services.activeInFrames) << "an inactive window would cap the frames";
  EXPECT_NE(CmdSystem::FindCommand(StringView("setLanguage")), nullptr);
  // Everything the renderer stage made is gone again.
  EXPECT_EQ(Renderer::Get(), nullptr);
  EXPECT_EQ(RenderDevice::Get(), nullptr);
  EXPECT_EQ(services.Host().Window(), nullptr);
  const std::string saved = WindowsXml();
  EXPECT_NE(saved.find("<MainWindow WindowMode=\"BorderlessFullscreen\">"), std::string::npos) << saved;
  EXPECT_NE(saved.find("<Resolution Width=\"1920\" Height=\"1080\" />"), std::string::npos) << saved;
}

// While the game runs, the rules read the designers' gameplay table (the loading music of a battle)
// and the user blueprint cache exists; both go with the game's shutdown.
TEST_F(ClientRun, TheRunningGameAnswersFromTheGameplayTableAndKeepsTheBlueprintCache) {
  m_dir.Put("data/scripts/sys.lua",
            "GameplayDef = { Duel = { gamemode = 'TeamPvp', loading_playlist = 'BattleLoad' } }\n");
  struct Probe final : RecordingClient {
    std::string playlist;
    bool cache = false;
    void RenderAndSubmitFrame() override {
      RecordingClient::RenderAndSubmitFrame();
      LoadingMusicEntry music;
      const GameplayRulesHooks& hooks = RulesHooks();
      if (hooks.findLoadingMusic && hooks.findLoadingMusic(StringView("Duel"), &music))
        playlist = music.playlist.c_str();
      cache = cache || UserBlueprintCache::Exists();
    }
  } services;
  EXPECT_EQ(RunClient(services), 0);
  EXPECT_EQ(services.playlist, "BattleLoad");
  EXPECT_TRUE(services.cache);
  EXPECT_EQ(RulesHooks().findLoadingMusic, nullptr);
  EXPECT_EQ(RulesHooks().findGameplayType, nullptr);
  EXPECT_FALSE(UserBlueprintCache::Exists());
}

TEST_F(ClientRun, TheGameStartReadsTheCameraPresetsWithConsoleVariablesSubstituted) {
  CVar* presets = CVar::Find("cam_presets");
  CVar* angle = CVar::Find("cam_speed");
  ASSERT_NE(presets, nullptr);
  ASSERT_NE(angle, nullptr);
  const String angleBefore(angle->GetString());
  ASSERT_TRUE(angle->SetString("30"));
  ASSERT_TRUE(presets->SetString("{1 2 3 0} {0 0 0 1}, {$cam_speed 5 6 0}"));
  RecordingClient services;
  SetAppServices(&services);
  u32 count = 0;
  f32 x = 0.0f;
  {
    GameApp app;
    EXPECT_EQ(app.Run(), 0);
    count = app.Cameras().PresetCount();
    if (count == 2) x = app.Cameras().PresetAt(1).position.x;
  }
  presets->ResetToDefault();
  angle->SetString(angleBefore.c_str());
  EXPECT_EQ(count, 2u);
  EXPECT_FLOAT_EQ(x, 30.0f);
}

// The physics step moves the bodies and their entities on a worker from its submission to the frame's
// end: the main view's set-up, which runs in between, reads the world only as it was taken before the
// submission, every frame.
TEST_F(ClientRun, TheMainViewTakesWhatItReadsOfTheWorldBeforeThePhysicsStepIsSubmitted) {
  struct Probe final : RecordingClient {
    FrameStep last = FRAME_STEP_COUNT;
    std::vector<FrameStep> captures, setups;
    void CaptureMainViewInputs() override {
      captures.push_back(last);
      RecordingClient::CaptureMainViewInputs();
    }
    void SetupMainView() override {
      setups.push_back(last);
      RecordingClient::SetupMainView();
    }
  } services;
  SetFrameStepObserver([](FrameStep step, void* user) { static_cast<Probe*>(user)->last = step; }, &services);
  EXPECT_EQ(RunClient(services), 0);
  SetFrameStepObserver(nullptr, nullptr);
  ASSERT_FALSE(services.setups.empty());
  EXPECT_EQ(services.captures.size(), services.setups.size()) << "one capture a frame";
  for (FrameStep s : services.captures) EXPECT_EQ(s, FRAME_PHYSICS_PREPARE) << FrameStepName(s);
  for (FrameStep s : services.setups) EXPECT_EQ(s, FRAME_MAIN_VIEW) << FrameStepName(s);
  static_assert(FRAME_PHYSICS_PREPARE < FRAME_PHYSICS_SUBMIT && FRAME_PHYSICS_SUBMIT < FRAME_MAIN_VIEW);
}

TEST_F(ClientRun, WithoutAGraphicsAdapterNoWindowOpens) {
  Platform::Headless().SetAdapters(nullptr, 0);
  ReenumerateAdapters();
  RecordingClient services;
  EXPECT_EQ(RunClient(services), 1);
  EXPECT_EQ(services.calls, (std::vector<std::string>{"InitGraphicsAdapter"}));
  EXPECT_EQ(RenderDevice::Get(), nullptr);
  EXPECT_EQ(WindowsXml(), "<missing>");
}

// The client with its window open and no run: the cursor requests and the mouse go through the
// application's slots into the router, and what nobody takes reaches the game's input.
struct InputApp : GameApp {
  int gameInputs = 0;
  bool OnGameInput(const Event&) override {
    ++gameInputs;
    return false;
  }
};

TEST_F(ClientRun, OneNestingCounterDecidesTheCursorAndTheMouseReachesTheGame) {
  ClientAppServices services;
  SetAppServices(&services);
  {
    InputApp app;
    ASSERT_TRUE(services.InitGraphicsAdapter(GraphicsAdapterOptions{}));
    ASSERT_TRUE(services.OpenMainWindow(nullptr, nullptr));
    ActivateNestingCounter() = 0;
    auto visible = [] { return PlatformLayer::Get().IsCursorVisible(); };

    // {free, nested} → counter, effective value (the application's and the window's), cursor shown.
    struct Step {
      bool free, nested;
      i32 counter;
      bool effective;
    } steps[] = {
        {false, false, 0, false}, {true, true, 1, true},    {true, true, 2, true},
        {false, true, 1, true},   {false, false, 1, true},  {false, true, 0, false},
        {false, true, -1, false}, {true, false, -1, false}, {true, true, 0, true},
    };
    for (const Step& s : steps) {
      app.SetCursorFree(s.free, s.nested);
      EXPECT_EQ(ActivateNestingCounter(), s.counter) << s.free << s.nested;
      EXPECT_EQ(app.Active(), s.effective) << s.free << s.nested;
      EXPECT_EQ(services.Input().EffectiveCursorFree(), s.effective) << s.free << s.nested;
      EXPECT_EQ(visible(), s.effective) << s.free << s.nested;
    }

    // A restore of the window with a captured cursor asks the application, not a counter of its own.
    app.SetCursorFree(false, false);
    EXPECT_FALSE(visible());
    services.Host().OnActivationChange(2);
    EXPECT_EQ(ActivateNestingCounter(), 0);
    EXPECT_TRUE(app.Active());
    EXPECT_TRUE(visible());

    // Mouse events the application receives are routed: moves accumulate, an unclaimed button goes to
    // the game.
    Event move(EVENT_MOUSE_MOVE);
    move.SetI32(EventField::kX, 40);
    move.SetI32(EventField::kDx, 5);
    app.OnEvent(move);
    app.OnEvent(move);
    EXPECT_FLOAT_EQ(services.Input().Mouse().position[0], 40.0f);
    EXPECT_FLOAT_EQ(services.Input().Mouse().movement[0], 10.0f);
    Event down(EVENT_MOUSE_DOWN);
    app.OnEvent(down);
    EXPECT_EQ(app.gameInputs, 1);
    ActivateNestingCounter() = 0;
    services.ShutdownRenderer();
  }
  SetAppServices(nullptr);
}

}  // namespace
}  // namespace Game_App_ClientAppServices_test
