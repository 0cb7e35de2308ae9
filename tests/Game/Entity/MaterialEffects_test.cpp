// Hit effects of game materials: the hit frames, effects only in sight or near a camera, the perk
// variants, the random turn about the surface normal, binding to the hit entity, the sound and the
// decal handed to their owners, and the decal switch.
#include "Game/Entity/MaterialEffects.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "../../Engine/Renderer/FakeParticles.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Utils/Misc/TestLog.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Renderer/RenderModel.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Renderer/Scene.h"
#include "Game/Entity/GameMaterials.h"
#include "ScriptDefs.h"

namespace Game_Entity_MaterialEffects_test {
namespace {

// Plays the impact tables of game materials in a small scene and checks the effect entities,
// sounds and decals that come out. Effects are real entities in the test world, counted or
// inspected through it, while sounds and decals go to recording functions that fill two global
// lists. An effect needs a view in the scene, so most tests call AddView first; sound and decal do
// not. The players, the decal switch and the random generator are shared by the whole process, so
// the fixture sets them up or puts them back around each test.
CVar g_impactDecals("Game.ImpactDecals", "1", 0, 1);

// Keeps the cue as text, so that a test can compare it with a literal.
struct Heard {
  std::string cue;
  bool combine;
  EntityHandle entity;
};
std::vector<Heard> g_sounds;
std::vector<std::string> g_decals;  // the "name" of each decal table put

void RecordSound(const MaterialSound& s) { g_sounds.push_back({NameTable::GetText(s.cue), s.combine, s.entity}); }
bool RecordDecal(const MaterialDecal& d) {
  // Stays in place when the table has no name, so the recorded entry is then empty.
  const char* name = "";
  d.decal->GetString("name", name);
  g_decals.push_back(name);
  return true;
}

// The local y axis is the one the hit frames turn towards the normal, the reflected shot or the
// shot itself.
Vec3 Up(const Quat& q) { return q.Rotate(Vec3(0, 1, 0)); }

void ExpectNear(const Vec3& a, const Vec3& b, const char* what) {
  EXPECT_NEAR(a.x, b.x, 1e-4f) << what;
  EXPECT_NEAR(a.y, b.y, 1e-4f) << what;
  EXPECT_NEAR(a.z, b.z, 1e-4f) << what;
}

class MaterialFx : public ScriptEntityFixture {
 protected:
  void SetUp() override {
    ScriptEntityFixture::SetUp();
    CVarRegistry::Init();
    AddScriptDefs(L, defs, {}, nullptr);
    world.SetScene(&scene);
    // Only effects made known here can be played, so a new effect name in a test table needs a
    // line of its own.
    particles.Add("spark", true);
    particles.Add("dust", true);
    particles.Add("hole", true);
    particles.Add("gold", true);
    MaterialEffects::SetSoundPlayer(&RecordSound);
    MaterialEffects::SetDecalPlacer(&RecordDecal);
    g_sounds.clear();
    g_decals.clear();
    // A fixed seed makes the random turns the same in each run.
    SharedRandom::Seed(7);
  }
  void TearDown() override {
    // The world goes down first, while the scene it was given is still whole. After that the
    // pending particle removals are run and the views let go.
    world.Shutdown();
    scene.ParticleEffects().RunRemovals();
    for (SceneView* v : views) v->ReleaseNow();
    MaterialEffects::SetSoundPlayer(nullptr);
    MaterialEffects::SetDecalPlacer(nullptr);
    // One test switches decals off, and the variable outlives it.
    g_impactDecals.ResetToDefault();
    ScriptEntityFixture::TearDown();
  }
  // Materials from a script file holding `script`.
  static void Load(GameMaterialManager& materials, const char* script) {
    char dir[] = "/tmp/durn_hitfx_XXXXXX";
    // A failure here leaves only Load. The caller goes on with no materials.
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/main.lua";
    std::ofstream(path) << script;
    materials.Load(StringView(path.c_str(), static_cast<u32>(path.size())));
    std::remove(path.c_str());
    rmdir(dir);
  }
  // An active view whose camera sits at the origin and sees the box x, y in [-10, 10], z in [-100, 0].
  void AddView() {
    SceneView* v = scene.CreateView({});
    // Each plane is a normal and a distance, and a point is inside when the dot product plus the
    // distance is not negative. For {-1, 0, 0, 10} that is x <= 10: the point (20, 0, 0) gives -10
    // and is outside. The last two planes give z <= 0 and z >= -100.
    const Vec4 planes[6] = {{1, 0, 0, 10},  {-1, 0, 0, 10}, {0, 1, 0, 10},
                            {0, -1, 0, 10}, {0, 0, -1, 0},  {0, 0, 1, 100}};
    v->SetCamera(Vec3(0, 0, 0), planes, Aabb{Vec3(-10, -10, -100), Vec3(10, 10, 0)});
    scene.Update(0.0f, 1);
    // Given the same frame number as the scene update before it.
    v->MarkRendered(1);
    views.push_back(v);
  }
  // A shot straight down onto a floor. Entity, bone and perk keep their defaults, and the tests
  // set them where they matter.
  MaterialHit Hit(const Vec3& at) {
    MaterialHit h;
    h.world = &world;
    h.position = at;
    h.normal = Vec3(0, 1, 0);
    h.direction = Vec3(0, -1, 0);
    return h;
  }
  // Counts all entities in the world and not only effects, so the tests compare it before and
  // after a call.
  u32 Effects() { return world.Container().LiveCount(); }

