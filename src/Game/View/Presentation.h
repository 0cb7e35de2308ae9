// Presentation of the main window every frame: the swap interval and tearing mode from `r_vsync`, the
// frame cap for an active and an inactive window (written to `cl_maxFps`, which the main loop reads),
// and the dynamic-resolution frame time budget taken from the display's refresh rate at renderer start.
//
// `r_vsync` 0..2 is the swap interval; 3 and 4 are intervals 1 and 2 with tearing allowed. The cap:
// with vsync off or the window inactive it is `cl_maxActiveFps` (with dynamic resolution, the smaller of
// the budget and that), `cl_maxInactiveFps` when inactive; when a tearing swap chain caught up without
// waiting for the vertical blank, 115 % of the refresh rate divided by the interval. The display mode is
// read again only after a display change (stale flag). Main thread only.
#pragma once
#include "Core/Platform/VideoOutput.h"

class MainWindowHost;
class MainView;
class Renderer;
struct RenderDeviceCaps;

class PresentationControl {
 public:
  explicit PresentationControl(MainWindowHost& host) : m_host(host) {}

  // Set by the application's activation handler.
  void SetApplicationActive(bool active) { m_applicationActive = active; }
  // The renderer stage's budget step: an automatic (negative) budget becomes the refresh rate of the
  // window's display (else the primary's, else 60); without the capabilities dynamic resolution is
  // switched off with a warning.
  void InitFrameTimeBudget(const RenderDeviceCaps& caps);
  void UpdatePresentation();
  // True when the output display mode is valid (read again when stale); false when the window has no
  // display.
  bool RefreshOutputMode();
  void MarkOutputStale() { m_outputStale = true; }
  const DisplayMode& OutputMode() const { return m_outputMode; }
  // The window asked for a new swap chain; the next UpdatePresentation makes it.
  void RequestSwapChainRecreation() { m_recreatePending = true; }
  // Creates or releases the view's dynamic-resolution component to follow `Client.DynamicResolution`
  // and sets its forced scale and target frame time.
  void UpdateDynamicResolution(MainView& view, Renderer* renderer);

 private:
  MainWindowHost& m_host;
  bool m_applicationActive = false;
  DisplayMode m_outputMode;
  bool m_outputStale = true;
  bool m_recreatePending = false;
};
