/*
 * Drives the tag point's debug drawing and its creation from a definition in a small entity world.
 * DebugInfo is given an opaque view pointer, the installed resolver turns that into a drawer, and
 * the recording drawer keeps what arrives for the checks. The resolver and g_draw are globals, so
 * both are set for each test and cleared before its recorder goes away.
 */
#include "Game/WorldEntities/TagPoint.h"

#include <gtest/gtest.h>

#include <vector>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Math/Matrix4.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Renderer/DebugDrawView.h"
#include "Game/WorldEntities/WorldEntitiesTestSupport.h"

namespace Game_WorldEntities_TagPoint_test {
namespace {

// Markers and axes are kept in call order, so index 0 belongs to the first tag drawn. Boxes, lines
// and arrows fail the test as soon as one is drawn.
struct RecordingDraw final : DebugDrawView {
  struct Marker {
    Vec3 position;
    f32 scale;
    u32 argb;
  };
  std::vector<Marker> markers;
  std::vector<Matrix4> axes;
  void AddBox(const Vec3&, const Vec3&, u32) override { ADD_FAILURE() << "no boxes"; }
  void AddLine(const Vec3&, const Vec3&, u32) override { ADD_FAILURE() << "no lines"; }
  void AddArrow(const Vec3&, const Vec3&, u32) override { ADD_FAILURE() << "no arrows"; }
  void AddMarker(const Vec3& p, f32 scale, u32 argb) override { markers.push_back({p, scale, argb}); }
  void AddAxes(const Matrix4& m) override { axes.push_back(m); }
};

RecordingDraw* g_draw = nullptr;
int g_viewTag = 0;
// Only the address of g_viewTag counts; any other view, null included, has no drawer.
DebugDrawView* Resolve(void* view) { return view == &g_viewTag ? g_draw : nullptr; }

class TagPointTest : public EntityWorldFixture {
 protected:
  void SetUp() override {
    EntityWorldFixture::SetUp();
    TagPoint::Register();
    g_draw = &draw;
    DebugDrawView::InstallResolver(Resolve);
  }
  void TearDown() override {
    DebugDrawView::InstallResolver(nullptr);
    g_draw = nullptr;
    EntityWorldFixture::TearDown();
  }
  TagPoint* Make(const Transform& t) {
    EngineEntity* e = EntityWorldFixture::Make("tag", TagPoint::s_class, t);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function returning void.
    EXPECT_NE(e, nullptr);
    EXPECT_TRUE(e && e->IsA(TagPoint::s_class));
    return static_cast<TagPoint*>(e);
  }
  RecordingDraw draw;
};

TEST_F(TagPointTest, RotationTurnsTheAxesNotTheMarker) {
  Transform plain = Transform::Identity();
  plain.position = Vec3(1, 2, 3);
  plain.scale = Vec3(2, 2, 2);
  Transform turned = plain;
  // The first axis goes from x = 2 to x near 0 while its length stays 2.
  turned.rotation = Quat::FromYawPitchRoll(90.0f, 0.0f, 0.0f);
  Make(plain)->DebugInfo(&g_viewTag);
  Make(turned)->DebugInfo(&g_viewTag);
  ASSERT_EQ(draw.markers.size(), 2u);
  ASSERT_EQ(draw.axes.size(), 2u);
  for (const RecordingDraw::Marker& m : draw.markers) {
    EXPECT_EQ(m.position.x, 1.0f);
    EXPECT_EQ(m.position.z, 3.0f);
    // The marker stays at 0.3 although the placement's scale is 2, so it follows the position
    // alone.
    EXPECT_EQ(m.scale, 0.3f);
    EXPECT_EQ(m.argb, 0x900000FFu);
  }
  // Both placements carry the scale along each axis and the position; only the turned one's first
  // axis leaves x.
  for (const Matrix4& m : draw.axes) {
    const Vec4 x = m.Row(0);
    EXPECT_NEAR(std::sqrt(x.x * x.x + x.y * x.y + x.z * x.z), 2.0f, 1e-5f);
    EXPECT_EQ(m.Row(3).x, 1.0f);
    EXPECT_EQ(m.Row(3).y, 2.0f);
  }
  EXPECT_NEAR(draw.axes[0].Row(0).x, 2.0f, 1e-6f);
  EXPECT_NEAR(std::fabs(draw.axes[1].Row(0).x), 0.0f, 1e-5f);
}

TEST_F(TagPointTest, LevelsCreateItByName) {
  TagPoint::Register();  // again: nothing changes
  ClassDescriptor* cd = ClassRegistry::FindByName("TagPoint");
  ASSERT_EQ(cd, &TagPoint::s_class);
  EXPECT_TRUE(cd->IsA(BaseEntity::s_class));
  EXPECT_TRUE(BaseEntity::s_class.IsRegistered());
  EXPECT_LT(BaseEntity::s_class.Id(), cd->Id());
  def.classRecord = cd;
  def.nameId = NameTable::Intern(StringView("TagPoint"));
  // The class argument is only EngineEntity, yet a TagPoint comes back: the definition's
  // classRecord decides.
  EngineEntity* e = world.Container().CreateEntity(&def, EngineEntity::s_class, Guid(), def.nameId, 3, nullptr,
                                                   Transform::Identity(), 0, nullptr, false);
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(e->IsA(TagPoint::s_class));
}

TEST_F(TagPointTest, AViewWithoutDebugDrawGetsNothing) {
  TagPoint* tag = Make(Transform::Identity());
  int otherView = 0;
  tag->DebugInfo(&otherView);
  tag->DebugInfo(nullptr);
  // With no resolver even the known view draws nothing.
  DebugDrawView::InstallResolver(nullptr);
  tag->DebugInfo(&g_viewTag);
  EXPECT_TRUE(draw.markers.empty());
  EXPECT_TRUE(draw.axes.empty());
}

}  // namespace
}  // namespace Game_WorldEntities_TagPoint_test
