// The spells the car's rules cast through the game's own answers (installed at start-up), over real
// spell definitions: the cabin perk's spell mechanics on the activation key (the enemies-around cast,
// the stealth cast and its refusal of another aura, the infinite ammunition and its cash-in, the
// overcalcination phase), the hero's mark on its target, the skill's deployer spell; and the brood a
// broodmother hero counts in its world.
#include <cstring>
#include <string>
#include <vector>

#include "CarTestSupport.h"
#include "Core/Containers/NameTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Xml/XmlDocument.h"
#include "Game/Car/CarAbility.h"
#include "Game/Car/CarAuraModifiers.h"
#include "Game/Car/CarHero.h"
#include "Game/Car/CarPart.h"
#include "Game/Car/CarPerks.h"
#include "Game/Modules/Quadrocopter.h"
#include "Game/Skills/SpellDefs.h"
#include "Game/Entity/AuraHolder.h"
#include "Game/Entity/DamageMultiplier.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RelationshipTable.h"

namespace Game_Car_CarSpellAnswers_test {
namespace carspells_test {

using car_test::CarFixture;
using M = PerkMechanic;

const char* const kAuraDefs = R"(
Def.SpellAuraEntity = { class = "SpellAuraEntity" }
Def.AuraHolderEntity = { class = "BaseEntity" }
Def.SpellCabinCar = { class = "Car", spell_def = "PerkStun", spell_def_2 = "Mark" }
Def.SecondSpellCar = { class = "Car", spell_def = "NoSuchSpell", spell_def_2 = "PerkStealth" }
Def.JackCabin = { class = "CarPart", is_autolifting_allowed = true, autolifting_spell = "PerkStun" }
Def.PlainJackCabin = { class = "CarPart", is_autolifting_allowed = true }
)";

const char* const kSpells =
    "<SpellList>"
    "<Spell name=\"PerkStun\" aura=\"STUN\" duration=\"7\"/>"
    "<Spell name=\"PerkStealth\" aura=\"STEALTH\" duration=\"6\"/>"
    "<Spell name=\"PerkAmmo\" aura=\"INFINITY_WEAPON_AMMO\" duration=\"1\"/>"
    "<Spell name=\"Mark\" target=\"TARGET_CAR\" aura=\"CAR_HERO_ALLIES_DAMAGE_BONUS\" duration=\"1\"/>"
    "</SpellList>";

EngineEntity* s_player = nullptr;

class CarSpells : public CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kAuraDefs);
    StartYard();
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadBuffer(kSpells, std::strlen(kSpells)));
    SpellDefTable::Get().Load(doc);
    RelationshipTable::Get()->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
    m_saved = Gameplay();
    m_car = MakeCar(Vec3(0, 0.3f, 0));
    ASSERT_NE(m_car, nullptr);
    ASSERT_TRUE(m_car->SetRelationshipGroup(1));
    AuraHolderComponentType::GetOrAdd(m_car);
  }
  void TearDown() override {
    Gameplay() = m_saved;
    SpellDefTable::Get().Clear();
    CarFixture::TearDown();
  }
  void Use(M mechanic, const char* spell) {
    m_def = PerkDef{};
    m_def.mechanics = mechanic;
    m_def.perk_time = 4.0f;
    m_def.perk_duration = 10.0f;
    m_def.perk_param = 50.0f;
    m_def.perk_param2 = 2.0f;
    m_def.perk_max_value = 100.0f;
    m_def.spell = spell ? NameTable::Intern(StringView(spell)) : 0;
    m_car->SetCabinPerk(&m_def);
  }
  bool Holds(EngineEntity* e, SpellAuraType kind) const {
    return AuraHolderComponent::HasAura(AuraHolderComponent::Get(e), static_cast<u32>(kind));
  }
  static f64 Now() { return g_FrameTimer.gameTime; }
  GameplayHooks m_saved;
  Car* m_car = nullptr;
  PerkDef m_def;
};

