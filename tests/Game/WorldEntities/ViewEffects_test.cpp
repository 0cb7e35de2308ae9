// The view's effects: HUD colours into the view settings, the car's screen effects in their slots with
// their strengths, the remap texture and storm effect of sudden-death areas, the environment mutator,
// and the ERROR for a screen effect that does not loop.
#include "Game/WorldEntities/ViewEffects.h"

#include <gtest/gtest.h>

#include "Core/Console/CVar.h"
#include "Core/Utils/Misc/TestLog.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Renderer/FakeParticles.h"
#include "Engine/Renderer/FakeTextures.h"
#include "Engine/Renderer/MainView.h"
#include "Engine/Renderer/ParticleEffectContainer.h"
#include "Engine/Renderer/Scene.h"
#include "Game/Entity/DamageFixture.h"
#include "Game/Entity/GameModuleConsole.h"
#include "Game/WorldEntities/WarningVolume.h"
#include "VolumeFixtures.h"

namespace Game_WorldEntities_ViewEffects_test {
namespace {

class ViewCar : public BaseEntity {
 public:
  static ClassDescriptor s_class;
};
DURN_RTTI_CLASS_NAMED(ViewCar, BaseEntity, "Car");

CarViewState g_car;
bool g_hangar = false;
i32 g_mode = 0;
EngineEntity* g_player = nullptr;
RoundSuddenDeathAreaView g_round;
u32 g_rounds = 0;
u32 g_applied = 0;
int g_fadeOuts = 0;
bool g_acceptMutator = true;

SuddenDeathAreaView g_plane;
u32 g_planes = 0;
EffectZonesAt g_zones;
u32 g_ambient = 0;
const int g_camera = 0;

u32 Id(const char* name) { return NameTable::Intern(StringView(name)); }

class EditorSystem : public EntityWorldSystem {
 public:
  static ClassDescriptor s_class;
  EditorSystem() { SetClass(&s_class); }
  void Update(const WorldSystemContext&) override {}
};
DURN_RTTI_CLASS_NAMED(EditorSystem, EntityWorldSystem, "GameplayCarEditorSystem");

// The warning volumes' system, then the car editor's.
class EditorWorldSetup : public volumetest::WarningWorldSetup {
 public:
  void CreateSystems(EntityWorld& world, IAllocator* allocator, Vector<EntityWorldSystem*>& systems) override {
    WarningWorldSetup::CreateSystems(world, allocator, systems);
    systems.PushBack(static_cast<EntityWorldSystem*>(EditorSystem::s_class.Create()));
  }
};

class ViewEffectsTest : public DamageFixture {
 protected:
  void SetUp() override {
    DamageFixture::SetUp();
    CVarRegistry::Init();
    Rtti::RegisterClass(&ViewCar::s_class);
    Rtti::RegisterClass(&EffectEntity::s_class);
    world.Shutdown();
    for (ClassDescriptor* cd : {&PathObject::s_class, &TriggerVolume::s_class}) Rtti::RegisterClass(cd);
    RegisterWarningVolumes();
    world.Init(&scene, &setup);
    EntityDefEntry fx;
    fx.nameId = Id("EffectEntity");
    fx.classRecord = &EffectEntity::s_class;
    defs.AddDefinitions(&fx, 1);
    EntityDefTable::Install(&defs);
    for (u32 row = 0; row < kCarScreenEffectRows; ++row)
      particles.Add(CarScreenEffectName(row), true, 1, 1.0f, PARTICLE_EFFECT_LOOPED);
    particles.Add("particles/storm", true, 1, 1.0f, PARTICLE_EFFECT_LOOPED);
    particles.Add("particles/one_shot", true, 1, 1.0f, 0);
    carDef.classRecord = &ViewCar::s_class;
    carDef.nameId = Id("view_car");
    g_car = CarViewState{};
    g_hangar = false;
    g_mode = 0;
    g_player = nullptr;
    g_rounds = 0;
    g_applied = 0;
    g_fadeOuts = 0;
    g_acceptMutator = true;
    g_planes = 0;
    g_zones = EffectZonesAt{};
    g_ambient = 0;
    ViewHooks() = ViewEffectsHooks{};
    ViewHooks().suddenDeathAreas = [](const EntityWorld*, const SuddenDeathAreaView** out) {
      *out = &g_plane;
      return g_planes;
    };
    ViewHooks().zonesAt = [](const EntityWorld*, const Vec3&, EffectZonesAt* out) { *out = g_zones; };
    ViewHooks().ambientEffect = [](const EntityWorld*) { return g_ambient; };
    ViewHooks().activeCamera = []() -> const void* { return &g_camera; };
    ViewHooks().carState = [](const EngineEntity*, CarViewState* out) {
      *out = g_car;
      return true;
    };
    ViewHooks().levelIsHangar = [] { return g_hangar; };
    ViewHooks().clientMode = [] { return g_mode; };
    ViewHooks().roundSuddenDeathAreas = [](const EntityWorld*, const RoundSuddenDeathAreaView** out) {
      *out = &g_round;
      return g_rounds;
    };
    ViewHooks().applyMutator = [](EntityWorld*, u32 m) {
      g_applied = m;
      return g_acceptMutator;
    };
    ViewHooks().fadeOutMutator = [](EntityWorld*) { ++g_fadeOuts; };
    Gameplay().localPlayerSlot = [] { return 0; };
    Gameplay().playerEntity = [](i32) { return g_player; };
  }
  void TearDown() override {
    effects.Reset();
    ViewHooks() = ViewEffectsHooks{};
    world.Shutdown();
    scene.ParticleEffects().RunRemovals();
    EntityDefTable::Install(nullptr);
    for (CVar* v : {&cl_hudColorAlly, &cl_hudColorEnemy, &cl_hudColorCarEditorGreen, &cl_hudColorCarEditorOrange})
      v->ResetToDefault();
    DamageFixture::TearDown();
  }
  void MakeCar() {
    g_player = world.Container().CreateEntity(&carDef, ViewCar::s_class, Guid(), carDef.nameId, 3, nullptr,
                                              Transform::Identity(), 0, nullptr, false);
    ASSERT_NE(g_player, nullptr);
  }
  EffectEntity* Slot(u32 slot) { return EffectEntity::FromHandle(effects.ScreenSlot(slot)); }
  u32 SlotEffect(u32 slot) {
    EffectEntity* fx = Slot(slot);
    return fx ? fx->RequestedEffect() : 0;
  }
  f32 SlotStrength(u32 slot) { return Slot(slot)->GetFirstUserParam(); }
  void Frame(const Vec3& at = Vec3(0, 0, 0)) {
    Transform camera = Transform::Identity();
    camera.position = at;
    effects.Update(world, camera, 0.1f);
  }

