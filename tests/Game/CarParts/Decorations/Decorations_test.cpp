// The decorative parts on a car in a running world: a firework launcher's keys, its salvos over the
// barrels, its cooldown and refusals, its launch notification read on a client copy (bad ones dropped);
// its rockets flying straight and bursting at their lifetime; an activated decoration's timers, its
// counted effects and "CountOnActivated" carried to a client copy through the named-call dispatcher.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityList.h"
#include "Engine/Renderer/FakeParticles.h"
#include "Engine/Renderer/Scene.h"
#include "Game/Car/CarTestSupport.h"
#include "Game/Car/CarPartsTally.h"
#include "Game/Car/PartsEffectsLogicComponent.h"
#include "Game/Car/Services/CarPartActivation.h"
#include "Game/CarParts/Decorations/ActiveDecor.h"
#include "Game/CarParts/Decorations/FireworkDevice.h"
#include "Game/Entity/GameRpc.h"
#include "Game/Entity/WeaponGroupComponent.h"

namespace Game_CarParts_Decorations_Decorations_test {
namespace {

const char* const kDecorDefs = R"(
Def.EffectEntity = { class = "EffectEntity" }
Def.Rocket = { class = "FireworkProjectile" }
Def.Fireworks = { class = "FireworkDevice", projectiles = { "Rocket", "NoSuchRocket", "Rocket", "Rocket" },
  fire_rate = 1000, cooldown = 2, spread = 90, projectile_speed_min = 50, projectile_speed_max = 10,
  projectile_ttl = 0.5 }
Def.SlowFireworks = { class = "FireworkDevice", projectiles = { "Rocket" }, fire_rate = 0, spread = 0 }
Def.Dud = { class = "FireworkDevice", projectiles = { "NoSuchRocket" } }
Def.Decor = { class = "ActiveDecor", cooldown = 0, work_time = 0, editor_cooldown = 5 }
Def.Lamp = { class = "CarPart", is_light = true }
Def.Ground = { class = "ActiveDecor", work_effects = { { effect = "fx_a", project_on_ground = true },
  { effect = "fx_b", project_on_ground = true }, { effect = "fx_c", project_on_ground = true },
  { effect = "fx_d", project_on_ground = true } } }
Def.Counter = { class = "ActiveDecor", kills_counter = true, cooldown = 3, work_time = 2, disable_weapon_group = true,
  work_effects = { { effect = "fx_a" }, { effect = "fx_b", work_time = 4, project_on_ground = true },
                   { effect = "fx_c", align_to_surface = true, align_to_car = true } } }
)";

class DecorationsTest : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kDecorDefs);
    StartYard();
    g_FrameTimer.gameTime = 100.0;
    g_FrameTimer.gameDelta = 0.0f;
    AddBone(m_launcher, "root", Vec3());
    AddBone(m_launcher, "fire_01", Vec3(-0.2f, 0.3f, 0));
    AddBone(m_launcher, "fire_02", Vec3(0.2f, 0.3f, 0));
  }
  void TearDown() override {
    for (EngineEntity* e : m_numbered) EntityList::Remove(e);
    m_numbered.clear();
    CarFixture::TearDown();
  }
  template <class T>
  T* Part(const char* def, Car* car, T* (*as)(EngineEntity*)) {
    T* p = as(Make(def, At(Vec3(0, 2, 0)), nullptr));
    EXPECT_NE(p, nullptr) << def;
    if (p && car) {
      EXPECT_TRUE(car->AddPart(p));
    }
    return p;
  }
  FireworkDevice* Launcher(const char* def, Car* car) {
    FireworkDevice* f = Part<FireworkDevice>(def, car, &AsFireworkDevice);
    if (f) {
      f->m_renderModel = &m_launcher;
      m_modelled.push_back(f->Handle());
      f->ReadBarrels();
    }
    return f;
  }
  static void Frame(EngineEntity& e, f32 dt) {
    g_FrameTimer.gameDelta = dt;
    g_FrameTimer.gameTime += dt;
    e.Think();
    g_FrameTimer.gameDelta = 0.0f;
  }
  void Number(EngineEntity* e, u32 id) {
    const bool wasClient = EngineFlags::IsBattleClient();
    EngineFlags::SetBattleClient(true);
    EntityList::AddForceId(e, id, 0);
    EngineFlags::SetBattleClient(wasClient);
    m_numbered.push_back(e);
  }
  RenderModel m_launcher;
  std::vector<EngineEntity*> m_numbered;
  std::unique_ptr<particletest::FakeParticles> m_particles;
};

