// A short fight played frame by frame: a player's car spots an enemy car on its radar, a third player
// chips in, the player finishes the enemy off and keeps shooting the wreck. Exactly one death comes
// out, credited to the player, and the radar and HUD state that clients receive follow it.
#include <map>
#include <vector>

#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "DamageFixture.h"
#include "Engine/Entity/EntityList.h"
#include "Game/Entity/AssistTracking.h"
#include "Game/Entity/DamageSources.h"
#include "Game/Entity/HudComponent.h"
#include "Game/Entity/RadarVision.h"

namespace Game_Entity_ScriptedFight_test {
namespace {

std::map<const EngineEntity*, RadarVisionList*> g_lists;
struct RulesEvent {
  EngineEntity* owner;
  bool killed;
  f32 damage;
};
std::vector<RulesEvent> g_rules;
int g_kills = 0, g_deaths = 0;

bool CarInfo(const EngineEntity* e, RadarCarInfo* out) {
  auto it = g_lists.find(e);
  if (it == g_lists.end()) return false;
  out->list = it->second;
  return true;
}
bool IsCar(const EngineEntity* e) { return g_lists.count(e) != 0; }
bool RulesExist() { return true; }
void RulesDamage(EngineEntity* owner, const DamageInfo&, bool killed, f32 damage) {
  g_rules.push_back({owner, killed, damage});
}

class ScriptedFight : public DamageFixture {
 protected:
  void SetUp() override {
    DamageFixture::SetUp();
    g_lists.clear();
    g_rules.clear();
    g_kills = g_deaths = 0;
    Gameplay().radarCar = &CarInfo;
    // Open ground: every line of sight is clear.
    Gameplay().lineOfSight = [](const EngineEntity*, const EngineEntity*) { return 0u; };
    Gameplay().isCar = &IsCar;
    Gameplay().rulesExist = &RulesExist;
    Gameplay().rulesDamage = &RulesDamage;
    HudTypeDef* d = huds.Add(StringView("default"));
    d->visibility[0] = HUD_VIS_RADAR_COMPONENT;
    huds.Add(StringView("car"))->hudType = HUD_CAR;
    HudTypeDefTable::Install(&huds);
    relations.SetRelationship(1, 2, 2);
    relations.SetRelationship(1, 3, 2);
    relations.SetRelationship(2, 3, 2);
  }
  void TearDown() override {
    HudTypeDefTable::Install(nullptr);
    g_lists.clear();
    DamageFixture::TearDown();
  }
  BaseEntity* Car(const char* name, i32 group, i32 player, f32 x, f32 health) {
    BaseEntity* car = Fighter(name, group, health);
    car->SetPos(Vec3(x, 0, 0));
    EXPECT_TRUE(PlayerIndexComponent::SetPlayerIndex(car, player));
    lists.emplace_back();
    g_lists[car] = &lists.back();
    Health(car)->reportToRules = true;
    AssistTrackingComponentType::GetOrAdd(car);
    DamageCollectorComponentType::GetOrAdd(car);
    RadarVisionComponent::GetOrAdd(car)->visionType = VISION_DIRECT;
    HudComponentType::GetOrAdd(car)->SetHudType(StringView("car"));
    return car;
  }
  void Frame(f64 dt) {
    g_FrameTimer.gameTime += dt;
    for (auto& [car, list] : g_lists)
      if (!(car->m_stateFlags & ENTITY_DEAD))
        list->Update(const_cast<EngineEntity*>(car), car->GetCenter(), 200, 30, 5);
  }
  f32 Shoot(BaseEntity* from, BaseEntity* at, f32 amount, u32 shot) {
    DamageInfo r(from, from, amount, DMG_DIRECT);
    r.source.item.name = NameTable::Intern(StringView("autocannon"));
    r.shotId = shot;
    WeaponShotTracker::Add(shot);
    return HealthComponent::ApplyDamageToEntity(at, r);
  }

