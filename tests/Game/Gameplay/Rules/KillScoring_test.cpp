// A destroyed car on the battle server: killer and assistants, counters, ratings, respawn and the kill
// score shared out by damage; the guard and position coefficients.
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Gameplay/Rules/KillScoringLoad.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "Core/Containers/NameTable.h"
#include "Core/CoreStartup.h"
#include "Core/Script/ScriptSystem.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarAi/MobDefs.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Gameplay/Objectives/StripeCredit.h"
#include "Game/Gameplay/Objectives/StripeList.h"
#include "GameShared/Durnvale/StripeDefs.h"
#include "Game/Entity/AssistTracking.h"
#include "Game/Entity/DamageSources.h"
#include "Game/Entity/GameRpc.h"
#include "Game/Entity/KepItemComponent.h"
#include "Game/Network/FakeNetworkSystem.h"
#include "../../Entity/DamageFixture.h"

namespace Game_Gameplay_Rules_KillScoring_test {
using namespace Rules;

// Runs the server's handling of destroyed cars and deployables against cars seated in the player
// table, and reads the outcome from player stats, round stats, stripe lines and recorded calls. A
// test usually seats victim and attackers, books hits in the victim's assist tracker and damage in
// its collector, then reports the death through SV_OnCarKilled. Hits and booked damage are dated
// on the game clock, while deaths, kills and respawns are stamped with the real time, fixed at
// 500. The services the rules ask are replaced by fakes that read file-level variables, so a test
// sets those variables and restores the hooks it installed.
bool AnyIsCar(const EngineEntity*) { return true; }
bool s_nested = false;
// Reports every car with cleared flags apart from the nested one, which follows s_nested, so a
// test can switch the same victim from an ordinary car to a carried one between two kills.
bool NestedFlags(const EngineEntity*, CarFlags* out) {
  *out = CarFlags{};
  out->nestedCar = s_nested;
  return true;
}
RankedRatingSettings s_ranked;
// Hands out a copy of s_ranked for whatever event is asked for. The rules ask for it once a test
// has installed it as the ranked rating service.
bool RankedFake(const char*, RankedRatingSettings* out) {
  *out = s_ranked;
  return true;
}
ObjectivePointLists s_points;
// Returns the address of the shared lists, so a test can replace the points between two calls
// without installing the hook again.
const ObjectivePointLists* PointsFake() { return &s_points; }

class KillScoring : public DamageFixture {
 protected:
  void SetUp() override {
    CoreStartup();
    DamageFixture::SetUp();
    PlayerTable::Clear();
    RulesExternal() = RulesServices{};
    Gameplay().isCar = &AnyIsCar;
    s_nested = false;
    s_ranked = RankedRatingSettings{};
    s_points = ObjectivePointLists{};
    // The fixed real time makes the stamps predictable: a kill is dated 500 and a respawn delay of
    // 10 seconds ends at 510.
    g_FrameTimer.realTime = 500.0;
    // Teams 1 and 2 are enemies, each a friend of itself.
    relations.SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
    relations.SetRelationship(1, 1, static_cast<u8>(Game::ERelationshipKind::Friend));
    relations.SetRelationship(2, 2, static_cast<u8>(Game::ERelationshipKind::Friend));
    rules = new GameplayRules_Kep();
    rules->gameplayType = MODE_TEAM_DEATHMATCH;
    // With 100 points per kill, a scorer's points read directly as a percentage of the damage,
    // before any coefficient.
    rules->scoreRewardKill = 100;
    // Keeps the age limit on assists: a hit 14 seconds old counts and one 16 seconds old does not.
    // The first test switches the limit off for its second kill.
    rules->assistNoTimeLimit = false;
  }
  void TearDown() override {
    delete rules;
    RulesExternal() = RulesServices{};
    PlayerTable::Clear();
    g_FrameTimer.realTime = 0.0;
    DamageFixture::TearDown();
  }
  // Seats a player and ties him to his car in both directions: the car carries the player's index,
  // and the player's record holds the car's handle. The rules have to get from a car to its player
  // and back, so both must agree.
  BaseEntity* PlayerCar(u32 slot, i32 team) {
    BaseEntity* car = Fighter("car", team);
    EXPECT_TRUE(PlayerIndexComponent::SetPlayerIndex(car, static_cast<i32>(slot)));
    PlayerTable::Record& r = PlayerTable::At(slot);
    r.state = PlayerTable::PLAYER_ACTIVE;
    r.relationshipGroup = team;
    r.entity = car->Handle();
    return car;
  }
  // An attacker record of `who` on the victim with one hit `age` seconds ago (game clock).
  void Hit(BaseEntity* victim, BaseEntity* who, i32 player, f64 age) {
    // Repeated calls for the same attacker find his existing record and add the hit to it, so one
    // attacker does not become two assistants.
    AssistTrackingComponent* t = AssistTrackingComponentType::GetOrAdd(victim);
    const i32 i = t->FindOrAddAttacker(who->Handle(), -1, who->RelationshipGroup(), player, 0);
    t->attackers[static_cast<u32>(i)].AddHit(DamageSource{}, 10.0f, 1.0f, 0, g_FrameTimer.gameTime - age);
  }
  // Sets the damage one player has collected on the victim, replacing what the entry held. A
  // negative expiresIn makes an entry that has already run out.
  void Booked(BaseEntity* victim, u32 player, f32 damage, f64 expiresIn) {
    DamageCollectorComponent::Entry& e = DamageCollectorComponentType::GetOrAdd(victim)->FindOrAddEntry(player);
    e.damage = damage;
    e.expiry = g_FrameTimer.gameTime + expiresIn;
  }
  // The attacker serves as both of the entities the damage names, as for a direct hit with nothing
  // in between.
  DamageInfo By(BaseEntity* attacker, u32 flags = DMG_DIRECT) { return DamageInfo(attacker, attacker, 50.0f, flags); }

