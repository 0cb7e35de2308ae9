// A design shown without a car: the box of the chassis and the welded parts in the chassis's frame
// (socket parts and parts the design does not keep are left out), and the stand-in of plain entities
// with those models at their welds, with no body, no network id and no thinking.
#include "Game/CarParts/Designs/DesignPlaceholder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <lua.h>

#include "Core/Math/Transform.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntitySceneSupport.h"
#include "Game/Car/CarDesignSpawn.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/WorldEntities/PhysicsSceneFixture.h"

namespace Game_CarParts_Designs_DesignPlaceholder_test {
namespace {

ScriptTable Table(const char* text) {
  const std::string chunk = std::string("PlaceholderDef = ") + text;
  EXPECT_TRUE(ScriptSystem::Get()->RunScriptChunk(chunk.c_str(), StringView("def"), true)) << text;
  lua_State* L = ScriptSystem::GetState();
  lua_getglobal(L, "PlaceholderDef");
  ScriptTable t = ScriptTable::FromStack(L);
  lua_pop(L, 1);
  return t;
}

class DesignPlaceholderTest : public PhysicsSceneFixture {
 protected:
  void SetUp() override {
    StartScene({&BaseEntity::s_class});
    RegisterEntityCoreComponentTypes();
    OpenWorld();
    RenderModel& hull = models.Add("models/hull", 1, 0);
    hull.boundsMin = Vec3(-1.0f, -0.5f, -2.0f);
    hull.boundsMax = Vec3(1.0f, 0.5f, 2.0f);
    RenderModel& gun = models.Add("models/gun", 1, 0);
    gun.boundsMin = Vec3(-0.2f, -0.2f, -0.2f);
    gun.boundsMax = Vec3(0.2f, 0.2f, 0.2f);
    models.Add("models/huge", 1, 0).boundsMax = Vec3(50.0f, 50.0f, 50.0f);
    Entry("BaseEntity", "{ }");
    Entry("hull_item", "{ model = 'models/hull' }");
    Entry("gun_item", "{ model = 'models/gun' }");
    Entry("huge_item", "{ model = 'models/huge' }");
    defs.AddDefinitions(entries.data(), static_cast<u32>(entries.size()));
    EntityDefTable::Install(&defs);
    // The chassis sits 1 up in the design; the gun 2 up, so 1 above the chassis.
    layout.chassisName = entitytest::Name("hull_item");
    layout.chassis.position = Vec3(0.0f, 1.0f, 0.0f);
    Part("gun_item", Vec3(0.0f, 2.0f, 0.0f), 255, 1);
    Part("huge_item", Vec3(30.0f, 0.0f, 0.0f), 0, 1);   // in a socket: no place of its own
    Part("huge_item", Vec3(-30.0f, 0.0f, 0.0f), 255, 0);  // not kept by the design
  }
  void TearDown() override {
    world.Shutdown();
    EntityDefTable::Install(nullptr);
    PhysicsSceneFixture::TearDown();
  }
  void Entry(const char* name, const char* text) {
    EntityDefEntry& e = entries.emplace_back();
    e.nameId = entitytest::Name(name);
    e.classRecord = &BaseEntity::s_class;
    e.table = Table(text);
  }
  void Part(const char* item, const Vec3& at, u8 parent, u8 present) {
    layout.parts.PushBack(CarDesignPartEntry{});
    CarDesignPartEntry& p = layout.parts[layout.parts.Size() - 1];
    p.defName = entitytest::Name(item);
    p.placement.position = at;
    p.parentIndex = parent;
    p.present = present;
  }

  entitytest::FakeModelManager models;
  std::vector<EntityDefEntry> entries;
  EntityDefTable defs;
  CarDesignLayout layout;
};

TEST_F(DesignPlaceholderTest, TheBoxHoldsTheChassisAndItsWeldedPartsOnly) {
  Vec3 min, max;
  ASSERT_TRUE(DesignPlaceholder::Bounds(layout, min, max));
  EXPECT_NEAR(min.x, -1.0f, 1e-5f);
  EXPECT_NEAR(min.y, -0.5f, 1e-5f);
  EXPECT_NEAR(min.z, -2.0f, 1e-5f);
  EXPECT_NEAR(max.x, 1.0f, 1e-5f);
  EXPECT_NEAR(max.y, 1.2f, 1e-5f) << "the gun's top, 1 above the chassis";
  EXPECT_NEAR(max.z, 2.0f, 1e-5f);

  CarDesignLayout bare;
  bare.chassisName = entitytest::Name("no_such_item");
  EXPECT_FALSE(DesignPlaceholder::Bounds(bare, min, max)) << "no model gives no box";
}

}  // namespace
}  // namespace Game_CarParts_Designs_DesignPlaceholder_test
