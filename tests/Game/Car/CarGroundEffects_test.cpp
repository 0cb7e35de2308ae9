// The running gear's ground effects: a wheel's dust above 5 km/h and its skid set while locked, the
// water record winning when higher, the rear-most rollers of a track, a hover's smoke hidden at zero
// fade and its perk-work effects fading in over the activation time, and all of it let go far away.
#include <string>

#include "CarTestSupport.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/VehiclePhysics/VehicleLineAllocator.h"
#include "Engine/VehiclePhysics/VehicleWheel.h"
#include "Game/Car/CarPerks.h"
#include "Game/Car/HelicoptersPropeller.h"
#include "Game/Car/Services/CarPresentation.h"
#include "Game/Entity/GameMaterials.h"
#include "Game/GameEntity/GameEntityServices.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/GameModuleConsole.h"
#include "Game/Entity/RumbleSystem.h"
#include "Core/Script/ScriptTable.h"

namespace Game_Car_CarGroundEffects_test {
namespace carpresentation_groundeffects_test {

using car_test::CarFixture;

u32 Name(const char* text) { return NameTable::Intern(StringView(text)); }

class CarGroundEffectsTest : public CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    std::string defs(car_test::kDefs);
    defs.insert(defs.rfind('}'),
                "  EffectEntity = { class = \"EffectEntity\" },\n"
                "  FxHover = { class = \"CarPart\", type = \"Hover\", height = 1.0, radius = 0.3, hard_height = 0.2,\n"
                "              work_effect = \"particles/exhaust\", perk_work_effect = \"particles/perk\",\n"
                "              perk_work_effect_activation_time = 2, physics = { mass = 60 } },\n"
                "  DustRotor = { class = \"HelicoptersPropeller\", type = \"Propeller\", radius = 1.2, height = 0.3,\n"
                "                switch_time = 2, blade_collision_effect = \"particles/blade_dust\" },\n");
    Put("gamedata/def/main.lua", defs);
    Put("gamedata/materials/main.lua",
        "Materials = { Default = { phys = { friction = 0.5 } },\n"
        "  Sand = { wheels_speed_effect = \"particles/sand_speed\", wheels_skid_effect = \"particles/sand_skid\",\n"
        "           tracks_speed_effect = \"particles/sand_track\", hover_effect = \"particles/sand_hover\",\n"
        "           leg_step_effect = \"particles/sand_step\", leg_step_decal = { preset = \"foot\" } },\n"
        "  Water = { wheels_effect = \"particles/splash\" },\n"
        "  Grass = { propeller_smoke_effect = \"particles/rotor_smoke\" } }\n");
    g_FrameTimer.gameDelta = 1.0 / 60.0;
    StartYard();
    m_saved = CarPresentation();
  }
  void TearDown() override {
    CarPresentation() = m_saved;
    CarFixture::TearDown();
  }
  static i32 Material(const char* name) {
    const GameEntityServices* s = FindGameEntityServices(GameLogic::MainWorld());
    return s && s->materials ? s->materials->FindByName(StringView(name)) : -1;
  }
  Car* MakeWheeled(const Vec3& at) {
    Car* car = AsCar(Make("TestCar", At(at), &m_chassis));
    EXPECT_NE(car, nullptr);
    if (!car) return nullptr;
    EXPECT_TRUE(car->AddPart(Make("TestCabin", At(at), nullptr)));
    const Vec3 spots[4] = {Vec3(-1, 0.8f, -1.4f), Vec3(1, 0.8f, -1.4f), Vec3(-1, 0.8f, 1.4f), Vec3(1, 0.8f, 1.4f)};
    for (const Vec3& s : spots) EXPECT_TRUE(car->AddPart(Make("TestWheel", At(at + s), &m_wheel)));
    InitPhysics(car);
    car->UpdateGroundContacts(true);
    return car;
  }
  static void Touch(CarContactRecord& r, const Vec3& at, i32 material) {
    r.touching = true;
    r.position = at;
    r.normal = Vec3(0, 1, 0);
    r.material = material;
  }
  static EffectEntity* Fx(EntityHandle h) { return EffectEntity::FromHandle(h); }

  CarPresentationHooks m_saved;
};

