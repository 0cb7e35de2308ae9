/*
 * Draws the debug lines and texts laid over the game view: DrawViewDebug handles camera frustums,
 * crosshair and marker, DrawOverlays the text. Two stores feed the text: a list of messages that
 * belongs to a single frame, and a ring of recent key events that RecordKey fills and
 * DrawInputState reads. The drawing methods are const and change neither store. Other systems draw
 * through hooks that may be null. AddFrameMessage must be given the same frame number as the
 * DrawOverlays call meant to show its text, or the text stays hidden.
 */
#include "Game/Input/DebugOverlays.h"

#include <cmath>
#include <cstdio>

#include "Core/Console/CVar.h"
#include "Core/Platform/KeyNames.h"
#include "Engine/Input/Gamepads.h"
#include "Game/Config/CameraInputVariables.h"

// Owned by the voice chat; the overlays read it.
CVar voicechat_draw("voicechat_draw", "0", 0, 1);

namespace {
// Indexed by bit number in GamepadState's button mask, so the order is part of the meaning. The
// size, 18, is repeated as the bound in GamepadButtonName; change both together.
const char* const kButtonNames[18] = {
    "BUTTON_UP", "BUTTON_DOWN", "BUTTON_LEFT",  "BUTTON_RIGHT", "BUTTON_A",        "BUTTON_B",
    "BUTTON_X",  "BUTTON_Y",    "BUTTON_LB",    "BUTTON_RB",    "BUTTON_LT",       "BUTTON_RT",
    "BUTTON_LS", "BUTTON_RS",   "BUTTON_START", "BUTTON_BACK",  "BUTTON_TOUCHPAD", "BUTTON_OPTIONS",
};
constexpr u32 kGreen = 0xff00ff00;
// Wider than the name table: set bits 18 to 23 are visited but have no name and print nothing.
constexpr u32 kButtonBitsShown = 24;

// A text cursor: Put draws at (x, y) and moves y down one step, so callers add lines without
// working out positions. It holds the painter by reference and must not outlive it.
struct Lines {
  IOverlayPainter& painter;
  f32 x, y, step;
  u32 color;
  void Put(const char* text) {
    painter.DrawText(x, y, color, 1.0f, text);
    y += step;
  }
  template <class... A>
  void Printf(const char* format, A... args) {
    // snprintf cuts a longer text to 255 characters and still ends it with a zero.
    char text[256];
    std::snprintf(text, sizeof(text), format, args...);
    Put(text);
  }
};

// Each format is built first and then printed with its value, so the indent becomes part of a
// format string and must not contain a percent sign.
void PadLines(Lines& out, const GamepadState& pad, const char* indent) {
  char format[64];
  const char* const names[] = {"lt:    %f", "rt:    %f", "lx:    %f", "ly:    %f", "rx:    %f",
                               "ry:    %f", "lxRaw: %f", "lyRaw: %f", "rxRaw: %f", "ryRaw: %f"};
  // Paired by index with the names above; a new entry needs both arrays and the loop's count of 10
  // changed.
  const f32 values[] = {pad.lt, pad.rt, pad.lx, pad.ly, pad.rx, pad.ry, pad.lxRaw, pad.lyRaw, pad.rxRaw, pad.ryRaw};
  for (u32 i = 0; i < 10; ++i) {
    std::snprintf(format, sizeof(format), "%s%s", indent, names[i]);
    out.Printf(format, static_cast<double>(values[i]));
  }
  // The doubled percent survives this first pass as a single one: an indent of two spaces gives "
  // buttons: %08X", which the next call fills in.
  std::snprintf(format, sizeof(format), "%sbuttons: %%08X", indent);
  out.Printf(format, pad.buttons);
}
}  // namespace

GamepadView MakeGamepadView(const Gamepads& pads) {
  GamepadView view;
  for (u32 i = 0; i < Gamepads::kXInputSlots; ++i) view.connected[i] = pads.XInputConnected(i);
  // When the active pad is not an XInput one, or its slot has dropped out, activeSlot keeps the
  // view's default.
  if (pads.ActiveIsXInput() && pads.XInputConnected(pads.ActiveXInputIndex()))
    view.activeSlot = static_cast<i32>(pads.ActiveXInputIndex());
  view.state = pads.State();
  return view;
}

// Two diagonals through the view's centre: in an 800 by 600 view they cross at (400, 300), the
// first running from (390, 290) to (410, 310).
void DrawCrosshair(IDebugLines& lines, f32 viewWidth, f32 viewHeight) {
  constexpr f32 kArm = 10.0f;
  constexpr u32 kWhite = 0xffffffff;
  const f32 cx = viewWidth * 0.5f, cy = viewHeight * 0.5f;
  lines.Line(cx - kArm, cy - kArm, cx + kArm, cy + kArm, kWhite, 1.0f);
  lines.Line(cx - kArm, cy + kArm, cx + kArm, cy - kArm, kWhite, 1.0f);
}

