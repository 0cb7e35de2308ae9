#include "Game/App/LoadingScreen.h"

#include "Core/AsyncLoader/AsyncLoader.h"
#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Events/EventDispatcher.h"
#include "Core/Futures/PromiseCompletion.h"
#include "Core/Platform/PlatformEvents.h"
#include "Core/Threading/ThreadRecord.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Time/Timer.h"
#include "Game/App/AppServices.h"

namespace {
LoadingClock s_clock = nullptr;
LoadingCallback* s_active = nullptr;

f64 FrameTimerClock() { return ClockMilliseconds() * 0.001; }
}  // namespace

void SetLoadingClock(LoadingClock clock) { s_clock = clock; }
f64 LoadingClockNow() { return s_clock ? s_clock() : FrameTimerClock(); }

void LoadingCallback::End() {
  if (s_active == this) {
    s_active = nullptr;
    SetCurrentInputContext(nullptr);
  }
}

void LoadingCallback::Tick() {
  CORE_CHECK(IsMainThread());
  // Results other threads finished (file reads among them) complete here, so a wait can see them.
  if (AsyncLoader::StateWord() != AsyncLoader::kStatePaused) PromiseCompletion::Run();
  const f64 now = LoadingClockNow();
  if (m_tickDepth != 0) return;
  // A fixed-step run draws no loading frames, so its frame count does not depend on how long a load
  // takes (whether a load waits at all depends on the machine).
  if (g_FrameTimer.fixedStep || now - m_lastDrawTime < kDrawInterval) {
    GetAppServices().KeepRenderFrameMoving();
    return;
  }
  ++m_tickDepth;
  AdvanceFrameTimer();
  PollPlatformEvents(EventDispatcher::Instance());
  m_lastDrawTime = now;
  if (g_FrameTimer.realDelta > kLongFrameSeconds)
    CORE_LOG(LOG_WARNING, "frame time of frame %d within loading callback is too large (%f)",
             static_cast<int>(g_FrameTimer.frameCounter), static_cast<double>(g_FrameTimer.realDelta));
  GetAppServices().RenderLoadingFrame(*this);  // draws the picture into the frame's target
  ++m_drawnFrames;
  --m_tickDepth;
}

void UiLoadingScreen::Begin() { EventDispatcher::Instance().Dispatch(MakePayloadEvent(EVENT_NOTIFY, 1)); }
void UiLoadingScreen::End() {
  LoadingCallback::End();
  EventDispatcher::Instance().Dispatch(MakePayloadEvent(EVENT_NOTIFY, 0));
}
void UiLoadingScreen::Draw() {}

void SystemLoadingScreen::Begin() {
  // A screen begun again without End gives up the spinner it held before taking a new one.
  m_spinnerHeld = true;
  ++m_spinnerLoads;
}
void SystemLoadingScreen::End() {
  LoadingCallback::End();
  m_spinnerHeld = false;
}
void SystemLoadingScreen::Draw() {}

f32 SpinnerScale(u32 targetHeight) {
  const f32 s = static_cast<f32>(targetHeight) * (1.0f / 1080.0f);
  return s < 0.5f ? 0.5f : (s > 1.5f ? 1.5f : s);
}

LoadingCallback* ActiveLoadingCallback() { return s_active; }
void TickLoadingCallback() {
  if (s_active) s_active->Tick();
}

void SelectLoadingCallback(LoadingCallback* candidate) {
  if (candidate == s_active) return;
  if (s_active) s_active->End();
  s_active = candidate;
  SetCurrentInputContext(candidate);
  if (candidate) candidate->Begin();
}

void EndActiveLoadingCallback() {
  if (s_active) s_active->End();
}
