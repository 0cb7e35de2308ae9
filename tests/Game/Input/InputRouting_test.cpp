// Where mouse input goes, the applied cursor-free value, and the developer overlays' texts.
#include <gtest/gtest.h>

#include "Core/Console/CVar.h"
#include "Engine/Input/FakeGamepadPads.h"
#include "Engine/Input/Gamepads.h"
#include "Game/Config/CameraInputVariables.h"
#include "Game/GameTestSupport.h"
#include "Game/Input/DebugOverlays.h"
#include "Game/Input/InputRouting.h"

namespace Game_Input_InputRouting_test {
namespace {

// Feeds hand-made mouse and key events to an InputRouter and checks who receives them, then draws
// the developer overlays into recording sinks and compares texts, lines and colours. The router
// works on an open window, and the tools, the interface and the game are callbacks in a
// MouseConsumers, whose counters show how far an event travelled. Routing also depends on state
// set beforehand: the applied cursor-free value and the console variable ui_draw, which the toggle
// key can change. The overlay tests need no window; they pass plain state structs to the drawing
// code. Console variables are global, so tests that change them put the defaults back.
class InputTest : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    // The window is opened first, because the router is built on the host.
    Open();
    router = std::make_unique<InputRouter>(*host);
  }
  void TearDown() override {
    // The router was given a reference to the host, so it goes before the base fixture tears down.
    // ui_draw outlives the test and must not leak a changed value into the next one.
    router.reset();
    ui_draw.ResetToDefault();
    WindowFixture::TearDown();
  }
  std::unique_ptr<InputRouter> router;
};

TEST_F(InputTest, TheAppliedValueShowsOrHidesTheCursorAndSteersTheMouse) {
  router->ApplyCursorFree(false, false);
  EXPECT_FALSE(PlatformLayer::Get().IsCursorVisible());
  EXPECT_FALSE(router->EffectiveCursorFree());
  router->ApplyCursorFree(true, true);
  EXPECT_TRUE(PlatformLayer::Get().IsCursorVisible());
  EXPECT_TRUE(router->EffectiveCursorFree());
  // The host reports the same value as the router, so code that asks either of them sees one
  // cursor state.
  EXPECT_TRUE(host->EffectiveCursorFree());
}

TEST_F(InputTest, TheBindSystemMayHoldTheCursorCaptured) {
  MouseConsumers consumers;
  // Demands capture at all times; whether the router listens depends on SetInitialised alone.
  consumers.forceCaptured = [](void*) { return true; };
  router->SetConsumers(consumers);
  // Starts from a hidden cursor, so the visible one checked below can only come from the request
  // that follows.
  router->ApplyCursorFree(false, false);
  router->ApplyCursorFree(true, false);  // before initialisation the request stands
  EXPECT_TRUE(PlatformLayer::Get().IsCursorVisible());
  router->SetInitialised(true);
  // The same two requests as before, now after initialisation: the second asks for a free cursor,
  // but the callback overrides it and the cursor stays hidden.
  router->ApplyCursorFree(false, false);
  router->ApplyCursorFree(true, false);
  EXPECT_FALSE(PlatformLayer::Get().IsCursorVisible());
}

// The ints count calls per receiver, while the bools are the answers the tools and the interface
// give when offered an event.
struct Routed {
  int imgui = 0, ui = 0, game = 0, released = 0;
  bool imguiTakes = false, uiTakes = false;
};

// The lambdas capture nothing and reach the counters through the user pointer, so `r` must stay
// alive while the router can still call them. The tools report themselves active throughout;
// whether they are offered a mouse button therefore depends on the cursor.
MouseConsumers RecordingConsumers(Routed& r) {
  MouseConsumers c;
  c.user = &r;
  c.imguiActive = [](void*) { return true; };
  c.imguiTakes = [](void* u, const Event&) {
    auto* s = static_cast<Routed*>(u);
    ++s->imgui;
    return s->imguiTakes;
  };
  c.uiTakes = [](void* u, const Event&) {
    auto* s = static_cast<Routed*>(u);
    ++s->ui;
    return s->uiTakes;
  };
  c.gameInput = [](void* u, const Event&) { ++static_cast<Routed*>(u)->game; };
  c.releaseImguiButtons = [](void* u) { ++static_cast<Routed*>(u)->released; };
  return c;
}