void DrawCameraFrustum(DebugDrawView& draw, const FrustumCamera& camera, f32 verticalFovDegrees, u32 lineColor,
                       u32 farColor) {
  if (camera.orthographic) return;
  constexpr f32 kFrustumLength = 20.0f;
  constexpr f32 kDegreesToRadians = 3.14159265358979f / 180.0f;
  const Vec3 forward = camera.forward.Normalized();
  // The up vector is rebuilt from right and forward, so the far rectangle stays square to the view
  // even if camera.up is tilted towards forward.
  const Vec3 right = Cross(camera.up, forward).Normalized();
  const Vec3 up = Cross(forward, right);
  // Half the field of view spans half the height: at 90 degrees the tangent is 1 and halfHeight is
  // 20; an aspect of 1.5 then makes halfWidth 30.
  const f32 halfHeight = kFrustumLength * std::tan(verticalFovDegrees * 0.5f * kDegreesToRadians);
  const f32 halfWidth = halfHeight * camera.aspect;
  const Vec3 centre = camera.position + forward * kFrustumLength;
  const Vec3 corners[4] = {centre - right * halfWidth + up * halfHeight, centre + right * halfWidth + up * halfHeight,
                           centre + right * halfWidth - up * halfHeight, centre - right * halfWidth - up * halfHeight};
  for (const Vec3& c : corners) draw.AddLine(camera.position, c, lineColor);
  // The corners are listed around the rectangle, so joining neighbours gives its sides; the modulo
  // closes it from corner 3 back to 0.
  for (u32 i = 0; i < 4; ++i) draw.AddLine(corners[i], corners[(i + 1) % 4], farColor);
  draw.AddLine(camera.position, centre, lineColor);
}

void DrawViewDebug(const ViewDebugInputs& in, IDebugLines& lines, DebugDrawView& draw) {
  if (!in.viewActive || !in.hasDebugDrawing) return;
  if (CameraAnimation_Show.Int() != 0 && in.cinematicsPresent && in.drawCameraAnimations)
    in.drawCameraAnimations(in.user);
  if (g_showCameras.Int() != 0) {
    if (in.gameCamera) DrawCameraFrustum(draw, *in.gameCamera, in.verticalFovDegrees, 0xff0000cf, 0xff0000c0);
    if (in.toolCamera && in.toolControllerState != 0 && in.toolControllerState != 3)
      DrawCameraFrustum(draw, *in.toolCamera, in.verticalFovDegrees, 0xff00cfcf, 0xff00c0c0);
    if (in.replayCamera) DrawCameraFrustum(draw, *in.replayCamera, in.verticalFovDegrees, 0xffcfcf00, 0xffc0c000);
  }
  if (g_showCrosshair.Int() != 0) DrawCrosshair(lines, in.viewWidth, in.viewHeight);
  // Zero counts as an entity number here; only a negative value turns the attachments off.
  if (anim_dbgAttachEntity.Int() >= 0 && in.drawAttachments) in.drawAttachments(in.user, anim_dbgAttachEntity.Int());
  if (in.drawTools) in.drawTools(in.user);
  constexpr f32 kMarkerRadius = 0.1f;
  if (in.pickedValid && in.drawMarker) in.drawMarker(in.user, in.pickedPosition, kMarkerRadius, 0xffff0000);
}

// developerDraw gates the developer hook alone. The last three calls decide for themselves whether
// there is anything to show.
void DebugOverlays::DrawOverlays(IOverlayPainter& painter, const OverlayHooks& hooks, u64 currentFrame,
                                 const GamepadView& pad, const InputDebugState& input, bool inputDebug) const {
  if (hooks.developerDraw && hooks.developerOverlays) hooks.developerOverlays(hooks.user, painter);
  if (hooks.desktopOverlay) hooks.desktopOverlay(hooks.user, painter);
  if (hooks.viewHookOverlay) hooks.viewHookOverlay(hooks.user, painter);
  if (voicechat_draw.Int() != 0 && hooks.voiceChatOverlay) hooks.voiceChatOverlay(hooks.user, painter);
  DrawFrameMessages(painter, currentFrame);
  DrawGamepadState(painter, pad, joy_showState.Int() != 0);
  DrawInputState(painter, input, pad, inputDebug);
}

// Null for a bit without a name, which callers must test before printing.
const char* GamepadButtonName(u32 bit) { return bit < 18 ? kButtonNames[bit] : nullptr; }

