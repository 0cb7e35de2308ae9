// Foot effects: one effect per direction bone the model has, the foot bone, intensities from the
// velocity along each direction, playing only while enabled, and release.
#include "Game/Entity/FootEffects.h"

#include <string>
#include <vector>

#include "Core/Containers/NameTable.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Renderer/Scene.h"
#include "DefEffectsFixture.h"

namespace Game_Entity_FootEffects_test {
namespace {

u32 Id(const char* text) { return NameTable::Intern(StringView(text)); }

// Supplies a definition with one filled and one empty effect key, and owners whose models differ
// only in their bones. Create takes the effect name from the definition and the attachment points
// from the model, so both have to be ready before it is called.
class FootFx : public DefEffectsFixture {
 protected:
  void SetUp() override {
    ScriptEntityFixture::SetUp();
    StartDefs("walker", "{ foot_dust = 'dust', empty = '' }");
    particles.Add("dust", true);
  }
  // An owner whose model has the given bones.
  EngineEntity* Owner(const std::vector<const char*>& bones) {
    // The counter gives each owner a model name of its own ("models/leg1", "models/leg2"), so two
    // owners in one test never share a bone list.
    RenderModel& m = models.Add(("models/leg" + std::to_string(++made)).c_str(), 0, 0);
    // A bone's index is its position in this list, which is what the tests compare ParentBone and
    // footBone with.
    for (const char* b : bones) m.boneNames.PushBack(Id(b));
    EngineEntity* e = world.Container().CreateEntity(&def, BaseEntity::s_class, Guid(), 0, 3, nullptr,
                                                     Transform::Identity(), 0, nullptr, false);
    EXPECT_NE(e, nullptr);
    e->SetModelNow(m.name, SkinRequest{});
    EXPECT_TRUE(e->HasMeshItem());
    return e;
  }

