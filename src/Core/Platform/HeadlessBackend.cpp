/*
 * Simulates the window system in memory: windows are records in a fixed table, and outputs,
 * adapters and shell results are whatever was configured. Window calls look their handle up
 * through Find, and an unknown handle changes no window and gives a neutral answer. Injected input
 * waits in a ring queue until PumpMessages delivers it, whereas the Raise methods and
 * SetClientRect call the window's sink at once. Shell requests are recorded instead of carried
 * out.
 */
#include "Core/Platform/HeadlessBackend.h"

#include <cstdlib>

#include "Core/Platform/Input.h"
#include "Core/Platform/SystemInfo.h"

HeadlessBackend::HeadlessBackend() { Reset(); }

// Windows vanish without any report to their sinks. Handles start at 1 again, so a handle kept
// from before a reset may name a new window afterwards.
void HeadlessBackend::Reset() {
  for (WindowRecord& w : m_windows) w = WindowRecord();
  m_nextHandle = 1;
  m_queueHead = m_queueCount = 0;
  m_cursorVisible = true;
  m_clipped = false;
  m_clip = {};
  m_cursorPos = {};
  m_clipboard.Clear();
  m_clipboardAvailable = true;

  VideoOutputDesc out;
  out.desktop = {0, 0, 1920, 1080};
  out.work = out.desktop;
  out.primary = true;
  out.dpiScale = 1.0f;
  out.current = {1920, 1080, 60, 1};
  const DisplayMode modes[] = {{1920, 1080, 60, 1}, {1280, 720, 60, 1}};
  SetOutputs(&out, 1, modes, 2);
  m_modeFailure = false;

  AdapterInfo a;
  a.vendor = ADAPTER_VENDOR_UNKNOWN;
  a.name.Assign(StringView("Headless Adapter"));
  // In the configured adapter this is the level the probe will report; EnumerateAdapters clears it
  // in the copies it hands out.
  a.featureLevelIndex = FEATURE_LEVEL_11_1;
  a.informationRead = true;
  a.driverDate = 0;
  a.driverVersion.Assign(StringView("0.0"));
  a.d3d12.resourceBindingTier = 3;
  a.d3d12.resourceHeapTier = 2;
  a.d3d12.highestShaderModel = 0x60;
  SetAdapters(&a, 1);

  m_hasLocaleOverride = false;
  m_localeOverride.Clear();
  // Negative means no override: the real debugger check is asked.
  m_debuggerOverride = -1;
  m_editorAssociated = false;
  m_openFileError = m_showFolderError = 0;
  m_shellCount = 0;
}

// ---- Windows

HeadlessBackend::WindowRecord* HeadlessBackend::Find(NativeWindowHandle window) {
  // Free records carry handle 0, so without this test a search for "no window" would return one of
  // them.
  if (window == kNoNativeWindow) return nullptr;
  for (WindowRecord& w : m_windows)
    if (w.handle == window) return &w;
  return nullptr;
}

const HeadlessBackend::WindowRecord* HeadlessBackend::Find(NativeWindowHandle window) const {
  return const_cast<HeadlessBackend*>(this)->Find(window);
}

// Takes the first free record, or returns 0 when the table is full. Handles come from a counter
// and not from the record's position, so an old handle does not match a later window placed in the
// same record.
NativeWindowHandle HeadlessBackend::CreateNativeWindow(const NativeWindowDesc& desc) {
  for (WindowRecord& w : m_windows) {
    if (w.handle != kNoNativeWindow) continue;
    w = WindowRecord();
    w.handle = m_nextHandle++;
    w.client = desc.clientRect;
    w.decorated = desc.decorated;
    w.topMost = desc.topMost;
    return w.handle;
  }
  return kNoNativeWindow;
}

void HeadlessBackend::DestroyNativeWindow(NativeWindowHandle window) {
  if (WindowRecord* w = Find(window)) *w = WindowRecord();
  // Drop what was queued for it so that no sink of a dead window is called.
  u32 kept = 0;
  // Compacts the ring in place, keeping the order. With records for windows 1, 2, 1, 3, destroying
  // window 1 leaves 2, 3. `kept` never passes `i`, so no unread record is overwritten.
  for (u32 i = 0; i < m_queueCount; ++i) {
    const QueuedInput& q = m_queue[(m_queueHead + i) % kInputQueueCapacity];
    if (q.window != window) m_queue[(m_queueHead + kept++) % kInputQueueCapacity] = q;
  }
  m_queueCount = kept;
}

void HeadlessBackend::AttachSink(NativeWindowHandle window, INativeWindowSink* sink) {
  if (WindowRecord* w = Find(window)) w->sink = sink;
}

