// The developer overlays of the main view: the frame's on-screen messages, the gamepad state
// (`joy_showState`) and the input state window (the platform's input-debug flag), drawn through a
// painter that the UI supplies.
//
// Frame messages carry the frame number they were added in and are drawn only in that frame. The key
// history is a ring of the latest key events, shown oldest first. Main thread only.
#pragma once
#include "Engine/Renderer/DebugDrawView.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Vector.h"
#include "Core/Text/String.h"
#include "Engine/Input/GamepadPads.h"

class CVar;
extern CVar voicechat_draw;

// What the overlays draw with.
class IOverlayPainter {
 public:
  virtual f32 LineHeight() const = 0;
  // Colour of a message class (0, 1, 2).
  virtual u32 ClassColor(u32 colourClass) const = 0;
  virtual u32 FontColor() const = 0;
  virtual void SetAdditiveText(bool on) = 0;
  virtual void DrawText(f32 x, f32 y, u32 color, f32 scale, const char* text) = 0;

 protected:
  ~IOverlayPainter() = default;
};

// What the overlays show of the input layer's pads: the active slot, which slots answer, and the
// published state.
struct GamepadView {
  i32 activeSlot = -1;  // 0..3, -1 none
  bool connected[4] = {};
  GamepadState state;
  bool AnyConnected() const { return connected[0] || connected[1] || connected[2] || connected[3]; }
};
class Gamepads;
// The input layer's pads as the overlays show them: the XInput slots that answer, the active one while
// an XInput pad is the active pad, and the published state.
GamepadView MakeGamepadView(const Gamepads& pads);

// "BUTTON_UP" … "BUTTON_OPTIONS" for bits 0..17, null above.
const char* GamepadButtonName(u32 bit);

// The state the input window shows beside the gamepad.
struct InputDebugState {
  u32 controlMode = 0;
  bool imguiNeedMouseCursor = false;
  bool imguiWantCaptureKeyboard = false;
  bool imguiWantCaptureMouse = false;
  bool bindSystemActive = false;
  bool gamepadActive = false;
  const bool* pressedKeys = nullptr;  // 306 entries, or null
};

// The parts of the overlays that later modules draw; an empty hook draws nothing.
struct OverlayHooks {
  void* user = nullptr;
  bool developerDraw = false;  // the developer draw flag
  void (*developerOverlays)(void* user, IOverlayPainter& painter) = nullptr;
  void (*desktopOverlay)(void* user, IOverlayPainter& painter) = nullptr;
  void (*viewHookOverlay)(void* user, IOverlayPainter& painter) = nullptr;
  void (*voiceChatOverlay)(void* user, IOverlayPainter& painter) = nullptr;
};

// Lines of the view's debug drawing (screen pixels).
class IDebugLines {
 public:
  virtual void Line(f32 x0, f32 y0, f32 x1, f32 y1, u32 color, f32 thickness) = 0;

 protected:
  ~IDebugLines() = default;
};

// `g_showCrosshair`: two white lines of thickness 1 forming an X, each end 10 pixels from the centre on
// both axes.
void DrawCrosshair(IDebugLines& lines, f32 viewWidth, f32 viewHeight);

// The view's debug drawing in world space is the renderer's `DebugDrawView`.

struct FrustumCamera {
  Vec3 position;
  Vec3 forward{0, 0, 1};
  Vec3 up{0, 1, 0};
  f32 aspect = 1.0f;  // width / height
  bool orthographic = false;
};

// The camera's frustum up to 20 units (four edges in the line colour, the far rectangle in the far-plane
// colour) and its view line; nothing for an orthographic camera.
void DrawCameraFrustum(DebugDrawView& draw, const FrustumCamera& camera, f32 verticalFovDegrees, u32 lineColor,
                       u32 farColor);

// What the view's debug drawing needs of the cameras and the tools; a null camera or hook is absent.
struct ViewDebugInputs {
  bool viewActive = true;
  bool hasDebugDrawing = true;
  f32 viewWidth = 0, viewHeight = 0;
  f32 verticalFovDegrees = 60.0f;
  const FrustumCamera* gameCamera = nullptr;
  const FrustumCamera* toolCamera = nullptr;  // the car editor's or observer's camera
  u32 toolControllerState = 0;                // drawn in states other than 0 and 3
  const FrustumCamera* replayCamera = nullptr;
  bool pickedValid = false;  // the debug picker's entity
  Vec3 pickedPosition;
  void* user = nullptr;
  bool cinematicsPresent = false;
  void (*drawCameraAnimations)(void* user) = nullptr;
  // True when the handle names a live animated entity (which then draws its attachments).
  bool (*drawAttachments)(void* user, i32 entityHandle) = nullptr;
  void (*drawTools)(void* user) = nullptr;  // camera controller, editors, movement recorder
  void (*drawMarker)(void* user, const Vec3& at, f32 radius, u32 color) = nullptr;
};

// The main view's debug drawing, by `CameraAnimation.Show`, `g_showCameras`, `g_showCrosshair` and
// `anim_dbgAttachEntity`; the composition draws it first.
void DrawViewDebug(const ViewDebugInputs& in, IDebugLines& lines, DebugDrawView& draw);

class DebugOverlays {
 public:
  static constexpr u32 kKeyHistoryCapacity = 16;
  static constexpr u32 kKeyCodes = 306;

  // A message for this frame: colour class 0..2, position, text.
  void AddFrameMessage(u64 frame, u32 colourClass, f32 x, f32 y, const char* text);
  void RecordKey(u16 code, bool down);
  u32 KeyHistorySize() const { return m_historyCount; }

  // The whole overlay pass in its order: developer overlays (with the developer draw flag), the desktop's
  // and the view hook's overlays, the voice chat (`voicechat_draw`), this frame's messages, the gamepad
  // state (`joy_showState`) and the input state window (the platform's input-debug flag).
  void DrawOverlays(IOverlayPainter& painter, const OverlayHooks& hooks, u64 currentFrame, const GamepadView& pad,
                    const InputDebugState& input, bool inputDebug) const;
  // Step 4 of the overlays: this frame's messages.
  void DrawFrameMessages(IOverlayPainter& painter, u64 currentFrame) const;
  void DrawGamepadState(IOverlayPainter& painter, const GamepadView& pad, bool show) const;
  void DrawInputState(IOverlayPainter& painter, const InputDebugState& state, const GamepadView& pad, bool show) const;

 private:
  struct Message {
    u32 colourClass;
    f32 x, y;
    String text;
  };
  struct KeyEntry {
    u16 code;
    bool down;
  };
  Vector<Message> m_messages;
  u64 m_messageFrame = ~0ull;
  KeyEntry m_history[kKeyHistoryCapacity] = {};
  u32 m_historyHead = 0;  // oldest entry
  u32 m_historyCount = 0;
};
