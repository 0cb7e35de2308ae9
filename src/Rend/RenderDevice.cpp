/*
 * Models the device, its one swap chain and the rendering thread in process-wide state, without a
 * GPU. Swap chain changes, GPU waits, pauses and resumes each note a step in a shared ring, so the
 * order of a mode change can be read back afterwards. Tasks run on the caller's thread at once, or
 * are held while a pause is open and run by the last Resume. A mode change pauses, waits for the
 * GPU, resizes or recreates the swap chain, then resumes.
 */
#include "Rend/RenderDevice.h"

#include "Core/Base/Assert.h"
#include "Core/CommandLine.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/Vector.h"
#include "Core/Platform/Window.h"

// Archived, and saved in the user configuration.
CVar r_vsync("r_vsync", "0", 0, 4, CVAR_SETA | CVAR_ARCHIVE);
// The ultra-low quality mode the device creation and the settings windows read; saved by the user.
CVar Client_UltraLowQuality("Client.UltraLowQuality", "0", 0, 1, CVAR_ARCHIVE);
// Set by device creation; every renderer part and the main view read it.
CVar r_ultraLowQuality("r_ultraLowQuality", "0", 0, 1);

RenderDeviceCaps ReadRenderDeviceCaps() {
  RenderDeviceCaps caps;
  caps.gpuTimingCounters = !CommandLine::HasArg(StringView("--disableGpuCounters"));
  // Without flip model, CreateSwapChain also reports tearing as unsupported, whatever its caller
  // asks for.
  caps.flipModelPresent = !CommandLine::HasArg(StringView("--disableFlipSwapEffect"));
  return caps;
}

GraphicsAdapterRecord MakeGraphicsAdapterRecord(AdapterInfo& adapter) {
  GraphicsAdapterRecord record;
  record.vendor = AdapterVendorFromPciId(adapter.pciVendorId);
  // The PCI id decides the vendor, unless the description is not valid and the adapter already
  // carries a known vendor of its own.
  if (!adapter.descriptionValid && adapter.vendor != ADAPTER_VENDOR_UNKNOWN) record.vendor = adapter.vendor;
  record.description = adapter.name.View();
  record.driverVersion = adapter.driverVersion.View();
  record.featureLevel = adapter.GetFeatureLevel();
  return record;
}

// ---- SwapChain

void SwapChain::SetSyncInterval(u32 interval, bool tearing) {
  // Intervals above 2 are clamped, so 3 becomes 2.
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

// Presenting buffer 2 of 3 marks it, wraps to buffer 0 and clears that one's mark. The before
// callback still sees the presented buffer as current; the after callback sees the next one and
// the raised count.
void SwapChain::Present() {
  if (m_beforePresent) m_beforePresent(m_presentUser);
  m_bufferFlags[m_currentBuffer] = true;
  m_currentBuffer = (m_currentBuffer + 1) % kBufferCount;
  m_bufferFlags[m_currentBuffer] = false;
  ++m_presentCount;
  if (m_afterPresent) m_afterPresent(m_presentUser);
}

// ---- Device steps

namespace {
DeviceStep g_steps[kDeviceStepCapacity];
u32 g_stepNext = 0;  // where the next step goes
u32 g_stepCount = 0;

void NoteStep(u32 kind, u32 width = 0, u32 height = 0) {
  g_steps[g_stepNext] = {kind, width, height};
  g_stepNext = (g_stepNext + 1) % kDeviceStepCapacity;
  if (g_stepCount < kDeviceStepCapacity) ++g_stepCount;
}
}  // namespace

u32 DeviceStepCount() { return g_stepCount; }
DeviceStep DeviceStepAt(u32 index) {
  CORE_CHECK(index < g_stepCount);
  // Finds the oldest kept step by going back g_stepCount places from the write position. After 70
  // steps the write position is 6 and the count 64, so index 0 gives slot 6, the seventh step
  // noted. Adding the capacity first keeps the unsigned subtraction from wrapping.
  return g_steps[(g_stepNext + kDeviceStepCapacity - g_stepCount + index) % kDeviceStepCapacity];
}
void ClearDeviceSteps() { g_stepNext = g_stepCount = 0; }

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
  // Resets the record in place: sync options, callbacks and counts return to their defaults, while
  // the address handed out stays the same for the device's life.
  m_swapChain = SwapChain();
  // A negative client size becomes 0 instead of a huge unsigned value.
  m_swapChain.m_width = width > 0 ? static_cast<u32>(width) : 0;
  m_swapChain.m_height = height > 0 ? static_cast<u32>(height) : 0;
  m_swapChain.m_tearingSupported = allowTearing && m_caps.flipModelPresent;
  m_swapChain.m_flipModel = m_caps.flipModelPresent;
  m_hasSwapChain = true;
  ++m_swapChainCreations;
  NoteStep(DEVICE_STEP_CREATE_SWAP_CHAIN, m_swapChain.m_width, m_swapChain.m_height);
  return &m_swapChain;
}

