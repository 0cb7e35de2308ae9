// The landscape entity: the size and noise attributes it reads (a size outside what a landscape can
// be is refused with an ERROR), the landscape object and scene item it makes, its collision built at
// the entity's place, its tiles let go with the physics, and nothing left once it is gone.
#include "Game/GameEntity/LandscapeEntity.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../Core/Utils/Misc/TestLog.h"
#include "AnimatedFixture.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Renderer/LandscapeInstanceContainer.h"
#include "Engine/Renderer/Scene.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/GameEntity/GameEntityClasses.h"

namespace Game_GameEntity_LandscapeEntity_test {
namespace landscape_entity_test {

// The landscape's piece as the scene list makes it: it keeps what the entity's record said.
LandscapeCreateRecord g_lastRecord;
// Counts the pieces made; SetUp resets it, so each test starts from zero.
int g_made = 0;
class Piece final : public LandscapeInstance {
 public:
  void LocalBounds(Vec4& min, Vec4& max) const override {
    min = Vec4(-1, -1, -1, 0);
    max = Vec4(1, 1, 1, 0);
  }
  const Vec4* Transform() const override { return rows; }
  void Update(void*) override {}
  void ApplyA(const Vec4&) override {}
  void ApplyB(const Vec4&) override {}
  void Render(u32) override {}
  void RefreshParts() override {}
  void DrawDebug(SceneDebugPanel&) override {}
  Vec4 rows[4] = {Vec4(1, 0, 0, 0), Vec4(0, 1, 0, 0), Vec4(0, 0, 1, 0), Vec4(0, 0, 0, 1)};
};
LandscapeInstance* MakePiece(Scene*, const LandscapeInstanceDesc& desc) {
  // The record is copied, so a test can still read it after the spawn that passed it has returned.
  g_lastRecord = *static_cast<const LandscapeCreateRecord*>(desc.data);
  ++g_made;
  return new Piece();
}

class LandscapeEntityTest : public animtest::GameWorldFixture {
 protected:
  void SetUp() override {
    GameWorldFixture::SetUp();
    RegisterGameEntityClasses();
    world.SetScene(&scene);
    LandscapeInstanceContainer::SetMaker(&MakePiece);
    g_made = 0;
    def.classRecord = &LandscapeEntity::s_class;
    def.nameId = NameTable::Intern(StringView("terrain"));
  }
  // The world goes down first, while the scene it points to still exists: the scene is a member of
  // this derived fixture and would be destroyed before the base's members. The list's removals
  // then run before the maker is cleared.
  void TearDown() override {
    GameWorldFixture::TearDown();
    scene.LandscapeInstances().RunRemovals();
    LandscapeInstanceContainer::SetMaker(nullptr);
  }
  // Wraps the attributes in a single element and spawns an entity from it. The parsed document is
  // kept in docs so that it outlives the node given to the entity. Text that does not parse gives
  // null, and a guidSeed of 0 gives an entity without a GUID.
  LandscapeEntity* Spawn(const char* attributes, u8 guidSeed = 7) {
    const std::string text = std::string("<e ") + attributes + "/>";
    docs.emplace_back(std::make_unique<XmlDocument>());
    if (!docs.back()->LoadBuffer(text.c_str(), text.size())) return nullptr;
    XmlNode node = docs.back()->DocumentElement();
    return Make<LandscapeEntity>(world, def, "terrain", &node, kNoNetworkId, guidSeed);
  }
  Scene scene{StringView("landscape"), {}};
  EntityDef def;
  std::vector<std::unique_ptr<XmlDocument>> docs;
};

TEST_F(LandscapeEntityTest, SizeAndNoiseComeFromTheLevelElementAndABadSizeKeepsTheSmallest) {
  // The full width is 64 x 2^dims, so dims 4 gives 1024 and a half of 512. A size of 0 is raised
  // to 1 without an error, while a refused size also ends at 1 but is logged. A tiling above zero
  // is inverted, 4 to 0.25; zero or less gives 1.
  struct Row {
    const char* attributes;
    i32 dims;
    f32 half;  // half the landscape's width, local x and z
    f32 tilingInverse;
    bool error;
  } rows[] = {
      {"", 1, 64.0f, 1.0f, false},
      {"Log2DimsInNodes='0' SplatMapNoiseTiling='4'", 1, 64.0f, 0.25f, false},
      {"Log2DimsInNodes='4' SplatMapNoiseTiling='0'", 4, 512.0f, 1.0f, false},
      {"Log2DimsInNodes='10' SplatMapNoiseTiling='-2'", 10, 32768.0f, 1.0f, false},
      // 64 x 2^40 units, or a shift past the integer's width: refused.
      {"Log2DimsInNodes='40'", 1, 64.0f, 1.0f, true},
      {"Log2DimsInNodes='-1'", 1, 64.0f, 1.0f, true},
      {"Log2DimsInNodes='4x'", 1, 64.0f, 1.0f, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.attributes);
    // A new log for each row, so an error from an earlier row cannot count for a later one.
    TestLog log;
    LandscapeEntity* e = Spawn(r.attributes);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Log2DimsInNodes(), r.dims);
    EXPECT_EQ(e->m_localBoundsMin, Vec3(-r.half, -1.0f, -r.half));
    EXPECT_EQ(e->m_localBoundsMax, Vec3(r.half, 1.0f, r.half));
    EXPECT_EQ(e->NoiseTilingInverse(), r.tilingInverse);
    // Checked in both directions: the accepted rows must not log this error either.
    EXPECT_EQ(log.Has(LOG_ERROR, "Log2DimsInNodes"), r.error);
    ASSERT_NE(e->Landscape(), nullptr);
    EXPECT_EQ(g_lastRecord.log2DimsInNodes, r.dims);
  }
}

TEST_F(LandscapeEntityTest, TheLandscapeLivesPlacedAtTheEntityAndLeavesWithIt) {
  // The count covers every live landscape object, so the test compares with the number before the
  // spawn and not with zero.
  const u32 before = LandscapeObject::LiveCount();
  LandscapeEntity* e = Spawn("SplatMapNoiseAmplitude='0.5' SplatMapNoiseTiling='2'", 9);
  ASSERT_NE(e, nullptr);
  LandscapeObject* land = e->Landscape();
  ASSERT_NE(land, nullptr);
  EXPECT_EQ(LandscapeObject::LiveCount(), before + 1);
  EXPECT_EQ(LandscapeObject::First(), land) << "the newest first";
  EXPECT_EQ(land->Owner(), e);
  // The scene item is the landscape list's and was made from the entity's record.
  ASSERT_TRUE(scene.IsItemHandleValid(e->m_sceneItem));
  EXPECT_EQ(SceneItemKind(e->m_sceneItem), u32(SCENE_KIND_LANDSCAPE));
  EXPECT_EQ(g_made, 1);
  EXPECT_EQ(g_lastRecord.kind, 3u);
  EXPECT_EQ(g_lastRecord.guid, e->m_guid);
  // The amplitude arrives as written, while the tiling of 2 arrives as its inverse.
  EXPECT_EQ(g_lastRecord.noiseAmplitude, 0.5f);
  EXPECT_EQ(g_lastRecord.noiseTilingInverse, 0.5f);
  EXPECT_EQ(g_lastRecord.noiseTexture, nullptr) << "no texture named";

  // The physics is let go first, so the move below reaches a landscape that has no collision yet.
  // Its position must follow all the same, since InitPhysics then builds at that place.
  e->ReleasePhysics();
  EXPECT_FALSE(land->IsInitialised());
  Transform at = Transform::Identity();
  at.position = Vec3(100, 2, -50);
  ASSERT_TRUE(e->MoveTransform(at));
  EXPECT_EQ(land->Position(), Vec3(100, 2, -50)) << "the landscape follows a move";
  e->InitPhysics();
  EXPECT_TRUE(land->IsInitialised());
  EXPECT_EQ(land->State(), 3u);
  EXPECT_EQ(land->SceneItem(), e->m_sceneItem);
  e->InitPhysics();  // a second build changes nothing
  EXPECT_TRUE(land->IsInitialised());
  {
    TestLog log;
    at.position = Vec3(5, 0, 5);
    // SetTransform on a built landscape is the jump case, unlike the MoveTransform above made
    // without physics. It still returns true and the new place is taken.
    ASSERT_TRUE(e->SetTransform(at));
    EXPECT_TRUE(log.Has(LOG_ERROR, "jump"));
    EXPECT_EQ(land->Position(), Vec3(5, 0, 5)) << "a jump is logged, the landscape still follows";
  }
  e->ReleasePhysics();
  EXPECT_FALSE(land->IsInitialised());
  EXPECT_EQ(land->Rotation().w, 1.0f);

  // Remove is followed by the sweep of pending deletes before the count is read, because the
  // landscape object has to be gone together with its entity.
  e->Remove();
  world.Container().SweepPendingDeletes();
  EXPECT_EQ(LandscapeObject::LiveCount(), before);
}

TEST_F(LandscapeEntityTest, AnEntityWithoutGuidGetsNoLandscape) {
  TestLog log;
  // Seed 0 leaves the entity without a GUID. The entity itself is still made, but the maker is not
  // called, so g_made stays 0.
  LandscapeEntity* e = Spawn("Log2DimsInNodes='2'", 0);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Landscape(), nullptr);
  EXPECT_TRUE(log.Has(LOG_ERROR, "GUID"));
  EXPECT_EQ(g_made, 0);
  e->InitPhysics();  // nothing to build, nothing traps
}

