// The gameplay definition set: loaders on workers with one flag raised when all are done, the wait,
// a reset that never runs beside a load; the program's own set over a definitions script (its script
// tables, its checks, its digest names) and the stripe definitions' load step.
#include "Game/App/GameplayDefs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <xxhash.h>

#include <string>

#include "../../Core/FileSystem/TempDir.h"
#include "Core/Containers/NameTable.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/CoreStartup.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Threading/TaskGraph.h"
#include "Core/Utils/Misc/TestLog.h"
#include "Core/Xml/XmlDocument.h"
#include "Game/Editor/Designs/CarDesignAssetManager.h"
#include "Game/App/GameplayEntityFilter.h"
#include "Game/Gameplay/Modes/MobFightArea.h"
#include "Game/Gameplay/Modes/GameplayModifierDefs.h"
#include "Game/Gameplay/Objectives/StripeDefLoader.h"
#include "Game/Car/CarAi/MobDefs.h"
#include "Game/Gameplay/Objectives/CustomHudMarkers.h"
#include "Game/Control/DualsenseFeedback.h"
#include "GameShared/AdventureDefs.h"
#include "GameShared/CarHeroDef.h"
#include "GameShared/Durnvale/ProgressionDefs.h"
#include "GameShared/Durnvale/StripeDefs.h"

