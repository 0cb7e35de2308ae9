// The headless backend: windows, outputs, adapters, cursor, clipboard and shell as plain state.
//
// Windows are records (position, client size, show state, title, top-most, cursor, DPI 1.0, focus);
// input arrives through `InjectEvent`, which queues 40-byte records that the next `PumpMessages` hands
// to the window's sink (so they reach the window's notifications at the point where a real backend would
// deliver its messages). The other test calls raise their notification at once. Outputs and adapters are
// configurable; shell requests are recorded in a list and never start a process.
// Threads: main thread (the test thread).
#pragma once
#include "Core/Platform/Backend.h"

struct ShellRequest {
  enum Kind : u32 { kOpenUrl = 0, kOpenFile = 1, kShowFolder = 2 };
  Kind kind = kOpenUrl;
  StaticString1024_t target;   // URL, file path or folder
  i32 line = 0;                // OpenFile: the line, 0 for none
  StaticString1024_t command;  // OpenFile: the editor's arguments when the editor is started
  StaticString2048_t items;    // ShowFolder: the selected item names joined by '\n'
};

class HeadlessBackend final : public IPlatformBackend {
 public:
  static constexpr u32 kMaxWindows = 16;
  static constexpr u32 kInputQueueCapacity = 4096;
  static constexpr u32 kMaxShellRequests = 64;

  HeadlessBackend();
  const char* Name() const override { return "headless"; }

  // ---- IPlatformBackend
  NativeWindowHandle CreateNativeWindow(const NativeWindowDesc& desc) override;
  void DestroyNativeWindow(NativeWindowHandle window) override;
  bool IsNativeWindow(NativeWindowHandle window) const override { return Find(window) != nullptr; }
  void AttachSink(NativeWindowHandle window, INativeWindowSink* sink) override;
  bool GetClientRect(NativeWindowHandle window, ScreenRect& out) const override;
  bool SetClientRect(NativeWindowHandle window, const ScreenRect& rect) override;
  ShowState GetShowState(NativeWindowHandle window) const override;
  void SetShowState(NativeWindowHandle window, ShowState state) override;
  void SetTitle(NativeWindowHandle window, const char* utf8) override;
  void SetTopMost(NativeWindowHandle window, bool topMost) override;
  void SetDecorated(NativeWindowHandle window, bool decorated) override;
  bool HasFocus(NativeWindowHandle window) const override;
  f32 GetDpiScale(NativeWindowHandle window) const override;
  void SetWindowCursor(NativeWindowHandle window, u32 cursorId, void* customCursor) override;
  i32 CaptionHeight() const override { return m_captionHeight; }

  void SetCursorVisible(bool visible) override { m_cursorVisible = visible; }
  bool IsCursorVisible() const override { return m_cursorVisible; }
  void ClipCursor(const ScreenRect* rect) override;
  void SetCursorPosition(i32 x, i32 y) override { m_cursorPos = {x, y}; }
  ScreenPoint GetCursorPosition() const override { return m_cursorPos; }

  bool SetClipboardText(StringView utf8) override;
  u32 GetClipboardText(char* out, u32 capacity) const override;

  u32 EnumerateOutputs(VideoOutputDesc* out, u32 capacity) override;
  bool GetDisplayModes(u32 backendIndex, DisplayMode* out, u32 capacity, u32& count, StaticString256_t& error) override;

  u32 EnumerateAdapters(AdapterInfo* out, u32 capacity) override;
  u32 ProbeFeatureLevel(const AdapterInfo& adapter) override;
  // The configured adapter's `d3d12` record; an adapter below class 11_0 has no such device.
  D3D12Capabilities ProbeD3D12Capabilities(const AdapterInfo& adapter) override;

  void GetKeyboardLayoutLanguage(StaticString8_t& out) const override;

  void ShellOpenUrl(const char* url, StaticString32_t& retcode) override;
  u32 ShellOpenFile(StringView path, i32 line) override;
  u32 ShellShowFolder(StringView folder, const StringView* items, u32 count) override;

  bool IsDebuggerAttached() const override;

  void PumpMessages() override;

  // ---- Test and configuration API
  // Back to the defaults: one 1920 × 1080 output at 60 Hz, one "Headless Adapter", no windows.
  void Reset();

