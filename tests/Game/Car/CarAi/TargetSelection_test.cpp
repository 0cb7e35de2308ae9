// The shared target selector over a bot's memory and the world's lists: priority kinds first (and
// only them when asked), the distance a weapon prefers, mines before projectiles before the memory,
// and the kind names a definition gives.
#include <gtest/gtest.h>

#include <lua.hpp>

#include "Core/Script/ScriptTable.h"
#include "Game/Car/CarAi/CarAi.h"
#include "Game/Car/CarAi/TargetSelection.h"
#include "Game/Car/Services/CarAiServices.h"
#include "Game/Entity/EnemyMemory.h"
#include "Game/Entity/RadarVision.h"
#include "Game/Entity/RelationshipTable.h"
#include "../CarTestSupport.h"

namespace Game_Car_CarAi_TargetSelection_test {
namespace {
using car_test::CarFixture;

// What the fake kind service answers and lists.
EngineEntity* s_copter = nullptr;
// The kind hook receives only the entity, so the roles are kept in statics. They point at ordinary
// cars that a test casts as mines or missiles.
EngineEntity* s_mines[2] = {nullptr, nullptr};
EngineEntity* s_missiles[2] = {nullptr, nullptr};  // [0] a cruise missile, [1] another projectile
CarPart* s_gun = nullptr;

// The first match wins. A car cast both as a mine and as a missile is reported as a land mine, and
// one with no role is a plain car.
EnemyPriorityMask FakeKind(const EngineEntity& e) {
  if (&e == s_copter) return kPriorityCopter;
  if (&e == s_mines[0] || &e == s_mines[1]) return kPriorityLandMine;
  if (&e == s_missiles[0]) return kPriorityCruiseMissile;
  if (&e == s_missiles[1]) return kPriorityOtherProjectile;
  return kPriorityCar;
}
void FakeList(const EntityWorld*, EnemyPriorityMask kind, bool (*visit)(EngineEntity*, void*), void* context) {
  // The mask is compared as a whole: only the land mine bit alone or the full projectile mask gets
  // a list, and another mask visits nothing. Both slots of a list must be filled before it is
  // used, since they are passed on unchecked.
  EngineEntity* const* list = kind == kPriorityLandMine ? s_mines : kind == kPriorityProjectiles ? s_missiles : nullptr;
  if (!list) return;
  for (u32 i = 0; i < 2; ++i)
    if (!visit(list[i], context)) return;
}

// Field builds the scene and swaps in the fake kind service, Query gives a bare request for the
// bot, and each test adds priorities, a weapon or targets before calling FindTarget. Cars are
// known by their index in the order of the distances given.
class TargetSelection : public CarFixture {
 protected:
  // The bot at the origin; hostile cars straight ahead at the given distances, all remembered.
  void Field(std::initializer_list<f32> distances) {
    StartYard();
    bot = MakeCar(Vec3(0, 0.3f, 0));
    ASSERT_NE(bot, nullptr);
    bot->m_relationshipGroup = 1;
    ASSERT_TRUE(RelationshipTable::Get()->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy)));
    for (f32 d : distances) {
      Car* c = MakeCar(Vec3(0, 0.3f, -d));
      ASSERT_NE(c, nullptr);
      c->m_relationshipGroup = 2;
      cars.push_back(c);
    }
    for (u32 i = 0; i < 3; ++i) {
      ++g_FrameTimer.frameCounter;
      Frames(1, true);
    }
    UpdateEnemyMemory(*bot, 500.0f, 550.0f, false, true);
    // Ordinary targets come from the bot's memory, so a car missing there would make a later wrong
    // choice look like a selector error.
    for (Car* c : cars) ASSERT_NE(EnemyMemory::Get(bot)->Find(c->Handle()), nullptr);
    // Both services are handed out by reference and shared beyond this test, so their hooks are
    // copied before they are replaced and put back in TearDown.
    saved = TargetKinds();
    savedWeapons = CarAiWeapons();
    TargetKinds().kindOf = &FakeKind;
  }
  void TearDown() override {
    TargetKinds() = saved;
    CarAiWeapons() = savedWeapons;
    // The statics outlive the cars, so they are cleared to keep stale addresses out of the next
    // test.
    s_copter = s_gun = nullptr;
    s_mines[0] = s_mines[1] = s_missiles[0] = s_missiles[1] = nullptr;
    CarFixture::TearDown();
  }
  TargetQuery Query(f32 range) const {
    TargetQuery q;
    q.owner = bot;
    q.layerMask = bot->m_layerMask;
    q.range = range;
    q.acceptPassThrough = true;
    return q;
  }
  Car* bot = nullptr;
  std::vector<Car*> cars;
  TargetKindService saved;
  CarAiWeaponService savedWeapons;
};
}  // namespace