  // Only the hit has a perk effect, and only the penetration leaves rand_rot out. One impact
  // played with this table in sight gives three effects, one sound and one decal.
  static constexpr const char* kImpact = R"({
    hit_effect = { effect = "spark", perk_effect = "gold", rand_rot = false },
    ricochet_effect = { effect = "dust", rand_rot = false },
    penetration_effect = { effect = "hole" },
    sound = "hit", perk_sound = "hit_perk", combine_sounds = true,
    decal = { name = "scorch" }, perk_decal = { name = "star" },
  })";

  Scene scene{StringView("test"), {}};
  particletest::FakeParticles particles;
  std::vector<SceneView*> views;
};

TEST(HitFrames, UpAxisFollowsNormalReflectionAndDirection) {
  // The vector (1, 2, -2) has length 3, so the factor makes it a unit vector.
  const Vec3 diag = Vec3(1, 2, -2) * (1.0f / 3.0f);
  // The reflected cases mirror the shot at the surface: (1, -1, 0) on a floor becomes (1, 1, 0),
  // then normalised. With no direction there is nothing to mirror, and the normal itself is the up
  // axis.
  const struct {
    const char* what;
    Quat q;
    Vec3 up;
  } cases[] = {
      {"floor normal", HitFrameFromNormal(Vec3(0, 1, 0)), Vec3(0, 1, 0)},
      {"normal along z", HitFrameFromNormal(Vec3(0, 0, -1)), Vec3(0, 0, -1)},
      {"slanted normal", HitFrameFromNormal(diag), diag},
      {"straight down onto a floor", HitFrameFromReflection(Vec3(0, 1, 0), Vec3(0, -1, 0)), Vec3(0, 1, 0)},
      {"glancing", HitFrameFromReflection(Vec3(0, 1, 0), Vec3(1, -1, 0)), Vec3(1, 1, 0).Normalized()},
      {"no direction", HitFrameFromReflection(Vec3(0, 0, 1), Vec3()), Vec3(0, 0, 1)},
      {"direction", HitFrameFromDirection(diag), diag},
      {"direction on a diagonal", HitFrameFromDirection(Vec3(1, 1, 1).Normalized()), Vec3(1, 1, 1).Normalized()},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(c.q.Normalized().x, c.q.x, 1e-4f) << c.what << ": a unit rotation";
    ExpectNear(Up(c.q), c.up, c.what);
    // The side axis has to stay at right angles to the up axis in each case.
    EXPECT_NEAR(Dot(c.q.Rotate(Vec3(1, 0, 0)), c.up), 0.0f, 1e-4f) << c.what;
  }
  // A normal along z keeps the x axis as side axis.
  ExpectNear(HitFrameFromNormal(Vec3(0, 0, 1)).Rotate(Vec3(1, 0, 0)), Vec3(1, 0, 0), "side axis");
}