TEST_F(LandscapeEntityTest, ThePrecacheTakesANamedNoiseTextureOnly) {
  XmlDocument doc;
  // Three elements for the three cases: a named texture, an empty name and no attribute at all.
  // They give the counts 1, 0 and 0.
  const char text[] = "<l><e SplatMapNoiseTexture='textures/noise'/><e SplatMapNoiseTexture=''/><e/></l>";
  ASSERT_TRUE(doc.LoadBuffer(text, sizeof(text) - 1));
  XmlNode node = doc.DocumentElement().FirstChild();
  std::vector<size_t> counts;
  for (; !node.IsNull(); node = node.NextSibling()) {
    // A fresh set for each element keeps the first one's texture out of the later counts.
    PreservedAssetSet set;
    // The handler is found through the definition's class record and works from the element alone,
    // without an entity being spawned.
    ASSERT_TRUE(PrecacheHandlerTable::Precache(set, def, &node));
    counts.push_back(set.textures.size());
    if (!set.textures.empty()) {
      EXPECT_EQ(set.textures[0].name, NameTable::Intern(StringView("textures/noise")));
    }
  }
  EXPECT_EQ(counts, (std::vector<size_t>{1, 0, 0}));
}

}  // namespace landscape_entity_test
}  // namespace Game_GameEntity_LandscapeEntity_test
