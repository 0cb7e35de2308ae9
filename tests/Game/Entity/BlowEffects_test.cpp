// Blow effects: the sound with its local-player and suicide variants, the effect at the model's
// "death_fx" bone, the light, dust of breakables, the pieces under the debris limits and budget with
// their fade-outs and layers, the launch and push arithmetic, and the precache of a blow table.
#include "Game/Entity/BlowEffects.h"

#include <cmath>
#include <string>
#include <vector>

#include "../../Core/Script/ScriptFixture.h"
#include "../../Core/Utils/Misc/TestLog.h"
#include "../../Engine/Renderer/FakeParticles.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Script/ScriptValue.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Entity/FakeSoundSystem.h"
#include "Engine/Entity/LevelDust.h"
#include "Engine/Renderer/RenderModel.h"
#include "FakePhysics.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/GameModuleConsole.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "ScriptDefs.h"

namespace Game_Entity_BlowEffects_test {
namespace {

// Interning gives equal text the same id, so an id made here compares equal to the one made from
// the same string in a Lua table.
u32 Id(const char* text) { return NameTable::Intern(StringView(text)); }

// One call of the fade service. A dissolve key without a ttl arrives with seconds = -1, so the
// field is not always a duration.
struct Fade {
  EngineEntity* piece;
  u32 mode;
  f32 seconds;
};
// Global because the fade service is a plain function pointer with no room for a context. Calls
// stay in the order they came, and SetUp empties the list so that no test sees the fades of
// another.
std::vector<Fade> g_fades;
void RecordFade(EngineEntity& piece, u32 mode, f32 seconds) { g_fades.push_back({&piece, mode, seconds}); }
// Vec3(x, y, z) for the tables written in Lua.
int LuaVec3(lua_State* L) {
  // luaL_checknumber raises a Lua error on a missing or non-numeric argument, so a mistyped vector
  // fails while the script runs, before any blow is played. The 1 returned tells Lua that one
  // value was pushed.
  ScriptValueAccess::PushVec3(L,
                              Vec3(static_cast<f32>(luaL_checknumber(L, 1)), static_cast<f32>(luaL_checknumber(L, 2)),
                                   static_cast<f32>(luaL_checknumber(L, 3))));
  return 1;
}
// The two services return different constants, so a swap of obstruction and occlusion would show
// in the sound test.
f32 FixedObstruction(EntityWorld&, const Vec3&, u32) { return 0.4f; }
f32 FixedOcclusion(EntityWorld&, const Vec3&, u32) { return 0.6f; }

// Serves the models a test lists, by name, and counts references: a hit in GetModel adds one, as
// does AddRef, and Release takes one off. With refs back at 0 after a blow, the fetches and
// releases balance. The listed models still belong to the test.
class ModelsForBlow : public ModelManager {
 public:
  RenderModel* GetModel(u32 name, bool) override {
    for (RenderModel* m : models)
      if (m->name == name) {
        ++refs;
        return m;
      }
    // A miss returns null and counts nothing, so a caller that gets no model has nothing to
    // release.
    return nullptr;
  }
  void LoadSkin(RenderModel*, u32, bool, u32) override {}
  void AddRef(RenderModel*) override { ++refs; }
  void Release(RenderModel*) override { --refs; }
  RenderModel* Fallback() override { return nullptr; }
  std::vector<RenderModel*> models;
  int refs = 0;
};

// Plays blows against fake particles, a recording body maker and fixed sound services. What SetUp
// installs goes into static state of the engine and game classes, so TearDown has to put the nulls
// and defaults back.
class Blow : public ScriptEntityFixture {
 protected:
  void SetUp() override {
    ScriptEntityFixture::SetUp();
    lua_register(L, "Vec3", &LuaVec3);
    // Empty definitions are enough: what a test varies stands in its blow table.
    ASSERT_EQ(Run(R"(Def = { BaseEntity = {}, lamp = {}, EffectEntity = {} })"), "ok");
    lua_getglobal(L, "Def");
    // The handle is used after the pop below, and released by hand once the entries have their own
    // handles on the three inner tables.
    ScriptTable all = ScriptTable::FromStack(L);
    lua_pop(L, 1);
    std::vector<EntityDefEntry> entries(3);
    const char* names[] = {"BaseEntity", "lamp", "EffectEntity"};
    // "lamp" has the class BaseEntity too, so Pieces() returns lights along with debris. A test
    // that must tell them apart compares the nameId of the definition.
    const ClassDescriptor* classes[] = {&BaseEntity::s_class, &BaseEntity::s_class, &EffectEntity::s_class};
    Rtti::RegisterClass(&EffectEntity::s_class);
    for (u32 i = 0; i < 3; ++i) {
      entries[i].nameId = Id(names[i]);
      entries[i].classRecord = classes[i];
      EXPECT_TRUE(all.GetTable(names[i], entries[i].table));
    }
    all.Release();
    defs.AddDefinitions(entries.data(), 3);
    EntityDefTable::Install(&defs);
    const ClassDescriptor* listed[] = {&BaseEntity::s_class, &EffectEntity::s_class};
    // Of() reads these class lists, so the classes it is asked about have to be registered here.
    world.Container().RegisterClassLists(listed, 2);
    for (const char* fx : {"boom", "boom_suicide", "dust_fx", "sparks"}) particles.Add(fx, false);
    BlowEffectServices services;
    services.fadeOut = &RecordFade;
    services.obstruction = &FixedObstruction;
    services.occlusion = &FixedOcclusion;
    BlowEffects::SetServices(services);
    BaseEntity::SetBodyMaker(&maker);
    ModelManager::Set(&models);
    // The count of destructions in a frame is static. Without the reset an earlier test could have
    // used up part of this one's budget.
    BlowEffects::ResetDestructionCount();
    g_fades.clear();
    // Saved before it is overwritten, for TearDown. Quality 2 allows 32 physical pieces, on layer
    // 6 for the first four destructions of a frame.
    quality = cl_debrisQuality.Int();
    cl_debrisQuality.SetInt(2);
  }
  void TearDown() override {
    cl_debrisQuality.SetInt(quality);
    LevelDust::Set(LevelDustSettings{});
    // The world takes its pieces and their bodies with it: the maker and models go after it.
    ScriptEntityFixture::TearDown();
    ModelManager::Set(nullptr);
    BaseEntity::SetBodyMaker(nullptr);
    BlowEffects::SetServices(BlowEffectServices{});
  }
  // A blow at x = 10, so that a piece or effect left at the origin shows as misplaced. The play
  // holds the address of the table, not a copy, so the table must outlive each Play made with it.
  BlowEffectPlay PlayOf(const ScriptTable& table) {
    BlowEffectPlay p;
    p.world = &world;
    p.layer = 3;
    p.table = &table;
    p.transform.position = Vec3(10.0f, 0.0f, 0.0f);
    p.extents = Vec3(10.0f, 2.0f, 4.0f);
    return p;
  }
  // Collects the live entities of a class into a new vector, so callers can remove them while
  // looping. Entities already removed are skipped, and a class without a list gives an empty
  // result. With exact set, an entity of a derived class is left out.
  std::vector<EngineEntity*> Of(const ClassDescriptor& cls, bool exact) {
    std::vector<EngineEntity*> out;
    if (const Vector<EngineEntity*>* list = world.Container().GetEntitiesOfClass(cls))
      for (EngineEntity* e : *list)
        if (!e->IsRemoved() && (!exact || e->GetClass() == &cls)) out.push_back(e);
    return out;
  }
  std::vector<EngineEntity*> Pieces() { return Of(BaseEntity::s_class, true); }
  std::vector<EffectEntity*> Effects() {
    std::vector<EffectEntity*> out;
    // The cast holds because the list asked for is the one of EffectEntity.
    for (EngineEntity* e : Of(EffectEntity::s_class, false)) out.push_back(static_cast<EffectEntity*>(e));
    return out;
  }
  // The collision groups the body maker was asked for, in order ("" for the maker's own).
  std::vector<std::string> Groups() {
    std::vector<std::string> out;
    for (const std::string& line : maker.log) {
      // A log line ending in ":g7" yields "7": the 2 skips ":g" and the rest of the line is taken,
      // so the group has to stand last in it.
      const size_t g = line.find(":g");
      out.push_back(g == std::string::npos ? "" : line.substr(g + 2));
    }
    return out;
  }