TEST_F(MaterialFx, EffectsNeedSightOrANearCamera) {
  const ScriptTable impact = Table(kImpact);
  const struct {
    const char* what;
    bool view;
    Vec3 at;
    u32 effects;
  } cases[] = {
      {"no view at all", false, Vec3(0, 0, -5), 0},
      {"40 m off, outside every view", true, Vec3(40, 0, 0), 0},
      {"20 m off, outside every view", true, Vec3(20, 0, 0), 3},
      {"in view, 50 m off", true, Vec3(0, 0, -50), 3},
  };
  for (const auto& c : cases) {
    // The view comes with the second row and then stays, so the row without a view has to be the
    // first.
    if (c.view && views.empty()) AddView();
    const u32 before = Effects();
    const size_t sounds = g_sounds.size(), decals = g_decals.size();
    MaterialEffects::PlayImpact(Hit(c.at), impact, Vec4(1, 1, 1, 1));
    // Distance counts only for places out of sight: at 20 m outside the view the effects show and
    // at 40 m they do not, while 50 m off in view they do.
    EXPECT_EQ(Effects() - before, c.effects) << c.what;
    EXPECT_EQ(g_sounds.size(), sounds + 1) << c.what << ": the sound plays unseen";
    EXPECT_EQ(g_decals.size(), decals + 1) << c.what << ": the decal is put unseen";
  }
  EXPECT_EQ(g_sounds.back().cue, "hit");
  EXPECT_TRUE(g_sounds.back().combine);
  // Hit names no entity, so the sound is not tied to one.
  EXPECT_EQ(g_sounds.back().entity, kNoEntityHandle);
  EXPECT_EQ(g_decals.back(), "scorch");
}

TEST_F(MaterialFx, PerkVariantsAndTheDecalSwitch) {
  AddView();
  const ScriptTable impact = Table(kImpact);
  MaterialHit hit = Hit(Vec3(0, 0, -5));
  hit.perk = true;
  // The perk hit plays gold in place of spark.
  EffectEntity* fx = MaterialEffects::PlayHitKind(MaterialEffects::kHit, hit, impact, Vec4(0.25f, 0.5f, 0.75f, 1));
  ASSERT_NE(fx, nullptr);
  EXPECT_EQ(fx->GetEffectId(), NameTable::Intern(StringView("gold")));
  EXPECT_FLOAT_EQ(fx->GetFirstUserParam(), 0.25f) << "parameter 0 is the red of the effects colour";
  EXPECT_TRUE(fx->IsPlaying());
  fx = MaterialEffects::PlayHitKind(MaterialEffects::kRicochet, hit, impact, Vec4(1, 1, 1, 1));
  ASSERT_NE(fx, nullptr);
  EXPECT_EQ(fx->GetEffectId(), NameTable::Intern(StringView("dust"))) << "no perk effect: the plain one";

  MaterialEffects::PlayImpact(hit, impact, Vec4(1, 1, 1, 1));
  EXPECT_EQ(g_sounds.back().cue, "hit_perk");
  EXPECT_EQ(g_decals.back(), "star");

  g_impactDecals.SetString(StringView("0"));
  const u32 before = Effects();
  MaterialEffects::PlayImpact(Hit(Vec3(0, 0, -5)), impact, Vec4(1, 1, 1, 1));
  // Still the one decal from the perk impact above, while the sounds have gone from one to two.
  EXPECT_EQ(g_decals.size(), 1u) << "decals off";
  EXPECT_EQ(g_sounds.size(), 2u);
  EXPECT_EQ(Effects() - before, 3u);
}