TEST_F(CarGroundEffectsTest, WheelDustAboveFiveKilometresAnHourAndTheSkidSetWhileLocked) {
  Car* car = MakeWheeled(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  ASSERT_EQ(car->Wheels().Size(), 4u);
  const i32 sand = Material("Sand");
  ASSERT_GE(sand, 0);
  for (u32 i = 0; i < 4; ++i) Touch(car->m_contacts.wheels[i].ground, car->GetTransform().position + Vec3(0, 0, 0), sand);
  // Exactly 5 km/h: no dust.
  car->SetLinearVelocity(Vec3(0, 0, -1.388889f));
  car->UpdateGroundEffects(true, 1.0f);
  ASSERT_EQ(car->m_presentation.groundEffects.wheels.Size(), 4u);
  EXPECT_EQ(Fx(car->m_presentation.groundEffects.wheels[0].main[0]), nullptr);
  // A little faster: the speed effect at both effect bones the wheel has ("wheel", "wheelfx_01").
  car->SetLinearVelocity(Vec3(0, 0, -1.6f));
  car->UpdateGroundEffects(true, 1.0f);
  const CarWheelGroundEffects& e = car->m_presentation.groundEffects.wheels[0];
  EffectEntity* dust = Fx(e.main[0]);
  ASSERT_NE(dust, nullptr);
  EXPECT_EQ(dust->RequestedEffect(), Name("particles/sand_speed"));
  ASSERT_NE(Fx(e.main[1]), nullptr);
  EXPECT_EQ(Fx(e.main[2]), nullptr);  // no "wheelfx_02" bone
  EXPECT_EQ(e.material, sand);
  // Kept from frame to frame.
  const EntityHandle kept = e.main[0];
  car->UpdateGroundEffects(true, 1.0f);
  EXPECT_EQ(car->m_presentation.groundEffects.wheels[0].main[0], kept);
  // Locked: the set is made again with the skid effect, and back when it rolls.
  VehicleWheel* unit = car->Wheels()[0].unit;
  ASSERT_NE(unit, nullptr);
  unit->m_skidding = 1;
  car->UpdateGroundEffects(true, 1.0f);
  ASSERT_NE(Fx(e.main[0]), nullptr);
  EXPECT_EQ(Fx(e.main[0])->RequestedEffect(), Name("particles/sand_skid"));
  EXPECT_EQ(Fx(kept), nullptr);  // let go
  unit->m_skidding = 0;
  car->UpdateGroundEffects(true, 1.0f);
  EXPECT_EQ(Fx(e.main[0])->RequestedEffect(), Name("particles/sand_speed"));
  // Water lying higher than the ground contact wins: its plain effect.
  Touch(car->m_contacts.wheels[0].water, car->m_contacts.wheels[0].ground.position + Vec3(0, 0.3f, 0), Material("Water"));
  car->UpdateGroundEffects(true, 1.0f);
  ASSERT_NE(Fx(e.main[0]), nullptr);
  EXPECT_EQ(Fx(e.main[0])->RequestedEffect(), Name("particles/splash"));
  // No longer close: everything goes.
  car->UpdateGroundEffects(false, 1.0f);
  for (const CarWheelGroundEffects& x : car->m_presentation.groundEffects.wheels)
    for (u32 k = 0; k < 3; ++k) EXPECT_EQ(Fx(x.main[k]), nullptr);
  // Close again, then wrecked: the dust stops with the wreck, before any later frame of the car.
  car->UpdateGroundEffects(true, 1.0f);
  ASSERT_NE(Fx(e.main[0]), nullptr);
  const EntityHandle before = e.main[0];
  // The wreck gives the list back to the line blocks kept for the next car.
  const size_t listBytes = car->m_presentation.groundEffects.wheels.Capacity() * sizeof(CarWheelGroundEffects);
  const u32 keptBefore = VehicleInternal::LineBlocksKept(listBytes);
  car->BecomeWreck();
  EXPECT_EQ(Fx(before), nullptr);
  EXPECT_EQ(car->m_presentation.groundEffects.wheels.Capacity(), 0u);
  EXPECT_GE(VehicleInternal::LineBlocksKept(listBytes), keptBefore + 1);
  // Its later frames neither grow the lists again nor raise dust.
  car->UpdateGroundEffects(true, 1.0f);
  EXPECT_EQ(car->m_presentation.groundEffects.wheels.Capacity(), 0u);
}

// A track's dust rises under its rear-most touching roller: rollers behind it that hang in the air
// leave it the trailing one.
TEST_F(CarGroundEffectsTest, TrackDustRisesUnderTheRearMostTouchingRoller) {
  const Vec3 at(0, 0.3f, 0);
  Car* car = AsCar(Make("TestCar", At(at), &m_chassis));
  ASSERT_NE(car, nullptr);
  ASSERT_TRUE(car->AddPart(Make("TestCabin", At(at), nullptr)));
  ASSERT_TRUE(car->AddPart(Make("TestTrack", At(at + Vec3(-1, 0.8f, 0)), &m_track)));
  InitPhysics(car);
  car->UpdateGroundContacts(true);
  ASSERT_EQ(car->Tracks().Size(), 1u);
  const CarTrackRecord& track = car->Tracks()[0];
  ASSERT_EQ(track.rollerCount, 5u);
  const i32 sand = Material("Sand");
  // Moving along -z: the rollers further along +z trail.
  car->SetLinearVelocity(Vec3(0, 0, -3.0f));
  struct Row {
    u32 touching;  // mask of touching rollers, by roller index
    u32 dusty;     // mask of rollers expected to raise dust
  } rows[] = {{0x1Fu, 0x10u}, {0x03u, 0x02u}, {0x05u, 0x04u}, {0x00u, 0x00u}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "touching " << row.touching);
    for (u32 r = 0; r < track.rollerCount; ++r) {
      CarContactPair& pair = car->m_contacts.trackRollers[r];
      pair.ground.touching = false;
      pair.water.touching = false;
      if (row.touching & (1u << r)) Touch(pair.ground, car->GetTransform().position, sand);
    }
    car->UpdateGroundEffects(true, 1.0f);
    ASSERT_EQ(car->m_presentation.groundEffects.tracks.Size(), 1u);
    u32 dusty = 0;
    for (u32 r = 0; r < track.rollerCount; ++r)
      if (Fx(car->m_presentation.groundEffects.tracks[0].rollers[r])) dusty |= 1u << r;
    EXPECT_EQ(dusty, row.dusty);
  }
}