  particletest::FakeParticles particles;
  fakephysics::RecordingMaker maker;
  ModelsForBlow models;
  i32 quality = 2;
};

// The quality decides how many physical pieces a blow may make, which collision layer they get and
// how many destructions per frame may use that layer. Zero and below allow no physical pieces;
// layers above 5 start at quality 2.
TEST(BlowArithmetic, DebrisLimitsFollowTheQuality) {
  struct Case {
    i32 q;
    u32 limit, layer, budget;
  };
  for (const Case& c : {Case{-1, 0, 5, 0}, Case{0, 0, 5, 0}, Case{1, 8, 5, 0}, Case{2, 32, 6, 4}, Case{3, 32, 7, 8}}) {
    const BlowEffects::DebrisLimits l = BlowEffects::DebrisLimitsFor(c.q);
    EXPECT_EQ(l.limit, c.limit) << c.q;
    EXPECT_EQ(l.layer, c.layer) << c.q;
    EXPECT_EQ(l.budget, c.budget) << c.q;
  }
  // The count restarts when the frame number differs from the last one, in either direction: 5
  // after 0 gives 1, and so does 4 after 5. The reset must also forget the last frame, or a first
  // call with frame 0 could pass for a repeat.
  BlowEffects::ResetDestructionCount();
  EXPECT_EQ(BlowEffects::CountDestruction(0), 1u) << "frame 0 counts as a new frame at first";
  EXPECT_EQ(BlowEffects::CountDestruction(0), 2u);
  EXPECT_EQ(BlowEffects::CountDestruction(5), 1u);
  EXPECT_EQ(BlowEffects::CountDestruction(5), 2u);
  EXPECT_EQ(BlowEffects::CountDestruction(4), 1u);
}

// The arguments are speed, deviation, angle, inherited share, the entity's velocity and three
// random draws. The draws are passed in, so the results are exact: the first spreads the speed,
// the second sets the pitch, and the third changes neither the length nor the pitch.
TEST(BlowArithmetic, LaunchVelocityIsCappedAndInheritsTheEntitysShare) {
  // Straight up (pitch 0) at 100 m/s is cut to 60.
  Vec3 v = BlowEffects::LaunchVelocity(100.0f, 0.0f, 45.0f, 0.0f, Vec3(), 0.5f, 0.0f, 0.5f);
  EXPECT_NEAR(v.x, 0.0f, 1e-4f);
  EXPECT_NEAR(v.y, 60.0f, 1e-4f);
  // A breakable's piece without speed keys starts at half the entity's velocity.
  v = BlowEffects::LaunchVelocity(0.0f, 0.0f, 45.0f, 0.5f, Vec3(4.0f, 0.0f, -2.0f), 0.9f, 0.7f, 0.3f);
  // Without speed and deviation just the inherited part is left: (4, 0, -2) × 0.5 = (2, 0, -1).
  // The draws make no difference then.
  EXPECT_NEAR(v.x, 2.0f, 1e-5f);
  EXPECT_NEAR(v.y, 0.0f, 1e-5f);
  EXPECT_NEAR(v.z, -1.0f, 1e-5f);
  // The deviation spreads the speed over [s - d, s + d]; the pitch is angle × u2 from the up axis.
  for (f32 u2 : {0.0f, 0.5f, 1.0f}) {
    // A first draw of 1 gives the top of the range, 10 + 2 = 12. The pitch comes to 0, 20 and 40
    // degrees for u2 = 0, 0.5 and 1.
    v = BlowEffects::LaunchVelocity(10.0f, 2.0f, 40.0f, 0.0f, Vec3(), 1.0f, u2, 0.25f);
    EXPECT_NEAR(v.Length(), 12.0f, 1e-4f);
    // The up component over the length is the cosine of the pitch, so acos gives the angle back
    // whatever the heading.
    EXPECT_NEAR(std::acos(v.y / v.Length()) * 180.0f / 3.14159265f, 40.0f * u2, 1e-2f) << u2;
  }
  // A first draw of 0 gives the bottom of the range, 10 - 2 = 8.
  v = BlowEffects::LaunchVelocity(10.0f, 2.0f, 40.0f, 0.0f, Vec3(), 0.0f, 0.0f, 0.0f);
  EXPECT_NEAR(v.Length(), 8.0f, 1e-4f);
  // A velocity that is not finite is not inherited.
  v = BlowEffects::LaunchVelocity(10.0f, 0.0f, 0.0f, 0.5f, Vec3(std::nanf(""), 0.0f, 0.0f), 0.5f, 0.0f, 0.5f);
  // A NaN times the share of 0.5 would spoil the sum. The inherited part is dropped and the
  // piece's own 10 straight up remains.
  EXPECT_TRUE(v.IsValid());
  EXPECT_NEAR(v.y, 10.0f, 1e-4f);
}

// Seeding twice with the same value replays the same three draws. The first goes to z and the
// third to x, so another order would give other vectors for the same seed. A draw u maps to -3 +
// 6u.
TEST(BlowArithmetic, RandomVec3TakesItsDrawsLastAxisFirst) {
  SharedRandom::Seed(1);
  const f32 u1 = SharedRandom::NextFloat(), u2 = SharedRandom::NextFloat(), u3 = SharedRandom::NextFloat();
  SharedRandom::Seed(1);
  const Vec3 r = BlowEffects::RandomVec3(-3.0f, 3.0f);
  EXPECT_FLOAT_EQ(r.x, -3.0f + 6.0f * u3);
  EXPECT_FLOAT_EQ(r.y, -3.0f + 6.0f * u2);
  EXPECT_FLOAT_EQ(r.z, -3.0f + 6.0f * u1);
}

// Pushes a unit box from (0, 0, 0) to (1, 1, 1). A non-zero direction selects the directed push, a
// zero one the radial push, whose strength depends on the distance to the box.
TEST(BlowArithmetic, ThePushOfAnExplosionOnABox) {
  BlowEffectParams p;
  p.force = 100.0f;
  p.innerRadius = 1.0f;
  p.outerRadius = 10.0f;
  // A directed explosion inside the box: the impulse at the centre itself.
  p.center = Vec3(0.5f, 0.5f, 0.5f);
  p.direction = Vec3(0.0f, 1.0f, 0.0f);
  BlowEffects::ExplosionPush push = BlowEffects::PushOnBox(p, Vec3(0, 0, 0), Vec3(1, 1, 1));
  EXPECT_TRUE(push.atPoint);
  // The force of 100 arrives undiminished, although both radii are set: the falloff belongs to the
  // radial push.
  EXPECT_FLOAT_EQ(push.impulse.y, 100.0f);
  EXPECT_FLOAT_EQ(push.point.x, 0.5f);
  // Radial, centre inside the box and the box centre straight above it: no push.
  p.direction = Vec3();
  p.center = Vec3(0.5f, 0.1f, 0.5f);
  push = BlowEffects::PushOnBox(p, Vec3(0, 0, 0), Vec3(1, 1, 1));
  EXPECT_EQ(push.impulse.LengthSq(), 0.0f);
  // Radial from 3 units below the box: falls off with the distance to the nearest point.
  p.center = Vec3(0.5f, -3.0f, 0.5f);
  // The nearest point of the box is (0.5, 0, 0.5), 3 units away, so the push is 100 × (1 - 3/10) =
  // 70. The falloff divides by the outer radius; the inner radius of 1 does not enter it.
  push = BlowEffects::PushOnBox(p, Vec3(0, 0, 0), Vec3(1, 1, 1));
  EXPECT_FALSE(push.atPoint);
  EXPECT_NEAR(push.impulse.y, 100.0f * (1.0f - 3.0f / 10.0f), 1e-3f);
  EXPECT_NEAR(push.impulse.x, 0.0f, 1e-5f);
  // At or beyond outer − inner: nothing; a zero outer radius reaches nothing at all.
  p.center = Vec3(0.5f, -9.0f, 0.5f);
  // The distance is 9, exactly 10 - 1. The falloff alone would still give 100 × (1 - 9/10) = 10,
  // so the zero comes from the cutoff, which shuts out the limit itself.
  EXPECT_EQ(BlowEffects::PushOnBox(p, Vec3(0, 0, 0), Vec3(1, 1, 1)).impulse.LengthSq(), 0.0f);
  // With outer 0 and inner -5 the cutoff would be 5, and the distance of 0.5 lies within it. The
  // outer radius needs its own check, as the falloff would divide by zero.
  p.center = Vec3(0.5f, -0.5f, 0.5f);
  p.outerRadius = 0.0f;
  p.innerRadius = -5.0f;
  EXPECT_EQ(BlowEffects::PushOnBox(p, Vec3(0, 0, 0), Vec3(1, 1, 1)).impulse.LengthSq(), 0.0f);
  // Values that are not finite (a peer's message carries the force and radii as raw floats) push nothing.
  p.outerRadius = 10.0f;
  // With these radii and the centre 0.5 below the box, a force of 100 would push with 100 × (1 -
  // 0.5/10) = 95, so the zeros below are due to the bad values. An infinite outer radius would
  // otherwise let the whole force through.
  p.innerRadius = 1.0f;
  for (f32 bad : {std::nanf(""), INFINITY}) {
    BlowEffectParams q = p;
    q.force = bad;
    EXPECT_EQ(BlowEffects::PushOnBox(q, Vec3(0, 0, 0), Vec3(1, 1, 1)).impulse.LengthSq(), 0.0f);
    q = p;
    q.outerRadius = bad;
    EXPECT_EQ(BlowEffects::PushOnBox(q, Vec3(0, 0, 0), Vec3(1, 1, 1)).impulse.LengthSq(), 0.0f);
  }
}

TEST_F(Blow, TheSoundFollowsTheSuicideAndLocalPlayerVariants) {
  FakeSoundSystem sound;
  sound.cueParams = {Id("obstruction"), Id("occlusion"), Id("is_in_the_air")};
  // Lists the cues now in use with their parameters. The pool is read afresh on each call and the
  // result is a copy.
  auto started = [&]() {
    std::vector<std::pair<std::string, std::map<u32, f32>>> out;
    for (const FakeSoundSystem::Instance& i : sound.pool)
      if (i.state != CUE_INSTANCE_FREE) out.emplace_back(NameTable::GetText(i.cue), i.params);
    return out;
  };
  ScriptTable t = Table(R"({ death_sound = "car_blow" })");
  BlowEffectPlay play = PlayOf(t);
  play.params.suicide = true;
  BlowEffects::Play(play);
  EXPECT_TRUE(started().empty()) << "the suicide key does not fall back to the death key";

  play.params.suicide = false;
  play.params.inAir = true;
  BlowEffects::Play(play);
  auto cues = started();
  ASSERT_EQ(cues.size(), 1u);
  EXPECT_EQ(cues[0].first, "car_blow");
  EXPECT_FLOAT_EQ(cues[0].second[Id("obstruction")], 0.4f);
  EXPECT_FLOAT_EQ(cues[0].second[Id("occlusion")], 0.6f);
  EXPECT_FLOAT_EQ(cues[0].second[Id("is_in_the_air")], 1.0f);
  EXPECT_EQ(sound.pool[0].position, play.transform.position);

  // Frees the slot of the first cue, so the next list holds just what the next blow starts.
  for (FakeSoundSystem::Instance& i : sound.pool) i.state = CUE_INSTANCE_FREE;
  // For the local player the cue name gets "_p" appended and the zoom is passed, while obstruction
  // and occlusion are not set at all.
  play.localPlayer = true;
  play.params.inAir = false;
  play.zoom = 0.75f;
  BlowEffects::Play(play);
  cues = started();
  ASSERT_EQ(cues.size(), 1u);
  EXPECT_EQ(cues[0].first, "car_blow_p");
  EXPECT_FLOAT_EQ(cues[0].second[Id("zoom")], 0.75f);
  // count() is used because [] would insert the missing key and read it as 0.
  EXPECT_EQ(cues[0].second.count(Id("obstruction")), 0u);
  EXPECT_EQ(cues[0].second.count(Id("occlusion")), 0u);
  EXPECT_FLOAT_EQ(cues[0].second[Id("is_in_the_air")], 0.0f);

  // Sound off: nothing starts and nothing is set.
  for (FakeSoundSystem::Instance& i : sound.pool) i.state = CUE_INSTANCE_FREE;
  // The play is the one that has just started a cue, so an empty list comes from the switch alone.
  sound.enabled = false;
  BlowEffects::Play(play);
  EXPECT_TRUE(started().empty());
}

TEST_F(Blow, TheEffectSitsAtTheModelsDeathBone) {
  RenderModel wreck;
  wreck.name = Id("models/wreck");
  wreck.boneNames.PushBack(Id("root"));
  wreck.boneNames.PushBack(Id("death_fx"));
  Matrix4 bind = Matrix4::Identity();
  bind.m[3][1] = 2.0f;  // the bone stands 2 up in the model
  wreck.inverseBind.PushBack(Matrix4::Identity());
  // The model stores inverse bind matrices, so the bone's place is found by inverting this one
  // again: the stored translation is -2, the bone stands at +2. Names and matrices share their
  // index, here 1.
  wreck.inverseBind.PushBack(Matrix4::Inverse(bind));
  models.models.push_back(&wreck);

  ScriptTable t = Table(R"({ death_effect = "boom", suicide_effect = "boom_suicide", model = "models/wreck" })");
  BlowEffectPlay play = PlayOf(t);
  play.params.velocity = Vec3(1.0f, 2.0f, 3.0f);
  play.fadeGroup = 3;
  BlowEffects::Play(play);
  std::vector<EffectEntity*> fx = Effects();
  ASSERT_EQ(fx.size(), 1u);
  EXPECT_EQ(fx[0]->GetEffectId(), Id("boom"));
  // The blow's position (10, 0, 0) plus the bone's (0, 2, 0) gives (10, 2, 0).
  EXPECT_NEAR(fx[0]->GetTransform().position.x, 10.0f, 1e-5f);
  EXPECT_NEAR(fx[0]->GetTransform().position.y, 2.0f, 1e-5f);
  EXPECT_EQ(fx[0]->m_fadeGroup, 3);
  EXPECT_EQ(models.refs, 0) << "the model fetched for its bone is released";
  // Removed so that the next count of one can only be the suicide effect.
  fx[0]->Remove();

  play.params.suicide = true;
  models.models.clear();  // a model that cannot be had leaves the effect at the transform
  BlowEffects::Play(play);
  fx = Effects();
  ASSERT_EQ(fx.size(), 1u);
  EXPECT_EQ(fx[0]->GetEffectId(), Id("boom_suicide"));
  EXPECT_NEAR(fx[0]->GetTransform().position.y, 0.0f, 1e-5f);
  fx[0]->Remove();
}

// A light is an entity made from the definition the key names. An unknown name makes no entity and
// logs an error with the name in it.
TEST_F(Blow, TheLightComesFromItsDefinition) {
  TestLog log;
  ScriptTable t = Table(R"({ death_light = "lamp", suicide_light = "no_such_lamp" })");
  BlowEffectPlay play = PlayOf(t);
  BlowEffects::Play(play);
  std::vector<EngineEntity*> lights = Pieces();
  ASSERT_EQ(lights.size(), 1u);
  EXPECT_EQ(lights[0]->Def()->nameId, Id("lamp"));
  EXPECT_EQ(lights[0]->GetTransform().position, play.transform.position);
  play.params.suicide = true;
  BlowEffects::Play(play);
  // The one entity counted is the first lamp, which was not removed.
  EXPECT_EQ(Pieces().size(), 1u);
  EXPECT_TRUE(log.Has(LOG_ERROR, "Couldn't find point light def: `no_such_lamp`"));
}

TEST_F(Blow, DustRisesOnlyFromDustyBreakablesOfADustyLevel) {
  LevelDust::Set(LevelDustSettings{true, Id("sand")});
  struct Case {
    const char* table;
    bool breakable, dust, levelDust, shown;
  };
  // The first row meets all the conditions. Each row after it breaks just one: the table's
  // inherit_dust, the breakable flag, the dust flag, the level's dust. One failing condition is
  // thus enough to keep the dust away.
  const Case cases[] = {
      {R"({ dust_effect = "dust_fx" })", true, true, true, true},
      {R"({ dust_effect = "dust_fx", inherit_dust = true })", true, true, true, false},
      {R"({ dust_effect = "dust_fx" })", false, true, true, false},
      {R"({ dust_effect = "dust_fx" })", true, false, true, false},
      {R"({ dust_effect = "dust_fx" })", true, true, false, false},
  };
  for (const Case& c : cases) {
    LevelDust::Set(LevelDustSettings{c.levelDust, Id("sand")});
    ScriptTable t = Table(c.table);
    BlowEffectPlay play = PlayOf(t);
    play.params.breakable = c.breakable;
    play.params.dust = c.dust;
    BlowEffects::Play(play);
    std::vector<EffectEntity*> fx = Effects();
    ASSERT_EQ(fx.size(), c.shown ? 1u : 0u) << c.table << c.breakable << c.dust << c.levelDust;
    if (!c.shown) continue;
    EXPECT_EQ(fx[0]->GetEffectId(), Id("dust_fx"));
    EXPECT_EQ(fx[0]->GetTransform().position, play.transform.position);
    fx[0]->Remove();
  }
}

TEST_F(Blow, QualityLimitsThePhysicalPiecesButNeverTheOthers) {
  std::string ten = "{ broken_parts = {";
  // Each entry brings its own comma, and the non-physical piece added after the loop closes both
  // tables.
  for (int i = 0; i < 10; ++i) ten += R"({ def = "BaseEntity" },)";
  ten += R"({ effect = "sparks", physics = false } } })";
  ScriptTable t = Table(ten.c_str());
  struct Case {
    i32 quality;
    size_t physical;
  };
  // At quality 1, with a limit of 8, seven physical pieces and the non-physical one come out,
  // eight in all. Quality 2 allows 32, so all ten physical pieces appear.
  for (const Case& c : {Case{0, 0}, Case{1, 7}, Case{2, 10}}) {
    cl_debrisQuality.SetInt(c.quality);
    // A new frame restarts the count of destructions, so no case eats into the budget of the next.
    ++FrameCounter;
    BlowEffects::Play(PlayOf(t));
    const std::vector<EngineEntity*> pieces = Pieces();
    // The non-physical piece with only an effect is a piece too (of "BaseEntity"), never limited.
    EXPECT_EQ(pieces.size(), c.physical + 1) << c.quality;
    size_t withSparks = 0;
    for (EffectEntity* fx : Effects())
      if (fx->GetEffectId() == Id("sparks")) ++withSparks;
    EXPECT_EQ(withSparks, 1u) << c.quality;
    for (EngineEntity* e : pieces) e->Remove();
    // The effects are looked up again after the pieces went, so one that was removed along with
    // its piece is skipped here.
    for (EffectEntity* fx : Effects()) fx->Remove();
  }
}

// Quality 3 gives layer 7 and a budget of 8 destructions a frame. Nine blows of one piece each
// fall into one frame, so the first eight pieces get layer 7 and the ninth gets 5.
TEST_F(Blow, TheFramesBudgetSendsLateDestructionsToLayerFive) {
  cl_debrisQuality.SetInt(3);
  ScriptTable t = Table(R"({ broken_parts = { { def = "BaseEntity" } } })");
  ++FrameCounter;
  for (int i = 0; i < 9; ++i) BlowEffects::Play(PlayOf(t));
  const std::vector<std::string> groups = Groups();
  ASSERT_EQ(groups.size(), 9u);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(groups[i], "7") << i;
  EXPECT_EQ(groups[8], "5");
  // Passive debris always goes to layer 5, plain bodies keep the maker's group.
  maker.log.clear();
  // In the old frame this would be the tenth destruction, over the budget, and a 5 would prove
  // nothing about passive debris.
  ++FrameCounter;
  ScriptTable kinds = Table(R"({ broken_parts = { { def = "BaseEntity", passive_debris = true },
                                                   { def = "BaseEntity", debris = false } } })");
  BlowEffects::Play(PlayOf(kinds));
  EXPECT_EQ(Groups(), (std::vector<std::string>{"5", ""}));
  EXPECT_NE(maker.log[0].find("box:2:"), std::string::npos) << maker.log[0] << ": a box of half size 0.2";
}