TEST_F(MaterialFx, FramesOfTheKindsAndTheRandomTurn) {
  AddView();
  const ScriptTable impact = Table(R"({
    hit_effect = { effect = "spark", rand_rot = false },
    ricochet_effect = { effect = "dust", rand_rot = false },
    penetration_effect = { effect = "hole" },
    turned = { hit_effect = { effect = "spark" } },
  })");
  MaterialHit hit = Hit(Vec3(1, 2, -5));
  // A normal along z tells the frame apart from an unturned effect, whose up axis would be y.
  hit.normal = Vec3(0, 0, 1);
  EffectEntity* plain = MaterialEffects::PlayHitKind(MaterialEffects::kHit, hit, impact, Vec4(1, 1, 1, 1));
  ASSERT_NE(plain, nullptr);
  const Quat frame = HitFrameFromNormal(hit.normal);
  const Quat got = plain->GetTransform().rotation;
  // A quaternion and its negative are the same rotation, so the absolute value of the dot product
  // is compared with 1.
  EXPECT_NEAR(std::fabs(Dot4(Vec4(got.x, got.y, got.z, got.w), Vec4(frame.x, frame.y, frame.z, frame.w))), 1.0f, 1e-5f)
      << "without the random turn the frame of the normal is kept";
  ExpectNear(plain->GetTransform().position, hit.position, "placed at the hit");

  hit.normal = Vec3(0, 1, 0);
  EffectEntity* bounce = MaterialEffects::PlayHitKind(MaterialEffects::kRicochet, hit, impact, Vec4(1, 1, 1, 1));
  ASSERT_NE(bounce, nullptr);
  ExpectNear(Up(bounce->GetTransform().rotation), Vec3(0, 1, 0), "straight down onto a floor bounces up");

  // A penetration follows the shot and needs a direction.
  hit.direction = Vec3(1, 0, 0);
  EffectEntity* through = MaterialEffects::PlayHitKind(MaterialEffects::kPenetration, hit, impact, Vec4(1, 1, 1, 1));
  ASSERT_NE(through, nullptr);
  ExpectNear(Up(through->GetTransform().rotation), Vec3(1, 0, 0), "penetration up axis");
  hit.direction = Vec3();
  // A zero direction gives no axis to follow, so nothing is created.
  EXPECT_EQ(MaterialEffects::PlayHitKind(MaterialEffects::kPenetration, hit, impact, Vec4(1, 1, 1, 1)), nullptr);

  // The random turn keeps the up axis, draws the shared generator once and differs between draws.
  ScriptTable turned;
  // Its hit effect leaves rand_rot out, which shows that the turn is on unless a table switches it
  // off.
  ASSERT_TRUE(impact.GetTable("turned", turned));
  hit.normal = Vec3(0, 0, 1);
  std::vector<Vec3> sides;
  for (int i = 0; i < 3; ++i) {
    const u32 state = SharedRandom::State();
    EffectEntity* fx = MaterialEffects::PlayHitKind(MaterialEffects::kHit, hit, turned, Vec4(1, 1, 1, 1));
    ASSERT_NE(fx, nullptr);
    // A changed state shows that the turn was drawn from the shared generator and not from a
    // private one.
    EXPECT_NE(SharedRandom::State(), state);
    ExpectNear(Up(fx->GetTransform().rotation), Vec3(0, 0, 1), "turned about its own up axis");
    // The up axis is the same each time, so the turn shows only in the side axis.
    sides.push_back(fx->GetTransform().rotation.Rotate(Vec3(1, 0, 0)));
  }
  EXPECT_GT((sides[0] - sides[1]).LengthSq(), 1e-6f);
  EXPECT_GT((sides[1] - sides[2]).LengthSq(), 1e-6f);
}

TEST_F(MaterialFx, AHitOnTheLevelEntityIsSeenByItsPlaceNotByTheEntitysItem) {
  AddView();
  EntityDef def;
  def.classRecord = &BaseEntity::s_class;
  def.nameId = NameTable::Intern(StringView("level"));
  RenderModel model;
  model.name = NameTable::Intern(StringView("models/level"));
  EngineEntity* level = world.Container().CreateEntity(&def, BaseEntity::s_class, Guid(), 0, 3, nullptr,
                                                       Transform::Identity(), 0, nullptr, false);
  ASSERT_NE(level, nullptr);
  level->SetRenderModel(&model, 0, false);
  // Without a scene item the entity could not be judged by its item, and the first check below
  // would prove nothing.
  ASSERT_NE(level->m_sceneItem, kNoSceneItem);
  const ScriptTable impact = Table(kImpact);
  // In view but 50 m off, on an item no view drew: an ordinary entity shows nothing.
  MaterialHit hit = Hit(Vec3(0, 0, -50));
  hit.entity = level;
  // Taken after the level entity was created, so that it is not counted as an effect.
  u32 before = Effects();
  MaterialEffects::PlayImpact(hit, impact, Vec4(1, 1, 1, 1));
  EXPECT_EQ(Effects() - before, 0u);
  // The designated entity is the one treated as the level. From here on the place of the hit
  // decides, and nothing else has changed.
  world.Container().SetDesignated(level);
  before = Effects();
  MaterialEffects::PlayImpact(hit, impact, Vec4(1, 1, 1, 1));
  EXPECT_EQ(Effects() - before, 3u) << "the level entity: the place is in view";
  world.Container().SetDesignated(nullptr);
  // The model is a local of this test, while the entity lives until TearDown, so the pointer is
  // cleared before the model goes.
  level->m_renderModel = nullptr;
}