TEST_F(CarGroundEffectsTest, AWildDriftSmokesUnderTheDriftWheelsOnlyWhileItsTimerRuns) {
  Car* car = MakeWheeled(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  ASSERT_EQ(car->Wheels().Size(), 4u);
  const i32 sand = Material("Sand");
  for (u32 i = 0; i < 4; ++i) Touch(car->m_contacts.wheels[i].ground, car->GetTransform().position, sand);
  // The running-gear set-up chose the drift (reference) wheels; the test needs one of each kind.
  i32 drift = -1, plain = -1;
  for (u32 i = 0; i < 4; ++i) {
    const CarPart* part = AsCarPart(EntityIdTable::Get(car->Wheels()[i].part));
    ASSERT_NE(part, nullptr);
    (part->referenceWheelFlag ? drift : plain) = static_cast<i32>(i);
  }
  if (drift < 0 || plain < 0) {
    AsCarPart(EntityIdTable::Get(car->Wheels()[0].part))->referenceWheelFlag = 1;
    AsCarPart(EntityIdTable::Get(car->Wheels()[1].part))->referenceWheelFlag = 0;
    drift = 0;
    plain = 1;
  }
  PerkDef perk;
  perk.mechanics = PerkMechanic::WILD_DRIFT;
  perk.wheelSmokeEffect = Name("particles/drift_smoke");
  perk.trackSmokeEffect = Name("particles/track_smoke");
  car->perk.def = &perk;
  car->perk.timer = g_FrameTimer.gameTime + 5.0;
  car->SetLinearVelocity(Vec3(0, 0, -4.0f));
  car->UpdateGroundEffects(true, 1.0f);
  const auto& wheels = car->m_presentation.groundEffects.wheels;
  ASSERT_NE(Fx(wheels[drift].perkSmoke), nullptr);
  EXPECT_EQ(Fx(wheels[drift].perkSmoke)->RequestedEffect(), Name("particles/drift_smoke"));
  EXPECT_EQ(Fx(wheels[plain].perkSmoke), nullptr);
  // The timer ran out: the smoke goes, the dust stays.
  car->perk.timer = g_FrameTimer.gameTime;
  car->UpdateGroundEffects(true, 1.0f);
  EXPECT_EQ(Fx(wheels[drift].perkSmoke), nullptr);
  EXPECT_NE(Fx(wheels[drift].main[0]), nullptr);
  car->perk.def = nullptr;
}

TEST_F(CarGroundEffectsTest, TrailingMoverIsTheNearestPointBehindWithinTheCone) {
  Car* car = MakeWheeled(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  const i32 sand = Material("Sand");
  for (u32 i = 0; i < 4; ++i) Touch(car->m_contacts.wheels[i].ground, car->GetTransform().position, sand);
  car->SetLinearVelocity(Vec3(0, 0, -3.0f));
  car->UpdateGroundEffects(true, 1.0f);
  // The wheels 2.8 m apart along z: seen from a point far ahead, one lies behind closer than 5 m only
  // when the point is within 5 m; from far behind none lies behind.
  const Vec3 c = car->GetTransform().position;
  const Vec3 fwd(0, 0, -1);
  struct Row {
    Vec3 point;
    i32 expected;
  } rows[] = {
      {c + Vec3(-1, 0, -4.0f), 0},   // a wheel 2.6 m behind
      {c + Vec3(-1, 0, -12.0f), 1},  // wheels 10.6 m and more behind
      {c + Vec3(-1, 0, 30.0f), 2},   // nothing behind
      {c + Vec3(40, 0, -2.0f), 2},   // out of the cone
  };
  for (const Row& r : rows) EXPECT_EQ(car->FindTrailingMover(r.point, fwd, false), r.expected) << r.point.z;
}

TEST_F(CarGroundEffectsTest, HoverSmokeHiddenAtZeroFadeAndPerkWorkFadesInOverTheActivationTime) {
  Car* car = AsCar(Make("TestCar", At(Vec3(0, 0.3f, 0)), &m_chassis));
  ASSERT_NE(car, nullptr);
  ASSERT_TRUE(car->AddPart(Make("TestCabin", At(Vec3(0, 0.3f, 0)), nullptr)));
  m_hover.boneNames.PushBack(Name("fx_01"));
  m_hover.inverseBind.PushBack(car_test::InverseBindAt(Vec3(0, 0.1f, 0)));
  ASSERT_TRUE(car->AddPart(Make("FxHover", At(Vec3(0, 0.9f, 0)), &m_hover)));
  InitPhysics(car);
  car->UpdateGroundContacts(true);
  ASSERT_EQ(car->Hovers().Size(), 1u);
  ASSERT_GE(car->m_contacts.hoverJets.Size(), 1u);
  Touch(car->m_contacts.hoverJets[0], Vec3(0, 0, 0), Material("Sand"));
  static bool s_boost = false;
  CarPresentation().thirdPhysicsSkill = [](const EngineEntity&, const EngineEntity&) { return s_boost; };
  s_boost = false;
  g_FrameTimer.gameTime = 100.0;
  car->UpdateGroundEffects(true, 0.0f);
  const CarHoverGroundEffects& h = car->m_presentation.groundEffects.hovers[0];
  EffectEntity* smoke = Fx(h.jets[0]);
  ASSERT_NE(smoke, nullptr);
  EXPECT_EQ(smoke->RequestedEffect(), Name("particles/sand_hover"));
  EXPECT_TRUE((smoke->m_sceneFlags & ENTITY_SCENE_HIDDEN));
  car->UpdateGroundEffects(true, 1.0f);
  EXPECT_FALSE(Fx(h.jets[0])->m_sceneFlags & ENTITY_SCENE_HIDDEN);
  ASSERT_NE(Fx(h.exhaust), nullptr);
  EXPECT_EQ(Fx(h.exhaust)->RequestedEffect(), Name("particles/exhaust"));
  ASSERT_NE(Fx(h.perkWork[0]), nullptr);  // only the bone the model has
  EXPECT_EQ(Fx(h.perkWork[1]), nullptr);
  // Boosting starts a two-second fade; a change while it runs starts none.
  s_boost = true;
  car->UpdateGroundEffects(true, 1.0f);
  EXPECT_DOUBLE_EQ(h.fadeEnd, 102.0);
  g_FrameTimer.gameTime = 101.0;
  s_boost = false;
  car->UpdateGroundEffects(true, 1.0f);
  EXPECT_DOUBLE_EQ(h.fadeEnd, 102.0);
  EXPECT_FALSE(h.boosted);
  g_FrameTimer.gameTime = 103.0;
  s_boost = true;
  car->UpdateGroundEffects(true, 1.0f);
  EXPECT_DOUBLE_EQ(h.fadeEnd, 105.0);
  // Far away: all of it goes.
  car->UpdateGroundEffects(false, 1.0f);
  EXPECT_EQ(Fx(h.exhaust), nullptr);
  EXPECT_EQ(Fx(h.jets[0]), nullptr);
  EXPECT_EQ(Fx(h.perkWork[0]), nullptr);
}

TEST_F(CarGroundEffectsTest, ALegPutDownRaisesItsStepEffectAndDecalAndShakesTheViewOrThePad) {
  const Vec3 at(0, 0.3f, 0);
  Car* car = AsCar(Make("TestCar", At(at), &m_chassis));
  ASSERT_NE(car, nullptr);
  ASSERT_TRUE(car->AddPart(Make("TestCabin", At(at), nullptr)));
  ASSERT_TRUE(car->AddPart(Make("TestLeg", At(at + Vec3(-1, 1.2f, -0.5f)), &m_leg)));
  InitPhysics(car);
  car->UpdateGroundContacts(true);
  ASSERT_EQ(car->Legs().Size(), 1u);
  Touch(car->m_contacts.legs[0].ground, at, Material("Sand"));
  static u32 s_quakes = 0, s_decals = 0;
  static EngineEntity* s_local = nullptr;
  s_quakes = s_decals = 0;
  s_local = nullptr;
  const GameplayHooks savedGameplay = Gameplay();
  Gameplay().localPlayerSlot = [] { return 0; };
  Gameplay().playerEntity = [](i32 slot) -> EngineEntity* { return slot == 0 ? s_local : nullptr; };
  CarPresentation().mainCameraPosition = [](Vec3* out) {
    *out = Vec3();
    return true;
  };
  CarPresentation().cameraQuake = [](const Vec3&, f32, f32, f32) { ++s_quakes; };
  CarPresentation().stepDecal = [](const Vec3&, const Vec3&, const ScriptTable&, const Matrix4*, const Vec3*) { ++s_decals; };
  const bool ownRumble = RumbleSystem::Get() == nullptr;
  if (ownRumble) RumbleSystem::Create();
  // No step, nothing; a step: the decal, and no quake for a viewer who rides no car.
  car->UpdateGroundEffects(true, 1.0f);
  EXPECT_EQ(s_decals, 0u);
  car->m_legs[0].stepped = true;
  car->UpdateGroundEffects(true, 1.0f);
  EXPECT_EQ(s_decals, 1u);
  EXPECT_EQ(s_quakes, 0u);
  // A viewer in another car feels the step as a camera quake (the step effect itself is a one-shot
  // that plays out at once without a particle library).
  Car* viewer = MakeWheeled(Vec3(30, 0.3f, 0));
  ASSERT_NE(viewer, nullptr);
  s_local = viewer;
  car->UpdateGroundEffects(true, 1.0f);
  EXPECT_EQ(s_decals, 2u);
  EXPECT_EQ(s_quakes, 1u);
  car->m_legs[0].stepped = false;
  car->UpdateGroundEffects(true, 1.0f);  // one step, one effect
  EXPECT_EQ(s_decals, 2u);
  car->m_legs[0].stepped = true;
  // With no skid marks wanted the step leaves no decal; the client's own car gets pad feedback instead.
  car_skidmarks.SetInt(0);
  s_local = car;
  const u32 before = RumbleSystem::Get()->EventCount();
  car->UpdateGroundEffects(true, 1.0f);
  EXPECT_EQ(s_decals, 2u);
  EXPECT_EQ(s_quakes, 1u);
  ASSERT_EQ(RumbleSystem::Get()->EventCount(), before + 1);
  EXPECT_EQ(RumbleSystem::Get()->EventAt(before).number, 109u);
  car_skidmarks.SetInt(1);
  if (ownRumble) RumbleSystem::Destroy();
  Gameplay() = savedGameplay;
}

TEST_F(CarGroundEffectsTest, RotorBladesRaiseDustWhileWorkingHardAndTheGroupLeaderItsSmoke) {
  Car* car = AsCar(Make("TestCar", At(Vec3(0, 0.3f, 0)), &m_chassis));
  ASSERT_NE(car, nullptr);
  ASSERT_TRUE(car->AddPart(Make("TestCabin", At(Vec3(0, 0.3f, 0)), nullptr)));
  ASSERT_TRUE(car->AddPart(Make("DustRotor", At(Vec3(0, 1.9f, 0)), &m_rotor)));
  InitPhysics(car);
  ASSERT_EQ(car->Propellers().Size(), 1u);
  HelicoptersPropeller* rotor = AsHelicoptersPropeller(car->PartAt(1));
  ASSERT_NE(rotor, nullptr);
  car->m_contacts.rotors.Resize(1);
  CarPropellerContacts& c = car->m_contacts.rotors[0];
  const i32 sand = Material("Sand"), grass = Material("Grass");
  ASSERT_GE(grass, 0);
  Touch(c.points[0], Vec3(1, 0, 0), sand);
  Touch(c.points[2], Vec3(-1, 0, 0), sand);
  Touch(c.smoke, Vec3(0, 0, 0), grass);
  auto dust = [&](u32 k) { return Fx(car->m_presentation.groundEffects.rotors[0].dust[k]); };
  auto smoke = [&] { return Fx(car->m_presentation.groundEffects.rotors[0].smoke); };
  // Stopped: no dust and no smoke.
  car->UpdateGroundEffects(true, 1.0f);
  ASSERT_EQ(car->m_presentation.groundEffects.rotors.Size(), 1u);
  EXPECT_EQ(dust(0), nullptr);
  EXPECT_EQ(smoke(), nullptr);
  // A tenth into its 2 s start (work level 0.1): the smoke rises, the blades are still too slow for dust.
  ASSERT_TRUE(rotor->RequestActivation());
  g_FrameTimer.gameTime += 0.2;
  car->UpdateGroundEffects(true, 1.0f);
  EXPECT_EQ(dust(0), nullptr);
  ASSERT_NE(smoke(), nullptr);
  EXPECT_EQ(smoke()->RequestedEffect(), Name("particles/rotor_smoke"));
  // Past a fifth of the start: dust under the two touching blade points only, kept from frame to frame.
  g_FrameTimer.gameTime += 0.4;
  car->UpdateGroundEffects(true, 1.0f);
  ASSERT_NE(dust(0), nullptr);
  EXPECT_EQ(dust(0)->RequestedEffect(), Name("particles/blade_dust"));
  EXPECT_EQ(dust(1), nullptr);
  ASSERT_NE(dust(2), nullptr);
  const EntityHandle kept = car->m_presentation.groundEffects.rotors[0].dust[0];
  car->UpdateGroundEffects(true, 1.0f);
  EXPECT_EQ(car->m_presentation.groundEffects.rotors[0].dust[0], kept);
  // Throttled down to a tenth, the blades raise no dust; the smoke goes with the group's leadership.
  rotor->throttle = 0.1f;
  c.leader = false;
  car->UpdateGroundEffects(true, 1.0f);
  EXPECT_EQ(dust(0), nullptr);
  EXPECT_EQ(smoke(), nullptr);
  // Not close: everything goes.
  rotor->throttle = 1.0f;
  c.leader = true;
  car->UpdateGroundEffects(true, 1.0f);
  ASSERT_NE(dust(0), nullptr);
  ASSERT_NE(smoke(), nullptr);
  car->UpdateGroundEffects(false, 1.0f);
  EXPECT_EQ(dust(0), nullptr);
  EXPECT_EQ(dust(2), nullptr);
  EXPECT_EQ(smoke(), nullptr);
}

}  // namespace carpresentation_groundeffects_test
}  // namespace Game_Car_CarGroundEffects_test