// Six pieces give four fades, so an index into g_fades is not the index of a piece. The third
// piece has no fade key and the sixth no known definition; entry 2 belongs to the fourth piece and
// entry 3 to the fifth.
TEST_F(Blow, PiecesFadeOutByTheirKeys) {
  ScriptTable t = Table(R"({ broken_parts = {
      { def = "BaseEntity", ttl = 0.1 }, { def = "BaseEntity", ttl = 45 }, { def = "BaseEntity" },
      { def = "BaseEntity", dissolve_burn_heavy = true }, { def = "BaseEntity", ttl = 5, fade_dithering = true },
      { def = "unknown_piece", ttl = 5 } } })");
  BlowEffects::Play(PlayOf(t));
  ASSERT_EQ(g_fades.size(), 4u) << "no ttl: no timed fade; an unknown definition: no piece";
  EXPECT_EQ(g_fades[0].mode, BlowEffects::kFadeDissolveDefault);
  // The ttl is held between 0.2 and 30 seconds: 0.1 is raised to 0.2 and 45 is cut to 30.
  EXPECT_FLOAT_EQ(g_fades[0].seconds, 0.2f);
  EXPECT_FLOAT_EQ(g_fades[1].seconds, 30.0f);
  EXPECT_EQ(g_fades[2].mode, BlowEffects::kFadeDissolveBurnHeavy);
  // Without a ttl the dissolve still starts, with -1 in place of a time.
  EXPECT_FLOAT_EQ(g_fades[2].seconds, -1.0f);
  EXPECT_EQ(g_fades[3].mode, BlowEffects::kFadeDithering);
  EXPECT_FLOAT_EQ(g_fades[3].seconds, 5.0f);

  // A breakable's pieces dither; the suicide table replaces the broken parts.
  g_fades.clear();
  ScriptTable s = Table(R"({ broken_parts = { { def = "BaseEntity", ttl = 1 } },
                             suicide_parts = { { def = "BaseEntity", ttl = 2 }, { def = "BaseEntity", ttl = 3 } } })");
  BlowEffectPlay play = PlayOf(s);
  play.params.breakable = true;
  play.params.suicide = true;
  BlowEffects::Play(play);
  // The suicide list has two pieces and the broken parts one. Two fades mean that the suicide list
  // alone was used; both together would give three.
  ASSERT_EQ(g_fades.size(), 2u);
  // The table has no fade_dithering key, so the mode comes from the breakable flag.
  EXPECT_EQ(g_fades[0].mode, BlowEffects::kFadeDithering);
  EXPECT_FLOAT_EQ(g_fades[1].seconds, 3.0f);
}

