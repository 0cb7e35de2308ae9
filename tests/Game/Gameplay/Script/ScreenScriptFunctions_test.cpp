// The canvas, projection, mouse-ray and cursor script functions over a current camera and a window
// client size set by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Core/CoreStartup.h"
#include "Core/Platform/Platform.h"
#include "Core/Platform/Window.h"
#include "Core/Script/ScriptSystem.h"
#include "Engine/UI/UiServices.h"
#include "Game/Control/Camera.h"

namespace Game_Gameplay_Script_ScreenScriptFunctions_test {
namespace screenscript_test {

inline i32 TestVec3(ScriptArgs& a) {
  a.PushVec3({a.GetFloat(0), a.GetFloat(1), a.GetFloat(2), 0});
  return 0;
}
inline i32 TestVec2(ScriptArgs& a) {
  ScriptValueAccess::PushVec2(a.L, Vec2(a.GetFloat(0), a.GetFloat(1)));
  return 0;
}
// The components of a Vec3 or a Vec2 (z 0) as three numbers.
inline i32 TestXyz(ScriptArgs& a) {
  Vec3 v3;
  Vec2 v2;
  if (ScriptValueAccess::ReadVec3(a.L, 1, v3)) {
    a.PushNumber(v3.x), a.PushNumber(v3.y), a.PushNumber(v3.z);
  } else if (ScriptValueAccess::ReadVec2(a.L, 1, v2)) {
    a.PushNumber(v2.x), a.PushNumber(v2.y), a.PushNumber(0.0);
  } else {
    return a.Fail("not a vector");
  }
  return 0;
}

// An 800 × 600 window, the camera at the origin looking along +Z with +Y up.
class ScreenScript : public ::testing::Test {
 protected:
  void SetUp() override {
    CoreStartup();
    ASSERT_TRUE(ScriptSystem::Create());
    static const ScriptFunctionDesc vec3 = {"TestVec3", "", "", &TestVec3};
    ScriptSystem::Get()->RegisterFunction(vec3);
    static const ScriptFunctionDesc vec2 = {"TestVec2", "", "", &TestVec2};
    static const ScriptFunctionDesc xyz = {"TestXyz", "", "", &TestXyz};
    ScriptSystem::Get()->RegisterFunction(vec2);
    ScriptSystem::Get()->RegisterFunction(xyz);
    m_saved = WindowClientSize;
    WindowClientSize = {800.0f, 600.0f};
    m_camera.aspect = 800.0f / 600.0f;
    SetCurrentCamera(&m_camera);
  }
  void TearDown() override {
    SetCurrentCamera(nullptr);
    WindowClientSize = m_saved;
    Canvas::Reset();
    ScriptSystem::Shutdown();
  }
  // The call's results joined by spaces, each to one decimal (a Vec3 as "x,y,z").
  static std::string Results(const std::string& call) {
    const std::string code =
        "local function f(v) if type(v) == 'number' then return string.format('%.1f', v) end "
        "if type(v) == 'userdata' then return string.format('%.3f,%.3f,%.3f', TestXyz(v)) "
        "end return tostring(v) end "
        "local t = {pcall(function() return " + call + " end)} "
        "if not t[1] then __s = 'error: ' .. tostring(t[2]) else local o = {} "
        "for i = 2, select('#', unpack(t)) do o[#o + 1] = f(t[i]) end __s = table.concat(o, ' ') end";
    if (!ScriptSystem::Get()->RunScriptChunk(code.c_str(), StringView("test"), true)) return "chunk failed";
    const char* s = nullptr;
    ScriptSystem::Get()->Globals().GetString("__s", s);
    return s ? s : "";
  }

