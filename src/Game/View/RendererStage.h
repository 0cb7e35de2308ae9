// The client's renderer stages: choosing the graphics adapter, starting the renderer on the main
// window (device, swap chain, the UI render context's pixel scales, the window callbacks, the frame time
// budget) and shutting it down again (callbacks removed, placement saved, window released).
//
// The window must have been opened by the window stage before `InitRenderer`; the device and the
// renderer here are the recording ones. Main thread only.
#pragma once
#include "Rend/RenderDevice.h"

class MainWindowHost;
class PresentationControl;

class RendererStage {
 public:
  RendererStage(MainWindowHost& host, PresentationControl& presentation) : m_host(host), m_presentation(presentation) {}
  ~RendererStage();
  RendererStage(const RendererStage&) = delete;
  RendererStage& operator=(const RendererStage&) = delete;

  // Traps when a renderer exists. Picks the best adapter of class 11_0 or above, else the first one;
  // false when there is none. "--enable-streamline" sets the adapter option flag.
  bool InitGraphicsAdapter();
  bool StreamlineRequested() const { return m_streamline; }
  const GraphicsAdapterRecord& Adapter() const { return m_adapter; }

  // False when the renderer cannot start (no window).
  bool InitRenderer();
  void ShutdownRenderer();
  bool Started() const { return m_started; }
  // Both pixel-scale pairs of the UI render context, set to (1, 1) at start.
  const f32* UiPixelScale(u32 view) const { return m_pixelScale[view & 1]; }

  static constexpr const char* kProjectName = "DURNVALE";

 private:
  static void OnDisplayChanged(void* user);

  MainWindowHost& m_host;
  PresentationControl& m_presentation;
  GraphicsAdapterRecord m_adapter;
  bool m_streamline = false;
  bool m_started = false;
  f32 m_pixelScale[2][2] = {{0, 0}, {0, 0}};
};
