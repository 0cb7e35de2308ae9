// Capture points and the domination point: the cylinder, the time tables, which cars count, the
// capture and recapture steps with their calls and the replicated state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Script/ScriptSystem.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Game/Gameplay/Modes/GameplayRules_KepScript.h"
#include "Game/Gameplay/Modes/ObjectiveServices.h"
#include "Game/Gameplay/Rules/Services/RulesServices.h"
#include "Game/Car/CarPrecache.h"
#include "Game/Gameplay/Objectives/CapturePoints.h"
#include "Game/Gameplay/Objectives/DominationPoint.h"
#include "Game/Players/PlayerTable.h"
#include "Engine/Entity/EffectEntity.h"
#include "../../../Engine/Entity/FakeSoundSystem.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/LightEntities.h"
#include "Game/Entity/GameModuleConsole.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/Entity/SnapshotContext.h"
#include "../../Car/CarTestSupport.h"
#include "../../App/LevelTestSupport.h"

namespace Game_Gameplay_Modes_DominationPoint_test {
namespace {
TEST(CaptureVolume, TheCylinderIncludesItsEdgesAndDoesNotTurn) {
  CaptureVolume v;  // radius 30, 15 up, 7 down
  const Vec3 p(0, 0, 0);
  const struct {
    Vec3 car;
    bool inside;
  } cases[] = {
      {Vec3(0, 15.0f, 0), true},   {Vec3(0, 15.01f, 0), false}, {Vec3(0, -7.0f, 0), true},
      {Vec3(0, -7.01f, 0), false}, {Vec3(30.0f, 0, 0), true},   {Vec3(21.3f, 0, 21.3f), false},
  };
  for (const auto& c : cases) EXPECT_EQ(v.Contains(p, c.car), c.inside) << c.car.x << " " << c.car.y;
}

TEST(CaptureTimeTable, CountsPickTheirEntryAndTheLastBeyond) {
  CaptureTimeTable t;
  EXPECT_EQ(t.At(3), 60.0f);  // empty
  const f32 three[] = {30.0f, 20.0f, 0.01f};
  t.Set(three, 3);
  EXPECT_EQ(t.At(0), 30.0f);
  EXPECT_EQ(t.At(2), 20.0f);
  EXPECT_EQ(t.At(5), 0.1f);  // the third entry, held to 0.1 s
  const f32 many[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  t.Set(many, 10);
  EXPECT_EQ(t.seconds.Size(), 8u);
}

EngineEntity* s_cars[32] = {};
struct Captured {
  EngineEntity* point;
  std::vector<i32> slots;
};
std::vector<Captured>& CapturedLog() {
  static std::vector<Captured> log;
  return log;
}

class DominationPointTest : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) +
                                     "\nDef.FastCar = { class = 'Car', fast_point_capture = true }\n"
                                     "Def.EffectEntity = { class = 'EffectEntity' }\n"
                                     "Def.PointLamp = { class = 'PointLight' }\n");
    StartYard();
    for (EngineEntity*& c : s_cars) c = nullptr;
    m_hooks = Gameplay().playerEntity;
    Gameplay().playerEntity = [](i32 slot) { return slot >= 0 && slot < 32 ? s_cars[slot] : nullptr; };
    m_capture = CapturePoints();
    CapturePoints().dominationCaptured = [](EngineEntity* point, const i32* slots, u32 n) {
      CapturedLog().push_back({point, std::vector<i32>(slots, slots + n)});
    };
    CapturedLog().clear();
  }
  void TearDown() override {
    Gameplay().playerEntity = m_hooks;
    CapturePoints() = m_capture;
    CarFixture::TearDown();
  }
  DominationPoint* Point(const char* table) {
    const std::string chunk = std::string("PointDef = ") + table;
    EXPECT_TRUE(ScriptSystem::Get()->RunScriptChunk(chunk.c_str(), StringView("point"), true));
    lua_State* L = ScriptSystem::GetState();
    lua_getglobal(L, "PointDef");
    m_table = ScriptTable::FromStack(L);
    lua_pop(L, 1);
    m_def.classRecord = &DominationPoint::s_class;
    m_def.nameId = NameTable::Intern("TestPoint");
    m_def.scriptTable = &m_table;
    EngineEntity* e = GameLogic::MainWorld()->Container().CreateEntity(
        &m_def, DominationPoint::s_class, Guid{}, NameTable::Intern("point"), 3, nullptr, At(Vec3(0, 0, 0)),
        ENTITY_CREATE_NO_PHYSICS | ENTITY_CREATE_NO_NETWORK_ID, nullptr, false);
    EXPECT_NE(e, nullptr);
    return static_cast<DominationPoint*>(e);
  }
  Car* CarIn(u32 slot, i32 team, const char* def = "TestCar", const Vec3& at = Vec3(2, 0, 0)) {
    Car* car = AsCar(Make(def, At(at), nullptr));
    car->SetRelationshipGroup(team);
    s_cars[slot] = car;
    return car;
  }
  static void Run(DominationPoint& p, f32 seconds) {
    for (f32 t = 0.0f; t < seconds - 1e-4f; t += 0.1f) p.UpdateCapture(0.1f);
  }

  ScriptTable m_table;
  EntityDef m_def;
  EngineEntity* (*m_hooks)(i32) = nullptr;
  CapturePointHooks m_capture;
};

