// What the battle rules answer a car losing parts, through the services the start-up installs: the
// destroyed part's deconstruction stripes, a taken-off part's time of service, and which parts are weapons.
#include <gtest/gtest.h>

#include "../../../GameShared/FakeGameDefinitions.h"
#include "../../Car/CarTestSupport.h"
#include "../../App/LevelTestSupport.h"
#include "Core/Containers/NameTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/App/GameLogic.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarPart.h"
#include "Game/Car/Services/CarStructure.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Gameplay/Objectives/StripeCredit.h"
#include "Game/Gameplay/Objectives/StripeList.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/KepItemComponent.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Weapons/Weapon.h"
#include "GameShared/Durnvale/StripeDefs.h"

namespace Game_Gameplay_Rules_CarStructureAnswers_test {
namespace {
using namespace Rules;
using car_test::CarFixture;

// The battle's authority, counting the combat log's credit lines.
struct ServerStripes final : StripeCreditHooks {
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

class CarStructureAnswers : public CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    PlayerTable::Clear();
    RulesExternal() = RulesServices();
  }
  void TearDown() override {
    RulesExternal() = RulesServices();
    PlayerTable::Clear();
    CarFixture::TearDown();
  }
  static u32 Give(EngineEntity* e, const char* name) {
    DamageItems::ItemRef item;
    item.name = NameTable::Intern(StringView(name));
    SetEntityKepItem(e, item);
    return item.name;
  }
  Car* PlayerCar(u32 slot, i32 team, const Vec3& at) {
    Car* car = MakeCar(at);
    EXPECT_NE(car, nullptr);
    if (!car) return nullptr;
    EXPECT_TRUE(PlayerIndexComponent::SetPlayerIndex(car, static_cast<i32>(slot)));
    car->SetRelationshipGroup(team);
    PlayerTable::Record& r = PlayerTable::At(slot);
    r.state = PlayerTable::PLAYER_ACTIVE;
    r.relationshipGroup = team;
    r.entity = car->Handle();
    return car;
  }
};

// A human's part taken off his car adds its time on the car to the item's record of his current round;
// an item the round keeps no record of, a bot, or no round at all credits nothing.
TEST_F(CarStructureAnswers, ATakenOffPartCreditsItsServiceToItsPlayersRound) {
  StartYard();
  GameplayRules_Kep rules;
  rules.gameplayType = MODE_TEAM_DEATHMATCH;
  Car* car = PlayerCar(2, 1, Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  ASSERT_GE(car->PartCount(), 3u);
  const u32 wheel = Give(car->PartAt(1), "wheel_x");
  Give(car->PartAt(2), "wheel_y");
  CarStructureServices& services = CarStructureServices::Get();
  EXPECT_FALSE(services.CreditItemUsage(*car, *car->PartAt(1), 5.0)) << "no round yet";
  rules.roundsStats[2].push_back(RoundStats{});
  FindOrAddPartStats(rules.roundsStats[2].back().partStats, wheel);

  EXPECT_TRUE(services.CreditItemUsage(*car, *car->PartAt(1), 5.0));
  EXPECT_TRUE(services.CreditItemUsage(*car, *car->PartAt(1), -3.0));  // a clock step back adds nothing
  EXPECT_FALSE(services.CreditItemUsage(*car, *car->PartAt(2), 7.0));
  const std::vector<PartStatsRecord>& records = rules.roundsStats[2].back().partStats;
  ASSERT_EQ(records.size(), 1u) << "an unrecorded item gets no record";
  EXPECT_FLOAT_EQ(records[0].lifeTime, 5.0f);

  PlayerTable::At(2).bot = true;
  EXPECT_FALSE(services.CreditItemUsage(*car, *car->PartAt(1), 5.0));
  EXPECT_FLOAT_EQ(records[0].lifeTime, 5.0f);
}

// The destroyed part's item earns the attacker's deconstruction stripe when the attacker is an enemy of
// the car; a teammate's, or a part of no known item, earns nothing. The parts that fell with it do not
// count: the rules' detach scoring no longer credits stripes for each part of the list.
TEST_F(CarStructureAnswers, OnlyTheDestroyedPartEarnsTheDeconstructionStripes) {
  StartYard();
  ServerStripes hooks;
  StripeCredit::SetHooks(&hooks);
  GameplayRules_Kep rules;
  rules.gameplayType = MODE_TEAM_DEATHMATCH;
  RelationshipTable* relations = RelationshipTable::Get();
  ASSERT_NE(relations, nullptr);
  relations->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
  relations->SetRelationship(2, 1, static_cast<u8>(Game::ERelationshipKind::Enemy));
  relations->SetRelationship(1, 1, static_cast<u8>(Game::ERelationshipKind::Friend));
  const u32 gameplay = NameTable::Intern(StringView("pvp"));
  Vector<StripeDef> defs;
  StripeDef rare;
  rare.name = NameTable::Intern(StringView("deconstructor_rare"));
  rare.type = STRIPE_DECONSTRUCTOR_RARITY;
  rare.rarity = 3;
  rare.gameplays.PushBack(gameplay);
  defs.PushBack(static_cast<StripeDef&&>(rare));
  StripeDefTable::Set(static_cast<Vector<StripeDef>&&>(defs));
  StripeList::Build(StripeGameplay{gameplay, false, 0}, false);
  static u32 rareItem;
  rareItem = NameTable::Intern(StringView("rare_wheel"));
  RulesExternal().itemRarityAndSubtype = [](u32 item, i32* rarity, i32* subtype) {
    *rarity = item == rareItem ? 3 : 1;
    *subtype = 0;
    return true;
  };
  Car* victim = PlayerCar(1, 2, Vec3(0, 0.3f, 0));
  Car* attacker = PlayerCar(0, 1, Vec3(20, 0.3f, 0));
  Car* mate = PlayerCar(3, 1, Vec3(-20, 0.3f, 0));
  ASSERT_TRUE(victim && attacker && mate);
  ASSERT_GE(victim->PartCount(), 3u);
  Give(victim->PartAt(1), "rare_wheel");
  Give(victim->PartAt(2), "plain_wheel");
  Give(mate->PartAt(1), "rare_wheel");
  const DamageInfo hit(attacker, attacker, 10.0f, DMG_DIRECT);

  CarStructureServices& services = CarStructureServices::Get();
  services.CountDestroyedPart(*victim, hit, *victim->PartAt(2));
  EXPECT_EQ(hooks.credits, 0u) << "a part of another rarity";
  services.CountDestroyedPart(*mate, hit, *mate->PartAt(1));
  EXPECT_EQ(hooks.credits, 0u) << "a teammate's part";
  services.CountDestroyedPart(*victim, hit, *victim->PartAt(1));
  EXPECT_EQ(hooks.credits, 1u);

  // The rules' notification of the whole list credits no stripes of its own.
  DetachedPart parts[2];
  parts[0].item = rareItem;
  parts[1].item = rareItem;
  rules.SV_OnPartDetached(victim, hit, nullptr, parts, 2);
  EXPECT_EQ(hooks.credits, 1u);

  StripeList::Release();
  StripeDefTable::Clear();
  StripeCredit::SetHooks(nullptr);
}

// Only a weapon counts as one for the repair: it leaves a repairable car for good.
TEST_F(CarStructureAnswers, AWeaponIsTheOnlyPartTheRepairLetsGo) {
  StartYard();
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  ASSERT_GE(car->PartCount(), 2u);
  EntityDef gunDef;
  gunDef.classRecord = &Weapon::s_class;
  gunDef.nameId = NameTable::Intern(StringView("structure_test_gun"));
  Weapon* gun = AsWeapon(GameLogic::MainWorld()->Container().CreateEntity(
      &gunDef, Weapon::s_class, Guid(), 0, 3, nullptr, Transform::Identity(), 0, nullptr, false));
  ASSERT_NE(gun, nullptr);
  CarStructureServices& services = CarStructureServices::Get();
  EXPECT_TRUE(services.IsWeapon(*gun));
  EXPECT_FALSE(services.IsWeapon(*car->PartAt(1)));
  gun->Remove();
}

}  // namespace
}  // namespace Game_Gameplay_Rules_CarStructureAnswers_test
