// Which entity definitions replicate: the always-local classes, the table's own switch, the
// replicated gameplay classes and the plain entities that move a solid body.
#include <gtest/gtest.h>

#include <string>

#include "../../Core/Script/ScriptFixture.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Car/Car.h"
#include "Game/Gameplay/Modes/LevelClasses.h"
#include "Game/WorldEntities/WorldEntityClasses.h"

namespace Game_App_EntityNetworkSync_test {
namespace {

class EntityNetworkSync : public ScriptFixture {
 protected:
  void SetUp() override {
    ScriptFixture::SetUp();
    // The classes as the game logic's start registers them (each registration is idempotent).
    RegisterLevelClassesAndComponents();
    RegisterWorldEntityClasses();
    for (ClassDescriptor* cls : {&Car::s_class, &EffectEntity::s_class}) Rtti::RegisterClass(cls);
  }
  // The sync mode of a definition of `className` whose table is the Lua text `table`.
  int Mode(const char* className, const std::string& table) {
    EXPECT_EQ(Run(("__d = " + table).c_str()), "ok");
    lua_getglobal(L, "__d");
    EntityDefEntry entry;
    entry.table = ScriptTable::FromStack(L);
    lua_pop(L, 1);
    entry.classRecord = ClassRegistry::FindByName(className);
    EXPECT_NE(entry.classRecord, nullptr) << className;
    entry.nameId = NameTable::Intern(StringView("sync_def"));
    EntityDef def;
    def.Read(entry, 0);
    EXPECT_EQ(def.networkKind, def.ComputeNetworkSyncMode(entry.table));
    return def.networkKind;
  }
};

TEST_F(EntityNetworkSync, ClassTableAndPhysicsDecideInThatOrder) {
  struct Case {
    const char* cls;
    const char* table;
    int mode;
  };
  const Case cases[] = {
      // A replicated class follows its table's switch, and replicates without one.
      {"Car", "{ network_sync = false }", 0},
      {"Car", "{}", 1},
      {"DominationPoint", "{}", 1},
      // An always-local class stays local whatever the table says.
      {"EffectEntity", "{ network_sync = true }", 2},
      {"AbyssCameraBox", "{}", 2},
      // A switch that is not a boolean is no switch.
      {"Car", "{ network_sync = 0 }", 1},
      // A plain entity replicates only when it moves a solid body.
      {"BaseEntity", "{ physics = { dynamic = true, solid_type = 2 } }", 1},
      {"BaseEntity", "{ physics = { static = true, solid_type = 2 } }", 0},
      {"BaseEntity", "{ physics = { kinematic = true, solid_type = 0 } }", 0},
      {"BaseEntity", "{ physics = { dynamic = true } }", 0},
      {"BaseEntity", "{ model = 'm.mdl', physics = { dynamic = true } }", 1},
      {"AnimatedEntity", "{ physics = { kinematic = true, solid_type = 1 } }", 1},
      {"BaseEntity", "{ network_sync = true }", 1},
      // A class that is neither listed nor plain stays local unless its table asks.
      {"TagPoint", "{ physics = { dynamic = true, solid_type = 2 } }", 0},
      {"TagPoint", "{ network_sync = true }", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(Mode(c.cls, c.table), c.mode) << c.cls << " " << c.table;
}

}  // namespace
}  // namespace Game_App_EntityNetworkSync_test
