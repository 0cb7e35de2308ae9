// The rotor part's own behaviour: its cooldown after a full or an early stop, an unlimited rotor, the
// blur skin chosen by the spin, a tail rotor following the main rotors, the blade-hit sound and the
// locked-blades alarm, the switch sounds and the detach sound.
#include <string>
#include <vector>

#include "CarTestSupport.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Engine/Entity/FakeSoundSystem.h"
#include "Game/Car/HelicoptersPropeller.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/Entity/GameplayHooks.h"

namespace Game_Car_HelicoptersPropeller_test {
namespace helicopterspropeller_test {

using car_test::CarFixture;

class RotorTest : public CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + R"(
Def.LongRotor = { class = "HelicoptersPropeller", type = "Propeller", radius = 1.2, height = 0.3, switch_time = 2,
                  cooldown_time = 20, work_time = 10, rotation_pose_delta_per_frame = 40,
                  work_sound = "rotor_loop", blades_collision_sound = "blade_hit", blades_locked_alarm = "rotor_alarm",
                  activate_sound = "rotor_on", deactivate_sound = "rotor_off", propeller_detach_sound = "rotor_gone" }
Def.FreeRotor = { class = "HelicoptersPropeller", type = "Propeller", radius = 1.2, height = 0.3, switch_time = 2,
                  cooldown_time = 20 }
Def.Tail = { class = "HelicoptersPropeller", type = "TailPropeller", radius = 0.5, height = 0.2 }
Def.ModelRotor = { class = "HelicoptersPropeller", type = "Propeller", model = "models/rotor_a" }
Def.ModelTail = { class = "HelicoptersPropeller", type = "TailPropeller", model = "models/tail_a" }
Def.ModelWheel = { class = "HelicoptersPropeller", type = "Wheel", model = "models/wheel_a" }
)");
    g_FrameTimer.gameDelta = 1.0f / 60.0f;
    g_FrameTimer.gameTime = 50.0;
  }
  void TearDown() override {
    if (m_began) Gameplay() = m_saved;
    CarFixture::TearDown();
  }
  void Begin() {
    StartYard();
    m_began = true;
    m_saved = Gameplay();
    s_local = nullptr;
    Gameplay().localPlayerSlot = [] { return 0; };
    Gameplay().playerEntity = [](i32 slot) -> EngineEntity* { return slot == 0 ? s_local : nullptr; };
  }
  Car* MakeCraft(std::initializer_list<const char*> rotors) {
    Car* car = AsCar(Make("TestCar", At(Vec3(0, 0.3f, 0)), &m_chassis));
    EXPECT_TRUE(car->AddPart(Make("TestCabin", At(Vec3(0, 0.3f, 0)), nullptr)));
    f32 z = -0.5f;
    for (const char* def : rotors) {
      EXPECT_TRUE(car->AddPart(Make(def, At(Vec3(0, 1.9f, z)), &m_rotor)));
      z += 3.0f;
    }
    InitPhysics(car);
    return car;
  }
  static HelicoptersPropeller* Rotor(Car* car, u32 index) { return AsHelicoptersPropeller(car->PartAt(index + 1)); }
  static void Advance(HelicoptersPropeller* rotor, f64 seconds) {
    g_FrameTimer.gameTime += seconds;
    rotor->Think();
  }
  // Instances of a cue started so far and still held (the viewer's "_p" form counts too).
  size_t Count(const char* cue) const {
    const u32 plain = NameTable::Intern(StringView(cue));
    const u32 viewed = NameTable::Intern(StringView((std::string(cue) + "_p").c_str()));
    size_t n = 0;
    for (const FakeSoundSystem::Instance* i : m_sound.Started())
      if (i->cue == plain || i->cue == viewed) ++n;
    return n;
  }

  inline static Car* s_local = nullptr;
  FakeSoundSystem m_sound;
  GameplayHooks m_saved;
  bool m_began = false;
};