TEST_F(DecorationsTest, LauncherKeysAreClampedAndUnknownRocketsSkipped) {
  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  FireworkDevice* f = Launcher("Fireworks", car);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(WeaponGroupComponent::GetGroup(f), 5u);
  EXPECT_EQ(f->ProjectileCount(), 3u);       // the unknown name is skipped
  EXPECT_FLOAT_EQ(f->ShotInterval(), 0.1f);  // 1000 per minute is held at 600
  EXPECT_NEAR(f->Spread(), 70.0f * 0.0174532925f, 1e-5f);
  EXPECT_FLOAT_EQ(f->MinSpeed(), 50.0f);
  EXPECT_FLOAT_EQ(f->MaxSpeed(), 50.0f);  // a maximum below the minimum flies at the minimum
  EXPECT_EQ(f->BarrelCount(), 2u);
  FireworkDevice* slow = Launcher("SlowFireworks", car);
  ASSERT_NE(slow, nullptr);
  EXPECT_FLOAT_EQ(slow->ShotInterval(), 60.0f);  // a rate of 0 is one rocket a minute
  LogCapture log;
  FireworkDevice* dud = Part<FireworkDevice>("Dud", car, &AsFireworkDevice);
  ASSERT_NE(dud, nullptr);
  EXPECT_TRUE(log.Has(LOG_ERROR, "Dud: no projectiles."));
  EXPECT_EQ(dud->m_stateFlags & ENTITY_THINK, 0u);
}

// Three rockets over two barrels: 1, 2, 1, then the next salvo after the cooldown begins on barrel 2.
TEST_F(DecorationsTest, SalvoWalksTheBarrelsAndCoolsDown) {
  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  FireworkDevice* f = Launcher("Fireworks", car);
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(f->Activate());
  EXPECT_FALSE(f->IsFiring());  // the next think starts the salvo
  Frame(*f, 0.01f);
  ASSERT_TRUE(f->IsFiring());
  ASSERT_EQ(f->FiredBarrels().Size(), 1u);
  for (int i = 0; i < 30 && f->IsFiring(); ++i) Frame(*f, 0.05f);
  EXPECT_FALSE(f->IsFiring());
  ASSERT_EQ(f->FiredBarrels().Size(), 3u);
  EXPECT_EQ(f->FiredBarrels()[0], 0u);
  EXPECT_EQ(f->FiredBarrels()[1], 1u);
  EXPECT_EQ(f->FiredBarrels()[2], 0u);
  EXPECT_TRUE(f->IsCoolingDown(g_FrameTimer.gameTime));
  // An activation during the cooldown is forgotten, not kept for later.
  EXPECT_TRUE(f->Activate());
  Frame(*f, 0.05f);
  EXPECT_FALSE(f->IsFiring());
  g_FrameTimer.gameTime += 2.0;
  Frame(*f, 0.05f);
  EXPECT_FALSE(f->IsFiring());
  EXPECT_TRUE(f->Activate());
  Frame(*f, 0.05f);
  ASSERT_EQ(f->FiredBarrels().Size(), 4u);
  EXPECT_EQ(f->FiredBarrels()[3], 1u);
}

TEST_F(DecorationsTest, LauncherRefusals) {
  FireworkDevice* loose = Launcher("Fireworks", nullptr);
  ASSERT_NE(loose, nullptr);
  EXPECT_FALSE(loose->Activate());  // off a car
  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  FireworkDevice* f = Launcher("Fireworks", car);
  ASSERT_NE(f, nullptr);
  // A salvo in progress stops with the part and starts no cooldown.
  ASSERT_TRUE(f->Activate());
  Frame(*f, 0.01f);
  ASSERT_TRUE(f->IsFiring());
  f->StopSalvo();
  EXPECT_FALSE(f->IsFiring());
  EXPECT_FALSE(f->IsCoolingDown(g_FrameTimer.gameTime));
  EXPECT_EQ(f->ShotTimer(), 0.0f);
}

