// What the game application asks of the UI toolkit around a level change: the UI's video player (a
// playing video is stopped before a level loads or unloads), the master draw switch `ui_draw` (a load
// shows the interface again when the hide-interface toggle had hidden it), and the full-screen fade
// window that the cinematic manager fades the screen with.
//
// The video player is an interface: the video decoder installs the real one when the UI starts; none
// is installed before. The fade window lives from the first fade until `UI::ShutdownFade`. Game thread
// only.
#pragma once
#include "Core/Base/Types.h"

class VideoPlayer {
 public:
  virtual ~VideoPlayer() = default;
  // A video was started and has not stopped.
  virtual bool IsStarted() const = 0;
  // Ends the current video.
  virtual void Stop() = 0;
};

// The fade window: one colour over the whole screen, faded from a start colour to a target colour.
// Colours are ARGB, alpha in the top byte.
class FadeWnd {
 public:
  // The clock that a fade runs on.
  enum TimeKind : u32 { TIME_GAME = 0, TIME_UI = 1, TIME_UNSCALED = 2 };

  u32 Color() const { return m_color; }
  bool IsVisible() const { return m_visible; }
  // The window covers the screen modally.
  void ShowModal() { m_visible = true; }
  // Gone at once, without a close animation.
  void CloseNow() { m_visible = false; }
  // Fades from the current colour to `target` over `seconds` (0: at once).
  void Start(u32 target, f32 seconds, u32 timeKind);
  // One frame: the steps of the three clocks in seconds. A finished fade out (alpha at most 10, and
  // not a fade in) closes the window.
  void Update(const f32 steps[3]);
  // Its colour becomes transparent black without a fade.
  void SetColorNow(u32 color);

 private:
  u32 m_color = 0;
  u32 m_start = 0;
  u32 m_target = 0;
  f32 m_remaining = -1.0f;  // seconds; negative while no fade runs
  f32 m_rate = 0.0f;        // 1 / duration
  u32 m_timeKind = TIME_UNSCALED;
  bool m_visible = false;
};

// The UI canvas: the size in UI units that the interface lays out in. Until the UI toolkit sets a
// size of its own (a scaled layout), the canvas is the window's client area one to one.
struct Canvas {
  static f32 GetWidth();
  static f32 Height();
  // A size set here holds until Reset.
  static void SetSize(f32 width, f32 height);
  static void Reset();
};

namespace UI {
// The installed video player, or null.
VideoPlayer* GetVideoPlayer();
void SetVideoPlayer(VideoPlayer* player);
// Stops the video when one plays; true when one was stopped.
bool StopVideo();

// `ui_draw` back to 1 through the console (its change handling runs) unless it already is 1; nothing
// when the variable is not registered.
void EnableDraw();

// Fades the screen to `target` (ARGB) over `seconds` on the clock `timeKind`; the first fade creates
// the window, and a hidden window is shown.
void FadeScreen(u32 target, f32 seconds, u32 timeKind);
// The fade window's colour becomes 0, and a visible window is closed at once.
void EndFade();
// The fade window, or null before the first fade.
FadeWnd* GetFadeWindow();
// The window's frame step (see FadeWnd::Update).
void UpdateFade(const f32 steps[3]);
// Destroys the fade window (the UI's shutdown).
void ShutdownFade();
}  // namespace UI

// The level road's name for `UI::EndFade`: the screen fade the cinematics left is gone at once.
void CloseScreenFade();