TEST_F(InputTest, MouseButtonsGoToTheToolsTheInterfaceOrTheGame) {
  // Statics, because lambdas without captures can use them but not ordinary locals. They keep
  // their values between rows and are zeroed for each one.
  static int resets, idleClears;
  // With a free cursor the tools are asked first. With a captured one they are skipped and told to
  // release their buttons instead. In each row either the interface is asked or its pointer is
  // reset, never both: row four has ui_draw off, so its willingness to take the press goes
  // unasked, it is reset once and the game gets the button.
  struct Case {
    bool free, imguiTakes, uiDraw, uiTakes;
    int imgui, ui, game, released, reset;
  } cases[] = {
      {true, true, true, false, 1, 0, 0, 0, 1},   {true, false, true, true, 1, 1, 0, 0, 0},
      {true, false, true, false, 1, 1, 1, 0, 0},  {true, false, false, true, 1, 0, 1, 0, 1},
      {false, true, true, true, 0, 1, 0, 1, 0},   {false, false, true, false, 0, 1, 1, 1, 0},
      {false, false, false, true, 0, 0, 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.free << c.imguiTakes << c.uiDraw << c.uiTakes);
    Routed r;
    r.imguiTakes = c.imguiTakes;
    r.uiTakes = c.uiTakes;
    MouseConsumers consumers = RecordingConsumers(r);
    resets = idleClears = 0;
    consumers.uiResetPointer = [](void*) { ++resets; };
    consumers.clearInputIdle = [](void*) { ++idleClears; };
    router->SetConsumers(consumers);
    router->ApplyCursorFree(c.free, false);
    ui_draw.SetInt(c.uiDraw ? 1 : 0);
    Event down(EVENT_MOUSE_DOWN);
    // False even in the rows where the tools or the interface take the press, so the return value
    // does not tell who got it; the counters do.
    EXPECT_FALSE(router->OnMouseButton(down));
    EXPECT_EQ(r.imgui, c.imgui);
    EXPECT_EQ(r.ui, c.ui);
    EXPECT_EQ(r.game, c.game);
    EXPECT_EQ(r.released, c.released);
    EXPECT_EQ(resets, c.reset) << "the interface forgets a press it did not see";
    EXPECT_EQ(idleClears, 1) << "any button counts as input";
  }
}

