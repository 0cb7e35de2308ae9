// Concealment zones: their static body in group 13, the time to live, the descent that stops at the
// lowest height, and the work effect that follows the zone and goes with it.
#include "Game/Entity/ConcealmentZone.h"

#include <string>
#include <vector>

#include "../../Core/Script/ScriptFixture.h"
#include "../../Engine/Renderer/FakeParticles.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityWorld.h"
#include "FakePhysics.h"
#include "ScriptDefs.h"
#include "Game/Entity/PlayerIndexComponents.h"

namespace Game_Entity_ConcealmentZone_test {
namespace {

// Checks concealment zones by building them from script definitions and stepping them by hand.
// SetUp runs this table, turns its three entries into entity definitions and installs a recording
// body maker; Zone() then creates one entity from a definition, and Frame() advances the clock and
// calls Think(). The tests read the results from the zone's fields, the maker's log and the effect
// entity. The frame timer and the body maker are global, so TearDown resets both for the tests
// that follow.
const char* const kDefs = R"(Def = {
  still = { },
  timed = { ttl = 5, sphere = true },
  sinking = { descent_speed = 2, descent_offset = 0.5, work_effect = "effects/haze" },
})";

class Zones : public ScriptEntityFixture {
 protected:
  void SetUp() override {
    ScriptEntityFixture::SetUp();
    Rtti::RegisterClass(&ConcealmentZone::s_class);
    // The maker is a member of this fixture while its registration is global, so TearDown must
    // clear it or the pointer would outlive the object.
    BaseEntity::SetBodyMaker(&maker);
    ASSERT_EQ(Run(kDefs), "ok");
    AddScriptDefs(L, defs, {"sinking", "still", "timed"}, &ConcealmentZone::s_class);
    particles.Add("effects/haze", false);
    // A start at 100 keeps a real removal time (100 + 5 = 105) apart from the 0.0 that stands for
    // no removal time.
    g_FrameTimer.gameTime = 100.0;
    g_FrameTimer.gameDelta = 0.0f;
  }
  void TearDown() override {
    ScriptEntityFixture::TearDown();
    BaseEntity::SetBodyMaker(nullptr);
    g_FrameTimer.gameTime = 0.0;
    g_FrameTimer.gameDelta = 0.0f;
  }
  // The scale of 4 differs from 1 on purpose: bodies and local bounds are still expected at half
  // extent 0.5, and the effect must not inherit it.
  ConcealmentZone* Zone(const char* def, const Vec3& at = Vec3(0, 10, 0)) {
    Transform t = Transform::Identity();
    t.position = at;
    t.scale = Vec3(4, 4, 4);
    EngineEntity* e =
        world.Container().CreateEntity(defs.Find(NameTable::Intern(StringView(def))), ConcealmentZone::s_class, Guid(),
                                       0, 3, nullptr, t, 0, nullptr, false);
    EXPECT_NE(e, nullptr) << def;
    return static_cast<ConcealmentZone*>(e);
  }
  // Think() is called directly, so it runs even for a zone that has not enabled thinking. Both
  // clock fields must move together: the time to live is tested by the game time reached, the
  // descent by the length of the frame.
  static void Frame(ConcealmentZone* z, f32 dt) {
    g_FrameTimer.gameTime += dt;
    g_FrameTimer.gameDelta = dt;
    z->Think();
  }

  particletest::FakeParticles particles;
  fakephysics::RecordingMaker maker;
};

TEST_F(Zones, AZoneIsAStaticBodyOfGroupThirteen) {
  ConcealmentZone* box = Zone("still");
  ConcealmentZone* ball = Zone("timed");
  ASSERT_EQ(maker.log.size(), 2u);
  // The unit box's half extent 0.5 (in tenths), no physics flags (static), group 13.
  EXPECT_EQ(maker.log[0], "box:5:m10:f0:g13");
  EXPECT_EQ(maker.log[1], "sphere:5:m10:f0:g13");
  EXPECT_FALSE(box->m_isSphere);
  EXPECT_TRUE(ball->m_isSphere);
  EXPECT_EQ(box->m_localBoundsMin.x, -0.5f);
  EXPECT_EQ(box->m_localBoundsMax.y, 0.5f);
}

