// The mob fight areas over a code-built level: zones as path outlines, mob spots inside them, players
// driven in and out, and a recording car spawner. Limits by player count, the refresh after losses,
// the enemy preset's alternation, the spot cap, disabling, the clean-up of empty areas, the presets
// file and the rules' frame step.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Core/Math/SharedRandom.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/App/GameLogic.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarAi/CarAiTypes.h"
#include "Game/Car/CarAi/MobDefs.h"
#include "Game/Car/Services/CarAiServices.h"
#include "Game/WorldEntities/Services/CarSpawning.h"
#include "Game/Gameplay/Modes/MobFightArea.h"
#include "Game/Gameplay/Modes/MobFightAreaLink.h"
#include "Game/Gameplay/Rules/Services/RulesServices.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/GameEntity/PathObject.h"
#include "../../Car/CarTestSupport.h"
#include "../../App/LevelTestSupport.h"

namespace Game_Gameplay_Modes_MobFightArea_test {
namespace {
EngineEntity* s_players[2] = {};

struct Spawned {
  std::string def;
  i32 group;
  Vec3 at;
};

class RecordingSpawner final : public CarSpawning {
 public:
  std::function<EngineEntity*(const Transform&)> make;
  std::vector<Spawned> spawned;
  bool LoadDesignFromFile(StringView, u32&) override { return false; }
  EngineEntity* SpawnPlayerCar(u32, u32, const Transform&, const PlayerCarOptions&) override { return nullptr; }
  EngineEntity* SpawnPlayerCarWithSockets(u32, const ScriptTable&, const Transform&) override { return nullptr; }
  EngineEntity* SpawnCarDesignFromFile(StringView, StringView, const Transform&, bool) override { return nullptr; }
  EngineEntity* SpawnCarWithSockets(const ScriptTable&, StringView, const Transform&, bool) override { return nullptr; }
  EngineEntity* SpawnMob(StringView def, const Transform& at, i32 group, bool) override {
    spawned.push_back({std::string(def.data(), def.size()), group, at.position});
    EngineEntity* e = make(at);
    if (e && e->IsA(BaseEntity::s_class)) static_cast<BaseEntity*>(e)->SetRelationshipGroup(group);
    return e;
  }
  EngineEntity* SpawnWagon(EngineEntity&, u32, bool, bool) override { return nullptr; }
  void ReadDesignFile(StringView, Dict&) override {}
};

const char* const kExtraDefs = R"(
Def.Zone = { class = "PathObject" }
Def.MobSpot = { class = "SpawnSpot", tag = "mob" }
Def.PlayerSpot = { class = "SpawnSpot", tag = "player" }
Def.FightArea = { class = "MobFightArea" }
MobDef = { raider = { blueprints = { "a" } }, hunter = { blueprints = { "b" } } }
)";

class MobFightAreaTest : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kExtraDefs);
    StartYard();
    LoadMobDefs(ScriptSystem::Get()->Globals());
    m_hooks = Gameplay().playerEntity;
    Gameplay().playerEntity = [](i32 slot) { return slot >= 0 && slot < 2 ? s_players[slot] : nullptr; };
    m_saved = CarSpawning::Get();
    m_spawner.make = [this](const Transform& at) { return Make("TestCar", at, nullptr); };
    CarSpawning::Install(&m_spawner);
    m_timer = g_FrameTimer;
    g_FrameTimer.gameTime = 100.0;
    SharedRandom::Seed(7);
    MobFightAreaPresets::Clear();
  }
  void TearDown() override {
    MobFightAreaPresets::Clear();
    g_FrameTimer = m_timer;
    CarSpawning::Install(m_saved);
    Gameplay().playerEntity = m_hooks;
    s_players[0] = s_players[1] = nullptr;
    ClearMobDefs();
    CarFixture::TearDown();
  }
  // A square zone of half size `half` around `c`: the path's own first point (at the entity) is a corner.
  PathObject* Zone(const Vec3& c, f32 half) {
    const EntityDef* d = EntityDefTable::Get()->Find(NameTable::Intern("Zone"));
    Guid guid;
    guid.bytes[0] = 0x5a;
    guid.bytes[15] = static_cast<u8>(++m_zones);
    auto* z = static_cast<PathObject*>(GameLogic::MainWorld()->Container().CreateEntity(
        d, *d->classRecord, guid, 0, 3, nullptr, At(c + Vec3(-half, 0, -half)), ENTITY_CREATE_NO_PHYSICS | ENTITY_CREATE_NO_NETWORK_ID,
        nullptr, false));
    EXPECT_NE(z, nullptr);
    EXPECT_EQ(z->Path().Count(), 1u);
    for (const Vec3 d : {Vec3(2 * half, 0, 0), Vec3(2 * half, 0, 2 * half), Vec3(0, 0, 2 * half)}) z->Path().AddPoint(d);
    z->UpdatePoints(false);
    return z;
  }
  MobFightArea* Area(const Vec3& at, f32 innerHalf, f32 outerHalf, const char* mobDef = "raider") {
    PathObject* inner = Zone(at, innerHalf);
    PathObject* outer = Zone(at, outerHalf);
    auto* area = static_cast<MobFightArea*>(Make("FightArea", At(at), nullptr));
    area->m_innerAreaGuid = inner->m_guid;
    area->m_outerAreaGuid = outer->m_guid;
    area->m_mobsDefName = mobDef;
    area->m_patrolRadius = 5.0f;
    return area;
  }
  void Player(u32 slot, const Vec3& at) { s_players[slot] = Make("TestCar", At(at), nullptr); }
  // Kills every living mob of the area.
  static void KillAll(MobFightArea& area) {
    for (EntityHandle h : area.Mobs())
      if (EngineEntity* e = EntityIdTable::Get(h)) e->Remove();
  }
  // Updates and spawns until the area refuses; the number spawned.
  u32 SpawnWhileItCan(MobFightArea& area) {
    u32 n = 0;
    area.Update();
    while (area.CanSpawnMob() && area.SpawnAreaMob(0.3f)) ++n;
    return n;
  }

  RecordingSpawner m_spawner;
  CarSpawning* m_saved = nullptr;
  EngineEntity* (*m_hooks)(i32) = nullptr;
  FrameTimer m_timer;
  u32 m_zones = 0;
};

