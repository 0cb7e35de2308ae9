// A world for impact decals: the decal entity class, a script system for the description tables and
// the definition "NewDecal" the decals are made from.
#pragma once
#include <string>

#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/SceneEntities.h"
#include "Game/WorldEntities/WorldEntitiesTestSupport.h"

class DecalWorldFixture : public EntityWorldFixture {
 protected:
  void SetUp() override {
    EntityWorldFixture::SetUp();
    Rtti::RegisterClass(&DecalEntity::s_class);
    ASSERT_TRUE(ScriptSystem::Create());
    EntityDefEntry entry;
    entry.nameId = NameTable::Intern(StringView("NewDecal"));
    entry.classRecord = &DecalEntity::s_class;
    defs.AddDefinitions(&entry, 1);
    EntityDefTable::Install(&defs);
  }
  void TearDown() override {
    EntityDefTable::Install(nullptr);
    ScriptSystem::Shutdown();
    EntityWorldFixture::TearDown();
  }
  // The table a Lua expression gives.
  static ScriptTable Table(const std::string& lua) {
    EXPECT_TRUE(ScriptSystem::Get()->RunScriptChunk(("__decal = " + lua).c_str(), StringView("=decal"), true));
    lua_State* L = ScriptSystem::GetState();
    lua_getglobal(L, "__decal");
    ScriptTable t = ScriptTable::FromStack(L, -1);
    lua_pop(L, 1);
    return t;
  }

  EntityDefTable defs;
};
