// The on-foot weapon's parameters with their read defaults and clamps, the slot names through the
// reflected enumeration, and the fixed pellet pattern with its 45-degree limits and pellet frames.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <string>

#include "Core/Base/Log.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Script/ScriptValue.h"
#include "Game/Durnvale/Character/DvCharacterWeaponParams.h"

namespace Game_Durnvale_Character_DvCharacterWeaponParams_test {
namespace {

using Params = Durnvale::DvCharacterWeaponParams;

// Vec2(x, y) and Vec3(x, y, z) for the tables written in Lua.
int LuaVec2(lua_State* L) {
  // luaL_checknumber raises a Lua error for an argument that is not a number. The returned 1 tells
  // Lua how many results were pushed.
  ScriptValueAccess::PushVec2(L, Vec2(static_cast<f32>(luaL_checknumber(L, 1)), static_cast<f32>(luaL_checknumber(L, 2))));
  return 1;
}
int LuaVec3(lua_State* L) {
  ScriptValueAccess::PushVec3(L, Vec3(static_cast<f32>(luaL_checknumber(L, 1)), static_cast<f32>(luaL_checknumber(L, 2)),
                                      static_cast<f32>(luaL_checknumber(L, 3))));
  return 1;
}

// Collects the text of error lines only. The level is tested as a bit mask, and lines are joined
// without a separator, so tests search the text for a part of it.
struct Errors : ILogListener {
  std::string text;
  void Write(u32 level, const char*, int, const char* line) override {
    if (level & LOG_ERROR) text += line;
  }
};

// Gives each test its own script system. A test writes a definition as Lua text, Table runs it and
// hands back the resulting table, and Read passes that to the parameters as the game's definitions
// would be.
class CharacterWeaponParams : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ScriptSystem::Create());
    // Both constructors must be registered before a chunk that calls them is run.
    lua_register(ScriptSystem::GetState(), "Vec2", &LuaVec2);
    lua_register(ScriptSystem::GetState(), "Vec3", &LuaVec3);
  }
  void TearDown() override {
    // The tables refer to values in the script state, so they are released before it shuts down.
    for (ScriptTable& t : m_tables) t.Release();
    m_tables.clear();
    ScriptSystem::Shutdown();
  }
  // Every call assigns the same global, and the table stays reachable through m_tables. A deque
  // keeps earlier pointers valid when another table is added, which a vector would not.
  const ScriptTable* Table(const char* text) {
    const std::string code = std::string("CharacterWeaponTable = ") + text;
    EXPECT_TRUE(ScriptSystem::Get()->RunScriptChunk(code.c_str(), "=test", false)) << text;
    ScriptTable t;
    EXPECT_TRUE(ScriptSystem::Get()->Globals().GetTable("CharacterWeaponTable", t)) << text;
    m_tables.push_back(t);
    return &m_tables.back();
  }
  Params Read(const char* text) {
    Params p;
    p.Read(Table(text));
    return p;
  }
  std::deque<ScriptTable> m_tables;
};

