/*
 * Tests boxes placed in the world that answer whether a point lies in one of them. The fixture
 * registers the classes, spawns each box through the entity container and writes its local bounds
 * afterwards, so a query has to work from the entity's present transform and bounds. The tests go
 * through the static query over the listed boxes, the question put to a single box, the debug
 * drawing and the removal. The list is shared by all boxes, so a test's answers depend on which
 * ones it has made and removed.
 */
#include "Game/GameEntity/AbyssCameraBox.h"

#include <gtest/gtest.h>

#include <cmath>

#include "RecordingDraw.h"

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Math/Quat.h"
#include "Core/Utils/Misc/TestLog.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityTestSupport.h"

namespace Game_GameEntity_AbyssCameraBox_test {
namespace {

class AbyssCameraBoxTest : public entitytest::EntityFixture {
 protected:
  void SetUp() override {
    EntityFixture::SetUp();
    Rtti::RegisterClass(&BaseEntity::s_class);
    Rtti::RegisterClass(&AbyssCameraBox::s_class);
    def = MakeDef(AbyssCameraBox::s_class, "abyss_def");
  }
  AbyssCameraBox* Make(const Transform& t, const Vec3& min, const Vec3& max) {
    EngineEntity* e = world.Container().CreateEntity(&def, AbyssCameraBox::s_class, Guid(), entitytest::Name("abyss"),
                                                     3, nullptr, t, 0, nullptr, false);
    EXPECT_TRUE(e && e->IsA(AbyssCameraBox::s_class));
    e->m_localBoundsMin = min;
    e->m_localBoundsMax = max;
    return static_cast<AbyssCameraBox*>(e);
  }
  EntityDef def;
};

TEST_F(AbyssCameraBoxTest, ContainmentTable) {
  EXPECT_FALSE(AbyssCameraBox::ContainsPoint(Vec3()));
  Transform turned;
  turned.position = Vec3(100, 0, 0);
  // A quarter turn about y takes the local x extent of 4 to world z, leaving 1 along x. So z 3.9
  // is inside, while x 103.9 lies 3.9 from the centre and is outside.
  turned.rotation = Quat::FromAxisAngle(Vec3(0, 1, 0), 1.5707964f);
  Make(turned, Vec3(-4, -1, -1), Vec3(4, 1, 1));
  Transform scaled;
  scaled.position = Vec3(0, 50, 0);
  // Scale 2 makes the unit box reach from -2 to 2 in x and z and from 48 to 52 in y. The faces
  // count as inside; x 2.01 is local 1.005 and falls out.
  scaled.scale = Vec3(2, 2, 2);
  Make(scaled, Vec3(-1, -1, -1), Vec3(1, 1, 1));
  struct Q {
    Vec3 p;
    bool inside;
  };
  const Q queries[] = {
      {Vec3(100, 0, 3.9f), true},   // the turned box's long side runs along z
      {Vec3(103.9f, 0, 0), false},  // and not along x
      {Vec3(2, 50, 0), true},       // a face of the scaled box
      {Vec3(2, 52, -2), true},      // its corner
      {Vec3(2.01f, 50, 0), false}, {Vec3(0, 0, 0), false},
  };
  for (const Q& q : queries)
    EXPECT_EQ(AbyssCameraBox::ContainsPoint(q.p), q.inside) << q.p.x << "," << q.p.y << "," << q.p.z;
}

// Such a box can only come from a broken transform; it must neither divide by zero nor match points.
TEST_F(AbyssCameraBoxTest, BoxWithoutUsableScaleIsReportedAndNeverContains) {
  AbyssCameraBox* box = Make(Transform(), Vec3(-1, -1, -1), Vec3(1, 1, 1));
  ASSERT_TRUE(box->Contains(Vec3()));
  box->m_transform.scale = Vec3(0, 1, 1);
  EXPECT_FALSE(box->Contains(Vec3()));
  EXPECT_FALSE(AbyssCameraBox::ContainsPoint(Vec3()));
  TestLog log;
  Transform bad;
  bad.scale = Vec3(1, 0, 1);
  box->Spawn(bad, nullptr, nullptr);
  EXPECT_TRUE(log.Has(LOG_ERROR, "AbyssCameraBox 'abyss': scale"));
}

TEST_F(AbyssCameraBoxTest, RemovedBoxesLeaveTheList) {
  AbyssCameraBox* a = Make(Transform(), Vec3(-1, -1, -1), Vec3(1, 1, 1));
  Transform far;
  far.position = Vec3(50, 0, 0);
  Make(far, Vec3(-1, -1, -1), Vec3(1, 1, 1));
  EXPECT_EQ(AbyssCameraBox::Count(), 2u);
  a->Remove();
  // The count is read after the sweep, so the test holds whether a box leaves the list at its
  // removal or at its deletion.
  world.Container().SweepPendingDeletes();
  EXPECT_EQ(AbyssCameraBox::Count(), 1u);
  EXPECT_FALSE(AbyssCameraBox::ContainsPoint(Vec3()));
  EXPECT_TRUE(AbyssCameraBox::ContainsPoint(Vec3(50, 0, 0)));
}

// The box is drawn where it answers: its local bounds under the entity's scale, rotation and position.
TEST_F(AbyssCameraBoxTest, DebugBoxIsTheBoxThatAnswers) {
  Transform t;
  t.position = Vec3(0, 5, 0);
  t.scale = Vec3(2, 2, 2);
  AbyssCameraBox* box = Make(t, Vec3(-1, -1, -1), Vec3(1, 1, 1));
  gameentitytest::RecordingDraw draw;
  box->Draw(draw);
  // A box has 12 edges, one line for each.
  ASSERT_EQ(draw.LinesOf(AbyssCameraBox::kDebugColour), 12u);
  for (const auto& line : draw.lines)
    for (const Vec3& p : {line.from, line.to}) {
      // The corners are 0 ± 2 and 5 ± 2, which floats hold exactly, so no tolerance is needed.
      EXPECT_EQ(std::fabs(p.x), 2.0f);
      EXPECT_TRUE(p.y == 3.0f || p.y == 7.0f);
      EXPECT_TRUE(AbyssCameraBox::ContainsPoint(p)) << "a corner lies on the box";
    }
}

}  // namespace
}  // namespace Game_GameEntity_AbyssCameraBox_test
