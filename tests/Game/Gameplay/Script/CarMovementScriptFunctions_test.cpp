// Car movement playback from scripts over a recording manager with one record of three frames.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CarScriptFixture.h"
#include "Core/Time/FrameTimer.h"
#include "Game/Cinematics/CarMovementManager.h"
#include "Game/Cinematics/CinematicSystems.h"

namespace Game_Gameplay_Script_CarMovementScriptFunctions_test {
namespace carmovement_test {

// Checks the Lua functions that play recorded car movements and read their poses, then the one
// that returns where cars stand at the end of a cinematic. This manager has a single record,
// "drive", and remembers the last entity that was started, so later calls see the playback that
// earlier ones began. A test turns each call into a string through Lua globals and compares it
// with a table of expected texts. The cinematic part replaces only the reader that supplies the
// cars. Manager and reader are installed globally and must be taken out after use.
class OneRecordManager final : public CarMovementManager {
 public:
  // An unknown name gives -1, the value the other queries also use for "none".
  i32 FindRecord(StringView name) const override { return name == StringView("drive") ? 0 : -1; }
  i32 GetFrameCount(i32 record) const override { return record == 0 ? 3 : -1; }
  // Frames 0, 1 and 2 are stamped 0, 0.5 and 1.
  f32 GetFrameTime(i32 record, i32 frame) const override { return record == 0 ? 0.5f * frame : 0.0f; }
  bool GetFramePosDir(i32 record, i32 frame, Vec3& p, Vec3& d) const override {
    if (record != 0 || frame < 0 || frame > 2) return false;
    // Each frame has its own x, 0, 10 or 20, so a pose tells which frame it came from.
    p = Vec3(10.0f * frame, 0.0f, 0.0f);
    d = Vec3(0.0f, 0.0f, 1.0f);
    return true;
  }
  bool StartPlay(EngineEntity* e, StringView name, f32 speed) override {
    // Noted before the lookup, so a refused start also leaves the name it was asked for.
    started.push_back(std::string(name.ptr, name.len));
    if (FindRecord(name) < 0) return false;
    driven = e;
    // Starts at frame 1 and at game time 40, two seconds before the fixture's clock, so the two
    // ways of telling the record time give different numbers.
    playback = Playback{0, 1, speed, 40.0};
    return true;
  }
  i32 FindPlayback(const EngineEntity* e) const override { return e && e == driven ? 0 : -1; }
  const Playback& PlaybackAt(i32) const override { return playback; }
  std::vector<std::string> started;
  const EngineEntity* driven = nullptr;
  Playback playback;
};

class CarMovementScript : public carscript::CarScriptTest {
 protected:
  void SetUp() override {
    CarScriptTest::SetUp();
    CarMovementManager::Install(&m_manager);
    // Two seconds past the start time that the manager gives each playback.
    g_FrameTimer.gameTime = 42.0;
    ScriptSystem::Get()->PushObject(Crate());
    lua_setglobal(ScriptSystem::GetState(), "car");
  }
  void TearDown() override {
    // The manager is a member of the fixture and must not stay installed after it is gone.
    CarMovementManager::Install(nullptr);
    CarScriptTest::TearDown();
  }
  // The results joined by spaces ("x,y,z" for vectors), or the error.
  static std::string Results(const std::string& call) {
    // pcall puts its success flag in t[1], so the results begin at t[2]. A vector shows only as
    // 'vec', which proves that it is there but not its values.
    const std::string code = "local t = {pcall(function() return " + call +
                             " end)} if not t[1] then __s = 'error: ' .. tostring(t[2]) else local o = {} "
                             "for i = 2, select('#', unpack(t)) do local v = t[i] o[#o + 1] = type(v) == 'userdata' "
                             "and 'vec' or tostring(v) end __s = table.concat(o, ' ') end";
    if (!Lua(code.c_str())) return "chunk failed";
    const char* s = nullptr;
    ScriptSystem::Get()->Globals().GetString("__s", s);
    return s ? s : "";
  }
  OneRecordManager m_manager;
};

// The cases share one manager and run in order: the time, duration and speed rows need the
// successful start above them. At speed 1 the time is frame 1's stamp, 0.5; at speed 2 it is 42 -
// 40 = 2. The duration is the last frame's stamp, 0.5 * 2 = 1.
TEST_F(CarMovementScript, PlaybackAndRecordPoses) {
  struct Case {
    const char* call;
    const char* result;
  } cases[] = {
      {"SV_CarMovement_IsPlaying(car)", "false"},
      {"SV_CarMovement_GetRecordTime(car)", "error: #undefined error#"},  // nothing drives it
      {"SV_CarMovement_StartPlay(car, 'missing')", "false"},
      {"SV_CarMovement_StartPlay(car, 'drive')", "true"},
      {"SV_CarMovement_IsPlaying(car)", "true"},
      {"SV_CarMovement_GetRecordTime(car)", "0.5"},  // speed 1: the current frame's stamp
      {"SV_CarMovement_GetRecordDuration(car)", "1"},
      {"SV_CarMovement_GetRecordPlaySpeed(car)", "1"},
      {"SV_CarMovement_StartPlay(car, 'drive', 2)", "true"},
      {"SV_CarMovement_GetRecordTime(car)", "2"},  // other speeds: the game time since the start
      {"SV_CarMovement_GetRecordPlaySpeed(car)", "2"},
      {"SV_CarMovement_StartPlay(car, 'drive', 0)", "error: 0"},  // a speed that never plays on
      {"SV_CarMovement_StartPlay(car, 'drive', -1)", "error: -1"},
      {"SV_CarMovement_GetStartPosDir('drive')", "vec vec"},
      {"SV_CarMovement_GetEndPosDir('missing')", "error: missing"},
      {"SV_CarMovement_StartPlay(car)", "error: Not enough arguments: 2 expected, but got just 1"},
      {"SV_CarMovement_IsPlaying('car')", "error: Bad #0 argument type: object expected"},
  };
  for (const Case& c : cases) EXPECT_EQ(Results(c.call), c.result) << c.call;
  // The end pose is the last frame's, the start pose the first's.
  static const ScriptFunctionDesc x = {"TestX", "", "", [](ScriptArgs& a) -> i32 {
                                         // Gives back x alone, since Results cannot show a
                                         // vector's components. The pose functions return two
                                         // vectors, and only the first, the position, is read.
                                         a.PushNumber(a.GetVec3(0).x);
                                         return 0;
                                       }};
  ScriptSystem::Get()->RegisterFunction(x);
  // The last of three frames is number 2, so x is 10 * 2 = 20.
  EXPECT_EQ(Results("TestX(SV_CarMovement_GetEndPosDir('drive'))"), "20");
  EXPECT_EQ(Results("TestX(SV_CarMovement_GetStartPosDir('drive'))"), "0");
  // Names are cut to a path's length before the lookup.
  ASSERT_EQ(Results("SV_CarMovement_StartPlay(car, string.rep('r', 400))"), "false");
  // The name of 400 characters reached the manager as 260. The refused start still recorded it,
  // which is what makes the cut visible.
  EXPECT_EQ(m_manager.started.back().size(), 260u);
}

namespace cinematicends_test {
// "chase" ends with two cars, "empty" with none; any other cinematic does not load.
bool ReadCarsEnd(const SharedString& name, Vector<CinematicCarEnd>& out) {
  // True with nothing added means a cinematic that loaded without cars. The script gets an empty
  // table for it, while false below becomes an error.
  if (name == SharedString("empty")) return true;
  if (name != SharedString("chase")) return false;
  out.PushBack({SharedString("lead"), Vec3(1, 2, 3), Vec3(0, 0, -1), SharedString("designs/lead.xml")});
  out.PushBack({SharedString("tail"), Vec3(-4, 0, 8), Vec3(1, 0, 0), SharedString("")});
  return true;
}

using CinematicEndsScript = carscript::CarScriptTest;

// The first table compares single values as text; the poses are then read as vectors from the
// table that the call leaves in r.
TEST_F(CinematicEndsScript, CarsAtTheEndOfACinematicByTag) {
  ASSERT_NE(CinematicManager::Get(), nullptr) << "made with the world systems";
  // Replaces the loading of cinematics by the function above, so no data files are needed.
  CinematicManager::InstallCarsEndReader(&ReadCarsEnd);
  struct Case {
    const char* expr;
    const char* value;
  } cases[] = {
      {"local t = SV_Cinematic_GetCarsEndPosDir('chase') local n = 0 for _ in pairs(t) do n = n + 1 end return n", "2"},
      {"return SV_Cinematic_GetCarsEndPosDir('chase').lead.design", "designs/lead.xml"},
      {"return SV_Cinematic_GetCarsEndPosDir('chase').tail.design", ""},
      {"return next(SV_Cinematic_GetCarsEndPosDir('empty')) == nil", "true"},
      {"return select('#', pcall(SV_Cinematic_GetCarsEndPosDir, 'lost'))", "2"},
      {"return tostring(pcall(SV_Cinematic_GetCarsEndPosDir, 'lost'))", "false"},  // does not load: an error
      {"return select(2, pcall(SV_Cinematic_GetCarsEndPosDir))", "Not enough arguments: 1 expected, but got just 0"},
      {"return select(2, pcall(SV_Cinematic_GetCarsEndPosDir, 5))", "Bad #0 argument type: string expected"},
  };
  for (const Case& c : cases) {
    // The expression is a whole function body, so it can use locals and loops. tostring keeps only
    // its first result.
    const std::string code = std::string("__v = tostring((function() ") + c.expr + " end)())";
    ASSERT_TRUE(Lua(code.c_str())) << c.expr;
    const char* v = nullptr;
    ScriptSystem::Get()->Globals().GetString("__v", v);
    EXPECT_STREQ(v, c.value) << c.expr;
  }
  // The poses as vectors.
  ASSERT_EQ(Call("SV_Cinematic_GetCarsEndPosDir('chase')"), "ok");
  ScriptTable all, lead, tail;
  ASSERT_TRUE(ScriptSystem::Get()->Globals().GetTable("r", all));
  ASSERT_TRUE(all.GetTable("lead", lead));
  ASSERT_TRUE(all.GetTable("tail", tail));
  Vec3 pos, dir;
  ASSERT_TRUE(lead.GetVec3("pos", pos));
  EXPECT_EQ(pos, Vec3(1, 2, 3));
  ASSERT_TRUE(tail.GetVec3("dir", dir));
  EXPECT_EQ(dir, Vec3(1, 0, 0));
  // Takes the reader out for later tests, and the same call that worked before must now fail.
  CinematicManager::InstallCarsEndReader(nullptr);
  EXPECT_NE(Call("SV_Cinematic_GetCarsEndPosDir('chase')"), "ok") << "no cinematic loads without the reader";
}
}  // namespace cinematicends_test

}  // namespace carmovement_test
}  // namespace Game_Gameplay_Script_CarMovementScriptFunctions_test