// A pos key replaces the centre of the bounds and is not added to it: the first piece ends at y =
// 1, not 4. The yaw of 90 degrees turns about the up axis and so leaves these upward offsets as
// they are.
TEST_F(Blow, APieceIsPlacedRelativeToTheDestroyedEntity) {
  ScriptTable t = Table(R"({ broken_parts = { { def = "BaseEntity", pos = Vec3(0, 1, 0) }, { def = "BaseEntity" },
                                              { def = "BaseEntity", point_light = { def = "lamp", offset = Vec3(0, 0.5, 0) } } } })");
  BlowEffectPlay play = PlayOf(t);
  play.centre = Vec3(0.0f, 3.0f, 0.0f);
  play.transform.rotation = Quat::FromYawPitchRoll(90.0f, 0.0f, 0.0f);
  BlowEffects::Play(play);
  std::vector<EngineEntity*> pieces;
  // The lamp has the same class as the pieces and would be listed with them, so the definition
  // decides.
  for (EngineEntity* e : Pieces())
    if (e->Def()->nameId == Id("BaseEntity")) pieces.push_back(e);
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_NEAR(pieces[0]->GetTransform().position.y, 1.0f, 1e-5f);
  EXPECT_NEAR(pieces[0]->GetTransform().position.x, 10.0f, 1e-5f);
  EXPECT_NEAR(pieces[1]->GetTransform().position.y, 3.0f, 1e-5f) << "without pos: the centre of the bounds";
  EngineEntity* light = pieces[2]->FirstChild();
  ASSERT_NE(light, nullptr);
  EXPECT_EQ(light->Def()->nameId, Id("lamp"));
  // The offset is checked in the light's local transform because the light is a child of its
  // piece.
  EXPECT_NEAR(light->GetLocalTransform().position.y, 0.5f, 1e-5f);
}