// A one-rocket salvo leaves the timer at 0: the next one fires at once after the cooldown.
TEST_F(DecorationsTest, SingleRocketSalvoLeavesNoTimer) {
  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  FireworkDevice* f = Launcher("SlowFireworks", car);
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(f->Activate());
  Frame(*f, 0.01f);
  Frame(*f, 0.01f);
  EXPECT_FALSE(f->IsFiring());
  EXPECT_EQ(f->ShotTimer(), 0.0f);
  ASSERT_TRUE(f->Activate());
  Frame(*f, 0.01f);
  EXPECT_EQ(f->FiredBarrels().Size(), 2u);
}

TEST_F(DecorationsTest, RocketFliesStraightAndBurstsAtItsLifetime) {
  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  const EntityDef* def = EntityDefTable::Get()->Find(NameTable::Intern("Rocket"));
  ASSERT_NE(def, nullptr);
  Transform t;
  t.position = Vec3(0, 50, 0);
  t.rotation = Quat::FromAxisAngle(Vec3(1, 0, 0), 1.5707963f);  // forward (minus Z) turned straight up
  FireworkProjectile* r = SpawnFireworkProjectile(*def, *GameLogic::MainWorld(), 3, t, 20.0f, 0.5f, car);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->shooter, car->Handle());
  EXPECT_NEAR(r->velocity.y, 20.0f, 1e-3f);
  Frame(*r, 0.25f);
  EXPECT_NEAR(r->GetTransform().position.y, 55.0f, 1e-3f);
  Frame(*r, 0.3f);
  EXPECT_TRUE(r->IsRemoved());
}

// The launch payload: finite transforms read back; short or non-finite ones (and other numbers) drop.
TEST_F(DecorationsTest, LaunchNotificationOnTheClientCopy) {
  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  FireworkDevice* client = Launcher("Fireworks", car);
  ASSERT_NE(client, nullptr);
  client->m_stateFlags |= ENTITY_REPLICA;
  Transform sent;
  sent.position = Vec3(3, 4, 5);
  sent.scale = Vec3(1, 2, 1);
  BitStream payload;
  FireworkDevice::WriteLaunch(payload, sent);
  EXPECT_EQ(payload.bitsUsed, 64u + 32u + 96u);
  client->OnEntityNotification(0, payload);
  EXPECT_NEAR(client->LaunchTransform().position.y, 4.0f, 1e-2f);
  EXPECT_EQ(client->LaunchTransform().scale.y, 2.0f);
  Frame(*client, 0.01f);
  EXPECT_TRUE(client->IsFiring());

  FireworkDevice* other = Launcher("Fireworks", car);
  ASSERT_NE(other, nullptr);
  LogCapture log;
  BitStream shortPayload;
  shortPayload.WriteUInt32(7);
  other->OnEntityNotification(0, shortPayload);
  Transform bad = sent;
  bad.scale.x = std::nanf("");
  BitStream nan;
  FireworkDevice::WriteLaunch(nan, bad);
  other->OnEntityNotification(0, nan);
  BitStream fine;
  FireworkDevice::WriteLaunch(fine, sent);
  other->OnEntityNotification(3, fine);
  EXPECT_TRUE(log.Has(LOG_WARNING, "notification 0 dropped"));
  Frame(*other, 0.01f);
  EXPECT_FALSE(other->IsFiring());
}

