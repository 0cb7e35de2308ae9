// What loading a world entity's definition precaches, by class: the game entity's own keys first (the
// routine of the base classes), then what the class adds.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptSystem.h"
#include "Game/WorldEntities/Services/DefPreviewHooks.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/GameEntity/AnimatedEntity.h"
#include "Game/GameEntity/GameEntityFixtures.h"
#include "Game/WorldEntities/CollectableRandomEntity.h"
#include "Game/WorldEntities/GateEntity.h"
#include "Game/WorldEntities/PracticeRange.h"
#include "Game/WorldEntities/SawEntity.h"
#include "Game/WorldEntities/TargetDummy.h"
#include "Game/WorldEntities/WorldEntityClasses.h"

namespace Game_WorldEntities_DefinitionPrecache_test {
namespace {

u32 Name(const char* text) { return NameTable::Intern(StringView(text)); }

// The base classes' routine: the definition's model, as the game entity's routine has it.
void BaseRoutine(PreservedAssetSet& set, const EntityDef& def, const XmlNode*) {
  set.AddModel(def.model ? def.model : Name("base_routine_ran"));
}

class DefinitionPrecache : public testing::Test {
 protected:
  void SetUp() override {
    ClassRegistry::Reset();
    EntitySystem::Init();
    ASSERT_TRUE(ScriptSystem::Create());
    RegisterWorldEntityClasses();
    PrecacheHandlerTable::Register(BaseEntity::s_class, &BaseRoutine);
    EntityDefTable::Install(&defs);
  }
  void TearDown() override {
    EntityDefTable::Install(nullptr);
    EXPECT_TRUE(defs.Clear());
    // The table is by class id: a later registry would hand these ids to other classes.
    for (const ClassDescriptor* cls : {&BaseEntity::s_class, &GateEntity::s_class, &SawEntity::s_class,
                                       &PracticeRange::s_class, &CollectableRandomEntity::s_class,
                                       &TargetDummy::s_class})
      PrecacheHandlerTable::Register(*cls, nullptr);
    DefPreviewHooks::Register(TargetDummy::s_class, DefPreviewHookRow{});
    ScriptSystem::Shutdown();
    EntitySystem::Shutdown();
  }
  // The definition stays where the table put it until the next one is added.
  const EntityDef& Define(const char* name, const ClassDescriptor& cls, const char* table, const char* model) {
    EntityDefEntry e;
    e.nameId = Name(name);
    e.classRecord = &cls;
    e.table = gameentitytest::DefinitionTable(table);
    defs.AddDefinitions(&e, 1);
    const EntityDef* d = defs.Find(e.nameId);
    EXPECT_NE(d, nullptr);
    const_cast<EntityDef*>(d)->model = model ? Name(model) : 0;
    return *d;
  }
  EntityDefTable defs;
};

TEST_F(DefinitionPrecache, EachClassAddsItsOwnKeysAfterTheBaseRoutine) {
  const EntityDef& gate =
      Define("iron_gate", GateEntity::s_class,
             R"({ death_effect = "fx/gate_blow", animated_skins = { "rust", "", "snow" } })", "models/gate");
  PreservedAssetSet set;
  ASSERT_TRUE(PrecacheHandlerTable::Precache(set, gate, nullptr));
  EXPECT_EQ(set.models, (std::vector<u32>{Name("models/gate")}));
  EXPECT_EQ(set.effects, (std::vector<u32>{Name("fx/gate_blow")}));
  using R = PreservedAssetSet::Named;
  EXPECT_EQ(set.resources, (std::vector<R>{{Name("rust"), 2}, {Name("snow"), 2}}));

  const EntityDef& saw = Define("saw", SawEntity::s_class, R"({ dust_effect = "fx/saw_dust" })", "models/saw");
  PreservedAssetSet sawSet;
  ASSERT_TRUE(PrecacheHandlerTable::Precache(sawSet, saw, nullptr));
  EXPECT_EQ(sawSet.models, (std::vector<u32>{Name("models/saw")}));
  EXPECT_EQ(sawSet.effects, (std::vector<u32>{Name("fx/saw_dust")}));

  const EntityDef& coin = Define("coin", CollectableRandomEntity::s_class,
                                 R"({ models = { "models\\coin.mdl", "", "models/gem.mdl" } })", nullptr);
  PreservedAssetSet coinSet;
  ASSERT_TRUE(PrecacheHandlerTable::Precache(coinSet, coin, nullptr));
  EXPECT_EQ(coinSet.models,
            (std::vector<u32>{Name("base_routine_ran"), Name("models/coin.mdl"), Name("models/gem.mdl")}));
}

// A range loads its targets' definitions with it: each distinct target once, through the target's own
// class routine and with its death effects; a name of no definition adds nothing.
TEST_F(DefinitionPrecache, ARangeLoadsEachOfItsTargetsOnce) {
  Define("target_b", PracticeRangeTarget::s_class, R"({ death_effect = "fx/b_down" })", "models/b");
  Define("target_a", PracticeRangeTarget::s_class, R"({ death_effect = "fx/a_down" })", "models/a");
  const EntityDef& range =
      Define("range", PracticeRange::s_class, R"({ target_def = { "target_b", "target_a", "target_b", "no_such" } })",
             "models/range");
  PreservedAssetSet set;
  ASSERT_TRUE(PrecacheHandlerTable::Precache(set, range, nullptr));
  EXPECT_EQ(set.models, (std::vector<u32>{Name("models/range"), Name("models/a"), Name("models/b")}));
  EXPECT_EQ(set.effects, (std::vector<u32>{Name("fx/a_down"), Name("fx/b_down")}));
}

// A spawner's definition loads the dummies it names, through their own classes; a part standing for a
// spawner reaches the spawner's preview and placement hooks from start-up's table.
TEST_F(DefinitionPrecache, ASpawnerLoadsItsDummyAndItsPreviewHooksAreTheClasss) {
  Define("dummy", BaseEntity::s_class, R"({ })", "models/dummy");
  const EntityDef& spawner = Define("spawner", TargetDummy::s_class, R"({ def = "dummy" })", "models/spawner");
  PreservedAssetSet set;
  ASSERT_TRUE(PrecacheHandlerTable::Precache(set, spawner, nullptr));
  EXPECT_EQ(set.models, (std::vector<u32>{Name("models/spawner"), Name("models/dummy")}));
  const DefPreviewHookRow* row = DefPreviewHooks::Find(TargetDummy::s_class);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->spawnPreview, &TargetDummy::CreatePreview);
  EXPECT_EQ(row->precache, &TargetDummy::PrecachePreview);
  EXPECT_EQ(row->editorBounds, &TargetDummy::CreateReplaceablePhysics);
}

}  // namespace
}  // namespace Game_WorldEntities_DefinitionPrecache_test
