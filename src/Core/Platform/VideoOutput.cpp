/*
 * Keeps the table of display outputs, filled from the backend, and answers which output holds a
 * point, a rectangle or a window. The first query fills the table if nothing has yet; later
 * queries read it until `Enumerate` runs again. Window lookups reduce to a rectangle, then to the
 * centre of the best output, then to a point. Table reads and refills share one lock, which may be
 * taken again by the thread that holds it.
 */
#include "Core/Platform/VideoOutput.h"

#include <atomic>

#include "Core/Base/Log.h"
#include "Core/Platform/Platform.h"
#include "Core/Platform/Window.h"

namespace {
VideoOutput g_outputs[VideoOutput::kMaxOutputs];
u32 g_outputCount = 0;
// Stored with release after the table is filled and loaded with acquire, so a thread that sees
// true also sees the filled table.
std::atomic<bool> g_enumerated{false};

// Last resort of GetPrimary: not valid, the default desktop size.
VideoOutput MakePlaceholder() {
  VideoOutput o;
  o.valid = false;
  o.primary = true;
  o.desktop = {0, 0, 1920, 1080};
  o.work = o.desktop;
  o.currentMode = {1920, 1080, 60, 1};
  return o;
}
// One shared object, outside the table, so enumeration never changes it.
VideoOutput g_placeholder = MakePlaceholder();

void EnsureEnumerated() {
  if (!g_enumerated.load(std::memory_order_acquire)) VideoOutput::Enumerate();
}
}  // namespace

CriticalSection& VideoOutput::Lock() {
  static CriticalSection lock;
  return lock;
}

void VideoOutput::Enumerate() {
  // The whole refill runs under the lock (it may be taken again by this thread): readers on other
  // threads see either the old table or the new one.
  LockGuard<CriticalSection> guard(Lock());
  VideoOutputDesc descs[kMaxOutputs];
  IPlatformBackend& backend = Platform::Backend();
  u32 n = backend.EnumerateOutputs(descs, kMaxOutputs);
  for (u32 i = 0; i < kMaxOutputs; ++i) {
    VideoOutput& o = g_outputs[i];
    // Slots beyond the reported count are only marked as not connected. Their old rectangles and
    // modes stay, so a pointer held from before still reads complete data.
    if (i >= n) {
      o.valid = false;
      o.primary = false;
      continue;
    }
    o.valid = true;
    o.primary = descs[i].primary;
    o.backendIndex = i;
    o.desktop = descs[i].desktop;
    o.work = descs[i].work;
    // A scale of 0 or less is replaced, which keeps it usable as a divisor.
    o.dpiScale = descs[i].dpiScale > 0 ? descs[i].dpiScale : 1.0f;
    o.currentMode = descs[i].current;
    // Zeroed before the query so that a failed one leaves an empty list, not the modes of
    // whichever output had this slot before.
    o.modeCount = 0;
    StaticString256_t error;
    u32 count = 0;
    if (backend.GetDisplayModes(i, o.modes, kMaxModes, count, error)) {
      o.modeCount = count;
    } else {
      CORE_LOG(LOG_ERROR, "GetDisplayModeList failed: %s", error.c_str());
    }
  }
  g_outputCount = n;
  g_enumerated.store(true, std::memory_order_release);
}

u32 VideoOutput::Count() {
  EnsureEnumerated();
  LockGuard<CriticalSection> guard(Lock());
  return g_outputCount;
}

VideoOutput* VideoOutput::At(u32 index) {
  EnsureEnumerated();
  LockGuard<CriticalSection> guard(Lock());
  return index < g_outputCount ? &g_outputs[index] : nullptr;
}

VideoOutput* VideoOutput::FromPoint(i32 x, i32 y) {
  EnsureEnumerated();
  LockGuard<CriticalSection> guard(Lock());
  for (u32 i = 0; i < g_outputCount; ++i) {
    if (g_outputs[i].valid && g_outputs[i].desktop.Contains(x, y)) return &g_outputs[i];
  }
  return nullptr;
}

