// The car's small presentation and state operations: undamageable parts by their definitions, the full
// form, a use presented with or without its notification and an unknown light, the detail texture's strict
// 10 m test and its switch reaching every car, the leviathan's player control, the interaction user of a
// client copy, and the use's sound through the installed answers.
#include <string>
#include <vector>

#include "CarTestSupport.h"
#include "Core/Console/CVar.h"
#include "Engine/Entity/FakeSoundSystem.h"
#include "Game/CarParts/Hooks/CarUseAnswers.h"
#include "Game/Car/CarNotifications.h"
#include "Game/Car/PartsRenderingComponent.h"
#include "Game/Car/Services/CarPresentation.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/UsableObjects.h"

namespace Game_Car_CarPresentationOps_test {
namespace carpresent_test {

using car_test::CarFixture;

// The hooks below are lambdas without captures, so what they record or answer with has to live at
// namespace scope. SetUp empties the two lists; s_camera and s_player keep their value from one
// test to the next, so a test that depends on them sets them first.
std::vector<u32> s_notes;
std::vector<std::string> s_played;
Vec3 s_camera;
EngineEntity* s_player = nullptr;

class CarPresent : public CarFixture {
 protected:
  // The added definitions are written before StartYard, and the hooks are replaced after it, so
  // nothing done while the yard starts can overwrite the test's answers. m_saved therefore holds
  // the gameplay hooks as the started yard left them.
  void SetUp() override {
    CarFixture::SetUp();
    std::string defs(car_test::kDefs);
    // The last closing brace is replaced, not kept, so the inserted text has to end with a brace
    // of its own to close the table.
    defs.replace(defs.rfind('}'), 1,
                 "  Armoured = { class = \"CarPart\", always_damageable = true },\n"
                 "  Lever = { class = \"CarPart\", use_sound = \"lever_snd\", use_light = \"NoSuchLight\" },\n}");
    Put("gamedata/def/main.lua", defs.c_str());
    StartYard();
    s_notes.clear();
    s_played.clear();
    m_saved = Gameplay();
    Gameplay().sendEntityNotification = [](EngineEntity*, u32 number, const BitStream*) {
      s_notes.push_back(number);
      return true;
    };
    CarPresentation().playSoundAt = [](const char* sound, bool, const Vec3&) { s_played.push_back(sound); };
    // The second point lies one unit from the camera along -z, so moving s_camera moves the whole
    // view without turning it.
    CarBehaviour().camera = [](Vec3* p, Vec3* l) {
      *p = s_camera;
      *l = s_camera + Vec3(0, 0, -1);
      return true;
    };
  }
  // The console switch outlives the test, so it is turned off here, or the next test would start
  // with it on. The presentation hooks are reset before that, so this change cannot call a
  // setDetailTexture lambda left by the test.
  void TearDown() override {
    Gameplay() = m_saved;
    CarPresentation() = CarPresentationHooks{};
    CarBehaviour() = CarBehaviourHooks{};
    CVar::Find("car_enableDetailTexture")->SetInt(0);
    CarFixture::TearDown();
  }
  GameplayHooks m_saved;
};

TEST_F(CarPresent, UndamageablePartsFollowTheirDefinitions) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  EngineEntity* armoured = Make("Armoured", At(Vec3(0, 1, 0)), nullptr);
  ASSERT_TRUE(car->AddPart(armoured));
  // The flag is set by hand on the car and each part, so a cleared bit afterwards can only come
  // from the call under test.
  car->m_setupFlags |= kEntityDamageable;
  for (u32 i = 0; i < car->PartCount(); ++i) car->PartAt(i)->m_setupFlags |= kEntityDamageable;
  car->MakeCarPartsUndamageable();
  for (u32 i = 0; i < car->PartCount(); ++i)
    EXPECT_EQ((car->PartAt(i)->m_setupFlags & kEntityDamageable) != 0, car->PartAt(i) == armoured) << i;
  EXPECT_NE(car->m_setupFlags & kEntityDamageable, 0) << "the car keeps its own flag";
  // Unlike the call before, this one also clears the car's own flag and that of the part defined
  // as always damageable.
  car->MakeFullUndamageable();
  EXPECT_EQ(car->m_setupFlags & kEntityDamageable, 0);
  EXPECT_EQ(armoured->m_setupFlags & kEntityDamageable, 0);
}

TEST_F(CarPresent, AUseIsPresentedWithItsNotificationWhenItCanTravel) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  EngineEntity* lever = Make("Lever", At(Vec3(3, 0, 0)), nullptr);
  ASSERT_NE(lever, nullptr);
  // Only the car has a network id at first: the notification is left out, but the sound still
  // plays here. Once the lever has an id as well, the same call does both.
  car->m_networkId = 5;
  car->PresentUse(lever);  // the lever has no network id
  EXPECT_TRUE(s_notes.empty());
  ASSERT_EQ(s_played.size(), 1u);
  EXPECT_EQ(s_played[0], "lever_snd");
  lever->m_networkId = 6;
  car->PresentUse(lever);
  ASSERT_EQ(s_notes.size(), 1u);
  EXPECT_EQ(s_notes[0], static_cast<u32>(kCarNoteUse));
  // A null entity adds no sound: the count stays at the two from the earlier uses.
  car->PresentUse(nullptr);
  EXPECT_EQ(s_played.size(), 2u);
}

