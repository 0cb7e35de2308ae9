// Test support: puts the process-wide platform state back to its defaults and captures log lines.
#pragma once
#include <string>
#include <vector>

#include "Core/Base/Log.h"
#include "Core/Events/EventDispatcher.h"
#include "Core/Frame/FrameStep.h"
#include "Core/Platform/Adapters.h"
#include "Core/Platform/HeadlessBackend.h"
#include "Core/Platform/Platform.h"
#include "Core/Platform/PlatformEvents.h"
#include "Core/Platform/VideoOutput.h"
#include "Core/Platform/Window.h"

// The order matters: the headless backend returns to its defaults before VideoOutput::Enumerate
// and ReenumerateAdapters run, since both build their lists from it. Enumerating first would carry
// the previous test's displays and adapters into the next one.
inline void ResetPlatformState() {
  MainWindow::Set(nullptr);
  Platform::SetBackend(nullptr);
  Platform::Headless().Reset();
  PlatformLayer::Get().Reset();
  PlatformEvents::Clear();
  EventDispatcher::Instance().Reset();
  VideoOutput::Enumerate();
  ReenumerateAdapters();
  g_FrameCapSettings = FrameCapSettings();
  SetFrameCapClock(nullptr);
  InstallFrameMemoryDiagnostics();
}

// Registers its own address for as long as it lives, so only lines logged after its construction
// are seen. Create it just before the call under test.
struct PlatformLogCapture : ILogListener {
  std::vector<std::pair<u32, std::string>> lines;
  PlatformLogCapture() { LogDispatcher::AddListener(this, LOG_ALL); }
  ~PlatformLogCapture() override { LogDispatcher::RemoveListener(this); }
  void Write(u32 level, const char*, int, const char* text) override { lines.emplace_back(level, text); }
  bool Has(u32 level, const std::string& text) const {
    for (const auto& l : lines)
      if (l.first == level && l.second == text) return true;
    return false;
  }
  // Searching backwards from position 0 can match only at the start, so the rest of the line is
  // not scanned.
  bool HasPrefix(const std::string& prefix) const {
    for (const auto& l : lines)
      if (l.second.rfind(prefix, 0) == 0) return true;
    return false;
  }
};