// Keys: the tools first, then the interface while it is drawn, then the game; with the interface off
// only its toggle key does anything (it turns it back on) and the game sees no key.
TEST_F(InputTest, KeysGoToTheToolsTheInterfaceOrTheGame) {
  static int resets;
  // The reset does not simply follow from the interface missing a key. In the first row the tools
  // take the key while the interface is drawn, which resets it once; in the last they take it
  // while the interface is off, and nothing is reset.
  struct Case {
    bool imguiTakes, uiDraw, uiTakes;
    u16 code;
    int imgui, ui, game, reset;
    bool consumed, uiDrawAfter;
  } cases[] = {
      {true, true, false, 30, 1, 0, 0, 1, true, true},     // the tools take it; the interface forgets its press
      {false, true, true, 30, 1, 1, 0, 0, true, true},     // the interface takes it
      {false, true, false, 30, 1, 1, 1, 0, false, true},   // nobody claims it: the game gets it
      {false, true, false, 124, 1, 1, 1, 0, true, true},   // 124 counts as consumed all the same
      {false, false, false, 30, 1, 0, 0, 1, false, false},  // interface off: no one else sees it
      {false, false, false, 11, 1, 0, 0, 1, false, true},   // its toggle key turns it back on
      {true, false, false, 11, 1, 0, 0, 0, true, false},    // unless the tools took the key
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.imguiTakes << c.uiDraw << c.uiTakes << " code " << c.code);
    Routed r;
    r.imguiTakes = c.imguiTakes;
    r.uiTakes = c.uiTakes;
    MouseConsumers consumers = RecordingConsumers(r);
    resets = 0;
    consumers.uiResetPointer = [](void*) { ++resets; };
    router->SetConsumers(consumers);
    // Set anew for each row, because the toggle key row switches it on and would otherwise change
    // the starting point of the row after it.
    ui_draw.SetInt(c.uiDraw ? 1 : 0);
    EXPECT_EQ(router->OnKeyEvent(MakeKeyEvent(EVENT_KEY_DOWN, c.code)), c.consumed);
    EXPECT_EQ(r.imgui, c.imgui);
    EXPECT_EQ(r.ui, c.ui);
    EXPECT_EQ(r.game, c.game);
    EXPECT_EQ(resets, c.reset);
    EXPECT_EQ(ui_draw.Int() != 0, c.uiDrawAfter);
    // Recorded before anyone's claim matters: even a key the tools took, or one nobody saw,
    // becomes the last key pressed.
    EXPECT_EQ(router->LastKeyPressed(), c.code);
  }
  // A release is not a press: the last key stays, and the toggle key's release toggles nothing.
  ui_draw.SetInt(0);
  // The installed callbacks still point at the last row's `r`, which no longer exists, so they are
  // replaced before another event is sent. The checks below thus also run with no callbacks set.
  router->SetConsumers(MouseConsumers());
  EXPECT_FALSE(router->OnKeyEvent(MakeKeyEvent(EVENT_KEY_UP, 11)));
  // Key 124 is reported as consumed on release as well as on press.
  EXPECT_TRUE(router->OnKeyEvent(MakeKeyEvent(EVENT_KEY_UP, 124)));
  EXPECT_EQ(ui_draw.Int(), 0);
  // Still the code of the table's last row; neither release replaced it, not even that of 124.
  EXPECT_EQ(router->LastKeyPressed(), 11);
  // A text record holding "|" (124 at the code's offset) is no key 124.
  EXPECT_FALSE(router->OnKeyEvent(MakeTextEvent("|", 1)));
}

TEST_F(InputTest, FreeCameraControlTracksButtonsAndTheWheel) {
  static i32 wheel;
  static bool modifier;
  // Statics survive a repeated run in the same process, so their starting values are assigned
  // here.
  wheel = 0;
  modifier = false;
  MouseConsumers c;
  // Mode 1 is the control mode under which this test expects wheel turns to reach cameraWheel.
  c.controlMode = [](void*) { return 1u; };
  c.modifierHeld = [](void*) { return modifier; };
  c.cameraWheel = [](void*, i32 delta) { wheel += delta; };
  router->SetConsumers(c);
  Event down(EVENT_MOUSE_DOWN);
  // Button number 1 is the one tracked as `right`; its down event sets the flag and its up event
  // clears it.
  down.SetI32(EventField::kButton, 1);
  router->OnMouseButton(down);
  EXPECT_TRUE(router->Mouse().right);
  Event up(EVENT_MOUSE_UP);
  up.SetI32(EventField::kButton, 1);
  router->OnMouseButton(up);
  EXPECT_FALSE(router->Mouse().right);
  Event turn(EVENT_MOUSE_WHEEL);
  turn.SetI32(EventField::kWheel, 120);
  // Wheel turns enter through the same method as the buttons and are told apart by the event type.
  router->OnMouseButton(turn);
  // With the modifier held the second turn does not reach the camera, so the sum stays at 120
  // instead of growing to 240.
  modifier = true;
  router->OnMouseButton(turn);
  EXPECT_EQ(wheel, 120);
}

