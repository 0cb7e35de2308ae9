// The on-foot character: spawn from its definition, its class and world system registrations, removal.
#include "Game/Durnvale/Character/DvCharacter.h"

#include "../CharacterFixture.h"
#include "Game/Entity/GameWorldSystems.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/UsableObjects.h"

namespace Game_Durnvale_Character_DvCharacter_test {
namespace {

// Spawns characters from small script definitions and checks what the spawn derives from them:
// sizes, bones, components, the physics controller, the jetpack and membership of the update
// system. Other tests then drive one character by steps or direct Update calls to check jetpack
// effects, object use and radar. Define has to come before Spawn, which finds its definition by
// name. Hooks and queries such as the local player slot or the body maker are shared state, set
// around the calls that need them.
class CharacterSpawn : public CharacterFixture {};

// With an empty definition, every value checked here is a default. Changing one of them changes
// each character whose definition leaves that key out.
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
  EXPECT_EQ(health->damagedListeners.Size(), 1u);
  // The capsule stands with its feet where the entity was placed.
  ASSERT_NE(c->Controller(), nullptr);
  EXPECT_NEAR(c->BodyPosition().y, 0.0f, 1e-5f);
  // The offset lifts the capsule's centre above the feet: 0.5 + 0.4 = 0.9, half of the full height
  // of 1.8.
  EXPECT_FLOAT_EQ(c->m_shapeOffset, 0.5f + 0.4f);
  EXPECT_EQ(system->Count(), 1u);
}

// A usable scale in the definition wins over the placement's. One that is refused logs an error
// and leaves the placement's scale of 1, and the character still spawns.
TEST_F(CharacterSpawn, AUsableScaleReplacesThePlacementsAndAnUnusableOneIsRefused) {
  Define("{ big = { scale = 2 }, flat = { scale = 0 }, huge = { scale = 1e7 } }", {"big", "flat", "huge"});
  DvCharacter* big = Spawn("big");
  EXPECT_EQ(big->GetTransform().scale, Vec3(2, 2, 2));
  // Both parts of the offset are scaled: 2 * 0.5 + 2 * 0.4 = 1.8, twice the 0.9 of the default
  // character.
  EXPECT_FLOAT_EQ(big->m_shapeOffset, 2.0f * 0.5f + 0.8f);  // the capsule grows with the scale
  errors.clear();
  EXPECT_EQ(Spawn("flat")->GetTransform().scale, Vec3(1, 1, 1));
  EXPECT_EQ(Spawn("huge")->GetTransform().scale, Vec3(1, 1, 1));
  EXPECT_EQ(ErrorsWith("unusable scale"), 2u);
}

// 'other' does exist, so it is refused for its class and not as an unknown name. The character
// spawns all the same, just without a ragdoll.
TEST_F(CharacterSpawn, ARagdollOfAnotherClassIsDroppedWithOneError) {
  Define("{ mob = { ragdoll = 'other' }, other = {} }", {"mob", "other"});
  errors.clear();
  DvCharacter* c = Spawn("mob", Vec3(0, 0, 0), false);
  EXPECT_EQ(c->m_ragdollDef, nullptr);
  EXPECT_EQ(ErrorsWith("[DvCharacter::Spawn]: Wrong ragdoll class for character def: mob"), 1u);
}

// A key that is present is looked up in the model and gives -1 when the bone is not there. That
// differs from an absent key, which leaves the field at 0.
TEST_F(CharacterSpawn, EffectBonesOfAModelWithoutThemAreMissing) {
  Define("{ mob = { jetpack_effect_bone = 'jet', death_effect_bone = '' } }", {"mob"});
  DvCharacter* c = Spawn("mob", Vec3(0, 0, 0), false);
  EXPECT_EQ(c->m_jetpackEffectBone, -1);
  EXPECT_EQ(c->m_deathEffectBone, -1);
}

TEST_F(CharacterSpawn, RemovalMarksTheCharacterDeadAndLeavesTheSystem) {
  Define("{ plain = {} }", {"plain"});
  DvCharacter* c = Spawn("plain");
  ASSERT_EQ(system->Count(), 1u);
  // Everything below is checked before another step runs, so Remove itself must mark the character
  // dead, give up the controller and leave the system. If that waited for the next step, the
  // system would still hold a removed character.
  c->Remove();
  EXPECT_TRUE(c->IsRemoved());
  EXPECT_TRUE(c->IsDead());
  EXPECT_EQ(c->Controller(), nullptr);
  EXPECT_EQ(system->Count(), 0u);
  Step();  // nothing is left to step
}

TEST_F(CharacterSpawn, TheGameMakesTheCharactersSystemAtItsPlaceOfTheOrder) {
  // The classes have to be registered before CreateGameWorldSystems, since the systems it makes
  // come from those registrations.
  RegisterGameWorldSystemClasses();
  RegisterDvCharacterClasses();
  RegisterDvCharacterClasses();  // a second call adds nothing
  Vector<EntityWorldSystem*> systems;
  CreateGameWorldSystems(world, nullptr, systems);
  ASSERT_FALSE(systems.Empty());
  u32 characterSystems = 0;
  for (EntityWorldSystem* s : systems) characterSystems += s->IsA(DvCharacterUpdateSystem::s_class) ? 1 : 0;
  EXPECT_EQ(characterSystems, 1u);
  // Its place is before the usable objects, which come after every character has moved.
  u32 character = systems.Size(), usable = systems.Size();
  for (u32 i = 0; i < systems.Size(); ++i) {
    if (systems[i]->IsA(DvCharacterUpdateSystem::s_class)) character = i;
    if (systems[i]->IsA(UsableObjectsSystem::s_class)) usable = i;
  }
  // Both indices start at the list's size, which stands for not found. A missing usable objects
  // system stops the test here, and a missing character system fails the comparison that follows.
  ASSERT_LT(usable, systems.Size());
  EXPECT_LT(character, usable);
  // The systems were made for this test alone and the vector holds plain pointers, so they are
  // destroyed by hand.
  for (EntityWorldSystem* s : systems) Rtti::Destroy(s);
}

TEST_F(CharacterSpawn, APlayerSlotMakesTheCharacterPlayerControlledUnlessABotHasIt) {
  Define("{ plain = {} }", {"plain"});
  DvCharacter* c = Spawn("plain", Vec3(0, 0, 0), false);
  EXPECT_FALSE(c->IsPlayerControlled());
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(c, 3));
  EXPECT_TRUE(c->IsPlayerControlled());
  // The character keeps its player index of 3; only the answer about that slot changes. Control is
  // therefore worked out when asked and not stored when the index is set.
  PlayerSlots::SetBotQuery([](i32 slot) { return slot == 3; });
  EXPECT_FALSE(c->IsPlayerControlled());
  PlayerSlots::SetBotQuery(nullptr);
}

}  // namespace
}  // namespace Game_Durnvale_Character_DvCharacter_test