TEST_F(DecorationsTest, DecorWorksThenCoolsDown) {
  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  ActiveDecor* d = Part<ActiveDecor>("Decor", car, &AsActiveDecor);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(WeaponGroupComponent::GetGroup(d), 5u);
  EXPECT_FLOAT_EQ(d->CooldownLength(), 0.1f);  // 0 is held at 0.1 s
  EXPECT_FLOAT_EQ(d->WorkTime(), 0.1f);
  EXPECT_TRUE(d->RequestActivation());
  EXPECT_TRUE(d->IsWorking());
  EXPECT_EQ(d->Glow(), 1.0f);
  const f32 left = d->RemainingWorkTime(g_FrameTimer.gameTime);
  d->OnActivated(0);  // a second activation while working changes nothing
  EXPECT_EQ(d->RemainingWorkTime(g_FrameTimer.gameTime), left);
  Frame(*d, 0.2f);
  EXPECT_FALSE(d->IsWorking());
  EXPECT_EQ(d->Glow(), 0.0f);
  EXPECT_NEAR(d->RemainingCooldown(g_FrameTimer.gameTime), 0.1f, 1e-4f);
  d->OnActivated(0);  // dropped while cooling down
  EXPECT_FALSE(d->IsWorking());
  g_FrameTimer.gameTime += 0.2;
  d->OnActivated(0);
  EXPECT_TRUE(d->IsWorking());
  // Shown in the car editor, the part cools down by its "editor_cooldown".
  d->m_inCarEditor = true;
  Frame(*d, 0.2f);
  EXPECT_FALSE(d->IsWorking());
  EXPECT_NEAR(d->RemainingCooldown(g_FrameTimer.gameTime), 5.0f, 1e-4f);
}

// Counters 0 and 1 show entry 0, 2 entry 1, 4 entry 0 again; a re-activation while working restarts.
TEST_F(DecorationsTest, CountingDecorShowsOneEffectPerCounter) {
  EXPECT_EQ(ActiveDecor::CountedEntry(0, 3), 0u);
  EXPECT_EQ(ActiveDecor::CountedEntry(1, 3), 0u);
  EXPECT_EQ(ActiveDecor::CountedEntry(2, 3), 1u);
  EXPECT_EQ(ActiveDecor::CountedEntry(4, 3), 0u);
  EXPECT_EQ(ActiveDecor::CountedEntry(0x80000000u, 3), (0x80000000u - 1u) % 3u);
  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  ActiveDecor* d = Part<ActiveDecor>("Counter", car, &AsActiveDecor);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(WeaponGroupComponent::GetGroup(d), 0u);
  d->OnActivated(2);
  ASSERT_TRUE(d->IsWorking());
  ASSERT_EQ(d->EffectEntries().Size(), 1u);
  EXPECT_EQ(d->EffectEntries()[0], 1u);
  EXPECT_FLOAT_EQ(d->WorkTime(), 4.0f);  // the entry's own work time
  EXPECT_EQ(d->ProjectMask(), 2u);
  d->OnActivated(3);
  ASSERT_EQ(d->EffectEntries().Size(), 1u);
  EXPECT_EQ(d->EffectEntries()[0], 2u);
  EXPECT_EQ(d->AlignSurfaceMask(), 4u);
  EXPECT_EQ(d->AlignCarMask(), 4u);
  EXPECT_FLOAT_EQ(d->WorkTime(), 2.0f);
}

// Without a view within 128 m a pass lays one effect a frame on the ground, the last one first.
TEST_F(DecorationsTest, FarProjectionPassTakesAFramePerEffect) {
  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  ActiveDecor* d = Part<ActiveDecor>("Ground", car, &AsActiveDecor);
  ASSERT_NE(d, nullptr);
  d->OnActivated(0);
  ASSERT_EQ(d->EffectEntries().Size(), 4u);
  EXPECT_EQ(d->ProjectMask(), 0xFu);
  const f32 partY = d->GetTransform().position.y;
  ASSERT_GT(partY, 1.0f);
  for (u32 frame = 0; frame < 4; ++frame) {
    Frame(*d, 0.01f);
    EXPECT_EQ(d->ProjectionsLeft(), 3 - static_cast<i32>(frame)) << frame;
    for (u32 i = 0; i < 4; ++i) {
      const EngineEntity* e = EntityIdTable::Get(d->EffectAt(i));
      ASSERT_NE(e, nullptr);
      const bool laid = i >= 3 - frame;
      EXPECT_NEAR(e->GetTransform().position.y, laid ? 0.0f : partY, 0.05f) << "frame " << frame << " effect " << i;
    }
  }
}

