// What a level change keeps of the hangar's assets, what the map loader lets go once a level has
// settled, and the global precache the game start waits for.
#include "Game/App/LevelAssets.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "../../Engine/Entity/EntitySceneSupport.h"
#include "../../Engine/Renderer/FakeTextures.h"
#include "Core/Containers/NameTable.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Renderer/EnvSettings.h"
#include "Engine/Renderer/Scene.h"
#include "Game/App/LevelPreserveKey.h"
#include "Game/App/LoadingScreen.h"
#include "Game/Config/GameModuleVariables.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/WorldEntities/Services/GameServicesLocator.h"
#include "Game/WorldEntities/Services/HangarService.h"
#include "GameShared/FakeGameDefinitions.h"
#include "HangarTestSupport.h"
#include "LevelTestSupport.h"

namespace Game_App_LevelAssets_test {
namespace {
struct FakeShared final : SharedAsset {
  bool loaded = true;
  bool IsLoaded() const override { return loaded; }
};

u32 Name(const char* text) { return NameTable::Intern(StringView(text)); }

// The garage of HangarTestSupport.h. The night map's scene places nothing; "garage_deferred" (a third map
// some tests add, for preset 4) places one entity that comes after the level start (outside the
// hangar's preload box), so that the level has not settled before the first update. "battle" is no
// hangar level.
class LevelAssets : public DataFolderTest {
 protected:
  void SetUp() override {
    if (!CmdSystem::IsInitialized()) CmdSystem::Init();  // the variables' defaults
    DataFolderTest::SetUp();
    GameServicesLocator::ResetForTest();
    ASSERT_TRUE(GameServicesLocator::Register(0, GameServicesLocator::kHangarServiceId, &m_hangars));
    AddGarage(m_defs, m_hangars);
    m_entry.classRecord = &EngineEntity::s_class;
    m_entry.nameId = Name("level_assets_prop");
    m_table.AddDefinitions(&m_entry, 1);
    m_tableBefore = EntityDefTable::Get();
    EntityDefTable::Install(&m_table);
    Put("levels/maps/garage_night/scene.mxml", "<EntityContainer/>");
    Put("levels/maps/garage_deferred/scene.mxml",
        "<EntityContainer>"
        "<Entity Def=\"level_assets_prop\" Name=\"HangarLoadOptimizer\" PosHex=\"0 0 0\" "
        "Guid=\"5d0c2a71-0001-4e6b-9a3c-1f2e3d4c5b01\"/>"
        "<Entity Def=\"level_assets_prop\" Name=\"far\" PosHex=\"42c80000 0 0\" "
        "Guid=\"5d0c2a71-0002-4e6b-9a3c-1f2e3d4c5b02\"/>"
        "</EntityContainer>");
    Put("levels/maps/battle/scene.mxml", "<EntityContainer/>");
    m_models.Add("models/hangar", 0, 0);
    m_models.Add("models/hangar_extra", 0, 0);
    m_models.Add("models/battle", 0, 0);
    ASSERT_TRUE(GameLogic::Init());
  }
  void TearDown() override {
    GameLogic::SetLevelActive(false);
    GameLogic::Shutdown();
    EntityDefTable::Install(m_tableBefore);
    GameServicesLocator::ResetForTest();
    Game_PreserveHangarAssets.SetInt(1);
    Game_HoldAssetRefAfterLevelLoad.SetInt(1);
    DataFolderTest::TearDown();
  }

