// Shared pieces of the client's window and view tests: the console built once per process, the platform
// layer back at its defaults (one 1920 × 1080 display, no windows), a render device and a window host
// whose "windows.xml" lives in a temporary folder, and a recorder for the host's hooks.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Core/Console/CVar.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/ConsoleRun/CmdStringList.h"
#include "Core/Events/EventDispatcher.h"
#include "Core/FileSystem/TempDir.h"
#include "Core/Platform/HeadlessBackend.h"
#include "Core/Platform/Platform.h"
#include "Core/Platform/PlatformEvents.h"
#include "Core/Platform/VideoOutput.h"
#include "Core/Platform/Window.h"
#include "Game/Window/MainWindowHost.h"
#include "Rend/RenderDevice.h"

inline void EnsureGameConsole() {
  if (CmdSystem::IsInitialized()) return;
  CmdStringList::Clear();
  CmdSystem::Init();
}

inline void ResetGamePlatform() {
  MainWindow::Set(nullptr);
  Platform::SetBackend(nullptr);
  Platform::Headless().Reset();
  PlatformLayer::Get().Reset();
  PlatformEvents::Clear();
  EventDispatcher::Instance().Reset();
  VideoOutput::Enumerate();
  ResetMainWindowModeState();
  RenderingThread::ResetCounts();
}

// One display: desktop and work area, refresh in Hz.
inline void UseOneDisplay(i32 width, i32 height, u32 hz, i32 taskbar = 0) {
  VideoOutputDesc d;
  d.desktop = {0, 0, width, height};
  d.work = {0, 0, width, height - taskbar};
  d.primary = true;
  d.current = {static_cast<u32>(width), static_cast<u32>(height), hz, 1};
  DisplayMode modes[3] = {
      {1280, 720, 60, 1}, {1280, 720, 144, 1}, {static_cast<u32>(width), static_cast<u32>(height), hz, 1}};
  Platform::Headless().SetOutputs(&d, 1, modes, 3);
  VideoOutput::Enumerate();
}

struct HostRecorder {
  struct Reload {
    u32 reason, width, height;
  };
  std::vector<Reload> reloads;
  std::vector<bool> keyResets;  // the XInput state after each reset
  u32 releases = 0;

  MainWindowHooks Hooks() {
    MainWindowHooks h;
    h.user = this;
    h.uiReload = [](void* u, u32 reason, u32 w, u32 hgt) {
      static_cast<HostRecorder*>(u)->reloads.push_back({reason, w, hgt});
    };
    h.keysReset = [](void* u, bool on) { static_cast<HostRecorder*>(u)->keyResets.push_back(on); };
    h.releaseInput = [](void* u) { ++static_cast<HostRecorder*>(u)->releases; };
    return h;
  }
};

class WindowFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureGameConsole();
    ResetGamePlatform();
    RenderDevice::Create(RenderDeviceCaps(), GraphicsAdapterRecord());
    host = std::make_unique<MainWindowHost>();
    host->SetWindowsConfigPath(SV(ConfigPath()));
    host->SetHooks(recorder.Hooks());
  }
  void TearDown() override {
    host.reset();
    RenderDevice::Destroy();
    ResetGamePlatform();
  }
  std::string ConfigPath() const { return dir / "windows.xml"; }
  // Opens the window as the window stage does.
  void Open() { ASSERT_TRUE(host->OpenMainWindow(StringView("Durnvale"))); }
  ScreenRect Client() const {
    ScreenRect r;
    host->Window()->GetClientRect(r);
    return r;
  }
  void Run(const char* line) { CmdSystem::ExecuteLine(line); }

  TempDir dir;
  HostRecorder recorder;
  std::unique_ptr<MainWindowHost> host;
};
