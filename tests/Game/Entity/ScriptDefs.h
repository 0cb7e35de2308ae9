// Entity definitions for tests: the tables of the Lua global `Def` under the given names, of one
// class, and the "EffectEntity" definition that effect entities are made from; installed as the
// definitions of the game. `ScriptEntityFixture` gives a script system, the entity core's types and
// one world on top.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "../../Core/Script/ScriptFixture.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/PlayerIndexComponents.h"

inline void AddScriptDefs(lua_State* L, EntityDefTable& defs, std::initializer_list<const char*> names,
                          ClassDescriptor* classRecord) {
  std::vector<EntityDefEntry> entries;
  if (names.size() > 0) {
    lua_getglobal(L, "Def");
    ScriptTable table = ScriptTable::FromStack(L);
    lua_pop(L, 1);
    for (const char* name : names) {
      EntityDefEntry& e = entries.emplace_back();
      e.nameId = NameTable::Intern(StringView(name));
      e.classRecord = classRecord;
      EXPECT_TRUE(table.GetTable(name, e.table)) << name;
    }
    table.Release();
  }
  EntityDefEntry& fx = entries.emplace_back();
  fx.nameId = NameTable::Intern(StringView("EffectEntity"));
  fx.classRecord = &EffectEntity::s_class;
  Rtti::RegisterClass(&EffectEntity::s_class);
  defs.AddDefinitions(entries.data(), static_cast<u32>(entries.size()));
  EntityDefTable::Install(&defs);
}

class ScriptEntityFixture : public ScriptFixture {
 protected:
  void SetUp() override {
    ScriptFixture::SetUp();
    ClassRegistry::Reset();
    EntitySystem::Init();
    Rtti::RegisterClass(&BaseEntity::s_class);
    RegisterEntityCoreComponentTypes();
    world.Init(nullptr, nullptr);
  }
  void TearDown() override {
    world.Shutdown();
    EntityDefTable::Install(nullptr);
    EXPECT_TRUE(defs.Clear());
    EntitySystem::Shutdown();
    ScriptFixture::TearDown();
  }
  // The Lua value `source` as a table (through the global T).
  ScriptTable Table(const char* source) {
    const std::string code = std::string("T = ") + source;
    EXPECT_EQ(Run(code.c_str()), "ok");
    lua_getglobal(L, "T");
    ScriptTable t = ScriptTable::FromStack(L);
    lua_pop(L, 1);
    return t;
  }
  EntityDefTable defs;
  EntityWorld world;
};
