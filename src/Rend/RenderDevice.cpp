#include "Rend/RenderDevice.h"

#include "Core/Base/Assert.h"
#include "Core/CommandLine.h"
#include "Core/Console/CVar.h"
#include "Core/Platform/Window.h"

// Archived, and saved in the user configuration.
CVar r_vsync("r_vsync", "0", 0, 4, CVAR_SETA | CVAR_ARCHIVE);

RenderDeviceCaps ReadRenderDeviceCaps() {
  RenderDeviceCaps caps;
  caps.gpuTimingCounters = !CommandLine::HasArg(StringView("--disableGpuCounters"));
  caps.flipModelPresent = !CommandLine::HasArg(StringView("--disableFlipSwapEffect"));
  return caps;
}

GraphicsAdapterRecord MakeGraphicsAdapterRecord(AdapterInfo& adapter) {
  GraphicsAdapterRecord record;
  record.vendor = AdapterVendorFromPciId(adapter.pciVendorId);
  if (!adapter.descriptionValid && adapter.vendor != ADAPTER_VENDOR_UNKNOWN) record.vendor = adapter.vendor;
  record.description = adapter.name.View();
  record.driverVersion = adapter.driverVersion.View();
  record.featureLevel = adapter.GetFeatureLevel();
  return record;
}

// ---- SwapChain

void SwapChain::SetSyncInterval(u32 interval, bool tearing) {
  m_syncInterval = interval > 2 ? 2 : interval;
  m_allowTearing = tearing && m_tearingSupported;
}

void SwapChain::Resize(u32 width, u32 height) {
  m_width = width;
  m_height = height;
}

void SwapChain::SetPresentCallbacks(PresentCallback before, PresentCallback after, void* user) {
  m_beforePresent = before;
  m_afterPresent = after;
  m_presentUser = user;
}

void SwapChain::Present() {
  if (m_beforePresent) m_beforePresent(m_presentUser);
  m_bufferFlags[m_currentBuffer] = true;
  m_currentBuffer = (m_currentBuffer + 1) % kBufferCount;
  m_bufferFlags[m_currentBuffer] = false;
  ++m_presentCount;
  if (m_afterPresent) m_afterPresent(m_presentUser);
}

// ---- RenderDevice

namespace {
RenderDevice* g_device = nullptr;
}

RenderDevice* RenderDevice::Get() { return g_device; }

RenderDevice* RenderDevice::Create(const RenderDeviceCaps& caps, const GraphicsAdapterRecord& adapter) {
  CORE_CHECK(g_device == nullptr);
  g_device = new RenderDevice();
  g_device->m_caps = caps;
  g_device->m_adapter = adapter;
  return g_device;
}

void RenderDevice::Destroy() {
  delete g_device;
  g_device = nullptr;
}

SwapChain* RenderDevice::CreateSwapChain(PlatformWindow& window, bool allowTearing) {
  i32 width = 0, height = 0;
  window.GetClientSize(width, height);
  m_swapChain = SwapChain();
  m_swapChain.m_width = width > 0 ? static_cast<u32>(width) : 0;
  m_swapChain.m_height = height > 0 ? static_cast<u32>(height) : 0;
  m_swapChain.m_tearingSupported = allowTearing && m_caps.flipModelPresent;
  m_hasSwapChain = true;
  ++m_swapChainCreations;
  return &m_swapChain;
}

void RenderDevice::DestroySwapChain() { m_hasSwapChain = false; }

// ---- RenderingThread

namespace {
u32 g_acquired = 0;
u32 g_wakes = 0;
u32 g_tasksRun = 0;
}  // namespace

bool RenderingThread::Acquire() {
  ++g_acquired;
  return true;
}

void RenderingThread::Release() {
  CORE_CHECK(g_acquired > 0);
  --g_acquired;
}

void RenderingThread::Wake() { ++g_wakes; }

void RenderingThread::Enqueue(Task task, void* user, u64 frameNumber) {
  ++g_tasksRun;
  task(user, frameNumber);
}

u32 RenderingThread::AcquiredDepth() { return g_acquired; }
u32 RenderingThread::WakeCount() { return g_wakes; }
u32 RenderingThread::TasksRun() { return g_tasksRun; }
void RenderingThread::ResetCounts() { g_acquired = g_wakes = g_tasksRun = 0; }
