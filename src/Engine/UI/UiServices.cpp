/*
 * Keeps the process-wide state behind the UI services: the installed video player, the fade window
 * and an optional canvas size. A fade is a countdown: FadeScreen starts it, UpdateFade takes one
 * clock's step off the remaining time and blends the colour, and the window hides itself once a
 * fade out is nearly transparent. The fade window is owned here, while the player is only pointed
 * to.
 */
#include "Engine/UI/UiServices.h"

#include "Core/Base/StringView.h"
#include "Core/Console/CVar.h"
#include "Core/Platform/Window.h"

namespace {
VideoPlayer* g_videoPlayer = nullptr;
FadeWnd* g_fade = nullptr;
bool g_canvasSet = false;
f32 g_canvasWidth = 0.0f;
f32 g_canvasHeight = 0.0f;

u32 Channel(u32 color, u32 shift) { return (color >> shift) & 0xFFu; }
u32 Alpha(u32 color) { return Channel(color, 24); }
}  // namespace

f32 Canvas::GetWidth() { return g_canvasSet ? g_canvasWidth : WindowClientSize.width; }
f32 Canvas::Height() { return g_canvasSet ? g_canvasHeight : WindowClientSize.height; }
void Canvas::SetSize(f32 width, f32 height) {
  g_canvasSet = true;
  g_canvasWidth = width;
  g_canvasHeight = height;
}
void Canvas::Reset() { g_canvasSet = false; }

void FadeWnd::Start(u32 target, f32 seconds, u32 timeKind) {
  // Starts from the colour on screen, so a fade that interrupts another does not jump.
  m_start = m_color;
  m_target = target;
  if (seconds > 0.0f) {
    m_rate = 1.0f / seconds;
    m_remaining = seconds;
  } else {
    m_rate = 0.0f;
    m_remaining = 0.0f;
    m_color = target;
  }
  m_timeKind = timeKind;
}

void FadeWnd::SetColorNow(u32 color) {
  m_color = color;
  // Stops the countdown; otherwise the next Update would overwrite the colour.
  m_remaining = -1.0f;
}

void FadeWnd::Update(const f32 steps[3]) {
  if (!m_visible) return;
  if (m_remaining >= 0.0f) {
    m_remaining -= steps[m_timeKind < 2 ? m_timeKind : 2];
    if (m_remaining > 0.0f) {
      // Falls from 1 to 0. With 0.5 s left of 2 s it is 0.25, so a channel going from 0 to 200
      // shows 150.
      const f32 t = m_remaining * m_rate;
      u32 color = 0;
      for (u32 shift = 0; shift < 32; shift += 8) {
        const f32 value =
            static_cast<f32>(Channel(m_start, shift)) * t + static_cast<f32>(Channel(m_target, shift)) * (1.0f - t);
        color |= (static_cast<u32>(value) & 0xFFu) << shift;
      }
      m_color = color;
    } else {
      m_color = m_target;
    }
  }
  // A fade in keeps the window up; a finished fade out takes it away.
  if (Alpha(m_color) > 10 || Alpha(m_start) < Alpha(m_target)) return;
  // Alpha 10 is enough, so a fade from 255 to 0 closes slightly before its time is up.
  CloseNow();
}

VideoPlayer* UI::GetVideoPlayer() { return g_videoPlayer; }
void UI::SetVideoPlayer(VideoPlayer* player) { g_videoPlayer = player; }

bool UI::StopVideo() {
  if (!g_videoPlayer || !g_videoPlayer->IsStarted()) return false;
  g_videoPlayer->Stop();
  return true;
}

void UI::EnableDraw() {
  CVar* draw = CVar::Find(StringView("ui_draw"));
  if (!draw || draw->Type() != CVAR_INT || draw->Int() == 1) return;
  draw->SetString(StringView("1"));
}

void UI::FadeScreen(u32 target, f32 seconds, u32 timeKind) {
  if (!g_fade) g_fade = new FadeWnd();
  g_fade->Start(target, seconds, timeKind);
  if (!g_fade->IsVisible()) g_fade->ShowModal();
}

void UI::EndFade() {
  if (!g_fade) return;
  g_fade->SetColorNow(0);
  if (g_fade->IsVisible()) g_fade->CloseNow();
}

FadeWnd* UI::GetFadeWindow() { return g_fade; }

void UI::UpdateFade(const f32 steps[3]) {
  if (g_fade) g_fade->Update(steps);
}

void UI::ShutdownFade() {
  delete g_fade;
  // Cleared so that a later FadeScreen creates a new window.
  g_fade = nullptr;
}

void CloseScreenFade() { UI::EndFade(); }