TEST_F(DominationPointTest, ASecondCarRunsTheRestAtTheFasterRate) {
  DominationPoint& p = *Point("{ capture_time = {20, 12} }");
  CarIn(3, 2);
  Run(p, 10.0f);
  EXPECT_NEAR(p.Progress(), 0.5f, 1e-3f);
  EXPECT_EQ(p.CapturingTeam(), 2);
  EXPECT_NEAR(p.Remaining(), 10.0f, 0.01f);
  CarIn(5, 2, "TestCar", Vec3(-3, 1, 0));
  Run(p, 5.9f);
  EXPECT_EQ(p.GetOwner(), -1);
  Run(p, 0.2f);
  EXPECT_EQ(p.GetOwner(), 2);
  EXPECT_EQ(p.Progress(), 0.0f);
  ASSERT_EQ(CapturedLog().size(), 1u);
  EXPECT_EQ(CapturedLog()[0].slots, (std::vector<i32>{3, 5}));
}

TEST_F(DominationPointTest, ALocalCarThatTookPartGetsTheTimelineEventAndADisabledPointHides) {
  static std::vector<std::string> events;
  events.clear();
  CapturePoints().timelineEvent = [](const char* name) { events.push_back(name); };
  const auto local = Gameplay().localPlayerSlot;
  Gameplay().localPlayerSlot = [] { return 3; };
  DominationPoint& p = *Point("{ capture_time = {1}, recapture_time = {1} }");
  CarIn(3, 2);
  Run(p, 1.2f);
  ASSERT_EQ(p.GetOwner(), 2);
  EXPECT_EQ(events, (std::vector<std::string>{"point_capture"}));
  // An enemy's capture, or one the local car stayed out of, adds nothing.
  CarIn(3, 4, "TestCar", Vec3(100, 0, 0));
  CarIn(6, 4);
  Run(p, 1.2f);
  EXPECT_EQ(p.GetOwner(), 4);
  EXPECT_EQ(events.size(), 1u);
  Gameplay().localPlayerSlot = local;
  p.SetDisabled(true);
  p.Think();
  EXPECT_TRUE(p.m_sceneFlags & ENTITY_SCENE_HIDDEN);
  p.SetDisabled(false);
  p.Think();
  EXPECT_FALSE(p.m_sceneFlags & ENTITY_SCENE_HIDDEN);
}