TEST_F(CarSpells, TheStartUpCastsTheCarsSpells) {
  EXPECT_TRUE(CarCabinPerkHooks().castSpell && CarHeroHooks().castSpell && CarSkills().castDeployerSpell);
  // The key of a perk whose spell is not known casts nothing and keeps the state.
  Use(M::ENEMIES_AROUND_CAST_SPELL, "NoSuchSpell");
  m_car->perk.stack = 1;
  m_car->ActivateCabinPerk();
  EXPECT_EQ(m_car->perk.stack, 0);
  EXPECT_EQ(m_car->perk.timer, 0.0);
}

// A cabin's spells are read at its spawn: those the definitions hold, in key order, but none that
// must aim at an explicit car, entity or position (an ERROR). They make the car's ability, which its
// activation casts at the car.
TEST_F(CarSpells, TheCabinsSpellsAreReadAtSpawnAndCastByItsAbility) {
  struct Case {
    const char* def;
    std::vector<std::string> spells;
    bool wrongTarget;
  };
  const Case cases[] = {
      {"SpellCabinCar", {"PerkStun"}, true}, {"SecondSpellCar", {"PerkStealth"}, false}, {"TestCar", {}, false}};
  f32 x = 10.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.def);
    LogCapture log(LOG_ERROR);
    Car* car = AsCar(Make(c.def, At(Vec3(x += 6.0f, 1, 0)), nullptr));
    ASSERT_NE(car, nullptr);
    std::vector<std::string> read;
    for (u32 spell : car->m_ability.deployerSpells) read.emplace_back(NameTable::GetText(spell));
    EXPECT_EQ(read, c.spells);
    EXPECT_EQ(car->HasDeployerSpells(), !c.spells.empty());
    EXPECT_EQ(log.Has(LOG_ERROR, "Wrong target TARGET_CAR in spell_def Mark that is needed for SpellCabinCar"),
              c.wrongTarget);
  }
  Car* caster = AsCar(Make("SpellCabinCar", At(Vec3(-10, 1, 0)), nullptr));
  ASSERT_NE(caster, nullptr);
  AuraHolderComponentType::GetOrAdd(caster);
  ASSERT_TRUE(caster->HasAbility());
  caster->ActivateCabinPerk();
  EXPECT_TRUE(Holds(caster, SpellAuraType::STUN)) << "the cabin's spell at the car";
  EXPECT_NEAR(caster->m_ability.timer.workEnd, Now() + 7.0, 1e-6) << "working while its aura lasts";
}

// A cabin that allows autolifting names the spell the car's self-lift casts at the car; the car loses it
// with that cabin.
TEST_F(CarSpells, TheAutoliftingCabinsSpellIsTheJacksAndTheSelfLiftCastsIt) {
  EngineEntity* cabin = Make("JackCabin", At(Vec3(0, 0.3f, 0)), nullptr);
  ASSERT_TRUE(cabin && m_car->AddPart(cabin));
  m_car->RefreshParts(true);
  EXPECT_TRUE(m_car->m_autoliftingAllowed);
  ASSERT_EQ(m_car->m_jack.spell, NameTable::Intern("PerkStun"));
  ASSERT_NE(CarLiftingJackHooks().castSpell, nullptr);
  CarLiftingJackHooks().castSpell(*m_car, m_car->m_jack.spell);
  EXPECT_TRUE(Holds(m_car, SpellAuraType::STUN));
  // A cabin that allows autolifting without a spell leaves the car without one.
  ASSERT_TRUE(m_car->RemovePart(cabin));
  EngineEntity* plain = Make("PlainJackCabin", At(Vec3(0, 0.3f, 0)), nullptr);
  ASSERT_TRUE(plain && m_car->AddPart(plain));
  m_car->RefreshParts(true);
  EXPECT_TRUE(m_car->m_autoliftingAllowed);
  EXPECT_EQ(m_car->m_jack.spell, 0u);
  // An unknown spell is said, not cast.
  LogCapture log(LOG_ERROR);
  CarLiftingJackHooks().castSpell(*m_car, NameTable::Intern("NoSuchSpell"));
  EXPECT_TRUE(log.Has(LOG_ERROR, "Failed to cast spell: NoSuchSpell."));
}