TEST_F(InputTest, PointerMovesAccumulateUnlessTheCapturedWindowIsInactive) {
  router->ApplyCursorFree(false, false);
  Event move(EVENT_MOUSE_MOVE);
  move.SetI32(EventField::kX, 100);
  move.SetI32(EventField::kY, 50);
  move.SetI32(EventField::kDx, 3);
  move.SetI32(EventField::kDy, -2);
  EXPECT_FALSE(router->OnMouseMove(move));
  EXPECT_FALSE(router->OnMouseMove(move));
  // The position is the latest one, while the movement adds up over events: 3 + 3 gives 6 and -2 -
  // 2 gives -4.
  EXPECT_FLOAT_EQ(router->Mouse().position[0], 100.0f);
  EXPECT_FLOAT_EQ(router->Mouse().movement[0], 6.0f);
  EXPECT_FLOAT_EQ(router->Mouse().movement[1], -4.0f);
  Platform::Headless().RaiseFocus(host->Window()->GetNativeHandle(), false);
  // A move is swallowed only when the window is inactive and the cursor captured, so after the
  // focus loss the captured half is set explicitly on the host.
  host->SetEffectiveCursorFree(false);
  EXPECT_TRUE(router->OnMouseMove(move));  // consumed, nothing else
  EXPECT_FLOAT_EQ(router->Mouse().movement[0], 6.0f);
  EXPECT_EQ(router->RoutedCounts().moves, 2u);  // the swallowed move was never routed
}

// Returns fixed metrics, so the tests can work out positions by hand: a line is 10 high, and a
// class colour is 0x100 plus the class number, which shows the class that was asked for.
struct RecordingPainter : IOverlayPainter {
  std::vector<std::string> texts;
  std::vector<f32> ys;
  std::vector<u32> colors;
  int additive = 0;
  f32 LineHeight() const override { return 10.0f; }
  u32 ClassColor(u32 c) const override { return 0x100 + c; }
  u32 FontColor() const override { return 0xffffffff; }
  // Counts only the switches to additive text, not those back, so the total is the number of
  // additive batches.
  void SetAdditiveText(bool on) override { additive += on ? 1 : 0; }
  void DrawText(f32, f32 y, u32 color, f32, const char* text) override {
    texts.emplace_back(text);
    ys.push_back(y);
    colors.push_back(color);
  }
};

TEST(DebugOverlays, GamepadLinesNameTheSetButtonsOnly) {
  DebugOverlays overlays;
  GamepadView pad;
  pad.connected[2] = true;
  // Bits 0 and 17 make 0x1 + 0x20000 = 0x20001, printed as eight hex digits. Twelve fixed lines
  // come first, then one name for each set bit in rising order, which makes 14.
  pad.state.buttons = (1u << 0) | (1u << 17);
  RecordingPainter painter;
  overlays.DrawGamepadState(painter, pad, true);
  ASSERT_EQ(painter.texts.size(), 14u);
  EXPECT_EQ(painter.texts[0], "Gamepad");
  EXPECT_EQ(painter.texts[1], "lt:    0.000000");
  EXPECT_EQ(painter.texts[11], "buttons: 00020001");
  EXPECT_EQ(painter.texts[12], "BUTTON_UP");
  EXPECT_EQ(painter.texts[13], "BUTTON_OPTIONS");
  EXPECT_FLOAT_EQ(painter.ys[0], 20.0f);  // line height + 10
  // One painter serves both silent cases, drawing switched off and no pad connected, so text from
  // either would show up in the final check.
  RecordingPainter hidden;
  overlays.DrawGamepadState(hidden, pad, false);
  pad.connected[2] = false;
  overlays.DrawGamepadState(hidden, pad, true);
  EXPECT_TRUE(hidden.texts.empty());
}

// The overlays see the input layer's pads: which XInput slots answer, the active one, its state.
TEST(DebugOverlays, TheGamepadViewIsTheInputLayersPads) {
  FakeGamepadPads pads;
  // Slots 1 and 3 answer, but only slot 3 has a button down.
  pads.xPlugged[1] = pads.xPlugged[3] = true;
  pads.x[3].buttons = XInputPadData::BUTTON_Y;
  // Install takes a pointer to this local object, so it is replaced with null at the end, before
  // `pads` goes out of scope.
  GamepadPads::Install(&pads);
  Gamepads input;
  input.CheckXInputPads(0.0);
  EXPECT_EQ(MakeGamepadView(input).activeSlot, -1) << "slot 0, the first active one, does not answer";
  // Polling moves the active slot to 3, the pad with the button down, although slot 1 is connected
  // too.
  input.PollGamepads(0.01);
  const GamepadView view = MakeGamepadView(input);
  EXPECT_EQ(view.activeSlot, 3);
  EXPECT_FALSE(view.connected[0]);
  EXPECT_TRUE(view.connected[1]);
  EXPECT_TRUE(view.connected[3]);
  // The view holds the engine's own numbering: the XInput flag for Y has become the bit at index
  // PAD_Y, which the overlay then turns into a name.
  EXPECT_EQ(view.state.buttons, 1u << PAD_Y);
  RecordingPainter painter;
  DebugOverlays().DrawGamepadState(painter, view, true);
  ASSERT_FALSE(painter.texts.empty());
  EXPECT_EQ(painter.texts.back(), "BUTTON_Y");
  GamepadPads::Install(nullptr);
}

