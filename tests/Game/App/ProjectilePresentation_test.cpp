// What the running game's presentation asks of the level: whether a blast is under water, what a blast
// decal's ray meets (passing the entity it is told to), how deep a stuck projectile's copy sits, where a
// hit's pad feedback goes and which damage rumble a surface names.
#include "Game/App/ProjectilePresentation.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>

#include "../Entity/PhysicsWorldFixture.h"
#include "Core/Base/StringView.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptSystem.h"
#include "Engine/Entity/EntitySceneSupport.h"
#include "Game/Projectile/ProjectileComponents.h"
#include "Game/Control/CombinedSounds.h"
#include "Core/Utils/Misc/TestLog.h"
#include "Game/Entity/BlowEffectMessage.h"
#include "Game/Entity/GameMaterials.h"
#include "Game/Entity/MaterialEffects.h"
#include "Game/Entity/RumbleSystem.h"
#include "Core/Math/Matrix4.h"
#include "Engine/Physics/RayQueries.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Game/Network/GameMessages.h"
#include "Game/Projectile/HitEvent.h"

namespace Game_App_ProjectilePresentation_test {
namespace {

class PresentationLevel : public PhysicsWorldFixture {
 protected:
  // A static 2 m box of the collision group, owned by `owner` (may be null).
  RigidObject* Block(EngineEntity* owner, const Vec3& at, u32 group) {
    const ShapeDesc d = Box(Vec3(1, 1, 1));
    RigidObject* o =
        Physics::CreateRigidObjectFromDescs(physics, Pose{at, Quat::Identity()}, Vec3::One(), &d, 1, group, 1, 0.0f, 0.0f, 0.0f);
    EXPECT_NE(o, nullptr);
    if (!o) return nullptr;
    o->owner = owner;
    bodies.push_back(o);
    return o;
  }
};

TEST_F(PresentationLevel, OnlyAWaterBodyOfTheLayerMakesABlastWet) {
  Block(nullptr, Vec3(0, 0, 0), 15);
  Block(nullptr, Vec3(10, 0, 0), 1);
  const struct {
    Vec3 at;
    u32 layer;
    bool wet;
  } cases[] = {
      {Vec3(0, 0.5f, 0), 1, true},     // inside the water
      {Vec3(0, 1.05f, 0), 1, true},    // the probe's 0.1 m reaches the surface
      {Vec3(0, 1.2f, 0), 1, false},    // above it
      {Vec3(0, 0.5f, 0), 2, false},    // another layer's blast
      {Vec3(10, 0.5f, 0), 1, false},   // solid ground is not water
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.at.x << " " << c.at.y << " layer " << c.layer);
    EXPECT_EQ(TouchesWater(physics, c.layer, c.at), c.wet);
  }
  EXPECT_FALSE(TouchesWater(nullptr, 1, Vec3(0, 0.5f, 0)));
}

TEST_F(PresentationLevel, ADecalRayPassesTheIgnoredEntityAndTellsStaticGeometry) {
  EngineEntity* nearCrate = Entity("near", Vec3(0, 0, -5));
  Block(nearCrate, Vec3(0, 0, -5), 1);
  Block(nullptr, Vec3(0, 0, -10), 2);  // level geometry: no owner
  PhysicsQueryWorld queries;
  queries.physicsWorld = physics;
  const Vec3 from(0, 0, 0), to(0, 0, -20);

  const PresentationTraceHit first = TracePresentationLine(queries, 1, from, to, nullptr);
  ASSERT_TRUE(first.hit);
  EXPECT_EQ(first.entity, nearCrate);
  EXPECT_FALSE(first.staticGeometry);
  EXPECT_NEAR(first.position.z, -4.0f, 1e-3f);
  EXPECT_NEAR(first.normal.z, 1.0f, 1e-3f);

  const PresentationTraceHit past = TracePresentationLine(queries, 1, from, to, nearCrate);
  ASSERT_TRUE(past.hit);
  EXPECT_TRUE(past.hasShape);
  EXPECT_TRUE(past.staticGeometry);
  EXPECT_NEAR(past.position.z, -9.0f, 1e-3f);

  EXPECT_FALSE(TracePresentationLine(queries, 1, from, Vec3(0, 0, -3), nullptr).hit) << "short of the crate";
}

TEST(StuckVisualPlacement, TheTipGoesFortyPercentOfTheDepthIntoTheSurface) {
  const Vec3 hit(3, 1, 2);
  const Vec3 along[] = {Vec3(1, 0, 0), Vec3(0, 0, -1), Vec3(0, -1, 0)};
  for (const Vec3& d : along)
    for (f32 scale : {1.0f, 2.0f}) {
      SCOPED_TRACE(testing::Message() << d.x << " " << d.y << " " << d.z << " scale " << scale);
      const Quat q = Quat::FromMatrix(Matrix4::FromDirection(d));
      // A model 2 deep whose tip is its local -z end.
      const Transform t = StuckVisualPlacement(Vec3(-0.5f, -0.5f, -2.0f), Vec3(0.5f, 0.5f, 0.0f), hit, q, scale);
      const Vec3 tip = t.TransformPoint(Vec3(0, 0, -2.0f));
      const Vec3 tail = t.TransformPoint(Vec3(0, 0, 0));
      const Vec3 wantTip = hit + d * (0.8f * scale);
      const Vec3 wantTail = hit - d * (1.2f * scale);
      EXPECT_NEAR((tip - wantTip).Length(), 0.0f, 1e-4f);
      EXPECT_NEAR((tail - wantTail).Length(), 0.0f, 1e-4f);
    }
}

// The installed presentation hands a hit's rumble and haptic request to the frame's rumble system, the
// request keeping what it was about.
TEST_F(PresentationLevel, AHitsRumbleAndHapticsReachTheFramesRumbleSystem) {
  const bool ownRumble = !RumbleSystem::Exists();
  if (ownRumble) RumbleSystem::Create();
  RumbleSystem& rumble = *RumbleSystem::Get();
  rumble.EndFrame();
  EngineEntity* car = Entity("car", Vec3(1, 2, 3));
  InstallProjectilePresentation();
  HitPresentationServices& s = HitPresentationServices::Get();
  s.Rumble(1, 0.6f);
  HapticRequest h;
  h.kind = 4;
  h.layer = 2;
  h.position = Vec3(1, 2, 3);
  h.strength = 0.5f;
  h.entity = car;
  h.soundName = NameTable::Intern(StringView("rumble_metal"));
  s.Haptic(h);
  h.entity = nullptr;
  s.Haptic(h);
  RemoveProjectilePresentation();

  ASSERT_EQ(rumble.EventCount(), 3u);
  EXPECT_EQ(rumble.EventAt(0).number, u32(RUMBLE_DAMAGE));
  EXPECT_FLOAT_EQ(rumble.EventAt(0).strength, 0.6f);
  EXPECT_EQ(rumble.EventAt(1).number, RumbleSystem::kFeedbackBase + 4);
  const RumbleSystem::Request& r = rumble.FeedbackAt(1);
  EXPECT_FLOAT_EQ(r.strength, 0.5f);
  EXPECT_EQ(r.entity, car->Handle());
  EXPECT_EQ(r.layer, 2u);
  EXPECT_EQ(r.name, h.soundName);
  EXPECT_FLOAT_EQ(r.position.y, 2.0f);
  EXPECT_EQ(rumble.FeedbackAt(2).entity, kNoEntityHandle);
  // Once removed, the services do nothing again.
  HitPresentationServices::Get().Rumble(1, 0.3f);
  EXPECT_EQ(rumble.EventCount(), 3u);
  rumble.EndFrame();
  if (ownRumble) RumbleSystem::Destroy();
}

// Each hit or blast message a client is told of is counted as it comes, one too short to present
// included; an install starts the count again and the handler goes with the presentation.
TEST_F(PresentationLevel, TheHitMessagesAClientIsToldOfAreCounted) {
  InstallProjectilePresentation();
  EXPECT_EQ(ProjectilePresentationFigures().hitMessages, 0u);
  for (int i = 0; i < 2; ++i) {
    BitStream cut;
    cut.WriteU8(HitEventMessage::kId);
    EXPECT_TRUE(GameMessages::CL_OnMsg(cut)) << i;
  }
  EXPECT_EQ(ProjectilePresentationFigures().hitMessages, 2u);
  EXPECT_EQ(ProjectilePresentationFigures().effects, 0u) << "nothing was read to present";
  RemoveProjectilePresentation();
  BitStream late;
  late.WriteU8(HitEventMessage::kId);
  GameMessages::CL_OnMsg(late);
  EXPECT_EQ(ProjectilePresentationFigures().hitMessages, 2u) << "no handler once removed";
  InstallProjectilePresentation();
  EXPECT_EQ(ProjectilePresentationFigures().hitMessages, 0u);
  RemoveProjectilePresentation();
}

// A replicated entity's blow effect the server sends is played and counted on the client as it comes
// (one too short to read is dropped with its message); the handler goes with the presentation.
TEST_F(PresentationLevel, TheBlowEffectsAClientIsSentArePlayedAndCounted) {
  TestLog log;
  InstallProjectilePresentation();
  BitStream cut;
  cut.WriteU8(BlowEffects::kMessageId);
  EXPECT_TRUE(GameMessages::CL_OnMsg(cut));
  EXPECT_EQ(ProjectilePresentationFigures().blowMessages, 1u);
  EXPECT_TRUE(log.Has(LOG_ERROR, "BlowEffects::OnMessage: message 167 ends early"));
  RemoveProjectilePresentation();
  BitStream late;
  late.WriteU8(BlowEffects::kMessageId);
  GameMessages::CL_OnMsg(late);
  EXPECT_EQ(ProjectilePresentationFigures().blowMessages, 1u) << "no handler once removed";
}

// A blast's bang handed to the combined sounds plays once; the same bang of a blast close to it (for its
// distance from the listener) is its twin and is held back, one far from it plays. Without the list
// nothing plays and nothing is counted.
TEST_F(PresentationLevel, ATwinOfACombinedBlastSoundNearOnePlayedIsHeldBackAndCounted) {
  InstallProjectilePresentation();
  HitPresentationServices& s = HitPresentationServices::Get();
  const u32 bang = NameTable::Intern(StringView("event:/blast/test_bang"));
  s.CombineBlastSound(bang, Vec3(100, 0, 0));
  EXPECT_EQ(ProjectilePresentationFigures().combinedBlasts, 0u) << "no list yet";
  EXPECT_EQ(ProjectilePresentationFigures().combinedTwins, 0u);
  const bool ownList = !CombinedSoundList::Exists();
  if (ownList) CombinedSoundList::Create();
  CombinedSoundList::Get()->Clear();
  s.CombineBlastSound(bang, Vec3(100, 0, 0));
  s.CombineBlastSound(bang, Vec3(100.5f, 0, 0));
  s.CombineBlastSound(bang, Vec3(-100, 0, 0));
  s.CombineBlastSound(NameTable::Intern(StringView("event:/blast/other_bang")), Vec3(100, 0, 0));
  EXPECT_EQ(ProjectilePresentationFigures().combinedBlasts, 3u);
  EXPECT_EQ(ProjectilePresentationFigures().combinedTwins, 1u);
  EXPECT_EQ(CombinedSoundList::Get()->Count(), 3u);
  RemoveProjectilePresentation();
  if (ownList) CombinedSoundList::Destroy();
}

// A surface's impact that names a sound plays it through the presentation: to the combined sounds when
// the impact says so (a twin of it close by then held back), else as a cue of its own; every one counted.
TEST_F(PresentationLevel, AnImpactsSoundIsCountedAndCombinedWhenItsMaterialSaysSo) {
  ASSERT_TRUE(ScriptSystem::Create());
  char dir[] = "/tmp/durn_impact_sound_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/main.lua";
  std::ofstream(path) << R"(Materials = { Default = {},
    gravel = { bullet = { sound = "event:/impact/gravel", combine_sounds = true } },
    glass = { bullet = { sound = "event:/impact/glass" } } })";
  {
    GameMaterialManager materials;
    materials.Load(StringView(path.c_str()));
    const i32 gravel = materials.FindByName(StringView("gravel")), glass = materials.FindByName(StringView("glass"));
    ASSERT_GE(gravel, 0);
    ASSERT_GE(glass, 0);
    const bool ownList = !CombinedSoundList::Exists();
    if (ownList) CombinedSoundList::Create();
    CombinedSoundList::Get()->Clear();
    InstallProjectilePresentation();
    MaterialHit hit;
    hit.world = &world;
    hit.position = Vec3(100, 0, 0);
    MaterialEffects::Play(materials, u32(gravel), hit, "bullet");
    MaterialEffects::Play(materials, u32(gravel), hit, "bullet");
    MaterialEffects::Play(materials, u32(glass), hit, "bullet");
    EXPECT_EQ(ProjectilePresentationFigures().materialSounds, 3u);
    ASSERT_EQ(CombinedSoundList::Get()->Count(), 1u) << "the twin is held back and the glass plays on its own";
    EXPECT_EQ(CombinedSoundList::Get()->At(0).name, NameTable::Intern(StringView("event:/impact/gravel")));
    RemoveProjectilePresentation();
    MaterialEffects::Play(materials, u32(gravel), hit, "bullet");
    EXPECT_EQ(ProjectilePresentationFigures().materialSounds, 3u) << "no sound player once removed";
    if (ownList) CombinedSoundList::Destroy();
  }
  ScriptSystem::Shutdown();
  std::remove(path.c_str());
  rmdir(dir);
}