// The point reads its cues when it spawns: its alert plays the cue named then, and the capture's tick
// without a cue mid-battle reads no key for the first time (an absent one would make its string).
TEST_F(DominationPointTest, ThePointsCuesAreReadAtSpawnAndPlayedByName) {
  FakeSoundSystem sound;
  const auto local = Gameplay().localPlayerSlot;
  Gameplay().localPlayerSlot = [] { return 3; };
  DominationPoint& p = *Point("{ capture_time = {20}, alert_sound = 'test_point_alert' }");
  CarIn(3, 2);
  Run(p, 1.0f);
  ASSERT_TRUE(p.Capturing());
  p.effectsDirty = false;  // the effects' own spawns read their definitions, as any entity's does
  lua_State* L = ScriptSystem::GetState();
  const i32 before = ScriptTable::KeptMissedKeys(L);
  p.Think();  // the local car is inside: a tick, with no cue named
  EXPECT_FALSE(p.IsSoundEventPlaying(DominationPoint::kTickChannel));
  p.OnAlert(2);
  EXPECT_TRUE(p.IsSoundEventPlaying(DominationPoint::kAlertChannel));
  u32 alerts = 0;
  for (const FakeSoundSystem::Instance* i : sound.Started())
    alerts += i->cue == NameTable::Intern(StringView("test_point_alert")) ? 1u : 0u;
  EXPECT_EQ(alerts, 1u);
  EXPECT_EQ(ScriptTable::KeptMissedKeys(L), before);
  Gameplay().localPlayerSlot = local;
}

TEST_F(DominationPointTest, AFastCarCountsTwiceAndMixedTeamsFreeze) {
  DominationPoint& p = *Point("{ capture_time = {20, 12} }");
  CarIn(0, 2, "FastCar");
  p.UpdateCapture(0.1f);
  EXPECT_EQ(p.Weight(), 2);
  EXPECT_NEAR(p.Remaining(), 12.0f * (1.0f - 0.1f / 12.0f), 1e-3f);
  Run(p, 1.0f);
  const f32 frozen = p.Progress();
  CarIn(1, 3);
  Run(p, 2.0f);
  EXPECT_EQ(p.Progress(), frozen);
  EXPECT_EQ(p.PresentTeam(), -1);
  // Team 2 leaves: team 3 starts from nothing.
  s_cars[0] = nullptr;
  p.UpdateCapture(0.1f);
  EXPECT_EQ(p.CapturingTeam(), 3);
  EXPECT_NEAR(p.Progress(), 0.1f / 20.0f, 1e-4f);
  // Slot 1's next car is a fast one, slot 0's next a plain one: each weighs by its own definition.
  CarIn(1, 3, "FastCar");
  p.UpdateCapture(0.1f);
  EXPECT_EQ(p.Weight(), 2);
  s_cars[1] = nullptr;
  CarIn(0, 3);
  p.UpdateCapture(0.1f);
  EXPECT_EQ(p.Weight(), 1);
}

// The car definitions' precache runs the same read as the point, with the same answer, through the
// rules' step of the car precache.
TEST_F(DominationPointTest, TheCarPrecacheReadsTheFastCaptureKeyAsThePointDoes) {
  Point("{ capture_time = {20, 12} }");
  const Car* fast = CarIn(0, 2, "FastCar");
  const Car* plain = CarIn(1, 2);
  EXPECT_EQ(CapturePointRules::ReadFastCapture(fast->Def()), CapturePointRules::FastCapture(0, *fast));
  EXPECT_EQ(CapturePointRules::ReadFastCapture(plain->Def()), CapturePointRules::FastCapture(1, *plain));
  EXPECT_TRUE(CapturePointRules::ReadFastCapture(fast->Def()));
  EXPECT_FALSE(CapturePointRules::ReadFastCapture(plain->Def()));
  EXPECT_FALSE(CapturePointRules::ReadFastCapture(nullptr));
  static std::vector<const EntityDef*> s_read;
  s_read.clear();
  const CarPrecacheSteps kept = CarPrecacheHooks();
  CarPrecacheHooks().rulesKeys = [](const EntityDef& def) { s_read.push_back(&def); };
  PreservedAssetSet set;
  Car::Precache(set, *fast->Def(), nullptr);
  CarPrecacheHooks() = kept;
  EXPECT_EQ(s_read, (std::vector<const EntityDef*>{fast->Def()}));
}

