// The players' car functions over a running level, with a recording car spawning service.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Math/Matrix4.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/App/GameLogic.h"
#include "Game/Gameplay/Script/ScriptSpawnArgs.h"
#include "Game/Car/Car.h"
#include "Game/WorldEntities/Services/CarSpawning.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Control/PlayerControl.h"
#include "../../App/LevelTestSupport.h"
#include "CarScriptFixture.h"

namespace Game_Gameplay_Script_PlayerCarScriptFunctions_test {
namespace {
using PlayerCarScript = carscript::CarScriptTest;

// Slots 0 and 7 drive cars and slot 3 drives a crate, so the lookup has to tell a car from another
// controlled entity and the list has to skip a used slot.
TEST_F(PlayerCarScript, PlayersCarsAreFoundBySlotAndListedDensely) {
  EngineEntity* car0 = m_spawning.MakeCar();
  EngineEntity* car7 = m_spawning.MakeCar();
  PlayerControl::SV_SetPlayerControlledEntity(0, car0);
  PlayerControl::SV_SetPlayerControlledEntity(3, Crate());
  PlayerControl::SV_SetPlayerControlledEntity(7, car7);

  LogLines log;
  // A valid slot without a car gives nil in silence, but an index out of range is logged and
  // answered with the local player's car. A fraction is cut off, so 7.9 means slot 7.
  struct Case {
    const char* call;
    EngineEntity* car;
    const char* error;
  } cases[] = {
      {"CL_GetPlayerCar()", car0, nullptr},  // the local player of a single-player level
      {"CL_GetPlayerCar(7)", car7, nullptr},
      {"CL_GetPlayerCar(7.9)", car7, nullptr},
      {"CL_GetPlayerCar(3)", nullptr, nullptr},  // slot 3 drives no car
      {"CL_GetPlayerCar(40)", car0, "CL_GetPlayerCar() invalid playerIdx 40"},
      {"CL_GetPlayerCar(-1)", car0, "CL_GetPlayerCar() invalid playerIdx -1"},
  };
  for (const Case& c : cases) {
    // The log is shared by all rows, so it is emptied before each call.
    log.lines.clear();
    ASSERT_EQ(Call(c.call), "ok") << c.call;
    // Global returns the base class pointer, so the expected car is converted to it before the
    // addresses are compared. A null car stays null and matches a nil answer.
    EXPECT_EQ(Global("r"), static_cast<RttiBase*>(c.car)) << c.call;
    EXPECT_EQ(log.Errors(), c.error ? std::vector<std::string>{c.error} : std::vector<std::string>{}) << c.call;
  }
  EXPECT_EQ(Call("CL_GetPlayerCar('7')"), "Bad #0 argument type: float expected");

  // The two arguments are ignored; the function takes them without complaint.
  ASSERT_EQ(Call("GetAllPlayersCar(1, 2)"), "ok");
  EXPECT_EQ(Int("#r"), 2);
  // Global looks up a plain name, so the array elements are copied to globals first. The cars of
  // slots 0 and 7 sit at 1 and 2, with no hole for slot 3.
  ASSERT_TRUE(Lua("first, second = r[1], r[2]"));
  EXPECT_EQ(Global("first"), static_cast<RttiBase*>(car0));
  EXPECT_EQ(Global("second"), static_cast<RttiBase*>(car7));
  // Reset drops the control of every slot while the cars themselves are still in the level, so an
  // empty list shows that cars are found through their players.
  PlayerControl::Reset();
  ASSERT_EQ(Call("GetAllPlayersCar()"), "ok");
  EXPECT_EQ(Int("#r"), 0) << "an empty array, not nil";
}

// Slot 2 is the one slot set active here. 5 and 9 are refused because no active player is there,
// and 32 is refused as well.
TEST_F(PlayerCarScript, SpawningChecksItsArgumentsAndSlotsBeforeTheService) {
  PlayerTable::At(2).state = PlayerTable::PLAYER_ACTIVE;
  // This number must come back in the first recorded spawn, where the script names no design file.
  PlayerTable::At(2).carDesign = 42;
  // spawns is the running total and not the row's own share. It rises to 1, 2 and 3 at the three
  // rows that reach the service, so a row inserted among them changes the totals of all that
  // follow.
  struct Case {
    const char* call;
    const char* result;
    const char* error;  // logged
    size_t spawns;      // recorded after the call
  } cases[] = {
      {"SV_SpawnPlayerCarDesign()", "Not enough arguments: 1 expected, but got just 0", nullptr, 0},
      {"SV_SpawnPlayerCarDesign('2')", "Bad #0 argument type: float expected", nullptr, 0},
      {"SV_SpawnPlayerCarDesign(5)", "ok", "SV_SpawnPlayerCarDesign: invalid player idx 5", 0},
      {"SV_SpawnPlayerCarDesign(32)", "ok", "SV_SpawnPlayerCarDesign: invalid player idx 32", 0},
      {"SV_SpawnPlayerCarDesign(2, nil, pos)", "Bad #1 argument type: string expected", nullptr, 0},
      {"SV_SpawnPlayerCarDesign(2, '', 5)", "Bad #2 argument type: Vec3 expected", nullptr, 0},
      {"SV_SpawnPlayerCarDesign(2, '', pos, pos, 0)", "0", "SV_SpawnPlayerCarDesign: scale must be greater than zero!",
       0},
      {"SV_SpawnPlayerCarDesign(2, '', pos, zero)", "ok", "SV_SpawnPlayerCarDesign: the direction (0, 0, 0)", 0},
      {"SV_SpawnPlayerCarDesign(2, 'missing.design')", "ok", nullptr, 0},
      {"SV_SpawnPlayerCarDesign(2)", "ok", nullptr, 1},
      {"SV_SpawnPlayerCarDesign(2, 'red.design', pos, up, 3)", "ok", nullptr, 2},
      {"SV_SpawnPlayerCarWithSockets(2)", "[string \"test\"]:1: invalid argument index '2'", nullptr, 2},
      {"SV_SpawnPlayerCarWithSockets(2, 'x')", "Bad #1 argument type: table expected", nullptr, 2},
      {"SV_SpawnPlayerCarWithSockets(9, {})", "ok", "SV_SpawnPlayerCarWithSockets: invalid player idx 9", 2},
      {"SV_SpawnPlayerCarWithSockets(2, {})", "ok", nullptr, 2},  // an empty design spawns nothing
      {"SV_SpawnPlayerCarWithSockets(2, { cabin = 'c' }, pos, back, -1)", "-1",
       "SV_SpawnPlayerCarWithSockets: scale must be greater than zero!", 2},
      {"SV_SpawnPlayerCarWithSockets(2, { cabin = 'c' }, pos, back)", "ok", nullptr, 3},
      {"SV_SpawnPlayerDvCharacter(2)", "Not enough arguments: 2 expected, but got just 1", nullptr, 3},
      {"SV_SpawnPlayerDvCharacter(2, 7)", "Bad #1 argument type: string expected", nullptr, 3},
      {"SV_SpawnPlayerDvCharacter(2, 'Nobody')", "ok", "SV_SpawnPlayerDvCharacter: unknown character definition 'Nobody'",
       3},
      {"SV_SpawnPlayerDvCharacter(2, 'Walker', pos, pos, 0/0)", "0/0",
       "SV_SpawnPlayerDvCharacter: scale must be greater than zero!", 3},
      {"SV_SpawnPlayerDvCharacter(2, 'Walker', pos, up, 2)", "ok",
       "SV_SpawnPlayerDvCharacter: definition 'Walker' makes no character", 3},
  };
  ASSERT_TRUE(Lua("pos = TestVec3(1, 2, 3); zero = TestVec3(0, 0, 0); up = TestVec3(0, 5, 0); "
                  "back = TestVec3(0, 0, 2)"));
  for (const Case& c : cases) {
    LogLines log;
    std::string call = c.call;
    const std::string result = Call(call);
    // 0/0 is NaN, which isn't greater than zero and so fails the scale check. C libraries print it
    // as "nan" or "-nan", so both texts are accepted.
    if (std::string(c.result) == "0/0")
      EXPECT_TRUE(result == "nan" || result == "-nan") << call << ": " << result;
    else
      EXPECT_EQ(result, c.result) << call;
    ExpectOnlyError(log, c.error, call);
    EXPECT_EQ(m_spawning.spawns.size(), c.spawns) << call;
  }
  // Stops the test before the fixed indexes 0 to 2 are used on a shorter list.
  ASSERT_EQ(m_spawning.spawns.size(), 3u);
  // The stored design at the origin facing forward, stored again; the file's design at the position,
  // at unit scale whatever the argument; the socket car leaves the design alone.
  const auto& plain = m_spawning.spawns[0];
  EXPECT_EQ(plain.design, 42u);
  EXPECT_TRUE(plain.storeDesign);
  EXPECT_EQ(plain.transform.position.x, 0.0f);
  // The expected rotation comes from the same helper the spawn functions' arguments are tested
  // with; the helper itself is compared with a matrix in the last test of this file.
  const Quat forward = ScriptSpawnArgs::LookRotation(Vec3(0, 0, -1));
  EXPECT_NEAR(plain.transform.rotation.w, forward.w, 1e-6f);
  const auto& fromFile = m_spawning.spawns[1];
  // 900 replaces the player's stored 42, so the named file wins over the stored design.
  EXPECT_EQ(fromFile.design, 900u);
  EXPECT_EQ(fromFile.transform.scale.x, 1.0f);
  // The height comes from pos, which is (1, 2, 3), while the first spawn had no position and
  // stayed at the origin.
  EXPECT_EQ(fromFile.transform.position.y, 2.0f);
  EXPECT_EQ(m_spawning.spawns[2].kind, "sockets");
  // A file is asked for in two rows only. The missing one is listed too, since the request is
  // recorded before it is refused. Rows with an empty name or an earlier refusal ask for none.
  EXPECT_EQ(m_spawning.loaded, (std::vector<std::string>{"missing.design", "red.design"}));
}

// The slot is made active so that the call gets past the player check and fails on the absent
// service alone.
TEST_F(PlayerCarScript, ClientsAndAMissingServiceSpawnNothing) {
  PlayerTable::At(0).state = PlayerTable::PLAYER_ACTIVE;
  CarSpawning::Install(nullptr);
  LogLines log;
  ASSERT_EQ(Call("SV_SpawnPlayerCarDesign(0)"), "ok");
  ASSERT_EQ(log.Errors().size(), 1u);
  EXPECT_NE(log.Errors()[0].find("no car spawning"), std::string::npos);
  // The call itself ends normally, so a script can tell the failure only by the nil answer.
  EXPECT_TRUE(Lua("assert(r == nil)"));
}

// Pure mathematics, so it uses a plain TEST and needs no running level.
TEST(ScriptSpawnArgs, TheRotationLooksAlongTheDirection) {
  struct Case {
    Vec3 dir;
    Vec3 forward;  // where the rotation takes the forward axis (0, 0, -1)
  } cases[] = {
      {{0, 0, -1}, {0, 0, -1}},
      {{0, 0, 1}, {0, 0, 1}},
      {{1, 0, 0}, {1, 0, 0}},
      {{0, 1, 0}, {0, 1, 0}},  // straight up: +X serves as the up vector
      {{0.6f, 0, -0.8f}, {0.6f, 0, -0.8f}},
  };
  for (const Case& c : cases) {
    // The matrix is the reference. The quaternion is turned back into a matrix before comparing,
    // because q and -q are the same rotation and a direct comparison could fail on the sign.
    const Matrix4 m = Matrix4::FromDirection(c.dir);
    const Quat q = ScriptSpawnArgs::LookRotation(c.dir);
    const Matrix4 back = q.ToMatrix();
    for (int row = 0; row < 3; ++row)
      for (int col = 0; col < 3; ++col) EXPECT_NEAR(back.Row(row)[col], m.Row(row)[col], 1e-5f) << row << col;
    // Row 2 is where +Z goes, and forward is -Z, hence the minus: for the direction (1, 0, 0) row
    // 2 is (-1, 0, 0), and negated it gives the direction back.
    EXPECT_NEAR(-m.Row(2).x, c.forward.x, 1e-6f);
    EXPECT_NEAR(-m.Row(2).y, c.forward.y, 1e-6f);
    EXPECT_NEAR(-m.Row(2).z, c.forward.z, 1e-6f);
  }
}

}  // namespace
}  // namespace Game_Gameplay_Script_PlayerCarScriptFunctions_test