TEST(DebugOverlays, FrameMessagesLiveForTheirFrameOnly) {
  DebugOverlays overlays;
  overlays.AddFrameMessage(5, 0, 10, 10, "zero");
  // Class 7 is out of range and is drawn as class 1, hence 0x101 in the colours, while class 0
  // keeps 0x100.
  overlays.AddFrameMessage(5, 7, 10, 20, "odd class");
  RecordingPainter now, later;
  overlays.DrawFrameMessages(now, 5);
  overlays.DrawFrameMessages(later, 6);
  EXPECT_EQ(now.texts, (std::vector<std::string>{"zero", "odd class"}));
  EXPECT_EQ(now.colors, (std::vector<u32>{0x100, 0x101}));  // an unknown class takes class 1's colour
  // Additive text is switched on once for both messages, not once per message.
  EXPECT_EQ(now.additive, 1);
  EXPECT_TRUE(later.texts.empty());
}

TEST(DebugOverlays, InputStateWithAnEmptyHistoryGoesStraightToTheGamepad) {
  DebugOverlays overlays;
  GamepadView pad;
  pad.connected[0] = true;
  InputDebugState state;
  state.controlMode = 1;
  RecordingPainter painter;
  overlays.DrawInputState(painter, state, pad, true);
  // Stops the test when lines are missing, because the checks below index into the list.
  ASSERT_GE(painter.texts.size(), 8u);
  EXPECT_EQ(painter.texts[0], "ContorMode: 1");
  EXPECT_EQ(painter.texts[3], "ImGui.WantCaptureMouse: false");
  EXPECT_EQ(painter.texts[4], "BindSystem: inactive");
  EXPECT_EQ(painter.texts[5], "Key history:");
  EXPECT_EQ(painter.texts[6], "Gamepad inactive");
  EXPECT_EQ(painter.texts.back(), "Pressed Keys:");
  EXPECT_EQ(painter.colors[0], 0xff00ff00u);
  // One line of 10 plus half a line of 5 separates the gamepad text from the history heading.
  EXPECT_FLOAT_EQ(painter.ys[6] - painter.ys[5], 15.0f);  // half a line of space
}

TEST(DebugOverlays, KeyHistoryShowsTheLatestOldestFirst) {
  DebugOverlays overlays;
  // Two keys more than the history holds, so codes 0 and 1 drop out. Even codes are recorded as
  // down and odd ones as up.
  for (u32 i = 0; i < DebugOverlays::kKeyHistoryCapacity + 2; ++i) overlays.RecordKey(static_cast<u16>(i), i % 2 == 0);
  GamepadView pad;
  InputDebugState state;
  // The state only points at this array, so it has to live until drawing is done. With every entry
  // false, no key is listed as pressed.
  bool pressed[DebugOverlays::kKeyCodes] = {};
  state.pressedKeys = pressed;
  RecordingPainter painter;
  overlays.DrawInputState(painter, state, pad, true);
  // The heading is at index 5, so index 6 is the oldest key left, code 2. The newest is code 17,
  // which is the capacity of 16 plus 1.
  EXPECT_EQ(painter.texts[6].substr(0, 11), "    2 down ");
  EXPECT_EQ(painter.texts[6 + DebugOverlays::kKeyHistoryCapacity - 1].substr(0, 11), "   17  up  ");
}

}  // namespace

