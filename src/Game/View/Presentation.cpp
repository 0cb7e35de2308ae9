/*
 * Turns console variables, window focus and the display's refresh rate into swap-chain settings, a
 * frame cap and a target frame time for dynamic resolution. The budget step belongs before the
 * per-frame work, which reads the value it fills in. Both per-frame methods share one cached
 * display mode: a display change marks it stale, and the next method that needs it reads it again.
 */
#include "Game/View/Presentation.h"

#include "Core/Base/Log.h"
#include "Core/Frame/CoreVariables.h"
#include "Engine/App/WindowMode.h"
#include "Engine/Renderer/MainView.h"
#include "Engine/Renderer/Renderer.h"
#include "Game/Config/MainViewVariables.h"
#include "Game/Window/MainWindowHost.h"
#include "Rend/RenderDevice.h"

namespace {
constexpr f64 kCatchUpCapFactor = 1.15;  // 115 % of the refresh rate
constexpr f32 kFallbackBudgetFps = 60.0f;
}  // namespace

// The budget is a rate in frames per second, not a time, as its later use in 1 / budget shows. A
// zero or positive value counts as chosen and stays as it is.
void PresentationControl::InitFrameTimeBudget(const RenderDeviceCaps& caps) {
  CVar& budget = Render_DynamicResolution_FrameTimeBudget;
  if (caps.gpuTimingCounters && caps.flipModelPresent) {
    if (budget.Float() >= 0.0f) return;
    MainWindow* window = m_host.Window();
    VideoOutput* output = window ? window->GetOutput() : nullptr;
    if (!output) {
      CORE_LOG(LOG_ERROR, "Failed to get window containing output. Try to get Primary display.");
      output = VideoOutput::GetPrimary();
    }
    f32 rate;
    const DisplayMode mode = output && output->valid ? VideoOutput::GetCurrentMode(output) : DisplayMode();
    // The rate is a fraction, so 60000 / 1001 gives about 59.94; a zero in either part leads to
    // the fallback.
    if (mode.refreshNumerator != 0 && mode.refreshDenominator != 0) {
      rate = static_cast<f32>(static_cast<f64>(mode.refreshNumerator) / mode.refreshDenominator);
    } else {
      CORE_LOG(LOG_ERROR, "FrameTimeBudget: Failed to get any outputs. Use 60.0 as frame time budget.");
      rate = kFallbackBudgetFps;
    }
    budget.SetFloat(rate);  // clamped into the variable's range; a refusal keeps the old value
    return;
  }
  if (Client_DynamicResolution.Int() != 0) {
    CORE_LOG(LOG_WARNING, "Device doesn't support DRS. DRS was disabled.");
    Client_DynamicResolution.SetInt(0);
  }
}

// A failed read leaves the mode stale, so the next call tries again. True does not promise a
// usable rate, which is why callers still test the fraction for zeros.
bool PresentationControl::RefreshOutputMode() {
  if (!m_outputStale) return true;
  MainWindow* window = m_host.Window();
  VideoOutput* output = window ? window->GetOutput() : nullptr;
  if (!output) return false;
  m_outputMode = VideoOutput::GetCurrentMode(output);
  m_outputStale = false;
  return true;
}

void PresentationControl::UpdatePresentation() {
  MainWindow* window = m_host.Window();
  const bool active = m_applicationActive || (window && window->HasFocus());
  const i32 v = r_vsync.Int();
  const u32 interval = static_cast<u32>(v >= 3 ? v - 2 : v);
  const bool tearing = v > 2;

  f32 cap = 0.0f;
  if (interval == 0 || !active) {
    cap = cl_maxActiveFps.Float();
    if (Client_DynamicResolution.Int() != 0) {
      const f32 budget = Render_DynamicResolution_FrameTimeBudget.Float();
      cap = budget < cap ? budget : cap;
    }
    if (!active) cap = cl_maxInactiveFps.Float();
  }

  SwapChain* swapChain = m_host.BoundSwapChain();
  if (swapChain && (swapChain->SyncInterval() != interval || swapChain->AllowTearing() != tearing)) {
    swapChain->SetSyncInterval(interval, tearing);
    m_host.BindSwapChain(swapChain);
  }
  // Tested after the swap chain has taken this frame's interval, and the result replaces the cap
  // from above. At 144 Hz it is 165.6 with interval 1 and 82.8 with interval 2.
  if (active && swapChain && swapChain->AllowTearing() && swapChain->PresentedWithoutVsync() && RefreshOutputMode() &&
      m_outputMode.refreshDenominator != 0) {
    const u32 divisor = interval > 1 ? interval : 1;
    cap = static_cast<f32>(m_outputMode.refreshNumerator * kCatchUpCapFactor /
                           (static_cast<f64>(divisor) * m_outputMode.refreshDenominator));
  }
  if (m_recreatePending) {
    m_recreatePending = false;
    RenderDevice* device = RenderDevice::Get();
    if (device && window && window->GetShowState() != ShowState::Minimized) {
      const bool hadSwapChain = swapChain != nullptr;
      swapChain = RecreateWindowSwapChain(*window);
      // An existing chain got its interval above; one made where none was bound missed that step
      // and gets it here.
      if (!hadSwapChain) swapChain->SetSyncInterval(interval, tearing);
    }
    m_host.BindSwapChain(swapChain);
  }
  cl_maxFps.SetFloat(cap);
}

void PresentationControl::UpdateDynamicResolution(MainView& view, Renderer* renderer) {
  const bool wanted = Client_DynamicResolution.Int() != 0;
  // Acts only when the variable and the component disagree, so the wait for an idle renderer is
  // paid on a switch and not in every frame.
  if (wanted != view.components.Has<DynamicResolutionComponent>()) {
    if (renderer) renderer->WaitIdle();
    if (wanted)
      view.components.Acquire<DynamicResolutionComponent>();
    else
      view.components.Release<DynamicResolutionComponent>();
  }
  DynamicResolutionComponent* drs = view.components.Find<DynamicResolutionComponent>();
  if (!drs) return;
  drs->forcedScale = Render_DynamicResolution_ForcedScale.Float();
  const f32 budget = Render_DynamicResolution_FrameTimeBudget.Float();
  // Seconds per frame: a budget of 60 gives about 0.0167, and 0 stays 0 instead of being divided
  // by.
  drs->targetFrameTime = budget != 0.0f ? 1.0f / budget : 0.0f;
  drs->lockedToRefresh = false;
  SwapChain* swapChain = m_host.BoundSwapChain();
  // With vsync the display sets the pace and overrides the budget: interval 2 at 60 / 1 Hz gives 2
  // * 1 / 60, about 0.0333 seconds.
  if (swapChain && swapChain->SyncInterval() != 0 && RefreshOutputMode() && m_outputMode.refreshNumerator != 0 &&
      m_outputMode.refreshDenominator != 0) {
    drs->targetFrameTime = static_cast<f32>(static_cast<f64>(swapChain->SyncInterval()) *
                                            m_outputMode.refreshDenominator / m_outputMode.refreshNumerator);
    drs->lockedToRefresh = true;
  }
}