TEST_F(CarSpells, TheEnemiesAroundPerkCastsItsSpellAndWaitsForTheAura) {
  Use(M::ENEMIES_AROUND_CAST_SPELL, "PerkStun");
  m_car->perk.stack = 0;
  m_car->ActivateCabinPerk();
  EXPECT_FALSE(Holds(m_car, SpellAuraType::STUN)) << "nothing gathered: no cast";
  m_car->perk.stack = 2;
  m_car->perk.value = 100.0f;
  m_car->ActivateCabinPerk();
  EXPECT_TRUE(Holds(m_car, SpellAuraType::STUN));
  EXPECT_EQ(m_car->perk.stack, 0);
  EXPECT_EQ(m_car->perk.value, 0.0f);
  EXPECT_NEAR(m_car->perk.timer, Now() + 7.0, 1e-6) << "the aura's own duration";
}

TEST_F(CarSpells, TheStealthPerkTakesOnlyAStealthAura) {
  struct Case {
    const char* spell;
    f32 aux;
    bool remembered;
  } cases[] = {{"PerkStealth", 50.0f, true}, {"PerkStun", 0.0f, false}};
  for (const Case& c : cases) {
    Use(M::CAST_SPELL_STEALTH, c.spell);
    m_car->perk.aux = 0.0f;
    m_car->m_perkStealthAura = kNoEntityHandle;
    m_car->ActivateCabinPerk();
    EXPECT_EQ(m_car->perk.aux, c.aux) << c.spell;
    EXPECT_EQ(m_car->m_perkStealthAura != kNoEntityHandle, c.remembered) << c.spell;
  }
  // While the auxiliary time runs the key casts nothing more.
  Use(M::CAST_SPELL_STEALTH, "PerkStealth");
  m_car->perk.aux = 3.0f;
  m_car->m_perkStealthAura = kNoEntityHandle;
  m_car->ActivateCabinPerk();
  EXPECT_EQ(m_car->m_perkStealthAura, kNoEntityHandle);
}

TEST_F(CarSpells, InfiniteAmmunitionLastsItsStacksAndIsCashedInByASecondPress) {
  Use(M::BLAST_RADIUS_INFINITY_AMMO, "PerkAmmo");
  m_car->perk.stack = 3;
  const f64 t0 = Now();
  m_car->ActivateCabinPerk();
  ASSERT_NE(m_car->m_perkAmmoAura, kNoEntityHandle);
  AuraEntity* aura = static_cast<AuraEntity*>(EntityIdTable::Get(m_car->m_perkAmmoAura));
  ASSERT_NE(aura, nullptr);
  EXPECT_FLOAT_EQ(aura->m_duration, 6.0f) << "3 stacks of 2 s";
  EXPECT_NEAR(aura->m_endTime, t0 + 6.0, 1e-6);
  EXPECT_NEAR(m_car->perk.timer, t0 + 6.0, 1e-6);
  EXPECT_EQ(m_car->perk.stack, 0);
  EXPECT_FALSE(m_car->perk.active);
  // 1.5 s later the second press turns the 4 whole seconds left into the burst.
  g_FrameTimer.gameTime = t0 + 1.5;
  m_car->ActivateCabinPerk();
  EXPECT_TRUE(m_car->perk.active);
  EXPECT_EQ(m_car->perk.stack, 4);
  EXPECT_EQ(m_car->perk.timer, 0.0);
  EXPECT_NEAR(m_car->perk.timer2, t0 + 1.5 + 4.0, 1e-6);
}

TEST_F(CarSpells, OvercalcinationRunsItsDurationThenCoolsTheCar) {
  Use(M::OVERCALCINATION, nullptr);
  m_def.perk_param3 = 40.0f;
  m_car->perk.stack = 1;
  CalcinationComponent* heat = CalcinationComponentType::GetOrAdd(m_car);
  ASSERT_NE(heat, nullptr);
  const f64 t0 = Now();
  m_car->ActivateCabinPerk();
  EXPECT_EQ(m_car->perk.stack, 2);
  EXPECT_NEAR(m_car->perk.timer, t0 + 10.0, 1e-6);
  heat->Add(50.0f, 30.0f, Now());
  g_FrameTimer.gameTime = t0 + 9.0;
  m_car->UpdateCabinPerk(0.016f);
  EXPECT_EQ(m_car->perk.stack, 2) << "still running";
  EXPECT_GT(heat->Level(Now()), 0.0f);
  g_FrameTimer.gameTime = t0 + 10.0;
  m_car->UpdateCabinPerk(0.016f);
  EXPECT_EQ(m_car->perk.stack, 0);
  EXPECT_FLOAT_EQ(heat->Level(Now()), 0.0f) << "the end clears the car's calcination";
}