  GameplayRules_Kep* rules = nullptr;
};

TEST_F(KillScoring, KillerAssistantsAndTheSharesOfDamage) {
  BaseEntity* victim = PlayerCar(0, 1);
  BaseEntity* killer = PlayerCar(1, 2);
  BaseEntity* helper = PlayerCar(2, 2);
  BaseEntity* late = PlayerCar(3, 2);
  BaseEntity* mate = PlayerCar(4, 1);
  // The asserts below read the last round of these two players with back(), which needs at least
  // one round in the list.
  rules->roundsStats[1].push_back(RoundStats{});
  rules->roundsStats[0].push_back(RoundStats{});
  Hit(victim, killer, 1, 0.5);
  Hit(victim, killer, 1, 1.0);  // a second hit of the killer: still one record, never an assist
  Hit(victim, helper, 2, 14.0);
  Hit(victim, late, 3, 16.0);
  Hit(victim, mate, 4, 1.0);  // a teammate's hit never assists
  // The hits above do not name a killer; the tracker's killer handle is set by hand, as it would
  // stand at the moment of death.
  AssistTrackingComponentType::Get(victim)->killerHandle = killer->Handle();
  Booked(victim, 1, 300.0f, 10.0);
  Booked(victim, 2, 100.0f, 10.0);
  Booked(victim, 3, 500.0f, -1.0);  // expired: no share
  Booked(victim, 4, 100.0f, 10.0);  // a teammate: no share

  rules->SV_OnCarKilled(victim, By(killer), false);
  const PlayerStats* s = rules->m_playerStats;
  EXPECT_EQ(s[0].deaths, 1);
  EXPECT_EQ(s[1].kills, 1);
  EXPECT_EQ(rules->roundsStats[1].back().kills, 1);
  EXPECT_EQ(s[1].assists, 0);
  EXPECT_EQ(s[2].assists, 1);
  EXPECT_EQ(s[3].assists, 0);
  EXPECT_EQ(s[4].assists, 0);
  // Two entries count, 300 of the killer and 100 of the helper. Of their sum of 400 the killer
  // holds three quarters and the helper one, so the 100 points split into 75 and 25. The expired
  // 500 and the teammate's 100 do not enter the sum.
  EXPECT_EQ(s[1].scoreByReason[SCORE_KILL], 75);
  EXPECT_EQ(s[2].scoreByReason[SCORE_KILL], 25);
  EXPECT_EQ(s[3].score, 0);
  EXPECT_EQ(s[4].score, 0);
  EXPECT_EQ(rules->lastKiller[0].slot, 1);
  EXPECT_DOUBLE_EQ(rules->lastKiller[0].time, 500.0);
  EXPECT_DOUBLE_EQ(rules->lastKillTime[1], 500.0);
  EXPECT_DOUBLE_EQ(s[0].lastDeathTime, 500.0);
  ASSERT_EQ(rules->roundsStats[0].back().deaths.size(), 1u);
  EXPECT_EQ(rules->roundsStats[0].back().deaths[0].cause, DEATH_BY_PLAYER);
  // The counter is indexed by team, and the kill is counted for the killer's team 2.
  EXPECT_EQ(rules->teamFrameCounters[2], 1);

  // With assists of any age the late attacker is credited too.
  BaseEntity* victim2 = PlayerCar(5, 1);
  rules->assistNoTimeLimit = true;
  // The same player got nothing for his 16 second old hit on the first victim, so this much older
  // one brings his first assist.
  Hit(victim2, late, 3, 100.0);
  rules->SV_OnCarKilled(victim2, By(killer), false);
  EXPECT_EQ(s[3].assists, 1);
}

// The credited stripes' combat lines, one per credit.
struct StripeLines final : StripeCreditHooks {
  std::vector<std::string> lines;
  // These answers describe a dedicated server without a local player or connected services, so the
  // test needs neither a profile nor a client and reads the credits from the combat lines.
  bool IsRemoteClient() const override { return false; }
  bool IsDedicatedServer() const override { return true; }
  i32 LocalSlot() const override { return -1; }
  bool ServicesConnected() const override { return false; }
  i32 StripeSource() const override { return 0; }
  void ProfileStripeIncValue(i32, const char*, i32) override {}
  const char* PlayerName(u32) const override { return "p"; }
  void SendToClients(const BitStream&) override {}
  void CombatLine(const char* text) override { lines.emplace_back(text); }
  // Looks for one line holding both the stripe and the player. The quotes around the name matter:
  // without them "drone_hunter" would also be found in a line about "drone_hunter_slot3".
  bool Credited(const char* stripe, u32 slot) const {
    const std::string name = std::string("'") + stripe + "'", player = "player " + std::to_string(slot);
    for (const std::string& l : lines)
      if (l.find(name) != std::string::npos && l.find(player) != std::string::npos) return true;
    return false;
  }
};

TEST_F(KillScoring, WeaponStripesReadTheItemsOfTheKillingShotAndOfTheAssistantsHits) {
  StripeLines hooks;
  StripeCredit::SetHooks(&hooks);
  const u32 gameplay = NameTable::Intern(StringView("pvp"));
  Vector<StripeDef> defs;
  const struct {
    const char* name;
    i32 type, rarity;
  } stripes[] = {{"kill_with_rare", STRIPE_KILL_WITH_WEAPON, 3}, {"takedown_with_common", STRIPE_TAKEDOWN_WITH_WEAPON, 1}};
  // Both stripes share the subtype and the gameplay and differ in type and rarity, so the rarity
  // of the item used decides which weapon counts for which stripe.
  for (const auto& d : stripes) {
    StripeDef def;
    def.name = NameTable::Intern(StringView(d.name));
    def.type = d.type;
    def.rarity = d.rarity;
    def.subtypes.PushBack(2);
    def.gameplays.PushBack(gameplay);
    defs.PushBack(static_cast<StripeDef&&>(def));
  }
  // The definitions are set before the list is built, because Build picks the stripes for the
  // gameplay from the table.
  StripeDefTable::Set(static_cast<Vector<StripeDef>&&>(defs));
  StripeList::Build(StripeGameplay{gameplay, false, 0}, false);
  // Static, so that the lambda below can use the ids without capturing them; a lambda with a
  // capture could not become a plain function pointer.
  static const u32 rareGun = NameTable::Intern(StringView("rare_gun"));
  static const u32 commonGun = NameTable::Intern(StringView("common_gun"));
  RulesExternal().itemRarityAndSubtype = [](u32 item, i32* rarity, i32* subtype) {
    // An item it does not know gets a false answer and no values. The helper's third hit is made
    // with such an item, and it must not spoil the credit for his common gun.
    if (item != rareGun && item != commonGun) return false;
    *rarity = item == rareGun ? 3 : 1;
    *subtype = 2;
    return true;
  };
  BaseEntity* victim = PlayerCar(0, 1);
  BaseEntity* killer = PlayerCar(1, 2);
  BaseEntity* helper = PlayerCar(2, 2);
  AssistTrackingComponent* t = AssistTrackingComponentType::GetOrAdd(victim);
  const struct {
    BaseEntity* who;
    i32 slot;
    u32 item;
  } hits[] = {{killer, 1, rareGun}, {helper, 2, commonGun}, {helper, 2, NameTable::Intern(StringView("unknown"))}};
  for (const auto& h : hits) {
    DamageSource source;
    source.item.name = h.item;
    const i32 i = t->FindOrAddAttacker(h.who->Handle(), -1, h.who->RelationshipGroup(), h.slot, 0);
    t->attackers[static_cast<u32>(i)].AddHit(source, 10.0f, 1.0f, 0, g_FrameTimer.gameTime - 1.0);
  }
  t->killerHandle = killer->Handle();
  DamageInfo shot = By(killer);
  // The kill stripe looks at the item of the killing shot, while the takedown stripe looks at the
  // items of the hits in the tracker. That is why the shot needs its item set as well as the hits.
  shot.source.item.name = rareGun;
  rules->SV_OnCarKilled(victim, shot, false);
  EXPECT_TRUE(hooks.Credited("kill_with_rare", 1));
  EXPECT_TRUE(hooks.Credited("takedown_with_common", 2));
  EXPECT_FALSE(hooks.Credited("takedown_with_common", 1));  // the killer's hits were of the rare gun
  EXPECT_FALSE(hooks.Credited("kill_with_rare", 2));
  // The list goes before the table it was built from. The hooks are a local object, so they must
  // be taken out before the test returns, or later credits would call into a dead object.
  StripeList::Release();
  StripeDefTable::Clear();
  StripeCredit::SetHooks(nullptr);
}

// A destroyed turret or drone credits its killer's stripes only when the killer has a record in its
// tracker and is not its friend; the record's design slot type filters them.
TEST_F(KillScoring, ADeployableKillCreditsTheKillersTurretAndDroneStripes) {
  StripeLines hooks;
  StripeCredit::SetHooks(&hooks);
  const u32 gameplay = NameTable::Intern(StringView("pvp"));
  Vector<StripeDef> defs;
  const struct {
    const char* name;
    i32 type;
    u32 slotTypes;
  } stripes[] = {{"turret_hunter", STRIPE_KILL_TURRET, 0},
                 {"drone_hunter", STRIPE_KILL_QUADROCOPTER, 0},
                 {"drone_hunter_slot3", STRIPE_KILL_QUADROCOPTER, 1u << 3}};
  for (const auto& d : stripes) {
    StripeDef def;
    def.name = NameTable::Intern(StringView(d.name));
    def.type = d.type;
    // The filter is a bit mask over slot types: 1u << 3 admits type 3. The stripe with mask 0 has
    // no filter and is credited for a drone whose killer has slot type 0.
    def.carDesignSlotTypes = d.slotTypes;
    def.gameplays.PushBack(gameplay);
    defs.PushBack(static_cast<StripeDef&&>(def));
  }
  StripeDefTable::Set(static_cast<Vector<StripeDef>&&>(defs));
  StripeList::Build(StripeGameplay{gameplay, false, 0}, false);
  BaseEntity* killer = PlayerCar(1, 2);
  BaseEntity* mate = PlayerCar(2, 1);
  struct Case {
    const char* what;
    i32 group;        // the deployable's relationship group
    BaseEntity* by;   // the killer's car
    i32 slot;         // the killer's slot
    bool record;      // the killer hit it first
    u8 carKind;       // the record's design slot type
    bool drone, turret;
    const char* credited;     // or null
    const char* notCredited;  // or null
  } cases[] = {
      {"turret", 1, killer, 1, true, 0, false, true, "turret_hunter", "drone_hunter"},
      {"drone, slot type 3", 1, killer, 1, true, 3, true, false, "drone_hunter_slot3", "turret_hunter"},
      {"drone, slot type 0", 1, killer, 1, true, 0, true, false, "drone_hunter", "drone_hunter_slot3"},
      {"no record", 1, killer, 1, false, 0, false, true, nullptr, "turret_hunter"},
      {"a friend's turret", 1, mate, 2, true, 0, false, true, nullptr, "turret_hunter"},
  };
  for (const Case& c : cases) {
    // The lines pile up over the cases; without clearing them, a credit of the turret case would
    // satisfy or break the checks of the next ones.
    hooks.lines.clear();
    BaseEntity* deployable = Fighter("turret", c.group);
    AssistTrackingComponent* t = AssistTrackingComponentType::GetOrAdd(deployable);
    // In the "no record" case the tracker exists but stays empty: the killer is known from the
    // damage, and still gets nothing.
    if (c.record) {
      const i32 i = t->FindOrAddAttacker(c.by->Handle(), -1, c.by->RelationshipGroup(), c.slot, c.carKind);
      t->attackers[static_cast<u32>(i)].AddHit(DamageSource{}, 10.0f, 1.0f, 0, g_FrameTimer.gameTime);
    }
    rules->SV_OnDeployableKilled(deployable, By(c.by), c.drone, c.turret);
    const u32 slot = static_cast<u32>(c.slot);
    if (c.credited) {
      EXPECT_TRUE(hooks.Credited(c.credited, slot)) << c.what;
    } else {
      // Where nothing should be credited, no line at all may appear, which is stricter than the
      // check for one named stripe below.
      EXPECT_TRUE(hooks.lines.empty()) << c.what;
    }
    if (c.notCredited) {
      EXPECT_FALSE(hooks.Credited(c.notCredited, slot)) << c.what;
    }
  }
  StripeList::Release();
  StripeDefTable::Clear();
  StripeCredit::SetHooks(nullptr);
}

// A kill made while the killer's car is in the air earns the kill-from-air stripes; on the ground it
// does not.
TEST_F(KillScoring, AKillFromTheAirNeedsTheKillersCarAirborne) {
  StripeLines hooks;
  StripeCredit::SetHooks(&hooks);
  const u32 gameplay = NameTable::Intern(StringView("pvp"));
  Vector<StripeDef> defs;
  StripeDef def;
  def.name = NameTable::Intern(StringView("air_ace"));
  def.type = STRIPE_KILL_FROM_AIR;
  def.gameplays.PushBack(gameplay);
  defs.PushBack(static_cast<StripeDef&&>(def));
  StripeDefTable::Set(static_cast<Vector<StripeDef>&&>(defs));
  StripeList::Build(StripeGameplay{gameplay, false, 0}, false);
  // This killer has to be a real Car, because the airborne flag the test sets is a member of Car;
  // the fixture's ordinary fighters are handled as BaseEntity.
  Rtti::RegisterClass(&Car::s_class);
  EntityDef carDef;
  carDef.classRecord = &Car::s_class;
  carDef.nameId = NameTable::Intern(StringView("air_car"));
  Car* killer = static_cast<Car*>(world.Container().CreateEntity(&carDef, Car::s_class, Guid(), 0, 3, nullptr,
                                                                 Transform::Identity(), 0, nullptr, false));
  ASSERT_NE(killer, nullptr);
  killer->SetRelationshipGroup(2);
  PlayerIndexComponent::SetPlayerIndex(killer, 1);
  PlayerTable::Record& r = PlayerTable::At(1);
  r.state = PlayerTable::PLAYER_ACTIVE;
  r.relationshipGroup = 2;
  r.entity = killer->Handle();
  // Killer, shot and hit stay the same in both passes and the flag alone changes. Each pass seats
  // a new victim, in slot 2 and then slot 3, so nothing of the first death carries over to the
  // second.
  for (const bool airborne : {false, true}) {
    hooks.lines.clear();
    killer->m_airborne = airborne;
    BaseEntity* victim = PlayerCar(airborne ? 3 : 2, 1);
    AssistTrackingComponent* t = AssistTrackingComponentType::GetOrAdd(victim);
    const i32 i = t->FindOrAddAttacker(killer->Handle(), -1, 2, 1, 0);
    t->attackers[static_cast<u32>(i)].AddHit(DamageSource{}, 10.0f, 1.0f, 0, g_FrameTimer.gameTime);
    t->killerHandle = killer->Handle();
    rules->SV_OnCarKilled(victim, DamageInfo(killer, killer, 50.0f, DMG_DIRECT), false);
    EXPECT_EQ(hooks.Credited("air_ace", 1), airborne) << airborne;
  }
  StripeList::Release();
  StripeDefTable::Clear();
  StripeCredit::SetHooks(nullptr);
}

// A mob's kill credits the mob stripes of its definition's rarity and faction, to the killer and to
// his assistants.
TEST_F(KillScoring, AMobKillCreditsTheStripesOfItsRarityAndFaction) {
  ASSERT_TRUE(ScriptSystem::Create());
  ASSERT_TRUE(ScriptSystem::Get()->RunScriptChunk(
      "MobDef = { brute = { mob_rarity = 3, mob_faction = 'Firestarters' }, pup = { mob_rarity = 1 } }",
      StringView("mobs"), true));
  // The mob definitions are read from the script's globals, so the chunk that fills MobDef must
  // have run first, and the script system must exist before that.
  LoadMobDefs(ScriptSystem::Get()->Globals());
  StripeLines hooks;
  StripeCredit::SetHooks(&hooks);
  const u32 gameplay = NameTable::Intern(StringView("pve"));
  Vector<StripeDef> defs;
  const struct {
    const char* name;
    i32 type;
  } stripes[] = {{"brute_slayer", STRIPE_KILL_MOB}, {"brute_helper", STRIPE_TAKEDOWN_MOB}};
  for (const auto& d : stripes) {
    StripeDef def;
    def.name = NameTable::Intern(StringView(d.name));
    def.type = d.type;
    // The stripe asks for rarity 3 and the faction together. The brute has both, while the pup has
    // rarity 1 and names no faction, so its death must credit neither the killer nor the helper.
    def.rarityNumber = 3;
    def.faction = FactionByName("Firestarters");
    def.gameplays.PushBack(gameplay);
    defs.PushBack(static_cast<StripeDef&&>(def));
  }
  StripeDefTable::Set(static_cast<Vector<StripeDef>&&>(defs));
  StripeList::Build(StripeGameplay{gameplay, false, 0}, false);
  Rtti::RegisterClass(&Car::s_class);
  EntityDef carDef;
  carDef.classRecord = &Car::s_class;
  carDef.nameId = NameTable::Intern(StringView("mob_car"));
  BaseEntity* killer = PlayerCar(1, 2);
  BaseEntity* helper = PlayerCar(2, 2);
  for (const char* kind : {"pup", "brute"}) {
    hooks.lines.clear();
    Car* mob = static_cast<Car*>(world.Container().CreateEntity(&carDef, Car::s_class, Guid(), 0, 3, nullptr,
                                                              Transform::Identity(), 0, nullptr, false));
    ASSERT_NE(mob, nullptr);
    mob->SetRelationshipGroup(1);
    // The index links the car to its mob definition; the rules find rarity and faction through it.
    // The car gets no player index, so it is a mob and no player's car.
    mob->m_mobIndex = FindMobDef(SharedString(kind))->index;
    Hit(mob, killer, 1, 1.0);
    Hit(mob, helper, 2, 1.0);
    AssistTrackingComponentType::Get(mob)->killerHandle = killer->Handle();
    // One death has to serve both stripes: the killer in slot 1 earns the kill stripe, the helper
    // in slot 2 the takedown stripe from his hit a second earlier.
    rules->SV_OnCarKilled(mob, By(killer), false);
    const bool brute = std::string(kind) == "brute";
    EXPECT_EQ(hooks.Credited("brute_slayer", 1), brute) << kind;
    EXPECT_EQ(hooks.Credited("brute_helper", 2), brute) << kind;
  }
  StripeList::Release();
  StripeDefTable::Clear();
  StripeCredit::SetHooks(nullptr);
  ClearMobDefs();
  ScriptSystem::Shutdown();
}

TEST_F(KillScoring, TeammateKillCountsRatingsButNoKillOrScore) {
  s_ranked = RankedRatingSettings{};
  s_ranked.kills_coef = 10;
  // The kill part may grow to 15 and the death part may fall to -6: the death limit is given as a
  // positive size, though the rating it bounds is negative.
  s_ranked.death_coef = -4;
  s_ranked.max_kill_score = 15;
  s_ranked.max_death_score = 6;
  RulesExternal().rankedRatingSettings = &RankedFake;
  // The rules need the name of a ranked event for these ratings; the fake returns the same
  // settings whatever the name.
  rules->rankedEventName = "event";
  rules->clanPvpRating.kills = 7;
  rules->clanPvpRating.death = -2;
  BaseEntity* victim = PlayerCar(0, 1);
  BaseEntity* mate = PlayerCar(1, 1);
  // The teammate has live damage booked on the victim, so his score of 0 comes from the shared
  // team and not from a lack of damage.
  Booked(victim, 1, 300.0f, 10.0);
  rules->SV_OnCarKilled(victim, By(mate), false);
  EXPECT_EQ(rules->m_playerStats[1].kills, 0);
  EXPECT_EQ(rules->m_playerStats[1].score, 0);
  EXPECT_EQ(rules->m_playerStats[1].rankedEventKillRating, 10);
  EXPECT_EQ(rules->m_playerStats[1].rankedEventRating, 10);
  EXPECT_FLOAT_EQ(rules->m_playerStats[1].clanPvpRating, 7.0f);
  EXPECT_EQ(rules->m_playerStats[0].rankedEventDeathRating, -4);
  EXPECT_FLOAT_EQ(rules->m_playerStats[0].clanPvpRating, -2.0f);
  EXPECT_EQ(rules->teamFrameCounters[1], 0);

  // The part ratings stop at their limits; the total moves by what the part moved.
  rules->SV_OnCarKilled(victim, By(mate), false);
  // A second kill would bring 10 + 10 = 20, but the part stops at 15, so the total gains 5 and not
  // 10. On the victim's side -4 - 4 = -8 stops at -6, and the total follows by -2.
  EXPECT_EQ(rules->m_playerStats[1].rankedEventKillRating, 15);
  EXPECT_EQ(rules->m_playerStats[1].rankedEventRating, 15);
  EXPECT_EQ(rules->m_playerStats[0].rankedEventDeathRating, -6);
  EXPECT_EQ(rules->m_playerStats[0].rankedEventRating, -6);
}

TEST_F(KillScoring, RevengeDoublesTheKillersShareWithin15Seconds) {
  struct Case {
    f64 age;
    i32 score;
  } cases[] = {{10.0, 200}, {16.0, 100}};
  for (const Case& c : cases) {
    BaseEntity* victim = PlayerCar(0, 1);
    BaseEntity* killer = PlayerCar(1, 2);
    // Player 6 must sit in the killer's team: he is the teammate whose death is avenged.
    PlayerCar(6, 2);
    // Both cases score into the same slot, so the stats start again from zero; otherwise the
    // second case would read 300.
    rules->m_playerStats[1] = PlayerStats{};
    // The victim had killed player 6.
    rules->lastKiller[6] = LastKiller{0, 500.0 - c.age};
    rules->SV_OnCarKilled(victim, By(killer), false);  // no collector: the killer alone scores
    EXPECT_EQ(rules->m_playerStats[1].scoreByReason[SCORE_KILL], c.score) << c.age;
  }
}

TEST_F(KillScoring, RespawnTimesAndTheNestedCar) {
  BaseEntity* victim = PlayerCar(0, 1);
  BaseEntity* killer = PlayerCar(1, 2);
  rules->respawnTime = 10.0f;
  rules->SV_OnCarKilled(victim, By(killer, DMG_DIRECT | DMG_INTRUDER), false);
  // Without "intruder_respawn_time" the intruder's time is the usual one.
  EXPECT_TRUE(rules->respawnInfo[0].pending);
  EXPECT_DOUBLE_EQ(rules->respawnInfo[0].respawnTime, 510.0);
  // An override of 0 is a real value and not "unset": the car may return at once, at 500 instead
  // of 510.
  rules->respawnTimeOverride[0] = 0.0f;
  rules->SV_OnCarKilled(victim, By(killer), false);
  EXPECT_DOUBLE_EQ(rules->respawnInfo[0].respawnTime, 500.0);

  // A carried car scores as an important part and changes no counter.
  Gameplay().carFlags = &NestedFlags;
  s_nested = true;
  rules->scoreRewardImportantPartDetach = 40;
  // Taken after the two ordinary deaths above, so the checks below compare with these counts and
  // not with zero.
  const PlayerStats before = rules->m_playerStats[0];
  const i32 kills = rules->m_playerStats[1].kills;
  rules->SV_OnCarKilled(victim, By(killer), false);
  // The kill reward of 100 plays no part here: the points come from the reward for an important
  // part and are booked under its own reason.
  EXPECT_EQ(rules->m_playerStats[1].scoreByReason[SCORE_PART_DETACH], 40);
  EXPECT_EQ(rules->m_playerStats[1].kills, kills);
  EXPECT_EQ(rules->m_playerStats[0].deaths, before.deaths);
}

TEST_F(KillScoring, DealtDesignsAreDealtAgainAfterADeath) {
  BaseEntity* victim = PlayerCar(0, 1);
  BaseEntity* killer = PlayerCar(1, 2);
  const struct {
    i32 mode;
    i32 owners;
    i32 picked;
  } cases[] = {{MODE_DEATHMATCH_RANDOM_DESIGN, 0, -1}, {MODE_DEATHMATCH_RANDOM_DESIGN, 2, 3}, {MODE_TEAM_DEATHMATCH, 0, 3}};
  for (const auto& c : cases) {
    rules->gameplayType = c.mode;
    rules->maxBlueprintOwners = c.owners;
    rules->pickedDesignIndex[0] = 3;
    rules->SV_OnCarKilled(victim, By(killer), false);
    EXPECT_EQ(rules->pickedDesignIndex[0], c.picked) << c.mode << " " << c.owners;
  }
}

TEST_F(KillScoring, GuardWhenTheVictimHitTheKillersTeammateLately) {
  BaseEntity* victim = PlayerCar(0, 1);
  BaseEntity* killer = PlayerCar(1, 2);
  BaseEntity* mate = PlayerCar(2, 2);
  EXPECT_FLOAT_EQ(rules->GetGuardCoefficient(victim, 1, killer), 1.0f);
  // The hit is booked on the teammate with the victim as attacker, the reverse of the other tests:
  // guarding means killing someone who was attacking a mate.
  Hit(mate, victim, 0, 6.0);
  EXPECT_FLOAT_EQ(rules->GetGuardCoefficient(victim, 1, killer), 1.0f);
  Hit(mate, victim, 0, 3.0);
  // The hit 6 seconds ago was too old and this one, 3 seconds ago, is recent enough, so the
  // coefficient rises from 1 to 2. Both lie in the same attacker record, and the old hit does not
  // hide the new one.
  EXPECT_FLOAT_EQ(rules->GetGuardCoefficient(victim, 1, killer), 2.0f);
  // Slot -1 means the killer is no player; the coefficient stays neutral although the recent hit
  // is still there.
  EXPECT_FLOAT_EQ(rules->GetGuardCoefficient(victim, -1, killer), 1.0f);
  // The killer's own hits do not make him his own guard.
  EXPECT_FLOAT_EQ(rules->GetGuardCoefficient(victim, 2, mate), 1.0f);
}

TEST_F(KillScoring, PositionCoefficientByModeAndPlace) {
  RulesExternal().objectivePoints = &PointsFake;
  BaseEntity* victim = PlayerCar(0, 2);
  // Builds a round zone on the x axis, so x alone sets its distance from a victim standing at the
  // origin.
  const auto point = [](f32 x, i32 team, f32 radius) {
    ObjectivePoint p;
    p.centre = Vec3(x, 0.0f, 0.0f);
    p.team = team;
    p.radius = radius;
    return p;
  };
  struct Case {
    i32 mode;
    std::vector<ObjectivePoint> control, domination;
    f32 expected;
  } cases[] = {
      {MODE_ASSAULT, {point(0, 2, 20)}, {}, 2.0f},    // at its own base: the killer's enemy base
      {MODE_ASSAULT, {point(250, 1, 20)}, {}, 1.3f},  // near
      {MODE_ASSAULT, {point(301, 1, 20)}, {}, 1.0f},  // beyond the near distance
      {MODE_ASSAULT, {}, {}, 1.0f},
      {MODE_DOMINATION, {}, {point(100, 1, 20), point(0, -1, 20)}, 2.0f},
      {MODE_DOMINATION, {}, {point(100, 1, 20)}, 1.3f},
      {MODE_TEAM_DEATHMATCH, {point(0, 2, 20)}, {}, 1.0f},
  };
  // Inside a zone's radius the result is 2, near it 1.3, and farther off, with no points or in a
  // mode without bases 1. With two domination points the better one decides: the point at 100
  // would give 1.3, the one at 0 gives 2.
  for (const Case& c : cases) {
    rules->gameplayType = c.mode;
    s_points.controlPoints = c.control;
    s_points.dominationPoints = c.domination;
    EXPECT_FLOAT_EQ(rules->GetPositionCoefficient(victim), c.expected) << c.mode;
  }
  // Distances are taken from the victim's box centre: a box 40 m off its origin is near the base, not on.
  victim->m_localBoundsMin = Vec3(39.0f, -1.0f, -1.0f);
  victim->m_localBoundsMax = Vec3(41.0f, 1.0f, 1.0f);
  rules->gameplayType = MODE_ASSAULT;
  s_points.controlPoints = {point(0, 2, 20)};
  s_points.dominationPoints.clear();
  EXPECT_FLOAT_EQ(rules->GetPositionCoefficient(victim), 1.3f);
}

TEST_F(KillScoring, RatingCoefficientClampsAndSurvivesZero) {
  rules->scoreCoeffByRatingMin = 0.5f;
  rules->scoreCoeffByRatingMax = 2.0f;
  rules->scoreCoeffByRatingPower = 1.0f;
  EXPECT_FLOAT_EQ(rules->RatingScoreCoefficient(100, 100), 1.0f);
  // The ratio 300 / 100 = 3 is held to the upper limit of 2, and 10 / 100 = 0.1 in the next line
  // is raised to the lower limit of 0.5. With a power of 1 the ratio itself is the coefficient.
  EXPECT_FLOAT_EQ(rules->RatingScoreCoefficient(300, 100), 2.0f);
  EXPECT_FLOAT_EQ(rules->RatingScoreCoefficient(10, 100), 0.5f);
  // A car rating of 0 would divide by zero: the share keeps its weight.
  EXPECT_FLOAT_EQ(rules->RatingScoreCoefficient(100, 0), 1.0f);
}
// The kill share weighs the victim's design rating against the scorer's: both as the player table holds
// them when no design service answers for the victim's car.
TEST_F(KillScoring, KillShareWeighsTheTableRatingsOfVictimAndScorer) {
  struct Case {
    i32 victimUr, killerUr, score;
  } cases[] = {{600, 300, 200}, {300, 600, 50}, {300, 300, 100}, {0, 300, 100}};
  // The coefficient is the victim's rating over the killer's: 600 / 300 doubles the 100 points and
  // 300 / 600 halves them. A victim rating of 0 counts as unknown and leaves the score at 100
  // instead of cutting it to the minimum.
  for (const Case& c : cases) {
    BaseEntity* victim = PlayerCar(0, 1);
    BaseEntity* killer = PlayerCar(1, 2);
    PlayerTable::At(0).designUr = c.victimUr;
    PlayerTable::At(1).designUr = c.killerUr;
    rules->m_playerStats[1] = PlayerStats{};
    rules->SV_OnCarKilled(victim, By(killer), false);
    EXPECT_EQ(rules->m_playerStats[1].scoreByReason[SCORE_KILL], c.score) << c.victimUr << " " << c.killerUr;
  }
}
struct FollowUps {
  std::vector<std::tuple<i32, i16, i16, i32, bool>> heat;  // kind, x, z, team, victim bot
  std::vector<std::pair<i32, f32>> drops;
  u32 bombs = 0;
};
FollowUps s_follow;

// The kill's follow-ups: the heat map at half a metre held to 16 bits, the drops, the bomb carrier's
// dropped bomb and the team designs' counts.
TEST_F(KillScoring, FollowUpsHeatMapDropsBombAndDesignCounts) {
  // The lambdas below cannot capture, so they write to this file-level record, which is emptied
  // here at the start.
  s_follow = FollowUps{};
  RulesExternal().heatmapEvent = [](i32 kind, i16 x, i16 z, i32, const char*, i32 team, bool bot) {
    s_follow.heat.emplace_back(kind, x, z, team, bot);
  };
  RulesExternal().rollDropPool = [](i32 pool, EngineEntity*, f32 chance) { s_follow.drops.emplace_back(pool, chance); };
  // Counts the request and hands back no entity; the carrier's slot must be cleared all the same.
  RulesExternal().spawnPortableBomb = [](const Vec3&) -> EngineEntity* {
    ++s_follow.bombs;
    return nullptr;
  };
  BaseEntity* victim = PlayerCar(1, 2);
  BaseEntity* killer = PlayerCar(0, 1);
  Transform at = Transform::Identity();
  // At two units per metre 20000 becomes 40000, which is held to 32767 instead of wrapping to a
  // negative value. The z of -3.25 becomes -6.5 and is cut towards zero to -6.
  at.position = Vec3(20000.0f, 0.0f, -3.25f);  // x beyond 16 bits at half a metre
  victim->SetTransformHierarchy(at);
  at.position = Vec3(1.5f, 0.0f, 2.0f);
  killer->SetTransformHierarchy(at);
  rules->gameplayType = MODE_BOMB_PLANTING;
  rules->bombCarrierSlot = 1;
  TeamDesign design;
  design.file = "designs/a";
  // Both teams get the same design on purpose: the counts are kept per team, so one file still
  // yields two entries, the victim's with a death first and then the killer's with a kill.
  rules->team1Designs = {design};
  rules->team2Designs = {design};
  rules->pickedDesignIndex[0] = rules->pickedDesignIndex[1] = 0;
  rules->SV_OnCarKilled(victim, By(killer), false);
  // One event for the victim, kind 3 with team 2, then one for the killer, kind 2 with team 1. The
  // killer's place of 1.5 and 2.0 metres gives 3 and 4.
  EXPECT_EQ(s_follow.heat, (std::vector<std::tuple<i32, i16, i16, i32, bool>>{{3, 32767, -6, 2, false}, {2, 3, 4, 1, false}}));
  EXPECT_EQ(s_follow.drops, (std::vector<std::pair<i32, f32>>{{1, 1.0f}}));  // no ammo chance: the scraps only
  EXPECT_EQ(s_follow.bombs, 1u);
  EXPECT_EQ(rules->bombCarrierSlot, -1);
  ASSERT_EQ(rules->blueprintStats.size(), 2u);
  EXPECT_EQ(rules->blueprintStats[0].team, 2);
  EXPECT_EQ(rules->blueprintStats[0].deaths, 1);
  EXPECT_EQ(rules->blueprintStats[1].team, 1);
  EXPECT_EQ(rules->blueprintStats[1].kills, 1);
}
std::vector<std::string> s_bossNotices;
// A boss's kill text: shown here for the local player, sent to its killer's client as call 164
// (the name's hash and the text), to every client for 32.
TEST_F(KillScoring, TheBossKillNoticeGoesToItsKiller) {
  s_bossNotices.clear();
  RulesExternal().bossKillNotice = [](const char* text) { s_bossNotices.push_back(text); };
  const auto savedLocal = Gameplay().localPlayerSlot;
  // Makes slot 0 the local player, so its notice is shown directly and no message goes out.
  Gameplay().localPlayerSlot = +[] { return 0; };
  FakeNetworkSystem net;
  rules->SendBossKillNotice(0, "local");
  EXPECT_TRUE(net.sent.empty());
  rules->SendBossKillNotice(3, "remote");
  rules->SendBossKillNotice(32, "all");
  Gameplay().localPlayerSlot = savedLocal;
  // The text for slot 3 is missing here because it was sent and not shown; the text for 32 is both
  // shown here and sent.
  EXPECT_EQ(s_bossNotices, (std::vector<std::string>{"local", "all"}));
  ASSERT_EQ(net.sent.size(), 2u);
  EXPECT_EQ(net.sent[0].client, 3);
  // A client number of -1 marks the message as sent to everyone.
  EXPECT_EQ(net.sent[1].client, -1);
  const u32 hash = GameRpcManager::RpcHash(StringView("NotifyBossKill"));
  // The hash as every call 164 writes it, its low byte first.
  const std::vector<u8> expected = {164, static_cast<u8>(hash), static_cast<u8>(hash >> 8), static_cast<u8>(hash >> 16),
                                    static_cast<u8>(hash >> 24), 'r', 'e', 'm', 'o', 't', 'e', 0};
  // Comparing the whole packet pins down its layout: one byte for the call, four for the hash,
  // then the text with its closing zero, 12 bytes in all for "remote".
  EXPECT_EQ(net.sent[0].bytes, expected);
}

std::vector<u32> s_designItems;
// Appends, as the battle's own answer does.
void DesignItemsFake(u32, std::vector<u32>* out) { out->insert(out->end(), s_designItems.begin(), s_designItems.end()); }
std::vector<std::pair<EngineEntity*, EngineEntity*>> s_ropes;
// Walks the test's ropes as the game's own walk would: the visitor gets both ends, and a false
// return from it ends the walk.
void RopesFake(const EntityWorld*, bool (*visit)(EngineEntity*, EngineEntity*, void*), void* context) {
  for (auto& r : s_ropes)
    if (!visit(r.first, r.second, context)) return;
}

// The victim's item served from its car's spawn; each recent enemy attacker counts his design's items
// (in a brawl: his recent hits' items) as taking part; teammates, bots and stale hits count nothing.
TEST_F(KillScoring, TheItemsOfTheVictimAndOfTheAttackersThatTookPart) {
  BaseEntity* victim = PlayerCar(0, 1);
  BaseEntity* killer = PlayerCar(1, 2);
  BaseEntity* stale = PlayerCar(2, 2);
  BaseEntity* mate = PlayerCar(3, 1);
  // Part statistics are kept in a player's latest round, so all four get a round, including the
  // two for whom the test expects no entry.
  for (u32 slot : {0u, 1u, 2u, 3u}) rules->roundsStats[slot].push_back(RoundStats{});
  const u32 cab = NameTable::Intern(StringView("cab_item"));
  const u32 gun = NameTable::Intern(StringView("gun_item"));
  const u32 saw = NameTable::Intern(StringView("saw_item"));
  DamageItems::ItemRef cabItem;
  cabItem.name = cab;
  SetEntityKepItem(victim, cabItem);
  // The item's time of service is the death time minus this one: 500 - 470 = 30 seconds.
  rules->carSpawnTime[0] = 470.0;  // frame time 500 at the death
  s_designItems = {cab, gun};
  RulesExternal().selectedDesignItems = &DesignItemsFake;
  Hit(victim, killer, 1, 1.0);
  Hit(victim, stale, 2, 16.0);
  Hit(victim, mate, 3, 1.0);
  AssistTrackingComponentType::Get(victim)->killerHandle = killer->Handle();
  // The list kept from kill to kill comes back clean: what an earlier kill left in it counts nothing.
  const u32 leftOver = NameTable::Intern(StringView("left_over_item"));
  // The fake appends to the list it is given, so a list not emptied before use would carry the
  // left-over item into the killer's statistics. The count of 2 records below would then be 3.
  kill_scoring::DesignItems().assign({leftOver});
  rules->SV_OnCarKilled(victim, By(killer), false);
  // Looks the record up afresh at each use. A pointer kept over the next kill could dangle, since
  // new records may make the vector move its contents.
  const auto find = [&](u32 slot, u32 item) -> const PartStatsRecord* {
    for (const PartStatsRecord& r : rules->roundsStats[slot].back().partStats)
      if (r.item == item) return &r;
    return nullptr;
  };
  ASSERT_NE(find(0, cab), nullptr);
  EXPECT_FLOAT_EQ(find(0, cab)->lifeTime, 30.0f);
  ASSERT_NE(find(1, cab), nullptr);
  ASSERT_NE(find(1, gun), nullptr);
  EXPECT_EQ(find(1, cab)->takedowns, 1);
  EXPECT_EQ(find(1, gun)->takedowns, 1);
  EXPECT_EQ(find(1, leftOver), nullptr);
  EXPECT_EQ(rules->roundsStats[1].back().partStats.size(), 2u);
  EXPECT_TRUE(rules->roundsStats[2].back().partStats.empty()) << "hit 16 s ago";
  EXPECT_TRUE(rules->roundsStats[3].back().partStats.empty()) << "a teammate";

  // A brawl counts the items of the recent hits, one each.
  BaseEntity* victim2 = PlayerCar(4, 1);
  rules->roundsStats[4].push_back(RoundStats{});
  // From here on the items come from the hits themselves; the design answer is still installed,
  // and the last check shows that it no longer counts.
  rules->isBrawlMBP = true;
  AssistTrackingComponent* t = AssistTrackingComponentType::GetOrAdd(victim2);
  const i32 i = t->FindOrAddAttacker(killer->Handle(), -1, 2, 1, 0);
  // Two saws of the same item (two sources), and an old hit of another item.
  DamageSource leftSaw, rightSaw, oldHit;
  leftSaw.item.name = rightSaw.item.name = saw;
  // The two hits share an item and differ in their source, so they stay apart and the item is
  // counted twice: 2 takedowns for the saw.
  leftSaw.sourceName = NameTable::Intern(StringView("left_saw"));
  rightSaw.sourceName = NameTable::Intern(StringView("right_saw"));
  oldHit.item.name = NameTable::Intern(StringView("old_item"));
  t->attackers[static_cast<u32>(i)].AddHit(leftSaw, 10.0f, 1.0f, 0, g_FrameTimer.gameTime - 1.0);
  t->attackers[static_cast<u32>(i)].AddHit(rightSaw, 10.0f, 1.0f, 0, g_FrameTimer.gameTime - 2.0);
  t->attackers[static_cast<u32>(i)].AddHit(oldHit, 10.0f, 1.0f, 0, g_FrameTimer.gameTime - 20.0);
  rules->SV_OnCarKilled(victim2, By(killer), false);
  ASSERT_NE(find(1, saw), nullptr);
  EXPECT_EQ(find(1, saw)->takedowns, 2);
  EXPECT_EQ(find(1, oldHit.item.name), nullptr) << "a hit 20 s ago";
  EXPECT_EQ(find(1, gun)->takedowns, 1) << "the design's items count only outside a brawl";
}

// A player whose rope holds the victim (directly or through a carried part) assists once; a rope of a
// teammate, of no player, or holding someone else credits nothing, and the killer never assists.
TEST_F(KillScoring, RopeHoldersAssist) {
  BaseEntity* victim = PlayerCar(0, 1);
  BaseEntity* killer = PlayerCar(1, 2);
  BaseEntity* roper = PlayerCar(2, 2);
  BaseEntity* mate = PlayerCar(3, 1);
  BaseEntity* other = PlayerCar(4, 1);
  BaseEntity* stray = Fighter("stray", 2);
  BaseEntity* hook = Fighter("hook", 2);
  BaseEntity* part = Fighter("part", 1);
  ASSERT_TRUE(victim->AttachChild(part));
  ASSERT_TRUE(roper->AttachChild(hook));
  // In order: the roper's hook on the victim's part, which counts; the killer's own rope; a
  // teammate's; one of an entity without a player; and the roper's second rope, which holds
  // another car. Both ends of the first rope are attached pieces, so each has to be followed up to
  // its car.
  s_ropes = {{hook, part}, {killer, victim}, {mate, victim}, {stray, victim}, {roper, other}};
  Gameplay().forEachRope = &RopesFake;
  Hit(victim, killer, 1, 1.0);
  AssistTrackingComponentType::Get(victim)->killerHandle = killer->Handle();
  rules->SV_OnCarKilled(victim, By(killer), false);
  // The fake walks a file-level list that is emptied next, so the hook is taken out again before
  // other tests run.
  Gameplay().forEachRope = nullptr;
  s_ropes.clear();
  // The roper has no hit on the victim, so this single assist can come from the rope alone.
  EXPECT_EQ(rules->m_playerStats[2].assists, 1);
  EXPECT_EQ(rules->m_playerStats[1].assists, 0);
  EXPECT_EQ(rules->m_playerStats[3].assists, 0);
}

// A companion (a car another car's skill made) earns its killer the companion stripe and nobody an
// assist; a community manager's death earns his killer that stripe, and the assistants of a community
// manager's kill earn theirs.
EngineEntity* s_companion = nullptr;
bool CompanionFlags(const EngineEntity* e, CarFlags* out) {
  *out = CarFlags{};
  // One car at a time is the companion; every other car, including the killer's, reports cleared
  // flags.
  out->deployedBySkill = e == s_companion;
  return true;
}
TEST_F(KillScoring, CompanionsAndCommunityManagersEarnTheirOwnStripes) {
  StripeLines hooks;
  StripeCredit::SetHooks(&hooks);
  const u32 gameplay = NameTable::Intern(StringView("pvp"));
  Vector<StripeDef> defs;
  const struct {
    const char* name;
    i32 type;
  } stripes[] = {{"pet_hunter", STRIPE_KILL_COMPANION},
                 {"cm_hunter", STRIPE_KILL_COMMUNITY_MANAGER},
                 {"helper", STRIPE_ASSIST},
                 {"cm_helper", STRIPE_ASSIST_COMMUNITY_MANAGER}};
  for (const auto& d : stripes) {
    StripeDef def;
    def.name = NameTable::Intern(StringView(d.name));
    def.type = d.type;
    def.gameplays.PushBack(gameplay);
    defs.PushBack(static_cast<StripeDef&&>(def));
  }
  StripeDefTable::Set(static_cast<Vector<StripeDef>&&>(defs));
  StripeList::Build(StripeGameplay{gameplay, false, 0}, false);
  Gameplay().carFlags = &CompanionFlags;
  BaseEntity* killer = PlayerCar(1, 2);
  BaseEntity* helper = PlayerCar(4, 2);
  const struct {
    // The first three values set up the case and the last four say which stripes are expected, in
    // the order in which they are checked below.
    bool companion;  // the victim is a companion of no player (else the player of slot 3)
    bool victimManager, killerManager;
    bool petHunter, cmHunter, helperAssist, cmHelper;
  } cases[] = {
      {true, false, false, true, false, false, false},
      {false, true, false, false, true, true, false},
      {false, false, true, false, false, true, true},
      {false, false, false, false, false, true, false},
  };
  for (const auto& c : cases) {
    hooks.lines.clear();
    // The companion comes from Fighter and so has no player index. The other victims are seated in
    // slot 3, whose community manager mark is set just below.
    BaseEntity* victim = c.companion ? Fighter("pet", 1) : PlayerCar(3, 1);
    s_companion = c.companion ? victim : nullptr;
    PlayerTable::At(3).communityManager = c.victimManager;
    PlayerTable::At(1).communityManager = c.killerManager;
    Hit(victim, killer, 1, 0.0);
    // The helper's recent hit is booked in every case, the companion's too, so a missing assist
    // there is due to the kind of victim and not to a missing hit.
    Hit(victim, helper, 4, 1.0);
    AssistTrackingComponentType::GetOrAdd(victim)->killerHandle = killer->Handle();
    rules->SV_OnCarKilled(victim, By(killer), false);
    const auto why = testing::Message() << c.companion << c.victimManager << c.killerManager;
    // A community manager's death counts for the killer, and his own kill counts for the helper:
    // the second case credits cm_hunter and the third cm_helper, while the plain assist is
    // credited in both.
    EXPECT_EQ(hooks.Credited("pet_hunter", 1), c.petHunter) << why;
    EXPECT_EQ(hooks.Credited("cm_hunter", 1), c.cmHunter) << why;
    EXPECT_EQ(hooks.Credited("helper", 4), c.helperAssist) << why;
    EXPECT_EQ(hooks.Credited("cm_helper", 4), c.cmHelper) << why;
  }
  // Drops the pointer to the last companion, so nothing keeps referring to an entity of this
  // test's world.
  s_companion = nullptr;
  StripeList::Release();
  StripeDefTable::Clear();
  StripeCredit::SetHooks(nullptr);
}
}  // namespace Game_Gameplay_Rules_KillScoring_test