TEST_F(CarPresent, DetailTextureIsForCamerasStrictlyWithinTenMetres) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  // The camera is 0.1 m inside the limit, so the first refusal can only come from the switch.
  s_camera = car->GetTransform().position + Vec3(0, 0, 9.9f);
  EXPECT_FALSE(car->WantsDetailTexture()) << "switched off";
  CVar::Find("car_enableDetailTexture")->SetInt(1);
  EXPECT_TRUE(car->WantsDetailTexture());
  s_camera = car->GetTransform().position + Vec3(0, 100, 0);
  EXPECT_FALSE(car->WantsDetailTexture());
  // With this spawn flag the car wants the texture even from 100 m, where it was just refused.
  car->m_spawnFlags |= 0x80u;
  EXPECT_TRUE(car->WantsDetailTexture());
  static u32 handed;
  handed = 0;
  CarPresentation().setDetailTexture = [](EngineEntity&, bool) { ++handed; };
  // The car got its texture when the switch went on with the camera at 9.9 m, before this counter
  // was installed. The spawn flag keeps the wanted state true, so neither update finds a change.
  car->UpdateDetailTexture();
  car->UpdateDetailTexture();
  EXPECT_EQ(handed, 0u) << "the switch already handed it on; only a change is handed";
  // The switch reaches every car at once, without their updates.
  Car* other = MakeCar(Vec3(30, 0.3f, 0));
  ASSERT_NE(other, nullptr);
  // The flag comes after the spawn and no update follows, so this car wants the texture but does
  // not have it yet when the switch goes off.
  other->m_spawnFlags |= 0x80u;
  CVar::Find("car_enableDetailTexture")->SetInt(0);
  EXPECT_EQ(handed, car->PartCount() + 1) << "the car loses it; the other never had it";
  CVar::Find("car_enableDetailTexture")->SetInt(1);
  // The hook is called once for the car and once for each part. With five parts on both cars,
  // switching off counts 6 for the first car; switching on adds 6 for each car, making 18.
  EXPECT_EQ(handed, 2 * (car->PartCount() + 1) + other->PartCount() + 1);
  EXPECT_TRUE(other->m_detailTexture);
}

TEST_F(CarPresent, TheCarsDetailTextureReachesTheRenderingFlagsOfTheCarAndEveryPart) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  ASSERT_GT(car->PartCount(), 0u);
  InstallPartsRendering();
  // -1 stands for an entity without the component, so a 0 in the checks below also proves that the
  // component exists.
  auto flagsOf = [](EngineEntity* e) {
    const PartsRenderingComponent* c = PartsRenderingComponentType::Get(e);
    return c ? static_cast<i64>(c->flags) : -1;
  };
  EXPECT_EQ(flagsOf(car), 0) << "made at spawn with no bit";
  CVar::Find("car_enableDetailTexture")->SetInt(1);
  s_camera = car->GetTransform().position + Vec3(0, 0, 3);
  car->UpdateDetailTexture();
  EXPECT_EQ(flagsOf(car), 1);
  for (u32 i = 0; i < car->PartCount(); ++i) EXPECT_EQ(flagsOf(car->PartAt(i)), 1) << i;
  s_camera = car->GetTransform().position + Vec3(0, 100, 0);
  car->UpdateDetailTexture();
  EXPECT_EQ(flagsOf(car), 0);
  for (u32 i = 0; i < car->PartCount(); ++i) EXPECT_EQ(flagsOf(car->PartAt(i)), 0) << i;
}

