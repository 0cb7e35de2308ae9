#include "Game/GameEntity/WaterVolume.h"

#include <gtest/gtest.h>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Utils/Misc/TestLog.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityTestSupport.h"
#include "Game/GameEntity/GameEntityFixtures.h"

namespace {

class WaterVolumeTest : public entitytest::EntityFixture {
 protected:
  void SetUp() override {
    EntityFixture::SetUp();
    ASSERT_TRUE(ScriptSystem::Create());
    for (ClassDescriptor* cd : {&BaseEntity::s_class, &PathObject::s_class, &WaterVolume::s_class})
      Rtti::RegisterClass(cd);
    ASSERT_TRUE(gameentitytest::LoadFixture(doc, "water.xml"));
    WaterVolume::SetLayeredWaterAvailable(true);
  }
  void TearDown() override {
    world.Shutdown();
    ScriptSystem::Shutdown();
    EntityFixture::TearDown();
  }
  WaterVolume* Spawn(const char* element, const char* definition) {
    table = gameentitytest::DefinitionTable(definition);
    def = MakeDef(WaterVolume::s_class, "water_def");
    def.scriptTable = &table;
    const XmlNode node = gameentitytest::FixtureElement(doc, element);
    EngineEntity* e =
        world.Container().CreateEntity(&def, WaterVolume::s_class, entitytest::MakeGuid(++seed),
                                       entitytest::Name(element), 3, &node, Transform(), 0, nullptr, false);
    EXPECT_TRUE(e && e->IsA(WaterVolume::s_class));
    return static_cast<WaterVolume*>(e);
  }
  XmlDocument doc;
  ScriptTable table;
  EntityDef def;
  u8 seed = 0;
};

TEST_F(WaterVolumeTest, SquarePondHasItsSurfaceHullAndBounds) {
  WaterVolume* pond = Spawn("square_pond", "{ waterDefaultDepth = 2, type_num = 1 }");
  ASSERT_NE(pond->Path().Area(), nullptr);
  EXPECT_EQ(pond->Surface().vertexCount, 36u);
  EXPECT_EQ(pond->Surface().triangleCount, 50u);
  EXPECT_EQ(pond->SurfaceGrid().height, 3.0f);
  EXPECT_EQ(pond->Material().depth, 2.0f);
  EXPECT_FLOAT_EQ(pond->m_localBoundsMin.y, 1.0f);
  EXPECT_FLOAT_EQ(pond->m_localBoundsMax.y, 3.0f);
  Vector<Vector<Vec3>> hulls;
  ASSERT_TRUE(pond->BuildHulls(hulls));
  ASSERT_EQ(hulls.Size(), 1u);
  ASSERT_EQ(hulls[0].Size(), 8u);
  // Layered water: the hull starts below the default depth, 3 - 2 - 0.1.
  EXPECT_NEAR(hulls[0][0].y, 0.9f, 1e-5f);
  EXPECT_NEAR(hulls[0][1].y, -1.1f, 1e-5f);
  EXPECT_STREQ(pond->PhysicsMaterialName(), "Acid");
}

TEST_F(WaterVolumeTest, PropertiesReshapeTheWater) {
  WaterVolume* pond = Spawn("square_pond", "{}");
  EXPECT_TRUE(pond->SetAttribute("depth", "0.0005"));
  Vector<Vector<Vec3>> hulls;
  EXPECT_FALSE(pond->BuildHulls(hulls));
  EXPECT_FLOAT_EQ(pond->m_localBoundsMin.y, 3.0f - 0.0005f);
  EXPECT_FALSE(pond->SetAttribute("colorMap", ""));
  EXPECT_TRUE(pond->SetAttribute("waterType", "7"));
  TestLog log;
  EXPECT_STREQ(pond->PhysicsMaterialName(), "");
  EXPECT_TRUE(log.Has(LOG_ERROR, "uses undefined Material ''"));
  XmlDocument out;
  XmlNode saved = out.CreateRoot("Entity");
  pond->Save(&saved, true);
  EXPECT_STREQ(saved.GetAttribute("water_material_version"), "2");
  EXPECT_EQ(saved.GetUIntAttribute("PointsCount", 0), 4u);
}

TEST_F(WaterVolumeTest, WaterWithoutPointsHasNoSurface) {
  TestLog log;
  WaterVolume* lake = Spawn("new_lake", "{}");
  EXPECT_TRUE(log.Has(LOG_ERROR, "'new_lake' has no points."));
  EXPECT_EQ(lake->Surface().vertexCount, 0u);
  Vector<Vector<Vec3>> hulls;
  EXPECT_FALSE(lake->BuildHulls(hulls));
  EXPECT_EQ(lake->m_localBoundsMax, Vec3(0.5f, 0.5f, 0.5f));
}

}  // namespace