TEST_F(CharacterWeaponParams, ReadDefaultsAndClamps) {
  const Params none = Read("{}");
  EXPECT_EQ(none.slotType, Params::Primary);
  EXPECT_EQ(none.fireRate, 400.0f);
  EXPECT_EQ(none.maxRange, 100.0f);
  EXPECT_EQ(none.optimalRange, 100.0f);
  EXPECT_EQ(none.projectileSpeed, 100.0f);
  EXPECT_EQ(none.pelletCount, 1u);
  EXPECT_EQ(none.cameraRecoilStiffness, 100.0f);
  EXPECT_EQ(none.cameraRecoilDamping, 8.0f);
  EXPECT_EQ(none.spreadMovingMaxSpeed, 10.0f);
  // 60 s / 400 shots per minute = 0.15 s.
  EXPECT_FLOAT_EQ(none.ShotInterval(), 0.15f);
  // Fire rate is held within 1 to 600, the maximum range is at least 1, and the optimal range lies
  // between 0 and the maximum. A numeric string is read as a number, a boolean falls back to the
  // default. A pellet count of -2 ends at the upper limit 8, not at 1.
  struct Case {
    const char* def;
    f32 fireRate, maxRange, optimalRange;
    u32 pellets;
  } const cases[] = {
      {"{ fire_rate = 1000 }", 600, 100, 100, 1},
      {"{ fire_rate = 0.5 }", 1, 100, 100, 1},
      {"{ fire_rate = '120' }", 120, 100, 100, 1},
      {"{ max_range = 250 }", 400, 250, 250, 1},
      {"{ max_range = 250, optimal_range = 300 }", 400, 250, 250, 1},
      {"{ max_range = 0 }", 400, 1, 0, 1},  // the optimal range defaults to the 0 read
      {"{ max_range = 0, optimal_range = -3 }", 400, 1, 0, 1},
      {"{ pellet_count = 0 }", 400, 100, 100, 1},
      {"{ pellet_count = 9 }", 400, 100, 100, 8},
      {"{ pellet_count = -2 }", 400, 100, 100, 8},
      {"{ pellet_count = 5 }", 400, 100, 100, 5},
      {"{ fire_rate = true }", 400, 100, 100, 1},
  };
  for (const Case& c : cases) {
    const Params p = Read(c.def);
    EXPECT_EQ(p.fireRate, c.fireRate) << c.def;
    EXPECT_EQ(p.maxRange, c.maxRange) << c.def;
    EXPECT_EQ(p.optimalRange, c.optimalRange) << c.def;
    EXPECT_EQ(p.pelletCount, c.pellets) << c.def;
  }
  // The ground spread values are each held within 0 to 45 degrees on their own, so spread_max = 10
  // stays below a spread_angle of 45. Projectile speed has only the lower limit 0.
  const Params spread = Read(
      "{ spread_angle = 50, spread_inc = -1, spread_max = 10, spread_dec = 99, spread_move_angle = 46,"
      " spread_move_max = -4, spread_in_air = 70, projectile_speed = -5 }");
  EXPECT_EQ(spread.spreadAngle, 45.0f);
  EXPECT_EQ(spread.spreadInc, 0.0f);
  EXPECT_EQ(spread.spreadMax, 10.0f);
  EXPECT_EQ(spread.spreadDec, 45.0f);
  EXPECT_EQ(spread.spreadMoveAngle, 45.0f);
  EXPECT_EQ(spread.spreadMoveMax, 0.0f);
  EXPECT_EQ(spread.spreadInAir, 70.0f) << "no clamp on the in-air spread";
  EXPECT_EQ(spread.projectileSpeed, 0.0f);
}

// An unknown slot name or a value of the wrong type gives Primary instead of failing.
TEST_F(CharacterWeaponParams, SlotNamesAndLocalFrame) {
  struct Case {
    const char* def;
    i32 slot;
  } const cases[] = {
      {"{ slot_type = 'Heavy' }", Params::Heavy},
      {"{ slot_type = 'Secondary' }", Params::Secondary},
      {"{ slot_type = 'Sidearm' }", Params::Primary},
      {"{ slot_type = 7 }", Params::Primary},
  };
  for (const Case& c : cases) EXPECT_EQ(Read(c.def).slotType, c.slot) << c.def;
  const Params zero = Read("{ local_ypr = Vec3(0, 0, 0), local_pos = Vec3(1, 2, 3) }");
  EXPECT_EQ(zero.localRotation.w, 1.0f);
  EXPECT_EQ(zero.localRotation.x, 0.0f);
  EXPECT_EQ(zero.localPosition.y, 2.0f);
  // The first component is yaw in degrees. A pure yaw turns about the y axis, so y and w are the
  // parts that carry it, about 0.707 each.
  const Params turned = Read("{ local_ypr = Vec3(90, 0, 0) }");
  const Quat q = Quat::FromYawPitchRoll(90, 0, 0);
  EXPECT_EQ(turned.localRotation.y, q.y);
  EXPECT_EQ(turned.localRotation.w, q.w);
}