// A camera of the scene within 128 m lays every effect in the same frame, and again in the next.
TEST_F(DecorationsTest, NearCameraProjectsEveryEffectEachFrame) {
  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  ActiveDecor* d = Part<ActiveDecor>("Ground", car, &AsActiveDecor);
  ASSERT_NE(d, nullptr);
  Scene* scene = d->GetScene();
  ASSERT_NE(scene, nullptr);
  SceneView* view = scene->CreateView({});
  const Vec4 planes[6] = {{1, 0, 0, 10}, {-1, 0, 0, 10}, {0, 1, 0, 10}, {0, -1, 0, 10}, {0, 0, -1, 0}, {0, 0, 1, 100}};
  view->SetCamera(Vec3(0, 5, 20), planes, Aabb{Vec3(-10, -10, -100), Vec3(10, 10, 0)});
  scene->Update(0.0f, 1);
  view->MarkRendered(1);
  d->OnActivated(0);
  ASSERT_EQ(d->EffectEntries().Size(), 4u);
  for (u32 frame = 0; frame < 2; ++frame) {
    Frame(*d, 0.01f);
    EXPECT_EQ(d->ProjectionsLeft(), 0) << frame;
    for (u32 i = 0; i < 4; ++i) {
      const EngineEntity* e = EntityIdTable::Get(d->EffectAt(i));
      ASSERT_NE(e, nullptr);
      EXPECT_NEAR(e->GetTransform().position.y, 0.0f, 0.05f) << "frame " << frame << " effect " << i;
    }
  }
  view->ReleaseNow();
}

// The work effects' strength follows the car's speed: none at rest, full from 50 m/s.
TEST_F(DecorationsTest, EffectStrengthFollowsTheSpeed) {
  // Loaded effects, kept until the world has gone.
  m_particles = std::make_unique<particletest::FakeParticles>();
  for (const char* fx : {"fx_a", "fx_b", "fx_c", "fx_d"}) m_particles->Add(fx, true, 1, 1.0f, PARTICLE_EFFECT_LOOPED);
  Car* car = MakeCar(Vec3(0, 1, 0), false, true);
  ActiveDecor* d = Part<ActiveDecor>("Ground", car, &AsActiveDecor);
  ASSERT_NE(d, nullptr);
  d->OnActivated(0);
  ASSERT_EQ(d->EffectEntries().Size(), 4u);
  struct Case {
    f32 speed, strength;
  } cases[] = {{0.0f, 0.0f}, {30.0f, 0.6f}, {100.0f, 1.0f}};
  for (const Case& c : cases) {
    car->SetLinearVelocity(Vec3(0, 0, c.speed));
    Frame(*d, 0.0001f);
    for (u32 i = 0; i < 4; ++i) {
      const EffectEntity* e = EffectEntity::FromHandle(d->EffectAt(i));
      ASSERT_NE(e, nullptr);
      EXPECT_NEAR(e->GetFirstUserParam(), c.strength, 1e-3f) << c.speed << " effect " << i;
    }
  }
}

// The car's activation reaches both classes; the decoration counts the frame's uses.
TEST_F(DecorationsTest, CarActivationReachesDecorations) {
  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  ActiveDecor* d = Part<ActiveDecor>("Counter", car, &AsActiveDecor);
  FireworkDevice* f = Launcher("Fireworks", car);
  ASSERT_TRUE(d && f);
  CarPartActivation* activation = CarPartActivation::Get();
  ASSERT_NE(activation, nullptr);
  EXPECT_EQ(activation->ClassOf(*d), CarPartClass::ActiveDecor);
  EXPECT_EQ(activation->ClassOf(*f), CarPartClass::FireworkDevice);
  car->AddActivationEvent(0);
  car->AddActivationEvent(0);
  car->ProcessActivationEvents();
  EXPECT_EQ(d->Counter(), 2u);
  EXPECT_TRUE(d->IsWorking());
  Frame(*f, 0.01f);
  EXPECT_TRUE(f->IsFiring());
}

