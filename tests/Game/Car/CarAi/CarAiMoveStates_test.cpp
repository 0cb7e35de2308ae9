// The bot's states outside a fight on the yard (no ground mesh, so drive-away requests fall back to a
// straight goal): patrols, evading, the chief, the captures over a faked zone list, roaming, exploring
// near the map's edge, the caravan's end; the leave states; retreat removal by who sees the bot; and
// the suicide rules (map bounds, stuck, lost weapons).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <vector>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Console/CVar.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Physics/PhysicsVariables.h"
#include "Engine/VehiclePhysics/IVehiclePhysics.h"
#include "Game/AI/Navigation/Navigation.h"
#include "Engine/Landscape/HeightFieldTerrain.h"
#include "Game/Car/CarAi/CarAi.h"
#include "Game/Car/CarAi/CarAiSteer.h"
#include "Game/Car/Services/CarAiServices.h"
#include "Game/Entity/EnemyMemory.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/GameEntity/AiAnchor.h"
#include "Game/GameEntity/PathObject.h"
#include "../../AI/NavTestLevel.h"
#include "../CarTestSupport.h"

namespace Game_Car_CarAi_CarAiMoveStates_test {
namespace carai_movestates_test {
namespace {
using car_test::CarFixture;

f32 HorizontalDistance(const Vec3& a, const Vec3& b) {
  const f32 dx = a.x - b.x, dz = a.z - b.z;
  return std::sqrt(dx * dx + dz * dz);
}

std::vector<CarAiZone> s_controlPoints;
// Domination points with their holding and capturing groups (-1 none).
struct DominationFake {
  CarAiZone zone;
  i32 owner = -1, capturing = -1;
};
std::vector<DominationFake> s_dominationPoints;
const std::vector<CarAiZone>* ZonesOf(u32 kind) {
  static std::vector<CarAiZone> domination;
  if (kind == kZoneControl) return &s_controlPoints;
  if (kind != kZoneDomination) return nullptr;
  domination.clear();
  for (const DominationFake& d : s_dominationPoints) domination.push_back(d.zone);
  return &domination;
}
EngineEntity* s_player = nullptr;
i32 s_spawnKind = 0;

// The 400 m floor of the car tests cut off at x = 64: 264 m from x = -200, its top at y = 0; on its
// east end a 3 m wall for 10 m at z = 40 to 50.
const char* const kEastEndedYard =
    "<EntityContainer>"
    "<Entity Def=\"Floor\" Name=\"floor\" Guid=\"7a3e0c41-0021-4b2d-8e11-3c5f9d2a0c01\" PosHex=\"c2880000 bf000000 0\" "
    "ScaleHex=\"43840000 3f800000 43c80000\"/>"
    "<Entity Def=\"Floor\" Name=\"eastwall\" Guid=\"7a3e0c41-0021-4b2d-8e11-3c5f9d2a0c02\" PosHex=\"42800000 3fc00000 42340000\" "
    "ScaleHex=\"40000000 40400000 41200000\"/>"
    "</EntityContainer>";

class CarAiMoveStates : public CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    // The yard's floor ends where the navigation test level's terrain ends in the east (x = 64): the
    // edge brake holds a bot only where the floor falls away past the mesh's end.
    Put("levels/maps/yard/scene.mxml", kEastEndedYard);
    StartYard();
    bot = MakeCar(Vec3(0, 0.3f, 0));
    other = MakeCar(Vec3(0, 0.3f, -60));
    ASSERT_NE(bot, nullptr);
    ASSERT_NE(other, nullptr);
    RelationshipTable* relations = RelationshipTable::Get();
    ASSERT_NE(relations, nullptr);
    bot->m_relationshipGroup = 1;
    other->m_relationshipGroup = 2;
    ASSERT_TRUE(relations->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy)));
    m_savedRules = CarAiServices();
    m_savedPlayer = Gameplay().playerEntity;
    CarAiServices().zoneCount = [](u32 kind) {
      const std::vector<CarAiZone>* zones = ZonesOf(kind);
      return zones ? static_cast<u32>(zones->size()) : 0u;
    };
    CarAiServices().zoneAt = [](u32 kind, u32 i, CarAiZone* out) {
      const std::vector<CarAiZone>* zones = ZonesOf(kind);
      if (!zones || i >= zones->size()) return false;
      *out = (*zones)[i];
      return true;
    };
    CarAiServices().dominationPointCount = [] { return static_cast<u32>(s_dominationPoints.size()); };
    CarAiServices().dominationPointCentre = [](u32 i) {
      return i < s_dominationPoints.size() ? s_dominationPoints[i].zone.position : Vec3();
    };
    CarAiServices().dominationPointTeams = [](u32 i, i32* owner, i32* capturing) {
      if (i >= s_dominationPoints.size()) return false;
      *owner = s_dominationPoints[i].owner;
      *capturing = s_dominationPoints[i].capturing;
      return true;
    };
    CarAiServices().spawnKind = [](const Car&) { return s_spawnKind; };
    Gameplay().playerEntity = [](i32 slot) { return slot == 0 ? s_player : nullptr; };
    s_controlPoints.clear();
    s_dominationPoints.clear();
    s_player = nullptr;
    s_spawnKind = 0;
    for (u32 i = 0; i < 5; ++i) Step();
  }
  void TearDown() override {
    if (NavigationSystem* nav = NavigationSystem::Get(); nav && m_savedSource) {
      nav->Reset(false);
      nav->SetLevelSource(m_savedSource);
    }
    CarAiServices() = m_savedRules;
    Gameplay().playerEntity = m_savedPlayer;
    LandscapeQueries::heightField = nullptr;
    s_controlPoints.clear();
    s_dominationPoints.clear();
    s_player = nullptr;
    CarFixture::TearDown();
  }
  static void Step() {
    ++g_FrameTimer.frameCounter;
    Frames(1, true);
  }
  // Puts the bot in a state and runs its machine once, without the situation update.
  i32 Enter(CarAiState state) {
    CarAi& ai = bot->m_ai;
    ai.stateMachine.SetState(state);
    ai.stateMachine.Run();
    return ai.stateMachine.State();
  }
  // A ground mesh of the navigation test level (128 m, a wall across x = 0 with a gap at the origin)
  // under the yard, so that drive-away legs are routes.
  bool BuildGround() {
    NavigationSystem* nav = NavigationSystem::Get();
    if (!nav) return false;
    m_savedSource = nav->LevelSource();
    nav->SetLevelSource(&m_level);
    return nav->Generate();
  }
  void Place(Car* car, const Vec3& p) {
    Transform t = car->GetTransform();
    t.position = p;
    car->SetTransform(t);
  }
  // A level entity of a class, made the way a level makes one of its own elements.
  EngineEntity* MakeOfClass(const char* className, const Vec3& at) {
    ClassDescriptor* cd = ClassRegistry::FindByName(className);
    EXPECT_NE(cd, nullptr) << className;
    if (!cd) return nullptr;
    m_defs.emplace_back();
    EntityDef& def = m_defs.back();
    def.classRecord = cd;
    def.nameId = NameTable::Intern(StringView(className));
    Transform t = Transform::Identity();
    t.position = at;
    return GameLogic::MainWorld()->Container().CreateEntity(&def, EngineEntity::s_class, Guid(), def.nameId, 3, nullptr, t,
                                                            ENTITY_CREATE_NO_PHYSICS | ENTITY_CREATE_NO_NETWORK_ID,
                                                            nullptr, false);
  }
  AiAnchor* MakeAnchor(const Vec3& at, i32 group) {
    EngineEntity* e = MakeOfClass("AiAnchor", at);
    if (!e || !e->IsA(AiAnchor::s_class)) return nullptr;
    static_cast<BaseEntity*>(e)->m_relationshipGroup = group;
    return static_cast<AiAnchor*>(e);
  }
  Vec3 BotCentre() const {
    return bot->GetTransform().TransformPoint((bot->m_localBoundsMin + bot->m_localBoundsMax) * 0.5f);
  }
  // The bot placed at x = 20 on the line `z`, rolling east: where the ground mesh ends along that line
  // (the terrain's east end), found with free-way rays that end just past it.
  f32 MeshEndEastOf(f32 z) {
    Place(bot, Vec3(20.0f, 0.3f, z));
    bot->SetLinearVelocity(Vec3(1.0f, 0.0f, 0.0f));
    f32 way = 0.0f;
    while (way < 60.0f && bot->m_ai.FreeWayAlongTravel(way + 0.25f) >= way + 0.25f) way += 0.25f;
    return BotCentre().x + way;
  }
  std::deque<EntityDef> m_defs;
  Car* bot = nullptr;
  Car* other = nullptr;
  navtest::NavTestLevel m_level;
  NavLevelSource* m_savedSource = nullptr;
  CarAiRulesService m_savedRules;
  EngineEntity* (*m_savedPlayer)(i32) = nullptr;
};
}  // namespace

