/*
 * Checks how a map's scene files become two lists, entities needed at once and entities that may
 * wait, and how the waiting ones are then created over several updates. Each test writes small
 * scene files to a temporary folder, loads them through a mounted file system and compares the
 * names in the lists. A fake asset holder lets a test decide when the assets are ready, so each
 * state of the loader can be looked at. The loader must be reset between two loads. The last tests
 * cover the filter that drops entities by gameplay, environment and festival.
 */
#include "Game/GameEntity/SceneEntitiesLoader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../Core/FileSystem/TempDir.h"
#include "Core/CoreStartup.h"
#include "Core/FileSystem/FileSystem.h"
#include "Engine/Entity/EntityTestSupport.h"
#include "Game/GameEntity/LevelContentFilter.h"

// Test classes named as two of the always-immediate classes.
namespace Game_GameEntity_SceneEntitiesLoader_test {
class SpawnSpot : public EngineEntity {
 public:
  static ClassDescriptor s_class;
};
class TeamSpawnSpot : public SpawnSpot {
 public:
  static ClassDescriptor s_class;
};
DURN_RTTI_CLASS(SpawnSpot, EngineEntity);
DURN_RTTI_CLASS(TeamSpawnSpot, SpawnSpot);

namespace {
using namespace entitytest;

// Writes the bits of each float in hex, so positions reach the loader without rounding: 1, 2, 3
// becomes "3f800000 40000000 40400000". The tests at the very edge of the box need this.
std::string Hex(f32 x, f32 y, f32 z) {
  u32 b[3];
  const f32 v[3] = {x, y, z};
  std::memcpy(b, v, sizeof b);
  char text[64];
  std::snprintf(text, sizeof text, "%x %x %x", b[0], b[1], b[2]);
  return text;
}

std::string EntityXml(const char* def, const std::string& name, const std::string& pos, const char* extra = "") {
  // The counter is never set back, so each entity gets its own guid, even across scenes and tests
  // in one run.
  static int guid = 0;
  char g[64];
  std::snprintf(g, sizeof g, "5e3a1c20-0001-4d6b-9a41-%012d", ++guid);
  return "<Entity Def=\"" + std::string(def) + "\" Name=\"" + name + "\" Guid=\"" + g + "\" PosHex=\"" + pos + "\" " +
         extra + "/>";
}

// Stands in for the holder that loads assets. It keeps what it was asked and reports ready only
// when the test says so.
struct FakeHolder : SceneAssetHolder {
  void Add(const PreservedAssetSet& set, u32 a, u32 b, u32 c) override {
    added = set.models;
    args = {a, b, c};
  }
  bool IsReady(u32 flags) const override {
    askedFlags = flags;
    return ready;
  }
  std::vector<u32> added;
  std::vector<u32> args;
  // Mutable because IsReady is const and still has to note its argument.
  mutable u32 askedFlags = 0;
  bool ready = false;
};

// Each definition's model name goes into the set.
void PrecacheByName(PreservedAssetSet& set, const EntityDef& def, const XmlNode*) { set.AddModel(def.nameId); }

class SceneLoader : public EntityFixture {
 protected:
  void SetUp() override {
    EntityFixture::SetUp();
    CoreStartup();
    Rtti::RegisterClass(&TeamSpawnSpot::s_class);
    const char* names[] = {"plain", "networked", "spot", "teamspot"};
    const ClassDescriptor* classes[] = {&TestEntity::s_class, &TestEntity::s_class, &SpawnSpot::s_class,
                                        &TeamSpawnSpot::s_class};
    EntityDefEntry entries[4];
    for (u32 i = 0; i < 4; ++i) {
      entries[i].nameId = Name(names[i]);
      entries[i].classRecord = classes[i];
    }
    defs.AddDefinitions(entries, 4);
    // The table hands out its definitions as const, so the cast is needed to turn this one into a
    // network entity's definition after it was added.
    const_cast<EntityDef*>(defs.Find(Name("networked")))->networkKind = 1;
    // Written before the mount below, which needs the folder and its source list in place.
    dir.Put("data/datasources.txt", "* .\n");
    ASSERT_TRUE(FileSystem::Mount(StringView((dir / "data").c_str())));
    // Only the plain test class gets a handler, so the spawn spots add no model. The handler table
    // is shared between tests, and TearDown takes the entry out again.
    PrecacheHandlerTable::Register(TestEntity::s_class, &PrecacheByName);
  }
  void TearDown() override {
    PrecacheHandlerTable::Register(TestEntity::s_class, nullptr);
    // The loader lets go of its entries first. The world follows before the definitions, and Clear
    // must then succeed, which shows that nothing still holds one.
    loader.Reset();
    FileSystem::UnmountAll();
    world.Shutdown();  // the entities hold their definitions
    EXPECT_TRUE(defs.Clear());
    EntityFixture::TearDown();
  }
  void Scene(const std::string& entities, const char* file = "scene.mxml") {
    dir.Put(std::string("data/levels/maps/m/") + file, "<EntityContainer>" + entities + "</EntityContainer>");
  }
  // Gives the names in list order, so the comparisons check the order of the entries as well as
  // which ones are there.
  static std::vector<std::string> Names(const std::vector<SceneEntityEntry>& list) {
    std::vector<std::string> out;
    for (const SceneEntityEntry& e : list) out.emplace_back(e.element.GetAttribute("Name"));
    return out;
  }
  bool Load(const ScenePreloadBox* box, SceneLevelParams params = {}) {
    return loader.Load(StringView("levels/maps/m"), &defs, assets, params, box);
  }