#include "Core/Script/ScriptValue.h"
#include "Game/Entity/AssistTracking.h"
#include "Game/Entity/AuraHolder.h"
#include "Game/Entity/DamageSources.h"
#include "Game/Entity/EnemyMemory.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/RadarVision.h"
#include "Game/Entity/UsableObjects.h"

namespace Game_Durnvale_Character_DvCharacter_test {
namespace {

TEST_F(CharacterSpawn, TheGameplayComponentsComeWithTheSpawn) {
  Define("{ fighter = { health = 50, damageable = true }, ghost = {} }", {"fighter", "ghost"});
  DvCharacter* fighter = Spawn("fighter", Vec3(0, 0, 0), false);
  DvCharacter* ghost = Spawn("ghost", Vec3(3, 0, 0), false);
  // One definition has keys and the other has none, so whatever holds for both comes from the
  // spawn itself and not from the definition.
  for (DvCharacter* c : {fighter, ghost}) {
    EXPECT_NE(EnemyMemoryType::Get(c), nullptr);
    EXPECT_NE(AuraHolderComponentType::Get(c), nullptr);
    EXPECT_NE(AssistTrackingComponentType::Get(c), nullptr);
    EXPECT_NE(AggroTargetComponentType::Get(c), nullptr);
    ASSERT_NE(RadarVisionComponent::Get(c), nullptr);
    EXPECT_EQ(RadarVisionComponent::Get(c)->visionType, VISION_BY_ANY_ENEMY);
  }
  // Only a damageable character collects damage.
  EXPECT_NE(DamageCollectorComponentType::Get(fighter), nullptr);
  EXPECT_EQ(DamageCollectorComponentType::Get(ghost), nullptr);
  EXPECT_EQ(HealthComponent::GetMaxHealth(fighter), 50.0f);
}

// The jetpack is an entity of its own, attached at the offset the definition gives. Its death is
// what turns the flight on, so while the pack lives m_jetpackActive stays false.
TEST_F(CharacterSpawn, AJetpackIsAttachedAndItsLossStartsTheFlight) {
  DefineWith(
      "{ flyer = { jetpack_entity = 'pack' }, pack = { health = 5, damageable = true }, lost = { jetpack_entity = "
      "'nothing' } }",
      {"flyer", "lost"}, {"pack"}, [](lua_State* L) {
        // The offset is a Vec3 and is pushed from here into the table that the script text has
        // already made. Setting the field takes the vector off the stack, which leaves the two
        // tables for the final pop.
        lua_getglobal(L, "Def");
        lua_getfield(L, -1, "flyer");
        ScriptValueAccess::PushVec3(L, Vec3(0, 1, 0.5f));
        lua_setfield(L, -2, "jetpack_entity_offset");
        lua_pop(L, 2);
      });
  DvCharacter* c = Spawn("flyer");
  EngineEntity* pack = EntityIdTable::Get(c->m_jetpack);
  ASSERT_NE(pack, nullptr);
  EXPECT_EQ(pack->GetLocalTransform().position, Vec3(0, 1, 0.5f));
  EXPECT_FALSE(c->m_jetpackActive);
  pack->m_setupFlags = static_cast<u8>(pack->m_setupFlags | kEntityDamageable);  // as the jetpack's class makes it
  HealthComponent::Kill(pack);
  // No step runs between the kill and these checks: the character reacts to the pack's death
  // within the call.
  EXPECT_TRUE(c->m_jetpackActive);
  EXPECT_TRUE(c->m_pushOutPending);
  // The game clock has not moved since the kill, so the deadline can be compared exactly: four
  // seconds from now.
  EXPECT_DOUBLE_EQ(c->m_pushOutDeadline, g_FrameTimer.gameTime + 4.0);
  EXPECT_EQ(c->Controller()->GetGravity().length(), 0.0f);  // no fall while the flight lasts
  errors.clear();
  // A jetpack that cannot be spawned is not fatal: one error is logged, the handle stays empty and
  // the character spawns without it.
  DvCharacter* lost = Spawn("lost", Vec3(4, 0, 0), false);
  EXPECT_EQ(lost->m_jetpack, kNoEntityHandle);
  EXPECT_EQ(ErrorsWith("lost. Failed to spawn jetpack 'nothing'"), 1u);
}

// One field, m_jetpackEffect, serves two uses: a short puff for a jump, which ends by itself, and
// a flame that lasts as long as the jetpack is active.
TEST_F(CharacterSpawn, TheJetpackEffectPuffsForAJumpAndBurnsThroughTheFlight) {
  Define("{ flyer = { jetpack_effect = 'thrust' }, unnamed = {} }", {"flyer", "unnamed"});
  AllowEffects();
  DvCharacter* c = Spawn("flyer");
  Steps(10);
  EXPECT_TRUE(NewEffects().empty());  // standing: no effect

  // A jump puffs once, on the character, and the puff stops a second later.
  c->OnJump(Vec3(0, 5, 0));
  std::vector<EffectEntity*> puff = NewEffects();
  ASSERT_EQ(puff.size(), 1u);
  EXPECT_STREQ(NameTable::GetText(puff[0]->RequestedEffect()), "thrust");
  EXPECT_EQ(puff[0]->Parent(), c);
  EXPECT_EQ(c->m_jetpackEffect, puff[0]->Handle());
  // The puff is still there after 20 steps and gone after 35, so its second runs out in between.
  Steps(20);
  EXPECT_FALSE(puff[0]->IsRemoved());
  Steps(15);
  EXPECT_TRUE(puff[0]->IsRemoved());
  // The handle is cleared along with the effect, so it never refers to a puff that has ended.
  EXPECT_EQ(c->m_jetpackEffect, kNoEntityHandle);
  EXPECT_TRUE(NewEffects().empty());  // nothing new while the jetpack is off

  // The flight's effect burns while the jetpack is active, past the puff's second, at parameter 1.
  c->SetJetpackActive(true);
  Step();
  std::vector<EffectEntity*> flame = NewEffects();
  ASSERT_EQ(flame.size(), 1u);
  // Far more steps than the puff survived, which shows that the time limit does not apply to the
  // flame.
  Steps(60);
  EXPECT_FALSE(flame[0]->IsRemoved());
  EXPECT_EQ(flame[0]->GetFirstUserParam(), 1.0f);
  // NewEffects reports what has appeared since it was last called. The flame is still burning, so
  // an empty answer means the steps kept it instead of making another.
  EXPECT_TRUE(NewEffects().empty());  // the one effect, not one a frame
  // Switching the jetpack off does not have to remove the flame by itself; it must be gone once
  // the next step has run.
  c->SetJetpackActive(false);
  Step();
  EXPECT_TRUE(flame[0]->IsRemoved());

  // A definition without the effect makes none, active or not.
  DvCharacter* plain = Spawn("unnamed", Vec3(5, 0, 0));
  plain->SetJetpackActive(true);
  Steps(3);
  EXPECT_TRUE(NewEffects().empty());
  EXPECT_EQ(plain->m_jetpackEffect, kNoEntityHandle);
}

// Update decides each time whether the character may use objects, so the component comes and goes
// with the player index and the side it runs on. It is absent until a player slot is set.
TEST_F(CharacterSpawn, OnlyPlayersCharactersUseObjectsAndOnAClientOnlyTheLocalOne) {
  Define("{ plain = {} }", {"plain"});
  DvCharacter* c = Spawn("plain");
  c->Update(kDt, g_FrameTimer.gameTime);
  EXPECT_EQ(InteractionUserComponentType::Get(c), nullptr);
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(c, 2));
  c->Update(kDt, g_FrameTimer.gameTime);
  ASSERT_NE(InteractionUserComponentType::Get(c), nullptr);
  EXPECT_EQ(InteractionUserComponentType::Get(c)->userType, Durnvale::EInteractionUserType::Character);
  // A client copy of another player's character has none; of the local player's it has one.
  c->m_stateFlags = static_cast<u8>(c->m_stateFlags | ENTITY_REPLICA);
  // The character belongs to slot 2. With the local player in slot 1, the update has to take away
  // the component it gave before, not merely refrain from adding one.
  Gameplay().localPlayerSlot = [] { return 1; };
  c->Update(kDt, g_FrameTimer.gameTime);
  EXPECT_EQ(InteractionUserComponentType::Get(c), nullptr);
  Gameplay().localPlayerSlot = [] { return 2; };
  c->Update(kDt, g_FrameTimer.gameTime);
  EXPECT_NE(InteractionUserComponentType::Get(c), nullptr);
  Gameplay().localPlayerSlot = nullptr;
  c->m_stateFlags = static_cast<u8>(c->m_stateFlags & ~ENTITY_REPLICA);
}

// The friendly one is in range but in the same group, and the far one is an enemy but 400 m away,
// beyond the 150 m. Each fails exactly one condition, so a radar that skipped either check would
// be caught.
TEST_F(CharacterSpawn, TheRadarRevealsEnemiesInRangeAndNoFriends) {
  Define("{ plain = {} }", {"plain"});
  relations.SetRelationship(0, 1, static_cast<u8>(Game::ERelationshipKind::Enemy));
  DvCharacter* c = Spawn("plain");
  DvCharacter* enemy = Spawn("plain", Vec3(20, 0, 0));
  DvCharacter* friendly = Spawn("plain", Vec3(-20, 0, 0));
  DvCharacter* far = Spawn("plain", Vec3(0, 0, 400));
  ASSERT_TRUE(enemy->SetRelationshipGroup(1));
  ASSERT_TRUE(far->SetRelationshipGroup(1));
  const f64 now = g_FrameTimer.gameTime;
  // Returning 0 means that nothing blocks the view, so only group and distance can decide the
  // outcome.
  Gameplay().lineOfSight = [](const EngineEntity*, const EngineEntity*) { return 0u; };  // open ground
  // Only this character is updated, so any reveal time that moves was moved by its radar.
  c->Update(kDt, now);
  Gameplay().lineOfSight = nullptr;
  // Characters are seen by any enemy: within 150 m their reveal time moves on; none is listed.
  EXPECT_GT(RadarVisionComponent::Get(enemy)->visibleUntil, now);
  EXPECT_EQ(RadarVisionComponent::Get(friendly)->visibleUntil, 0.0);
  EXPECT_EQ(RadarVisionComponent::Get(far)->visibleUntil, 0.0);
  EXPECT_EQ(c->m_radarVision.Size(), 0u);
}

}  // namespace