TEST_F(RotorTest, AnEarlyStopShortensTheCooldownAndARunOutGivesItWhole) {
  Begin();
  Car* car = MakeCraft({"LongRotor", "LongRotor"});
  HelicoptersPropeller* early = Rotor(car, 0);
  HelicoptersPropeller* full = Rotor(car, 1);
  ASSERT_NE(early, nullptr);
  ASSERT_NE(full, nullptr);
  EXPECT_FLOAT_EQ(early->GetWorkTime(), 10.0f);
  const f64 t0 = g_FrameTimer.gameTime;
  ASSERT_TRUE(early->RequestActivation());
  ASSERT_TRUE(full->RequestActivation());
  EXPECT_FLOAT_EQ(early->GetCooldownTime(t0 + 1.0), 2.0f) << "the switch runs";
  EXPECT_NEAR(early->GetSpinFactor(t0 + 1.0), 0.25f, 1e-5f) << "half way through starting";
  g_FrameTimer.gameTime = t0 + 2.0;
  early->Think();
  full->Think();
  ASSERT_EQ(early->GetState(), HelicoptersPropeller::kWorking);
  EXPECT_NEAR(early->GetWorkLeft(g_FrameTimer.gameTime), 10.0f, 1e-4f);
  // Switched off 4 s into the work period: 2 s of stopping, 4 s of work left, 20 - 4 x 2 = 12 s.
  g_FrameTimer.gameTime = t0 + 6.0;
  ASSERT_TRUE(early->RequestActivation());
  EXPECT_NEAR(early->GetSpinFactor(t0 + 7.0), 0.25f, 1e-5f) << "half way through stopping";
  g_FrameTimer.gameTime = t0 + 8.0;
  early->Think();
  ASSERT_EQ(early->GetState(), HelicoptersPropeller::kOff);
  EXPECT_NEAR(early->GetCooldownLeft(t0 + 8.0), 12.0f, 1e-3f);
  EXPECT_FLOAT_EQ(early->GetCooldownTime(t0 + 8.0), 20.0f);
  EXPECT_TRUE(early->IsCoolingDown(t0 + 19.9));
  EXPECT_FALSE(early->IsCoolingDown(t0 + 20.1));
  // The work time runs out at 12: stopping until 14, then the whole 20 s from there.
  g_FrameTimer.gameTime = t0 + 12.0;
  full->Think();
  ASSERT_EQ(full->GetState(), HelicoptersPropeller::kStopping);
  g_FrameTimer.gameTime = t0 + 14.0;
  full->Think();
  ASSERT_EQ(full->GetState(), HelicoptersPropeller::kOff);
  EXPECT_NEAR(full->GetCooldownLeft(t0 + 14.0), 20.0f, 1e-3f);
  EXPECT_FALSE(full->RequestActivation());
  g_FrameTimer.gameTime = t0 + 34.5;
  EXPECT_FLOAT_EQ(full->GetCooldownTime(g_FrameTimer.gameTime), 0.0f);
  EXPECT_TRUE(full->RequestActivation());
  car->Remove();
}

TEST_F(RotorTest, WithoutAWorkTimeTheRotorNeverStopsAndLeavesNoCooldown) {
  Begin();
  Car* car = MakeCraft({"FreeRotor"});
  HelicoptersPropeller* rotor = Rotor(car, 0);
  ASSERT_NE(rotor, nullptr);
  ASSERT_TRUE(rotor->RequestActivation());
  Advance(rotor, 2.0);
  Advance(rotor, 1000.0);
  EXPECT_EQ(rotor->GetState(), HelicoptersPropeller::kWorking);
  ASSERT_TRUE(rotor->RequestActivation());
  Advance(rotor, 2.0);
  EXPECT_EQ(rotor->GetState(), HelicoptersPropeller::kOff);
  EXPECT_FLOAT_EQ(rotor->GetCooldownLeft(g_FrameTimer.gameTime), 0.0f);
  EXPECT_TRUE(rotor->RequestActivation());
  car->Remove();
}