TEST(MaterialRumbleSound, TheSurfacesImpactTableNamesIt) {
  ASSERT_TRUE(ScriptSystem::Create());
  char dir[] = "/tmp/durn_rumble_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/main.lua";
  std::ofstream(path) << R"(Materials = { Default = {},
    metal = { bullet = { rumble_sound = "rumble_metal" }, shell = { rumble_sound = "" }, blast = {} } })";
  {
    GameMaterialManager materials;
    materials.Load(StringView(path.c_str()));
    const i32 metal = materials.FindByName(StringView("metal"));
    ASSERT_GE(metal, 0);
    auto id = [](const char* n) { return NameTable::Intern(StringView(n)); };
    const struct {
      const char* what;
      const GameMaterialManager* table;
      i32 surface;
      u32 impact;
      u32 sound;
    } cases[] = {
        {"named", &materials, metal, id("bullet"), id("rumble_metal")},
        {"empty name", &materials, metal, id("shell"), 0},
        {"no rumble_sound", &materials, metal, id("blast"), 0},
        {"no sub-table", &materials, metal, id("laser"), 0},
        {"no impact type", &materials, metal, 0, 0},
        {"no surface", &materials, -1, id("bullet"), 0},
        {"surface past the table", &materials, i32(materials.Count()), id("bullet"), 0},
        {"no materials", nullptr, metal, id("bullet"), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(MaterialRumbleSound(c.table, c.surface, c.impact), c.sound) << c.what;
  }
  ScriptSystem::Shutdown();
  std::remove(path.c_str());
  rmdir(dir);
}

// A stuck copy lands glowing at full and cools to nothing over 5 s; without glow records in its world
// it is left as it is.
class StuckCopyGlow : public entitytest::SceneFixture {
 protected:
  void SetUp() override {
    GlowAnimComponentType::Register();
    SceneFixture::SetUp();
    models.Add("models/box", 1, 1);
  }
};

TEST_F(StuckCopyGlow, FullAtOnceThenFiveSecondsToCool) {
  entitytest::ModelEntity* copy = CreateModelEntity();
  copy->SetModel(entitytest::Name("models/box"), SkinRequest{}, false);
  ASSERT_TRUE(copy->HasMeshItem());
  ASSERT_TRUE(StartStuckGlow(*copy));
  GlowAnimComponent* glow = GlowAnimComponentType::Get(copy);
  ASSERT_NE(glow, nullptr);
  EXPECT_EQ(glow->value, 1.0f);
  EXPECT_FALSE(glow->rising);
  glow->Update(2.5f);
  EXPECT_NEAR(glow->value, 0.5f, 1e-5f);
  glow->Update(2.5f);
  EXPECT_EQ(glow->value, 0.0f);
}

}  // namespace
}  // namespace Game_App_ProjectilePresentation_test
