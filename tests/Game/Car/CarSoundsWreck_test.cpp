// The engine-sound gearbox (state entry, shifts, reverse, load term) over its own inputs, and the wreck:
// no running gear left in the vehicle, the parts' health rescaled only on the authoritative side, and its bot's
// route block handed to the next car.
#include "CarTestSupport.h"
#include "Game/AI/Navigation/NavRoute.h"
#include "Game/Entity/HealthEffectComponent.h"
#include "Engine/Entity/EntityList.h"
#include "Engine/Entity/FakeSoundSystem.h"
#include "Game/Car/CarSounds.h"
#include "Game/Car/CarSoundKeys.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/Entity/HealthComponent.h"
#include "Engine/Physics/SolidDescs.h"
#include "Engine/Physics/PhysicsObject.h"

namespace carentity {
Vector<Car*>& LiveCars();
}

namespace Game_Car_CarSoundsWreck_test {
namespace carsoundswreck_test {

using car_test::CarFixture;

EngineGearboxInput Driving(f32 speed, i32 sign) {
  EngineGearboxInput in;
  in.dt = 0.1f;
  in.speed = speed;
  in.motionSpeed = speed;
  in.demand = 1.0f;
  in.target = sign < 0 ? -0.5f : 0.5f;
  in.forwardSign = sign;
  in.bodyMass = 2000.0f;
  return in;
}

TEST(CarEngineGearbox, StartFromRestPicksTheGearBySpeed) {
  struct Case {
    f32 speed;
    i32 sign;
    EngineSoundState expected;
  } const cases[] = {{5.0f, 1, EngineSoundState::LowGear},
                     {9.99f, 1, EngineSoundState::LowGear},
                     {10.0f, 1, EngineSoundState::Gear},
                     {25.0f, 1, EngineSoundState::Gear},
                     {5.0f, -1, EngineSoundState::Reverse}};
  for (const Case& c : cases) {
    CarEngineSound es;
    es.revs = 0.5f;  // above the down-shift point
    es.Step(Driving(c.speed, c.sign));
    EXPECT_EQ(es.state, c.expected) << c.speed << " " << c.sign;
  }
}

TEST(CarEngineGearbox, UpShiftWaitsForALightLoadAndEndsAtTheEndPoint) {
  CarEngineSound es;
  es.state = EngineSoundState::Gear;
  es.previousDemand = 1.0f;
  es.revs = 0.95f;
  es.upShiftPoint = 0.9f;
  EngineGearboxInput in = Driving(20.0f, 1);
  in.load = 0.2f;
  EXPECT_FALSE(es.Step(in));
  EXPECT_EQ(es.state, EngineSoundState::Gear);
  in.load = 0.1f;
  EXPECT_TRUE(es.Step(in));
  EXPECT_EQ(es.state, EngineSoundState::SwitchUp);
  // 10000 / 2000 × 1 per second: the revs fall 0.5 a frame to the end point, then the gear engages.
  es.Step(in);
  EXPECT_EQ(es.state, EngineSoundState::SwitchUp);
  EXPECT_GT(es.revs, 0.4f);
  es.Step(in);
  EXPECT_EQ(es.state, EngineSoundState::Gear);
  EXPECT_FLOAT_EQ(es.revs, 0.4f);
  EXPECT_FLOAT_EQ(es.shiftFactor, 0.6f);
  // Letting go idles; the next start from rest takes the shift factor back to 1.
  EngineGearboxInput idle = in;
  idle.demand = 0.0f;
  es.Step(idle);
  EXPECT_EQ(es.state, EngineSoundState::Idle);
  es.Step(in);
  EXPECT_FLOAT_EQ(es.shiftFactor, 1.0f);
  EXPECT_GE(es.upShiftPoint, 0.75f);
  EXPECT_LE(es.upShiftPoint, 1.0f);
}

TEST(CarEngineGearbox, ReverseRevsStayBelowNineTenths) {
  CarEngineSound es;
  EngineGearboxInput in = Driving(5.0f, -1);
  in.target = -1.0f;
  in.reverseSpeedRatio = 0.5f;
  for (int i = 0; i < 60; ++i) {
    es.Step(in);
    EXPECT_LE(es.revs, 0.9f);
  }
  EXPECT_EQ(es.state, EngineSoundState::Reverse);
  EXPECT_FLOAT_EQ(es.revs, 0.9f);
  EXPECT_FALSE(es.engaged);
  // A reverse ratio of 0 does not divide by nothing.
  in.reverseSpeedRatio = 0.0f;
  es.Step(in);
  EXPECT_TRUE(std::isfinite(es.revs));
}

TEST(CarEngineGearbox, LoadTermOfTheDrive) {
  struct Case {
    f32 drive, reserve, lateralDrive, lateralReserve, range, expected;
  } const cases[] = {{1, 200, 0, 0, 200, 1}, {1, 500, 0, 0, 200, 1}, {1, 0, 0, 0, 200, 0},
                     {0.5f, 200, 0, 0, 200, 0.5f}, {0, 0, -1, 100, 200, 0.5f}, {1, 200, 0, 0, 0, 0}};
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(EngineLoadTerm(c.drive, c.reserve, c.lateralDrive, c.lateralReserve, c.range), c.expected)
        << c.drive << " " << c.reserve << " " << c.range;
}

class CarEngineLoops : public CarFixture {};

TEST_F(CarEngineLoops, TheThinkPassPlaysTheMotorNearAndStopsItFar) {
  FakeSoundSystem sound;
  StartYard();
  DefTable("TestCar").SetString("motor_sound", "test_motor_loop");
  Car* car = MakeCar(Vec3(0, 0.5f, 0));
  ASSERT_NE(car, nullptr);
  const u32 motor = NameTable::Intern(StringView("test_motor_loop"));
  auto motorState = [&]() {
    for (const FakeSoundSystem::Instance* i : sound.Started())
      if (i->cue == motor) return i->state;
    return CUE_INSTANCE_FREE;
  };
  // Heard from everywhere: the think pass starts the motor loop on the other cars' channel.
  car->m_forcedAudible = true;
  car->Think();
  EXPECT_EQ(motorState(), CUE_INSTANCE_PLAYING);
  EXPECT_TRUE(car->IsSoundEventPlaying(9));
  EXPECT_FALSE(car->IsSoundEventPlaying(10));
  // The loop carries the frame's occlusion and the cabin perk's state.
  car->m_presentation.occlusion = 0.25f;
  car->perk.active = true;
  car->UpdateEngineSounds(true);
  auto motorParam = [&](const char* name) {
    const u32 id = NameTable::Intern(StringView(name));
    for (const FakeSoundSystem::Instance* i : sound.Started())
      if (i->cue == motor && i->params.count(id)) return i->params.at(id);
    return -1.0f;
  };
  EXPECT_FLOAT_EQ(motorParam("occlusion"), 0.25f);
  EXPECT_FLOAT_EQ(motorParam("perk_active"), 1.0f);
  car->perk.active = false;
  // Farther than 100 m from the listener: no loops.
  car->UpdateEngineSounds(false);
  EXPECT_EQ(motorState(), CUE_INSTANCE_STOPPED);
  EXPECT_FALSE(car->IsSoundEventPlaying(9));
  // A script that turns the engine sound off keeps it off.
  car->UpdateEngineSounds(true);
  EXPECT_TRUE(car->IsSoundEventPlaying(9));
  car->m_script.engineSoundEnabled = false;
  car->UpdateEngineSounds(true);
  EXPECT_FALSE(car->IsSoundEventPlaying(9));
  // The wreck's silencing stops every channel the car drives.
  car->m_script.engineSoundEnabled = true;
  car->UpdateEngineSounds(true);
  ASSERT_TRUE(car->IsSoundEventPlaying(9));
  // Cues held outside the emitter go too: the ground's tyre cue and a shared part loop.
  const i32 tyre = sound.StartCue(motor, Vec3());
  const i32 loop = sound.StartCue(motor, Vec3());
  car->m_presentation.ground.tireCue = tyre;
  car->m_presentation.partSounds.loops[0].cue = loop;
  car->m_presentation.partSounds.loopCount = 1;
  car->StopAllSounds();
  EXPECT_FALSE(car->IsSoundEventPlaying(9));
  EXPECT_EQ(sound.State(tyre), CUE_INSTANCE_STOPPED);
  EXPECT_EQ(sound.State(loop), CUE_INSTANCE_STOPPED);
  EXPECT_EQ(car->m_presentation.ground.tireCue, -1);
  EXPECT_EQ(car->m_presentation.partSounds.loopCount, 0u);
  DefTable("TestCar").SetNil("motor_sound");
}

// The car's precache reads every key of the car's own definition that its sounds read in play, each
// motor cue under both names, so that a cue first heard mid-battle reads no key for the first time.
TEST_F(CarEngineLoops, AfterThePrecacheNoCueReadsAKeyForTheFirstTime) {
  using namespace carsoundkeys;
  FakeSoundSystem sound;
  StartYard();
  const ScriptTable& table = DefTable("TestCar");
  table.SetString("motor_sound", "test_motor_loop");
  table.SetString("whine_sound_cinematic", "test_whine_cinematic");
  table.SetString("susp_hit_snd", "test_hit");
  Car* car = MakeCar(Vec3(0, 0.5f, 0));
  ASSERT_NE(car, nullptr);
  lua_State* L = table.State();
  const i32 before = ScriptTable::KeptMissedKeys(L);
  PreservedAssetSet set;
  Car::Precache(set, *car->Def(), nullptr);
  const i32 precached = ScriptTable::KeptMissedKeys(L);
  EXPECT_GT(precached, before) << "the precache reads the absent keys too";
  const u32 plainFlags = car->m_carFlags & ~0x40u;
  for (const bool cinematic : {false, true}) {
    car->m_carFlags = cinematic ? plainFlags | 0x40u : plainFlags;
    for (const MotorCueKey& k : kMotorCues) car->PlayCinematicAwareSound(9, k.plain);
    for (const char* key : kDefSounds) car->StartViewedDefSound(6, key);
    car->UpdateEngineSounds(true);
    EXPECT_EQ(ScriptTable::KeptMissedKeys(L), precached) << cinematic;
  }
  // The same cues as before: a cinematic car takes the variant where there is one.
  const struct Case {
    bool cinematic;
    MotorCue cue;
    const char* expected;
  } cases[] = {{true, kWhine, "test_whine_cinematic"},
               {true, kMotor, "test_motor_loop"},
               {false, kWhine, nullptr},
               {false, kMotor, "test_motor_loop"},
               {true, kBlowoff, nullptr}};
  for (const Case& c : cases) {
    car->m_carFlags = c.cinematic ? plainFlags | 0x40u : plainFlags;
    const char* found = car->FindCinematicSoundName(kMotorCues[c.cue].plain);
    EXPECT_STREQ(found ? found : "(none)", c.expected ? c.expected : "(none)") << c.cinematic << " " << int{c.cue};
  }
  // A key outside the list still finds its own variant.
  table.SetString("test_cue_cinematic", "test_cue_variant");
  car->m_carFlags = plainFlags | 0x40u;
  const char* other = car->FindCinematicSoundName("test_cue");
  EXPECT_STREQ(other ? other : "(none)", "test_cue_variant");
  car->m_carFlags = plainFlags;
  for (const char* key : {"motor_sound", "whine_sound_cinematic", "susp_hit_snd", "test_cue_cinematic"})
    table.SetNil(key);
}

// Holding the camera's heading presses the throttle for the engine as the stick does.
TEST_F(CarEngineLoops, TheHeadingHoldPressesTheThrottle) {
  FakeSoundSystem sound;
  StartYard();
  Car* car = MakeCar(Vec3(0, 0.5f, 0));
  ASSERT_NE(car, nullptr);
  car->m_controls.throttle = 0.0f;
  car->m_controlState.axes[4] = 0.8f;
  car->UpdateEngineSounds(true);
  EXPECT_TRUE(car->m_engineSound.pressActive);
  car->m_controlState.axes[4] = 0.0f;
  car->UpdateEngineSounds(true);
  EXPECT_FALSE(car->m_engineSound.pressActive);
}

// A walker's press sounds its low revs only while the control pushes the way its legs already move.
TEST_F(CarEngineLoops, AWalkersPressCountsWithItsLegsMotion) {
  FakeSoundSystem sound;
  StartYard();
  DefTable("TestCar").SetString("vertical_legs_revs_sound_low", "test_walker_revs");
  struct Case {
    f32 throttle, axisSpeed;
    bool plays;
  } const cases[] = {{1.0f, 2.0f, true}, {1.0f, -2.0f, false}, {-1.0f, -2.0f, true}, {-1.0f, 0.0f, false}};
  for (const Case& c : cases) {
    Car* car = MakeFourLeggedWalker();
    ASSERT_NE(car, nullptr);
    ASSERT_FALSE(car->VerticalLegs().Empty());
    car->m_controls.throttle = c.throttle;
    car->Vehicle()->legsEngine.forward.speed = c.axisSpeed;
    car->Vehicle()->legsEngine.forward.drive = 0.5f;
    car->UpdateEngineSounds(true);
    EXPECT_EQ(car->IsSoundEventPlaying(37), c.plays) << c.throttle << " " << c.axisSpeed;
    car->Remove();
  }
  DefTable("TestCar").SetNil("vertical_legs_revs_sound_low");
}

// The legs' motor revs with the body's speed where the legs hang: a walker turning on the spot walks.
TEST_F(CarEngineLoops, TheLegsMotorRevsWithTheSpeedAtTheLegs) {
  FakeSoundSystem sound;
  StartYard();
  DefTable("TestCar").SetString("legs_motor_sound", "test_legs_loop");
  Car* car = AsCar(Make("TestCar", At(Vec3(0, 0.3f, 0)), &m_chassis));
  ASSERT_NE(car, nullptr);
  ASSERT_TRUE(car->AddPart(Make("TestCabin", At(Vec3(0, 0.3f, 0)), nullptr)));
  for (const Vec3& at : {Vec3(-1, 1.2f, -1.4f), Vec3(1, 1.2f, 1.4f)})
    ASSERT_TRUE(car->AddPart(Make("TestLeg", At(Vec3(0, 0.3f, 0) + at), &m_leg)));
  InitPhysics(car);
  ASSERT_EQ(car->Legs().Size(), 2u);
  const u32 loop = NameTable::Intern(StringView("test_legs_loop"));
  const u32 rpm = NameTable::Intern(StringView("rpm"));
  auto rpmParam = [&]() {
    for (const FakeSoundSystem::Instance* i : sound.Started())
      if (i->cue == loop && i->params.count(rpm)) return i->params.at(rpm);
    return -1.0f;
  };
  car->SetLinearVelocity(Vec3());
  car->SetAngularVelocity(Vec3(0, 2, 0));
  car->UpdateEngineSounds(true);
  car->UpdateEngineSounds(true);
  ASSERT_TRUE(car->IsSoundEventPlaying(23));
  EXPECT_GT(rpmParam(), 0.0f);
  car->SetAngularVelocity(Vec3());
  car->UpdateEngineSounds(true);
  EXPECT_FLOAT_EQ(rpmParam(), 0.0f);
  DefTable("TestCar").SetNil("legs_motor_sound");
}

class CarWreck : public CarFixture {};

// A wreck drives nowhere: its bot's route block goes back at once, and the next car spawned takes it.
TEST_F(CarWreck, AWrecksRouteBlockServesTheNextCar) {
  StartYard();
  Car* bot = MakeCar(Vec3(0, 0.3f, 0), false, false);
  ASSERT_NE(bot, nullptr);
  NavRoute& route = bot->m_ai.route;
  ASSERT_GT(route.Capacity(), 0u) << "a car simulated here has its route block from its spawn";
  route.Add(Vec4(5, 0, 5, 0), NavRoute::kFlagEnd, 3);
  const NavWaypoint* block = &route[0];

  bot->BecomeWreck();
  EXPECT_TRUE(route.Empty());
  EXPECT_EQ(route.Capacity(), 0u);
  // Its AI no longer runs, so nothing fills the route again.
  EXPECT_FALSE(bot->m_ai.Think());
  EXPECT_EQ(route.Capacity(), 0u);

  Car* next = MakeCar(Vec3(10, 0.3f, 0), false, false);
  ASSERT_NE(next, nullptr);
  NavRoute& fresh = next->m_ai.route;
  EXPECT_TRUE(fresh.Empty());
  EXPECT_GT(fresh.Capacity(), 0u);
  fresh.Add(Vec4(1, 0, 1, 0), 0, 0);
  EXPECT_EQ(&fresh[0], block);
  EXPECT_EQ(fresh[0].flags, 0u);
  EXPECT_EQ(fresh[0].link, 0u);
}

// A wreck under a roof has its health effects put out by its think; one in the open keeps them.
TEST_F(CarWreck, AWreckUnderCoverHasItsHealthEffectsPutOut) {
  StartYard();
  Car* covered = MakeCar(Vec3(0, 0.5f, 0));
  Car* open = MakeCar(Vec3(40, 0.5f, 0));
  ASSERT_TRUE(covered && open && covered->Vehicle());
  PhysicsWorld* world = covered->Vehicle()->body->world;
  ASSERT_NE(world, nullptr);
  RigidObject* roof = Physics::CreateBoxObject(world, Vec3(4, 0.2f, 4), Pose{Vec3(0, 8, 0), Quat::Identity()},
                                               Vec3(1, 1, 1), true, nullptr, 15, static_cast<i32>(covered->m_layerMask),
                                               Pose{Vec3(), Quat::Identity()});
  ASSERT_NE(roof, nullptr);
  struct Drop {
    RigidObject* o;
    ~Drop() { o->Destroy(); }
  } drop{roof};
  for (Car* car : {covered, open}) {
    ASSERT_NE(HealthEffectComponentType::GetOrAdd(car), nullptr);
    car->m_wreck = true;
    car->Think();
  }
  EXPECT_TRUE(HealthEffectComponentType::Get(covered)->suppressed);
  EXPECT_FALSE(HealthEffectComponentType::Get(open)->suppressed);
}

TEST_F(CarWreck, TheWreckHoldsNoRunningGearAndOnlyTheServerRescalesHealth) {
  StartYard();
  Car* server = MakeCar(Vec3(0, 0.5f, 0));
  Car* replica = MakeCar(Vec3(10, 0.5f, 0));
  ASSERT_NE(server, nullptr);
  ASSERT_NE(replica, nullptr);
  ASSERT_EQ(server->Vehicle()->WheelCount(), 4u);
  replica->m_stateFlags |= ENTITY_REPLICA;
  // Part health: 400 of 400, and a part whose maximum is 0.
  for (Car* car : {server, replica}) {
    for (u32 i = 0; i < 2; ++i) {
      HealthComponent* h = HealthComponentType::GetOrAdd(car->PartAt(i));
      ASSERT_NE(h, nullptr);
      h->resists.maxHealth = i == 0 ? 400.0f : 0.0f;
      h->resists.health = i == 0 ? 300.0f : 0.0f;
    }
  }
  // An entity linked to both cars: only the server's wreck removes it.
  Car* linked = MakeCar(Vec3(20, 0.5f, 0));
  ASSERT_NE(linked, nullptr);
  server->m_linkedEntity = replica->m_linkedEntity = linked->Handle();
  server->m_stealth.active = replica->m_stealth.active = true;
  server->m_script.ai.awake = replica->m_script.ai.awake = true;  // woken by script orders
  // A replicated child that is no part: only the server's wreck removes it (the replica hears of it).
  EngineEntity* carried[2] = {};
  for (u32 k = 0; k < 2; ++k) {
    Car* car = k == 0 ? server : replica;
    carried[k] = Make("Floor", At(car->GetTransform().position + Vec3(0, 5, 0)), nullptr);
    ASSERT_NE(carried[k], nullptr);
    ASSERT_TRUE(car->AttachChild(carried[k]));
    EntityList::AddForceId(carried[k], kNoNetworkId, 0);  // a network id as the server hands them out
    ASSERT_NE(carried[k]->NetworkId(), kNoNetworkId);
  }
  for (Car* car : {server, replica}) {
    car->m_stateFlags |= kEntityStateAiThink;
    ASSERT_EQ(car->PartAt(0)->Parent(), car);
    car->PartAt(0)->m_stateFlags |= kEntityStateAiThink;
  }
  HealthEffectComponent* effects = HealthEffectComponentType::GetOrAdd(server);
  ASSERT_NE(effects, nullptr);
  ASSERT_FALSE(effects->decayMode);
  replica->BecomeWreck();
  EXPECT_FALSE(linked->IsRemoved());
  // The flag however raised: the think pass makes the wreck.
  server->m_wreck = true;
  server->Think();
  EXPECT_TRUE(linked->IsRemoved());
  EXPECT_EQ(server->m_linkedEntity, kNoEntityHandle);
  EXPECT_TRUE(effects->decayMode);  // the health effects burn out
  for (Car* car : {server, replica}) EXPECT_FALSE(car->m_stealth.active);
  EXPECT_FALSE(server->m_script.ai.awake);
  EXPECT_TRUE(replica->m_script.ai.awake);  // only the server's wreck clears it
  EXPECT_TRUE(carried[0]->IsRemoved());
  EXPECT_FALSE(carried[1]->IsRemoved());
  EXPECT_FALSE(server->m_stateFlags & kEntityStateAiThink) << "the wreck runs no AI";
  EXPECT_FALSE(server->PartAt(0)->m_stateFlags & kEntityStateAiThink) << "nor does what it carries";
  EXPECT_TRUE(replica->m_stateFlags & kEntityStateAiThink);
  EXPECT_TRUE(replica->PartAt(0)->m_stateFlags & kEntityStateAiThink);
  for (Car* car : {server, replica}) {
    EXPECT_TRUE(car->m_becameWreck);
    EXPECT_EQ(car->Vehicle()->WheelCount(), 0u);
    EXPECT_EQ(car->Vehicle()->TrackCount() + car->Vehicle()->HoverCount() + car->Vehicle()->LegCount(), 0u);
    EXPECT_TRUE(car->Wheels().Empty());
  }
  const HealthComponent* cabin = HealthComponentType::Get(server->PartAt(0));
  EXPECT_FLOAT_EQ(cabin->MaxHealth(), 200.0f);
  EXPECT_FLOAT_EQ(cabin->Health(), 150.0f);  // the fraction kept
  const HealthComponent* empty = HealthComponentType::Get(server->PartAt(1));
  EXPECT_FLOAT_EQ(empty->MaxHealth(), 0.0f);
  EXPECT_FLOAT_EQ(empty->Health(), 0.0f);
  const HealthComponent* replicaCabin = HealthComponentType::Get(replica->PartAt(0));
  EXPECT_FLOAT_EQ(replicaCabin->MaxHealth(), 400.0f);
  EXPECT_FLOAT_EQ(replicaCabin->Health(), 300.0f);
  // The engine sound is back at rest and stays so without running gear.
  EXPECT_EQ(server->m_engineSound.state, EngineSoundState::Idle);
  // Removal takes the car out of the walks over every car before the container destroys it.
  auto listed = [](const Car* car) {
    for (const Car* c : carentity::LiveCars())
      if (c == car) return true;
    return false;
  };
  ASSERT_TRUE(listed(server));
  server->Remove();
  EXPECT_FALSE(listed(server));
  EXPECT_TRUE(listed(replica));
}

}  // namespace carsoundswreck_test
}  // namespace Game_Car_CarSoundsWreck_test