namespace {

TEST(DebugOverlays, TheOverlayPassKeepsItsOrder) {
  // The second pass sets a console variable, so the console is brought up first.
  EnsureGameConsole();
  RecordingPainter painter;
  OverlayHooks hooks;
  hooks.user = &painter;
  // Each hook draws only its own name, so the order of the texts is the order of the calls.
  hooks.developerOverlays = [](void*, IOverlayPainter& p) { p.DrawText(0, 0, 0, 1, "developer"); };
  hooks.desktopOverlay = [](void*, IOverlayPainter& p) { p.DrawText(0, 0, 0, 1, "desktop"); };
  hooks.viewHookOverlay = [](void*, IOverlayPainter& p) { p.DrawText(0, 0, 0, 1, "view hook"); };
  hooks.voiceChatOverlay = [](void*, IOverlayPainter& p) { p.DrawText(0, 0, 0, 1, "voice"); };
  DebugOverlays overlays;
  overlays.AddFrameMessage(3, 0, 1, 1, "message");
  GamepadView pad;
  InputDebugState input;
  // Neither the developer hook nor the voice hook runs here although both are set: developerDraw
  // is still off, and voicechat_draw has its default.
  overlays.DrawOverlays(painter, hooks, 3, pad, input, false);
  EXPECT_EQ(painter.texts, (std::vector<std::string>{"desktop", "view hook", "message"}));
  painter.texts.clear();
  hooks.developerDraw = true;
  voicechat_draw.SetInt(1);
  // Frame 4 leaves out the message added for frame 3, and the developer hook now comes before all
  // the others.
  overlays.DrawOverlays(painter, hooks, 4, pad, input, false);
  EXPECT_EQ(painter.texts, (std::vector<std::string>{"developer", "desktop", "view hook", "voice"}));
  voicechat_draw.ResetToDefault();
}

TEST(DebugOverlays, CrosshairIsAnXTenPixelsFromTheCentre) {
  struct Lines : IDebugLines {
    std::vector<std::vector<f32>> drawn;
    void Line(f32 x0, f32 y0, f32 x1, f32 y1, u32 color, f32 thickness) override {
      EXPECT_EQ(color, 0xffffffffu);
      EXPECT_FLOAT_EQ(thickness, 1.0f);
      drawn.push_back({x0, y0, x1, y1});
    }
  } lines;
  // The centre is (960, 540), so going 10 each way gives 950 to 970 across and 530 to 550 down:
  // one stroke falls and the other rises.
  DrawCrosshair(lines, 1920, 1080);
  EXPECT_EQ(lines.drawn, (std::vector<std::vector<f32>>{{950, 530, 970, 550}, {950, 550, 970, 530}}));
}

}  // namespace

namespace {

// Keeps each line in drawing order, so a test can tell the parts of a shape apart by index.
struct RecordingDraw3D : DebugDrawView {
  struct L {
    Vec3 a, b;
    u32 color;
  };
  std::vector<L> lines;
  void AddLine(const Vec3& a, const Vec3& b, u32 color) override { lines.push_back({a, b, color}); }
};

TEST(DebugOverlays, CameraFrustumReachesTwentyUnits) {
  RecordingDraw3D draw;
  FrustumCamera camera;
  camera.position = {1, 2, 3};
  DrawCameraFrustum(draw, camera, 90.0f, 0xff0000cf, 0xff0000c0);
  // Two groups of four lines, each in its own colour, and one view line from the camera.
  ASSERT_EQ(draw.lines.size(), 9u);
  // Looking along +z with 90 degrees: the far corners lie 20 units out and 20 to each side.
  EXPECT_NEAR(draw.lines[0].b.x, -19.0f, 1e-4);
  EXPECT_NEAR(draw.lines[0].b.y, 22.0f, 1e-4);
  EXPECT_NEAR(draw.lines[0].b.z, 23.0f, 1e-4);
  EXPECT_NEAR(draw.lines[2].b.x, 21.0f, 1e-4);
  EXPECT_NEAR(draw.lines[2].b.y, -18.0f, 1e-4);
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(draw.lines[i].color, 0xff0000cfu);
  for (u32 i = 4; i < 8; ++i) EXPECT_EQ(draw.lines[i].color, 0xff0000c0u);
  EXPECT_NEAR(draw.lines[8].b.z, 23.0f, 1e-4);  // the view line ends at the far centre
  EXPECT_NEAR(draw.lines[8].b.x, 1.0f, 1e-4);

  RecordingDraw3D none;
  // An orthographic camera has no frustum to show, so not a single line is drawn.
  camera.orthographic = true;
  DrawCameraFrustum(none, camera, 90.0f, 0, 0);
  EXPECT_TRUE(none.lines.empty());
}

}  // namespace

