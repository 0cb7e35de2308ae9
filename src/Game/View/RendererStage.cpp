/*
 * Brings up the adapter, the device, the renderer and the swap chain in that order, and later
 * takes the renderer and the device down. The adapter choice has to come first because its record
 * goes into the device's creation. A started flag pairs the two halves, so a second shutdown, such
 * as the destructor's, does nothing more.
 */
#include "Game/View/RendererStage.h"

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/CommandLine.h"
#include "Core/Console/CVar.h"
#include "Engine/App/WindowMode.h"
#include "Engine/Renderer/Renderer.h"
#include "Game/View/Presentation.h"
#include "Game/Window/MainWindowHost.h"

RendererStage::~RendererStage() { ShutdownRenderer(); }

bool RendererStage::InitGraphicsAdapter() {
  CORE_CHECK(Renderer::Get() == nullptr);
  m_streamline = CommandLine::HasArg(StringView("--enable-streamline"));
  GpuAdapterList::EnsureEnumerated();
  AdapterInfo* adapter = ChooseBestAdapter(FEATURE_LEVEL_11_0);
  if (!adapter && GpuAdapterList::Count() > 0) adapter = GpuAdapterList::At(0);
  if (!adapter) {
    CORE_LOG(LOG_FATAL, "No graphics adapter found");
    return false;
  }
  m_adapter = MakeGraphicsAdapterRecord(*adapter);
  return true;
}

bool RendererStage::InitRenderer() {
  MainWindow* window = m_host.Window();
  if (!window) return false;
  RenderDevice* device = RenderDevice::Get();
  // A device, renderer or swap chain that already exists is kept.
  if (!device) device = RenderDevice::Create(ReadRenderDeviceCaps(), m_adapter);
  if (!Renderer::Get()) Renderer::Create();
  if (!m_host.BoundSwapChain()) m_host.BindSwapChain(CreateWindowSwapChain(*window));
  for (auto& pair : m_pixelScale) pair[0] = pair[1] = 1.0f;
  window->onDisplayChanged.Add(OnDisplayChanged, this);
  m_host.OnBackBufferResized();
  m_presentation.InitFrameTimeBudget(device->Caps());
  m_started = true;
  return true;
}

void RendererStage::ShutdownRenderer() {
  if (!m_started) return;
  m_started = false;
  // The callbacks go before the window does, since the display callback holds a pointer to this
  // object. Without a window the renderer and the device are still destroyed.
  if (MainWindow* window = m_host.Window()) {
    r_vsync.SetCallback(nullptr, nullptr);
    window->onDisplayChanged.Remove(this);
    m_host.ReleaseMainWindow();  // saves the placement first
  }
  Renderer::Destroy();
  RenderDevice::Destroy();
}

void RendererStage::OnDisplayChanged(void* user) {
  static_cast<RendererStage*>(user)->m_presentation.MarkOutputStale();
}