TEST_F(MobFightAreaTest, LimitsGrowWithPlayersAndLossesWaitForTheRefresh) {
  MobFightArea* area = Area(Vec3(0, 0, 0), 40, 80);
  Make("MobSpot", At(Vec3(10, 0, 10)), nullptr);
  Make("MobSpot", At(Vec3(-10, 0, 10)), nullptr);
  Make("MobSpot", At(Vec3(100, 0, 0)), nullptr);  // outside the inner zone
  area->m_numMobsDefault = 4;
  area->m_maxMobsDefault = 2;
  area->m_refreshTime = 10.0f;
  area->OnLevelLoaded();
  EXPECT_EQ(area->SpawnSpotCount(), 2u);
  EXPECT_EQ(area->MobDefIndex(), FindMobDef(SharedString("raider"))->index);

  // Nobody near: nothing.
  EXPECT_EQ(SpawnWhileItCan(*area), 0u);
  Player(0, Vec3(60, 0, 0));  // in the outer zone only
  EXPECT_EQ(SpawnWhileItCan(*area), 2u);
  for (const Spawned& s : m_spawner.spawned) {
    EXPECT_EQ(s.def, "raider");
    EXPECT_EQ(s.group, area->RelationshipGroup());
    EXPECT_FLOAT_EQ(s.at.y, 1.0f);  // lifted above the spot
  }
  // Both die: two more (four counted in the cycle).
  KillAll(*area);
  g_FrameTimer.gameTime = 101.0;
  EXPECT_EQ(SpawnWhileItCan(*area), 2u);
  EXPECT_EQ(area->MobsLost(), 2);
  EXPECT_DOUBLE_EQ(area->RefreshTimePoint(), 111.0);
  // Those die too within the refresh: nothing more, and the refresh is not extended.
  KillAll(*area);
  g_FrameTimer.gameTime = 105.0;
  EXPECT_EQ(SpawnWhileItCan(*area), 0u);
  EXPECT_EQ(area->MobsLost(), 4);
  EXPECT_DOUBLE_EQ(area->RefreshTimePoint(), 111.0);
  g_FrameTimer.gameTime = 110.9;
  EXPECT_EQ(SpawnWhileItCan(*area), 0u);
  g_FrameTimer.gameTime = 111.0;
  EXPECT_EQ(SpawnWhileItCan(*area), 2u);
  EXPECT_EQ(area->MobsLost(), 0);

  // A second player with the per-player additions: 3 living, 6 a cycle.
  area->m_maxMobsAddPerPlayer = 1;
  area->m_numMobsAddPerPlayer = 2;
  Player(1, Vec3(-60, 0, -60));
  EXPECT_EQ(SpawnWhileItCan(*area), 1u);
  EXPECT_EQ(area->PlayersInside(), 2);
  EXPECT_EQ(area->LivingMobCount(), 3u);
  KillAll(*area);
  g_FrameTimer.gameTime = 112.0;
  EXPECT_EQ(SpawnWhileItCan(*area), 3u);  // 3 lost + 3 living = 6
  EXPECT_FALSE(area->CanSpawnMob());

  // Everyone leaves: no spawns, the living mobs stay.
  s_players[0] = s_players[1] = nullptr;
  area->Update();
  EXPECT_FALSE(area->PlayersNear());
  EXPECT_FALSE(area->CanSpawnMob());
  EXPECT_EQ(area->LivingMobCount(), 3u);
}

