// Sound zones: the unit shapes in the zone's frame, the registry's priority order (equal priorities in
// registration order) and its two space answers, and a zone's tags switched with the listener (a
// change of tags while inside drops the old ones at once, the new ones come with the next think).
#include "Game/GameEntity/SoundZone.h"

#include <gtest/gtest.h>

#include <map>

#include "ContentFixture.h"
#include "Engine/Entity/FakeSoundSystem.h"
#include "Engine/Sound/SoundSystem.h"
#include "Engine/Sound/SoundZoneRegistry.h"
#include "Game/GameEntity/GameEntityClasses.h"

namespace Game_GameEntity_SoundZone_test {
namespace {

// The listener where the test puts it; tag activations counted per tag.
class ListeningSound final : public FakeSoundSystem {
 public:
  Vec3 ListenerAttenuationPoint() const override { return listener; }
  // Activations are counted rather than flagged, so a tag added twice reads 2 and one removed too
  // often reads below 0.
  void AddTags(const u32* tags, u32 count) override {
    for (u32 i = 0; i < count; ++i) ++active[tags[i]];
  }
  void RemoveTags(const u32* tags, u32 count) override {
    for (u32 i = 0; i < count; ++i) --active[tags[i]];
  }
  // A tag that was never added reads 0, because the map inserts a zero for a missing key. The text
  // is interned to get the same kind of id that AddTags receives.
  int Active(const char* tag) { return active[NameTable::Intern(StringView(tag))]; }
  Vec3 listener;
  std::map<u32, int> active;
};

class SoundZoneTest : public contenttest::ContentFixture {
 protected:
  // The registry is static and outlives a test, so it is emptied before any zone is made; a
  // leftover would upset the counts and positions the tests check.
  void SetUp() override {
    ContentFixture::SetUp();
    RegisterGameEntityClasses();
    StartWorld();
    SoundZoneRegistry::Clear();
    zoneDef = Def(SoundZone::s_class, "zone_def");
  }
  // The registry is cleared last, after the base fixture has taken its content down, so the next
  // test does not inherit records.
  void TearDown() override {
    ContentFixture::TearDown();
    SoundZoneRegistry::Clear();
  }
  // Shape and priority are set as attribute text after creation, so the zone takes part in the
  // registry first with its initial priority and is then sorted by the new one.
  SoundZone* Zone(i32 shape, i32 priority, const Vec3& at = Vec3()) {
    auto* z = static_cast<SoundZone*>(Make(*zoneDef, "zone", at));
    z->SetAttribute(StringView("shape"), StringView(std::to_string(shape).c_str()));
    z->SetAttribute(StringView("priority"), StringView(std::to_string(priority).c_str()));
    return z;
  }
  ListeningSound sound;
  EntityDef* zoneDef = nullptr;
};

TEST_F(SoundZoneTest, ShapesAreUnitShapesInTheZonesFrame) {
  SoundZoneRecord r;
  // Centre 10 and scale 2 make the box reach from 8 to 12 in x, so 11.9 is inside and 12.1
  // outside. For the sphere, (11.5, 1.5, 0) is about 2.12 from the centre, past the radius of 2.
  // For shape 3, offsets of 1.4 in x and z give 1.98 from the y axis, just within 2, while 2.1 in
  // y is past its end. Shape 0 holds any point, and the unknown shapes 4 and -1 do not hold even
  // the centre.
  r.position = Vec3(10, 0, 0);
  r.scale = Vec3(2, 2, 2);
  struct Case {
    i32 shape;
    Vec3 point;
    bool inside;
  } cases[] = {
      {0, Vec3(500, 500, 500), true},  {1, Vec3(11.9f, 1.9f, -1.9f), true}, {1, Vec3(12.1f, 0, 0), false},
      {2, Vec3(11.9f, 0, 0), true},    {2, Vec3(11.5f, 1.5f, 0), false},    {3, Vec3(11.4f, 1.9f, 1.4f), true},
      {3, Vec3(10, 2.1f, 0), false},   {4, Vec3(10, 0, 0), false},          {-1, Vec3(10, 0, 0), false},
  };
  for (const Case& c : cases) {
    r.shape = c.shape;
    EXPECT_EQ(r.Contains(c.point), c.inside) << c.shape << " " << c.point.x << "," << c.point.y << "," << c.point.z;
  }
}

TEST_F(SoundZoneTest, TheRegistryKeepsPriorityOrderAndAnswersTheSpaces) {
  // Shape 0 contains every point, so only priorities and the enabled flags decide the answers
  // below. The lowest priority is made first to show that sorting, not creation, sets the order.
  SoundZone* low = Zone(0, 1);
  SoundZone* first = Zone(0, 5);
  SoundZone* second = Zone(0, 5);
  ASSERT_EQ(SoundZoneRegistry::Count(), 3u);
  EXPECT_EQ(SoundZoneRegistry::At(0).id, static_cast<u32>(first->ZoneId()));
  EXPECT_EQ(SoundZoneRegistry::At(1).id, static_cast<u32>(second->ZoneId())) << "equal priorities in registration order";
  EXPECT_EQ(SoundZoneRegistry::At(2).id, static_cast<u32>(low->ZoneId()));

  f32 h = 0.0f, v = 0.0f;
  SoundZoneRegistry::SoundSpaceAt(Vec3(), h, v);
  EXPECT_EQ(h, 1.0f) << "no zone with sound space: 1 and 1";
  second->SetAttribute(StringView("isSoundSpaceEnabled"), StringView("1"));
  second->SetAttribute(StringView("soundSpaceHorizontal"), StringView("0.25"));
  SoundZoneRegistry::SoundSpaceAt(Vec3(), h, v);
  // The answer comes from second although first sorts ahead of it: a zone without sound space
  // enabled is passed over, not taken as the answer.
  EXPECT_EQ(h, 0.25f);
  low->SetAttribute(StringView("isListenerSpaceOverrideEnabled"), StringView("1"));
  low->SetAttribute(StringView("listenerSpaceHorizontal"), StringView("1.5"));
  EXPECT_FALSE(SoundZoneRegistry::ListenerSpaceAt(Vec3(), h, v)) << "a value outside [0, 1] counts as no zone";
  low->SetAttribute(StringView("listenerSpaceHorizontal"), StringView("0.5"));
  EXPECT_TRUE(SoundZoneRegistry::ListenerSpaceAt(Vec3(), h, v));
  EXPECT_EQ(h, 0.5f);

  // Priority 9 beats 5, so low moves from the last place to the front and the order becomes low,
  // first, second. Removing first then closes the gap and leaves second at index 1.
  low->SetAttribute(StringView("priority"), StringView("9"));
  EXPECT_EQ(SoundZoneRegistry::At(0).id, static_cast<u32>(low->ZoneId())) << "a new priority sorts again";
  first->Remove();
  EXPECT_EQ(SoundZoneRegistry::Count(), 2u);
  EXPECT_EQ(SoundZoneRegistry::At(1).id, static_cast<u32>(second->ZoneId()));
}

TEST_F(SoundZoneTest, TagsFollowTheListenerAndAChangeInsideDropsTheOldAtOnce) {
  SoundZone* z = Zone(2, 0, Vec3(0, 0, 0));
  z->SetAttribute(StringView("tags"), StringView("cave, drip"));
  EXPECT_EQ(z->Tags().Size(), 2u);
  sound.listener = Vec3(0.5f, 0, 0);
  // Setting the tags activates nothing by itself; Think compares the listener with the shape and
  // adds them.
  z->Think();
  EXPECT_TRUE(z->Inside());
  EXPECT_EQ(sound.Active("cave"), 1);
  EXPECT_EQ(sound.Active("drip"), 1);
  z->SetAttribute(StringView("tags"), StringView("wind"));
  EXPECT_EQ(sound.Active("cave"), 0) << "the old tags go at once";
  EXPECT_EQ(sound.Active("wind"), 0) << "the new ones wait for the next think";
  z->Think();
  EXPECT_EQ(sound.Active("wind"), 1);
  sound.listener = Vec3(5, 0, 0);
  z->Think();
  EXPECT_EQ(sound.Active("wind"), 0);
  PropertyValue value;
  ASSERT_TRUE(z->GetAttribute(StringView("tags"), value));
  // The listener goes back to the centre and the zone thinks again so that its tag is active when
  // Remove is called. Without this the count would already be 0 from leaving, and the last check
  // would prove nothing.
  sound.listener = Vec3();
  z->Think();
  z->Remove();
  EXPECT_EQ(sound.Active("wind"), 0) << "a removed zone lets its tags go";
}

}  // namespace
}  // namespace Game_GameEntity_SoundZone_test