void RenderDevice::DestroySwapChain() {
  if (!m_hasSwapChain) return;
  // Only the flag is cleared, which makes GetSwapChain return null. A second call returns early
  // and notes no step.
  m_hasSwapChain = false;
  NoteStep(DEVICE_STEP_DESTROY_SWAP_CHAIN);
}

SwapChain* RenderDevice::RecreateSwapChain(PlatformWindow& window, bool allowTearing) {
  const bool had = m_hasSwapChain;
  // A copy is needed because CreateSwapChain overwrites the same member.
  const SwapChain old = m_swapChain;
  DestroySwapChain();
  SwapChain* fresh = CreateSwapChain(window, allowTearing);
  if (had) {
    // Tearing goes through SetSyncInterval again, so it stays on only if the new swap chain
    // supports it as well.
    fresh->SetSyncInterval(old.m_syncInterval, old.m_allowTearing);
    fresh->SetPresentCallbacks(old.m_beforePresent, old.m_afterPresent, old.m_presentUser);
  }
  return fresh;
}

void RenderDevice::ResizeSwapChain(u32 width, u32 height) {
  CORE_CHECK(m_hasSwapChain);
  m_swapChain.Resize(width, height);
  NoteStep(DEVICE_STEP_RESIZE_SWAP_CHAIN, width, height);
}

void RenderDevice::WaitForGpuIdle() { NoteStep(DEVICE_STEP_GPU_IDLE); }

// ---- RenderingThread

namespace {
u32 g_acquired = 0;
u32 g_wakes = 0;
u32 g_tasksRun = 0;
u32 g_pauses = 0;  // depth
struct HeldTask {
  RenderingThread::Task task;
  void* user;
  u64 frameNumber;
};
Vector<HeldTask> g_held;

// Set while a task runs: the caller is the rendering thread for that time.
thread_local u32 t_inTask = 0;

void RunTask(RenderingThread::Task task, void* user, u64 frameNumber) {
  ++g_tasksRun;
  // A depth and not a flag: when a task runs another one inside it, the outer task still counts as
  // the rendering thread after the inner one returns.
  ++t_inTask;
  task(user, frameNumber);
  --t_inTask;
}
}  // namespace

void RenderingThread::Pause() {
  ++g_pauses;
  NoteStep(DEVICE_STEP_PAUSE_RENDERING);
}

void RenderingThread::Resume() {
  CORE_CHECK(g_pauses > 0);
  --g_pauses;
  NoteStep(DEVICE_STEP_RESUME_RENDERING);
  // With two pauses open, the first Resume leaves a depth of 1 and runs nothing; the second
  // reaches 0 and runs the held tasks.
  if (g_pauses != 0) return;
  // Taken out first: a task that pauses and enqueues again fills a fresh list.
  Vector<HeldTask> held;
  held.Swap(g_held);
  for (u32 i = 0; i < held.Size(); ++i) RunTask(held[i].task, held[i].user, held[i].frameNumber);
}

bool RenderingThread::Paused() { return g_pauses != 0; }

bool RenderingThread::IsCurrent() { return t_inTask != 0; }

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
  if (g_pauses != 0) {
    // Only the user pointer is stored, so what it points to must outlive the pause.
    g_held.PushBack({task, user, frameNumber});
    return;
  }
  RunTask(task, user, frameNumber);
}

void RunOnRenderThreadSync(RenderingThread::Task task, void* user, u64 frameNumber) {
  // Skips the pause check, so this task can run ahead of tasks already held.
  RunTask(task, user, frameNumber);
}

u32 RenderingThread::AcquiredDepth() { return g_acquired; }
u32 RenderingThread::WakeCount() { return g_wakes; }
u32 RenderingThread::TasksRun() { return g_tasksRun; }
void RenderingThread::ResetCounts() {
  // Also ends open pauses, and the held tasks are dropped without running. The device steps are
  // left alone; ClearDeviceSteps resets those.
  g_acquired = g_wakes = g_tasksRun = g_pauses = 0;
  g_held.Clear();
}