TEST_F(MobFightAreaTest, AnEnemyPresetTakesEverySecondSpawnOfItsCycle) {
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadBuffer(R"(<Root><MobFightAreaPresets>
      <Preset mobdef="hunter" relation="5" weight="3"/>
    </MobFightAreaPresets></Root>)",
                             std::strlen(R"(<Root><MobFightAreaPresets>
      <Preset mobdef="hunter" relation="5" weight="3"/>
    </MobFightAreaPresets></Root>)")));
  MobFightAreaPresets::LoadFromDocument(doc, "test");
  MobFightArea* area = Area(Vec3(0, 0, 0), 40, 80);
  Make("MobSpot", At(Vec3(10, 0, 10)), nullptr);
  area->m_numMobsDefault = 5;
  area->m_maxMobsDefault = 5;
  area->OnLevelLoaded();
  Player(0, Vec3(0, 0, 0));
  area->Update();
  for (u32 i = 0; i < 5; ++i) ASSERT_NE(area->SpawnAreaMob(1.0f), nullptr) << i;
  ASSERT_EQ(m_spawner.spawned.size(), 5u);
  for (u32 i = 0; i < 5; ++i) {
    const bool preset = (i % 2) == 1;
    EXPECT_EQ(m_spawner.spawned[i].def, preset ? "hunter" : "raider") << i;
    EXPECT_EQ(m_spawner.spawned[i].group, preset ? 5 : area->RelationshipGroup()) << i;
  }
  // Losses keep the cycle (and its preset) going; once the refresh forgets them, a new cycle draws
  // again: with chance 0 it has no preset.
  area->m_refreshTime = 10.0f;
  KillAll(*area);
  area->Update();
  EXPECT_FALSE(area->CanSpawnMob());
  EXPECT_TRUE(area->HasPreset());
  g_FrameTimer.gameTime += 10.0;
  area->Update();
  for (u32 i = 0; i < 2; ++i) ASSERT_NE(area->SpawnAreaMob(0.0f), nullptr) << i;
  EXPECT_FALSE(area->HasPreset());
  EXPECT_EQ(m_spawner.spawned[5].def, "raider");
  EXPECT_EQ(m_spawner.spawned[6].def, "raider");
  // The AI patrols around the area, within its border.
  const Car* mob = AsCar(EntityIdTable::Get(area->Mobs()[0]));
  ASSERT_NE(mob, nullptr);
  EXPECT_EQ(mob->m_ai.behavior, static_cast<u32>(BEHAVIOR_BRIGAND));
  EXPECT_FLOAT_EQ(mob->m_ai.areaRadius, area->m_patrolRadius);
  EXPECT_FLOAT_EQ(mob->m_ai.areaCentre.x, 0.0f);
}