// Each entry holds sideways and upward degrees and is stored as a unit direction plus an angle in
// radians. 60 degrees is cut to 45, so the first two pellets come out equal.
TEST_F(CharacterWeaponParams, PelletPatternAndFrames) {
  CharacterPelletSpread s;
  s.Read(Table("{ fixed_pellet_spread = { Vec2(45, 0), Vec2(60, 0), Vec2(0, 0) } }"), 3, "Shotgun");
  ASSERT_EQ(s.Count(), 3u);
  for (u32 i = 0; i < 2; ++i) {
    EXPECT_FLOAT_EQ(s.spread.pellets[i].x, 1.0f) << i;
    EXPECT_FLOAT_EQ(s.spread.pellets[i].y, 0.0f) << i;
    EXPECT_NEAR(s.spread.pellets[i].angle, 0.7853982f, 1e-6f) << i;
  }
  // A zero entry has no direction to normalise, so it must give plain zeros.
  EXPECT_EQ(s.spread.pellets[2].angle, 0.0f);
  EXPECT_EQ(s.spread.pellets[2].x, 0.0f);
  EXPECT_NEAR(s.spread.widestAngle, 0.7853982f, 1e-6f);
  // Pellet frames: the shot frame's position, looking along the pellet (held within 45 degrees).
  Transform frame;
  frame.position = Vec3(1, 2, 3);
  // The scale multiplies the pellet's angle, not the transform's size. Pellet 0 is already at 45
  // degrees, so a factor of 3 changes nothing and forward stays (0.707, 0, -0.707).
  for (f32 scale : {1.0f, 3.0f}) {
    const Transform t = s.GetPelletTransform(0, frame, scale);
    EXPECT_EQ(t.position.z, 3.0f);
    EXPECT_EQ(t.scale.x, 1.0f);
    const Vec3 forward = t.rotation.Rotate(Vec3(0, 0, -1));
    EXPECT_NEAR(forward.x, std::sqrt(0.5f), 1e-4f) << scale;
    EXPECT_NEAR(forward.z, -std::sqrt(0.5f), 1e-4f) << scale;
  }
  const Vec3 axis = s.GetPelletTransform(2, frame, 1.0f).rotation.Rotate(Vec3(0, 0, -1));
  EXPECT_NEAR(axis.z, -1.0f, 1e-5f);
  // A bad second element: the error with its 1-based index, and no pattern.
  Errors errors;
  // The listener is a local object, so it is removed again right after the read, before it can go
  // out of scope.
  LogDispatcher::AddListener(&errors, LOG_ERROR);
  CharacterPelletSpread bad;
  // The first entry is valid, yet the count ends at 0: one bad entry discards the whole pattern.
  bad.Read(Table("{ fixed_pellet_spread = { Vec2(1, 1), 'wide' } }"), 2, "Shotgun");
  LogDispatcher::RemoveListener(&errors);
  EXPECT_EQ(bad.Count(), 0u);
  EXPECT_NE(errors.text.find("Shotgun: invalid fixed_pellet_spread[2]."), std::string::npos) << errors.text;
  // A missing key is no error and simply leaves the weapon without a fixed pattern, even though 4
  // pellets are asked for.
  CharacterPelletSpread none;
  none.Read(Table("{}"), 4, "Rifle");
  EXPECT_EQ(none.Count(), 0u);
  CharacterPelletSpread tooMany;
  tooMany.Read(Table("{ fixed_pellet_spread = { Vec2(1, 1) } }"), 9, "Rifle");
  EXPECT_EQ(tooMany.Count(), 0u) << "more than the room is refused";
}

}  // namespace
}  // namespace Game_Durnvale_Character_DvCharacterWeaponParams_test