  // Queues an input record for the window; false when the queue is full or the window unknown.
  bool InjectEvent(NativeWindowHandle window, const Event& event);
  u32 QueuedEventCount() const { return m_queueCount; }
  void RaiseFocus(NativeWindowHandle window, bool focused);
  void RaiseMoved(NativeWindowHandle window, i32 x, i32 y);
  void RaiseResized(NativeWindowHandle window, i32 width, i32 height);
  void RaiseCloseRequested(NativeWindowHandle window);
  void RaiseMouseLeft(NativeWindowHandle window);
  void RaiseDpiChanged(NativeWindowHandle window, f32 scale);

  // Outputs: each entry's mode list is `modes`; `SetDisplayModeFailure` makes mode reads fail.
  void SetOutputs(const VideoOutputDesc* outputs, u32 count, const DisplayMode* modes, u32 modeCount);
  void SetDisplayModeFailure(bool fail) { m_modeFailure = fail; }
  // Adapters as enumerated; each one's class is probed from its `featureLevelIndex` (the record the list
  // keeps starts at 0 again).
  void SetAdapters(const AdapterInfo* adapters, u32 count);
  u32 ProbeCount() const { return m_probeCount; }

  // Layout language override; null reads LC_ALL, then LANG.
  void SetLocaleOverride(const char* locale);
  void SetClipboardAvailable(bool available) { m_clipboardAvailable = available; }
  void SetDebuggerAttached(int attached) { m_debuggerOverride = attached; }  // -1: ask the system

  // Shell: the program associated with opened files is the code editor; failure codes to report.
  void SetEditorAssociated(bool editor) { m_editorAssociated = editor; }
  void SetShellFailure(u32 openFileError, u32 showFolderError) {
    m_openFileError = openFileError;
    m_showFolderError = showFolderError;
  }
  u32 ShellRequestCount() const { return m_shellCount; }
  const ShellRequest& GetShellRequest(u32 index) const { return m_shell[index % kMaxShellRequests]; }
  void ClearShellRequests() { m_shellCount = 0; }

  bool GetCursorClip(ScreenRect& out) const {
    out = m_clip;
    return m_clipped;
  }
  u32 GetWindowCursor(NativeWindowHandle window, void** custom = nullptr) const;
  bool IsTopMost(NativeWindowHandle window) const;
  bool IsDecorated(NativeWindowHandle window) const;
  const char* GetTitle(NativeWindowHandle window) const;
  u32 WindowCount() const;

 private:
  struct WindowRecord {
    NativeWindowHandle handle = kNoNativeWindow;
    ScreenRect client;
    ShowState show = ShowState::Normal;
    StaticString256_t title;
    bool topMost = false;
    bool decorated = true;
    bool focused = false;
    f32 dpiScale = 1.0f;
    u32 cursorId = 0;
    void* customCursor = nullptr;
    INativeWindowSink* sink = nullptr;
  };
  struct QueuedInput {
    NativeWindowHandle window;
    Event event;
  };
  WindowRecord* Find(NativeWindowHandle window);
  const WindowRecord* Find(NativeWindowHandle window) const;
  ShellRequest& NewShellRequest(ShellRequest::Kind kind);

  WindowRecord m_windows[kMaxWindows];
  NativeWindowHandle m_nextHandle = 1;
  QueuedInput m_queue[kInputQueueCapacity];
  u32 m_queueHead = 0;
  u32 m_queueCount = 0;
  i32 m_captionHeight = 23;

  bool m_cursorVisible = true;
  bool m_clipped = false;
  ScreenRect m_clip;
  ScreenPoint m_cursorPos;

  StaticString<4096> m_clipboard;
  bool m_clipboardAvailable = true;

  VideoOutputDesc m_outputs[VideoOutput::kMaxOutputs];
  u32 m_outputCount = 0;
  DisplayMode m_modes[VideoOutput::kMaxModes];
  u32 m_modeCount = 0;
  bool m_modeFailure = false;

  static constexpr u32 kMaxAdapters = 16;
  AdapterInfo m_adapters[kMaxAdapters];
  u32 m_adapterCount = 0;
  u32 m_probeCount = 0;

  bool m_hasLocaleOverride = false;
  StaticString64_t m_localeOverride;
  int m_debuggerOverride = -1;

  bool m_editorAssociated = false;
  u32 m_openFileError = 0;
  u32 m_showFolderError = 0;
  ShellRequest m_shell[kMaxShellRequests];
  u32 m_shellCount = 0;
};
