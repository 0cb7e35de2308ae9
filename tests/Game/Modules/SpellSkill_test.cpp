// The spell-casting module on a car in a running world: its definition read at spawn with the fixes it
// logs, the cast delay, the aura lasting the module's work time, maintaining with its ends (the aura
// going, hold-to-cast released), the work left, and its snapshot record between two copies.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <string>

#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Xml/XmlDocument.h"
#include "Game/Car/CarTestSupport.h"
#include "Game/Car/Services/CarScriptOps.h"
#include "Game/Car/Services/CarWeapons.h"
#include "Game/Skills/ModuleEffects.h"
#include "Game/Skills/SpellAura.h"
#include "Game/Modules/SpellSkill.h"
#include "Game/Entity/AuraHolder.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Entity/WeaponGroupComponent.h"

namespace Game_Modules_SpellSkill_test {
namespace {

const char* const kSkillDefs = R"(
Def.SpellAuraEntity = { class = "SpellAuraEntity" }
Def.Armour = { class = "SpellSkill", spell = "Guard" }
Def.Second = { class = "SpellSkill", spell2 = "Guard" }
Def.Delayed = { class = "SpellSkill", spell = "Guard", skill_cast_delay = 0.5 }
Def.Keeper = { class = "SpellSkill", spell = "Guard", maintaine_aura = true }
Def.Holder = { class = "SpellSkill", spell = "Guard", hold_to_cast = true }
Def.WideKeeper = { class = "SpellSkill", spell = "Field", maintaine_aura = true }
Def.Nothing = { class = "SpellSkill", spell = "NoSuchSpell" }
Def.Charged = { class = "SpellSkill", spell = "Guard", ammo = 2 }
Def.OneShot = { class = "SpellSkill", spell = "Guard", detach_after_activation = true, health = 50, damageable = true }
)";

const char* const kSpells =
    "<SpellList>"
    "<Spell name=\"Guard\" aura=\"PROTECTION\" duration=\"30\"/>"
    "<Spell name=\"Field\" target=\"ENEMIES_AROUND\" target_range=\"5\" aura=\"SLOW_MOVEMENT\"/>"
    "</SpellList>";

class SpellSkillTest : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kSkillDefs);
    // The spells are part of the game data the modules read at spawn.
    Put("gamedata/spell/spell.xml", kSpells);
    StartYard();
    g_FrameTimer.gameTime = 10.0;
    g_FrameTimer.gameDelta = 0.25f;
  }
  void TearDown() override {
    g_FrameTimer.gameDelta = 0.0f;
    CarFixture::TearDown();
  }
  Car* AuraCar() {
    Car* car = MakeCar(Vec3(0, 1, 0), false, false);
    if (car) AuraHolderComponentType::GetOrAdd(car);
    return car;
  }
  SpellSkill* Module(const char* def, Car* car) {
    SpellSkill* s = AsSpellSkill(Make(def, At(Vec3(0, 2, 0)), nullptr));
    EXPECT_NE(s, nullptr) << def;
    if (s && car) {
      EXPECT_TRUE(car->AddPart(s));
    }
    return s;
  }
  static bool Guarded(Car* car) {
    return AuraHolderComponent::HasAura(AuraHolderComponent::Get(car), static_cast<u32>(SpellAuraType::PROTECTION));
  }
};

TEST_F(SpellSkillTest, DefinitionAtSpawn) {
  LogCapture log;
  EXPECT_EQ(Module("Armour", nullptr)->Spells().Size(), 1u);
  EXPECT_EQ(Module("Second", nullptr)->Spells().Size(), 1u);  // "spell2" alone works
  SpellSkill* none = Module("Nothing", nullptr);
  EXPECT_EQ(none->Spells().Size(), 0u);
  EXPECT_FALSE(none->CanActivate());
  EXPECT_TRUE(Module("Holder", nullptr)->MaintainsAuras());
  EXPECT_TRUE(log.Has(LOG_ERROR, "'hold_to_cast' can be used only with 'maintaine_aura'"));
  EXPECT_FALSE(Module("WideKeeper", nullptr)->MaintainsAuras());
  EXPECT_TRUE(log.Has(LOG_ERROR, "'WideKeeper' only single target aura can be maintained"));
  EXPECT_EQ(WeaponGroupComponent::GetGroup(Module("Armour", nullptr)), 5u);
}

// The fire group activates the module; its aura lasts the module's work time, not the spell's 30 s.
TEST_F(SpellSkillTest, CastThroughTheFireGroup) {
  Car* car = AuraCar();
  SpellSkill* s = Module("Armour", car);
  ASSERT_NE(s, nullptr);
  s->timer.workTime = 6.0f;
  s->timer.cooldown = 20.0f;
  CarWeapons().fire(*car, *s, true);
  EXPECT_TRUE(Guarded(car));
  EXPECT_TRUE(s->IsCoolingDown());
  EXPECT_NEAR(s->GetCooldownLeft(), 20.0f, 1e-3f);
  EXPECT_FALSE(s->CanActivate());
  AuraHolderComponent* holder = AuraHolderComponent::Get(car);
  ASSERT_EQ(holder->attachedAuras.Size(), 1u);
  SpellAuraEntity* aura = AsSpellAura(EntityIdTable::Get(holder->attachedAuras[0]));
  ASSERT_NE(aura, nullptr);
  EXPECT_EQ(aura->m_duration, 6.0f);
}