  Camera m_camera;
  WindowClientSizeRecord m_saved;
};

TEST_F(ScreenScript, ProjectionsThroughTheCurrentCamera) {
  // The rectangle (100, 100) - (700, 500): centre (400, 300), 600 × 400.
  const std::string rect = ", TestVec2(100, 100), TestVec2(700, 500))";
  struct Case {
    std::string call;
    const char* results;
  } cases[] = {
      {"ProjectPointToScreen(TestVec3(0, 0, 10))", "400.0 300.0 10.0"},
      // Right and up of the centre: x grows to the right, y to the bottom of the window.
      {"ProjectPointToScreen(TestVec3(2, 1, 10))", "544.9 227.6 10.0"},
      // Inside and in front: the projected point itself.
      {"ProjectPointToScreenClamped(TestVec3(2, 1, 10)" + rect, "544.9 227.6"},
      // Far to the right: out through the right edge on the centre row.
      {"ProjectPointToScreenClamped(TestVec3(100, 0, 10)" + rect, "700.0 300.0"},
      // Far below and a little right: out through the bottom edge, along the centre ray.
      {"ProjectPointToScreenClamped(TestVec3(0.5, -100, 10)" + rect, "401.0 500.0"},
      // Behind the eye, to the right in the world: the divide puts it left of the centre, and the
      // clamp follows the projected point without mirroring it back.
      {"ProjectPointToScreenClamped(TestVec3(5, 0, -10)" + rect, "100.0 300.0"},
      // Straight behind: no direction from the centre, so the bottom edge at the centre column.
      {"ProjectPointToScreenClamped(TestVec3(0, 0, -10)" + rect, "400.0 500.0"},
  };
  for (const Case& c : cases) EXPECT_EQ(Results(c.call), c.results) << c.call;

  // A point projected exactly onto the right edge counts as outside and lands back on that edge.
  const std::string onEdge = Results("ProjectPointToScreen(TestVec3(2, 0, 10))");
  const f32 x = std::stof(onEdge);
  EXPECT_EQ(Results("ProjectPointToScreenClamped(TestVec3(2, 0, 10), TestVec2(100, 100), TestVec2(" +
                    std::to_string(x) + ", 500))"),
            onEdge.substr(0, onEdge.find(' ')) + " 300.0");
}

TEST_F(ScreenScript, ArgumentsAndRectanglesScriptsGetWrong) {
  struct Case {
    const char* call;
    const char* results;
  } cases[] = {
      {"ProjectPointToScreen()", "error: Not enough arguments: 1 expected, but got just 0"},
      {"ProjectPointToScreen(TestVec2(1, 2))", "error: Bad #0 argument type: Vec3 expected"},
      {"ProjectPointToScreenClamped(TestVec3(0, 0, 1), TestVec2(0, 0))",
       "error: Not enough arguments: 3 expected, but got just 2"},
      // A Vec2 is named by the type word the binding has for it.
      {"ProjectPointToScreenClamped(TestVec3(0, 0, 1), TestVec3(0, 0, 0), TestVec2(1, 1))",
       "error: Bad #1 argument type: #unknown expected"},
      // Rectangles the camera cannot clamp into are the script's argument error, not a stop.
      {"ProjectPointToScreenClamped(TestVec3(0, 0, 1), TestVec2(-1, 0), TestVec2(10, 10))",
       "error: ProjectPointToScreenClamped: invalid rectangle (-1, 0) - (10, 10)"},
      {"ProjectPointToScreenClamped(TestVec3(0, 0, 1), TestVec2(20, 0), TestVec2(10, 10))",
       "error: ProjectPointToScreenClamped: invalid rectangle (20, 0) - (10, 10)"},
      {"GetCameraMouseDir(1)", "error: Wrong arguments count: 0 expected, but got 1"},
      {"GetMouseCursorPos(nil)", "error: Wrong arguments count: 0 expected, but got 1"},
      // The functions without checks ignore what they are given.
      {"GetCanvasWidth('x', 2)", "800.0"},
      {"GetCanvasHeight({})", "600.0"},
  };
  for (const Case& c : cases) EXPECT_EQ(Results(c.call), c.results) << c.call;
  for (const char* call : {"ProjectPointToScreenClamped(TestVec3(0, 0, 1), TestVec2(0/0, 0), TestVec2(10, 10))",
                           "ProjectPointToScreenClamped(TestVec3(0, 0, 1), TestVec2(0, 0), TestVec2(1/0, 10))"})
    EXPECT_EQ(Results(call).rfind("error: ProjectPointToScreenClamped: invalid rectangle", 0), 0u) << call;
}

TEST_F(ScreenScript, MouseRayCursorAndCanvas) {
  // No mouse move reached a window in this process: the cursor is at the window's top left, whose
  // ray leans left and up by the half field of view.
  EXPECT_EQ(Results("GetMouseCursorPos()"), "0.000,0.000,0.000");
  const f32 t = m_camera.tanHalfFov, a = m_camera.aspect;
  const f32 len = std::sqrt(1.0f + t * t * a * a + t * t);
  char expected[64];
  std::snprintf(expected, sizeof expected, "%.3f,%.3f,%.3f", -t * a / len, t / len, 1.0f / len);
  EXPECT_EQ(Results("GetCameraMouseDir()"), expected);
  // The ray through the window's centre is the camera's forward direction.
  const Vec3 centre = m_camera.GetRayDirection(0.0f, 0.0f);
  EXPECT_NEAR(centre.z, 1.0f, 1e-6f);
  m_camera.SetTarget(Vec3(1.0f, 0.0f, 0.0f));
  const Vec3 turned = m_camera.GetRayDirection(0.0f, 0.0f);
  EXPECT_NEAR(turned.x, 1.0f, 1e-6f);

  PlatformLayer::Get().HideCursor();
  EXPECT_EQ(Results("IsCursorHidden()"), "true");
  PlatformLayer::Get().ShowCursor();
  EXPECT_EQ(Results("IsCursorHidden(5)"), "false");

  Canvas::SetSize(1920.0f, 1080.0f);
  EXPECT_EQ(Results("GetCanvasWidth()") + " " + Results("GetCanvasHeight()"), "1920.0 1080.0");

  // Without a current camera the projections and the ray have nothing to answer with.
  SetCurrentCamera(nullptr);
  EXPECT_EQ(Results("ProjectPointToScreen(TestVec3(0, 0, 10))"), "");
  EXPECT_EQ(Results("GetCameraMouseDir()"), "");
}

}  // namespace screenscript_test
}  // namespace Game_Gameplay_Script_ScreenScriptFunctions_test