TEST_F(CarAiMoveStates, PatrolWandersSlowlyNearHomeAndHeadsBackWhenFar) {
  CarAi& ai = bot->m_ai;
  ai.behavior = BEHAVIOR_BRIGAND;
  ai.areaCentre = Vec4(0, 0.3f, 0, 0);
  ai.areaRadius = 50.0f;
  EXPECT_EQ(Enter(STATE_PATROL), STATE_PATROL);
  EXPECT_NE(ai.goal.kind, static_cast<u32>(GOAL_NONE)) << "a drive-away leg";
  EXPECT_EQ(ai.goal.slow, 1);
  EXPECT_EQ(ai.stateMachine.SubState(), 1);
  // More than twice the radius away: a point goal home and the wait for it.
  ai.ClearGoal();
  ai.areaCentre = Vec4(0, 0.3f, 150, 0);
  ai.stateMachine.Run();
  EXPECT_EQ(ai.goal.kind, static_cast<u32>(GOAL_POINT));
  EXPECT_NEAR(ai.goal.position.z, 150.0f, 1e-3f);
  EXPECT_EQ(ai.stateMachine.SubState(), 2);
  // Radius 0: home only when strayed more than the car's own size.
  ai.areaRadius = 0.0f;
  ai.areaCentre = Vec4(1.0f, 0.3f, 0, 0);
  ai.ClearGoal();
  ai.stateMachine.SetState(STATE_PATROL);
  ai.stateMachine.Run();
  EXPECT_EQ(ai.goal.kind, static_cast<u32>(GOAL_NONE));
  ai.areaCentre = Vec4(30.0f, 0.3f, 0, 0);
  ai.stateMachine.Run();
  EXPECT_EQ(ai.goal.kind, static_cast<u32>(GOAL_POINT));
  // An enemy ends the patrol.
  ai.currentEnemy = other->Handle();
  ai.stateMachine.Run();
  EXPECT_NE(ai.stateMachine.State(), static_cast<i32>(STATE_PATROL));
}

TEST_F(CarAiMoveStates, EvadeLeavesTheMemoryEmptyAndReturnToChiefWaitsWhileOutside) {
  CarAi& ai = bot->m_ai;
  ai.behavior = BEHAVIOR_BRIGAND;
  EnemyMemory* memory = EnemyMemory::Get(bot);
  ASSERT_NE(memory, nullptr);
  memory->FindOrAdd(other);
  ai.currentEnemy = other->Handle();
  ai.areaCentre = Vec4(0, 0.3f, 80, 0);
  ai.areaRadius = ai.evadeRadius = 20.0f;
  Enter(STATE_EVADE);
  EXPECT_EQ(ai.stateMachine.State(), static_cast<i32>(STATE_EVADE));
  EXPECT_EQ(ai.currentEnemy, kNoEntityHandle) << "the enemy is dropped";
  // The goal goes (cleared from outside): evade ends with an empty memory.
  ai.ClearGoal();
  ai.stateMachine.Run();
  EXPECT_TRUE(memory->entries.Empty());
  EXPECT_NE(ai.stateMachine.State(), static_cast<i32>(STATE_EVADE));

  ai.behavior = BEHAVIOR_COMPANION;
  ai.chief = other->Handle();
  Place(other, Vec3(5, 0.3f, 0));
  ai.aiFlags |= 0x04;
  Enter(STATE_RETURN_TO_CHIEF);
  ai.stateMachine.Run();
  EXPECT_EQ(ai.stateMachine.State(), static_cast<i32>(STATE_RETURN_TO_CHIEF)) << "waits while outside, chief near";
  EXPECT_EQ(ai.goal.kind, static_cast<u32>(GOAL_FOLLOW_ENTITY));
  ai.aiFlags = static_cast<u8>(ai.aiFlags & ~0x04);
  ai.stateMachine.Run();
  EXPECT_NE(ai.stateMachine.State(), static_cast<i32>(STATE_RETURN_TO_CHIEF));
}

TEST_F(CarAiMoveStates, CaptureGoesForTheEnemyPointOrPatrolsHomeWithoutOne) {
  CarAi& ai = bot->m_ai;
  ai.behavior = BEHAVIOR_ASSAULT;
  ai.areaCentre = Vec4(0, 0.3f, 0, 0);
  ai.areaRadius = 50.0f;
  EXPECT_EQ(Enter(STATE_CAPTURE_CONTROL_POINT), STATE_PATROL_BASE) << "no enemy control point";
  // An enemy-owned point (its entity stands in for the owner group), and a friendly one before it.
  s_controlPoints.push_back(CarAiZone{bot->Handle(), Vec3(10, 0, 10), 8.0f, 0xFFFFFFFFu, false});
  s_controlPoints.push_back(CarAiZone{other->Handle(), Vec3(0, 0.3f, 120), 20.0f, 0xFFFFFFFFu, false});
  EXPECT_EQ(Enter(STATE_CAPTURE_CONTROL_POINT), STATE_CAPTURE_CONTROL_POINT);
  EXPECT_EQ(ai.goal.kind, static_cast<u32>(GOAL_POINT));
  EXPECT_NEAR(ai.goal.position.z, 120.0f, 1e-3f);
  EXPECT_NEAR(ai.goal.radius, 10.0f, 1e-4f);
  // Presence: outside every radius no; a neutral zone around the car yes; an enemy group's zone never.
  EXPECT_FALSE(CarAi::IsInZone(*bot, kZoneControl));
  s_controlPoints.push_back(CarAiZone{other->Handle(), bot->GetTransform().position, 5.0f, 0xFFFFFFFFu, false});
  EXPECT_FALSE(CarAi::IsInZone(*bot, kZoneControl));
  s_controlPoints.push_back(CarAiZone{kNoEntityHandle, bot->GetTransform().position, 5.0f, 0xFFFFFFFFu, false});
  EXPECT_TRUE(CarAi::IsInZone(*bot, kZoneControl));
  s_controlPoints.back().disabled = true;
  EXPECT_FALSE(CarAi::IsInZone(*bot, kZoneControl));
}