  volumetest::WarningWorldSetup setup;
  Scene scene{StringView("view"), {}};
  EntityDefTable defs;
  particletest::FakeParticles particles;
  texturetest::FakeTextures textures;
  EntityDef carDef;
  ViewEffects effects;
};

// The second colour is the car editor's green only in a hangar outside client mode 3; the others are
// fixed, and setting the same view again writes nothing.
TEST_F(ViewEffectsTest, HudColoursFollowTheLevelAndTheClientMode) {
  cl_hudColorAlly.SetString("1 2 3 4");
  cl_hudColorCarEditorGreen.SetString("5 6 7 8");
  const u32 ally = cl_hudColorAlly.Color(), green = cl_hudColorCarEditorGreen.Color();
  struct Case {
    bool hangar;
    i32 mode;
    u32 second;
  } cases[] = {{false, 0, ally}, {true, 0, green}, {true, 3, ally}, {false, 3, ally}};
  for (const Case& c : cases) {
    g_hangar = c.hangar;
    g_mode = c.mode;
    ViewRenderSettings view;
    effects.SetView(&view);
    EXPECT_EQ(view.hudColors[0], 0xFFFFFFFFu);
    EXPECT_EQ(view.hudColors[1], c.second) << c.hangar << " " << c.mode;
    EXPECT_EQ(view.hudColors[2], cl_hudColorEnemy.Color());
    EXPECT_EQ(view.hudColors[3], cl_hudColorCarEditorOrange.Color());
    view.hudColors[2] = 0;
    effects.SetView(&view);
    EXPECT_EQ(view.hudColors[2], 0u) << "the same view is not written again";
    effects.SetView(nullptr);
  }
}

// Acid, then heat: heat shows; when heat ends acid shows again, still first in the list. Frost alone
// gives its level as strength (at most 1); a row of the effect's own look leaves the parameter alone.
TEST_F(ViewEffectsTest, TheLatestCarEffectShowsWithItsStrength) {
  MakeCar();
  g_car.screen.statusWord = 1;  // acid
  Frame();
  EXPECT_EQ(SlotEffect(2), Id(CarScreenEffectName(kScreenAcid)));
  EXPECT_EQ(SlotStrength(2), 1.0f) << "strength -1 leaves the effect's own value";
  g_car.screen.statusWord = 1 | 4;
  g_car.screen.calcination = 0.5f;
  Frame();
  EXPECT_EQ(SlotEffect(2), Id(CarScreenEffectName(kScreenHeat)));
  g_car.screen.statusWord = 1;
  Frame();
  EXPECT_EQ(SlotEffect(2), Id(CarScreenEffectName(kScreenAcid)));
  ASSERT_EQ(effects.CarEffects().Active().Size(), 1u);

  g_car.screen.statusWord = 0;
  for (f32 frost : {0.4f, 3.0f}) {
    g_car.screen.frost = frost;
    Frame();
    EXPECT_EQ(SlotEffect(2), Id(CarScreenEffectName(kScreenFrost)));
    EXPECT_EQ(SlotStrength(2), frost > 1.0f ? 1.0f : frost);
  }
  g_car.screen.frost = 0.0f;
  Frame();
  EXPECT_EQ(Slot(2), nullptr) << "nothing active: the slot empties";
}

// A forced row shows at strength 1 even without a car; the car's own effect takes slot 1, else the
// level's timed effect while it lasts.
TEST_F(ViewEffectsTest, ForcedRowsAndTheOwnEffectSlot) {
  effects.SetForceMask(1u << kScreenFrost);
  Frame();
  EXPECT_EQ(SlotEffect(2), Id(CarScreenEffectName(kScreenFrost)));
  EXPECT_EQ(SlotStrength(2), 1.0f);
  EXPECT_EQ(Slot(1), nullptr);

  effects.SetTimedScreenEffect(Id("particles/storm"), g_FrameTimer.gameTime + 5.0);
  Frame();
  EXPECT_EQ(SlotEffect(1), Id("particles/storm"));
  MakeCar();
  g_car.ownScreenEffect = Id(CarScreenEffectName(kScreenElectro));
  g_car.ownScreenEffectStrength = 0.25f;
  Frame();
  EXPECT_EQ(SlotEffect(1), g_car.ownScreenEffect);
  EXPECT_EQ(SlotStrength(1), 0.25f);
  g_car.ownScreenEffect = 0;
  g_FrameTimer.gameTime += 6.0;
  Frame();
  EXPECT_EQ(Slot(1), nullptr) << "the timed effect has run out";
}

// Inside a round sudden-death area exactly the remap distance from its edge nothing shows; at the edge
// the strength is 0.5; outside, the storm effect is the zone effect and the area's mutator applies
// within its offset. A refused mutator fades the environment's out.
TEST_F(ViewEffectsTest, RoundSuddenDeathAreasRemapAndStorm) {
  g_round.centre = Vec3(0, 0, 0);
  g_round.radius = 100.0f;
  g_round.modeBits = 1;
  g_round.remapTexture = Id("textures/remap_red");
  g_round.remapDistance = 20.0f;
  g_round.stormEffect = Id("particles/storm");
  g_round.envMutator = Id("storm_env");
  g_round.envMutatorOffset = -5.0f;
  g_rounds = 1;

  Frame(Vec3(80, 0, 0));
  EXPECT_EQ(effects.RemapTextureName(), 0u);
  EXPECT_EQ(effects.RemapTexture(), nullptr);
  Frame(Vec3(0, 0, 100));
  EXPECT_EQ(effects.RemapTextureName(), g_round.remapTexture);
  EXPECT_FLOAT_EQ(effects.RemapStrength(), 0.5f);
  EXPECT_EQ(textures[g_round.remapTexture].refs, 1);
  EXPECT_EQ(EffectEntity::FromHandle(effects.ZoneEffect()), nullptr) << "no storm on the edge";
  EXPECT_EQ(effects.EnvironmentMutator(), 0u);

  Frame(Vec3(110, 0, 0));
  EffectEntity* storm = EffectEntity::FromHandle(effects.ZoneEffect());
  ASSERT_NE(storm, nullptr);
  EXPECT_EQ(storm->RequestedEffect(), g_round.stormEffect);
  EXPECT_EQ(storm->GetTransform().position.x, 110.0f);
  EXPECT_EQ(effects.EnvironmentMutator(), g_round.envMutator);
  EXPECT_FLOAT_EQ(effects.RemapStrength(), 0.75f);
  Frame(Vec3(120, 0, 0));
  EXPECT_EQ(EffectEntity::FromHandle(effects.ZoneEffect()), storm) << "the same storm is kept";

  Frame(Vec3(0, 0, 0));
  EXPECT_EQ(EffectEntity::FromHandle(effects.ZoneEffect()), nullptr);
  EXPECT_EQ(effects.EnvironmentMutator(), 0u);
  EXPECT_EQ(g_fadeOuts, 1);
  EXPECT_EQ(effects.RemapTexture(), nullptr);
  Frame(Vec3(0, 0, 0));
  EXPECT_EQ(textures[g_round.remapTexture].refs, 0) << "released by the next frame";
  EXPECT_EQ(g_fadeOuts, 1);

  g_acceptMutator = false;
  Frame(Vec3(110, 0, 0));
  EXPECT_EQ(g_applied, g_round.envMutator);
  EXPECT_EQ(effects.EnvironmentMutator(), 0u);
  EXPECT_EQ(g_fadeOuts, 2);
}

// A plane area: the first whose remap distance exceeds the camera's distance along its axis gives the
// remap strength; behind the plane its mutator and storm apply. The local car's warning volume lays its
// own texture over it at full strength.
TEST_F(ViewEffectsTest, PlaneAreasAndWarningVolumesRemapTheView) {
  g_plane.position = Vec3(0, 0, 0);
  g_plane.rotation = Quat::Identity();  // axis (0, 0, -1): the distance is -z
  g_plane.modeBits = 2;
  g_plane.remapTexture = Id("textures/remap_plane");
  g_plane.remapDistance = 10.0f;
  g_plane.stormEffect = Id("particles/storm");
  g_plane.envMutator = Id("plane_env");
  g_planes = 1;
  struct Case {
    f32 z;
    f32 strength;  // 0: no texture
    bool storm;
  } cases[] = {
      {-20.0f, 0.0f, false}, {-10.0f, 0.0f, false}, {-5.0f, 0.25f, false}, {0.0f, 0.5f, false}, {10.0f, 1.0f, true}};
  for (const Case& c : cases) {
    Frame(Vec3(0, 0, c.z));
    EXPECT_FLOAT_EQ(effects.RemapStrength(), c.strength) << c.z;
    EXPECT_EQ(effects.RemapTextureName(), c.strength > 0.0f ? g_plane.remapTexture : 0u) << c.z;
    EXPECT_EQ(EffectEntity::FromHandle(effects.ZoneEffect()) != nullptr, c.storm) << c.z;
    EXPECT_EQ(effects.EnvironmentMutator(), c.storm ? g_plane.envMutator : 0u) << c.z;
  }
  ViewHooks().entityModeMask = [] { return 1u; };
  Frame(Vec3(0, 0, 10));
  EXPECT_EQ(effects.RemapTextureName(), 0u) << "an area of other modes is passed over";
  ViewHooks().entityModeMask = nullptr;

  WarningVolumeSystem* warnings = WarningVolumeSystem::Of(&world);
  ASSERT_NE(warnings, nullptr);
  EntityDef volumeDef;
  volumeDef.classRecord = &WarningVolume::s_class;
  volumeDef.nameId = Id("view_warning");
  std::vector<std::unique_ptr<XmlDocument>> docs;
  const XmlNode node = volumetest::PathElement(docs, volumetest::Square(10.0f));
  auto* volume = static_cast<WarningVolume*>(world.Container().CreateEntity(&volumeDef, WarningVolume::s_class, Guid(),
                                                                            volumeDef.nameId, 3, &node,
                                                                            Transform::Identity(), 0, nullptr, false));
  ASSERT_NE(volume, nullptr);
  volume->m_remapTexture = Id("textures/remap_warning");
  MakeCar();
  EngineFlags::SetBattleClient(false);
  warnings->AddWarning(g_player, volume, 10.0f);
  Frame(Vec3(0, 0, -5));
  EXPECT_EQ(effects.RemapTextureName(), volume->m_remapTexture);
  EXPECT_EQ(effects.RemapStrength(), 1.0f);
}

// The ambient effect follows the camera, bound to it, until the zone there turns it off.
TEST_F(ViewEffectsTest, TheAmbientEffectFollowsTheCamera) {
  g_ambient = Id("particles/storm");
  Frame(Vec3(3, 4, 5));
  EffectEntity* ambient = EffectEntity::FromHandle(effects.AmbientEffect());
  ASSERT_NE(ambient, nullptr);
  EXPECT_EQ(ambient->GetTransform().position.y, 4.0f);
  EXPECT_EQ(scene.ParticleEffects().Item(ambient->m_sceneItem).camera, &g_camera);
  Frame(Vec3(6, 7, 8));
  EXPECT_EQ(EffectEntity::FromHandle(effects.AmbientEffect()), ambient);
  EXPECT_EQ(ambient->GetTransform().position.y, 7.0f);
  g_zones.turnOffGlobalEffect = true;
  Frame();
  EXPECT_EQ(EffectEntity::FromHandle(effects.AmbientEffect()), nullptr);
}

// The car's remap texture shows at full strength; the environment pass giving it up each frame does not
// load it anew, and it is released once the car no longer names it.
TEST_F(ViewEffectsTest, TheCarsRemapTextureStaysLoadedAcrossFrames) {
  struct CountingTextures : texturetest::FakeTextures {
    RenderTexture* Request(u32 name) override {
      ++requests;
      return FakeTextures::Request(name);
    }
    int requests = 0;
  } counting;
  MakeCar();
  g_car.remapTexture = Id("textures/remap_car");
  for (int frame = 0; frame < 3; ++frame) {
    Frame();
    EXPECT_EQ(effects.RemapTextureName(), g_car.remapTexture);
    EXPECT_EQ(effects.RemapStrength(), 1.0f);
    EXPECT_EQ(counting[g_car.remapTexture].refs, 1);
  }
  EXPECT_EQ(counting.requests, 1);
  g_car.remapTexture = 0;
  Frame();
  Frame();
  EXPECT_EQ(effects.RemapTextureName(), 0u);
  EXPECT_EQ(counting[Id("textures/remap_car")].refs, 0);
}

// The car editor's system is found among the world's systems by its class; a world without one has none.
TEST_F(ViewEffectsTest, TheCarEditorSystemOfAWorld) {
  EXPECT_EQ(ViewEffects::GetCarEditorSystem(&world), nullptr) << "class not registered";
  Rtti::RegisterClass(&EditorSystem::s_class);
  EXPECT_EQ(ViewEffects::GetCarEditorSystem(&world), nullptr) << "no such system";
  EXPECT_EQ(ViewEffects::GetCarEditorSystem(nullptr), nullptr);
  EditorWorldSetup editor;
  world.Shutdown();
  world.Init(&scene, &editor);
  EntityWorldSystem* found = ViewEffects::GetCarEditorSystem(&world);
  ASSERT_NE(found, nullptr);
  EXPECT_TRUE(found->IsA(EditorSystem::s_class));
  world.Shutdown();
}

// A screen effect that does not loop is an ERROR and is shown all the same; a stale handle is
// released to -1.
TEST_F(ViewEffectsTest, OneShotScreenEffectsAreReportedAndShown) {
  TestLog log;
  effects.SetScreenEffect(world, Transform::Identity(), 0, Id("particles/one_shot"), 2.0f);
  EXPECT_TRUE(log.Has(LOG_ERROR, "Screen effect 'particles/one_shot' is not looped."));
  ASSERT_NE(Slot(0), nullptr);
  EXPECT_EQ(SlotStrength(0), 1.0f) << "clamped";
  const ParticleEffectItem& item = scene.ParticleEffects().Item(Slot(0)->m_sceneItem);
  EXPECT_EQ(item.params[0], 1.0f);
  u32 handle = effects.ScreenSlot(0);
  Slot(0)->Remove();
  world.Container().SweepPendingDeletes();
  ViewEffects::ReleaseEffectHandle(handle);
  EXPECT_EQ(handle, ViewEffects::kNoEffect);
  effects.SetScreenEffect(world, Transform::Identity(), 0, 0, -1.0f);
  EXPECT_EQ(effects.ScreenSlot(0), ViewEffects::kNoEffect);
}

// The preload keeps the five effects and applies the global view's settings; it runs once.
TEST_F(ViewEffectsTest, PreloadHoldsTheFiveEffects) {
  static std::vector<u32> held;
  held.clear();
  ViewHooks().holdAsset = [](u32 id) { held.push_back(id); };
  ViewRenderSettings view;
  view.hudColors[2] = 0;
  GlobalViewEffects().SetView(&view);
  view.hudColors[2] = 0;
  ViewEffects::ResetPreload();
  ViewEffects::PreloadCarScreenEffects();
  ASSERT_EQ(held.size(), static_cast<size_t>(kCarScreenEffectRows));
  EXPECT_EQ(held[kScreenFrost], Id("particles/gameplay/frost_screen_effect"));
  EXPECT_EQ(view.hudColors[2], cl_hudColorEnemy.Color());
  EXPECT_DEATH(ViewEffects::PreloadCarScreenEffects(), "");
  GlobalViewEffects().SetView(nullptr);
  ViewEffects::ResetPreload();
}

}  // namespace
}  // namespace Game_WorldEntities_ViewEffects_test