namespace Game_App_GameplayDefs_test {
namespace {
std::atomic<int> g_slowDone{0};
std::atomic<int> g_fastDone{0};
std::atomic<bool> g_inlineSawSlowDone{false};
void Slow() {
  std::this_thread::sleep_for(std::chrono::milliseconds(80));
  g_slowDone.fetch_add(1);
}
void Fast() { g_fastDone.fetch_add(1); }
void Inline() { g_inlineSawSlowDone = g_slowDone.load() > 0; }

class GameplayDefsTest : public testing::Test {
 protected:
  void SetUp() override {
    g_slowDone = 0;
    g_fastDone = 0;
    if (!g_taskGraph) {
      TaskGraphSettings settings;
      settings.workerCount = 2;
      TaskGraph::Create(settings);
      m_ownGraph = true;
    }
  }
  void TearDown() override {
    GameplayDefs::ResetAll();
    if (m_ownGraph) TaskGraph::Destroy();
  }
  bool m_ownGraph = false;
};

TEST_F(GameplayDefsTest, TheFlagRisesOnlyWhenTheSlowestLoaderIsDone) {
  const GameplayDefs::Loader tasks[] = {{"slow", &Slow}, {"fast", &Fast}};
  const GameplayDefs::Loader here[] = {{"inline", &Inline}};
  GameplayDefs::LoadAllWith(tasks, 2, here, 1);
  // The calling thread's loader ran during the call, beside the slow worker.
  EXPECT_FALSE(g_inlineSawSlowDone.load());
  EXPECT_FALSE(GameplayDefs::IsLoaded());
  GameplayDefs::WaitUntilLoaded();
  EXPECT_TRUE(GameplayDefs::IsLoaded());
  EXPECT_EQ(g_slowDone.load(), 1);
  EXPECT_EQ(g_fastDone.load(), 1);

  // Loaded: the wait returns without blocking (the bound is wide: a loaded machine may hold a thread
  // back for milliseconds).
  const auto start = std::chrono::steady_clock::now();
  GameplayDefs::WaitUntilLoaded();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST_F(GameplayDefsTest, AResetDuringALoadWaitsForItFirst) {
  const GameplayDefs::Loader tasks[] = {{"slow", &Slow}};
  GameplayDefs::LoadAllWith(tasks, 1, nullptr, 0);
  GameplayDefs::ResetAll();
  EXPECT_EQ(g_slowDone.load(), 1);
  EXPECT_FALSE(GameplayDefs::IsLoaded());
  // A set without tasks is loaded by its final step at once.
  GameplayDefs::LoadAllWith(nullptr, 0, nullptr, 0);
  GameplayDefs::WaitUntilLoaded();
  EXPECT_TRUE(GameplayDefs::IsLoaded());
}
const char* const kDefs = R"(
GameplayDef = { Duel = { gamemode = 'TeamPvp' }, Raid = { gamemode = 'Pve' } }
MobDef = { raider = { blueprint = 'designs/raider.xml' }, ghost = { }, ['9bad'] = { blueprint = 'x' },
           wreck = { blueprint = 'designs/gone.xml' } }
GameplayModifierDef = { calm = { } }
DvCharacterSettings = { }
CarHero = { bolt = { } }
Faction = { Base = { level = { { exp_require = 40 }, { exp_require = 90 } } } }
Adventure = { ruins = { memories = true, require = { level = 3 } } }
OverrideEffectsDef = { known = { gameplay = 'Duel' }, stray = { gameplay = { 'Raid', 'Nowhere' } } }
StripeDef = {
  winner = { type = 'WIN', max_value = 3, count_require = 2, gameplays = { 'Duel', 'Nowhere' }, gameplay_difficulty = 2 },
  mvp = { type = 'MVP_WINNER', max_value = 2, enabled = false, mob_faction = 'Firestarters' },
  zero = { type = 'KILL', count_require = 0 },
  nothing = { type = 'kill', max_value = 1 },
  untyped = { max_value = 1 },
  scripted = { type = 'SCRIPT_EVENT', max_value = 1, script_event = 'gate_open', rarity = 4 },
}
)";

class ProgramSet : public GameplayDefsTest {
 protected:
  void SetUp() override {
    GameplayDefsTest::SetUp();
    CoreStartup();
    ASSERT_TRUE(ScriptSystem::Create());
    ASSERT_TRUE(ScriptSystem::Get()->RunScriptChunk(kDefs, StringView("defs"), true));
    m_designs.Put("designs/raider.xml", "<CarDesign name='raider'><Part id='cabin'/></CarDesign>");
    ASSERT_TRUE(FileSystem::Mount(StringView(m_designs.path().c_str())));
    CarDesignAssetManager::Init();
  }
  void TearDown() override {
    GameplayDefsTest::TearDown();
    FileSystem::UnmountAll();
    CarHeroDef::Clear();
    GameplayEntityFilter::Clear();
    ScriptSystem::Shutdown();
  }
  TempDir m_designs;
};

const StripeDef* Stripe(const char* name) {
  for (const StripeDef& d : StripeDefTable::All())
    if (d.name == NameTable::Intern(StringView(name))) return &d;
  return nullptr;
}

TEST_F(ProgramSet, TheScriptTablesLoadWithTheSetAndItsChecksNameTheBadEntries) {
  TestLog log;
  GameplayDefs::LoadAll();
  GameplayDefs::WaitUntilLoaded();
  ASSERT_TRUE(GameplayDefs::IsLoaded());
  EXPECT_EQ(MobDefCount(), 4u);
  EXPECT_EQ(GameplayModifierDefs::Count(), 1u);
  EXPECT_TRUE(CustomHudMarkers::DefsLoaded()) << "the file loader ran (without a file: empty, loaded)";
  // The faction table: all seven, the levels of those the data gives.
  ASSERT_EQ(FactionDefs::Global().Count(), FactionDefs::kFactionCount);
  ASSERT_EQ(FactionDefs::Global().At(0)->levels.Size(), 3u);
  EXPECT_EQ(FactionDefs::Global().At(0)->levels[2].requiredExperience, 90);
  EXPECT_EQ(FactionDefs::Global().At(6)->levels.Size(), 1u) << "a faction the data lacks: no levels";
  // The adventures.
  ASSERT_EQ(AdventureDefs::Global().Count(), 1u);
  EXPECT_EQ(AdventureDefs::Global().At(0).requiredLevel, 3u);
  EXPECT_TRUE(AdventureDefs::Global().At(0).memorable);

  // The stripes: bad types make no record, the rest are reported and kept as written.
  EXPECT_TRUE(log.Has(LOG_ERROR, "StripeDef: unknown type of stripe 'nothing'."));
  EXPECT_TRUE(log.Has(LOG_ERROR, "StripeDef: unknown type of stripe 'untyped'."));
  EXPECT_EQ(StripeDefTable::All().Size(), 4u);
  const StripeDef* winner = Stripe("winner");
  ASSERT_NE(winner, nullptr);
  EXPECT_EQ(winner->maxValue, 3);
  EXPECT_EQ(winner->countRequire, 2);
  EXPECT_EQ(winner->gameplayDifficulty, 2);
  ASSERT_EQ(winner->gameplays.Size(), 1u);
  EXPECT_TRUE(winner->BelongsTo(NameTable::Intern(StringView("Duel"))));
  EXPECT_TRUE(log.Has(LOG_ERROR, "StripeDef: unknown gameplay 'Nowhere' found in stripe 'winner'."));
  const StripeDef* mvp = Stripe("mvp");
  ASSERT_NE(mvp, nullptr);
  EXPECT_FALSE(mvp->enabled);
  EXPECT_EQ(mvp->faction, 6);
  EXPECT_TRUE(log.Has(LOG_ERROR, "StripeDef: max_value must be 1 for stripe 'mvp' type MVP_WINNER."));
  ASSERT_NE(Stripe("zero"), nullptr);
  EXPECT_TRUE(log.Has(LOG_ERROR, "StripeDef: battle_value must be greater than zero for stripe 'zero'."));
  EXPECT_TRUE(log.Has(LOG_ERROR, "StripeDef: max_value must be greater than zero for stripe 'zero'."));
  const StripeDef* scripted = Stripe("scripted");
  ASSERT_NE(scripted, nullptr);
  EXPECT_EQ(scripted->scriptEvent, NameTable::Intern(StringView("gate_open")));
  EXPECT_EQ(scripted->rarityNumber, 4);
  // Table order: by type.
  for (u32 i = 1; i < StripeDefTable::All().Size(); ++i)
    EXPECT_LE(StripeDefTable::All()[i - 1].type, StripeDefTable::All()[i].type);

  // The checks: a bad mob name alone, an empty design list alone.
  // The gameplays and the heroes come with the entity definitions, before the set.
  GameplayEntityFilter::Rebuild(ScriptSystem::Get()->Globals());
  CarHeroDef::LoadDefs(ScriptSystem::Get()->Globals());
  XmlDocument presets;
  const char kPresets[] =
      "<Root><MobFightAreaPresets><Preset mobdef='raider' relation='2' weight='5'/>"
      "<Preset mobdef='nobody' relation='2' weight='5'/></MobFightAreaPresets></Root>";
  ASSERT_TRUE(presets.LoadBuffer(kPresets, sizeof(kPresets) - 1));
  MobFightAreaPresets::LoadFromDocument(presets, "presets.xml");
  // A feedback file that names one event only.
  XmlDocument feedback;
  const char kFeedback[] =
      "<DualsenseFeedbackEvents><OneShotDualsenseFeedback>"
      "<carOnCollision vibrationPath='hit' settingCategory='collisions'/>"
      "</OneShotDualsenseFeedback></DualsenseFeedbackEvents>";
  ASSERT_TRUE(feedback.LoadBuffer(kFeedback, sizeof(kFeedback) - 1));
  ReadDualsenseFeedbackEvents(true, feedback);
  TestLog checks;
  GameplayDefs::CheckData();
  EXPECT_TRUE(checks.Has(LOG_ERROR, "MobDef: Invalid name '9bad'."));
  EXPECT_TRUE(checks.Has(LOG_ERROR, "No valid blueprints for MobDef 'ghost'."));
  EXPECT_FALSE(checks.Has(LOG_ERROR, "No valid blueprints for MobDef '9bad'."));
  EXPECT_FALSE(checks.Has(LOG_ERROR, "MobDef 'raider'"));
  // Each design a mob drives is loaded by the check: one that reads passes, a missing one is named.
  EXPECT_FALSE(checks.Has(LOG_ERROR, "MobDef: Failed to load design 'raider'"));
  EXPECT_TRUE(checks.Has(LOG_ERROR, "MobDef: Failed to load design 'wreck' (designs/gone.xml)."));
  // The effect overrides are checked against the gameplays of the definitions.
  EXPECT_TRUE(checks.Has(LOG_ERROR, "OverrideEffectsDef.stray: Invalid gameplay def name 'Nowhere'."));
  EXPECT_FALSE(checks.Has(LOG_ERROR, "OverrideEffectsDef.stray: Invalid gameplay def name 'Raid'."));
  EXPECT_FALSE(checks.Has(LOG_ERROR, "OverrideEffectsDef.known: Invalid gameplay def name 'Duel'."));
  // A preset names a mob definition that exists.
  EXPECT_TRUE(checks.Has(LOG_ERROR, "MobFightAreaPresets: invalid mobdef 'nobody'."));
  EXPECT_FALSE(checks.Has(LOG_ERROR, "MobFightAreaPresets: invalid mobdef 'raider'."));
  // Every pad event the file leaves out lacks its vibration and category, named with its table; the
  // one it names passes.
  const struct {
    const char* event;
    const char* table;
    bool named;
  } pad[] = {{"carOnCollision", "OneShotDualsenseFeedback", true},
             {"weaponOnSpearExplode", "OneShotDualsenseFeedback", false},
             {"crossingWater", "ContinuousDualsenseFeedback", false},
             {"touchingFrostArea", "ContinuousDualsenseFeedback", false}};
  for (const auto& c : pad) {
    EXPECT_NE(checks.Has(LOG_WARNING, "DualsenseFeedback::CheckData: empty field 'vibrationPath' for event '" +
                                          std::string(c.event) + "' in table '" + c.table + "'"),
              c.named)
        << c.event;
    EXPECT_NE(checks.Has(LOG_WARNING, "DualsenseFeedback::CheckData: unknown 'settingCategory' for event '" +
                                          std::string(c.event) + "' in table '" + c.table + "'"),
              c.named)
        << c.event;
  }
  {
    // Without the file its loader has said so once; the defaults' events are not listed one by one.
    ReadDualsenseFeedbackEvents(false, XmlDocument());
    TestLog again;
    GameplayDefs::CheckData();
    EXPECT_FALSE(again.Has(LOG_WARNING, "DualsenseFeedback::CheckData"));
  }

  // The digest takes the mob, hero and modifier names in table order, text only.
  XXH3_state_t* state = XXH3_createState();
  XXH3_64bits_reset(state);
  GameplayDefs::AddNamesToDigest(state);
  const u64 got = XXH3_64bits_digest(state);
  XXH3_64bits_reset(state);
  std::string names;
  for (u32 i = 0; i < MobDefCount(); ++i) names += MobDefAt(static_cast<i32>(i))->name.c_str();
  names += "bolt";
  names += "calm";
  XXH3_64bits_update(state, names.data(), names.size());
  EXPECT_EQ(got, XXH3_64bits_digest(state));
  XXH3_freeState(state);

  // A reset empties every table of the set and leaves it unloaded.
  GameplayDefs::ResetAll();
  EXPECT_FALSE(GameplayDefs::IsLoaded());
  EXPECT_EQ(MobDefCount(), 0u);
  EXPECT_EQ(GameplayModifierDefs::Count(), 0u);
  EXPECT_TRUE(StripeDefTable::All().Empty());
  EXPECT_FALSE(CustomHudMarkers::DefsLoaded());
}

TEST_F(ProgramSet, WithoutAStripeTableTheTableIsEmptyAndSaysSo) {
  LoadStripeDefs(ScriptSystem::Get()->Globals());
  ASSERT_FALSE(StripeDefTable::All().Empty());
  TestLog log;
  ASSERT_TRUE(ScriptSystem::Get()->RunScriptChunk("StripeDef = nil", StringView("defs"), true));
  LoadStripeDefs(ScriptSystem::Get()->Globals());
  EXPECT_TRUE(log.Has(LOG_ERROR, "StripeDef: can't acquire global table 'StripeDef'."));
  EXPECT_TRUE(StripeDefTable::All().Empty());
}
}  // namespace
}  // namespace Game_App_GameplayDefs_test