TEST_F(MaterialFx, BoundEffectsHangOnTheHitEntity) {
  AddView();
  EntityDef def;
  def.classRecord = &BaseEntity::s_class;
  def.nameId = NameTable::Intern(StringView("target"));
  Transform at;
  // The target stands at (0, 0, -20) and the hit is at (1, 0, -19), so an effect snapped to its
  // parent's origin would fail the position check.
  at.SetPosition(Vec3(0, 0, -20));
  EngineEntity* target =
      world.Container().CreateEntity(&def, BaseEntity::s_class, Guid(), 0, 3, nullptr, at, 0, nullptr, false);
  ASSERT_NE(target, nullptr);
  const ScriptTable impact = Table(R"({
    hit_effect = { effect = "spark", bind_effect = true, rand_rot = false },
    ricochet_effect = { effect = "dust", rand_rot = false },
    sound = "hit",
  })");
  MaterialHit hit = Hit(Vec3(1, 0, -19));
  hit.entity = target;
  // Binding needs three things together: bind_effect in the table, an entity and a bone index that
  // is not negative. The checks below take away the first and the last in turn.
  hit.bone = 0;
  EffectEntity* bound = MaterialEffects::PlayHitKind(MaterialEffects::kHit, hit, impact, Vec4(1, 1, 1, 1));
  ASSERT_NE(bound, nullptr);
  EXPECT_EQ(bound->Parent(), target);
  ExpectNear(bound->GetTransform().position, hit.position, "the bound effect stays at the hit");
  EffectEntity* loose = MaterialEffects::PlayHitKind(MaterialEffects::kRicochet, hit, impact, Vec4(1, 1, 1, 1));
  ASSERT_NE(loose, nullptr);
  EXPECT_EQ(loose->Parent(), nullptr) << "not a bind effect";
  hit.bone = -1;
  EXPECT_EQ(MaterialEffects::PlayHitKind(MaterialEffects::kHit, hit, impact, Vec4(1, 1, 1, 1))->Parent(), nullptr)
      << "no bone: not bound";

  MaterialEffects::PlayImpact(hit, impact, Vec4(1, 1, 1, 1));
  ASSERT_FALSE(g_sounds.empty());
  // The sound is tied to the entity even though the hit has no bone by now.
  EXPECT_EQ(g_sounds.back().entity, target->Handle());
  // The table has no combine_sounds, and a missing key reads as false.
  EXPECT_FALSE(g_sounds.back().combine);
  EXPECT_TRUE(g_decals.empty()) << "no decal table";
}

TEST_F(MaterialFx, AMaterialWithoutTheImpactTypeShowsNothing) {
  AddView();
  GameMaterialManager materials;
  Load(materials, R"(Materials = {
    Default = { bullet = { hit_effect = { effect = "spark" }, sound = "ping" } },
  })");
  const i32 index = materials.FindByName(StringView("Default"));
  // Checked before the casts below, which would turn a negative index into a huge one.
  ASSERT_GE(index, 0);
  const u32 before = Effects();
  {
    // The capture ends with this block, so it covers only the unknown impact type.
    TestLog log;
    MaterialEffects::Play(materials, static_cast<u32>(index), Hit(Vec3(0, 0, -5)), "laser");
    // The line names the material and the type asked for, with 'unknown' because the hit has no
    // entity.
    EXPECT_TRUE(log.Has(LOG_ERROR, "Material 'Materials.Default' has no effect 'laser'. targetEntity 'unknown'"));
  }
  EXPECT_EQ(Effects(), before);
  EXPECT_TRUE(g_sounds.empty());
  MaterialEffects::Play(materials, static_cast<u32>(index), Hit(Vec3(0, 0, -5)), "bullet");
  // The bullet table holds only a hit effect, so one entity is added and not three.
  EXPECT_EQ(Effects(), before + 1);
  ASSERT_EQ(g_sounds.size(), 1u);
  EXPECT_EQ(g_sounds[0].cue, "ping");
}

}  // namespace