namespace {

// Filled by the spawn hook in the test below. It keeps its pointers after the test, so it is
// cleared before use.
std::vector<EngineEntity*> g_spawned;

TEST_F(CharacterSpawn, TheScriptsHearOfEachSpawnOnTheAuthoritativeSide) {
  Define("{ plain = {} }", {"plain"});
  g_spawned.clear();
  // Has to be in place before the first Spawn, because the call comes during the spawn. Each
  // character is reported once, in the order of spawning.
  CharacterHooks().spawned = [](EngineEntity* c) { g_spawned.push_back(c); };
  DvCharacter* a = Spawn("plain", Vec3(0, 0, 0), false);
  DvCharacter* b = Spawn("plain", Vec3(2, 0, 0), false);
  ASSERT_EQ(g_spawned.size(), 2u);
  EXPECT_EQ(g_spawned[0], a);
  EXPECT_EQ(g_spawned[1], b);
}

}  // namespace

namespace {

TEST_F(CharacterSpawn, WithoutPhysicsACharacterHasNoControllerAndNothingToReport) {
  Define("{ plain = {} }", {"plain"});
  // Without a body maker no controller can be built. That counts as a normal state and not as a
  // failure: InitCharacterPhysics returns false and logs nothing.
  BaseEntity::SetBodyMaker(nullptr);
  errors.clear();
  DvCharacter* c = Spawn("plain", Vec3(0, 0, 0), false);
  EXPECT_FALSE(c->InitCharacterPhysics());
  EXPECT_EQ(c->Controller(), nullptr);
  EXPECT_TRUE(errors.empty());
  c->Update(kDt, g_FrameTimer.gameTime);  // nothing happens without a body
  EXPECT_EQ(c->m_stamina, 5.0f);
  // With the maker back, the same character can be given its controller late, by calling
  // InitCharacterPhysics again.
  BaseEntity::SetBodyMaker(maker);
  EXPECT_TRUE(c->InitCharacterPhysics());
  EXPECT_NE(c->Controller(), nullptr);
  // The earlier attempts without physics left no extra entry behind: the system holds the
  // character once.
  EXPECT_EQ(system->Count(), 1u);
}

}  // namespace
}  // namespace Game_Durnvale_Character_DvCharacter_test