  static LevelLoadRequest Request(const char* map, std::initializer_list<u32> festivals, bool hangar = true) {
    LevelLoadRequest r;
    r.mapPath = map;
    r.extra.SetBool("is_hangar", hangar);
    r.festivals = festivals;
    r.envSettingPreset = 2;
    return r;
  }
  // A level change as the level road makes it: the preservation first, then the reset and the load,
  // whose map loader requests `models`.
  void Change(const LevelLoadRequest& next, std::initializer_list<const char*> models) {
    GameLogic::PreserveLevelAssets(next);
    Enter(next, models);
  }
  void Enter(const LevelLoadRequest& next, std::initializer_list<const char*> models) {
    GameLogic::SetLevelActive(false);
    ASSERT_TRUE(GameLogic::ResetLevel(false));
    ASSERT_TRUE(GameLogic::LoadLevel(next));
    PreservedAssetSet set;
    for (const char* m : models) set.AddModel(Name(m));
    GameLogic::RequestMapLoaderAssets(set);
    GameLogic::SetLevelActive(true);
  }
  RenderModel* Model(const char* name) { return m_models.models[Name(name)].get(); }
  int Refs(const char* name) { return m_models.refs[Model(name)]; }
  // The models the preserved set holds, by name, and whether each may be released.
  std::string Preserved() {
    std::string out;
    for (const LevelAssetSet::Entry& e : GameLogic::PreservedLevel().Entries())
      out += std::string(NameTable::GetText(e.model->name)) + (e.releasable ? "(releasable) " : "(kept) ");
    return out;
  }