// A mob of a named area keeps to the area's inner zone: the controller finds the area by name through
// the queries the game logic's start-up installs, takes its place, reach and inner zone, and counts as
// outside exactly when it leaves that zone (not when it leaves the circle of the border distance).
TEST_F(MobFightAreaTest, AMobOfANamedAreaKeepsToItsInnerZone) {
  MobFightArea* area = Area(Vec3(200, 0, 0), 40, 80);
  area->m_name = NameTable::Intern("north_camp");
  Make("MobSpot", At(Vec3(210, 0, 10)), nullptr);
  area->m_numMobsDefault = area->m_maxMobsDefault = 1;
  area->OnLevelLoaded();
  ASSERT_NE(area->GetInnerAreaEntity(), nullptr);
  Player(0, Vec3(200, 0, 0));
  area->Update();
  ASSERT_NE(area->SpawnAreaMob(0.0f), nullptr);
  Car* mob = AsCar(EntityIdTable::Get(area->Mobs()[0]));
  ASSERT_NE(mob, nullptr);
  CarAi& ai = mob->m_ai;
  EXPECT_EQ(ai.fightZone, area->GetInnerAreaEntity()->Handle());
  EXPECT_FLOAT_EQ(ai.areaCentre.x, 200.0f);
  EXPECT_FLOAT_EQ(ai.areaRadius, area->m_patrolRadius);
  EXPECT_FLOAT_EQ(ai.evadeRadius, area->DistanceToBorder());
  const struct {
    Vec3 at;
    bool outside;
  } rows[] = {{Vec3(235, 0.3f, 35), false}, {Vec3(200, 0.3f, 0), false}, {Vec3(245, 0.3f, 0), true},
              {Vec3(0, 0.3f, 0), true}};
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r.at.x << ", " << r.at.z);
    mob->SetTransform(At(r.at));
    ai.UpdateBehavior();
    EXPECT_EQ((ai.aiFlags & 0x04) != 0, r.outside);
  }
  // Only a live area of that name answers.
  CarAiFightArea found;
  EXPECT_FALSE(CarAiServices().fightArea("south_camp", &found));
  ASSERT_TRUE(CarAiServices().fightArea("north_camp", &found));
  EXPECT_EQ(found.innerArea, area->GetInnerAreaEntity()->Handle());
  area->Remove();
  EXPECT_FALSE(CarAiServices().fightArea("north_camp", &found));
}

TEST_F(MobFightAreaTest, SetUpProblemsAreLoggedAndTheAreaWorksWithWhatItHas) {
  LogLines log;
  // Seventeen spots: sixteen kept, one logged; an unknown MobDef; a patrol wider than the border.
  MobFightArea* area = Area(Vec3(0, 0, 0), 40, 80, "nobody");
  area->m_patrolRadius = 50.0f;
  for (u32 i = 0; i < 17; ++i) Make("MobSpot", At(Vec3(-30.0f + 3.0f * static_cast<f32>(i), 0, 0)), nullptr);
  Make("PlayerSpot", At(Vec3(1, 0, 1)), nullptr);  // not a mob spot
  area->OnLevelLoaded();
  EXPECT_EQ(area->SpawnSpotCount(), 16u);
  EXPECT_TRUE(log.Has("Too many spawn spots in MobFightArea", LOG_ERROR));
  EXPECT_EQ(log.Count("(max 16)."), 1u);
  EXPECT_TRUE(log.Has("Empty mob def 'nobody' for MobFightArea", LOG_ERROR));
  EXPECT_TRUE(log.Has("is too close to inner area border!", LOG_ERROR));
  EXPECT_FLOAT_EQ(area->DistanceToBorder(), 40.0f);
  EXPECT_EQ(area->MobDefIndex(), -1);
  // Without its own MobDef and without a preset it spawns nothing, though it may.
  area->m_numMobsDefault = area->m_maxMobsDefault = 2;
  Player(0, Vec3(0, 0, 0));
  area->Update();
  EXPECT_TRUE(area->CanSpawnMob());
  EXPECT_EQ(area->SpawnAreaMob(0.3f), nullptr);

  // Zones that do not resolve, and an area outside its inner zone.
  LogLines log2;
  auto* lost = static_cast<MobFightArea*>(Make("FightArea", At(Vec3(300, 0, 300)), nullptr));
  lost->m_mobsDefName = "raider";
  lost->OnLevelLoaded();
  EXPECT_TRUE(log2.Has("Cannot found inner area for MobFightArea", LOG_ERROR));
  EXPECT_TRUE(log2.Has("Cannot found outer area for MobFightArea", LOG_ERROR));
  EXPECT_TRUE(log2.Has("is outside of its inner area!", LOG_ERROR));
  lost->m_numMobsDefault = lost->m_maxMobsDefault = 2;
  lost->Update();
  EXPECT_FALSE(lost->CanSpawnMob());
  MobFightArea* empty = Area(Vec3(-150, 0, -150), 20, 30);
  empty->OnLevelLoaded();
  EXPECT_TRUE(log2.Has("No mob spawn spots for MobFightArea", LOG_ERROR));
}