  HudTypeDefTable huds;
  std::deque<RadarVisionList> lists;
};

TEST_F(ScriptedFight, OneDeathWithItsCreditRadarAndHud) {
  BaseEntity* hunter = Car("hunter", 1, 1, 0, 300);
  BaseEntity* prey = Car("prey", 2, 2, 120, 200);
  BaseEntity* passer = Car("passer", 3, 3, 2000, 300);
  // The id a server gave it, registered as a client registers its replicas.
  EngineFlags::SetBattleClient(true);
  EntityList::AddForceId(prey, 12, 0);
  EngineFlags::SetBattleClient(false);
  DamageFeedbackComponent* feedback = DamageFeedbackComponentType::GetOrAdd(hunter);
  feedback->killListeners.Add([](EngineEntity*, const DamageInfo&, f32) { ++g_kills; });
  // The prey's HUD marker goes dark when it dies.
  static HudComponent* preyHud;
  preyHud = HudComponentType::Get(prey);
  Health(prey)->diedListeners.Add([](EngineEntity*, const DamageInfo&, f32) {
    ++g_deaths;
    preyHud->SetVisibility(StringView("none"));
  });

  // The hunter sees the prey at 120 m (within far range, clear line of sight).
  Frame(0.1);
  ASSERT_TRUE(g_lists[hunter]->Holds(prey->Handle()));
  EXPECT_TRUE(IsEntityVisibleOnRadar(prey, hunter));
  EXPECT_FALSE(IsEntityVisibleOnRadar(prey, passer));

  // The passer chips in from afar, then the hunter fires four 60-point shots.
  Shoot(passer, prey, 30, 1);
  u32 shot = 10;
  for (int i = 0; i < 4; ++i) {
    Frame(0.5);
    Shoot(hunter, prey, 60, shot++);
  }
  // 30 + 3 x 60 = 210 > 200: the third hunter shot killed; the fourth hit a wreck and passed on whole.
  EXPECT_EQ(g_deaths, 1);
  EXPECT_EQ(g_kills, 1);
  EXPECT_FLOAT_EQ(HealthComponent::GetHealth(prey), 0.0f);
  EXPECT_TRUE(prey->m_stateFlags & ENTITY_DEAD);
  int rulesKills = 0;
  for (const RulesEvent& e : g_rules) rulesKills += e.killed ? 1 : 0;
  EXPECT_EQ(rulesKills, 1);
  EXPECT_EQ(g_rules.size(), 4u);  // the hit on the wreck reaches no rules

  // Credit: the hunter killed, the passer assisted; the collector weighs both.
  const AssistTrackingComponent* tracker = AssistTrackingComponentType::Get(prey);
  ASSERT_NE(tracker->GetKiller(), nullptr);
  EXPECT_EQ(tracker->GetKiller()->attackerHandle, hunter->Handle());
  EXPECT_EQ(tracker->GetKiller()->attackerPlayer, 1);
  EXPECT_FALSE(tracker->killedInOneInstant);
  ASSERT_EQ(tracker->attackers.Size(), 2u);
  EXPECT_FLOAT_EQ(tracker->attackers[1].ScoreDamage(), 170.0f);  // 60 + 60 + the last 50 of health
  const DamageCollectorComponent* collector = DamageCollectorComponentType::Get(prey);
  EXPECT_FLOAT_EQ(collector->ActiveDamage(1), 170.0f);
  EXPECT_FLOAT_EQ(collector->ActiveDamage(3), 30.0f);

  // Radar: the dead prey is no longer detected and leaves the list once its second has passed.
  // It was last detected at 101.6 s, the frame of the killing shot, and counts until 102.6 s.
  Frame(0.25);
  EXPECT_TRUE(g_lists[hunter]->Holds(prey->Handle()));
  Frame(0.25);
  EXPECT_FALSE(g_lists[hunter]->Holds(prey->Handle()));

  // What a client receives of the prey: health 0 of 200, the car HUD type with its marker off.
  BitStream out;
  BitStreamDelta writer(nullptr, nullptr, &out, nullptr);
  Health(prey)->WriteNetState(writer);
  HudComponentType::Get(prey)->WriteNetState(writer);
  EXPECT_EQ(out.bitsUsed, 48u + 40u);
  BaseEntity* replica = Fighter("replica", 2, 1);
  HudComponent* replicaHud = HudComponentType::GetOrAdd(replica);
  BitStream in(out.data, out.BytesUsed());
  BitStreamDelta reader(nullptr, nullptr, nullptr, &in);
  ASSERT_TRUE(Health(replica)->ReadNetState(reader));
  ASSERT_TRUE(replicaHud->ReadNetState(reader));
  EXPECT_FLOAT_EQ(Health(replica)->MaxHealth(), 200.0f);
  EXPECT_FLOAT_EQ(Health(replica)->Health(), 0.0f);
  EXPECT_EQ(replicaHud->hudTypeIndex, 1);
  EXPECT_EQ(replicaHud->shown.hudType, HUD_CAR);
  EXPECT_EQ(replicaHud->shown.visibility[0], HUD_VIS_NONE);
}

}  // namespace
}  // namespace Game_Entity_ScriptedFight_test