// A definition whose precache handler precaches a blow table naming itself.
ScriptTable* g_selfTable = nullptr;
// The counter and the table pointer are globals because the handler's signature has no room for
// them. The pointer refers to a local of the test and is valid only while that test runs.
int g_handlerRuns = 0;
// Closes a loop: precaching the table reaches the piece "BaseEntity", whose handler lands here and
// precaches the same table again. Nothing here ends the loop; the depth limit in
// BlowEffects::Precache has to.
void SelfPrecache(PreservedAssetSet& set, const EntityDef&, const XmlNode*) {
  ++g_handlerRuns;
  BlowEffects::Precache(set, *g_selfTable);
}

// Sounds are not collected, the 7 among the pieces is passed over, and the model of a piece is
// taken even when its definition is unknown.
TEST_F(Blow, PrecacheNamesEffectsModelsAndPieceDefinitionsOnce) {
  TestLog log;
  ScriptTable t = Table(R"({ death_effect = "boom", suicide_effect = "", dust_effect = "dust_fx",
      death_sound = "not_precached",
      broken_parts = { { model = "models/wheel", effect = "sparks" }, 7, { def = "BaseEntity" } },
      suicide_parts = { { def = "no_such_def", model = "models/door" } } })");
  g_selfTable = &t;
  g_handlerRuns = 0;
  PrecacheHandlerTable::Register(BaseEntity::s_class, &SelfPrecache);
  PreservedAssetSet set;
  BlowEffects::Precache(set, t);
  // Taken out right after the call, ahead of the checks. Left in place, the handler could run in a
  // later test with a pointer to a table that is gone.
  PrecacheHandlerTable::Register(BaseEntity::s_class, nullptr);
  // Names stand in the order they were first met and once each, though the loop passes through the
  // table several times.
  EXPECT_EQ(set.effects, (std::vector<u32>{Id("boom"), Id("dust_fx"), Id("sparks")}));
  EXPECT_EQ(set.models, (std::vector<u32>{Id("models/wheel"), Id("models/door")}));
  // The piece "BaseEntity" precaches this very table again: the chain stops with an ERROR.
  EXPECT_GT(g_handlerRuns, 0);
  // The exact number of runs follows from the depth limit, so the bounds just show that the chain
  // began and that it ended.
  EXPECT_LT(g_handlerRuns, 10);
  EXPECT_TRUE(log.Has(LOG_ERROR, "BlowEffects::Precache: pieces nest deeper than"));
}