// Picks the best output under the lock, then searches again by its centre. Where several outputs
// cover that centre, such as mirrored ones, the first in the table is returned.
VideoOutput* VideoOutput::FromRect(const ScreenRect& rect) {
  EnsureEnumerated();
  ScreenPoint centre;
  {
    LockGuard<CriticalSection> guard(Lock());
    const VideoOutput* nearest = nullptr;
    i64 bestArea = 0;
    i64 bestDistance = 0;
    for (u32 i = 0; i < g_outputCount; ++i) {
      const VideoOutput& o = g_outputs[i];
      if (!o.valid) continue;
      i64 area = IntersectionArea(o.desktop, rect);
      ScreenPoint c = rect.Centre();
      i64 distance = DistanceSquared(o.desktop, c.x, c.y);
      // Overlap decides first, and distance counts only while nothing overlaps. With outputs at x
      // 0 and x 1920, each 1920x1080, a 400x300 rectangle at (1800, 0) overlaps them by 36000 and
      // 84000, so the second wins. Equal overlaps keep the earlier output.
      bool better = !nearest || area > bestArea || (area == bestArea && area == 0 && distance < bestDistance);
      if (better) {
        nearest = &o;
        bestArea = area;
        bestDistance = distance;
      }
    }
    if (!nearest) return nullptr;
    centre = nearest->desktop.Centre();
  }
  return FromPoint(centre.x, centre.y);
}

VideoOutput* VideoOutput::FromWindow(const PlatformWindow* window) {
  if (!window) return nullptr;
  ScreenRect rect;
  if (!window->GetClientRect(rect)) return nullptr;
  return FromRect(rect);
}

VideoOutput* VideoOutput::GetPrimary() {
  for (int attempt = 0; attempt < 2; ++attempt) {
    // The first pass uses the table if it is already filled; the second always re-reads the
    // outputs, in case the primary has changed since.
    if (attempt == 1 || !g_enumerated.load(std::memory_order_acquire)) Enumerate();
    LockGuard<CriticalSection> guard(Lock());
    for (u32 i = 0; i < g_outputCount; ++i) {
      if (g_outputs[i].valid && g_outputs[i].primary) return &g_outputs[i];
    }
  }
  return &g_placeholder;
}

DisplayMode VideoOutput::GetCurrentMode(const VideoOutput* output) {
  if (!output) return {};
  LockGuard<CriticalSection> guard(Lock());
  DisplayMode m = output->currentMode;
  // The system's current settings give whole hertz.
  if (m.refreshDenominator > 1) m.refreshNumerator /= m.refreshDenominator;
  m.refreshDenominator = 1;
  return m;
}

bool VideoOutput::RefreshDisplayModes(VideoOutput* output) {
  if (!output || !output->valid) return false;
  // The backend fills a local array, so the lock is held only for the copy and a failed read
  // leaves the old list whole.
  DisplayMode modes[kMaxModes];
  u32 count = 0;
  StaticString256_t error;
  if (!Platform::Backend().GetDisplayModes(output->backendIndex, modes, kMaxModes, count, error)) {
    CORE_LOG(LOG_ERROR, "GetDisplayModeList failed: %s", error.c_str());
    return false;
  }
  LockGuard<CriticalSection> guard(Lock());
  for (u32 i = 0; i < count; ++i) output->modes[i] = modes[i];
  output->modeCount = count;
  return true;
}

f32 VideoOutput::GetDpiScale(const VideoOutput* output) {
  if (!output) return 1.0f;
  LockGuard<CriticalSection> guard(Lock());
  return output->dpiScale;
}

ScreenRect VideoOutput::GetDesktopRect() const {
  LockGuard<CriticalSection> guard(Lock());
  return desktop;
}

ScreenRect VideoOutput::GetWorkRect() const {
  LockGuard<CriticalSection> guard(Lock());
  return work;
}

u32 VideoOutput::CopyModes(DisplayMode* out, u32 capacity) const {
  LockGuard<CriticalSection> guard(Lock());
  // A smaller caller array gets the first modes only; the return value is the number copied.
  u32 n = modeCount < capacity ? modeCount : capacity;
  for (u32 i = 0; i < n; ++i) out[i] = modes[i];
  return n;
}
