// Parts shot off a car: the detach rewards shared by each part's damage dealers and the remaining share,
// the attacker's counters for enemy cars and mobs, and the clan PvP detach shares.
#include <gtest/gtest.h>

#include "Game/Car/CarPart.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarAi/MobDefs.h"
#include "Core/Script/ScriptSystem.h"
#include "Engine/Entity/EntityDef.h"

#include "Core/CoreStartup.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Core/Containers/NameTable.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Car/CarLiftingJack.h"
#include "Game/Gameplay/Objectives/StripeCredit.h"
#include "Game/Gameplay/Objectives/StripeList.h"
#include "GameShared/Durnvale/StripeDefs.h"
#include "Game/Entity/DamageSources.h"
#include "Game/Entity/AuraHolder.h"
#include "GameShared/GameDefinitions.h"
#include "../../Entity/DamageFixture.h"
#include "../../../GameShared/FakeGameDefinitions.h"

namespace Game_Gameplay_Rules_DetachScoring_test {
namespace detach_test {
using namespace Rules;

// Fixture with two hostile teams: groups 1 and 2 are enemies, and each is friendly to itself. The
// tests put the attacker in group 1 and the victim in group 2; group 3 has no relation set here.
class DetachScoring : public DamageFixture {
 protected:
  void SetUp() override {
    CoreStartup();
    DamageFixture::SetUp();
    PlayerTable::Clear();
    RulesExternal() = RulesServices{};
    relations.SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
    relations.SetRelationship(1, 1, static_cast<u8>(Game::ERelationshipKind::Friend));
    relations.SetRelationship(2, 2, static_cast<u8>(Game::ERelationshipKind::Friend));
    rules = new GameplayRules_Kep();
    rules->gameplayType = MODE_TEAM_DEATHMATCH;
    // The two rewards that the shares below are taken from: 40 for a plain part, 100 for an
    // important one.
    rules->scoreRewardPartDetach = 40;
    rules->scoreRewardImportantPartDetach = 100;
    rules->assistNoTimeLimit = false;
  }
  void TearDown() override {
    delete rules;
    RulesExternal() = RulesServices{};
    PlayerTable::Clear();
    DamageFixture::TearDown();
  }
  // Makes a car for a slot and links the two both ways: the component leads from the car to the
  // slot, the table's handle from the slot to the car. EXPECT is used because ASSERT cannot stand
  // in a function that returns a value.
  BaseEntity* PlayerCar(u32 slot, i32 team) {
    BaseEntity* car = Fighter("car", team, 1000.0f);
    EXPECT_TRUE(PlayerIndexComponent::SetPlayerIndex(car, static_cast<i32>(slot)));
    PlayerTable::Record& r = PlayerTable::At(slot);
    r.state = PlayerTable::PLAYER_ACTIVE;
    r.relationshipGroup = team;
    r.entity = car->Handle();
    return car;
  }
  // A part with the given health left and a list of dealers as pairs of slot and damage. Health
  // left matters: it is the portion of the reward that no dealer has earned.
  BaseEntity* Part(f32 health, std::initializer_list<std::pair<u32, f32>> dealt) {
    BaseEntity* part = Fighter("part", 2, health);
    DamageCollectorComponent* c = DamageCollectorComponentType::GetOrAdd(part);
    for (const auto& [player, amount] : dealt) {
      DamageCollectorComponent::Entry& e = c->FindOrAddEntry(player);
      e.damage = amount;
      // Set ahead of the game time so that the entry has not run out when the part comes off.
      e.expiry = g_FrameTimer.gameTime + 10.0;
    }
    return part;
  }
  GameplayRules_Kep* rules = nullptr;
};

TEST_F(DetachScoring, EachDealerGetsHisShareAndTheAttackerTheRest) {
  BaseEntity* victim = PlayerCar(5, 2);
  BaseEntity* a = PlayerCar(0, 1);
  PlayerCar(1, 1);
  PlayerCar(6, 2);  // the victim's teammate's damage never counts
  // 60 and 20 damage, 20 health left: 24 and 8 of the 40; the remaining fifth (8) to the attacker.
  DetachedPart part;
  part.entity = Part(20.0f, {{0, 60.0f}, {1, 20.0f}, {6, 50.0f}});
  // No hit part is named, so the share for the health left goes to the attacker.
  rules->SV_OnPartDetached(victim, DamageInfo(a, a, 10.0f, DMG_DIRECT), nullptr, &part, 1);
  // The attacker is also a dealer and gets both: 24 for his 60 damage and 8 for the remaining
  // health.
  EXPECT_EQ(rules->m_playerStats[0].scoreByReason[SCORE_PART_DETACH], 24 + 8);
  EXPECT_EQ(rules->m_playerStats[1].scoreByReason[SCORE_PART_DETACH], 8);
  // The teammate's 50 is left out of the total as well as unpaid. Were it counted, the whole would
  // be 150 and slot 0's 60 damage would earn 16, not 24.
  EXPECT_EQ(rules->m_playerStats[6].score, 0);
  EXPECT_EQ(rules->m_playerStats[0].partsDetachedNotImportant, 1);
  EXPECT_EQ(rules->m_playerStats[0].partsDetached, 0);

  // No hit part and no attacker player: the remaining share scores nothing.
  for (u32 s : {0u, 1u}) rules->m_playerStats[s] = PlayerStats();
  // A gun without a player index: the rest of the reward has nobody to go to.
  BaseEntity* mobGun = Fighter("gun", 3);
  // The same part with the same damage entries is used again. The dealers still get 24 and 8, so a
  // detach does not use the entries up.
  rules->SV_OnPartDetached(victim, DamageInfo(mobGun, mobGun, 10.0f, DMG_DIRECT), nullptr, &part, 1);
  EXPECT_EQ(rules->m_playerStats[0].score, 24);
  EXPECT_EQ(rules->m_playerStats[1].score, 8);
}

TEST_F(DetachScoring, TheHitPartsDealersShareTheRestAndImportantPartsAreCounted) {
  BaseEntity* victim = PlayerCar(5, 2);
  BaseEntity* a = PlayerCar(0, 1);
  PlayerCar(1, 1);
  // The hit part counts whole; its dealers 0 and 1 split 100 by 3:1.
  DetachedPart parts[2];
  // No health is left, so the dealers' 30 and 10 make up the whole: 30 / 40 of 100 is 75 and 10 /
  // 40 is 25.
  parts[0].entity = Part(0.0f, {{0, 30.0f}, {1, 10.0f}});
  parts[0].important = true;
  parts[0].item = 77;
  parts[0].weapon = true;
  parts[1].entity = Fighter("decor", 2);
  // An uncounted part moves no counter and pays no reward: slot 0 ends at exactly 75, without
  // another 40.
  parts[1].counted = false;
  rules->clanPvpRating.detach = 10;
  rules->SV_OnPartDetached(victim, DamageInfo(a, a, 10.0f, DMG_DIRECT), parts[0].entity, parts, 2);
  EXPECT_EQ(rules->m_playerStats[0].scoreByReason[SCORE_PART_DETACH], 75);
  EXPECT_EQ(rules->m_playerStats[1].scoreByReason[SCORE_PART_DETACH], 25);
  const PlayerStats& s = rules->m_playerStats[0];
  EXPECT_EQ(s.partsDetached, 1);
  EXPECT_EQ(s.partsDetachedByCategory.weapons, 1);
  ASSERT_EQ(s.detachedPartStats.size(), 1u);
  // Counted by item, as a pair of the item and how many of it came off.
  EXPECT_EQ(s.detachedPartStats[0], (std::pair<u32, i32>{77, 1}));
  // Clan PvP: the part's damage shares (no health left) times the coefficient.
  EXPECT_FLOAT_EQ(s.clanPvpRating, 7.5f);
  EXPECT_FLOAT_EQ(rules->m_playerStats[1].clanPvpRating, 2.5f);
}

// A mob's parts go to counters of their own, and their rewards come from a hook and not from the
// rules' 40 and 100.
TEST_F(DetachScoring, AMobsPartsCountForTheAttackerWithTheMobsRewards) {
  BaseEntity* mob = Fighter("mob", 2);
  BaseEntity* a = PlayerCar(0, 1);
  DetachedPart parts[2];
  parts[0].important = true;
  parts[0].item = 5;
  parts[0].module = true;
  // A part without an entity is still counted; it has no damage entries to share by, so its reward
  // goes whole to the attacker.
  parts[1].entity = nullptr;
  // Without the mob's rewards only the counters move.
  rules->SV_OnPartDetached(mob, DamageInfo(a, a, 10.0f, DMG_DIRECT), nullptr, parts, 2);
  EXPECT_EQ(rules->m_playerStats[0].mobPartsDetached, 1);
  EXPECT_EQ(rules->m_playerStats[0].mobPartsDetachedByCategory.modules, 1);
  EXPECT_EQ(rules->m_playerStats[0].mobPartsDetachedNotImportant, 1);
  EXPECT_EQ(rules->m_playerStats[0].score, 0);
  RulesExternal().mobPartRewards = [](const EngineEntity*, i32* normal, i32* important) {
    *normal = 3;
    *important = 11;
    return true;
  };
  rules->SV_OnPartDetached(mob, DamageInfo(a, a, 10.0f, DMG_DIRECT), nullptr, parts, 2);
  // 3 for the plain part and 11 for the important one. The first detach paid nothing, so this is
  // the second one's sum.
  EXPECT_EQ(rules->m_playerStats[0].score, 14);  // both parts whole to the attacker
}
// The battle rules answer a mob car's part rewards from its mob definition; a car of no mob pays none.
TEST_F(DetachScoring, TheBattleRulesPayAMobsPartsByItsMobDefinition) {
  // The definitions are loaded from the script's globals, so the chunk has to run before
  // LoadMobDefs.
  ASSERT_TRUE(ScriptSystem::Create());
  ASSERT_TRUE(ScriptSystem::Get()->RunScriptChunk(
      "MobDef = { brute = { score_reward_part_detach = 3, score_reward_important_part_detach = 11 } }",
      StringView("mobs"), true));
  LoadMobDefs(ScriptSystem::Get()->Globals());
  InstallBattleRulesHooks();
  // The mob has to be a real Car and not the fixture's plain fighter, because its m_mobIndex is
  // what ties it to a mob definition.
  Rtti::RegisterClass(&Car::s_class);
  EntityDef carDef;
  carDef.classRecord = &Car::s_class;
  carDef.nameId = NameTable::Intern(StringView("mob_car"));
  Car* mob = static_cast<Car*>(world.Container().CreateEntity(&carDef, Car::s_class, Guid(), 0, 3, nullptr,
                                                            Transform::Identity(), 0, nullptr, false));
  ASSERT_NE(mob, nullptr);
  mob->SetRelationshipGroup(2);
  BaseEntity* a = PlayerCar(0, 1);
  DetachedPart parts[2];
  parts[0].important = true;
  parts[0].item = 5;
  // Not yet a mob: nothing is paid.
  rules->SV_OnPartDetached(mob, DamageInfo(a, a, 10.0f, DMG_DIRECT), nullptr, parts, 2);
  EXPECT_EQ(rules->m_playerStats[0].score, 0);
  // The index is the one thing changed between the two detaches, and it takes the pay from 0 to 3
  // + 11.
  mob->m_mobIndex = FindMobDef(SharedString("brute"))->index;
  rules->SV_OnPartDetached(mob, DamageInfo(a, a, 10.0f, DMG_DIRECT), nullptr, parts, 2);
  EXPECT_EQ(rules->m_playerStats[0].score, 14);
  // Takes the hook back; the mob definitions it answered from are cleared only after that.
  RemoveBattleRulesHooks();
  EXPECT_EQ(RulesExternal().mobPartRewards, nullptr);
  ClearMobDefs();
  ScriptSystem::Shutdown();
}

// Parts shot off a player's car in a module that burns lost items are booked, plain counted items only.
TEST_F(DetachScoring, AClassicModuleBooksThePlainItemsShotOff) {
  settingstest::FakeGameDefinitions items;
  items.AddItem("gun_b").itemType = 1;
  items.AddItem("gun_b_gold").itemType = 1;
  items.AddItem("red_dye").itemType = 3;
  // An item that is its own base is a plain one. gun_b and red_dye are, while gun_b_gold points to
  // gun_b and so is a variant.
  items.items[0].baseDef = items.items[0].name;
  items.items[1].baseDef = items.items[0].name;  // a variant of gun_b
  items.items[2].baseDef = items.items[2].name;
  BaseEntity* victim = PlayerCar(1, 2);
  BaseEntity* a = PlayerCar(0, 1);
  DetachedPart parts[3];
  const char* names[] = {"gun_b", "gun_b_gold", "red_dye"};
  for (u32 i = 0; i < 3; ++i) parts[i].item = NameTable::Intern(StringView(names[i]));
  // Module 1 is the one that books, and it books one of the three parts: the gold gun fails as a
  // variant, and the dye, although its own base, fails by its item type.
  struct Case {
    i32 module;
    size_t booked;
  } cases[] = {{0, 0}, {2, 0}, {1, 1}};
  for (const Case& c : cases) {
    // Static because a lambda without captures can read a static local but not the loop's
    // variable.
    static i32 s_module;
    s_module = c.module;
    RulesExternal().gameplayGameModule = [](const char*) { return s_module; };
    // Emptied so that each case counts only its own bookings.
    rules->playerItems[1].clear();
    rules->SV_OnPartDetached(victim, DamageInfo(a, a, 10.0f, DMG_DIRECT), nullptr, parts, 3);
    ASSERT_EQ(rules->playerItems[1].size(), c.booked) << c.module;
    if (c.booked) {
      EXPECT_EQ(rules->playerItems[1][0].item.name, parts[0].item);
    }
  }
}

// The battle's authority, counting the combat log's credit lines.
struct ServerStripes final : StripeCreditHooks {
  // The number of combat log lines. A credited stripe writes one line, so the tests can count
  // credits without looking at the text.
  u32 credits = 0;
  bool IsRemoteClient() const override { return false; }
  bool IsDedicatedServer() const override { return true; }
  i32 LocalSlot() const override { return -1; }
  bool ServicesConnected() const override { return false; }
  i32 StripeSource() const override { return 0; }
  void ProfileStripeIncValue(i32, const char*, i32) override {}
  const char* PlayerName(u32) const override { return "p"; }
  void SendToClients(const BitStream&) override {}
  void CombatLine(const char*) override { ++credits; }
};

// A destroyed part credits a stripe only when its rarity is known, matches the stripe's, and the
// part was an enemy's. Each call below changes one of these.
TEST_F(DetachScoring, ADestroyedPartOfAKnownItemEarnsTheDeconstructionStripes) {
  ServerStripes hooks;
  StripeCredit::SetHooks(&hooks);
  const u32 gameplay = NameTable::Intern(StringView("pvp"));
  Vector<StripeDef> defs;
  StripeDef rare;
  rare.name = NameTable::Intern(StringView("deconstructor_rare"));
  rare.type = STRIPE_DECONSTRUCTOR_RARITY;
  rare.rarity = 3;
  rare.gameplays.PushBack(gameplay);
  defs.PushBack(static_cast<StripeDef&&>(rare));
  StripeDefTable::Set(static_cast<Vector<StripeDef>&&>(defs));
  // Builds the battle's list from the definitions, so it comes after StripeDefTable::Set. The
  // stripe is in it because its gameplays hold the same name id.
  StripeList::Build(StripeGameplay{gameplay, false, 0}, false);
  BaseEntity* victim = PlayerCar(1, 2);
  BaseEntity* a = PlayerCar(0, 1);
  const DamageInfo hit(a, a, 10.0f, DMG_DIRECT);
  // Without the item table nothing is known of the part.
  rules->SV_CountDestroyedPart(victim, hit, 7);
  EXPECT_EQ(hooks.credits, 0u);
  // Makes item 7 the only one of rarity 3; any other item has rarity 1.
  RulesExternal().itemRarityAndSubtype = [](u32 item, i32* rarity, i32* subtype) {
    *rarity = item == 7 ? 3 : 1;
    *subtype = 0;
    return true;
  };
  rules->SV_CountDestroyedPart(victim, hit, 8);  // rarity 1
  EXPECT_EQ(hooks.credits, 0u);
  rules->SV_CountDestroyedPart(victim, hit, 7);  // rarity 3
  EXPECT_EQ(hooks.credits, 1u);
  // A teammate's part earns nothing.
  BaseEntity* mate = PlayerCar(2, 1);
  // Item 7 has just earned a credit, so here only the friendly group keeps the count at 1.
  rules->SV_CountDestroyedPart(mate, hit, 7);
  EXPECT_EQ(hooks.credits, 1u);
  StripeList::Release();
  StripeDefTable::Clear();
  // hooks is a local object, so its pointer must be withdrawn before the test ends.
  StripeCredit::SetHooks(nullptr);
}

// The battle rules answer the jack's stripe credit: every stripe of the lifter type in the battle's list
// rises by one for the lifter's slot; a slot or a type out of range credits nothing.
TEST_F(DetachScoring, AJackLiftRaisesTheLifterStripesOfTheBattle) {
  ServerStripes hooks;
  StripeCredit::SetHooks(&hooks);
  const u32 gameplay = NameTable::Intern(StringView("pvp"));
  Vector<StripeDef> defs;
  // Two stripes of the type that will be raised; the flyer below has another type and must stay as
  // it is.
  for (const char* name : {"lifter_a", "lifter_b"}) {
    StripeDef d;
    d.name = NameTable::Intern(StringView(name));
    d.type = STRIPE_LIFTER;
    d.gameplays.PushBack(gameplay);
    defs.PushBack(static_cast<StripeDef&&>(d));
  }
  StripeDef fly;
  fly.name = NameTable::Intern(StringView("flyer"));
  fly.type = STRIPE_FLY_DISTANCE;
  fly.gameplays.PushBack(gameplay);
  defs.PushBack(static_cast<StripeDef&&>(fly));
  StripeDefTable::Set(static_cast<Vector<StripeDef>&&>(defs));
  StripeList::Build(StripeGameplay{gameplay, false, 0}, false);
  // Set to null first, so that the check after the install proves that the install itself filled
  // it.
  CarLiftingJackHooks().raiseStripe = nullptr;
  InstallBattleRulesHooks();
  ASSERT_NE(CarLiftingJackHooks().raiseStripe, nullptr);
  CarLiftingJackHooks().raiseStripe(4, STRIPE_LIFTER);
  EXPECT_EQ(hooks.credits, 2u) << "both lifter stripes, not the flyer";
  // 32 is one past the last slot, 31, and STRIPE_TYPE_COUNT is one past the last type. The count
  // must stay at 2 after all three calls.
  CarLiftingJackHooks().raiseStripe(32, STRIPE_LIFTER);
  CarLiftingJackHooks().raiseStripe(-1, STRIPE_LIFTER);
  CarLiftingJackHooks().raiseStripe(4, STRIPE_TYPE_COUNT);
  EXPECT_EQ(hooks.credits, 2u);
  RemoveBattleRulesHooks();
  EXPECT_EQ(CarLiftingJackHooks().raiseStripe, nullptr);
  StripeList::Release();
  StripeDefTable::Clear();
  StripeCredit::SetHooks(nullptr);
}

TEST_F(DetachScoring, TheBattleRulesAnswerRarityAndSubtypeFromTheItemDefinitions) {
  InstallBattleRulesHooks();
  // A copy of the hook, called both before and after the definitions exist. It looks them up at
  // each call, so installing it early does no harm.
  const auto answer = RulesExternal().itemRarityAndSubtype;
  ASSERT_NE(answer, nullptr);
  const u32 rareGun = NameTable::Intern(StringView("rare_gun"));
  i32 rarity = -1, subtype = -1;
  // Before the definitions load nothing is known.
  EXPECT_FALSE(answer(rareGun, &rarity, &subtype));
  {
    settingstest::FakeGameDefinitions items;  // installed while it lives
    ItemDefInfo& gun = items.AddItem("rare_gun");
    gun.rarity = 3;
    gun.subtype = 2;
    items.AddItem("plain_crate");  // no rarity
    struct Case {
      const char* item;
      bool known;
    } cases[] = {{"rare_gun", true}, {"plain_crate", false}, {"no_such_item", false}, {"", false}};
    for (const Case& c : cases) {
      // Reset for each case, so that the values checked cannot be left over from the one before.
      rarity = subtype = -1;
      // An empty name is asked for with the table's own empty id and is not interned.
      const u32 id = *c.item ? NameTable::Intern(StringView(c.item)) : NameTable::kEmptyId;
      EXPECT_EQ(answer(id, &rarity, &subtype), c.known) << c.item;
      if (c.known) {
        EXPECT_EQ(rarity, 3);
        EXPECT_EQ(subtype, 2);
      }
    }
  }
  // The removal takes back its own answer.
  RemoveBattleRulesHooks();
  EXPECT_EQ(RulesExternal().itemRarityAndSubtype, nullptr);
}

// Each lost item has one record in its owner's current round. Service time adds up over all its
// detaches, but only those made by an enemy count as detached.
TEST_F(DetachScoring, TheOwnersRoundBooksEachLostItemsServiceAndWhetherAnEnemyTookIt) {
  Rtti::RegisterClass(&CarPart::s_class);
  EntityDef partDef;
  partDef.classRecord = &CarPart::s_class;
  partDef.nameId = NameTable::Intern(StringView("gun_part"));
  BaseEntity* victim = PlayerCar(5, 2);
  BaseEntity* enemy = PlayerCar(0, 1);
  BaseEntity* mate = PlayerCar(6, 2);
  // The booking goes into the owner's last round, so one has to be there first.
  rules->roundsStats[5].push_back(RoundStats{});
  // A real CarPart is needed because the service time is taken from its attachTime.
  CarPart* gun = static_cast<CarPart*>(world.Container().CreateEntity(
      &partDef, CarPart::s_class, Guid(), 0, 3, nullptr, Transform::Identity(), 0, nullptr, false));
  ASSERT_NE(gun, nullptr);
  // Puts the attaching 42 s back, so each detach at the present game time adds 42 s.
  gun->attachTime = g_FrameTimer.gameTime - 42.0;
  DetachedPart part;
  part.entity = gun;
  part.item = NameTable::Intern(StringView("gun_item"));
  // The enemy's detach and then the teammate's, both of the same item: they end in one record with
  // 2 * 42 = 84 s and a count of 1.
  rules->SV_OnPartDetached(victim, DamageInfo(enemy, enemy, 10.0f, DMG_DIRECT), nullptr, &part, 1);
  rules->SV_OnPartDetached(victim, DamageInfo(mate, mate, 10.0f, DMG_DIRECT), nullptr, &part, 1);
  ASSERT_EQ(rules->roundsStats[5].back().partStats.size(), 1u);
  const PartStatsRecord& r = rules->roundsStats[5].back().partStats[0];
  EXPECT_EQ(r.item, part.item);
  EXPECT_EQ(r.detached, 1) << "a teammate's detach is no loss to the enemy";
  EXPECT_FLOAT_EQ(r.lifeTime, 84.0f) << "42 s of service for each detach";
}

// The fixture's cars are plain entities, so the question whether one is a car is answered here
// with yes.
bool AnyIsCar(const EngineEntity*) { return true; }
// A reward with a fraction: the caster is paid 30, so the fraction is cut off and not rounded up
// to 31.
bool SupportReward(const EngineEntity*, f32* reward) {
  *reward = 30.7f;
  return true;
}

// A detach on a car that carries an ally mark pays the mark's caster his support spell's reward when he
// is a friend of the attacker; his own attack, an enemy's mark or another kind of aura pay nothing.
TEST_F(DetachScoring, TheCasterOfAnAllyMarkScoresHisSupport) {
  Gameplay().isCar = &AnyIsCar;
  RulesExternal().supportSpellReward = &SupportReward;
  BaseEntity* victim = PlayerCar(5, 2);
  BaseEntity* attacker = PlayerCar(0, 1);
  BaseEntity* caster = PlayerCar(1, 1);
  BaseEntity* enemyCaster = PlayerCar(6, 2);
  // Hangs one aura of the given kind on the victim. The owner's handle is what later leads from
  // the mark to the caster who is paid.
  const auto mark = [&](BaseEntity* owner, u32 kind) {
    AuraEntity* a = Aura(kind, 1.0f);
    a->m_auraOwner = owner->Handle();
    Holder(victim)->auras.PushBack(a->Handle());
  };
  DetachedPart part;
  part.entity = Part(20.0f, {});
  // Each of the first three cases breaks one condition of the last: the kind of aura, the caster's
  // side, and the rule that the attacker is someone else. Only the last pays.
  const struct {
    BaseEntity* owner;
    u32 kind;
    BaseEntity* by;
    i32 casterScore;
  } cases[] = {{caster, kAuraOwnMark, attacker, 0},
               {enemyCaster, kAuraAllyMark, attacker, 0},
               {caster, kAuraAllyMark, caster, 0},
               {caster, kAuraAllyMark, attacker, 30}};
  for (const auto& c : cases) {
    // Marks would pile up over the cases, so the one before is removed and each case has a single
    // mark.
    Holder(victim)->auras.Clear();
    for (u32 s : {1u, 6u}) rules->m_playerStats[s] = PlayerStats();
    mark(c.owner, c.kind);
    rules->SV_OnPartDetached(victim, DamageInfo(c.by, c.by, 10.0f, DMG_DIRECT), nullptr, &part, 1);
    EXPECT_EQ(rules->m_playerStats[1].scoreByReason[SCORE_SUPPORT_SPELL], c.casterScore) << c.kind;
    // Slot 6 is the enemy caster, who gets nothing even in the case where the mark is his.
    EXPECT_EQ(rules->m_playerStats[6].scoreByReason[SCORE_SUPPORT_SPELL], 0);
  }
}
}  // namespace detach_test
}  // namespace Game_Gameplay_Rules_DetachScoring_test
