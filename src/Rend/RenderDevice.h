// The render device layer as the application sees it headless: the device's capabilities, the record
// of the graphics adapter it runs on, the swap chain of the main window and the rendering thread's
// context. This is the recording form: there is no GPU behind it, so a swap chain is a record sized
// from the window's client area, a present only counts, and the rendering thread runs every task on the
// caller's thread at once (the caller is the rendering thread for every purpose).
//
// One device per process (`RenderDevice::Get`), created by the renderer stage and destroyed by its
// shutdown. Main thread only.
#pragma once
#include "Core/Platform/Adapters.h"
#include "Core/Text/StaticString.h"

class PlatformWindow;

// Pixel formats of swap chains and graph textures (the display format numbering).
enum PixelFormat : u32 {
  PIXEL_FORMAT_UNKNOWN = 0,
  PIXEL_FORMAT_R10G10B10A2_UNORM = 24,
  PIXEL_FORMAT_R8G8B8A8_UNORM = 28,
  PIXEL_FORMAT_B8G8R8A8_UNORM = 87,
  PIXEL_FORMAT_KEEP = 57,  // "like the template" in a texture-like request
};

struct RenderDeviceCaps {
  bool gpuTimingCounters = true;  // off with "--disableGpuCounters"
  bool flipModelPresent = true;   // flip-model presentation with tearing; off with "--disableFlipSwapEffect"
  u32 msaaSupportBits = 0;        // bit 0, 1, 2: the multi-sample levels 1, 2, 3
  u32 maxTextureSize = 16384;
  u32 minShadowMapSize = 512;
  u32 shadingRateTier = 0;  // 0: no variable-rate shading
};
// The capabilities the command line leaves.
RenderDeviceCaps ReadRenderDeviceCaps();

// What the application logs and shows of the adapter.
struct GraphicsAdapterRecord {
  u32 vendor = ADAPTER_VENDOR_UNKNOWN;  // 0 AMD, 1 NVIDIA, 2 Intel, 3 Microsoft, 4 other
  StaticString256_t description;
  StaticString256_t driverVersion;
  u32 featureLevel = FEATURE_LEVEL_UNKNOWN;  // 1..9: "9_1" … "12_0", "Gnm"
};
GraphicsAdapterRecord MakeGraphicsAdapterRecord(AdapterInfo& adapter);

// The main window's swap chain.
class SwapChain {
 public:
  using PresentCallback = void (*)(void* user);

  u32 Width() const { return m_width; }
  u32 Height() const { return m_height; }
  u32 Format() const { return m_format; }
  u32 SyncInterval() const { return m_syncInterval; }
  bool AllowTearing() const { return m_allowTearing; }
  bool TearingSupported() const { return m_tearingSupported; }
  // Presents in flip model (fixed for the swap chain's life; a change needs a new swap chain).
  bool FlipModel() const { return m_flipModel; }
  // The current frame went out without waiting for the vertical blank (a late frame catching up).
  bool PresentedWithoutVsync() const { return m_presentedWithoutVsync; }
  void SetPresentedWithoutVsync(bool v) { m_presentedWithoutVsync = v; }
  u32 CurrentBuffer() const { return m_currentBuffer; }
  u32 BufferCount() const { return kBufferCount; }
  u32 PresentCount() const { return m_presentCount; }
  // Per-buffer mark of the current buffer (set by a present, read by the screenshot hook).
  bool CurrentBufferFlag() const { return m_bufferFlags[m_currentBuffer]; }

  // Sets the interval (0..2) and the tearing mode; tearing stays off where the device cannot tear.
  void SetSyncInterval(u32 interval, bool tearing);
  void Resize(u32 width, u32 height);
  void SetPresentCallbacks(PresentCallback before, PresentCallback after, void* user);
  // Counts the frame and flips to the next buffer.
  void Present();

 private:
  friend class RenderDevice;
  static constexpr u32 kBufferCount = 3;
  u32 m_width = 0;
  u32 m_height = 0;
  u32 m_format = PIXEL_FORMAT_R8G8B8A8_UNORM;
  u32 m_syncInterval = 0;
  bool m_flipModel = false;
  bool m_allowTearing = false;
  bool m_tearingSupported = false;
  bool m_presentedWithoutVsync = false;
  u32 m_currentBuffer = 0;
  u32 m_presentCount = 0;
  bool m_bufferFlags[kBufferCount] = {};
  PresentCallback m_beforePresent = nullptr;
  PresentCallback m_afterPresent = nullptr;
  void* m_presentUser = nullptr;
};