bool HeadlessBackend::GetClientRect(NativeWindowHandle window, ScreenRect& out) const {
  const WindowRecord* w = Find(window);
  if (!w) return false;
  out = w->client;
  return true;
}

// Negative sizes are refused, and an unchanged rectangle succeeds without a report. The record is
// updated before the sink is called, so a sink that asks for the client rectangle gets the new
// one.
bool HeadlessBackend::SetClientRect(NativeWindowHandle window, const ScreenRect& rect) {
  WindowRecord* w = Find(window);
  if (!w || rect.width < 0 || rect.height < 0) return false;
  bool moved = rect.x != w->client.x || rect.y != w->client.y;
  bool resized = rect.width != w->client.width || rect.height != w->client.height;
  w->client = rect;
  // A real window reports its own move and size changes back as messages.
  if (w->sink && moved) w->sink->OnNativeMoved(rect.x, rect.y);
  // The sink is read again here, so one detached during the move report is not called.
  if (w->sink && resized) w->sink->OnNativeResized(rect.width, rect.height);
  return true;
}

ShowState HeadlessBackend::GetShowState(NativeWindowHandle window) const {
  const WindowRecord* w = Find(window);
  return w ? w->show : ShowState::Hidden;
}

// Only the state is stored: the client rectangle stays as it is and the sink hears nothing.
void HeadlessBackend::SetShowState(NativeWindowHandle window, ShowState state) {
  if (WindowRecord* w = Find(window)) w->show = state;
}

void HeadlessBackend::SetTitle(NativeWindowHandle window, const char* utf8) {
  if (WindowRecord* w = Find(window)) w->title.Assign(StringView(utf8));
}

void HeadlessBackend::SetTopMost(NativeWindowHandle window, bool topMost) {
  if (WindowRecord* w = Find(window)) w->topMost = topMost;
}

void HeadlessBackend::SetDecorated(NativeWindowHandle window, bool decorated) {
  if (WindowRecord* w = Find(window)) w->decorated = decorated;
}

bool HeadlessBackend::HasFocus(NativeWindowHandle window) const {
  const WindowRecord* w = Find(window);
  return w && w->focused;
}

f32 HeadlessBackend::GetDpiScale(NativeWindowHandle window) const {
  const WindowRecord* w = Find(window);
  return w ? w->dpiScale : 1.0f;
}

void HeadlessBackend::SetWindowCursor(NativeWindowHandle window, u32 cursorId, void* customCursor) {
  if (WindowRecord* w = Find(window)) {
    w->cursorId = cursorId;
    w->customCursor = customCursor;
  }
}

u32 HeadlessBackend::GetWindowCursor(NativeWindowHandle window, void** custom) const {
  const WindowRecord* w = Find(window);
  // Written for an unknown window as well, so the caller's pointer never keeps an old value.
  if (custom) *custom = w ? w->customCursor : nullptr;
  return w ? w->cursorId : 0;
}

bool HeadlessBackend::IsTopMost(NativeWindowHandle window) const {
  const WindowRecord* w = Find(window);
  return w && w->topMost;
}

bool HeadlessBackend::IsDecorated(NativeWindowHandle window) const {
  const WindowRecord* w = Find(window);
  return w && w->decorated;
}

// The text belongs to the window's record, so copy it if it must outlast a title change or the
// window.
const char* HeadlessBackend::GetTitle(NativeWindowHandle window) const {
  const WindowRecord* w = Find(window);
  return w ? w->title.c_str() : "";
}

u32 HeadlessBackend::WindowCount() const {
  u32 n = 0;
  for (const WindowRecord& w : m_windows) n += w.handle != kNoNativeWindow;
  return n;
}

// ---- Input and notifications

bool HeadlessBackend::InjectEvent(NativeWindowHandle window, const Event& event) {
  // A full queue refuses the new record rather than dropping the oldest. A window without a sink
  // is accepted, since the sink is looked up only at delivery.
  if (!Find(window) || m_queueCount >= kInputQueueCapacity) return false;
  m_queue[(m_queueHead + m_queueCount) % kInputQueueCapacity] = {window, event};
  ++m_queueCount;
  return true;
}

void HeadlessBackend::PumpMessages() {
  // Only what was queued before the pump: a sink that injects again sees its records next pump.
  u32 n = m_queueCount;
  // The second condition matters when a sink destroys a window: if the first of three records
  // leads to the removal of the other two, the queue is empty although `i` is still below `n`.
  for (u32 i = 0; i < n && m_queueCount > 0; ++i) {
    // Copied and taken off the queue before the call, because the sink may inject into the freed
    // slot or compact the queue.
    QueuedInput q = m_queue[m_queueHead];
    m_queueHead = (m_queueHead + 1) % kInputQueueCapacity;
    --m_queueCount;
    WindowRecord* w = Find(q.window);
    if (w && w->sink) w->sink->OnNativeInput(q.event);
  }
}