TEST_F(TargetSelection, PriorityKindsComeFirstAndAloneWhenAsked) {
  Field({20.0f, 60.0f, 90.0f});
  TargetQuery q = Query(200.0f);
  EXPECT_EQ(FindTarget(q), cars[0]) << "no priorities: the nearest (no preferred distance)";
  s_copter = cars[1];
  q.priorities = kPriorityCopter;
  EXPECT_EQ(FindTarget(q), cars[1]) << "the copter before the nearer car";
  s_copter = cars[2];
  EXPECT_EQ(FindTarget(q), cars[2]);
  // Now all three cars are of a priority kind, so the car at 20 m beats the copter at 90 m.
  q.priorities = kPriorityCopter | kPriorityCar;
  EXPECT_EQ(FindTarget(q), cars[0]) << "among priority kinds the nearest wins";
  s_copter = nullptr;
  q.priorities = kPriorityCopter;
  q.priorityOnly = true;
  EXPECT_EQ(FindTarget(q), nullptr) << "priority only, none in memory: no target though cars are in sight";
  // With the restriction lifted, the search falls back to ordinary targets when no copter is
  // found.
  q.priorityOnly = false;
  EXPECT_EQ(FindTarget(q), cars[0]);
  q.range = 10.0f;
  EXPECT_EQ(FindTarget(q), nullptr) << "all beyond the range";
}

TEST_F(TargetSelection, TheWeaponsPreferredDistanceChoosesAmongOrdinaryTargets) {
  Field({20.0f, 60.0f, 90.0f});
  // A plain decor part can serve as the weapon because the hooks below answer the selector's
  // questions about it.
  s_gun = AsCarPart(Make("Decor", At(Vec3(0, 1.5f, 0)), nullptr));
  ASSERT_NE(s_gun, nullptr);
  CarAiWeapons().ignoresReach = [](const CarPart&) { return false; };
  CarAiWeapons().ballistic = [](const CarPart&, f32* v, f32* g) {
    *v = 500.0f;
    *g = 1.0f;
    return true;
  };
  // Statics can be used in a lambda without a capture, so the loop can change the values between
  // calls while the hook stays the same.
  static f32 s_first = 0.0f, s_second = 0.0f;
  CarAiWeapons().rangeValues = [](const CarPart&, f32* a, f32* b) {
    *a = s_first;
    *b = s_second;
    return true;
  };
  TargetQuery q = Query(200.0f);
  q.weapon = s_gun;
  // The expected car is the one nearest the middle of the two values: 50 and 70 give 60, 80 and
  // 100 give 90, 0 and 40 give 20. With both at 0 the nearest car is taken.
  const struct {
    f32 first, second;
    i32 expected;
  } cases[] = {{50.0f, 70.0f, 1}, {80.0f, 100.0f, 2}, {0.0f, 40.0f, 0}, {0.0f, 0.0f, 0}};
  for (const auto& c : cases) {
    s_first = c.first;
    s_second = c.second;
    EXPECT_EQ(FindTarget(q), cars[c.expected]) << c.first << " " << c.second;
  }
  // A weapon that ignores reach has no preferred distance.
  s_first = 80.0f;
  s_second = 100.0f;
  // The values are those of the second case, which chose the car at 90 m; only this answer
  // differs, and the choice returns to the nearest.
  CarAiWeapons().ignoresReach = [](const CarPart&) { return true; };
  EXPECT_EQ(FindTarget(q), cars[0]);
}