// ROOT's choice by behaviour and situation, each row from a fresh think of the machine: what the bot
// is in after it (the chosen state keeps it) and whether it went on a capture objective.
TEST_F(CarAiMoveStates, RootChoosesTheWorkingStateOfTheBehaviourAndItsSituation) {
  CarAi& ai = bot->m_ai;
  static i32 s_mode;
  CarAiServices().modeNumber = [] { return s_mode; };
  CVar* difficulty = CVar::Find("ai_difficulty");
  ASSERT_NE(difficulty, nullptr);
  const struct {
    const char* name;
    u32 behavior;
    i32 mode, difficulty;
    bool enemy, leaveArea, damagingArea, armed, outside;
    i32 state;  // -1: the machine goes idle
    bool captureMode;
  } rows[] = {
      {"a brigand with nobody about patrols", BEHAVIOR_BRIGAND, -1, 1, false, false, false, false, false, STATE_PATROL, false},
      {"a brigand leaves an area first", BEHAVIOR_BRIGAND, -1, 1, true, true, false, false, false, STATE_LEAVE_AREA, false},
      {"an unarmed brigand rams its enemy", BEHAVIOR_BRIGAND, -1, 1, true, false, false, false, false, STATE_RAM_ATTACK, false},
      {"an assault bot at difficulty 0 roams", BEHAVIOR_ASSAULT, -1, 0, false, false, false, false, false, STATE_ROAM, false},
      {"a kamikaze without an enemy explores", BEHAVIOR_KAMIKAZE, -1, 1, false, false, false, false, false, STATE_EXPLORE, false},
      {"a stationary shooter ignores damaging areas", BEHAVIOR_STATIONARY_SHOOTER, -1, 1, false, false, true, false, false,
       STATE_ROAM, false},
      {"an armed pvp bot goes for the mode's point without capture mode", BEHAVIOR_PVP, 1, 1, false, false, false, true,
       false, STATE_PATROL_BASE, false},
      {"an unarmed pvp bot captures", BEHAVIOR_PVP, 1, 1, false, false, false, false, false, STATE_PATROL_BASE, true},
      {"a weapon tester thinks of nothing", BEHAVIOR_WEAPON_TEST, -1, 1, false, false, false, false, false, -1, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    s_mode = r.mode;
    difficulty->SetInt(r.difficulty);
    ai.SetBehavior(r.behavior, nullptr);
    ai.ClearGoal();
    ai.currentEnemy = r.enemy ? other->Handle() : kNoEntityHandle;
    ai.leaveAreaTarget = r.leaveArea ? other->Handle() : kNoEntityHandle;
    ai.damagingArea = r.damagingArea ? other->Handle() : kNoEntityHandle;
    ai.weaponFlags = r.armed ? kWeaponArmed : 0;
    ai.driveFlags = static_cast<u8>(ai.driveFlags & ~kDriveHasWeapon);
    ai.aiFlags = r.outside ? 0x04 : 0x00;
    ai.aiFlags2 = 0;
    ai.areaCentre = Vec4(bot->GetTransform().position, 0.0f);
    ai.areaRadius = 50.0f;
    const i32 state = Enter(STATE_ROOT);
    if (r.state < 0) {
      EXPECT_TRUE(ai.stateMachine.Idle());
    } else {
      EXPECT_EQ(state, r.state);
    }
    EXPECT_EQ((ai.aiFlags2 & 0x02) != 0, r.captureMode);
  }
  difficulty->SetInt(1);
  // A companion whose chief is gone gives up its behaviour and stands without a goal.
  ai.SetBehavior(BEHAVIOR_COMPANION, nullptr);
  ai.chief = kNoEntityHandle;
  ai.currentEnemy = ai.leaveAreaTarget = ai.damagingArea = kNoEntityHandle;
  Enter(STATE_ROOT);
  EXPECT_EQ(ai.behavior, static_cast<u32>(BEHAVIOR_NONE));
  EXPECT_EQ(ai.goal.kind, static_cast<u32>(GOAL_NONE));
}

// An assault bot with nobody about goes to capture, or one time in five defends its base; a mode that
// keeps its bots off their base sends every one of them to capture.
TEST_F(CarAiMoveStates, AssaultBotsOfACaptureOnlyModeNeverDefendTheirBase) {
  CarAi& ai = bot->m_ai;
  static bool s_captureOnly;
  CarAiServices().captureOnly = [] { return s_captureOnly; };
  s_controlPoints.push_back(CarAiZone{other->Handle(), Vec3(0, 0.3f, 120), 20.0f, 0xFFFFFFFFu, false});
  for (const bool captureOnly : {false, true}) {
    SCOPED_TRACE(captureOnly ? "capture only" : "with base defence");
    s_captureOnly = captureOnly;
    bool defended = false, captured = false;
    for (u32 i = 0; i < 60; ++i) {
      ai.SetBehavior(BEHAVIOR_ASSAULT, nullptr);
      ai.ClearGoal();
      ai.currentEnemy = ai.leaveAreaTarget = ai.damagingArea = kNoEntityHandle;
      ai.aiFlags2 = 0;
      const i32 state = Enter(STATE_ROOT);
      defended = defended || state == STATE_PATROL_BASE;
      if (state == STATE_CAPTURE_CONTROL_POINT) {
        captured = true;
        EXPECT_TRUE(ai.aiFlags2 & 0x02) << "on a capture objective";
      }
    }
    EXPECT_TRUE(captured);
    EXPECT_EQ(defended, !captureOnly);
  }
}

// An unarmed assault bot with an enemy about and no point to take: ROOT and the base patrol must not
// hand it to each other within one think until the machine gives up, which would leave the bot idle
// for the rest of the battle.
TEST_F(CarAiMoveStates, AnUnarmedAssaultBotWithAnEnemyAndNoPointKeepsThinking) {
  CarAi& ai = bot->m_ai;
  CarAiServices().modeNumber = [] { return 1; };
  CVar* difficulty = CVar::Find("ai_difficulty");
  ASSERT_NE(difficulty, nullptr);
  difficulty->SetInt(1);
  ai.SetBehavior(BEHAVIOR_ASSAULT, nullptr);
  ai.weaponFlags = 0;
  ai.driveFlags = static_cast<u8>(ai.driveFlags & ~kDriveHasWeapon);
  ai.areaCentre = Vec4(bot->GetTransform().position, 0.0f);
  ai.areaRadius = 50.0f;
  bool patrolled = false;
  for (u32 think = 0; think < 200; ++think) {
    ai.currentEnemy = other->Handle();
    ai.stateMachine.Run();
    ASSERT_FALSE(ai.stateMachine.Idle()) << "think " << think;
    patrolled = patrolled || ai.stateMachine.State() == STATE_PATROL_BASE;
  }
  EXPECT_TRUE(patrolled);
  difficulty->ResetToDefault();
}

// Ramming: on a capture objective only an enemy inside a zone of the mode is rammed (else it is dropped
// and ROOT chooses again); in contact a bot backs off straight behind for 2.5 s, while a bot with a
// saw in front keeps pushing and is never stuck.
TEST_F(CarAiMoveStates, RamAttackKeepsToTheZoneAndBacksOffUnlessASawLeads) {
  CarAi& ai = bot->m_ai;
  ai.behavior = BEHAVIOR_BRIGAND;
  auto ram = [&] {
    ai.currentEnemy = other->Handle();
    ai.aiFlags = 0;
    return Enter(STATE_RAM_ATTACK);
  };
  static i32 s_mode;
  CarAiServices().modeNumber = [] { return s_mode; };
  const struct {
    const char* name;
    i32 mode;
    bool captureMode, zoneAroundEnemy, rams;
  } zones[] = {
      {"no capture objective", 1, false, false, true},
      {"capture, enemy outside every control point", 1, true, false, false},
      {"capture, enemy inside a control point", 1, true, true, true},
      {"capture in a mode without zones", 7, true, false, true},
  };
  for (const auto& c : zones) {
    SCOPED_TRACE(c.name);
    s_mode = c.mode;
    s_controlPoints.clear();
    if (c.zoneAroundEnemy)
      s_controlPoints.push_back(CarAiZone{kNoEntityHandle, other->GetTransform().position, 10.0f, 0xFFFFFFFFu, false});
    ai.aiFlags2 = c.captureMode ? 0x02 : 0x00;
    const i32 state = ram();
    if (c.rams) {
      EXPECT_EQ(state, static_cast<i32>(STATE_RAM_ATTACK));
      EXPECT_EQ(ai.currentEnemy, other->Handle());
    } else {
      EXPECT_NE(state, static_cast<i32>(STATE_RAM_ATTACK));
      EXPECT_EQ(ai.currentEnemy, kNoEntityHandle) << "the enemy outside the zone is dropped";
    }
  }
  ai.aiFlags2 = 0;
  // In contact: back off straight behind, reversing without steering.
  Place(other, bot->GetTransform().position + Vec3(0, 0, -2.0f));
  ASSERT_EQ(ram(), static_cast<i32>(STATE_RAM_ATTACK));
  ai.stateMachine.Run();
  EXPECT_EQ(ai.stateMachine.SubState(), 2);
  EXPECT_EQ(ai.goal.kind, static_cast<u32>(GOAL_POINT));
  EXPECT_GT(ai.goal.position.z, bot->GetTransform().position.z + 4.0f) << "behind the car";
  EXPECT_EQ(ai.reverseWithoutSteering, 1);
  // With a saw in front it keeps its pursuit and its stuck watch starts over.
  ai.reverseWithoutSteering = 0;
  ai.frontSaw = other->Handle();  // any live entity stands for the saw
  ai.stuck = 1;
  ai.suicideTimer = 9.0f;
  ASSERT_EQ(ram(), static_cast<i32>(STATE_RAM_ATTACK));
  ai.stateMachine.Run();
  EXPECT_EQ(ai.stateMachine.SubState(), 1);
  EXPECT_EQ(ai.goal.kind, static_cast<u32>(GOAL_PURSUIT_ENTITY));
  EXPECT_EQ(ai.stuck, 0);
  EXPECT_EQ(ai.suicideTimer, 0.0f);
  ai.outgoingRamBot = 1;
  ASSERT_EQ(ram(), static_cast<i32>(STATE_RAM_ATTACK));
  ai.stateMachine.Run();
  EXPECT_EQ(ai.stateMachine.SubState(), 2) << "an outgoing ram bot backs off whatever it carries";
}

TEST_F(CarAiMoveStates, ADominationBotsZoneIsAPointThenTheLeastCrowdedPointNotHeldByItsGroup) {
  CarAi& ai = bot->m_ai;
  ai.behavior = BEHAVIOR_PVP;
  CarAiServices().modeNumber = [] { return 3; };
  ai.areaCentre = Vec4(5, 0, 5, 0);
  ai.areaRadius = 150.0f;
  // No point in the world: its own place, 50 m, the objective changed.
  ai.UpdateDominationArea();
  EXPECT_EQ(ai.areaCentre.Xyz(), bot->GetTransform().position);
  EXPECT_EQ(ai.areaRadius, 50.0f);
  EXPECT_TRUE(ai.aiFlags & 0x02);
  // Three points; the area centre is at none of them: one of them at random.
  s_dominationPoints.push_back({CarAiZone{kNoEntityHandle, Vec3(-55, 0, 0), 10.0f, 0xFFFFFFFFu, false}, -1, -1});
  s_dominationPoints.push_back({CarAiZone{kNoEntityHandle, Vec3(0, 0, 30), 12.0f, 0xFFFFFFFFu, false}, -1, -1});
  s_dominationPoints.push_back({CarAiZone{kNoEntityHandle, Vec3(55, 0, 0), 14.0f, 0xFFFFFFFFu, false}, -1, -1});
  ai.aiFlags = 0;
  ai.UpdateDominationArea();
  const i32 home = ai.FindHomeDominationPoint();
  ASSERT_GE(home, 0) << "the area is one of the points";
  EXPECT_EQ(ai.areaRadius, s_dominationPoints[static_cast<u32>(home)].zone.radius);
  EXPECT_TRUE(ai.aiFlags & 0x02);
  // Home is point 0, not yet held: nothing changes.
  ai.areaCentre = Vec4(-55, 0, 0, 0);
  ai.areaRadius = 10.0f;
  ai.aiFlags = 0;
  ai.UpdateDominationArea();
  EXPECT_EQ(ai.areaCentre.x, -55.0f);
  EXPECT_FALSE(ai.aiFlags & 0x02);
  // Held by the bot's group but being recaptured: it stays to defend.
  s_dominationPoints[0].owner = bot->RelationshipGroup();
  s_dominationPoints[0].capturing = 2;
  ai.UpdateDominationArea();
  EXPECT_EQ(ai.areaCentre.x, -55.0f);
  // Held and quiet: the least crowded point not held by the group. A car stands in point 2, the nearer
  // one to the bot, so the empty point 1 wins.
  s_dominationPoints[0].capturing = -1;
  Place(bot, Vec3(40, 0.3f, 0));
  Place(other, Vec3(55, 0.3f, 0));
  s_player = other;
  ai.UpdateDominationArea();
  EXPECT_EQ(ai.areaCentre.Xyz(), Vec3(0, 0, 30)) << "the empty point before the nearer crowded one";
  EXPECT_EQ(ai.areaRadius, 12.0f);
  EXPECT_TRUE(ai.aiFlags & 0x02);
  // Equal counts: the nearer one.
  s_player = nullptr;
  ai.areaCentre = Vec4(-55, 0, 0, 0);
  ai.UpdateDominationArea();
  EXPECT_EQ(ai.areaCentre.Xyz(), Vec3(55, 0, 0));
  // A pvp bot with a gun and an enemy, or outside the domination modes, keeps its area.
  ai.areaCentre = Vec4(-55, 0, 0, 0);
  ai.weaponFlags = static_cast<u8>(ai.weaponFlags | 0x20);
  ai.currentEnemy = other->Handle();
  ai.UpdateDominationArea();
  EXPECT_EQ(ai.areaCentre.x, -55.0f) << "armed with an enemy";
  ai.currentEnemy = kNoEntityHandle;
  CarAiServices().modeNumber = [] { return 1; };
  ai.UpdateDominationArea();
  EXPECT_EQ(ai.areaCentre.x, -55.0f) << "a control-point mode";
  CarAiServices().modeNumber = [] { return 14; };
  ai.UpdateDominationArea();
  EXPECT_EQ(ai.areaCentre.Xyz(), Vec3(55, 0, 0)) << "the field battle plays domination";
}

TEST_F(CarAiMoveStates, RoamWithoutControlPointsAndExploreTurnsBackAtTheEdge) {
  CarAi& ai = bot->m_ai;
  ai.behavior = BEHAVIOR_STATIONARY_SHOOTER;
  // The roaming point is a random one: the same draws whatever ran before.
  SharedRandom::Seed(31);
  // Without a mesh a leg ends where the car stands, and the next leg starts at once.
  EXPECT_EQ(Enter(STATE_ROAM), STATE_ROAM);
  EXPECT_EQ(ai.goal.kind, static_cast<u32>(GOAL_POINT));
  EXPECT_EQ(ai.stateMachine.SubState(), 0);
  ASSERT_TRUE(BuildGround());
  ai.ClearGoal();
  Enter(STATE_ROAM);
  EXPECT_EQ(ai.stateMachine.SubState(), 1) << "a point around the origin, span 500";
  EXPECT_LT(HorizontalDistance(ai.goal.position.Xyz(), Vec3()), 0.2f * 500.0f + 0.05f * 500.0f + 1.0f);
  // A 128 m map: a car within 250 m of an edge heads back towards the centre.
  LandscapeQueries::heightField = [](HeightFieldTerrain* t) {
    static const f32 heights[1] = {0.0f};
    t->sectorsX = t->sectorsZ = 8;
    t->spacing = 1.0f;
    t->minHeight = -10.0f;
    t->maxHeight = 40.0f;
    t->heights = heights;
    return true;
  };
  ai.behavior = BEHAVIOR_EXPLORER;
  Place(bot, Vec3(50, 0.3f, 8));
  ai.currentEnemy = kNoEntityHandle;
  ai.ClearGoal();
  Enter(STATE_EXPLORE);
  EXPECT_EQ(ai.stateMachine.State(), static_cast<i32>(STATE_EXPLORE));
  EXPECT_FALSE(ai.route.Empty());
  EXPECT_LT(ai.goal.position.x, 40.0f) << "towards the centre";
}

// Between two control points 80 m apart the roaming bot picks points about their middle: within 50 m of
// it in a circle of a fifth of the span, beyond 60 m in one of two fifths. The mesh's random point lies
// anywhere in a polygon the circle touches, so the circles show in how far the points lie on average.
TEST_F(CarAiMoveStates, RoamStaysNearTheMiddleWithinFiftyMetresAndRangesWiderBeyondSixty) {
  CarAi& ai = bot->m_ai;
  ai.behavior = BEHAVIOR_STATIONARY_SHOOTER;
  ASSERT_TRUE(BuildGround());
  Car* pal = MakeCar(Vec3(-40, 0.3f, 20));
  ASSERT_NE(pal, nullptr);
  pal->m_relationshipGroup = 1;
  ASSERT_TRUE(RelationshipTable::Get()->SetRelationship(1, 1, static_cast<u8>(Game::ERelationshipKind::Friend)));
  s_controlPoints = {CarAiZone{other->Handle(), Vec3(40, 0, 0), 10.0f, 0xFFFFFFFFu, false},
                     CarAiZone{pal->Handle(), Vec3(-40, 0, 0), 10.0f, 0xFFFFFFFFu, false}};
  SharedRandom::Seed(77);
  // The mean distance from the middle of the points drawn with the car at `at`.
  auto meanFrom = [&](const Vec3& at) {
    Place(bot, at);
    constexpr u32 kDraws = 64;
    f32 sum = 0.0f;
    for (u32 draw = 0; draw < kDraws; ++draw) {
      ai.ClearGoal();
      Enter(STATE_ROAM);
      EXPECT_EQ(ai.goal.kind, static_cast<u32>(GOAL_POINT));
      EXPECT_TRUE(ai.route.Empty()) << "a point on the mesh, not a drive-away leg";
      sum += HorizontalDistance(ai.goal.position.Xyz(), Vec3());
    }
    return sum / static_cast<f32>(kDraws);
  };
  const f32 near = meanFrom(Vec3(10, 0.3f, 28));  // 29.7 m from the middle
  const f32 far = meanFrom(Vec3(10, 0.3f, 62));   // 62.8 m
  EXPECT_LT(near + 4.0f, far) << "near the middle the circle is half as wide";
}

TEST_F(CarAiMoveStates, ACaravanWithoutAPathEndsItsBehaviour) {
  CarAi& ai = bot->m_ai;
  ai.behavior = BEHAVIOR_CARAVAN;
  ai.caravanPath = kNoEntityHandle;
  Enter(STATE_CARAVAN_PATH);
  EXPECT_EQ(ai.behavior, static_cast<u32>(BEHAVIOR_NONE));
  EXPECT_TRUE(ai.stateMachine.Idle());
}

TEST_F(CarAiMoveStates, LeaveStatesReturnToRootOnceTheirAreaIsGone) {
  CarAi& ai = bot->m_ai;
  ai.behavior = BEHAVIOR_HUNTER;
  ai.leaveAreaTarget = other->Handle();  // any entity with a box stands for the area
  Enter(STATE_LEAVE_AREA);
  EXPECT_EQ(ai.stateMachine.State(), static_cast<i32>(STATE_LEAVE_AREA));
  EXPECT_NE(ai.goal.kind, static_cast<u32>(GOAL_NONE));
  ai.leaveAreaTarget = kNoEntityHandle;
  ai.stateMachine.Run();
  EXPECT_NE(ai.stateMachine.State(), static_cast<i32>(STATE_LEAVE_AREA));
  // The warning volume's exit comes from the world's volumes.
  ASSERT_TRUE(BuildGround());
  CarAiServices().warningVolumeExit = [](const Car&, Vec3* d, f32* dist) {
    *d = Vec3(1, 0, 0);
    *dist = 12.0f;
    return true;
  };
  ai.inWarningVolume = 1;
  Enter(STATE_LEAVE_WARNING_VOLUME);
  EXPECT_EQ(ai.stateMachine.State(), static_cast<i32>(STATE_LEAVE_WARNING_VOLUME));
  EXPECT_GT(ai.goal.position.x, bot->GetTransform().position.x) << "out along the exit";
  CarAiServices().warningVolumeExit = nullptr;
  ai.inWarningVolume = 0;
  ai.stateMachine.Run();
  EXPECT_NE(ai.stateMachine.State(), static_cast<i32>(STATE_LEAVE_WARNING_VOLUME));
}

TEST_F(CarAiMoveStates, ARetreatSeenByAPlayerLeavesOnlyAtItsPointOrItsTime) {
  CarAi& ai = bot->m_ai;
  ai.behavior = BEHAVIOR_RETREAT;
  ai.areaCentre = Vec4(0, 0.3f, 200, 0);
  ai.retreatEndTime = g_FrameTimer.gameTime + 30.0;
  s_player = other;  // in the open yard: sees the bot
  ASSERT_TRUE(ai.IsSeenByPlayer());
  Enter(STATE_RETREAT);
  ai.stateMachine.Run();
  EXPECT_EQ(ai.stateMachine.State(), static_cast<i32>(STATE_RETREAT)) << "seen and not there yet";
  EXPECT_FALSE(bot->IsRemoved());
  // The time runs out.
  ai.retreatEndTime = g_FrameTimer.gameTime - 1.0;
  ai.stateMachine.Run();
  EXPECT_TRUE(bot->IsRemoved());
  EXPECT_EQ(ai.behavior, static_cast<u32>(BEHAVIOR_NONE));
  EXPECT_EQ(ai.goal.kind, static_cast<u32>(GOAL_NONE));
}

TEST_F(CarAiMoveStates, SuicideRules) {
  CarAi& ai = bot->m_ai;
  bot->m_mobIndex = 0;
  g_FrameTimer.gameDelta = 0.1f;
  ai.behavior = BEHAVIOR_HUNTER;
  LandscapeQueries::heightField = [](HeightFieldTerrain* t) {
    static const f32 heights[1] = {0.0f};
    t->sectorsX = t->sectorsZ = 4;
    t->spacing = 2.0f;  // 128 m: half 64
    t->minHeight = -10.0f;
    t->maxHeight = 40.0f;
    t->heights = heights;
    return true;
  };
  struct Case {
    const char* why;
    Vec3 at;
    bool killed;
  };
  const Case bounds[] = {
      {"on the edge plus 15 m", Vec3(79.0f, 0.3f, 0), false},
      {"110 m above the top", Vec3(0, 150.0f, 0), false},
  };
  for (const Case& c : bounds) {
    Place(bot, c.at);
    ai.ApplySuicideRules();
    EXPECT_EQ(bot->IsKilled(), c.killed) << c.why;
  }
  // Stuck, unseen: 15 s of thinks; a player in view keeps resetting the timer; spawn kind 1 never.
  Place(bot, Vec3(0, 0.3f, 0));
  ai.driveFlags = 0;  // no movement parts: stuck whenever unseen
  s_player = other;
  for (u32 i = 0; i < 20; ++i) ai.ApplySuicideRules();
  EXPECT_EQ(ai.suicideTimer, 0.0f) << "seen";
  s_player = nullptr;
  s_spawnKind = 1;
  ai.suicideTimer = 14.9f;
  ai.ApplySuicideRules();
  EXPECT_EQ(ai.suicideTimer, 0.0f) << "spawn kind 1";
  s_spawnKind = 0;
  // A caravan hunter that lost its guns keeps its unarmed time when a gun returns.
  ai.behavior = BEHAVIOR_CARAVAN_HUNTER;
  ai.driveFlags = kDriveHadWeapon;
  ai.unarmedTimer = 10.0f;
  ai.ApplySuicideRules();
  EXPECT_GT(ai.unarmedTimer, 10.0f);
  const f32 kept = ai.unarmedTimer;
  ai.driveFlags = kDriveHadWeapon | kDriveHasWeapon;
  ai.ApplySuicideRules();
  EXPECT_EQ(ai.unarmedTimer, kept);
  // Out of the map by a metre more: killed.
  Place(bot, Vec3(80.5f, 0.3f, 0));
  ai.ApplySuicideRules();
  EXPECT_TRUE(bot->IsKilled());
}

// The stuck rule for a bot nobody sees: a car with movement parts counts only while it tries to move
// (throttle plus strafe at least 0.1) and does not (speed below 1 m/s); one without them always counts.
// Past 15 s of counting the bot takes its own life.
TEST_F(CarAiMoveStates, TheStuckRuleCountsATryingStillOrPartlessBotAndEndsItAfterFifteenSeconds) {
  CarAi& ai = bot->m_ai;
  bot->m_mobIndex = 0;
  ai.behavior = BEHAVIOR_HUNTER;
  g_FrameTimer.gameDelta = 0.1f;
  struct Case {
    const char* why;
    u8 driveFlags;
    f32 throttle, strafe;
    Vec3 velocity;
    bool counts;
  };
  const Case cases[] = {
      {"idle with movement parts", kDriveHasMovers, 0.0f, 0.0f, Vec3(), false},
      {"full throttle, standing", kDriveHasMovers, 1.0f, 0.0f, Vec3(), true},
      {"full throttle, driving", kDriveHasMovers, 1.0f, 0.0f, Vec3(0, 0, -5), false},
      {"throttle and strafe cancel", kDriveHasMovers, 0.6f, -0.6f, Vec3(), false},
      {"strafing, creeping", kDriveHasMovers, 0.0f, 0.5f, Vec3(0.5f, 0, 0), true},
      {"no movement parts, idle", 0, 0.0f, 0.0f, Vec3(), true},
  };
  for (const Case& c : cases) {
    ai.driveFlags = c.driveFlags;
    ai.control.throttle = c.throttle;
    ai.control.strafe = c.strafe;
    bot->SetLinearVelocity(c.velocity);
    ai.suicideTimer = 1.0f;
    ai.ApplySuicideRules();
    EXPECT_EQ(ai.suicideTimer > 1.0f, c.counts) << c.why;
    EXPECT_EQ(ai.suicideTimer == 0.0f, !c.counts) << c.why;
    EXPECT_FALSE(bot->IsKilled()) << c.why;
  }
  ai.driveFlags = 0;
  ai.suicideTimer = 14.95f;
  ai.ApplySuicideRules();
  EXPECT_TRUE(bot->IsKilled()) << "stuck for more than 15 s";
}

TEST_F(CarAiMoveStates, ASniperInItsBlindSpotBacksOffAwayFromItsEnemy) {
  ASSERT_TRUE(BuildGround());
  CarAi& ai = bot->m_ai;
  ai.behavior = BEHAVIOR_HUNTER;
  ai.weaponFlags = kWeaponSniper;
  Place(other, Vec3(0, 0.3f, -10));
  ai.currentEnemy = other->Handle();
  const f64 now = g_FrameTimer.gameTime;
  Enter(STATE_SNIPER_ATTACK);
  EXPECT_EQ(ai.stateMachine.State(), static_cast<i32>(STATE_SNIPER_ATTACK));
  EXPECT_EQ(ai.stateMachine.SubState(), 2) << "10 m is inside the 15 m blind spot";
  EXPECT_DOUBLE_EQ(ai.stateTimer, now + 4.0);
  EXPECT_FALSE(ai.route.Empty());
  EXPECT_GT(ai.goal.position.z, 2.0f) << "away from the enemy";
  // Without the sniper weapon the state gives up.
  ai.weaponFlags = 0;
  ai.stateMachine.Run();
  EXPECT_NE(ai.stateMachine.State(), static_cast<i32>(STATE_SNIPER_ATTACK));
}

// Whether a bot may back round: the ground mesh behind it, over its rear end and the metres it rolls
// back in a second, is asked only while it backs round or is about to (the target over 100 degrees off).
TEST_F(CarAiMoveStates, ABotBacksRoundOnlyWithTheMeshBehindItClear) {
  ASSERT_TRUE(BuildGround());
  CarAi& ai = bot->m_ai;
  Transform t = bot->GetTransform();
  t.rotation = Quat::FromYawPitchRoll(90.0f, 0.0f, 0.0f);
  bot->SetTransform(t);
  const Vec3 fwd = ai.Forward().Xyz();
  ASSERT_GT(std::fabs(fwd.x), 0.99f) << "facing along x";
  // The wall across x = 0 lies behind the car on this side of it.
  const f32 side = fwd.x < 0.0f ? -1.0f : 1.0f;
  ai.speed = -4.0f;
  struct Case {
    const char* why;
    f32 x;
    i32 turnBack;
    f32 heading;
    bool blocked;
  } cases[] = {
      {"open ground behind", 30.0f, 1, 120.0f, false},
      {"the wall's foot within reach behind", 4.0f, 1, 120.0f, true},
      {"about to back round towards it", 4.0f, 0, 120.0f, true},
      {"target ahead: nothing to ask", 4.0f, 0, 60.0f, false},
      {"driving off after the turn", 4.0f, 2, 120.0f, false},
  };
  for (const Case& c : cases) {
    Place(bot, Vec3(side * c.x, 0.3f, 20.0f));
    ai.turnBack = c.turnBack;
    EXPECT_EQ(ai.RearBlocked(c.heading), c.blocked) << c.why;
  }
  ai.turnBack = 0;
}

// Beginning a back-round takes room for one: a standing car whose rear has its own length and a
// little more before the mesh ends goes on backing round if it already is, but does not begin, or it
// would back a metre, be stopped, drive off and begin again, rocking on the spot.
TEST_F(CarAiMoveStates, ABotBeginsBackingRoundOnlyWithRoomForIt) {
  ASSERT_TRUE(BuildGround());
  CarAi& ai = bot->m_ai;
  Place(bot, Vec3(20.0f, 0.3f, 20.0f));
  bot->SetLinearVelocity(Vec3(-1.0f, 0.0f, 0.0f));
  f32 way = 0.0f;
  while (way < 20.0f && ai.FreeWayAlongTravel(way + 0.1f) >= way + 0.1f) way += 0.1f;
  const f32 end = BotCentre().x - way;
  ASSERT_GT(end, 1.0f) << "the mesh keeps off the wall across x = 0";
  bot->SetLinearVelocity(Vec3());
  Transform t = bot->GetTransform();
  t.rotation = Quat::FromYawPitchRoll(-90.0f, 0.0f, 0.0f);
  bot->SetTransform(t);
  ASSERT_GT(ai.Forward().Xyz().x, 0.99f) << "the rear towards the wall";
  const f32 half = 0.5f * (bot->m_localBoundsMax - bot->m_localBoundsMin).Length();
  ai.speed = 0.0f;
  struct Case {
    const char* why;
    f32 gap;  // metres of mesh behind the rear end
    i32 turnBack;
    bool blocked;
  } cases[] = {
      {"backing round already, the edge a metre and a half behind", 1.5f, 1, false},
      {"about to begin there", 1.5f, 0, true},
      {"about to begin with room", CarAiSteer::kBackRoundRoom + 1.5f, 0, false},
  };
  for (const Case& c : cases) {
    const Vec3 centre = BotCentre();
    Place(bot, bot->GetTransform().position + Vec3(end + half + c.gap - centre.x, 0.0f, 0.0f));
    ai.turnBack = c.turnBack;
    EXPECT_EQ(ai.RearBlocked(120.0f), c.blocked) << c.why;
  }
  ai.turnBack = 0;
}

// A car whose centre has left the mesh (the wall's margin, x below 5.5) may back round only with its
// rear pointing back onto the mesh, however far into the margin it stands. Backing round swings a car
// away from its target's side, so one lying along the mesh's end with its target inward would swing out
// over the edge: it turns forwards instead.
TEST_F(CarAiMoveStates, ABotOffTheMeshBacksRoundOnlyWithItsRearTowardsTheMesh) {
  ASSERT_TRUE(BuildGround());
  CarAi& ai = bot->m_ai;
  ai.speed = -1.0f;
  ai.turnBack = 1;
  struct Case {
    const char* why;
    f32 x, yaw;
    bool blocked;
  } cases[] = {
      {"rear towards the mesh", 3.0f, 90.0f, false},
      {"deep in the margin, rear towards the mesh at an angle", 2.5f, 45.0f, false},
      {"deep in the margin, rear towards the mesh at the other angle", 2.5f, 135.0f, false},
      {"rear along the mesh's end", 3.0f, 0.0f, true},
      {"rear along it the other way", 3.0f, 180.0f, true},
      {"rear towards the wall", 3.0f, 270.0f, true},
  };
  for (const Case& c : cases) {
    Transform t = bot->GetTransform();
    t.rotation = Quat::FromYawPitchRoll(c.yaw, 0.0f, 0.0f);
    t.position = Vec3(c.x, 0.3f, 30.0f);
    bot->SetTransform(t);
    EXPECT_EQ(ai.RearBlocked(120.0f), c.blocked) << c.why;
  }
  ai.turnBack = 0;
}

// Which way a back-out may take: whether the ground mesh ends within a metre of the car's centre along
// a direction. The mesh ends at x = 5.5, its agent radius off the wall across x = 0; a centre in that
// margin measures from the mesh's nearest point, so the way along the wall is open there.
TEST_F(CarAiMoveStates, TheMeshEndsTowardsTheWallAndNotAlongIt) {
  CarAi& ai = bot->m_ai;
  const Vec3 wall(-1.0f, 0.0f, 0.0f), back(1.0f, 0.0f, 0.0f), along(0.0f, 0.0f, 1.0f);
  const Vec3 offAtAnAngle = Vec3(-1.0f, 0.0f, 1.0f).Normalized(), onAtAnAngle = Vec3(1.0f, 0.0f, 1.0f).Normalized();
  Place(bot, Vec3(3.0f, 0.3f, 30.0f));
  EXPECT_FALSE(ai.MeshEndsAlong(wall, 1.0f)) << "no mesh: nothing ends";
  ASSERT_TRUE(BuildGround());
  struct Case {
    const char* why;
    f32 x;
    Vec3 dir;
    bool ends;
  } cases[] = {
      {"open ground towards the wall", 30.0f, wall, false},
      {"the mesh's end 2.5 m off towards the wall", 8.0f, wall, false},
      {"the mesh's end half a metre off towards the wall", 6.0f, wall, true},
      {"away from the wall", 6.0f, back, false},
      {"along the wall", 6.0f, along, false},
      {"in the margin, towards the wall", 3.0f, wall, true},
      {"in the margin, back onto the mesh", 3.0f, back, false},
      {"in the margin, along the wall", 3.0f, along, false},
      {"in the margin, back onto the mesh at an angle", 3.0f, onAtAnAngle, false},
      {"in the margin, further off at an angle", 3.0f, offAtAnAngle, true},
  };
  for (const Case& c : cases) {
    Place(bot, Vec3(c.x, 0.3f, 30.0f));
    EXPECT_EQ(ai.MeshEndsAlong(c.dir, 1.0f), c.ends) << c.why;
  }
}

// Whether a car rolls further off the ground mesh: the mesh keeps its agent radius off the wall across
// x = 0, so at x = 3 the car's centre lies off it, and at x = 8 over it.
TEST_F(CarAiMoveStates, ACarOffTheMeshTravelsFurtherOffOnlyWhenItRollsAwayFromTheMeshsEnd) {
  CarAi& ai = bot->m_ai;
  Place(bot, Vec3(3.0f, 0.3f, 30.0f));
  bot->SetLinearVelocity(Vec3(-1.0f, 0.0f, 0.0f));
  EXPECT_FALSE(ai.TravelLeavesMesh()) << "no mesh: nothing to hold against";
  ASSERT_TRUE(BuildGround());
  struct Case {
    const char* why;
    f32 x;
    Vec3 velocity;
    bool leaves;
  } cases[] = {
      {"off the mesh, rolling at the wall", 3.0f, Vec3(-1.0f, 0.0f, 0.0f), true},
      {"off the mesh, rolling at the wall at an angle", 3.0f, Vec3(-0.5f, 0.0f, 1.0f), true},
      {"off the mesh, rolling back onto it", 3.0f, Vec3(1.0f, 0.0f, 0.0f), false},
      {"off the mesh, rolling along its end", 3.0f, Vec3(0.0f, 0.0f, 1.0f), false},
      {"off the mesh, only falling", 3.0f, Vec3(0.0f, -2.0f, 0.0f), false},
      {"over the mesh, rolling at the wall", 8.0f, Vec3(-1.0f, 0.0f, 0.0f), false},
  };
  for (const Case& c : cases) {
    Place(bot, Vec3(c.x, 0.3f, 30.0f));
    bot->SetLinearVelocity(c.velocity);
    EXPECT_EQ(ai.TravelLeavesMesh(), c.leaves) << c.why;
  }
  bot->SetLinearVelocity(Vec3());
}

// Whether the floor goes on past where the ground mesh ends, or falls away: the east end of the test
// level's terrain is the yard floor's end too, save where a wall stands on it; the wall's margin (the
// nav level's wall has no body in the yard) has floor beyond.
TEST_F(CarAiMoveStates, TheGroundProbeTellsAFloorsEndFromAMeshEndWithGroundBeyond) {
  ASSERT_TRUE(BuildGround());
  CarAi& ai = bot->m_ai;
  const f32 end = MeshEndEastOf(-30.0f);
  ASSERT_GT(end, 50.0f);
  Place(bot, Vec3(end - 3.0f, 0.3f, -30.0f));
  struct Case {
    const char* why;
    Vec3 meshEnd, along;
    bool ground;
  } cases[] = {
      {"the east end, looking east", Vec3(end, 0.0f, -30.0f), Vec3(1, 0, 0), false},
      {"the east end, looking east at 50 degrees", Vec3(end, 0.0f, -30.0f), Vec3(0.64f, 0.0f, 0.77f), false},
      {"the east end, looking back west", Vec3(end, 0.0f, -30.0f), Vec3(-1, 0, 0), true},
      {"the wall's margin, looking west", Vec3(5.5f, 0.0f, 30.0f), Vec3(-1, 0, 0), true},
      {"the east end where a wall stands on it, looking east", Vec3(end, 0.0f, 45.0f), Vec3(1, 0, 0), true},
  };
  for (const Case& c : cases) EXPECT_EQ(ai.GroundGoesOnPast(c.meshEnd, c.along), c.ground) << c.why;
}

// A car in the last metres before the wall, heading for a point ahead along it and turning at full lock:
// the steering alone gives it half throttle, and rolling off the mesh towards the wall it drives on: the
// floor goes on past the mesh's end there (a wall stops a car; an edge brake that held it in a corner
// kept it from backing out). Where the floor falls away the edge brake holds it (the test above and
// the fast and sliding cars at the east end below).
TEST_F(CarAiMoveStates, ASlowCarOffTheMeshBeforeAWallDrivesOn) {
  ASSERT_TRUE(BuildGround());
  CarAi& ai = bot->m_ai;
  ai.driveFlags = static_cast<u8>(ai.driveFlags | kDriveHadMovers | kDriveHasMovers);
  Transform t = bot->GetTransform();
  t.rotation = Quat::FromYawPitchRoll(135.0f, 0.0f, 0.0f);
  bot->SetTransform(t);
  const Vec3 fwd = ai.Forward().Xyz();
  ASSERT_LT(fwd.x, -0.6f) << "facing the wall at an angle";
  ASSERT_GT(fwd.z, 0.6f);
  CarAiGoal g;
  g.kind = GOAL_POINT;
  g.position = Vec4(7.0f, 0.0f, 60.0f, 0.0f);
  struct Case {
    const char* why;
    Vec3 velocity;
  } cases[] = {
      {"rolling its way, off the mesh", Vec3(-0.7f, 0.0f, 0.7f)},
      {"rolling along the mesh's end", Vec3(0.0f, 0.0f, 1.0f)},
  };
  for (const Case& c : cases) {
    Place(bot, Vec3(3.0f, 0.3f, 30.0f));
    bot->SetLinearVelocity(c.velocity);
    ai.speed = Dot(c.velocity, fwd);
    ai.turnBack = 0;
    ai.stuck = 0;
    ai.stuckTimer = 3.0f;
    ai.SetGoal(g, true);
    bot->m_airborne = false;  // the yard's floor is flat: its wheels stand on this level's ground
    ai.DriveUpdate();
    ASSERT_FALSE(ai.route.Empty()) << c.why;
    EXPECT_EQ(ai.turnBack, 0) << c.why << ": the point lies ahead";
    EXPECT_GT(ai.control.throttle, 0.0f) << c.why;
  }
  bot->SetLinearVelocity(Vec3());
}

// How much ground mesh lies ahead along the car's travel, whichever way it faces: the wall across x = 0
// ends it.
TEST_F(CarAiMoveStates, TheFreeWayAlongTheCarsTravelEndsAtTheMeshsEdge) {
  CarAi& ai = bot->m_ai;
  bot->SetLinearVelocity(Vec3(-6.0f, 0.0f, 0.0f));
  Place(bot, Vec3(8.0f, 0.3f, 20.0f));
  EXPECT_FLOAT_EQ(ai.FreeWayAlongTravel(20.0f), 20.0f) << "no mesh: nothing to hold against";
  ASSERT_TRUE(BuildGround());
  struct Case {
    const char* why;
    f32 x;
    Vec3 velocity;
    f32 lo, hi;
  } cases[] = {
      {"rolling at the wall 8 m off (the mesh keeps its agent radius off it)", 8.0f, Vec3(-6.0f, 0.0f, 0.0f), 1.0f, 7.0f},
      {"the same, on its other side", -8.0f, Vec3(6.0f, 0.0f, 0.0f), 1.0f, 7.0f},
      {"rolling away from it", 8.0f, Vec3(6.0f, 0.0f, 0.0f), 20.0f, 20.0f},
      {"along it", 8.0f, Vec3(0.0f, 0.0f, -6.0f), 20.0f, 20.0f},
      {"standing, or only falling", 8.0f, Vec3(0.0f, -3.0f, 0.0f), 20.0f, 20.0f},
  };
  for (const Case& c : cases) {
    Place(bot, Vec3(c.x, 0.3f, 20.0f));
    bot->SetLinearVelocity(c.velocity);
    const f32 way = ai.FreeWayAlongTravel(20.0f);
    EXPECT_GE(way, c.lo) << c.why;
    EXPECT_LE(way, c.hi) << c.why;
  }
  bot->SetLinearVelocity(Vec3());
}

// What the edge brake counts on: a car at full throttle that counter-throttles stops within the way
// EdgeStoppingReach gives it, its reaction taken from its drive as the bot's drive update takes it.
// At full throttle its wheels spin well above its speed; while that spin pushed the car on against
// the brake, a car from 8 m/s rolled about 13 m instead of the 10 allowed.
TEST_F(CarAiMoveStates, ACounterThrottlingCarStopsWithinTheWayTheEdgeBrakeCountsOn) {
  CarAi& ai = bot->m_ai;
  const f32 half = 0.5f * (bot->m_localBoundsMax - bot->m_localBoundsMin).Length();
  for (const f32 approach : {5.0f, 8.0f, 11.0f}) {
    Place(bot, Vec3(0.0f, 0.3f, 60.0f));
    Transform t = bot->GetTransform();
    t.rotation = Quat::FromYawPitchRoll(-90.0f, 0.0f, 0.0f);
    bot->SetTransform(t);
    bot->SetLinearVelocity(Vec3());
    bot->SetAngularVelocity(Vec3());
    const Vec3 fwd = ai.Forward().Xyz();
    bot->m_controlState.axes[0] = 1.0f;
    bot->m_controlState.axes[1] = 0.0f;
    for (u32 i = 0; i < 600 && Dot(bot->GetLinearVelocity(), fwd) < approach; ++i) Step();
    const f32 v = Dot(bot->GetLinearVelocity(), fwd);
    ASSERT_GE(v, approach);
    const f32 reaction = CarAiSteer::EdgeBrakeReaction(bot->Vehicle()->smoothedThrottle,
                                                       Car_Physics_SmoothControl_Time.Float(), 1.0f / 30.0f);
    const f32 allowed = CarAiSteer::EdgeStoppingReach(v, half, reaction) - half;
    const Vec3 from = BotCentre();
    for (u32 i = 0; i < 300; ++i) {
      const f32 now = Dot(bot->GetLinearVelocity(), fwd);
      bot->m_controlState.axes[0] = CarAiSteer::CounterThrottle(now);
      if (bot->m_controlState.axes[0] == 0.0f) break;
      Step();
    }
    EXPECT_LT(HorizontalDistance(BotCentre(), from), allowed) << "from " << v << " m/s";
  }
  bot->m_controlState.axes[0] = 0.0f;
  bot->SetLinearVelocity(Vec3());
}

// A bot driving at full throttle straight at where the ground mesh ends (the terrain's east end): its
// edge brake must stop it before its centre leaves the mesh, from whatever speed it comes at.
TEST_F(CarAiMoveStates, AFastCarStopsBeforeTheMeshsEnd) {
  ASSERT_TRUE(BuildGround());
  CarAi& ai = bot->m_ai;
  ai.driveFlags = static_cast<u8>(ai.driveFlags | kDriveHadMovers | kDriveHasMovers);
  const f32 z = -30.0f;
  const f32 end = MeshEndEastOf(z);
  ASSERT_GT(end, 50.0f);
  ASSERT_LT(end, 64.0f);
  for (const f32 approach : {8.0f, 12.0f}) {
    Transform t = bot->GetTransform();
    t.rotation = Quat::FromYawPitchRoll(-90.0f, 0.0f, 0.0f);
    t.position = Vec3(8.0f, 0.3f, z);
    bot->SetTransform(t);
    bot->SetLinearVelocity(Vec3());
    bot->SetAngularVelocity(Vec3());
    const Vec3 fwd = ai.Forward().Xyz();
    ASSERT_GT(fwd.x, 0.99f) << "facing the mesh's end";
    // Up to speed under full throttle, as the bot's own drive would bring it.
    bot->m_controlState.axes[0] = 1.0f;
    bot->m_controlState.axes[1] = 0.0f;
    for (u32 i = 0; i < 600 && Dot(bot->GetLinearVelocity(), fwd) < approach; ++i) Step();
    ASSERT_GE(Dot(bot->GetLinearVelocity(), fwd), approach);
    ASSERT_LT(BotCentre().x, end - 30.0f) << approach << " m/s: the run-up left room to brake";
    CarAiGoal g;
    g.kind = GOAL_POINT;
    g.position = Vec4(end - 1.0f, 0.0f, z, 0.0f);
    ai.turnBack = 0;
    ai.stuck = 0;
    ai.stuckTimer = 3.0f;
    ai.SetGoal(g, true);
    f32 furthest = BotCentre().x;
    for (u32 i = 0; i < 240; ++i) {
      ai.speed = Dot(bot->GetLinearVelocity(), ai.Forward().Xyz());
      ai.DriveUpdate();
      bot->m_controlState.axes[0] = ai.control.throttle;
      bot->m_controlState.axes[1] = ai.control.steer;
      Step();
      furthest = std::max(furthest, BotCentre().x);
    }
    EXPECT_LT(furthest, end) << "approaching at " << approach << " m/s";
  }
  bot->m_controlState.axes[0] = 0.0f;
  bot->SetLinearVelocity(Vec3());
}

// A free-way ray whose end lies far off the mesh (beyond the cast's 10 m search for an end polygon)
// was refused and counted as no way at all: the way counts up to where the ray leaves the mesh.
TEST_F(CarAiMoveStates, AFreeWayRayEndingFarOffTheMeshCountsTheWayToTheMeshsEnd) {
  ASSERT_TRUE(BuildGround());
  CarAi& ai = bot->m_ai;
  const f32 z = -30.0f;
  const f32 end = MeshEndEastOf(z);
  ASSERT_GT(end, 50.0f);
  struct Case {
    f32 shortOfEnd, reach;
  } cases[] = {
      {10.0f, 15.0f},  // the ray's end 5 m off the mesh: found, as it was
      {10.0f, 25.0f},  // 15 m off
      {20.0f, 50.0f},  // 30 m off
      {4.0f, 40.0f},   // 36 m off, close to the end
  };
  for (const Case& c : cases) {
    Place(bot, Vec3(bot->GetTransform().position.x + (end - c.shortOfEnd) - BotCentre().x, 0.3f, z));
    bot->SetLinearVelocity(Vec3(1.0f, 0.0f, 0.0f));
    EXPECT_NEAR(ai.FreeWayAlongTravel(c.reach), end - BotCentre().x, 0.5f)
        << c.shortOfEnd << " m short of the end, reaching " << c.reach << " m";
  }
  bot->SetLinearVelocity(Vec3());
}

// A bot sliding sideways towards the mesh's end, across its heading and yawing one way or the other,
// from where it just has room to stop: its edge brake gives no drive against so little forward speed,
// its held wheels' side grip stops the slide (a drive there, steered at full lock, carried a yawing
// car metres on), and its centre stays on the mesh.
TEST_F(CarAiMoveStates, ABotSlidingSidewaysAtTheMeshsEndStopsOnIt) {
  ASSERT_TRUE(BuildGround());
  CarAi& ai = bot->m_ai;
  ai.driveFlags = static_cast<u8>(ai.driveFlags | kDriveHadMovers | kDriveHasMovers);
  const f32 z = -30.0f;
  const f32 end = MeshEndEastOf(z);
  ASSERT_GT(end, 50.0f);
  struct Case {
    f32 lateral, room, forward, yawRate;
  } cases[] = {
      {3.0f, 2.5f, 1.0f, 1.5f}, {3.0f, 2.5f, 1.0f, -1.5f}, {3.0f, 2.5f, -1.0f, 1.5f}, {3.0f, 2.5f, -1.0f, -1.5f},
      {5.0f, 4.0f, 1.0f, 1.5f}, {5.0f, 4.0f, 1.0f, -1.5f}, {5.0f, 4.0f, -1.0f, 1.5f}, {5.0f, 4.0f, -1.0f, -1.5f},
  };
  for (const Case& c : cases) {
    Transform t = bot->GetTransform();
    t.rotation = Quat::FromYawPitchRoll(0.0f, 0.0f, 0.0f);
    bot->SetTransform(t);
    Place(bot, Vec3(bot->GetTransform().position.x + (end - c.room) - BotCentre().x, 0.3f, z));
    bot->m_controlState.axes[0] = bot->m_controlState.axes[1] = 0.0f;
    bot->m_controlState.flags[kControlHandbrake] = false;
    for (u32 i = 0; i < 30; ++i) Step();  // settled where placed
    const Vec3 fwd = ai.Forward().Xyz();
    ASSERT_LT(std::fabs(fwd.x), 0.05f) << "heading along the mesh's end";
    ASSERT_NEAR(BotCentre().x, end - c.room, 0.2f);
    bot->SetLinearVelocity(Vec3(c.lateral, 0.0f, 0.0f) + fwd * c.forward);
    bot->SetAngularVelocity(Vec3(0.0f, c.yawRate, 0.0f));
    CarAiGoal g;
    g.kind = GOAL_POINT;
    g.position = Vec4(end - 4.0f, 0.0f, z + (fwd.z >= 0.0f ? 40.0f : -40.0f), 0.0f);
    ai.turnBack = 0;
    ai.stuck = 0;
    ai.stuckTimer = 3.0f;
    ai.SetGoal(g, true);
    f32 furthest = BotCentre().x;
    for (u32 i = 0; i < 90; ++i) {
      ai.speed = Dot(bot->GetLinearVelocity(), ai.Forward().Xyz());
      ai.DriveUpdate();
      bot->m_controlState.axes[0] = ai.control.throttle;
      bot->m_controlState.axes[1] = ai.control.steer;
      bot->m_controlState.flags[kControlHandbrake] = ai.control.handbreak != 0;
      Step();
      furthest = std::max(furthest, BotCentre().x);
    }
    EXPECT_LT(furthest, end) << "sliding at " << c.lateral << " m/s " << c.room << " m from the end, " << c.forward
                             << " m/s forward, yawing at " << c.yawRate;
  }
  bot->m_controlState.axes[0] = bot->m_controlState.axes[1] = 0.0f;
  bot->SetLinearVelocity(Vec3());
}

TEST_F(CarAiMoveStates, ADeployerTooNearItsInnerRangeBacksOff) {
  ASSERT_TRUE(BuildGround());
  CarAi& ai = bot->m_ai;
  ai.behavior = BEHAVIOR_HUNTER;
  ai.weaponFlags = kWeaponDeployer;
  ai.driveFlags = static_cast<u8>(ai.driveFlags & ~kDriveHasWeapon);
  ai.deployerSkill = bot->PartAt(1)->Handle();
  Place(other, Vec3(0, 0.3f, -8));
  ai.currentEnemy = other->Handle();
  CarAiServices().deployerInfo = [](const EngineEntity&, const EngineEntity&, CarAiDeployerInfo* d) {
    d->mode = 1;
    d->canDeploy = true;
    d->innerRange = 10.0f;
    d->outerRange = 40.0f;
    d->deployDistance = 30.0f;
    return true;
  };
  Enter(STATE_DEPLOYER);
  EXPECT_EQ(ai.stateMachine.State(), static_cast<i32>(STATE_DEPLOYER));
  EXPECT_EQ(ai.stateMachine.SubState(), 4);
  EXPECT_FALSE(ai.route.Empty());
  EXPECT_GT(ai.goal.position.z, 2.0f) << "8 m is inside 1.2 × the inner range";
  // A bot that also has a gun never stays a deployer.
  ai.driveFlags |= kDriveHasWeapon;
  ai.stateMachine.Run();
  EXPECT_NE(ai.stateMachine.State(), static_cast<i32>(STATE_DEPLOYER));
}

// A sniper bot holds the nearest free spot of its own group within 1000 m (height never counts), keeps
// it while it lives, takes its designated spot when that is free and of its group, and gives its spot
// back once it has no sniper weapon.
TEST_F(CarAiMoveStates, ASniperBotClaimsKeepsAndGivesBackItsSniperSpot) {
  CarAi& ai = bot->m_ai;
  ai.behavior = BEHAVIOR_HUNTER;
  ai.weaponFlags = kWeaponSniper;
  const Vec3 c = BotCentre();
  AiAnchor* foreign = MakeAnchor(c + Vec3(0, 0, -5), 2);
  AiAnchor* held = MakeAnchor(c + Vec3(30, 0, 0), 1);
  AiAnchor* edge = MakeAnchor(c + Vec3(0, 0, 1000), 1);
  AiAnchor* raised = MakeAnchor(c + Vec3(0, -20, 40), 1);
  AiAnchor* far = MakeAnchor(c + Vec3(0, 0, -600), 1);
  ASSERT_TRUE(foreign && held && edge && raised && far);
  held->occupant = other->Handle();
  ai.UpdateSniperSpot();
  EXPECT_EQ(ai.sniperSpot, raised->Handle()) << "the other group's, the held and the 1000 m spot are never taken";
  EXPECT_EQ(raised->occupant, bot->Handle());
  EXPECT_NE(ai.aiFlags & 0x40, 0);
  EXPECT_EQ(foreign->occupant, kNoEntityHandle);
  EXPECT_EQ(edge->occupant, kNoEntityHandle);

  // A nearer free spot does not tempt a bot that holds one; once its spot is gone it takes that one.
  ai.aiFlags = 0;
  AiAnchor* near = MakeAnchor(c + Vec3(2, 0, 0), 1);
  ASSERT_NE(near, nullptr);
  ai.UpdateSniperSpot();
  EXPECT_EQ(ai.sniperSpot, raised->Handle());
  EXPECT_EQ(ai.aiFlags & 0x40, 0);
  raised->Remove();
  ai.UpdateSniperSpot();
  EXPECT_EQ(ai.sniperSpot, near->Handle());
  EXPECT_EQ(near->occupant, bot->Handle());

  // A spot whose holder is gone is free again.
  other->Remove();
  ai.designatedSniperSpot = foreign->Handle();
  ai.UpdateSniperSpot();
  EXPECT_EQ(ai.sniperSpot, near->Handle()) << "a designated spot of another group is not taken";
  ai.designatedSniperSpot = held->Handle();
  ai.UpdateSniperSpot();
  EXPECT_EQ(ai.sniperSpot, held->Handle());
  EXPECT_EQ(held->occupant, bot->Handle());
  EXPECT_EQ(near->occupant, kNoEntityHandle) << "the spot it held is given back";

  // The behaviour update claims a spot for a sniper bot, and one without its sniper weapon lets go.
  ai.weaponFlags = 0;
  ai.UpdateBehavior();
  EXPECT_EQ(ai.sniperSpot, kNoEntityHandle);
  EXPECT_EQ(held->occupant, kNoEntityHandle);
  ai.weaponFlags = kWeaponSniper;
  ai.designatedSniperSpot = kNoEntityHandle;
  ai.UpdateBehavior();
  EXPECT_NE(ai.sniperSpot, kNoEntityHandle);
}

// The behaviour's set-up keeps only entities of the right class, turns a leviathan told to invade in
// the leviathan mode into that mode's leviathan, and gives a mob fight area's brigand the area's zone:
// it is outside exactly when it leaves the zone, whatever its evade radius says.
TEST_F(CarAiMoveStates, TheBehaviourSetUpReadsItsEntitiesAndTheFightAreasZone) {
  CarAi& ai = bot->m_ai;
  ASSERT_NE(ScriptSystem::Get(), nullptr);
  lua_State* L = ScriptSystem::Get()->State();
  AiAnchor* spot = MakeAnchor(Vec3(5, 0, 5), 1);
  EngineEntity* path = MakeOfClass("PathObject", Vec3());
  ASSERT_TRUE(spot && path && path->IsA(PathObject::s_class));
  const struct {
    const char* name;
    u32 kind;
    const char* key;
    EngineEntity* entity;
    EntityHandle CarAi::*field;
    EntityHandle expected;
  } rows[] = {
      {"a sniper spot", BEHAVIOR_SNIPER, "sniperSpotId", spot, &CarAi::designatedSniperSpot, spot->Handle()},
      {"a car is no sniper spot", BEHAVIOR_SNIPER, "sniperSpotId", other, &CarAi::designatedSniperSpot, kNoEntityHandle},
      {"a caravan's path", BEHAVIOR_CARAVAN, "caravanPathEntityId", path, &CarAi::caravanPath, path->Handle()},
      {"a sniper spot is no caravan path", BEHAVIOR_CARAVAN, "caravanPathEntityId", spot, &CarAi::caravanPath,
       kNoEntityHandle},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ScriptTable params = ScriptTable::CreateTable(L);
    params.SetNumber(r.key, static_cast<f64>(r.entity->Handle()));
    ai.SetBehavior(r.kind, &params);
    EXPECT_EQ(ai.*r.field, r.expected);
  }

  static i32 s_mode;
  CarAiServices().modeNumber = [] { return s_mode; };
  const struct {
    i32 spawnKind, mode;
    u32 expected;
  } remap[] = {
      {1, 5, BEHAVIOR_LEVIATHAN}, {1, 3, BEHAVIOR_INVADER}, {0, 5, BEHAVIOR_INVADER}, {2, 5, BEHAVIOR_INVADER}};
  for (const auto& r : remap) {
    SCOPED_TRACE(testing::Message() << "spawn kind " << r.spawnKind << ", mode " << r.mode);
    s_spawnKind = r.spawnKind;
    s_mode = r.mode;
    ai.SetBehavior(BEHAVIOR_INVADER, nullptr);
    EXPECT_EQ(ai.behavior, r.expected);
  }
  s_spawnKind = 0;

  // A square zone 20 m across round (100, 0, 100), the fight area far from the bot's start.
  auto* zone = static_cast<PathObject*>(MakeOfClass("PathObject", Vec3()));
  ASSERT_NE(zone, nullptr);
  for (const Vec3& p : {Vec3(90, 0, 90), Vec3(110, 0, 90), Vec3(110, 0, 110), Vec3(90, 0, 110)}) zone->Path().AddPoint(p);
  zone->Path().UpdatePoints();
  static EntityHandle s_zone;
  s_zone = zone->Handle();
  CarAiServices().fightArea = [](const char* name, CarAiFightArea* out) {
    if (std::string(name) != "north_camp") return false;
    out->position = Vec3(100, 0, 100);
    out->patrolRadius = 25.0f;
    out->evadeRadius = 3.0f;
    out->innerArea = s_zone;
    return true;
  };
  ScriptTable params = ScriptTable::CreateTable(L);
  params.SetString("fightArea", "north_camp");
  ai.SetBehavior(BEHAVIOR_BRIGAND, &params);
  EXPECT_EQ(ai.fightZone, zone->Handle());
  EXPECT_FLOAT_EQ(ai.areaCentre.x, 100.0f);
  EXPECT_FLOAT_EQ(ai.areaRadius, 25.0f);
  EXPECT_FLOAT_EQ(ai.evadeRadius, 3.0f);
  const struct {
    Vec3 at;
    bool outside;
  } spots[] = {{Vec3(108, 0.3f, 108), false}, {Vec3(100, 0.3f, 112), true}, {Vec3(0, 0.3f, 0), true}};
  for (const auto& r : spots) {
    SCOPED_TRACE(testing::Message() << r.at.x << ", " << r.at.z);
    Place(bot, r.at);
    ai.UpdateBehavior();
    EXPECT_EQ((ai.aiFlags & 0x04) != 0, r.outside) << "8 m from the centre is past the evade radius yet inside";
  }
  // An unknown area leaves the brigand its own circle.
  params.SetString("fightArea", "south_camp");
  ai.SetBehavior(BEHAVIOR_BRIGAND, &params);
  EXPECT_EQ(ai.fightZone, kNoEntityHandle);
}


}  // namespace carai_movestates_test
}  // namespace Game_Car_CarAi_CarAiMoveStates_test