TEST_F(RotorTest, TheSpinPicksTheBlurSkin) {
  struct Case {
    f32 spin;
    i32 skin;
  } cases[] = {{0.0f, 0}, {0.33f, 0}, {0.35f, 1}, {0.4f, 2}, {1.0f, 2}};
  for (const Case& c : cases) EXPECT_EQ(HelicoptersPropeller::SkinStateFor(c.spin), c.skin) << c.spin;

  Begin();
  Car* car = MakeCraft({"LongRotor"});
  HelicoptersPropeller* rotor = Rotor(car, 0);
  ASSERT_NE(rotor, nullptr);
  rotor->Think();
  EXPECT_EQ(rotor->SkinState(), 0);
  EXPECT_TRUE(rotor->BladesStill());
  // Started and working at full throttle: the blades blur and turn 40 degrees a frame.
  ASSERT_TRUE(rotor->RequestActivation());
  Advance(rotor, 2.0);
  Advance(rotor, 0.01);
  EXPECT_EQ(rotor->SkinState(), 2);
  EXPECT_FALSE(rotor->BladesStill());
  EXPECT_FLOAT_EQ(rotor->SpinFactor(), 1.0f);
  EXPECT_FLOAT_EQ(rotor->BladeBlend(), 1.0f);
  const f32 before = rotor->PoseAngle();
  Advance(rotor, 0.01);
  f32 step = rotor->PoseAngle() - before;
  if (step < 0.0f) step += 360.0f;
  EXPECT_NEAR(step, 40.0f, 1e-3f);
  EXPECT_LE(rotor->PoseAngle(), 180.0f);
  EXPECT_GE(rotor->PoseAngle(), -180.0f);
  // At throttle 0.6 the spin is 0.36: the first blur skin; the blend (ratio 3) clamps at 1.
  rotor->throttle = 0.6f;
  Advance(rotor, 0.01);
  EXPECT_NEAR(rotor->SpinFactor(), 0.36f, 1e-5f);
  EXPECT_EQ(rotor->SkinState(), 1);
  EXPECT_NEAR(rotor->BladeBlend(), 1.0f, 1e-5f);
  rotor->throttle = 0.2f;
  Advance(rotor, 0.01);
  EXPECT_NEAR(rotor->BladeBlend(), 0.12f, 1e-5f);
  // A wreck shows still blades.
  rotor->throttle = 1.0f;
  car->m_wreck = true;
  Advance(rotor, 0.01);
  EXPECT_EQ(rotor->SkinState(), 0);
  EXPECT_TRUE(rotor->BladesStill());
  car->m_wreck = false;
  car->Remove();
}

TEST_F(RotorTest, ATailRotorSpinsWithTheMainRotorsAndShowsNoToggle) {
  Begin();
  Car* car = MakeCraft({"LongRotor", "FreeRotor", "Tail"});
  HelicoptersPropeller* tail = Rotor(car, 2);
  ASSERT_NE(tail, nullptr);
  ASSERT_EQ(tail->GetState(), HelicoptersPropeller::kWorking);
  EXPECT_FALSE(tail->HasToggleState());
  // Spawned working before its model was there: the blur skin waits for the first think.
  EXPECT_TRUE(tail->SkinPending());
  EXPECT_FALSE(tail->BladesStill());
  // Both main rotors are off: the working tail stands still, in the still skin now on its model.
  tail->Think();
  EXPECT_FLOAT_EQ(tail->SpinFactor(), 0.0f);
  EXPECT_FALSE(tail->SkinPending());
  EXPECT_EQ(tail->SkinState(), 0);
  // One main rotor working of the car's listed rotors.
  HelicoptersPropeller* main = Rotor(car, 0);
  ASSERT_TRUE(main->RequestActivation());
  Advance(main, 2.0);
  ASSERT_EQ(main->GetState(), HelicoptersPropeller::kWorking);
  tail->Think();
  ASSERT_GT(car->Propellers().Size(), 0u);
  f32 want = 0.0f;
  for (const CarPropellerRecord& r : car->Propellers())
    if (const HelicoptersPropeller* p = AsHelicoptersPropeller(EntityIdTable::Get(r.part)))
      want += p->GetSpinFactor(g_FrameTimer.gameTime);
  want /= static_cast<f32>(car->Propellers().Size());
  EXPECT_GT(want, 0.0f);
  EXPECT_NEAR(tail->SpinFactor(), want, 1e-5f);
  car->Remove();
}

