// The script functions that answer from the screen: the UI canvas size, projections of world points
// through the current camera, the mouse ray and the cursor. They answer in every role from what the
// process holds; without a current camera the projections and the mouse ray give nothing.
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Platform/Platform.h"
#include "Core/Platform/Window.h"
#include "Core/Script/ScriptSystem.h"
#include "Engine/App/Application.h"
#include "Engine/UI/UiServices.h"
#include "Game/Gameplay/Script/GameScriptCallbacks.h"
#include "Game/Control/Camera.h"

namespace {
Vec2 MousePosition() {
  const Application* app = Application::Get();
  return app ? Vec2(app->m_mouseX, app->m_mouseY) : Vec2(0.0f, 0.0f);
}
}  // namespace

namespace GameScript {

i32 GetCanvasWidth(ScriptArgs& a) {
  a.PushNumber(Canvas::GetWidth());
  return 0;
}

i32 GetCanvasHeight(ScriptArgs& a) {
  a.PushNumber(Canvas::Height());
  return 0;
}

i32 ProjectPointToScreen(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckCount(1, &status) || !a.CheckArg(0, ScriptValueType::Vec3, &status)) return status;
  const Vec3 point = a.GetVec3(0);
  const Camera* camera = CurrentCamera();
  if (!camera) return 0;
  const Vec3 p = camera->ProjectPoint(point, WindowClientSize.width, WindowClientSize.height, true);
  a.PushNumber(p.x);
  a.PushNumber(p.y);
  a.PushNumber(p.z);
  return 0;
}

// The rectangle comes from a script: one with a negative corner or whose top left lies beyond its
// bottom right is an argument error here rather than the camera's broken invariant.
i32 ProjectPointToScreenClamped(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckCount(3, &status) || !a.CheckArg(0, ScriptValueType::Vec3, &status) ||
      !a.CheckArg(1, ScriptValueType::Vec2, &status) || !a.CheckArg(2, ScriptValueType::Vec2, &status))
    return status;
  const Vec3 point = a.GetVec3(0);
  const Vec2 topLeft = a.GetVec2(1), bottomRight = a.GetVec2(2);
  // NaN corners fail these comparisons too.
  if (!(topLeft.x >= 0.0f && topLeft.y >= 0.0f && topLeft.x <= bottomRight.x && topLeft.y <= bottomRight.y) ||
      !std::isfinite(bottomRight.x) || !std::isfinite(bottomRight.y))
    return a.Fail("ProjectPointToScreenClamped: invalid rectangle (%g, %g) - (%g, %g)", topLeft.x, topLeft.y,
                  bottomRight.x, bottomRight.y);
  const Camera* camera = CurrentCamera();
  if (!camera) return 0;
  const Vec2 p =
      camera->ProjectPointClamped(point, topLeft, bottomRight, WindowClientSize.width, WindowClientSize.height);
  a.PushNumber(p.x);
  a.PushNumber(p.y);
  return 0;
}

i32 IsCursorHidden(ScriptArgs& a) {
  a.PushBool(!PlatformLayer::Get().IsCursorVisible());
  return 0;
}

i32 GetCameraMouseDir(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckNoArgs(&status)) return status;
  const Camera* camera = CurrentCamera();
  if (!camera) return 0;
  const f32 width = WindowClientSize.width, height = WindowClientSize.height;
  if (!(width > 0.0f) || !(height > 0.0f)) {  // no window: the ray through the centre
    a.PushVec3(camera->GetRayDirection(0.0f, 0.0f));
    return 0;
  }
  const Vec2 mouse = MousePosition();
  a.PushVec3(camera->GetRayDirection(2.0f * mouse.x / width - 1.0f, 1.0f - 2.0f * mouse.y / height));
  return 0;
}

i32 GetMouseCursorPos(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckNoArgs(&status)) return status;
  ScriptValueAccess::PushVec2(a.L, MousePosition());
  return 0;
}

}  // namespace GameScript
