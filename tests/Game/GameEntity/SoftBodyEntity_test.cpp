// The soft-body entity over a real physics world: a read mesh becomes welded particles and a soft body,
// "pins" holds exactly the listed particles (a change frees the old ones first, an index past the
// particles is ignored), and without the renderer's read-back no soft body is made.
#include <gtest/gtest.h>

#include <vector>

#include "../Entity/PhysicsWorldFixture.h"
#include "Engine/Physics/PhysicsObjectInterface.h"
#include "Game/Entity/FakePhysics.h"
#include "Engine/Renderer/RenderModel.h"
#include "Game/GameEntity/GameEntityClasses.h"
#include "Game/GameEntity/SoftBodyMesh.h"
#include "Rend/GpuBuffer.h"
#include "Rend/VertexLayout.h"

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


// A mesh of the model as the GPU holds it: positions after a normal in stream 1, 32-bit indices.
struct GpuSquare {
  GpuBuffer vertices, indices;
  RenderMesh mesh;
  GpuSquare() {
    for (const Vec4& c : kCorners) {
      const f32 v[6] = {0.0f, 1.0f, 0.0f, c.x, c.y, c.z};  // normal, then position
      const u8* b = reinterpret_cast<const u8*>(v);
      for (u32 i = 0; i < sizeof v; ++i) vertices.bytes.PushBack(b[i]);
    }
    for (u32 i : kTriangles) {
      const u8* b = reinterpret_cast<const u8*>(&i);
      for (u32 k = 0; k < 4; ++k) indices.bytes.PushBack(b[k]);
    }
    mesh.streamMask = 1u << 1;
    mesh.strides[1] = 24;
    mesh.streams[1] = &vertices;
    mesh.elements.PushBack(RenderMeshElement{1, VERTEX_SEMANTIC_NORMAL, 3, 12});
    mesh.elements.PushBack(RenderMeshElement{1, VERTEX_SEMANTIC_POSITION, 3, 12});
    mesh.vertexCount = 6;
    mesh.indexFormat = 1;
    mesh.indexCount = 6;
    mesh.indices = &indices;
  }
};

// The read-back finds the position element's stream and offset, copies on the rendering thread's
// context (one submit, waited for), decodes and releases its buffers whatever happens; a mesh whose
// records claim more than its buffers hold, or formats the decoders do not know, give nothing.
TEST_F(SoftBodyEntityTest, TheModelsTriangleListIsReadBackFromTheGpu) {
  struct Row {
    const char* what;
    void (*spoil)(RenderMesh&);
    bool ok;
  } rows[] = {
      {"as built", [](RenderMesh&) {}, true},
      {"no position element", [](RenderMesh& m) { m.elements[1].usage = VERTEX_SEMANTIC_TEXCOORD; }, false},
      {"stream not in the mask", [](RenderMesh& m) { m.streamMask = 1; }, false},
      {"unknown vertex format", [](RenderMesh& m) { m.elements[1].format = 2; }, false},
      {"unknown index format", [](RenderMesh& m) { m.indexFormat = 2; }, false},
      {"more vertices than the buffer", [](RenderMesh& m) { m.vertexCount = 7; }, false},
      {"more indices than the buffer", [](RenderMesh& m) { m.indexCount = 9; }, false},
      {"position past the stride", [](RenderMesh& m) { m.strides[1] = 16; m.vertexCount = 9; }, false},
  };
  for (const Row& r : rows) {
    GpuSquare square;
    r.spoil(square.mesh);
    const u32 live = GpuCommands::LiveReadBackBuffers();
    Vector<Vec4> positions;
    Vector<u32> indices;
    EXPECT_EQ(ExtractTriangleMesh(square.mesh, positions, indices), r.ok) << r.what;
    EXPECT_EQ(GpuCommands::LiveReadBackBuffers(), live) << r.what;
    if (!r.ok) {
      EXPECT_TRUE(positions.Empty() && indices.Empty()) << r.what;
      continue;
    }
    ASSERT_EQ(positions.Size(), 6u);
    for (u32 i = 0; i < 6; ++i) {
      EXPECT_EQ(positions[i].x, kCorners[i].x);
      EXPECT_EQ(positions[i].z, kCorners[i].z);
      EXPECT_EQ(positions[i].w, 1.0f) << "three components: w is 1";
    }
    EXPECT_EQ(std::vector<u32>(indices.begin(), indices.end()), std::vector<u32>(std::begin(kTriangles), std::end(kTriangles)));
    EXPECT_EQ(square.vertices.state, u32(GPU_STATE_VERTEX_AND_INDEX)) << "the source is put back in its state";
  }

  // The entity's own creation reads its model's first triangle list.
  GpuSquare square;
  RenderModel model;
  RenderMesh lines;
  lines.primitiveType = 2;
  model.meshes.PushBack(lines);
  model.meshes.PushBack(square.mesh);
  SoftBodyEntity* e = Cloth();
  ASSERT_NE(e, nullptr);
  e->ReleasePhysics();
  Vector<Vec4> positions;
  Vector<u32> indices;
  EXPECT_FALSE(SoftBodyEntity::ReadModelMesh(*e, positions, indices)) << "no model yet";
  e->SetRenderModel(&model, 0, false);
  const u32 submits = GpuCommands::SubmitCount();
  e->InitPhysics();
  ASSERT_NE(e->SoftBody(), nullptr);
  EXPECT_EQ(GpuCommands::SubmitCount(), submits + 1);
  EXPECT_EQ(e->Particles().Size(), 4u) << "welded";
  e->ReleasePhysics();
  e->SetRenderModel(nullptr, 0, false);
}

TEST(NVBlastTestEntity, InstancesShareOneContextThatTheLastOneFrees) {
  EXPECT_FALSE(NVBlastTestEntity::HasContext());
  {
    NVBlastTestEntity a;
    EXPECT_EQ(NVBlastTestEntity::ContextReferences(), 1u);
    {
      NVBlastTestEntity b;
      EXPECT_EQ(NVBlastTestEntity::ContextReferences(), 2u);
    }
    EXPECT_EQ(NVBlastTestEntity::ContextReferences(), 1u);
    EXPECT_TRUE(NVBlastTestEntity::HasContext());
  }
  EXPECT_FALSE(NVBlastTestEntity::HasContext());
}

}  // namespace soft_body_entity_test
}  // namespace Game_GameEntity_SoftBodyEntity_test