TEST_F(MobFightAreaTest, DisablingStopsSpawnsAndEmptyAreasGiveUpTheirMobsFirst) {
  MobFightArea* a = Area(Vec3(0, 0, 0), 20, 30);
  MobFightArea* b = Area(Vec3(100, 0, 0), 20, 30);
  MobFightArea* c = Area(Vec3(-100, 0, 0), 20, 30);
  Make("MobSpot", At(Vec3(5, 0, 5)), nullptr);
  Make("MobSpot", At(Vec3(105, 0, 5)), nullptr);
  Make("MobSpot", At(Vec3(-95, 0, 5)), nullptr);
  for (MobFightArea* x : {a, b, c}) {
    x->m_numMobsDefault = x->m_maxMobsDefault = 2;
    x->OnLevelLoaded();
  }
  for (const Vec3 p : {Vec3(0, 0, 0), Vec3(100, 0, 0)}) {
    Player(0, p);
    EXPECT_EQ(SpawnWhileItCan(p.x == 0 ? *a : *b), 2u);
  }
  // The player stays with b; a and c have nobody near.
  c->SetDisabled(true);
  Player(0, Vec3(-100, 0, 0));
  c->Update();
  EXPECT_FALSE(c->CanSpawnMob());
  Player(0, Vec3(100, 0, 0));
  for (MobFightArea* x : {a, b, c}) x->Update();
  // Three asked for, only a's two are in an empty area: b keeps its own.
  EXPECT_EQ(MobFightArea::RemoveMobsFromEmptyAreas(3), 2);
  EXPECT_EQ(MobFightArea::RemoveMobsFromEmptyAreas(0), 0);
  for (MobFightArea* x : {a, b}) x->Update();
  EXPECT_EQ(a->LivingMobCount(), 0u);
  EXPECT_EQ(b->LivingMobCount(), 2u);
  // The script's removal takes b's mobs even with the player near.
  b->RemoveMobs();
  b->Update();
  EXPECT_EQ(b->LivingMobCount(), 0u);
}