  entitytest::FakeModelManager m_models;
  FakeHangars m_hangars;
  settingstest::FakeGameDefinitions m_defs;
  EntityDefEntry m_entry;
  EntityDefTable m_table;
  EntityDefTable* m_tableBefore = nullptr;
};
}  // namespace

// Hangar → battle → the same hangar: leaving the settled hangar keeps its assets under its key and
// marks them releasable for the battle; coming back with the same festivals and variant keeps them,
// without filling the set again from the battle.
TEST_F(LevelAssets, TheSameHangarAfterABattleKeepsItsAssets) {
  const LevelLoadRequest hangar = Request("levels/maps/garage_night", {3});
  Enter(hangar, {"models/hangar"});
  ASSERT_TRUE(GameLogic::LevelSettled());
  auto shared = std::make_shared<FakeShared>();
  GameLogic::MapLoaderAssetsOf().shared.PushBack(shared);

  Change(Request("levels/maps/battle", {}, false), {"models/battle"});
  const LevelAssetSet& set = GameLogic::PreservedLevel();
  EXPECT_EQ(set.Label(), SharedString("PreservedLevel"));
  EXPECT_EQ(Preserved(), "models/hangar(releasable) ");
  ASSERT_TRUE(set.HasKey());
  EXPECT_EQ(set.Key(), ComputeLevelPreserveKey(hangar).hash);
  ASSERT_EQ(set.Shared().Size(), 1u);
  EXPECT_TRUE(shared->Releasable());
  EXPECT_EQ(Refs("models/hangar"), 1) << "the map loader let its reference go with the reset; the set holds one";

  Change(hangar, {"models/hangar"});
  EXPECT_EQ(Preserved(), "models/hangar(kept) ");
  EXPECT_FALSE(shared->Releasable());
  EXPECT_EQ(set.Key(), ComputeLevelPreserveKey(hangar).hash);

  GameLogic::Shutdown();
  EXPECT_TRUE(GameLogic::PreservedLevel().Empty()) << "the shutdown empties the set";
  EXPECT_EQ(Refs("models/hangar"), 0);
  EXPECT_EQ(Refs("models/battle"), 0);
}

// Another festival list is another key: entering is told nothing may be kept, and leaving fills the set
// again with the new key. Shared objects still loading are not taken.
TEST_F(LevelAssets, AnotherFestivalListRefillsTheSet) {
  const LevelLoadRequest first = Request("levels/maps/garage_night", {3});
  const LevelLoadRequest festive = Request("levels/maps/garage_night", {3, 7});
  ASSERT_NE(ComputeLevelPreserveKey(first).hash, ComputeLevelPreserveKey(festive).hash);
  Enter(first, {"models/hangar"});
  Change(festive, {"models/hangar", "models/hangar_extra"});
  EXPECT_EQ(Preserved(), "models/hangar(releasable) ");
  auto loading = std::make_shared<FakeShared>();
  loading->loaded = false;
  GameLogic::MapLoaderAssetsOf().shared.PushBack(loading);

  Change(Request("levels/maps/battle", {}, false), {});
  EXPECT_EQ(Preserved(), "models/hangar(releasable) models/hangar_extra(releasable) ");
  EXPECT_EQ(GameLogic::PreservedLevel().Key(), ComputeLevelPreserveKey(festive).hash);
  EXPECT_TRUE(GameLogic::PreservedLevel().Shared().Empty()) << "still loading";
}

// A hangar left before it settled stores no key: entering the same hangar again may not keep the set,
// and the next exit, settled now, fills it again from what that level holds.
TEST_F(LevelAssets, AHangarLeftBeforeItSettledIsFilledAgainOnTheNextExit) {
  m_defs.hangars[0].maps.PushBack(HangarMapDef{SharedString("garage_deferred"), 4});
  m_hangars.variant = 4;
  LevelLoadRequest hangar = Request("levels/maps/garage_deferred", {});
  hangar.envSettingPreset = 4;
  hangar.useHangarLoadOptimizer = true;
  Enter(hangar, {"models/hangar"});
  ASSERT_FALSE(GameLogic::LevelSettled()) << "one entity comes after the start";

  Change(hangar, {"models/hangar_extra"});
  EXPECT_EQ(Preserved(), "models/hangar(releasable) ");
  EXPECT_FALSE(GameLogic::PreservedLevel().HasKey());

  for (int i = 0; i < 8 && !GameLogic::LevelSettled(); ++i) GameLogic::Update(1.0f / 60.0f);
  ASSERT_TRUE(GameLogic::LevelSettled());
  Change(Request("levels/maps/battle", {}, false), {});
  EXPECT_EQ(Preserved(), "models/hangar_extra(releasable) ") << "filled again from the level just left";
  EXPECT_TRUE(GameLogic::PreservedLevel().HasKey());
}

// Leaving a level that is not the current hangar's map leaves the set as it is; no hangar service
// makes every key invalid, so nothing may be kept.
TEST_F(LevelAssets, ALevelWithoutAValidKeyLeavesTheSetAlone) {
  const LevelLoadRequest hangar = Request("levels/maps/garage_night", {});
  Enter(hangar, {"models/hangar"});
  Change(Request("levels/maps/battle", {}, false), {"models/battle"});
  Change(hangar, {});
  EXPECT_EQ(Preserved(), "models/hangar(kept) ");

  GameServicesLocator::ResetForTest();
  Change(Request("levels/maps/battle", {}, false), {});
  Change(hangar, {});
  EXPECT_EQ(Preserved(), "models/hangar(releasable) ") << "without the hangar service nothing is kept";
}

// `Game.PreserveHangarAssets` 0 empties the set at every level change instead of filling it.
TEST_F(LevelAssets, WithoutHangarPreservationTheSetStaysEmpty) {
  const LevelLoadRequest hangar = Request("levels/maps/garage_night", {});
  Enter(hangar, {"models/hangar"});
  Change(Request("levels/maps/battle", {}, false), {});
  ASSERT_FALSE(GameLogic::PreservedLevel().Empty());
  Game_PreserveHangarAssets.SetInt(0);
  for (const LevelLoadRequest& next : {hangar, Request("levels/maps/battle", {}, false), hangar}) {
    Change(next, {"models/hangar"});
    EXPECT_TRUE(GameLogic::PreservedLevel().Empty());
    EXPECT_FALSE(GameLogic::PreservedLevel().HasKey());
  }
  EXPECT_EQ(Refs("models/hangar"), 1) << "only the map loader's request";
}

// `Game.HoldAssetRefAfterLevelLoad`: non-zero keeps the map loader's references once the level has
// settled; 0 drops both groups as the level settles in the update (and at the level start when it had
// settled before).
TEST_F(LevelAssets, TheMapLoaderDropsItsReferencesWhenTheLevelSettlesUnlessHeld) {
  m_defs.hangars[0].maps.PushBack(HangarMapDef{SharedString("garage_deferred"), 4});
  LevelLoadRequest deferred = Request("levels/maps/garage_deferred", {});
  deferred.useHangarLoadOptimizer = true;
  const struct {
    int hold;
    int refsAfter;
  } table[] = {{1, 1}, {0, 0}};
  for (const auto& t : table) {
    Game_HoldAssetRefAfterLevelLoad.SetInt(t.hold);
    Enter(deferred, {"models/hangar"});
    GameLogic::MapLoaderAssetGroup(1).shared.PushBack(std::make_shared<FakeShared>());
    ASSERT_FALSE(GameLogic::LevelSettled());
    GameLogic::Update(1.0f / 60.0f);
    EXPECT_EQ(Refs("models/hangar"), 1) << "hold " << t.hold << ": not settled yet";
    for (int i = 0; i < 8 && !GameLogic::LevelSettled(); ++i) GameLogic::Update(1.0f / 60.0f);
    ASSERT_TRUE(GameLogic::LevelSettled());
    EXPECT_EQ(Refs("models/hangar"), t.refsAfter) << "hold " << t.hold;
    EXPECT_EQ(GameLogic::MapLoaderAssetGroup(1).Empty(), t.hold == 0) << "hold " << t.hold;
    GameLogic::MapLoaderAssetGroup(1).Clear();
  }
}

// The game start's global precache requests the assets every level uses into its own holder and
// waits, ticking the loading screen, until they have loaded.
TEST_F(LevelAssets, TheGlobalPrecacheWaitsUntilItsModelsHaveLoaded) {
  RenderModel& slotBack = m_models.Add("models/misc/slot_back", 0, 0);
  slotBack.state = RENDER_MODEL_LOADING;
  for (const char* m : {"models/misc/material", "models/misc/material_pail",
                        "assets/props/bootcamp/blocks_concrete/block_6x6x6", "models/misc/decal_preview"})
    m_models.Add(m, 0, 0);
  struct Loads final : LoadingCallback {
    RenderModel* model = nullptr;
    int ticks = 0;
    void Tick() override {
      if (++ticks == 3) model->state = RENDER_MODEL_LOADED;
    }
  } loads;
  loads.model = &slotBack;
  SelectLoadingCallback(&loads);
  EXPECT_FALSE(GameLogic::IsGlobalPrecacheReady()) << "nothing requested yet";
  GameLogic::GlobalPrecache();
  EndActiveLoadingCallback();
  EXPECT_EQ(loads.ticks, 3);
  EXPECT_TRUE(GameLogic::IsGlobalPrecacheReady());
  EXPECT_EQ(Refs("models/misc/slot_back"), 1);
  EXPECT_EQ(Refs("models/misc/material"), 1) << "named twice, requested once";
  slotBack.state = RENDER_MODEL_LOADING;
  EXPECT_FALSE(GameLogic::IsGlobalPrecacheReady()) << "the holder is asked each time";
  slotBack.state = RENDER_MODEL_LOADED;
  GameLogic::DestroyGlobalPrecache();
  EXPECT_EQ(Refs("models/misc/slot_back"), 0);
  EXPECT_FALSE(GameLogic::IsGlobalPrecacheReady());
}

// The textures of the level being left, the map loader's and the environment maps of its scene (the
// light probes' here), are kept with the frame they were taken in; a probe without a loaded map adds
// nothing.
TEST_F(LevelAssets, TheScenesEnvironmentMapsAreKeptWithTheFrame) {
  texturetest::FakeTextures textures;
  const u32 diffuse = Name("levels/maps/garage_night/probe_diffuse.dds");
  RenderTexture* held = textures.Request(diffuse);  // what the environment holds
  Enter(Request("levels/maps/garage_night", {}), {});
  Vector<LightProbe>& probes = GameLogic::MainScene()->Environment().LightProbes();
  probes.PushBack(LightProbe{});
  probes[0].diffuseMap.path = "levels/maps/garage_night/probe_diffuse.dds";
  probes[0].diffuseMap.texture = held;
  probes[0].specularMap.path = "levels/maps/garage_night/probe_specular.dds";  // not loaded
  PreservedAssetSet requests;                                                  // and a texture the map loader asked for
  requests.AddTexture(Name("textures/hangar_floor"), 31);
  GameLogic::RequestMapLoaderAssets(requests);
  g_FrameTimer.frameCounter = 321;
  Change(Request("levels/maps/battle", {}, false), {});
  const Vector<LevelAssetSet::TextureEntry>& kept = GameLogic::PreservedLevel().Textures();
  ASSERT_EQ(kept.Size(), 2u);
  EXPECT_EQ(kept[0].texture, &textures[Name("textures/hangar_floor")]);
  EXPECT_EQ(kept[1].texture, held);
  for (const LevelAssetSet::TextureEntry& e : kept) {
    EXPECT_EQ(e.tag, 321u);
    EXPECT_TRUE(e.releasable);
  }
  EXPECT_EQ(held->refs, 2) << "the set holds a reference of its own";
  EXPECT_EQ(textures[Name("textures/hangar_floor")].refs, 1) << "the map loader's went with the reset";
  GameLogic::MainScene()->Environment().LightProbes().Clear();
  GameLogic::PreservedLevel().Clear();
  EXPECT_EQ(held->refs, 1);
  textures.Release(held);
  g_FrameTimer.frameCounter = 0;
}

// A level whose props are still loading their models has not settled: the update streams them each
// frame, and once the models are in the props are placed, the level settles (counted once in its scene)
// and the map loader lets its references go.
TEST_F(LevelAssets, ALevelSettlesOnceItsPropsHaveStreamed) {
  Game_HoldAssetRefAfterLevelLoad.SetInt(0);
  Put("levels/maps/garage_night/props.mxml",
      "<props_container><instance ClassID='11111111-2222-3333-4444-555555555555' Name='rock'/>"
      "<instance ClassID='11111111-2222-3333-4444-555555555555' Name='rock' PosHex='41200000 0 0'/>"
      "</props_container>");
  RenderModel& rock = m_models.Add("assets/props/rock", 0, 0);
  rock.state = RENDER_MODEL_LOADING;
  Scene& scene = *GameLogic::MainScene();
  const u32 settledBefore = scene.SettledLevels();
  scene.Load(StringView("levels/maps/garage_night/"), -1, nullptr);
  // A reload does not wait for the props' models at the load.
  LevelLoadRequest hangar = Request("levels/maps/garage_night", {});
  hangar.reload = true;
  Enter(hangar, {"models/hangar"});
  EXPECT_FALSE(GameLogic::LevelSettled()) << "the rock still loads";
  for (int i = 0; i < 3; ++i) GameLogic::Update(1.0f / 60.0f);
  EXPECT_FALSE(GameLogic::LevelSettled());
  EXPECT_TRUE(scene.Props().Placed().Empty());
  EXPECT_EQ(Refs("models/hangar"), 1) << "held while the level settles";

  rock.state = RENDER_MODEL_LOADED;
  GameLogic::Update(1.0f / 60.0f);
  ASSERT_TRUE(GameLogic::LevelSettled());
  EXPECT_EQ(scene.Props().Placed().Size(), 2u);
  EXPECT_EQ(scene.SettledLevels(), settledBefore + 1);
  EXPECT_EQ(Refs("models/hangar"), 0) << "settled: the map loader's references go";
  GameLogic::Update(1.0f / 60.0f);
  EXPECT_EQ(scene.SettledLevels(), settledBefore + 1) << "a level settles once";
  scene.Unload();
}
}  // namespace Game_App_LevelAssets_test