// The precache reads every key a destruction of the same table reads, for both variants and every
// piece, so a destruction mid-battle reads none for the first time.
TEST_F(Blow, ADestructionReadsNoKeyThePrecacheDidNotRead) {
  // The table leaves many keys out, because the count below is of keys that were looked up and not
  // found.
  ScriptTable t = Table(R"({ death_effect = "boom",
      broken_parts = { { model = "models/wheel", effect = "sparks", point_light = { def = "" } } },
      suicide_parts = { { effect = "sparks" } } })");
  lua_State* L = t.State();
  // A piece and an effect read their own definitions' keys when they spawn, as any entity does: one of
  // each spawns first, so that only the blow's reads are counted.
  const EntityDef* pieceDef = EntityDefTable::Get()->Find(Id("BaseEntity"));
  ASSERT_NE(pieceDef, nullptr);
  ASSERT_NE(world.Container().CreateEntity(pieceDef, EngineEntity::s_class, Guid(), 0, 3, nullptr, Transform(), 0,
                                           nullptr, false),
            nullptr);
  ASSERT_NE(EffectEntity::Spawn(Id("boom"), world, 3, false), nullptr);
  const i32 before = ScriptTable::KeptMissedKeys(L);
  PreservedAssetSet set;
  BlowEffects::Precache(set, t);
  const i32 precached = ScriptTable::KeptMissedKeys(L);
  EXPECT_GT(precached, before) << "the precache reads the absent keys too";
  BlowEffectPlay play = PlayOf(t);
  // The four runs cover both part lists, each for a breakable and for another entity, with dust
  // set for the breakable. A count that rises in one of them means a key the precache never asked
  // for.
  for (const bool suicide : {false, true})
    for (const bool breakable : {false, true}) {
      play.params.suicide = suicide;
      play.params.breakable = breakable;
      play.params.dust = breakable;
      BlowEffects::Play(play);
      EXPECT_EQ(ScriptTable::KeptMissedKeys(L), precached) << suicide << breakable;
    }
  // One piece was spawned by hand above, so more than one means that the blows made some.
  EXPECT_GT(Pieces().size(), 1u) << "the pieces were made, so their keys were read";
}

}  // namespace
}  // namespace Game_Entity_BlowEffects_test