namespace {

TEST_F(MaterialFx, SingleParticleEffectFollowsSpeedAndSurface) {
  GameMaterialManager materials;
  Load(materials, R"(Materials = {
    Default = { effects_color = "51 102 153 255",
                scrape = { particle_effect = "dust" }, wheel_rocket_hit = { particle_effect = "spark" },
                quiet = { sound = "x" } },
  })");
  const u32 index = static_cast<u32>(materials.FindByName(StringView("Default")));
  // Reads the parameter from the scene's particle item, so the value has to have got as far as the
  // scene.
  auto param = [&](EffectEntity* fx, u32 i) { return scene.ParticleEffects().Item(fx->m_sceneItem).params[i]; };

  const Vec3 at(0, 0, -5), up(0, 1, 0);
  EXPECT_EQ(MaterialEffects::PlayParticle(materials, index, world, 3, at, up, Vec3(40, 0, 0), "scrape"), nullptr)
      << "no view";
  AddView();
  // Parameter 1 is the speed divided by 80 and held at 1 at most: 40 gives 0.5 and 100 gives 1.
  // For the side axis, the normal (0, 1, 0) crossed with (40, 0, 0) is (0, 0, -40), which
  // normalises to (0, 0, -1).
  const struct {
    Vec3 velocity;
    f32 param1;
    Vec3 side;
  } cases[] = {
      {Vec3(0, 0, -100), 1.0f, Vec3(-1, 0, 0)},  // clamped; the side axis is n x v
      {Vec3(40, 0, 0), 0.5f, Vec3(0, 0, -1)},
      // Along the normal or still: the fallback axis (n.z - n.y, n.x - n.z, n.y - n.x) normalised.
      {Vec3(0, -40, 0), 0.5f, Vec3(-1, 0, 1).Normalized()},
      {Vec3(), 0.0f, Vec3(-1, 0, 1).Normalized()},
  };
  for (const auto& c : cases) {
    EffectEntity* fx = MaterialEffects::PlayParticle(materials, index, world, 3, at, up, c.velocity, "scrape");
    ASSERT_NE(fx, nullptr);
    EXPECT_FLOAT_EQ(param(fx, 1), c.param1);
    ExpectNear(Up(fx->GetTransform().rotation), up, "up axis is the normal");
    const Vec3 side = fx->GetTransform().rotation.Rotate(Vec3(1, 0, 0));
    ExpectNear(side, c.side, "side axis");
    EXPECT_NEAR(Dot(side, up), 0.0f, 1e-4f);
  }
  // At a speed of 80 the rule above would give 1 for parameter 1, so the 0.4 below can only come
  // from the colour.
  EffectEntity* fx =
      MaterialEffects::PlayParticle(materials, index, world, 3, at, up, Vec3(80, 0, 0), "wheel_rocket_hit");
  ASSERT_NE(fx, nullptr);
  // The colour bytes are divided by 255: 51, 102 and 153 become 0.2, 0.4 and 0.6.
  EXPECT_NEAR(param(fx, 0), 0.2f, 1e-6f);
  EXPECT_NEAR(param(fx, 1), 0.4f, 1e-6f) << "the effects colour, not the speed";
  EXPECT_NEAR(param(fx, 2), 0.6f, 1e-6f);
  // The entry exists but names no particle effect. In the next line the material has no such entry
  // at all, and both give null.
  EXPECT_EQ(MaterialEffects::PlayParticle(materials, index, world, 3, at, up, Vec3(), "quiet"), nullptr);
  EXPECT_EQ(MaterialEffects::PlayParticle(materials, index, world, 3, at, up, Vec3(), "none"), nullptr);
}

}  // namespace
}  // namespace Game_Entity_MaterialEffects_test
