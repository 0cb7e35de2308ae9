// The on-foot character: spawn from its definition, its class and world system registrations, removal.
#include "Game/Durnvale/Character/DvCharacter.h"

#include "CharacterFixture.h"
#include "Game/Entity/GameWorldSystems.h"
#include "Game/Entity/PlayerIndexComponents.h"

namespace {

// Each test defines a few characters in script, spawns them and checks what the definition's keys
// became on the entity. A bad value does not stop a spawn: the character falls back to a default
// and a message goes to the error log, which the tests clear first and then count. Spawning also
// enters the character in the update system, and removal has to take it out again. The last two
// tests cover the registration of that system and the link to player slots.
class CharacterSpawn : public CharacterFixture {};

TEST_F(CharacterSpawn, ADefinitionWithoutKeysGivesTheDefaultCharacter) {
  Define("{ plain = {} }", {"plain"});
  DvCharacter* c = Spawn("plain");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(ClassRegistry::FindByName("DvCharacter"), &DvCharacter::s_class);
  EXPECT_TRUE(DvCharacter::s_class.IsA(BaseEntity::s_class));
  EXPECT_NE(c->m_setupFlags & ENTITY_SETUP_INDEPENDENT, 0);  // keeps its own group when attached
  EXPECT_FLOAT_EQ(c->m_params.fullHeight, 1.8f);
  EXPECT_EQ(c->m_stamina, 5.0f);
  EXPECT_EQ(c->m_walkSpeedLimit, 4.0f);
  EXPECT_EQ(c->m_sprintSpeedLimit, 33.0f);
  EXPECT_EQ(c->m_jumpForceFactor, 1.0f);
  EXPECT_EQ(c->m_jetpackEffectBone, 0);  // absent keys leave the bones at 0
  EXPECT_EQ(c->m_deathEffectBone, 0);
  EXPECT_EQ(c->m_ragdollDef, nullptr);
  HealthComponent* health = HealthComponentType::Get(c);
  ASSERT_NE(health, nullptr);
  // Exactly one listener: the spawn adds the character's own, and a second would report each hit
  // twice.
  EXPECT_EQ(health->damagedListeners.Size(), 1u);
  // The capsule stands with its feet where the entity was placed.
  ASSERT_NE(c->Controller(), nullptr);
  EXPECT_NEAR(c->BodyPosition().y, 0.0f, 1e-5f);
  // The sum is 0.9, half the full height of 1.8: the capsule's middle stands that far above the
  // feet.
  EXPECT_FLOAT_EQ(c->m_shapeOffset, 0.5f + 0.4f);
  EXPECT_EQ(system->Count(), 1u);
}

TEST_F(CharacterSpawn, AUsableScaleReplacesThePlacementsAndAnUnusableOneIsRefused) {
  Define("{ big = { scale = 2 }, flat = { scale = 0 }, huge = { scale = 1e7 } }", {"big", "flat", "huge"});
  DvCharacter* big = Spawn("big");
  EXPECT_EQ(big->GetTransform().scale, Vec3(2, 2, 2));
  // Both parts double, 1.0 + 0.8 = 1.8, twice the offset of the unscaled character.
  EXPECT_FLOAT_EQ(big->m_shapeOffset, 2.0f * 0.5f + 0.8f);  // the capsule grows with the scale
  errors.clear();
  // The character still spawns and keeps the scale it was placed with, which is 1; zero and 1e7
  // are refused alike, with one error each.
  EXPECT_EQ(Spawn("flat")->GetTransform().scale, Vec3(1, 1, 1));
  EXPECT_EQ(Spawn("huge")->GetTransform().scale, Vec3(1, 1, 1));
  EXPECT_EQ(ErrorsWith("unusable scale"), 2u);
}

TEST_F(CharacterSpawn, ARagdollOfAnotherClassIsDroppedWithOneError) {
  Define("{ mob = { ragdoll = 'other' }, other = {} }", {"mob", "other"});
  errors.clear();
  DvCharacter* c = Spawn("mob", Vec3(0, 0, 0), false);
  // The name does lead to a definition, so the complaint is about its class; the character spawns
  // without a ragdoll.
  EXPECT_EQ(c->m_ragdollDef, nullptr);
  EXPECT_EQ(ErrorsWith("[DvCharacter::Spawn]: Wrong ragdoll class for character def: mob"), 1u);
}

TEST_F(CharacterSpawn, EffectBonesOfAModelWithoutThemAreMissing) {
  Define("{ mob = { jetpack_effect_bone = 'jet', death_effect_bone = '' } }", {"mob"});
  DvCharacter* c = Spawn("mob", Vec3(0, 0, 0), false);
  // A bone that is named but not found gives -1, unlike an absent key, which leaves 0.
  EXPECT_EQ(c->m_jetpackEffectBone, -1);
  EXPECT_EQ(c->m_deathEffectBone, -1);
}

TEST_F(CharacterSpawn, RemovalMarksTheCharacterDeadAndLeavesTheSystem) {
  Define("{ plain = {} }", {"plain"});
  DvCharacter* c = Spawn("plain");
  ASSERT_EQ(system->Count(), 1u);
  c->Remove();
  EXPECT_TRUE(c->IsRemoved());
  // The removed entity can still be reached through old pointers, and the dead mark is what tells
  // their holders.
  EXPECT_TRUE(c->IsDead());
  EXPECT_EQ(c->Controller(), nullptr);
  EXPECT_EQ(system->Count(), 0u);
  Step();  // nothing is left to step
}

TEST_F(CharacterSpawn, TheGameMakesTheCharactersSystemAfterItsOwn) {
  RegisterGameWorldSystemClasses();
  RegisterDvCharacterClasses();
  RegisterDvCharacterClasses();  // a second call adds nothing
  Vector<EntityWorldSystem*> systems;
  CreateGameWorldSystems(world, nullptr, systems);
  ASSERT_FALSE(systems.Empty());
  u32 characterSystems = 0;
  for (EntityWorldSystem* s : systems) characterSystems += s->IsA(DvCharacterUpdateSystem::s_class) ? 1 : 0;
  EXPECT_EQ(characterSystems, 1u);
  EXPECT_TRUE(systems[systems.Size() - 1]->IsA(DvCharacterUpdateSystem::s_class));
  // The systems were made into this list and not handed to the world, so the test has to destroy
  // them.
  for (EntityWorldSystem* s : systems) Rtti::Destroy(s);
}

TEST_F(CharacterSpawn, APlayerSlotMakesTheCharacterPlayerControlledUnlessABotHasIt) {
  Define("{ plain = {} }", {"plain"});
  DvCharacter* c = Spawn("plain", Vec3(0, 0, 0), false);
  EXPECT_FALSE(c->IsPlayerControlled());
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(c, 3));
  EXPECT_TRUE(c->IsPlayerControlled());
  // The query is shared by all slots and asked anew on each call: the answer changes although the
  // character does not. It has to be taken out again at the end, or slot 3 would count as a bot in
  // later tests.
  PlayerSlots::SetBotQuery([](i32 slot) { return slot == 3; });
  EXPECT_FALSE(c->IsPlayerControlled());
  PlayerSlots::SetBotQuery(nullptr);
}

}  // namespace