// The rules' mob population reaches the areas through the installed services: the areas by handle,
// which can spawn, one spawn each, the mobs held apart from the cap, and the empty areas' mobs taken.
TEST_F(MobFightAreaTest, TheRulesReachTheAreasThroughTheirServices) {
  MobFightArea* a = Area(Vec3(0, 0, 0), 20, 30);
  MobFightArea* b = Area(Vec3(100, 0, 0), 20, 30);
  Make("MobSpot", At(Vec3(5, 0, 5)), nullptr);
  Make("MobSpot", At(Vec3(105, 0, 5)), nullptr);
  for (MobFightArea* x : {a, b}) {
    x->m_numMobsDefault = x->m_maxMobsDefault = 3;
    x->OnLevelLoaded();
  }
  Player(0, Vec3(0, 0, 0));
  Player(1, Vec3(100, 0, 0));
  MobFightAreaLink::Install();
  const Rules::RulesServices& s = Rules::RulesExternal();
  ASSERT_TRUE(s.updateMobFightAreas && s.mobFightAreas && s.mobFightAreaCanSpawn && s.mobFightAreaSpawn &&
              s.mobFightAreaHeldMobs && s.removeFightAreaMobs);
  s.updateMobFightAreas();
  std::vector<u32> ids;
  s.mobFightAreas(&ids);
  ASSERT_EQ(ids, (std::vector<u32>{static_cast<u32>(a->Handle()), static_cast<u32>(b->Handle())}));
  for (u32 id : ids) {
    ASSERT_TRUE(s.mobFightAreaCanSpawn(id));
    EXPECT_NE(s.mobFightAreaSpawn(id), nullptr);
  }
  EXPECT_FALSE(s.mobFightAreaCanSpawn(0xFFFFFFFFu)) << "no area behind the handle";
  EXPECT_EQ(s.mobFightAreaSpawn(0xFFFFFFFFu), nullptr);
  EXPECT_EQ(s.mobFightAreaHeldMobs(), 2u);
  b->SetDisabled(true);
  EXPECT_EQ(s.mobFightAreaHeldMobs(), 1u) << "a finished area's mobs count against the cap";
  // Too many mobs: the empty area's go first.
  s_players[1] = nullptr;
  s.updateMobFightAreas();
  s.removeFightAreaMobs(5);
  s.updateMobFightAreas();
  EXPECT_EQ(b->LivingMobCount(), 0u);
  EXPECT_EQ(a->LivingMobCount(), 1u);
  MobFightAreaLink::Remove();
  EXPECT_EQ(Rules::RulesExternal().mobFightAreaSpawn, nullptr);
}

TEST(MobFightAreaPresetFile, BadWeightsAndRelationsAreRefusedAndBigWeightsCapped) {
  const char* text = R"(<Root><MobFightAreaPresets>
      <Preset mobdef="a" relation="1" weight="2"/>
      <Preset mobdef="b" relation="1" weight="0"/>
      <Preset mobdef="c" relation="1" weight="-4"/>
      <Preset mobdef="d" relation="70" weight="1"/>
      <Preset mobdef="e" relation="-1" weight="1"/>
      <Preset mobdef="f" weight="2147483647"/>
      <Preset mobdef="g" weight="2147483647"/>
      <Preset relation="3" weight="1"/>
    </MobFightAreaPresets></Root>)";
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadBuffer(text, std::strlen(text)));
  LogLines log;
  MobFightAreaPresets::LoadFromDocument(doc, "presets.xml");
  EXPECT_TRUE(MobFightAreaPresets::Ready());
  const Vector<MobFightAreaPreset>& all = MobFightAreaPresets::All();
  ASSERT_EQ(all.Size(), 4u);
  EXPECT_STREQ(all[0].mobDef.c_str(), "a");
  EXPECT_STREQ(all[1].mobDef.c_str(), "f");
  EXPECT_EQ(all[1].relation, 0);
  EXPECT_EQ(all[1].weight, MobFightAreaPresets::kMaxWeight);
  EXPECT_STREQ(all[3].mobDef.c_str(), "");
  EXPECT_EQ(MobFightAreaPresets::WeightSum(), 2 + 2 * static_cast<i64>(MobFightAreaPresets::kMaxWeight) + 1);
  EXPECT_TRUE(log.Has("presets.xml: preset 'b' has weight 0; skipped", LOG_ERROR));
  EXPECT_TRUE(log.Has("presets.xml: preset 'c' has weight -4; skipped", LOG_ERROR));
  EXPECT_TRUE(log.Has("presets.xml: preset 'd' has relation 70", LOG_ERROR));
  EXPECT_TRUE(log.Has("presets.xml: preset 'e' has relation -1", LOG_ERROR));
  // Every draw lands on a listed preset, the heavy ones most.
  SharedRandom::Seed(3);
  u32 heavy = 0;
  for (u32 i = 0; i < 200; ++i) {
    const MobFightAreaPreset* p = MobFightAreaPresets::Draw();
    ASSERT_NE(p, nullptr);
    heavy += p == &all[1] || p == &all[2];
  }
  EXPECT_GT(heavy, 190u);
  MobFightAreaPresets::Clear();
  EXPECT_FALSE(MobFightAreaPresets::Ready());
  EXPECT_EQ(MobFightAreaPresets::Draw(), nullptr);
}
}  // namespace
}  // namespace Game_Gameplay_Modes_MobFightArea_test