  TempDir dir;
  EntityDefTable defs;
  SceneEntitiesLoader loader;
  PreservedAssetSet assets;
};

TEST_F(SceneLoader, ThePreloadBoxDecidesWhatWaits) {
  // The box runs from -10 to 10 on each axis. A point on its face counts as inside, while 10.001
  // is outside. WorkshopTable1 and the two spots lie far outside and are still immediate, the
  // first by its name and the others by their class.
  ScenePreloadBox box;
  box.minimum = Vec3(-10, -10, -10);
  box.maximum = Vec3(10, 10, 10);
  box.set = true;
  Scene(EntityXml("plain", "inside", Hex(1, 2, 3)) + EntityXml("plain", "onFace", Hex(10, -10, 0)) +
        EntityXml("plain", "outsideX", Hex(10.001f, 0, 0)) + EntityXml("plain", "WorkshopTable1", Hex(50, 0, 0)) +
        EntityXml("spot", "spot", Hex(50, 0, 0)) + EntityXml("teamspot", "teamspot", Hex(0, 0, 99)) +
        EntityXml("networked", "net", Hex(50, 0, 0)) + "<Entities/>");
  // Entries from this second file come after those of the main scene in the lists.
  Scene(EntityXml("plain", "generated", Hex(0, 0, -11)), "scene_generated.mxml");
  TestLog log;
  ASSERT_TRUE(Load(&box));
  EXPECT_EQ(Names(loader.ImmediateEntries()),
            (std::vector<std::string>{"inside", "onFace", "WorkshopTable1", "spot", "teamspot"}));
  EXPECT_EQ(Names(loader.DeferredEntries()), (std::vector<std::string>{"outsideX", "net", "generated"}));
  EXPECT_TRUE(log.Has(LOG_WARNING, "EntityContainer::LoadFromXmlNode: Unknown tag: '<Entities>.'"));
  // Only the immediate entities' classes were asked for their assets.
  EXPECT_EQ(assets.models, (std::vector<u32>{Name("plain")}));

  // On a networked level a network entity never waits.
  loader.Reset();
  SceneLevelParams networked;
  networked.networked = true;
  ASSERT_TRUE(Load(&box, networked));
  EXPECT_EQ(Names(loader.DeferredEntries()), (std::vector<std::string>{"outsideX", "generated"}));
  // Without a box everything is immediate.
  loader.Reset();
  ASSERT_TRUE(Load(nullptr));
  // Seven entities from the main scene and one from the generated file; the unknown tag adds none.
  EXPECT_EQ(loader.ImmediateEntries().size(), 8u);
  EXPECT_TRUE(loader.DeferredEntries().empty());
  // With nothing waiting, the loader is done at once and skips the deferred states.
  loader.FinishImmediate();
  EXPECT_EQ(loader.State(), SceneLoadState::Done);
}

// 40 deferred entries: their assets in one batch, then three updates of creation, the last block first.
TEST_F(SceneLoader, DeferredEntitiesComeInBlocksOfSixteenFromTheBack) {
  ScenePreloadBox box;
  box.set = true;  // a point at the origin: everything elsewhere waits
  std::string xml;
  for (int i = 0; i < 40; ++i) xml += EntityXml("plain", "e" + std::to_string(i), Hex(1, 0, 0));
  Scene(xml);
  ASSERT_TRUE(Load(&box));
  ASSERT_EQ(loader.DeferredEntries().size(), 40u);
  loader.FinishImmediate();
  EXPECT_EQ(loader.State(), SceneLoadState::DeferredPending);
  EXPECT_FALSE(loader.IsDone());

  FakeHolder holder;
  // The first update only passes the collected assets to the holder and creates nothing. The 40
  // entities share one definition, so the set holds a single model.
  EXPECT_EQ(loader.Update(&world.Container(), &holder), 0u);
  EXPECT_EQ(holder.args, (std::vector<u32>{2, 2, 0}));
  EXPECT_EQ(holder.added, (std::vector<u32>{Name("plain")}));
  EXPECT_EQ(loader.State(), SceneLoadState::DeferredLoadingAssets);
  loader.Update(&world.Container(), &holder);
  EXPECT_EQ(holder.askedFlags, 133u);
  EXPECT_EQ(loader.State(), SceneLoadState::DeferredLoadingAssets) << "the assets are not there yet";
  // The update that finds the assets ready only changes the state. Creation starts with the next
  // one, as the three blocks below add up to all 40 entities.
  holder.ready = true;
  loader.Update(&world.Container(), &holder);
  ASSERT_EQ(loader.State(), SceneLoadState::DeferredCreating);

  // The order of creation shows in the order of the handles' slots.
  std::vector<int> order;
  // The low 24 bits of the handle are the slot. A name that is not found gives -1, so an entity
  // that was not created would break the rising order.
  auto slot = [&](int i) {
    const EngineEntity* e = world.Container().FindFirstByName(StringView(("e" + std::to_string(i)).c_str()));
    return e ? static_cast<int>(e->Handle() & 0xFFFFFFu) : -1;
  };
  // Blocks are cut from the end of the list: 40 - 16 = 24 gives 24 to 39, then 8 to 23, and the
  // remaining eight come last. Within a block the order runs forward.
  const int blocks[][2] = {{24, 39}, {8, 23}, {0, 7}};
  for (const auto& b : blocks) {
    const u32 before = world.Container().LiveCount();
    EXPECT_EQ(loader.Update(&world.Container(), &holder), u32(b[1] - b[0] + 1));
    EXPECT_EQ(world.Container().LiveCount(), before + u32(b[1] - b[0] + 1));
    for (int i = b[0]; i <= b[1]; ++i) order.push_back(slot(i));
  }
  for (size_t k = 1; k < order.size(); ++k) EXPECT_LT(order[k - 1], order[k]) << k;
  EXPECT_EQ(loader.State(), SceneLoadState::Done);
  EXPECT_TRUE(loader.IsDone());
}

TEST_F(SceneLoader, MissingFilesUnknownDefinitionsAndForeignFolders) {
  TestLog log;
  // A map without a scene file is reported as an error but still loads as an empty one. A missing
  // generated file is not even reported.
  EXPECT_TRUE(Load(nullptr)) << "no scene at all";
  EXPECT_TRUE(log.Has(LOG_ERROR, "SceneEntitiesLoader: no 'scene.mxml' for map 'levels/maps/m'."));
  EXPECT_EQ(log.Count(LOG_ERROR, "scene_generated.mxml"), 0);
  EXPECT_TRUE(loader.ImmediateEntries().empty());

  loader.Reset();
  Scene(EntityXml("nosuch", "a", Hex(0, 0, 0)) + EntityXml("plain", "b", Hex(0, 0, 0)) +
        EntityXml("nosuch", "c", Hex(0, 0, 0)));
  // An unknown definition makes the load return false, yet the entities around it are kept. Each
  // such entity is reported, not just the first.
  EXPECT_FALSE(Load(nullptr));
  EXPECT_EQ(log.Count(LOG_ERROR, "EntityContainer::ReadEntity: Unknown EntityDef: 'nosuch'"), 2);
  EXPECT_EQ(Names(loader.ImmediateEntries()), (std::vector<std::string>{"b"}));

  loader.Reset();
  // The path begins in the right folder, but a ".." in it is enough to refuse it before any entry
  // is made.
  EXPECT_FALSE(loader.Load(StringView("levels/maps/../../secret"), &defs, assets, SceneLevelParams{}, nullptr));
  EXPECT_TRUE(log.Has(LOG_ERROR, "leaves the maps with '..'"));
  EXPECT_TRUE(loader.ImmediateEntries().empty());
  loader.Reset();
  // A second load without a reset ends the process. The statement runs in a child process, so this
  // test's own loader stays as it was.
  EXPECT_DEATH(
      {
        Load(nullptr);
        Load(nullptr);
      },
      "");
}

TEST_F(SceneLoader, TheHangarElementGivesTheBox) {
  // No box is passed in, so it must come from the named element: around x = 100 with a scale of 5,
  // 104 is inside and 0 is outside.
  Scene(EntityXml("plain", "HangarLoadOptimizer", Hex(100, 0, 0), ("ScaleHex=\"" + Hex(5, 5, 5) + "\"").c_str()) +
        EntityXml("plain", "near", Hex(104, 0, 0)) + EntityXml("plain", "far", Hex(0, 0, 0)));
  ASSERT_TRUE(loader.Load(StringView("levels/maps/m"), &defs, assets, SceneLevelParams{}, nullptr, true));
  EXPECT_EQ(Names(loader.DeferredEntries()), (std::vector<std::string>{"far"}));
}

// The level's gameplay, environment and festivals select what is loaded.
TEST_F(SceneLoader, TheContentFilterDropsForeignEntities) {
  // One entity for each case: no list, a list with the level's gameplay, a list without it, and a
  // festival that is not on. The last two are dropped altogether, not deferred, as there is no box
  // here.
  Scene(EntityXml("plain", "any", Hex(0, 0, 0)) + EntityXml("plain", "pvp", Hex(0, 0, 0), "GameplaysList=\"pvp;ctf\"") +
        EntityXml("plain", "other", Hex(0, 0, 0), "GameplaysList=\"Domination\"") +
        EntityXml("plain", "halloween", Hex(0, 0, 0), "FestivalsList=\"Halloween\""));
  SceneLevelParams params;
  params.gameplay = StringView("pvp");
  ASSERT_TRUE(Load(nullptr, params));
  EXPECT_EQ(Names(loader.ImmediateEntries()), (std::vector<std::string>{"any", "pvp"}));
}

TEST(LevelContentFilter, ListsAdmitTheLoadsContent) {
  const u32 festivals[] = {2, 1};
  const LevelContentFilter withFestivals = LevelContentFilter::Build(StringView(""), 7, festivals, 2);
  EXPECT_EQ(withFestivals.FestivalNames(), (std::vector<std::string>{"Halloween", "NewYear"}));
  const LevelContentFilter plain = LevelContentFilter::Build(StringView("pvp"), 7, nullptr, 0);
  // Without a festival the filter uses the name "Empty", so a list can ask for ordinary days by
  // naming it.
  EXPECT_EQ(plain.FestivalNames(), (std::vector<std::string>{"Empty"}));

  struct Case {
    const char* xml;
    bool plain;          // gameplay pvp, environment 7, no festival
    bool withFestivals;  // any gameplay, environment 7, Halloween and NewYear
  };
  // A list that is absent admits everything, while a gameplay list that is present but empty
  // refuses a load with a gameplay. Spaces are kept, so "3; 7" holds " 7" and does not match 7,
  // but the empty token in "3;;7" does no harm. Quotes protect a semicolon: "'p;v';pvp" is "p;v"
  // and "pvp". A load without a gameplay passes every gameplay list, and a child element counts
  // like the attribute.
  const Case cases[] = {
      {"<E/>", true, true},
      {"<E GameplaysList=\"pvp;ctf\"/>", true, true},
      {"<E GameplaysList=\"Domination\"/>", false, true},
      {"<E GameplaysList=\"\"/>", false, true},
      {"<E GameplaysList=\"'p;v';pvp\"/>", true, true},
      {"<E EnvironmentsList=\"3; 7\"/>", false, false},
      {"<E EnvironmentsList=\"3;;7\"/>", true, true},
      {"<E FestivalsList=\"Halloween\"/>", false, true},
      {"<E FestivalsList=\"Empty;Halloween\"/>", true, true},
      {"<E><GameplaysList>ctf</GameplaysList></E>", false, true},
      {"<E><FestivalsList>NewYear</FestivalsList></E>", false, true},
  };
  for (const Case& c : cases) {
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadBuffer(c.xml, std::strlen(c.xml))) << c.xml;
    const XmlNode e = doc.Child("E");
    EXPECT_EQ(plain.Accepts(e), c.plain) << c.xml;
    EXPECT_EQ(withFestivals.Accepts(e), c.withFestivals) << c.xml;
  }
}

TEST(LevelContentFilter, GameplayListsAreReadWithinTheirLimits) {
  std::string many;
  // Seventy tokens, g0 to g69, of which the first 64 are kept and the rest are dropped without an
  // error.
  for (int i = 0; i < 70; ++i) many += "g" + std::to_string(i) + ";";
  const std::vector<std::string> tokens = SplitFilterTokens(StringView(many.c_str()));
  ASSERT_EQ(tokens.size(), 64u);
  EXPECT_EQ(tokens.back(), "g63");
  std::string longText(600, 'a');
  // The separator at index 300 ends the first token. The second starts at 301 and is cut at 512,
  // which leaves 512 - 301 = 211 characters.
  longText[300] = ';';
  const std::vector<std::string> cut = SplitFilterTokens(StringView(longText.c_str()));
  ASSERT_EQ(cut.size(), 2u);
  EXPECT_EQ(cut[1].size(), 211u) << "the first 512 characters only";
  // Empty tokens vanish, quotes are removed and keep their semicolon, and a quote that is never
  // closed runs to the end of the text.
  EXPECT_EQ(SplitFilterTokens(StringView(";;a;;\"b;c\";'d"), 0, 0), (std::vector<std::string>{"a", "b;c", "d"}));
}
}  // namespace
}  // namespace Game_GameEntity_SceneEntitiesLoader_test
