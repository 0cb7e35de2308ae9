// The soft-body entity over a real physics world: a read mesh becomes welded particles and a soft body,
// "pins" holds exactly the listed particles (a change frees the old ones first, an index past the
// particles is ignored), and without the renderer's read-back no soft body is made.
#include <gtest/gtest.h>

#include <vector>

#include "../Entity/PhysicsWorldFixture.h"
#include "Engine/Physics/PhysicsObjectInterface.h"
#include "Game/Entity/FakePhysics.h"
#include "Game/GameEntity/GameEntityClasses.h"

namespace Game_GameEntity_SoftBodyEntity_test {
namespace soft_body_entity_test {

struct WorldMaker final : fakephysics::RecordingMaker {
  PhysicsWorld* world = nullptr;
  PhysicsWorld* World() const override { return world; }
};

// Two triangles on a shared edge whose corners differ by 0.005: four particles once welded.
const Vec4 kCorners[] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 0, 1, 1}, {1.005f, 0, 0, 1}, {0, 0, 1.005f, 1}, {1, 0, 1, 1}};
const u32 kTriangles[] = {0, 1, 2, 3, 5, 4};

bool ReadSquare(const SoftBodyEntity&, Vector<Vec4>& positions, Vector<u32>& indices) {
  for (const Vec4& c : kCorners) positions.PushBack(c);
  for (u32 i : kTriangles) indices.PushBack(i);
  return true;
}

class SoftBodyEntityTest : public PhysicsWorldFixture {
 protected:
  void SetUp() override {
    PhysicsWorldFixture::SetUp();
    RegisterGameEntityClasses();
    maker.world = physics;
    BaseEntity::SetBodyMaker(&maker);
    clothDef.classRecord = &SoftBodyEntity::s_class;
    clothDef.nameId = NameTable::Intern(StringView("cloth"));
  }
  void TearDown() override {
    SoftBodyEntity::InstallMeshReader(nullptr);
    for (SoftBodyEntity* e : made) e->ReleasePhysics();
    BaseEntity::SetBodyMaker(nullptr);
    PhysicsWorldFixture::TearDown();
  }
  SoftBodyEntity* Cloth() {
    auto* e = static_cast<SoftBodyEntity*>(world.Container().CreateEntity(
        &clothDef, SoftBodyEntity::s_class, Guid(), clothDef.nameId, 3, nullptr, Transform::Identity(), 0, nullptr,
        false));
    if (e) made.push_back(e);
    return e;
  }
  std::vector<f32> Masses(const SoftBodyEntity& e) {
    Vector<Vec4> positions;
    Vector<f32> masses;
    PhysicsObjectInterface::GetSoftBodyNodes(e.SoftBody(), positions, &masses);
    return std::vector<f32>(masses.begin(), masses.end());
  }
  WorldMaker maker;
  EntityDef clothDef;
  std::vector<SoftBodyEntity*> made;
};

TEST_F(SoftBodyEntityTest, AReadMeshBecomesWeldedParticlesAndPinsHoldExactlyTheListedOnes) {
  SoftBodyEntity* e = Cloth();
  ASSERT_NE(e, nullptr);
  e->m_pins.Assign("0, 3,12");
  ASSERT_TRUE(e->CreateFromMesh(kCorners, 6, kTriangles, 6));
  ASSERT_NE(e->SoftBody(), nullptr);
  EXPECT_EQ(e->Particles().Size(), 4u);
  EXPECT_EQ(e->TriangleIndices().Size(), 6u);
  EXPECT_EQ(Masses(*e), (std::vector<f32>{0, 1, 1, 0})) << "12 is past the particles";
  ASSERT_TRUE(e->SetAttribute(StringView("pins"), StringView("1")));
  EXPECT_EQ(Masses(*e), (std::vector<f32>{1, 0, 1, 1})) << "the old pins were let go first";
  ASSERT_TRUE(e->SetAttribute(StringView("pins"), StringView("")));
  EXPECT_EQ(Masses(*e), (std::vector<f32>{1, 1, 1, 1}));
  e->UpdateParticles(1.0f);
  EXPECT_EQ(e->Particles().Size(), 4u);
  EXPECT_EQ(e->Particles()[0].w, 0.0f);
}

TEST_F(SoftBodyEntityTest, WithoutTheRenderersReadBackNoSoftBodyIsMade) {
  SoftBodyEntity* e = Cloth();
  ASSERT_NE(e, nullptr);
  e->ReleasePhysics();
  e->InitPhysics();
  EXPECT_EQ(e->SoftBody(), nullptr);
  SoftBodyEntity::InstallMeshReader(&ReadSquare);
  e->InitPhysics();
  ASSERT_NE(e->SoftBody(), nullptr);
  EXPECT_EQ(e->Particles().Size(), 4u);
  const u32 bad[] = {0, 1, 9};  // an index past the corners: refused, nothing made
  SoftBodyEntity* broken = Cloth();
  ASSERT_NE(broken->SoftBody(), nullptr) << "made with the entity, through its physics creation";
  broken->ReleasePhysics();
  EXPECT_FALSE(broken->CreateFromMesh(kCorners, 6, bad, 3));
  EXPECT_EQ(broken->SoftBody(), nullptr);
}

}  // namespace soft_body_entity_test
}  // namespace Game_GameEntity_SoftBodyEntity_test