TEST_F(CarPresent, LeviathanPlayerControlAndTheInteractionUser) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  car->m_carClass = 1;
  s_player = car;
  Gameplay().playerEntity = [](i32 slot) { return slot == 2 ? s_player : nullptr; };
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(car, 2));
  EXPECT_TRUE(car->IsLeviathanPlayerControlled());
  // The same car in the same slot stops counting as player controlled once its player is reported
  // as a bot.
  Gameplay().playerIsBot = [](i32) { return true; };
  EXPECT_FALSE(car->IsLeviathanPlayerControlled());
  Gameplay().playerIsBot = nullptr;
  // The server gives every car with a player slot an interaction user; a client copy only the viewed one.
  car->UpdateInteractionUser();
  EXPECT_NE(InteractionUserComponentType::Get(car), nullptr);
  car->m_stateFlags |= ENTITY_REPLICA;
  Gameplay().localPlayerSlot = [] { return 1; };
  // The component made by the server pass is still there, so finding none afterwards shows that
  // the update removes it and does not merely skip making it.
  car->UpdateInteractionUser();
  EXPECT_EQ(InteractionUserComponentType::Get(car), nullptr);
  car->m_stateFlags &= ~ENTITY_REPLICA;
}

// The installed answers play the use's event at the used entity, in the "_p" form for the viewed car
// (the spectated player's, not the local one), and nothing with the sound switched off.
TEST_F(CarPresent, TheUseSoundPlaysAtTheEntityInTheViewedCarsForm) {
  FakeSoundSystem sound;
  // Drops the recording lambda from SetUp, so that it cannot take the sound in place of the
  // installed answers.
  CarPresentation().playSoundAt = nullptr;
  CarUseAnswers::Install();
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  EngineEntity* lever = Make("Lever", At(Vec3(3, 0, 0)), nullptr);
  ASSERT_NE(lever, nullptr);
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(car, 2));
  Gameplay().localPlayerSlot = [] { return 2; };
  static i32 viewed;
  CarPresentation().viewedPlayerSlot = [] { return viewed; };
  // The local slot is 2 in all three rows. In the second the viewed slot is 4, and the plain cue
  // is expected although the car is the local player's, so the viewed slot alone decides the form.
  struct Case {
    i32 viewed;
    bool enabled;
    const char* cue;  // null: nothing plays
  } cases[] = {{2, true, "lever_snd_p"}, {4, true, "lever_snd"}, {2, false, nullptr}};
  for (const Case& c : cases) {
    viewed = c.viewed;
    sound.enabled = c.enabled;
    const size_t before = sound.Started().size();
    car->PresentUse(lever);
    const std::vector<const FakeSoundSystem::Instance*> started = sound.Started();
    if (!c.cue) {
      EXPECT_EQ(started.size(), before);
      continue;
    }
    ASSERT_EQ(started.size(), before + 1) << c.cue;
    // Earlier rows may leave their instances in the list, so the newest is picked by its highest
    // handle and not by its place in the list.
    const FakeSoundSystem::Instance* last = nullptr;
    for (const FakeSoundSystem::Instance* i : started)
      if (!last || i->handle > last->handle) last = i;
    EXPECT_EQ(last->cue, NameTable::Intern(StringView(c.cue)));
    EXPECT_FLOAT_EQ(last->position.x, lever->GetTransform().position.x);
  }
  CarUseAnswers::Remove();
}

}  // namespace carpresent_test
}  // namespace Game_Car_CarPresentationOps_test