class RenderDevice {
 public:
  // Null before `Create` and after `Destroy`.
  static RenderDevice* Get();
  // The process's device; traps when one exists.
  static RenderDevice* Create(const RenderDeviceCaps& caps, const GraphicsAdapterRecord& adapter);
  static void Destroy();

  const RenderDeviceCaps& Caps() const { return m_caps; }
  const GraphicsAdapterRecord& Adapter() const { return m_adapter; }

  // The swap chain of a window, sized from its client area; tearing is possible when asked for and
  // the device presents in flip model. One swap chain; a second request replaces the first.
  SwapChain* CreateSwapChain(PlatformWindow& window, bool allowTearing);
  void DestroySwapChain();
  // Releases the swap chain and makes a new one for the window that keeps the old one's sync options
  // and present callbacks (the caller has paused the rendering thread and waited for the GPU).
  SwapChain* RecreateSwapChain(PlatformWindow& window, bool allowTearing);
  // Resizes the buffers of the swap chain (the caller has paused the rendering thread and waited for
  // the GPU).
  void ResizeSwapChain(u32 width, u32 height);
  // Returns once the GPU has finished everything submitted (at once, recording).
  void WaitForGpuIdle();
  SwapChain* GetSwapChain() { return m_hasSwapChain ? &m_swapChain : nullptr; }
  u32 SwapChainCreations() const { return m_swapChainCreations; }

  // Device pause (suspend) and resume; the counts tell a test what was asked.
  void Pause() { ++m_pauses, m_paused = true; }
  void Resume() { ++m_resumes, m_paused = false; }
  bool Paused() const { return m_paused; }
  // Drops the render objects the device keeps for reuse between frames (a level change asks for it on
  // the rendering thread); counted, for nothing is kept headless.
  void DropCachedObjects() { ++m_cacheDrops; }
  u32 CacheDrops() const { return m_cacheDrops; }

 private:
  RenderDevice() = default;
  RenderDeviceCaps m_caps;
  GraphicsAdapterRecord m_adapter;
  SwapChain m_swapChain;
  bool m_hasSwapChain = false;
  u32 m_swapChainCreations = 0;
  bool m_paused = false;
  u32 m_pauses = 0;
  u32 m_resumes = 0;
  u32 m_cacheDrops = 0;
};

// What the device layer was asked that touches the swap chain or stops the rendering thread, oldest
// first: the recording form's account of the order of a mode change. Only the newest
// `kDeviceStepCapacity` are kept.
enum DeviceStepKind : u32 {
  DEVICE_STEP_PAUSE_RENDERING = 0,
  DEVICE_STEP_RESUME_RENDERING = 1,
  DEVICE_STEP_GPU_IDLE = 2,
  DEVICE_STEP_CREATE_SWAP_CHAIN = 3,  // width, height of the new one
  DEVICE_STEP_RESIZE_SWAP_CHAIN = 4,  // the new width, height
  DEVICE_STEP_DESTROY_SWAP_CHAIN = 5,
};
struct DeviceStep {
  u32 kind;
  u32 width;
  u32 height;
};
constexpr u32 kDeviceStepCapacity = 64;
u32 DeviceStepCount();
// 0: the oldest kept.
DeviceStep DeviceStepAt(u32 index);
void ClearDeviceSteps();

// The rendering thread's context. Headless there is no separate thread: tasks run on the caller's
// thread at once, which the device layer allows for a caller that is the rendering thread.
//
// Pause and Resume nest: while paused the thread takes no task, so a task enqueued then waits and runs
// when the last pause ends, in the order it came.
namespace RenderingThread {
void Pause();
void Resume();
bool Paused();
// True on the rendering thread: headless, while one of its tasks runs.
bool IsCurrent();
// True when the context was taken (always, headless); pair with Release.
bool Acquire();
void Release();
void Wake();
using Task = void (*)(void* user, u64 frameNumber);
void Enqueue(Task task, void* user, u64 frameNumber);
// Counts for tests: acquisitions outstanding, wakes and tasks run.
u32 AcquiredDepth();
u32 WakeCount();
u32 TasksRun();
void ResetCounts();
}  // namespace RenderingThread

// Runs the task on the rendering thread and returns once it has run: at once when the caller is the
// rendering thread (always, headless), also while the thread is paused.
void RunOnRenderThreadSync(RenderingThread::Task task, void* user, u64 frameNumber);

// `r_vsync`: 0..2 swap interval, 3 and 4 intervals 1 and 2 with tearing allowed.
class CVar;
extern CVar r_vsync;
extern CVar Client_UltraLowQuality;
extern CVar r_ultraLowQuality;
