// The spawning of cars of no player from scripts, with a recording car spawning service.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CarScriptFixture.h"

namespace Game_Gameplay_Script_NonPlayerCarScriptFunctions_test {
namespace {
using NonPlayerCarScript = carscript::CarScriptTest;

// The rows run in order against one recorder. Those with an empty kind must stop before the
// service records a spawn, and the other four leave the records that are examined after the loop.
TEST_F(NonPlayerCarScript, EachSpawnChecksItsArgumentsInOrderAndPassesItsSettings) {
  // The rows refer to these globals by name. up has length 5, so accepted directions need not be
  // unit vectors, while zero has no direction and is refused.
  ASSERT_TRUE(Lua("pos = TestVec3(1, 2, 3); zero = TestVec3(0, 0, 0); up = TestVec3(0, 5, 0)"));
  // The crate is a valid entity but no car, which separates the 'invalid parentCar' row from the
  // one that passes a string and fails on its type.
  EngineEntity* crate = Crate();
  EngineEntity* lead = m_spawning.MakeCar(StringView("Lead"));
  lua_State* L = ScriptSystem::GetState();
  // PushObject leaves the object on the Lua stack and lua_setglobal pops it into the named global,
  // so each push must be followed directly by its own lua_setglobal.
  ScriptSystem::Get()->PushObject(crate);
  lua_setglobal(L, "crate");
  ScriptSystem::Get()->PushObject(lead);
  lua_setglobal(L, "lead");
  // The result is "ok", the complaint about an argument, or the refused number itself: relation 65
  // gives "65" and scale 0 gives "0". "ok" alone doesn't mean that a car was made, since empty
  // names, an empty socket table and a bad parent give it too.
  struct Case {
    const char* call;
    const char* result;
    const char* error;  // the one line logged, by its start
    const char* kind;   // what was spawned, or ""
  } cases[] = {
      {"SV_SpawnCarDesign('a.design')", "Not enough arguments: 2 expected, but got just 1", nullptr, ""},
      {"SV_SpawnCarDesign(1, 'n')", "Bad #0 argument type: string expected", nullptr, ""},
      {"SV_SpawnCarDesign('', 'n')", "ok", nullptr, ""},
      {"SV_SpawnCarDesign('a.design', '', pos, up, 2, 1)", "Bad #5 argument type: bool expected", nullptr, ""},
      {"SV_SpawnCarDesign('a.design', '', pos, up, 0)", "0", "SV_SpawnCarDesign: scale must be greater than zero!",
       ""},
      {"SV_SpawnCarDesign('a.design', '', pos, up, 2, false)", "ok", nullptr, "design"},
      {"SV_SpawnCarWithSockets({}, 'n')", "ok", nullptr, ""},
      {"SV_SpawnCarWithSockets('x', 'n')", "Bad #0 argument type: table expected", nullptr, ""},
      {"SV_SpawnCarWithSockets({ cabin = 'c' }, 5)", "Bad #1 argument type: string expected", nullptr, ""},
      {"SV_SpawnCarWithSockets({ cabin = 'c' }, 'Truck', nil, zero)", "Bad #2 argument type: Vec3 expected", nullptr,
       ""},
      {"SV_SpawnCarWithSockets({ cabin = 'c' }, 'Truck', pos, zero)", "ok", "SV_SpawnCarWithSockets: the direction",
       ""},
      {"SV_SpawnCarWithSockets({ cabin = 'c' }, 'Truck')", "ok", nullptr, "carSockets"},
      {"SV_SpawnMob()", "Not enough arguments: 1 expected, but got just 0", nullptr, ""},
      {"SV_SpawnMob('')", "ok", nullptr, ""},
      {"SV_SpawnMob('raider', nil)", "Bad #1 argument type: Vec3 expected", nullptr, ""},
      {"SV_SpawnMob('raider', pos, up, '3')", "Bad #3 argument type: float expected", nullptr, ""},
      {"SV_SpawnMob('raider', pos, up, 65)", "65", "SV_SpawnMob: relation group must be in range 0..65", ""},
      {"SV_SpawnMob('raider', pos, up, -1)", "-1", "SV_SpawnMob: relation group must be in range 0..65", ""},
      {"SV_SpawnMob('raider', pos, up, 64, -1)", "-1", "SV_SpawnMob: scale must be greater than zero!", ""},
      {"SV_SpawnMob('raider', pos, up, 64, 2, 1)", "Bad #5 argument type: bool expected", nullptr, ""},
      {"SV_SpawnMob('raider', pos, up, 64, 2)", "ok", nullptr, "mob"},
      {"SV_SpawnWagon(lead)", "Not enough arguments: 2 expected, but got just 1", nullptr, ""},
      {"SV_SpawnWagon('lead', 'w.design')", "Bad #0 argument type: object expected", nullptr, ""},
      {"SV_SpawnWagon(crate, 'w.design')", "ok", "SV_SpawnWagon: invalid parentCar.", ""},
      {"SV_SpawnWagon(lead, '')", "ok", "SV_SpawnWagon: invalid design.", ""},
      {"SV_SpawnWagon(lead, 'missing.design', 1)", "ok", "SV_SpawnWagon: invalid design.", ""},
      {"SV_SpawnWagon(lead, 'w.design', 1)", "Bad #2 argument type: bool expected", nullptr, ""},
      {"SV_SpawnWagon(lead, 'w.design', true)", "ok", nullptr, "wagon"},
  };
  for (const Case& c : cases) {
    // Records pile up over the rows, so each row is judged by its growth: one more if it names a
    // kind, otherwise none.
    const size_t before = m_spawning.spawns.size();
    LogLines log;
    EXPECT_EQ(Call(c.call), c.result) << c.call;
    ExpectOnlyError(log, c.error, c.call);
    // This must stop the test on failure, because back() below would otherwise read an older
    // record or an empty vector.
    ASSERT_EQ(m_spawning.spawns.size(), before + (c.kind[0] ? 1 : 0)) << c.call;
    if (c.kind[0]) {
      EXPECT_EQ(m_spawning.spawns.back().kind, c.kind) << c.call;
      EXPECT_NE(Global("r"), nullptr) << c.call << " gives the new car";
    }
  }
  // The spawning rows are the design, the socket car, the mob and the wagon, in that order, and
  // the indexes 0 to 3 below depend on it. A new spawning row in between shifts them.
  ASSERT_EQ(m_spawning.spawns.size(), 4u);
  const auto& design = m_spawning.spawns[0];
  EXPECT_EQ(design.name, "Car1") << "an empty name is Car, made unique";
  EXPECT_EQ(design.transform.scale.x, 2.0f) << "cars of no player are scaled";
  // The design row passed false as its sixth argument. The socket row left its flag out and gets
  // true below.
  EXPECT_FALSE(design.createPhysics);
  EXPECT_EQ(m_spawning.spawns[1].name, "Truck1");
  EXPECT_TRUE(m_spawning.spawns[1].createPhysics);
  const auto& mob = m_spawning.spawns[2];
  EXPECT_EQ(mob.name, "raider");
  // 64 is accepted here, while the rows with 65 and -1 were refused before the service was asked.
  EXPECT_EQ(mob.relation, 64);
  EXPECT_EQ(mob.transform.scale.y, 2.0f);
  const auto& wagon = m_spawning.spawns[3];
  EXPECT_EQ(wagon.parent, lead);
  // 900 is the design number that the recording service gives for any file but missing.design, so
  // the wagon's path was resolved to a number before the spawn.
  EXPECT_EQ(wagon.design, 900u);
  // The row passed true as its third argument and no fourth, which gives a damageable wagon
  // without static physics.
  EXPECT_TRUE(wagon.damageable);
  EXPECT_FALSE(wagon.staticPhysics);

  // A wagon the couplers refuse gives nothing; clients spawn nothing at all.
  m_spawning.refuseWagon = true;
  ASSERT_EQ(Call("SV_SpawnWagon(lead, 'w.design')"), "ok");
  EXPECT_TRUE(Lua("assert(r == nil)"));
}

// The new number is one above the highest in use, and gaps aren't filled: Car2 alone leads to
// Car3, not Car1. 'Car' and 'Cargo' have no number after the prefix and don't count. Letter case
// is ignored, so truck8 makes Truck9.
TEST_F(NonPlayerCarScript, NamesCountPastTheHighestNumberAfterThePrefix) {
  struct Case {
    const char* existing;  // names of cars already in the level
    const char* name;
    const char* made;
  } cases[] = {
      {"", "", "Car1"},
      {"Car2", "", "Car3"},
      {"Car4,Car,Cargo", "", "Car5"},
      {"truck8", "Truck", "Truck9"},
  };
  for (const Case& c : cases) {
    std::vector<EngineEntity*> made;
    std::string names = c.existing;
    // Splits the list at its commas. For "Car4,Car,Cargo" the commas are at 4 and 8, so the pieces
    // start at 0, 5 and 9; the last search finds none and substr takes the rest. An empty list
    // skips the loop, so no unnamed car is made.
    for (size_t at = 0; !names.empty();) {
      const size_t comma = names.find(',', at);
      made.push_back(m_spawning.MakeCar(StringView(names.substr(at, comma - at).c_str())));
      if (comma == std::string::npos) break;
      at = comma + 1;
    }
    // With the records emptied, index 0 below is this row's spawn.
    m_spawning.spawns.clear();
    ASSERT_EQ(Call(std::string("SV_SpawnCarDesign('a.design', '") + c.name + "')"), "ok");
    ASSERT_EQ(m_spawning.spawns.size(), 1u);
    EXPECT_EQ(m_spawning.spawns[0].name, c.made) << c.existing;
    // Both the prepared cars and the newly spawned one must go, or their names would count towards
    // the number in a later row.
    for (EngineEntity* e : made) e->Remove();
    if (RttiBase* car = Global("r")) static_cast<EngineEntity*>(car)->Remove();
    GameLogic::OnFrame();  // the removed go
  }
}

// The first read gets the service's own content, cabin set to 'cab_basic'.
TEST_F(NonPlayerCarScript, DesignFilesReadAsTablesInEveryRole) {
  ASSERT_EQ(Call("GetCarDesignFromFile()"), "Not enough arguments: 1 expected, but got just 0");
  ASSERT_EQ(Call("GetCarDesignFromFile('red.design')"), "ok");
  EXPECT_TRUE(Lua("assert(r.cabin == 'cab_basic')"));
  // From here on no service is installed, so this must follow the check of the table's content.
  // The second read can promise only the type of the result.
  CarSpawning::Install(nullptr);
  ASSERT_EQ(Call("GetCarDesignFromFile('red.design')"), "ok");
  EXPECT_TRUE(Lua("assert(type(r) == 'table')")) << "a table even without a design reader";
}

}  // namespace
}  // namespace Game_Gameplay_Script_NonPlayerCarScriptFunctions_test