// A group command reaches the decorations of the group through the car's part activation: the
// activated decoration counts the use and works, the launcher fires; the battle's tally counts both
// as carried and as acted.
TEST_F(DecorationsTest, AGroupCommandSetsOffTheDecorationsAndTheTallyCountsThem) {
  using CarPartsTally::Kind;
  CarPartsTally::Reset();
  Car* car = MakeCar(Vec3(0, 1, 0));
  ActiveDecor* d = Part<ActiveDecor>("Counter", car, &AsActiveDecor);
  FireworkDevice* f = Launcher("Fireworks", car);
  FireworkDevice* dud = Part<FireworkDevice>("Dud", car, &AsFireworkDevice);
  ASSERT_TRUE(d && f && dud);
  EXPECT_EQ(CarPartsTally::Of(Kind::ActiveDecor).carried, 1u);
  EXPECT_EQ(CarPartsTally::Of(Kind::Fireworks).carried, 1u);  // the dud never fires: not carried
  WeaponGroupComponentType::GetOrAdd(d)->SetGroup(3);
  WeaponGroupComponentType::GetOrAdd(f)->SetGroup(3);
  car->FireGroupParts(3, false);
  EXPECT_EQ(d->Counter(), 1u);
  EXPECT_TRUE(d->IsWorking());
  Frame(*f, 0.01f);
  EXPECT_TRUE(f->IsFiring());
  EXPECT_EQ(CarPartsTally::Of(Kind::ActiveDecor).acted, 1u);
  EXPECT_EQ(CarPartsTally::Of(Kind::Fireworks).acted, 1u);
  CarPartsTally::Reset();
}

// The presentation pose forces the lights of the car's parts on, whatever the car's headlight switch;
// leaving the pose lets them follow the switch again.
TEST_F(DecorationsTest, ThePresentationPoseForcesThePartsLightsOn) {
  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  CarPart* lamp = Part<CarPart>("Lamp", car, &AsCarPart);
  ASSERT_NE(lamp, nullptr);
  const PartsEffectsLogicComponent* lights = PartsEffectsLogicComponentType::Get(lamp);
  ASSERT_NE(lights, nullptr);
  car->m_headlightsOn = false;
  ASSERT_FALSE(lights->AreLightsOn());
  car->SetPresentationMode(true);
  EXPECT_TRUE(lights->AreLightsOn());
  car->SetPresentationMode(false);
  EXPECT_FALSE(lights->AreLightsOn());
  car->m_headlightsOn = true;
  EXPECT_TRUE(lights->AreLightsOn());
}

// The server's activation reaches the client copy through the named-call dispatcher with the counter;
// an id that names no decoration is dropped.
TEST_F(DecorationsTest, CountOnActivatedReachesTheClientCopy) {
  Car* car = MakeCar(Vec3(0, 1, 0), false, false);
  ActiveDecor* server = Part<ActiveDecor>("Counter", car, &AsActiveDecor);
  ActiveDecor* client = Part<ActiveDecor>("Counter", car, &AsActiveDecor);
  ASSERT_TRUE(server && client);
  client->m_stateFlags |= ENTITY_REPLICA;
  Number(client, 912);
  GameRpcManager::BuildIndexes();
  server->AddUses(2);
  ASSERT_TRUE(server->RequestActivation());
  EXPECT_EQ(server->EffectEntries()[0], 1u);
  BitStream m;
  ActiveDecor::WriteCountOnActivated(m, 912, server->Counter());
  EXPECT_EQ(m.bitsUsed, 8u + 32u + 32u + 32u);
  m.readOffset = 8;
  EXPECT_TRUE(GameRpcManager::ClientReceive(m));
  EXPECT_EQ(client->Counter(), 2u);
  ASSERT_TRUE(client->IsWorking());
  EXPECT_EQ(client->EffectEntries()[0], 1u);
  LogCapture log;
  BitStream stray;
  ActiveDecor::WriteCountOnActivated(stray, 913, 1);
  stray.readOffset = 8;
  EXPECT_FALSE(GameRpcManager::ClientReceive(stray));
}

}  // namespace
}  // namespace Game_CarParts_Decorations_Decorations_test