// A fresh start hands out the same handles again: the plain car that takes over the fast car's handle in the
// same slot weighs as its own definition says.
TEST_F(DominationPointTest, AFastCarsFlagDoesNotPassToAPlainCarWithItsHandle) {
  Point("{ capture_time = {20, 12} }");
  const EntityHandle fast = CarIn(0, 2, "FastCar")->Handle();
  EXPECT_TRUE(CapturePointRules::FastCapture(0, *static_cast<const Car*>(s_cars[0])));
  TearDown();
  SetUp();
  DominationPoint& p = *Point("{ capture_time = {20, 12} }");
  Car* plain = CarIn(0, 2);
  ASSERT_EQ(plain->Handle(), fast);
  p.UpdateCapture(0.1f);
  EXPECT_EQ(p.Weight(), 1);
}

TEST_F(DominationPointTest, AnOwnedPointDrainsUnderItsOwnersAndDisablingClearsIt) {
  DominationPoint& p = *Point("{ capture_time = {1}, recapture_time = {10}, regen_time = 2 }");
  CarIn(0, 1);
  Run(p, 1.2f);
  ASSERT_EQ(p.GetOwner(), 1);
  CarIn(1, 2, "TestCar", Vec3(0, 0, 3));
  s_cars[0] = nullptr;
  Run(p, 5.0f);  // half of the recapture
  EXPECT_NEAR(p.Progress(), 0.5f, 1e-3f);
  s_cars[1] = nullptr;
  s_cars[0] = CarIn(0, 1);
  Run(p, 1.2f);  // the owner's car drains at 1 / 2 s
  EXPECT_NEAR(p.Progress(), 0.0f, 1e-3f);
  EXPECT_EQ(p.CapturingTeam(), -1);
  p.SetDisabled(true);
  EXPECT_EQ(p.GetOwner(), -1);
  Run(p, 2.0f);
  EXPECT_EQ(p.Progress(), 0.0f);
  EXPECT_TRUE(p.IsIdle());
}

TEST_F(DominationPointTest, CarsOutOfTheLayerOrAwayDoNotCount) {
  DominationPoint& p = *Point("{ capture_radius = 10 }");
  CarIn(0, 2, "TestCar", Vec3(12, 0, 0));  // outside the radius
  Car* other = CarIn(1, 2);
  other->m_layerMask = 0x10;
  p.UpdateCapture(0.1f);
  EXPECT_EQ(p.Weight(), 0);
  other->m_layerMask = 3;
  p.UpdateCapture(0.1f);
  EXPECT_EQ(p.Weight(), 1);
  other->ForceParkingBrake(true);
  p.UpdateCapture(0.1f);
  EXPECT_EQ(p.Weight(), 0);
}