// The car's parts refresh reads the module again; the charges it spent stay spent.
TEST_F(SpellSkillTest, CarRefreshKeepsTheSpentCharges) {
  Car* car = AuraCar();
  SpellSkill* s = Module("Charged", car);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->GetAmmo(), 2);
  CarWeapons().fire(*car, *s, true);
  ASSERT_EQ(s->GetAmmo(), 1);
  car->RefreshParts(false);
  EXPECT_EQ(s->GetAmmo(), 1);
  s->ResetCooldown();
  g_FrameTimer.gameTime += 40.0;
  CarWeapons().fire(*car, *s, true);
  ASSERT_EQ(s->GetAmmo(), 0);
  car->RefreshParts(false);
  EXPECT_EQ(s->GetAmmo(), 0);
  EXPECT_FALSE(s->CanActivate());
  // A whole refill of the car's parts (a script's, the rules') gives the charges back.
  ASSERT_NE(CarScriptOps().refillPartsAmmo, nullptr);
  CarScriptOps().refillPartsAmmo(*car, 1.0f);
  EXPECT_EQ(s->GetAmmo(), 2);
}

// "detach_after_activation": the cast goes through, then the part breaks off (its health runs out).
TEST_F(SpellSkillTest, DetachAfterActivation) {
  Car* car = AuraCar();
  SpellSkill* s = Module("OneShot", car);
  ASSERT_NE(s, nullptr);
  HealthComponent* health = HealthComponentType::GetOrAdd(s);
  ASSERT_NE(health, nullptr);
  health->InitFromDef();
  ASSERT_GT(health->Health(), 0.0f);
  ASSERT_TRUE(s->RequestActivation(true));
  EXPECT_TRUE(Guarded(car));
  EXPECT_EQ(health->Health(), 0.0f);
}

TEST_F(SpellSkillTest, CastDelay) {
  Car* car = AuraCar();
  SpellSkill* s = Module("Delayed", car);
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(s->RequestActivation(true));
  EXPECT_TRUE(s->CastPending());
  EXPECT_FALSE(Guarded(car));
  g_FrameTimer.gameTime += 0.25;
  s->Think();
  EXPECT_FALSE(Guarded(car));
  g_FrameTimer.gameTime += 0.25;
  s->Think();
  EXPECT_TRUE(Guarded(car));
  EXPECT_FALSE(s->CastPending());
}

// A maintained aura keeps the module active; when it goes the module plays its end and cools down.
TEST_F(SpellSkillTest, MaintainingEndsWithTheAura) {
  Car* car = AuraCar();
  SpellSkill* s = Module("Keeper", car);
  ASSERT_NE(s, nullptr);
  s->timer.cooldown = 8.0f;
  ASSERT_TRUE(s->RequestActivation(true));
  EXPECT_TRUE(s->IsMaintaining());
  EXPECT_TRUE(s->IsActive());
  EXPECT_FALSE(s->IsCoolingDown());  // no cooldown while maintaining
  EXPECT_FALSE(s->CanActivate());
  SpellAuraEntity* aura = AsSpellAura(EntityIdTable::Get(s->MaintainedAura(0)));
  ASSERT_NE(aura, nullptr);
  aura->m_duration = 0.0f;  // unlimited
  EXPECT_EQ(s->GetWorkLeft(), FLT_MAX);
  ModuleEffects::Reset();
  aura->Remove();
  EXPECT_FALSE(s->IsMaintaining());
  EXPECT_NEAR(s->GetCooldownLeft(), 8.0f, 1e-3f);
  EXPECT_EQ(ModuleEffects::Of(ModuleEffects::Effect::MaintainedAurasEnded), 1u);
}

TEST_F(SpellSkillTest, HoldToCastReleased) {
  Car* car = AuraCar();
  SpellSkill* s = Module("Holder", car);
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(s->RequestActivation(true));
  ASSERT_TRUE(s->IsMaintaining());
  car->m_controlState.fireMask = 1u << 5;  // held
  s->Think();
  EXPECT_TRUE(s->IsMaintaining());
  car->m_aiActive = true;  // the car's AI keeps it
  car->m_controlState.fireMask = 0;
  s->Think();
  EXPECT_TRUE(s->IsMaintaining());
  car->m_aiActive = false;
  s->Think();
  EXPECT_FALSE(s->IsMaintaining());
  EXPECT_FALSE(Guarded(car));
  EXPECT_TRUE(s->IsCoolingDown());
}

TEST_F(SpellSkillTest, SnapshotRecord) {
  Car* car = AuraCar();
  SpellSkill* server = Module("Keeper", car);
  SpellSkill* client = Module("Keeper", nullptr);
  ASSERT_TRUE(server && client);
  ASSERT_TRUE(server->RequestActivation(true));
  SpellAuraEntity* aura = AsSpellAura(EntityIdTable::Get(server->MaintainedAura(0)));
  ASSERT_NE(aura, nullptr);
  aura->m_networkId = 41;
  BitStream bytes;
  BitStreamDelta out;
  out.outStream = &bytes;
  SnapshotContext write;
  server->WriteNetState(write, out);
  SnapshotContext read;
  read.serverTime = g_FrameTimer.gameTime;
  read.lookup.context = aura;
  read.lookup.find = [](void* ctx, u32 id) -> EngineEntity* { return id == 41 ? static_cast<EngineEntity*>(ctx) : nullptr; };
  BitStreamDelta in;
  in.inStream = &bytes;
  ASSERT_TRUE(client->ReadNetState(read, in));
  EXPECT_TRUE(client->IsMaintaining());
  EXPECT_EQ(client->MaintainedAura(0), aura->Handle());
  EXPECT_NEAR(client->timer.workEnd, server->timer.workEnd, 1e-3);
}

}  // namespace
}  // namespace Game_Modules_SpellSkill_test