TEST_F(CarSpells, TheHawkEyeMarksItsTargetWithTheHerosAura) {
  CarHeroDef def;
  def.mechanics = CarHeroMechanics::HawkEye;
  def.progress_unit = 5.0f;
  def.activation_threshold = 10.0f;
  def.max_value = 100.0f;
  def.energy_loss_active = 10.0f;
  def.hero_damage_mul = 0.3f;
  def.spell = NameTable::Intern(StringView("Mark"));
  m_car->m_hero.def = &def;
  s_player = m_car;
  Gameplay().playerEntity = [](i32 slot) { return slot == 0 ? s_player : nullptr; };
  m_car->m_ownerPlayer = 0;
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(m_car, 0));
  Car* foe = MakeCar(Vec3(0, 0.3f, -20));
  ASSERT_NE(foe, nullptr);
  ASSERT_TRUE(foe->SetRelationshipGroup(2));
  AuraHolderComponentType::GetOrAdd(foe);
  m_car->m_controlState.controlEntity = Game::MakeEntityReference(foe);
  m_car->UpdateHero();
  EXPECT_FALSE(m_car->m_hero.active) << "5 of 10";
  g_FrameTimer.gameTime += 1.0;
  m_car->UpdateHero();
  EXPECT_TRUE(m_car->m_hero.active);
  EXPECT_TRUE(Holds(foe, SpellAuraType::CAR_HERO_ALLIES_DAMAGE_BONUS));
  const AuraHolderComponent* held = AuraHolderComponent::Get(foe);
  ASSERT_FALSE(held->auras.Empty());
  const AuraEntity* mark = static_cast<AuraEntity*>(EntityIdTable::Get(held->auras[0]));
  ASSERT_NE(mark, nullptr);
  EXPECT_FLOAT_EQ(mark->m_duration, 10.0f) << "max_value / energy_loss_active";
  EXPECT_FLOAT_EQ(mark->m_value, 0.3f);
}

TEST_F(CarSpells, TheDeployerSpellWorksForItsAurasLife) {
  m_car->m_ability.deployerSpells.PushBack(NameTable::Intern(StringView("PerkStun")));
  m_car->m_ability.timer.readyTime = 0.0;
  const f64 t0 = Now();
  ASSERT_TRUE(m_car->ActivateSkill());
  EXPECT_NEAR(m_car->m_ability.timer.workEnd, t0 + 7.0, 1e-6);
  EXPECT_NE(EntityIdTable::Get(m_car->m_ability.deployerSpellEntity), nullptr);
  g_FrameTimer.gameTime = t0 + 3.5;
  EXPECT_NEAR(m_car->GetAbilityWorkProgress(), 0.5f, 1e-5f) << "half the aura's 7 s";
  ASSERT_TRUE(m_car->ActivateSkill());
  EXPECT_NEAR(m_car->m_ability.timer.workEnd, t0 + 7.0, 1e-6) << "a second key while it works changes nothing";
}