TEST_F(DominationPointTest, TheStateTravelsAndAHostileTeamIsRefused) {
  DominationPoint& p = *Point("{ capture_time = {20} }");
  CarIn(0, 4);
  Run(p, 5.0f);
  BitStream out;
  BitStreamDelta w(nullptr, nullptr, &out, nullptr);
  p.WriteNetState(SnapshotContext{}, w);
  ASSERT_FALSE(w.failed);
  DominationPoint& q = *Point("{ capture_time = {20} }");
  BitStream in(out.data, out.BytesUsed());
  BitStreamDelta r(nullptr, nullptr, nullptr, &in);
  ASSERT_TRUE(q.ReadNetState(SnapshotContext{}, r));
  EXPECT_EQ(q.CapturingTeam(), 4);
  EXPECT_EQ(q.Weight(), 1);
  EXPECT_NEAR(q.Progress(), std::floor(p.Progress() * 255.0f + 0.5f) / 255.0f, 1e-6f);
  EXPECT_TRUE(q.Capturing());
  // A record naming team 100 changes nothing and says so.
  LogLines log;
  BitStream bad;
  BitStreamDelta b(nullptr, nullptr, &bad, nullptr);
  q.BaseEntity::WriteNetState(SnapshotContext{}, b);
  b.WriteU8(1);
  b.WriteU8(128);
  b.WriteU8(100);
  b.WriteU8(100);
  b.WriteU8(100);
  b.WriteBool(true);
  b.WriteBool(false);
  b.WriteFloat(1.0f);
  BitStream badIn(bad.data, bad.BytesUsed());
  BitStreamDelta br(nullptr, nullptr, nullptr, &badIn);
  EXPECT_TRUE(q.ReadNetState(SnapshotContext{}, br));
  EXPECT_TRUE(log.Has("DominationPoint: net state with owner 100", LOG_ERROR));
  EXPECT_EQ(q.CapturingTeam(), 4);
  EXPECT_EQ(q.GetOwner(), -1);
}
TEST_F(DominationPointTest, TheRulesSeeThePointsInIndexOrderAndActOnThem) {
  DominationPoint& b = *Point("{ domination_point_idx = 2 }");
  DominationPoint& a = *Point("{ domination_point_idx = 0, capture_radius = 12 }");
  DominationPoint& c = *Point("{ domination_point_idx = 1 }");
  ObjectiveServices::Install();
  const Rules::RulesServices& s = Rules::RulesExternal();
  ASSERT_NE(s.objectivePoints, nullptr);
  const Rules::ObjectivePointLists* lists = s.objectivePoints();
  ASSERT_EQ(lists->dominationPoints.size(), 3u);
  EXPECT_EQ(lists->dominationPoints[0].radius, 12.0f);
  // Index 1 of the rules is the point of "domination_point_idx" 1.
  const f32 times[] = {7.0f};
  s.setPointCaptureTimes(Rules::POINT_DOMINATION, 1, times, 1);
  EXPECT_EQ(c.captureTimes.At(1), 7.0f);
  EXPECT_EQ(c.recaptureTimes.At(1), 7.0f);
  EXPECT_EQ(b.captureTimes.At(1), 60.0f);
  s.setObjectivePointEnabled(Rules::POINT_DOMINATION, 2, false);
  EXPECT_TRUE(b.Disabled());
  EXPECT_FALSE(a.Disabled());
  Rules::RulesExternal() = Rules::RulesServices();
}

TEST(CapturePointColours, TheLightsColourLeansTowardsWhiteAndKeepsAlpha) {
  const struct {
    u32 in, out;
  } cases[] = {
      {0xFFFFFFFFu, 0xFFFFFFFFu},  // white stays white
      {0xFF57ABFFu, 0xFFA4EFFFu},  // the ally colour 87 171 255: 164 239 255
      {0x80FF0000u, 0x80FF331Au},  // red: green gains a fifth, blue a tenth; alpha kept
      {0x00000000u, 0x00000000u},
  };
  for (const auto& c : cases) EXPECT_EQ(CapturePointRules::BrightenColour(c.in), c.out) << std::hex << c.in;
}