  int made = 0;
};

TEST(FootEffectBones, NamesCarryTheInfixAndTheDirection) {
  // Directions 0 to 3 end in b, fr, ex and in. A null or empty infix adds nothing, not even a
  // second underscore: index 1 with "" gives "fx_fr", while index 2 with "left" gives
  // "fx_left_ex".
  const struct {
    u32 i;
    const char* infix;
    const char* name;
  } cases[] = {{0, nullptr, "fx_b"}, {1, "", "fx_fr"}, {2, "left", "fx_left_ex"}, {3, "l2", "fx_l2_in"}};
  for (const auto& c : cases) {
    char out[64];
    FootEffects::BoneName(c.i, c.infix, out, sizeof out);
    EXPECT_STREQ(out, c.name);
  }
}

TEST(FootEffectIntensity, FollowsTheVelocityAlongEachDirection) {
  f32 u[4];
  // Unturned, forward is -z. Intensity grows by 0.03 for each unit of speed along a direction, so
  // 20 gives 0.6, and a direction the foot moves away from gets 0.
  FootEffects::Intensities(Quat::Identity(), Vec3(0, 0, -20), false, u);  // forward at 20 units/s
  EXPECT_NEAR(u[0], 0.6f, 1e-6f);
  EXPECT_EQ(u[1], 0.0f);
  EXPECT_EQ(u[2], 0.0f);
  EXPECT_EQ(u[3], 0.0f);
  // Backward at 100 would be 3.0 by the same factor, so the upper limit of 1 takes hold.
  FootEffects::Intensities(Quat::Identity(), Vec3(0, 0, 100), false, u);
  EXPECT_EQ(u[1], 1.0f) << "clamped";
  // The side axis is forward x up = (1, 0, 0); direction 2 is its negation, 3 itself; mirrored swaps.
  FootEffects::Intensities(Quat::Identity(), Vec3(10, 0, 0), false, u);
  EXPECT_EQ(u[2], 0.0f);
  EXPECT_NEAR(u[3], 0.3f, 1e-6f);
  FootEffects::Intensities(Quat::Identity(), Vec3(10, 0, 0), true, u);
  EXPECT_NEAR(u[2], 0.3f, 1e-6f);
  EXPECT_EQ(u[3], 0.0f);
  // Turned half a turn about up, forward is +z.
  FootEffects::Intensities(Quat(0, 1, 0, 0), Vec3(0, 0, 20), false, u);
  EXPECT_NEAR(u[0], 0.6f, 1e-6f);
}

TEST_F(FootFx, OneEffectPerBoneTheModelHas) {
  // "fx_ex" is left out on purpose, so direction 2 finds no bone and its slot stays empty while
  // direction 3 is still filled.
  EngineEntity* owner = Owner({"root", "fx_b", "fx_fr", "fx_in", "foot"});
  FootEffects r;
  FootEffects::Create(r, "foot_dust", nullptr, owner);
  ASSERT_TRUE(r.created);
  EXPECT_EQ(r.entity, owner->Handle());
  EXPECT_EQ(r.footBone, 4);
  // The expected bone index for each direction in the order b, fr, ex, in, with -1 for the absent
  // one.
  const i32 bones[4] = {1, 2, -1, 3};
  for (u32 i = 0; i < 4; ++i) {
    EffectEntity* fx = EffectEntity::FromHandle(r.effects[i]);
    if (bones[i] < 0) {
      EXPECT_EQ(r.effects[i], kNoEntityHandle) << "no bone for direction " << i;
      continue;
    }
    ASSERT_NE(fx, nullptr) << i;
    EXPECT_EQ(fx->Parent(), owner);
    EXPECT_EQ(fx->ParentBone(), bones[i]);
    EXPECT_EQ(fx->GetEffectId(), Id("dust"));
    EXPECT_FALSE(fx->IsPlaying()) << "stopped until needed";
  }

  FootEffects::Update(r, true);
  EffectEntity* forward = EffectEntity::FromHandle(r.effects[0]);
  EXPECT_TRUE(forward->IsPlaying());
  const auto& item = scene.ParticleEffects().Item(forward->m_sceneItem);
  EXPECT_EQ(item.params[0], 0.0f) << "a still foot";
  EXPECT_EQ(item.params[1], 1.0f);
  FootEffects::Update(r, false);
  EXPECT_FALSE(forward->IsPlaying());
  // Started again so that Stop has a playing effect to stop.
  FootEffects::Update(r, true);
  FootEffects::Stop(r);
  EXPECT_FALSE(forward->IsPlaying());
  EXPECT_NE(EffectEntity::FromHandle(r.effects[0]), nullptr) << "stopped effects stay";

  // Release removes the effect entities and clears the handles, whereas Stop keeps both for the
  // next Update. The forward pointer is still read below, because a removed entity is flagged
  // before its storage goes.
  FootEffects::Release(r);
  EXPECT_FALSE(r.created);
  for (EntityHandle h : r.effects) EXPECT_EQ(h, kNoEntityHandle);
  EXPECT_TRUE(forward->IsRemoved());
  FootEffects::Update(r, true);  // nothing left to drive
}

TEST_F(FootFx, NothingWithoutOwnerKeyOrBones) {
  EngineEntity* withFx = Owner({"fx_leg_b"});
  EngineEntity* bare = Owner({"root"});
  // Taken after both owners exist, so an equal count at the end means that no refused Create left
  // an effect entity behind.
  const u32 before = world.Container().LiveCount();
  // Each case spoils one condition of the working call made after the loop, which uses
  // "foot_dust", "leg" and withFx.
  const struct {
    const char* what;
    const char* key;
    const char* infix;
    EngineEntity* owner;
  } cases[] = {
      {"no owner", "foot_dust", "leg", nullptr}, {"no key", "", "leg", withFx},
      {"missing key", "other", "leg", withFx},   {"empty effect", "empty", "leg", withFx},
      {"no bones", "foot_dust", "leg", bare},    {"other infix", "foot_dust", "arm", withFx},
  };
  for (const auto& c : cases) {
    FootEffects r;
    FootEffects::Create(r, c.key, c.infix, c.owner);
    EXPECT_FALSE(r.created) << c.what;
    EXPECT_EQ(r.entity, kNoEntityHandle) << c.what;
  }
  EXPECT_EQ(world.Container().LiveCount(), before);
  FootEffects r;
  FootEffects::Create(r, "foot_dust", "leg", withFx);
  EXPECT_TRUE(r.created);
  // A missing foot bone does not stop creation; the index falls back to 0, the root of the model.
  EXPECT_EQ(r.footBone, 0) << "no foot bone";
}

}  // namespace
}  // namespace Game_Entity_FootEffects_test