TEST_F(Zones, WithoutTimeOrDescentAZoneNeverThinksAndStays) {
  ConcealmentZone* z = Zone("still");
  EXPECT_FALSE(z->IsThinkEnabled());
  EXPECT_EQ(z->m_removeTime, 0.0);
  EXPECT_EQ(z->m_workEffect, kNoEntityHandle);
  Frame(z, 1000.0f);
  EXPECT_FALSE(z->IsRemoved());
  EXPECT_EQ(z->GetTransform().position.y, 10.0f);
}

TEST_F(Zones, ItsTimeToLiveRemovesItUnlessItIsAReplica) {
  ConcealmentZone* z = Zone("timed");
  EXPECT_TRUE(z->IsThinkEnabled());
  EXPECT_DOUBLE_EQ(z->m_removeTime, 105.0);
  Frame(z, 4.9f);
  EXPECT_FALSE(z->IsRemoved());
  // As floats, 4.9 and 0.1 are both slightly above their decimal values, so the clock ends just
  // past 105 and the deadline is surely met.
  Frame(z, 0.1f);
  EXPECT_TRUE(z->IsRemoved());
  EXPECT_TRUE(z->m_stateFlags & ENTITY_DEAD);

  ConcealmentZone* copy = Zone("timed");
  copy->m_stateFlags |= ENTITY_REPLICA;
  Frame(copy, 10.0f);
  EXPECT_FALSE(copy->IsRemoved()) << "the server removes the original";
  copy->m_stateFlags &= static_cast<u8>(~ENTITY_REPLICA);
}

TEST_F(Zones, ASinkingZoneStopsExactlyAtItsLowestHeightWithItsEffect) {
  ConcealmentZone* z = Zone("sinking", Vec3(3, 10, 4));
  EXPECT_TRUE(z->IsThinkEnabled());
  EXPECT_FLOAT_EQ(z->m_descentOffset, 0.5f);
  EngineEntity* fx = EntityIdTable::Get(z->m_workEffect);
  ASSERT_NE(fx, nullptr);
  EXPECT_EQ(static_cast<EffectEntity*>(fx)->GetEffectId(), NameTable::Intern(StringView("effects/haze")));
  // The limit is set by hand to make the second step overshoot: at speed 2 the height goes from 10
  // to 8, then would reach 6 but is held at 7.5, and the third frame leaves it there.
  z->m_minHeight = 7.5f;
  Frame(z, 1.0f);
  EXPECT_FLOAT_EQ(z->GetTransform().position.y, 8.0f);
  EXPECT_FLOAT_EQ(fx->GetTransform().position.y, 8.0f);
  EXPECT_FLOAT_EQ(fx->GetTransform().position.x, 3.0f);
  EXPECT_FLOAT_EQ(fx->GetTransform().scale.x, 1.0f) << "the effect keeps scale 1";
  Frame(z, 1.0f);
  EXPECT_EQ(z->GetTransform().position.y, 7.5f);
  Frame(z, 1.0f);
  EXPECT_EQ(z->GetTransform().position.y, 7.5f);
  // The effect is still read after this call, so removal has to mark it as removed and not free it
  // at once.
  z->Remove();
  EXPECT_TRUE(fx->IsRemoved()) << "the work effect goes with the zone";
  EXPECT_EQ(z->m_workEffect, kNoEntityHandle);
}

TEST_F(Zones, AZoneBelowItsLowestHeightDoesNotMove) {
  // Starting at 2 under a limit of 5 tells a stop from a plain clamp, which would lift the zone up
  // to 5.
  ConcealmentZone* z = Zone("sinking", Vec3(0, 2, 0));
  z->m_minHeight = 5.0f;
  Frame(z, 1.0f);
  EXPECT_EQ(z->GetTransform().position.y, 2.0f);
}

}  // namespace
}  // namespace Game_Entity_ConcealmentZone_test