TEST_F(RotorTest, TheBladeHitArmsOnlyAfterRecoveringAndTheAlarmPlaysOnceOnTheOwnCar) {
  Begin();
  Car* own = MakeCraft({"LongRotor"});
  s_local = own;
  HelicoptersPropeller* rotor = Rotor(own, 0);
  ASSERT_NE(rotor, nullptr);
  rotor->Think();  // a frame while off
  ASSERT_TRUE(rotor->RequestActivation());
  EXPECT_EQ(Count("rotor_on"), 1u);
  // Spinning up through low speeds plays neither sound: nothing is armed until the spin recovers.
  for (u32 i = 0; i < 10; ++i) Advance(rotor, 0.1);
  EXPECT_EQ(Count("rotor_loop"), 1u) << "the engine loop runs while starting";
  EXPECT_EQ(Count("blade_hit"), 0u);
  EXPECT_EQ(Count("rotor_alarm"), 0u);
  EXPECT_FALSE(rotor->CollisionArmed());
  Advance(rotor, 1.0);  // working, spin 1: armed
  EXPECT_TRUE(rotor->CollisionArmed());
  // The blades are blocked: both sounds once.
  rotor->throttle = 0.2f;
  Advance(rotor, 0.01);
  EXPECT_EQ(Count("blade_hit"), 1u);
  EXPECT_EQ(Count("rotor_alarm"), 1u);
  for (u32 i = 0; i < 5; ++i) Advance(rotor, 0.01);
  EXPECT_EQ(Count("blade_hit"), 1u);
  EXPECT_EQ(Count("rotor_alarm"), 1u);
  EXPECT_FALSE(rotor->AlarmArmed());
  // Free again above 0.6: both re-arm.
  rotor->throttle = 1.0f;
  Advance(rotor, 0.01);
  EXPECT_TRUE(rotor->AlarmArmed());
  EXPECT_TRUE(rotor->CollisionArmed());
  own->Remove();

  // Another player's car gets the blade hit but never the alarm.
  Car* other = MakeCraft({"LongRotor"});
  HelicoptersPropeller* theirs = Rotor(other, 0);
  g_FrameTimer.gameTime += 100.0;
  theirs->Think();
  ASSERT_TRUE(theirs->RequestActivation());
  Advance(theirs, 2.0);
  Advance(theirs, 0.01);
  const size_t hits = Count("blade_hit");
  const size_t alarms = Count("rotor_alarm");
  theirs->throttle = 0.2f;
  Advance(theirs, 0.01);
  EXPECT_EQ(Count("blade_hit"), hits + 1);
  EXPECT_EQ(Count("rotor_alarm"), alarms);
  other->Remove();
}

TEST_F(RotorTest, SwitchSoundsOnBothSidesAndTheDetachSoundTakesAFreeSlot) {
  Begin();
  Car* car = MakeCraft({"LongRotor", "LongRotor", "LongRotor"});
  HelicoptersPropeller* rotor = Rotor(car, 0);
  ASSERT_TRUE(rotor->RequestActivation());
  Advance(rotor, 2.0);
  ASSERT_TRUE(rotor->RequestActivation());
  EXPECT_EQ(Count("rotor_off"), 1u);
  // A client hears the server's notifications.
  BitStream empty;
  const size_t on = Count("rotor_on");
  Rotor(car, 1)->OnEntityNotification(1, empty);
  EXPECT_EQ(Count("rotor_on"), on + 1);
  // Running rotors broken off take slot 13, then 14; a third finds both busy. An idle one says nothing.
  for (u32 i = 1; i < 3; ++i) {
    HelicoptersPropeller* r = Rotor(car, i);
    ASSERT_TRUE(r->RequestActivation());
  }
  for (u32 i = 0; i < 3; ++i) Rotor(car, i)->OnDestroyed(DamageInfo{});
  EXPECT_TRUE(car->IsSoundEventPlaying(13));
  EXPECT_TRUE(car->IsSoundEventPlaying(14));
  EXPECT_EQ(Count("rotor_gone"), 2u);
  // Broken off, the rotor is off with no timers left.
  EXPECT_EQ(rotor->GetState(), HelicoptersPropeller::kOff);
  EXPECT_FALSE(rotor->IsCoolingDown(g_FrameTimer.gameTime));
  car->Remove();
}

