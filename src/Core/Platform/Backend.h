// The platform backend: everything the operating system's window layer gives the program, behind one
// abstract interface (windows and their messages, cursor, clipboard, display outputs, graphics adapters,
// keyboard layout, shell requests). The headless backend (HeadlessBackend.h) is the one built on this
// machine; a real window backend implements the same interface. The platform layer (Platform.h) holds
// the active backend; the rest of the program reaches it only through the platform layer's objects.
// Threads: main thread, except where a method says otherwise.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Events/Event.h"
#include "Core/Platform/Adapters.h"
#include "Core/Platform/Geometry.h"
#include "Core/Platform/VideoOutput.h"

using NativeWindowHandle = u64;  // 0 = none
constexpr NativeWindowHandle kNoNativeWindow = 0;

enum class ShowState : u32 { Normal = 0, Minimized = 1, Maximized = 2, Hidden = 3 };

struct NativeWindowDesc {
  ScreenRect clientRect{0, 0, 1280, 720};  // client area in screen coordinates
  bool decorated = true;                   // caption and frame
  bool taskbarIcon = true;
  bool topMost = false;
  NativeWindowHandle parent = kNoNativeWindow;
};

// Receives what the operating system reports for one native window. `PlatformWindow` implements it and
// turns the reports into its notifications. Called from `PumpMessages` (and the headless test API).
class INativeWindowSink {
 public:
  virtual ~INativeWindowSink() = default;
  // Input records (types 3-9, 10-11, 14) exactly as they go to the event source.
  virtual void OnNativeInput(const Event& event) = 0;
  virtual void OnNativeFocus(bool focused) = 0;
  virtual void OnNativeMoved(i32 x, i32 y) = 0;
  virtual void OnNativeResized(i32 width, i32 height) = 0;
  virtual void OnNativeCloseRequested() = 0;
  virtual void OnNativeMouseLeft() = 0;
  virtual void OnNativeDpiChanged(f32 scale) = 0;
};

class IPlatformBackend {
 public:
  virtual ~IPlatformBackend() = default;
  virtual const char* Name() const = 0;

  // Windows.
  virtual NativeWindowHandle CreateNativeWindow(const NativeWindowDesc& desc) = 0;
  virtual void DestroyNativeWindow(NativeWindowHandle window) = 0;
  virtual bool IsNativeWindow(NativeWindowHandle window) const = 0;
  virtual void AttachSink(NativeWindowHandle window, INativeWindowSink* sink) = 0;   // null detaches
  virtual bool GetClientRect(NativeWindowHandle window, ScreenRect& out) const = 0;  // screen coordinates
  virtual bool SetClientRect(NativeWindowHandle window, const ScreenRect& rect) = 0;
  virtual ShowState GetShowState(NativeWindowHandle window) const = 0;
  virtual void SetShowState(NativeWindowHandle window, ShowState state) = 0;
  virtual void SetTitle(NativeWindowHandle window, const char* utf8) = 0;
  virtual void SetTopMost(NativeWindowHandle window, bool topMost) = 0;  // never activates, moves or resizes
  virtual void SetDecorated(NativeWindowHandle window, bool decorated) = 0;
  virtual bool HasFocus(NativeWindowHandle window) const = 0;
  virtual f32 GetDpiScale(NativeWindowHandle window) const = 0;
  virtual void SetWindowCursor(NativeWindowHandle window, u32 cursorId, void* customCursor) = 0;
  virtual i32 CaptionHeight() const = 0;

  // Cursor.
  virtual void SetCursorVisible(bool visible) = 0;
  virtual bool IsCursorVisible() const = 0;
  virtual void ClipCursor(const ScreenRect* rect) = 0;  // null releases
  virtual void SetCursorPosition(i32 x, i32 y) = 0;
  virtual ScreenPoint GetCursorPosition() const = 0;

  // Clipboard (UTF-8). Set is false when the clipboard cannot be opened.
  virtual bool SetClipboardText(StringView utf8) = 0;
  virtual u32 GetClipboardText(char* out, u32 capacity) const = 0;

  // Display outputs.
  virtual u32 EnumerateOutputs(VideoOutputDesc* out, u32 capacity) = 0;
  // False with an error text when the list cannot be read.
  virtual bool GetDisplayModes(u32 backendIndex, DisplayMode* out, u32 capacity, u32& count,
                               StaticString256_t& error) = 0;

  // Graphics adapters.
  virtual u32 EnumerateAdapters(AdapterInfo* out, u32 capacity) = 0;
  virtual u32 ProbeFeatureLevel(const AdapterInfo& adapter) = 0;
  virtual D3D12Capabilities ProbeD3D12Capabilities(const AdapterInfo& adapter) = 0;

  // ISO 639 language of the keyboard layout in upper case, empty when none.
  virtual void GetKeyboardLayoutLanguage(StaticString8_t& out) const = 0;

  // Shell. OpenUrl gives the shell's return value as text; the others give 0 on success or an error code.
  virtual void ShellOpenUrl(const char* url, StaticString32_t& retcode) = 0;
  virtual u32 ShellOpenFile(StringView path, i32 line) = 0;
  virtual u32 ShellShowFolder(StringView folder, const StringView* items, u32 count) = 0;

  virtual bool IsDebuggerAttached() const = 0;

  // Delivers the queued operating-system messages to the windows' sinks.
  virtual void PumpMessages() = 0;
};