// Windows that lose the focus are told first, and the target's own record changes only after that.
// Raising focus again on a focused window reports it again.
void HeadlessBackend::RaiseFocus(NativeWindowHandle window, bool focused) {
  WindowRecord* w = Find(window);
  if (!w) return;
  if (focused) {
    for (WindowRecord& other : m_windows) {
      if (&other != w && other.handle != kNoNativeWindow && other.focused) {
        other.focused = false;
        if (other.sink) other.sink->OnNativeFocus(false);
      }
    }
  }
  w->focused = focused;
  if (w->sink) w->sink->OnNativeFocus(focused);
}

// Unlike SetClientRect, this reports even when the position is unchanged.
void HeadlessBackend::RaiseMoved(NativeWindowHandle window, i32 x, i32 y) {
  WindowRecord* w = Find(window);
  if (!w) return;
  w->client.x = x;
  w->client.y = y;
  if (w->sink) w->sink->OnNativeMoved(x, y);
}

void HeadlessBackend::RaiseResized(NativeWindowHandle window, i32 width, i32 height) {
  WindowRecord* w = Find(window);
  if (!w) return;
  w->client.width = width;
  w->client.height = height;
  if (w->sink) w->sink->OnNativeResized(width, height);
}

// Only passes the request on; the window exists until DestroyNativeWindow is called.
void HeadlessBackend::RaiseCloseRequested(NativeWindowHandle window) {
  WindowRecord* w = Find(window);
  if (w && w->sink) w->sink->OnNativeCloseRequested();
}

void HeadlessBackend::RaiseMouseLeft(NativeWindowHandle window) {
  WindowRecord* w = Find(window);
  if (w && w->sink) w->sink->OnNativeMouseLeft();
}

// The client rectangle is not rescaled; a size change has to be raised separately.
void HeadlessBackend::RaiseDpiChanged(NativeWindowHandle window, f32 scale) {
  WindowRecord* w = Find(window);
  if (!w) return;
  w->dpiScale = scale;
  if (w->sink) w->sink->OnNativeDpiChanged(scale);
}

// ---- Cursor and clipboard

void HeadlessBackend::ClipCursor(const ScreenRect* rect) {
  m_clipped = rect != nullptr;
  m_clip = rect ? *rect : ScreenRect{};
}

bool HeadlessBackend::SetClipboardText(StringView utf8) {
  // On failure the earlier text is kept.
  if (!m_clipboardAvailable) return false;
  m_clipboard.Assign(utf8);
  return true;
}

u32 HeadlessBackend::GetClipboardText(char* out, u32 capacity) const {
  // Also protects the subtraction below, which would wrap for a capacity of 0.
  if (!out || capacity == 0) return 0;
  // One byte is reserved for the terminator: with a capacity of 5, a nine-byte text is cut to 4
  // bytes and 4 is returned.
  u32 n = m_clipboard.Length() < capacity - 1 ? m_clipboard.Length() : capacity - 1;
  std::memcpy(out, m_clipboard.c_str(), n);
  out[n] = 0;
  return n;
}

// ---- Outputs and adapters

void HeadlessBackend::SetOutputs(const VideoOutputDesc* outputs, u32 count, const DisplayMode* modes, u32 modeCount) {
  m_outputCount = count < VideoOutput::kMaxOutputs ? count : VideoOutput::kMaxOutputs;
  for (u32 i = 0; i < m_outputCount; ++i) m_outputs[i] = outputs[i];
  m_modeCount = modeCount < VideoOutput::kMaxModes ? modeCount : VideoOutput::kMaxModes;
  for (u32 i = 0; i < m_modeCount; ++i) m_modes[i] = modes[i];
}

u32 HeadlessBackend::EnumerateOutputs(VideoOutputDesc* out, u32 capacity) {
  u32 n = m_outputCount < capacity ? m_outputCount : capacity;
  for (u32 i = 0; i < n; ++i) out[i] = m_outputs[i];
  return n;
}

bool HeadlessBackend::GetDisplayModes(u32 backendIndex, DisplayMode* out, u32 capacity, u32& count,
                                      StaticString256_t& error) {
  count = 0;
  if (m_modeFailure || backendIndex >= m_outputCount) {
    error.Format("output %u unavailable", backendIndex);
    return false;
  }
  count = m_modeCount < capacity ? m_modeCount : capacity;
  for (u32 i = 0; i < count; ++i) out[i] = m_modes[i];
  return true;
}