// A wreck's blades idle at a fifth of their step while the car keeps its rotors idling; once they stop
// they stay still, and a wreck without the flag stops them at once.
TEST_F(RotorTest, AWrecksBladesIdleOnlyWhileTheCarKeepsThemIdling) {
  Begin();
  Car* car = MakeCraft({"LongRotor", "LongRotor"});
  HelicoptersPropeller* idling = Rotor(car, 0);
  HelicoptersPropeller* other = Rotor(car, 1);
  for (HelicoptersPropeller* r : {idling, other}) {
    ASSERT_TRUE(r->RequestActivation());
    Advance(r, 2.0);
    ASSERT_EQ(r->GetState(), HelicoptersPropeller::kWorking);
  }
  auto step = [](HelicoptersPropeller* r) {
    const f32 before = r->PoseAngle();
    Advance(r, 0.01);
    f32 d = r->PoseAngle() - before;
    return d < 0.0f ? d + 360.0f : d;
  };
  car->m_wreck = true;
  car->m_rotorsIdleOnWreck = true;
  EXPECT_NEAR(step(idling), 8.0f, 1e-3f);  // 0.2 x 40 degrees
  EXPECT_FLOAT_EQ(idling->BladeBlend(), 0.2f);
  EXPECT_EQ(idling->GetState(), HelicoptersPropeller::kOff);
  EXPECT_EQ(idling->SkinState(), 0);
  car->m_rotorsIdleOnWreck = false;
  EXPECT_FLOAT_EQ(step(idling), 0.0f);
  EXPECT_FLOAT_EQ(idling->BladeBlend(), 0.0f);
  car->m_rotorsIdleOnWreck = true;
  EXPECT_FLOAT_EQ(step(idling), 0.0f) << "stopped blades do not start idling again";
  // Each rotor stops for good on its own: the other one never turned while the flag was off.
  EXPECT_NEAR(step(other), 8.0f, 1e-3f);
  car->m_wreck = false;
  car->Remove();
}

// A level loads the two blur skins of a main or tail rotor's model; nothing for another kind of part
// or a rotor without a model.
TEST_F(RotorTest, ALevelLoadsTheBlurSkinsOfARotorsModel) {
  Begin();
  using Skinned = PreservedAssetSet::Skinned;
  const u32 one = NameTable::Intern("blades_motion_1");
  const u32 two = NameTable::Intern("blades_motion_2");
  struct Case {
    const char* def;
    const char* model;
  } cases[] = {{"ModelRotor", "models/rotor_a"}, {"ModelTail", "models/tail_a"}, {"ModelWheel", nullptr},
               {"LongRotor", nullptr}};
  for (const Case& c : cases) {
    const EntityDef* def = EntityDefTable::Get()->Find(NameTable::Intern(c.def));
    ASSERT_NE(def, nullptr) << c.def;
    PreservedAssetSet set;
    HelicoptersPropeller::Precache(set, *def, nullptr);
    std::vector<Skinned> want;
    if (c.model) {
      const u32 model = NameTable::Intern(c.model);
      want = {Skinned{model, one}, Skinned{model, two}};
    }
    EXPECT_EQ(set.skinnedModels, want) << c.def;
  }
}

}  // namespace helicopterspropeller_test
}  // namespace Game_Car_HelicoptersPropeller_test