// The point's effect and light show the owner's side to the local player: white while nobody owns it,
// the ally colour for the local team's friends, the enemy colour else; a lost effect is made again.
TEST_F(DominationPointTest, TheEffectsTakeTheOwnersColourForTheLocalTeam) {
  RelationshipTable relations;
  relations.SetRelationship(2, 2, static_cast<u8>(Game::ERelationshipKind::Friend));
  relations.SetRelationship(2, 4, static_cast<u8>(Game::ERelationshipKind::Enemy));
  RelationshipTable* const saved = RelationshipTable::Get();
  RelationshipTable::Install(&relations);
  const auto local = Gameplay().localPlayerSlot;
  Gameplay().localPlayerSlot = [] { return 3; };
  PlayerTable::Clear();
  PlayerTable::At(3).state = PlayerTable::PLAYER_ACTIVE;
  PlayerTable::At(3).relationshipGroup = 2;

  DominationPoint& p = *Point("{ capture_time = {1}, recapture_time = {1}, active_fx = 'fx_point', "
                              "active_pointlight = 'PointLamp' }");
  p.Think();
  EffectEntity* fx = EffectEntity::FromHandle(p.ActiveEffect());
  ASSERT_NE(fx, nullptr);
  EXPECT_EQ(fx->Parent(), &p);
  EngineEntity* lamp = EntityIdTable::Get(p.PointLightHandle());
  ASSERT_NE(lamp, nullptr);
  ASSERT_TRUE(lamp->IsA(LightEntity::s_class));
  EXPECT_EQ(lamp->Parent(), &p);
  EXPECT_EQ(static_cast<LightEntity*>(lamp)->m_color, 0xFFFFFFFFu);

  CarIn(6, 2);
  Run(p, 1.2f);
  ASSERT_EQ(p.GetOwner(), 2);
  p.Think();
  const u32 ally = cl_hudColorAlly.Color();
  EXPECT_EQ(p.EffectColour(), ally);
  EXPECT_EQ(EffectEntity::FromHandle(p.ActiveEffect()), fx);
  EXPECT_EQ(static_cast<LightEntity*>(lamp)->m_color, CapturePointRules::BrightenColour(ally));

  // Team 4 takes it from a distance of the local car; its effect went away meanwhile and comes back.
  const EntityHandle first = p.ActiveEffect();
  fx->Remove();
  s_cars[6] = nullptr;
  CarIn(7, 4);
  Run(p, 1.2f);
  ASSERT_EQ(p.GetOwner(), 4);
  p.Think();
  EXPECT_EQ(p.EffectColour(), cl_hudColorEnemy.Color());
  EffectEntity* again = EffectEntity::FromHandle(p.ActiveEffect());
  ASSERT_NE(again, nullptr);
  EXPECT_NE(p.ActiveEffect(), first);
  EXPECT_EQ(static_cast<LightEntity*>(lamp)->m_color, CapturePointRules::BrightenColour(cl_hudColorEnemy.Color()));

  // Without a local player the view takes group 1's side, which is no friend of team 4.
  Gameplay().localPlayerSlot = [] { return -1; };
  EXPECT_EQ(CapturePointRules::LocalTeam(), 1);
  Gameplay().localPlayerSlot = local;
  PlayerTable::Clear();
  RelationshipTable::Install(saved);
}

// The script rules' camera focus goes out as a network id + 1: an entity known only by its handle (no
// network id) has no meaning on a client and goes as none.
TEST_F(DominationPointTest, ACameraFocusWithoutNetworkIdGoesAsNone) {
  if (GameplayRules_Kep::Current()) GTEST_SKIP() << "the yard's rules are battle rules";
  Car* car = CarIn(0, 1);
  ASSERT_EQ(car->NetworkId(), kNoNetworkId);
  GameplayRules_KepScript rules;
  rules.SetMissionTable(ScriptTable::CreateTable(ScriptSystem::GetState()));
  rules.cameraFocus = Game::MakeEntityReference(car);
  ASSERT_EQ(rules.GetCameraFocusEntity(), car);
  BitStream out;
  BitStreamDelta w(nullptr, nullptr, &out, nullptr);
  rules.WriteScriptState(32, w);
  BitStream in(out.data, out.BytesUsed());
  BitStreamDelta r(nullptr, nullptr, nullptr, &in);
  EXPECT_EQ(r.ReadVarUInt32(), 0u);
}
}  // namespace
}  // namespace Game_Gameplay_Modes_DominationPoint_test