// Replaces the configured adapters in place and restarts the probe count. Records enumerated
// earlier keep the values they have cached until the adapters are enumerated again.
void HeadlessBackend::SetAdapters(const AdapterInfo* adapters, u32 count) {
  m_adapterCount = count < kMaxAdapters ? count : kMaxAdapters;
  for (u32 i = 0; i < m_adapterCount; ++i) m_adapters[i] = adapters[i];
  m_probeCount = 0;
}

u32 HeadlessBackend::EnumerateAdapters(AdapterInfo* out, u32 capacity) {
  u32 n = m_adapterCount < capacity ? m_adapterCount : capacity;
  for (u32 i = 0; i < n; ++i) {
    out[i] = m_adapters[i];
    out[i].featureLevelIndex = 0;  // not probed yet
    // Links the copy to its configured entry, which is how the probes find it again.
    out[i].nativeAdapter = &m_adapters[i];
  }
  return n;
}

u32 HeadlessBackend::ProbeFeatureLevel(const AdapterInfo& adapter) {
  ++m_probeCount;
  const AdapterInfo* configured = static_cast<const AdapterInfo*>(adapter.nativeAdapter);
  // Rejects a null pointer as well as an entry beyond the current count, as can happen once fewer
  // adapters are configured. The attempt has already been counted.
  if (configured < m_adapters || configured >= m_adapters + m_adapterCount) return FEATURE_LEVEL_UNKNOWN;
  u32 level = configured->featureLevelIndex;
  // The probe device list ends at 11_1.
  return level > FEATURE_LEVEL_11_1 ? FEATURE_LEVEL_11_1 : level;
}

D3D12Capabilities HeadlessBackend::ProbeD3D12Capabilities(const AdapterInfo& adapter) {
  const AdapterInfo* configured = static_cast<const AdapterInfo*>(adapter.nativeAdapter);
  if (configured < m_adapters || configured >= m_adapters + m_adapterCount) return {};
  // Below class 6 no device can be made, so the empty result leaves `available` false. Otherwise
  // the configured capabilities are returned with `available` set, whatever the configuration
  // held.
  if (configured->featureLevelIndex < FEATURE_LEVEL_11_0) return {};
  D3D12Capabilities caps = configured->d3d12;
  caps.available = true;
  return caps;
}

// ---- Keyboard, shell, debugger

void HeadlessBackend::SetLocaleOverride(const char* locale) {
  // A separate flag, so that an empty override still counts as one and keeps the environment from
  // being read.
  m_hasLocaleOverride = locale != nullptr;
  m_localeOverride.Assign(StringView(locale));
}

void HeadlessBackend::GetKeyboardLayoutLanguage(StaticString8_t& out) const {
  const char* locale = nullptr;
  if (m_hasLocaleOverride) {
    locale = m_localeOverride.c_str();
  } else {
    // LC_ALL wins over LANG, and an empty LC_ALL is treated as unset.
    locale = std::getenv("LC_ALL");
    if (!locale || !*locale) locale = std::getenv("LANG");
  }
  out = KeyboardLanguageFromLocale(locale);
}

// The records form a ring in which a new request replaces the oldest once all are used. The count
// keeps growing, so it tells how many requests were made, not how many are stored. Clearing the
// record keeps the line or items of an older request from showing through.
ShellRequest& HeadlessBackend::NewShellRequest(ShellRequest::Kind kind) {
  ShellRequest& r = m_shell[m_shellCount % kMaxShellRequests];
  ++m_shellCount;
  r = ShellRequest();
  r.kind = kind;
  return r;
}

void HeadlessBackend::ShellOpenUrl(const char* url, StaticString32_t& retcode) {
  ShellRequest& r = NewShellRequest(ShellRequest::kOpenUrl);
  r.target.Assign(StringView(url));
  retcode.Assign(StringView("0"));
}

u32 HeadlessBackend::ShellOpenFile(StringView path, i32 line) {
  ShellRequest& r = NewShellRequest(ShellRequest::kOpenFile);
  r.target = path;
  r.line = line;
  if (line > 0 && m_editorAssociated)
    r.command.Format("--goto \"%.*s\":%d", static_cast<int>(path.len), path.ptr, line);
  return m_openFileError;
}

u32 HeadlessBackend::ShellShowFolder(StringView folder, const StringView* items, u32 count) {
  ShellRequest& r = NewShellRequest(ShellRequest::kShowFolder);
  r.target = folder;
  for (u32 i = 0; i < count; ++i) {
    // Puts the separator before each item but the first, so no newline trails the list.
    if (i) r.items.Append('\n');
    r.items.Append(items[i]);
  }
  return m_showFolderError;
}

bool HeadlessBackend::IsDebuggerAttached() const {
  if (m_debuggerOverride >= 0) return m_debuggerOverride != 0;
  // The leading `::` selects the global function; without it the method would call itself without
  // end.
  return ::IsDebuggerAttached();
}
