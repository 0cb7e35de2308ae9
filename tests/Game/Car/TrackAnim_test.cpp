// The idle track scroll: the phase follows speed and frame time, wraps into [0, 1), reaches the model
// item's custom record, waits while the entity has no live item and stands still in a paused frame;
// speeds are stored clamped.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#include "Engine/Entity/EntitySceneSupport.h"
#include "Game/Car/TrackAnimComponent.h"

namespace entitytest {
DURN_RTTI_CLASS(ModelEntity, EngineEntity);
}

namespace Game_Car_TrackAnim_test {
namespace trackanim_test {
using namespace entitytest;

class TrackAnim : public SceneFixture {
 protected:
  void SetUp() override {
    TrackAnimComponentType::Register();
    SceneFixture::SetUp();
    models.Add("models/track", 1, 1);
  }
  ModelEntity* Modelled() {
    ModelEntity* e = CreateModelEntity();
    e->SetModel(Name("models/track"), SkinRequest{}, false);
    EXPECT_TRUE(e->HasMeshItem());
    return e;
  }
  f32 Written(EngineEntity* e) {
    const MeshItem& item = scene.Meshes(SceneItemKind(e->m_sceneItem)).Record(e->m_sceneItem);
    f32 v = 0.0f;
    std::memcpy(&v, &item.customData[4 * TrackAnimComponent::kPhaseSlot.row + TrackAnimComponent::kPhaseSlot.column],
                sizeof(v));
    return v;
  }
  void Frames(u32 n, f32 dt) {
    for (u32 i = 0; i < n; ++i) world.UpdateStorages(dt);
  }
};

TEST_F(TrackAnim, ThePhaseFollowsSpeedAndWrapsIntoTheUnitRange) {
  ModelEntity* slow = Modelled();
  ModelEntity* fast = Modelled();
  TrackAnimComponentType::GetOrAdd(slow)->SetSpeed(0.25f);
  TrackAnimComponentType::GetOrAdd(fast)->SetSpeed(3.0f);
  Frames(60, 1.0f / 60.0f);
  const TrackAnimComponent* s = TrackAnimComponentType::Get(slow);
  const TrackAnimComponent* f = TrackAnimComponentType::Get(fast);
  EXPECT_NEAR(s->phase, 0.25f, 1e-4f);
  EXPECT_EQ(Written(slow), s->phase);
  EXPECT_GE(f->phase, 0.0f);
  EXPECT_LT(f->phase, 1.0f);
  // 3 turns: back near the start (either side of it by rounding).
  EXPECT_LT(std::fmin(f->phase, 1.0f - f->phase), 1e-3f);
  // A paused frame changes nothing.
  const f32 kept = s->phase;
  Frames(5, 0.0f);
  EXPECT_EQ(TrackAnimComponentType::Get(slow)->phase, kept);
}

TEST_F(TrackAnim, AnEntityWithoutALiveItemKeepsItsPhase) {
  ModelEntity* e = CreateModelEntity();
  TrackAnimComponent* c = TrackAnimComponentType::GetOrAdd(e);
  c->SetSpeed(0.5f);
  c->phase = 0.3f;
  Frames(10, 0.1f);
  EXPECT_EQ(TrackAnimComponentType::Get(e)->phase, 0.3f);
  e->SetModel(Name("models/track"), SkinRequest{}, false);
  ASSERT_TRUE(e->HasMeshItem());
  Frames(1, 0.1f);
  EXPECT_NEAR(TrackAnimComponentType::Get(e)->phase, 0.35f, 1e-6f);
  EXPECT_EQ(Written(e), TrackAnimComponentType::Get(e)->phase);
}

TEST(TrackAnimSpeed, StoredSpeedsStayInTheNormalFloatRange) {
  const struct {
    f32 in, out;
  } cases[] = {{0.0f, FLT_MIN},
               {-5.0f, FLT_MIN},
               {std::numeric_limits<f32>::quiet_NaN(), FLT_MIN},
               {std::numeric_limits<f32>::infinity(), FLT_MAX},
               {2.0f, 2.0f}};
  for (const auto& c : cases) EXPECT_EQ(TrackAnimComponent::ClampSpeed(c.in), c.out) << c.in;
}

}  // namespace trackanim_test
}  // namespace Game_Car_TrackAnim_test