namespace {

// Only the number of 2D lines matters here; their coordinates are checked in the crosshair test.
struct CountingLines : IDebugLines {
  int count = 0;
  void Line(f32, f32, f32, f32, u32, f32) override { ++count; }
};

TEST(DebugOverlays, ViewDebugDrawsWhatItsSwitchesAsk) {
  EnsureGameConsole();
  FrustumCamera game, tool, replay;
  ViewDebugInputs in;
  in.viewWidth = 800;
  in.viewHeight = 600;
  in.gameCamera = &game;
  in.toolCamera = &tool;
  in.replayCamera = &replay;
  static int attachments, markers;
  attachments = markers = 0;
  in.drawAttachments = [](void*, i32 handle) {
    // Adds the handle instead of counting calls, so a total of 7 shows that one call was made and
    // that it carried handle 7.
    attachments += handle;
    return true;
  };
  in.drawMarker = [](void*, const Vec3&, f32 radius, u32 color) {
    EXPECT_FLOAT_EQ(radius, 0.1f);
    EXPECT_EQ(color, 0xffff0000u);
    ++markers;
  };
  // A frustum is 9 lines, so three cameras give 27, and tool state 3 leaves one of them out for
  // 18. The crosshair adds 2 flat lines. An attach value of -1 means no entity, so drawAttachments
  // is not called, and the marker appears only when pickedValid is set.
  struct Case {
    bool cameras, crosshair;
    i32 attach;
    u32 toolState;
    bool picked;
    size_t frustumLines;
    int crosshairLines, attachments, markers;
  } cases[] = {
      {false, false, -1, 1, false, 0, 0, 0, 0}, {true, false, -1, 1, false, 27, 0, 0, 0},
      {true, false, -1, 3, false, 18, 0, 0, 0}, {false, true, -1, 0, false, 0, 2, 0, 0},
      {false, false, 7, 0, true, 0, 0, 7, 1},
  };
  for (const Case& c : cases) {
    g_showCameras.SetInt(c.cameras ? 1 : 0);
    g_showCrosshair.SetInt(c.crosshair ? 1 : 0);
    anim_dbgAttachEntity.SetInt(c.attach);
    in.toolControllerState = c.toolState;
    in.pickedValid = c.picked;
    // Zeroed after the switches are set and just before drawing, so each row sees only its own
    // calls.
    attachments = markers = 0;
    RecordingDraw3D draw;
    CountingLines lines;
    DrawViewDebug(in, lines, draw);
    EXPECT_EQ(draw.lines.size(), c.frustumLines);
    EXPECT_EQ(lines.count, c.crosshairLines);
    EXPECT_EQ(attachments, c.attachments);
    EXPECT_EQ(markers, c.markers);
  }
  // The rows above drew with viewActive at its default; turning it off is the one input changed
  // for this last call.
  in.viewActive = false;
  RecordingDraw3D draw;
  CountingLines lines;
  DrawViewDebug(in, lines, draw);
  EXPECT_TRUE(draw.lines.empty());
  // The last row leaves its values in these global variables, so all three go back to their
  // defaults for later tests.
  g_showCameras.ResetToDefault();
  g_showCrosshair.ResetToDefault();
  anim_dbgAttachEntity.ResetToDefault();
}

}  // namespace
}  // namespace Game_Input_InputRouting_test