TEST_F(CarSpells, ABroodmotherCountsTheDronesAndCarsItOwnsNearby) {
  CarHeroDef def;
  def.mechanics = CarHeroMechanics::Broodmother;
  def.param = 20.0f;
  def.progress_units[0] = 1.0f;  // quadrocopters
  def.progress_units[2] = 2.0f;  // deployed cars
  def.max_value = 100.0f;
  def.activation_threshold = 1000.0f;
  m_car->m_hero.def = &def;
  struct Case {
    bool drone;
    Vec3 at;
    bool owned;
    bool deployed;
  } cases[] = {
      {true, Vec3(5, 1, 0), true, false},   {true, Vec3(0, 1, 25), true, false},  // out of reach
      {true, Vec3(-5, 1, 0), false, false},                                          // another's
      {false, Vec3(8, 0.3f, 8), true, true}, {false, Vec3(-8, 0.3f, 8), true, false},  // not deployed
  };
  for (const Case& c : cases) {
    if (c.drone) {
      auto* q = static_cast<Quadrocopter*>(Make("TestDrone", At(c.at), nullptr));
      ASSERT_NE(q, nullptr);
      if (c.owned) q->SetOwner(m_car);
    } else {
      Car* pet = MakeCar(c.at);
      ASSERT_NE(pet, nullptr);
      if (c.owned) pet->m_ownerCar = m_car->Handle();
      pet->m_deployedBySkill = c.deployed;
    }
  }
  m_car->UpdateHero();
  EXPECT_FLOAT_EQ(m_car->m_hero.energy, 3.0f) << "one drone of weight 1 and one car of weight 2";
}

// The skill's chime plays once when the deployer spell's cooldown is over, not every frame.
TEST_F(CarSpells, TheChargeSoundPlaysOnceTheSkillIsReadyAgain) {
  static u32 s_chimes = 0;
  s_chimes = 0;
  ASSERT_NE(CarSkills().skillCharged, nullptr);
  CarSkills().playSound = [](Car&, const char* key) { s_chimes += std::string(key) == "charge_sound"; };
  m_car->m_ability.deployerSpells.PushBack(NameTable::Intern(StringView("PerkStun")));
  const f64 t0 = Now();
  m_car->m_ability.timer.readyTime = t0 + 5.0;
  m_car->m_ability.timer.cooldown = 5.0f;
  for (f64 t : {0.0, 2.0, 4.9}) {
    g_FrameTimer.gameTime = t0 + t;
    m_car->UpdateSkill(0.016f);
  }
  EXPECT_EQ(s_chimes, 0u) << "still cooling down";
  for (f64 t : {5.0, 5.1, 6.0}) {
    g_FrameTimer.gameTime = t0 + t;
    m_car->UpdateSkill(0.016f);
  }
  EXPECT_EQ(s_chimes, 1u);
  ASSERT_TRUE(m_car->ActivateSkill());  // works, then cools down again
  g_FrameTimer.gameTime += 1.0;
  m_car->UpdateSkill(0.016f);
  EXPECT_EQ(s_chimes, 1u);
}

// A moving part's perk casts its spell from the part, credited to its car, through the start-up's
// answers: the car holds the aura while it moves and loses it once it stands; a spell name that is not
// known casts nothing.
TEST_F(CarSpells, AMovingPartCastsItsSpellAndDropsItStanding) {
  CarPart* part = m_car->PartAt(1);
  ASSERT_NE(part, nullptr);
  PerkDef d;
  d.mechanics = M::CAST_SPELL_WHEN_MOVE;
  d.max_stack = 0;
  part->perk.def = &d;
  struct Case {
    const char* spell;
    bool casts;
  } cases[] = {{"PerkStun", true}, {"NoSuchSpell", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spell);
    d.spell = NameTable::Intern(StringView(c.spell));
    d.perk_param = -1.0f;  // any speed moves
    CarPerkModifiers mods;
    part->UpdatePerk(mods);
    EXPECT_EQ(part->m_perkActive, c.casts);
    EXPECT_EQ(Holds(m_car, SpellAuraType::STUN), c.casts);
    const u32 spell = part->m_perkSpellEntity;
    EXPECT_EQ(spell != 0, c.casts);
    part->UpdatePerk(mods);  // still moving: the same aura, no second cast
    EXPECT_EQ(part->m_perkSpellEntity, spell);
    d.perk_param = 1e9f;  // standing
    part->UpdatePerk(mods);
    EXPECT_FALSE(part->m_perkActive);
    EXPECT_EQ(part->m_perkSpellEntity, 0u);
    EXPECT_FALSE(Holds(m_car, SpellAuraType::STUN));
    EXPECT_FALSE(CarPartPerkMechanics().spellAlive(spell));
  }
}

}  // namespace carspells_test
}  // namespace Game_Car_CarSpellAnswers_test
