// The high striker's score and height, its cooldown, and the contact detector's dispatch to listeners
// (a listener added during a call hears only the next contact; a gone listener is skipped and kept).
#include "Game/GameEntity/HighStriker.h"

#include <gtest/gtest.h>

#include <vector>

#include "AnimatedFixture.h"
#include "Engine/Entity/ContactCollector.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/GameEntity/ContactDetector.h"

namespace Game_GameEntity_HighStriker_test {
namespace {

TEST(HighStrikerScore, MomentumAlongTheAxisTimesTheScale) {
  const struct {
    f32 mass, along, scale;
    i32 score;
  } cases[] = {
      {1500.0f, 4.0f, 1.0f, 6000},   // 1500 mass units at 4 along the axis
      {1500.0f, -4.0f, 1.0f, 0},     // against the axis: nothing
      {1500.0f, 4.0f, 0.5f, 3000},
      {10.0f, 0.04f, 1.0f, 0},       // 0.4 + 0.5 truncates to 0
      {10.0f, 0.05f, 1.0f, 1},       // 0.5 + 0.5
      {3.4e38f, 10.0f, 1.0f, 0},     // beyond 32 bits: no score
  };
  for (const auto& c : cases)
    EXPECT_EQ(HighStrikerScore(c.mass, c.along, c.scale), c.score) << c.mass << " " << c.along << " " << c.scale;
  EXPECT_EQ(HighStrikerHeight(4500, 9000), 0.5f);
  EXPECT_EQ(HighStrikerHeight(12000, 9000), 1.0f) << "above the top score: the full height";
  EXPECT_EQ(HighStrikerHeight(0, 9000), 0.0f);
}

std::vector<int>& Calls() {
  static std::vector<int> calls;
  return calls;
}
void First(ContactDetector& d, const ContactEvent&, u32, u32);
void Second(ContactDetector&, const ContactEvent&, u32, u32) { Calls().push_back(2); }
void First(ContactDetector& d, const ContactEvent&, u32, u32) {
  Calls().push_back(1);
  if (d.ListenerCount() < 4) d.AddListener(ContactListener{kNoEntityHandle, nullptr, &Second});
}
void Method(EngineEntity*, ContactDetector&, const ContactEvent&, u32, u32) { Calls().push_back(3); }

class ContactDetectorTest : public animtest::GameWorldFixture {
 protected:
  void SetUp() override {
    GameWorldFixture::SetUp();
    Rtti::RegisterClass(&ContactDetector::s_class);
    detectorDef.classRecord = &ContactDetector::s_class;
    detectorDef.nameId = NameTable::Intern(StringView("sensor_box"));
    Calls().clear();
  }
  EntityDef detectorDef;
};

TEST_F(ContactDetectorTest, ListenersAddedDuringADispatchHearTheNextContact) {
  ContactDetector* d = Make<ContactDetector>(world, detectorDef, "sensor");
  BaseEntity* listener = Make<BaseEntity>(world, animatedDef, "listener");
  BaseEntity* gone = Make<BaseEntity>(world, animatedDef, "gone");
  ASSERT_TRUE(d && listener && gone);
  d->AddListener(ContactListener{kNoEntityHandle, nullptr, &First});
  d->AddListener(ContactListener{gone->Handle(), &Method, nullptr});
  d->AddListener(ContactListener{listener->Handle(), &Method, nullptr});
  gone->Remove();
  ContactEvent contact{};
  contact.state = ContactRecord::BEGIN;
  d->OnCollision(contact, 0, 1);
  EXPECT_EQ(Calls(), (std::vector<int>{1, 3})) << "the gone listener is skipped; the new one waits";
  EXPECT_EQ(d->ListenerCount(), 4u) << "nothing is dropped";
  Calls().clear();
  d->OnCollision(contact, 0, 1);
  EXPECT_EQ(Calls(), (std::vector<int>{1, 3, 2}));
}

TEST(SpeedMeterKmh, MetresPerSecondToWholeKilometresPerHour) {
  EXPECT_EQ(SpeedMeterKmh(10.0f, 1.0f), 36u);
  EXPECT_EQ(SpeedMeterKmh(1.0f, 0.1f), 36u);
  EXPECT_EQ(SpeedMeterKmh(0.1f, 1.0f), 0u) << "0.36 rounds to 0";
  EXPECT_EQ(SpeedMeterKmh(5.0f, 0.0f), 0u) << "two thinks at one game time measure nothing";
  EXPECT_EQ(SpeedMeterKmh(5.0f, -1.0f), 0u);
}

TEST(SpookWatch, ChangesOnlyAfterBeingSeenAndOutOfView) {
  SpookWatch w;
  w.transitionTime = 2.0f;
  int traces = 0;
  const auto clear = [&] { return ++traces, true; };
  const auto wall = [&] { return ++traces, false; };
  EXPECT_FALSE(w.Step(10.0, false, clear)) << "never seen: no transition";
  EXPECT_FALSE(w.Step(10.0, true, wall));
  EXPECT_FALSE(w.seen) << "behind a wall it is not seen";
  EXPECT_FALSE(w.Step(10.2, true, clear));
  EXPECT_EQ(traces, 1) << "the line is tested at most every 0.5 s";
  EXPECT_FALSE(w.Step(10.5, true, clear));
  EXPECT_TRUE(w.seen);
  EXPECT_TRUE(w.Step(10.6, false, clear)) << "seen, then out of view: it changes";
  EXPECT_FALSE(w.seen);
  w.seen = true;
  EXPECT_FALSE(w.Step(11.0, false, clear)) << "not before the transition time has passed";
  EXPECT_TRUE(w.Step(12.6, false, clear));
}

}  // namespace
}  // namespace Game_GameEntity_HighStriker_test