TEST_F(TargetSelection, MinesThenProjectilesThenTheMemory) {
  // By index the cars stand at 20, 60, 90, 40 and 70 m, so the order of the list is not the order
  // of distance.
  Field({20.0f, 60.0f, 90.0f, 40.0f, 70.0f});
  TargetKinds().forEachOfKind = &FakeList;
  // The listed "mines" and "projectiles" are hostile cars as well; the first and fourth stay ordinary.
  s_mines[0] = cars[2];
  s_mines[1] = cars[4];
  s_missiles[0] = cars[1];
  s_missiles[1] = cars[2];
  TargetQuery q = Query(100.0f);
  // The script's target at 40 m is chosen although another car stands at 20 m.
  q.scriptTarget = cars[3]->Handle();
  EXPECT_EQ(FindTarget(q), cars[3]) << "no mine or projectile priorities: the script's target";
  q.priorities = kPriorityLandMine | kPriorityProjectiles;
  // The mines are at 90 and 70 m. The one at 70 wins even over the projectile at 60 m and the
  // script's target at 40 m, since mines are looked at first.
  EXPECT_EQ(FindTarget(q), cars[4]) << "the nearest mine";
  q.priorities = kPriorityOtherProjectile;
  // This car is also a mine, and the fake kind service reports it as one, yet it is still accepted
  // from the projectile list.
  EXPECT_EQ(FindTarget(q), cars[2]) << "the cruise missile is skipped";
  q.priorities = kPriorityOtherProjectile | kPriorityCruiseMissile;
  // The range is 100, so the middle is 50: the car at 60 m is 10 away from it and the one at 90 m
  // is 40 away.
  EXPECT_EQ(FindTarget(q), cars[1]) << "60 m is nearer the 50 m middle than 90 m";
  q.currentTarget = cars[2]->Handle();
  EXPECT_EQ(FindTarget(q), cars[2]) << "the current target met among them wins";
  q.range = 30.0f;
  // Both handles are cleared so that neither can decide the result. The projectile priorities stay
  // set, but the listed cars at 60 and 90 m lie beyond 30 m.
  q.currentTarget = kNoEntityHandle;
  q.scriptTarget = kNoEntityHandle;
  EXPECT_EQ(FindTarget(q), cars[0]) << "none in range: on to the memory";
  // The list's nearest valid one.
  TargetFilter f;
  f.owner = bot;
  // The filter takes the range squared, so 100 m is given as 10000.
  f.rangeSq = 100.0f * 100.0f;
  f.layerMask = bot->m_layerMask;
  // The list mixes in a null, the owner and a duplicate; none of them may stop the scan or be
  // returned wrongly.
  EngineEntity* list[] = {nullptr, cars[2], cars[1], bot, cars[1]};
  EXPECT_EQ(FindNearestValid(f, list, 5), cars[1]) << "the bot itself is no enemy";
  // The count limits the scan to the null and the car at 90 m, so the nearer car further on is not
  // seen.
  EXPECT_EQ(FindNearestValid(f, list, 2), cars[2]);
  EXPECT_EQ(FindNearestValid(f, list, 0), nullptr);
}

// Asked for what a radar shows, the selector takes the radar's own answer: an enemy with no radar vision
// of its own is shown to everyone, one whose vision shows it to nobody is passed over.
TEST_F(TargetSelection, ARadarObserverTakesWhatTheRadarShows) {
  Field({20.0f, 60.0f});
  ASSERT_EQ(RadarVisionComponent::Get(cars[0]), nullptr) << "plain cars carry no radar vision";
  TargetQuery q = Query(200.0f);
  q.radarObserver = bot;
  EXPECT_EQ(FindTarget(q), cars[0]) << "no radar vision of its own: shown";
  RadarVisionComponent::GetOrAdd(cars[0])->visionType = VISION_NONE;
  EXPECT_EQ(FindTarget(q), cars[1]) << "hidden from the radar: the next one";
  RadarVisionComponent::GetOrAdd(cars[1])->visionType = VISION_NONE;
  EXPECT_EQ(FindTarget(q), nullptr);
  q.radarObserver = nullptr;
  // Both cars are still hidden from the radar here, so getting the nearest one back shows that the
  // setting matters only with an observer.
  EXPECT_EQ(FindTarget(q), cars[0]) << "without an observer the radar is not asked";
}

TEST_F(TargetSelection, KindNamesOfADefinition) {
  StartYard();
  lua_State* L = DefTable("TestCar").State();
  ASSERT_NE(L, nullptr);
  // A name may stand for several bits: two names give the five bits of 0xF8. A single string works
  // like a list of one, an unknown name is skipped without losing its neighbours, and a value of
  // another type or a missing key gives 0.
  const struct {
    const char* chunk;
    EnemyPriorityMask expected;
  } cases[] = {
      {"return {enemy_priority = {'projectile', 'turret'}}", 0xF8u},
      {"return {enemy_priority = 'saw'}", kPrioritySaw},
      {"return {enemy_priority = {'car', 'nonsense', 'land_mine'}}", kPriorityCar | kPriorityLandMine},
      {"return {enemy_priority = {'drone', 'copter', 'physic_mine', 'sticky_bomb', 'targetable_turret'}}", 0x346u},
      {"return {enemy_priority = {'cruise_missile', 'homing_missile'}}", 0x18u},
      {"return {enemy_priority = 'nonsense'}", 0u},
      {"return {enemy_priority = 7}", 0u},
      {"return {}", 0u},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(luaL_dostring(L, c.chunk), 0) << c.chunk;
    ScriptTable t = ScriptTable::FromStack(L);
    // The table is read after its stack slot is popped, so ScriptTable must not rely on that slot.
    // The pop keeps the stack level over the cases.
    lua_pop(L, 1);
    EXPECT_EQ(ReadEnemyPriority(t), c.expected) << c.chunk;
  }
  // A table object that refers to nothing is accepted and gives no priorities.
  EXPECT_EQ(ReadEnemyPriority(ScriptTable()), 0u);
}
}  // namespace Game_Car_CarAi_TargetSelection_test
