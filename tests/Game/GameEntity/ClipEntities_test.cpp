#include "Game/GameEntity/ClipEntities.h"

#include <gtest/gtest.h>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Utils/Misc/TestLog.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityTestSupport.h"
#include "Game/GameEntity/GameEntityFixtures.h"

namespace {

class ClipEntitiesTest : public entitytest::EntityFixture {
 protected:
  void SetUp() override {
    EntityFixture::SetUp();
    for (ClassDescriptor* cd : {&BaseEntity::s_class, &PathObject::s_class, &Clip::s_class, &AreaClipVolume::s_class})
      Rtti::RegisterClass(cd);
    ASSERT_TRUE(gameentitytest::LoadFixture(doc, "paths.xml"));
  }
  template <class T>
  T* Make(const char* name, const XmlNode* node, const Transform& t = Transform()) {
    def = MakeDef(T::s_class, "clip_def");
    EngineEntity* e = world.Container().CreateEntity(&def, T::s_class, entitytest::MakeGuid(++seed),
                                                     entitytest::Name(name), 3, node, t, 0, nullptr, false);
    EXPECT_TRUE(e && e->IsA(T::s_class));
    return static_cast<T*>(e);
  }
  XmlDocument doc;
  EntityDef def;
  u8 seed = 0;
};

TEST_F(ClipEntitiesTest, ClipTypeDecidesTheBody) {
  Transform t;
  t.scale = Vec3(2, 3, 4);
  Clip* clip = Make<Clip>("wall", nullptr, t);
  ClipBodyPlan plan;
  ASSERT_TRUE(clip->Plan(plan));
  EXPECT_EQ(plan.group, 1);  // type 3 after construction
  EXPECT_TRUE(clip->SetAttribute("clip_type", "1"));
  EXPECT_FALSE(clip->Plan(plan));
  EXPECT_TRUE(clip->SetAttribute("clip_type", "0"));
  ASSERT_TRUE(clip->Plan(plan));
  EXPECT_EQ(plan.group, 11);
  EXPECT_EQ(plan.scale, Vec3(2, 3, 4));
  EXPECT_EQ(clip->m_physicsRebuilds, 2u);
  // The same geometry again rebuilds nothing; a cylinder changes the bounds and the body.
  EXPECT_TRUE(clip->SetAttribute("clip_geometry", "0"));
  EXPECT_EQ(clip->m_physicsRebuilds, 2u);
  EXPECT_TRUE(clip->SetAttribute("clip_geometry", "2"));
  EXPECT_EQ(clip->m_physicsRebuilds, 3u);
  EXPECT_EQ(clip->m_localBoundsMax, Vec3(0.5f, 1, 0.5f));
  EXPECT_TRUE(clip->SetAttribute("mat_name", "Default"));
  EXPECT_TRUE(clip->m_matName.Empty());
  EXPECT_STREQ(clip->MaterialName(), "Default");
  TestLog log;
  EXPECT_TRUE(clip->SetAttribute("clip_type", "9"));
  EXPECT_FALSE(clip->Plan(plan));
  EXPECT_TRUE(log.Has(LOG_ERROR, "Clip 'wall': clip_type 9 is not one of 0..6"));
}

TEST_F(ClipEntitiesTest, LShapedVolumeGetsOneHullPerPiece) {
  const XmlNode node = gameentitytest::FixtureElement(doc, "l_shape");
  AreaClipVolume* volume = Make<AreaClipVolume>("l_shape", &node);
  ASSERT_NE(volume->Path().Area(), nullptr);
  Vector<Vector<Vec3>> hulls;
  EXPECT_FALSE(volume->BuildHulls(hulls));  // height 0
  EXPECT_TRUE(volume->SetAttribute("height", "0.001"));
  ASSERT_TRUE(volume->BuildHulls(hulls));
  EXPECT_EQ(hulls.Size(), 3u);
  EXPECT_TRUE(volume->SetAttribute("height", "5"));
  EXPECT_FLOAT_EQ(volume->m_localBoundsMax.y, 5.0f);
  EXPECT_EQ(volume->TopOutline().Size(), 6u);
  EXPECT_EQ(volume->TopOutline()[2].world, Vec3(20, 5, 10));
  EXPECT_TRUE(volume->SetAttribute("clipType", "1"));
  EXPECT_FALSE(volume->BuildHulls(hulls));
  EXPECT_TRUE(volume->SetAttribute("clipType", "4"));
  EXPECT_EQ(volume->Group(), 12);
  ASSERT_TRUE(volume->BuildHulls(hulls));
  EXPECT_EQ(hulls[0][1].y, 5.0f);
}

TEST_F(ClipEntitiesTest, DegenerateAreaMakesNoCollision) {
  const XmlNode node = gameentitytest::FixtureElement(doc, "bend");
  AreaClipVolume* open = Make<AreaClipVolume>("bend", &node);
  EXPECT_TRUE(open->SetAttribute("height", "3"));
  Vector<Vector<Vec3>> hulls;
  // Three points in an L are a valid triangle; with one point the area stays unknown.
  EXPECT_TRUE(open->BuildHulls(hulls));
  AreaClipVolume* none = Make<AreaClipVolume>("no_points", nullptr);
  EXPECT_TRUE(none->SetAttribute("height", "3"));
  EXPECT_FALSE(none->BuildHulls(hulls));
}

}  // namespace