void DebugOverlays::AddFrameMessage(u64 frame, u32 colourClass, f32 x, f32 y, const char* text) {
  // The first message of another frame drops the older ones, so the list never mixes frames and
  // needs no separate clearing step.
  if (frame != m_messageFrame) {
    m_messages.Clear();
    m_messageFrame = frame;
  }
  Message m{colourClass, x, y, String()};
  m.text.Assign(StringView(text));
  m_messages.PushBack(static_cast<Message&&>(m));
}

void DebugOverlays::RecordKey(u16 code, bool down) {
  // Once the ring is full this slot is the oldest entry, which is overwritten before the head
  // moves on. With a capacity of 4, head 1 and count 4, the slot is 5 % 4 = 1 and the head becomes
  // 2.
  const u32 slot = (m_historyHead + m_historyCount) % kKeyHistoryCapacity;
  m_history[slot] = {code, down};
  if (m_historyCount < kKeyHistoryCapacity)
    ++m_historyCount;
  else
    m_historyHead = (m_historyHead + 1) % kKeyHistoryCapacity;
}

void DebugOverlays::DrawFrameMessages(IOverlayPainter& painter, u64 currentFrame) const {
  // Leaving before additive text is switched on means the painter's mode is touched only when
  // there is something to draw, and the end of the loop switches it off again.
  if (currentFrame != m_messageFrame || m_messages.Size() == 0) return;
  painter.SetAdditiveText(true);
  for (u32 i = 0; i < m_messages.Size(); ++i) {
    const Message& m = m_messages[i];
    // Classes 0 to 2 pass through; a larger one is drawn as class 1.
    const u32 colourClass = m.colourClass <= 2 ? m.colourClass : 1;
    painter.DrawText(m.x, m.y, painter.ClassColor(colourClass), 1.0f, m.text.c_str());
  }
  painter.SetAdditiveText(false);
}

void DebugOverlays::DrawGamepadState(IOverlayPainter& painter, const GamepadView& view, bool show) const {
  if (!show || !view.AnyConnected()) return;
  const GamepadState& pad = view.state;
  const f32 line = painter.LineHeight();
  Lines out{painter, 600.0f, line + 10.0f, line, painter.FontColor()};
  out.Put("Gamepad");
  PadLines(out, pad, "");
  for (u32 bit = 0; bit < kButtonBitsShown; ++bit)
    if ((pad.buttons >> bit) & 1u)
      if (const char* name = GamepadButtonName(bit)) out.Put(name);
}

void DebugOverlays::DrawInputState(IOverlayPainter& painter, const InputDebugState& state, const GamepadView& view,
                                   bool show) const {
  if (!show) return;
  const f32 line = painter.LineHeight();
  Lines out{painter, 200.0f, line + 50.0f, line, kGreen};
  out.Printf("ContorMode: %d", static_cast<int>(state.controlMode));
  out.Printf("ImGui.NeedMouseCursor:  %s", state.imguiNeedMouseCursor ? "true" : "false");
  out.Printf("ImGui.WantCaptureKbrd:  %s", state.imguiWantCaptureKeyboard ? "true" : "false");
  out.Printf("ImGui.WantCaptureMouse: %s", state.imguiWantCaptureMouse ? "true" : "false");
  out.Printf("BindSystem: %s", state.bindSystemActive ? "active" : "inactive");
  out.Put("Key history:");
  for (u32 i = 0; i < m_historyCount; ++i) {
    // Counting from the head walks the ring from the oldest event to the newest, so the latest key
    // is at the bottom.
    const KeyEntry& k = m_history[(m_historyHead + i) % kKeyHistoryCapacity];
    const char* name = KeyName(k.code);
    // A code without a name prints as empty text, because passing null for %s is undefined.
    out.Printf("  %3d %s %s", static_cast<int>(k.code), k.down ? "down" : " up ", name ? name : "");
  }
  out.y += line * 0.5f;
  if (view.AnyConnected()) {
    out.Printf("Gamepad %s", state.gamepadActive ? "active" : "inactive");
    out.Printf("  provider: %d", static_cast<int>(view.state.provider));
    out.Printf("  xInputGamepadType: %d", static_cast<int>(view.state.gamepadType));
    PadLines(out, view.state, "  ");
  }
  out.y += line;
  out.Put("Pressed Keys:");
  // The array is indexed by key code and must cover kKeyCodes entries; when it is null only the
  // heading appears.
  if (state.pressedKeys)
    for (u32 code = 0; code < kKeyCodes; ++code)
      if (state.pressedKeys[code]) {
        const char* name = KeyName(code);
        out.Printf("  %s", name ? name : "");
      }
}
