// The camera's "GetFov" and "SetFov" from Lua: radians as stored, single precision, the "fov"
// property in degrees beside them, non-finite values refused, and the dot and class errors leaving
// the camera (and the other object) untouched.
#include <cmath>
#include <string>

#include "Core/Script/ScriptSystem.h"
#include "Engine/Renderer/PropertyValue.h"
#include "Game/Car/CarTestSupport.h"
#include "Game/Entity/CameraEntity.h"

namespace Game_Weapons_CameraFovMethods_test {
namespace {

// Builds a yard with one camera and one car, publishes them to Lua as the globals "cam" and "car",
// and drives the camera's field of view through script chunks. Results come back through Lua
// globals, which the helpers read and pop so that the stack stays balanced. The tests compare
// those globals with the camera's own field and its "fov" property.
class CameraFov : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    StartYard();
    m_def.classRecord = &CameraEntity::s_class;
    m_def.nameId = NameTable::Intern("TestCamera");
    m_camera = static_cast<CameraEntity*>(GameLogic::MainWorld()->Container().CreateEntity(
        &m_def, CameraEntity::s_class, Guid{}, 0, 3, nullptr, At(Vec3(0, 2, 0)), ENTITY_CREATE_NO_PHYSICS | ENTITY_CREATE_NO_NETWORK_ID,
        nullptr, false));
    ASSERT_NE(m_camera, nullptr);
    // The static_cast above checks nothing, so the class is confirmed before a test uses the
    // pointer.
    ASSERT_TRUE(m_camera->IsA(CameraEntity::s_class));
    m_car = MakeCar(Vec3(5, 0.5f, 0));
    ASSERT_NE(m_car, nullptr);
    lua_State* L = ScriptSystem::GetState();
    ScriptSystem::Get()->PushObject(m_camera);
    lua_setglobal(L, "cam");
    ScriptSystem::Get()->PushObject(m_car);
    lua_setglobal(L, "car");
  }
  bool Run(const char* text) { return ScriptSystem::Get()->RunScriptChunk(text, StringView("camfov"), true); }
  f64 Number(const char* global) {
    lua_State* L = ScriptSystem::GetState();
    lua_getglobal(L, global);
    // Lua gives 0 for a value that is neither a number nor a numeric string, so an unset global
    // reads as 0.
    const f64 v = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return v;
  }
  std::string Text(const char* global) {
    lua_State* L = ScriptSystem::GetState();
    lua_getglobal(L, global);
    const char* s = lua_tostring(L, -1);
    // Copied before the pop, because Lua guarantees the characters only while the value is on the
    // stack.
    std::string v = s ? s : "<nil>";
    lua_pop(L, 1);
    return v;
  }
  // Runs `call` under pcall and gives its error text ("" when it succeeded).
  std::string ErrorOf(const char* call) {
    // pcall catches the error inside the chunk, so Run itself still succeeds. Both globals are
    // assigned on each call, and a call that succeeds sets err to nil, so no earlier message
    // lingers.
    std::string chunk = std::string("ok, err = pcall(function() ") + call + " end)";
    EXPECT_TRUE(Run(chunk.c_str()));
    lua_State* L = ScriptSystem::GetState();
    lua_getglobal(L, "ok");
    EXPECT_FALSE(lua_toboolean(L, -1)) << call << " raised no error";
    lua_pop(L, 1);
    const std::string err = Text("err");
    return err == "<nil>" ? "" : err;
  }
  EntityDef m_def;
  CameraEntity* m_camera = nullptr;
  Car* m_car = nullptr;
};

TEST_F(CameraFov, RadiansAsStoredInSinglePrecision) {
  ASSERT_TRUE(Run("fresh = cam:GetFov()"));
  EXPECT_EQ(Number("fresh"), static_cast<f64>(1.30899704f));
  struct Case {
    const char* set;
    // Compared exactly: 0.1 comes back as the float 0.1f widened to double, about 0.1000000015,
    // while 0.5, -2 and 4 fit a float unchanged. Numeric strings convert, extra arguments are
    // ignored and nothing is clamped.
    f64 got;
  } const cases[] = {
      {"cam:SetFov(0.5)", 0.5},
      {"cam:SetFov(0.1)", static_cast<f64>(0.1f)},
      {"cam:SetFov('1.2')", static_cast<f64>(1.2f)},
      {"cam:SetFov(0)", 0.0},
      {"cam:SetFov(-2)", -2.0},
      {"cam:SetFov(4)", 4.0},
      {"cam:SetFov(0.7, 3)", static_cast<f64>(0.7f)},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Run((std::string(c.set) + "; got = cam:GetFov()").c_str())) << c.set;
    EXPECT_EQ(Number("got"), c.got) << c.set;
  }
  // Beside the property in degrees.
  ASSERT_TRUE(Run("cam:SetFov(1.0)"));
  PropertyValue v;
  ASSERT_TRUE(m_camera->GetAttribute("fov", v));
  EXPECT_NEAR(v.Float(), 57.2958f, 1e-3f);
  ASSERT_TRUE(m_camera->SetAttribute("fov", "90"));
  ASSERT_TRUE(Run("got = cam:GetFov()"));
  // 90 degrees is pi/2 radians, so the property converts on writing as well as on reading.
  EXPECT_EQ(Number("got"), static_cast<f64>(1.5707964f));
  EXPECT_FALSE(m_camera->SetAttribute("fov", "wide"));
  EXPECT_EQ(m_camera->m_fov, 1.5707964f);
}

TEST_F(CameraFov, ErrorsLeaveTheCameraAsItWas) {
  // 0.25 is exact in a float and differs from the values passed below, so a write that slipped
  // through would show.
  ASSERT_TRUE(Run("cam:SetFov(0.25)"));
  struct Case {
    const char* call;
    // Matched as a substring. The last case passes both a wrong object and a wrong number, which
    // shows that the object is checked first.
    const char* error;
  } const cases[] = {
      {"cam.SetFov(0.9)", "Most likely you've typed '.' instead of ':'"},
      {"cam.GetFov()", "Most likely you've typed '.' instead of ':'"},
      {"cam:SetFov()", "number expected, got no value"},
      {"cam:SetFov('wide')", "number expected, got string"},
      {"cam:SetFov(0/0)", "finite number expected"},
      {"cam:SetFov(1/0)", "finite number expected"},
      {"cam.SetFov(car, 0.9)", "CameraEntity object type expected, got "},
      {"cam.GetFov(car)", "CameraEntity object type expected, got "},
      {"cam.SetFov(car, 'wide')", "CameraEntity object type expected"},
  };
  for (const Case& c : cases) {
    const std::string err = ErrorOf(c.call);
    EXPECT_NE(err.find(c.error), std::string::npos) << c.call << ": " << err;
    EXPECT_EQ(m_camera->m_fov, 0.25f) << c.call;
  }
}

}  // namespace
}  // namespace Game_Weapons_CameraFovMethods_test
