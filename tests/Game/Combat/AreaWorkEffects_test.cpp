// The damaging areas' work effects: one effect per cluster of overlapping spots of a kind, the covered
// spots taking the effect over when the visible one ends, the colours by kind and friendliness; and
// the target filter of the areas.
#include <gtest/gtest.h>

#include <vector>

#include "Engine/Entity/EngineEntity.h"
#include "Game/Combat/DamagingAreas.h"
#include "Game/Projectile/Services/HitPresentationServices.h"

namespace Game_Combat_AreaWorkEffects_test {
namespace {

// One call of the create or move hook. In the moved list the owner field holds the effect's handle
// instead of an owner.
struct Made {
  EntityHandle owner;
  Vec3 pos;
  Vec4 color;
};
// These logs are at file scope so that the hooks, which capture nothing, can write to them; SetUp
// empties them for each test.
std::vector<Made> made, moved;
std::vector<EntityHandle> stopped;
// Owners 1..99 are burning areas, 100.. frost areas of another class; 50 has no "work_effect".
const int kBurning = 1, kFrost = 2;
// Only the addresses tell the classes apart, and the values 1 and 2 are not read. Owner 50 counts
// as burning, so it can be covered by a burning spot although it has no effect of its own.
const void* KindOf(EntityHandle owner) { return owner < 100 ? &kBurning : &kFrost; }
// Zero means the owner has no work effect.
u32 OwnerEffect(EntityHandle owner) { return owner == 50 ? 0u : (owner < 100 ? 11u : 22u); }

class WorkEffects : public ::testing::Test {
 protected:
  void SetUp() override {
    made.clear();
    moved.clear();
    stopped.clear();
    AreaWorkEffects::Hooks h;
    h.kindOf = KindOf;
    h.friendlyToLocal = [](EntityHandle owner) { return owner == 7; };
    h.createEffect = [](EntityHandle owner, const Vec3& pos, const Quat&, const Vec4& color, f32) -> EntityHandle {
      if (!OwnerEffect(owner)) return kNoEntityHandle;
      made.push_back({owner, pos, color});
      // The handle carries its owner, which lets effectName work back to the effect: 1001 - 1000
      // is owner 1, whose effect is 11.
      return 1000 + owner;
    };
    h.effectName = [](EntityHandle effect) { return effect == kNoEntityHandle ? 0u : OwnerEffect(effect - 1000); };
    h.ownerWorkEffect = OwnerEffect;
    h.moveEffect = [](EntityHandle effect, const Vec3& pos, const Vec4& color) { moved.push_back({effect, pos, color}); };
    h.stopEffect = [](EntityHandle effect) { stopped.push_back(effect); };
    AreaWorkEffects::SetHooks(h);
  }
  // The hooks are shared by all AreaWorkEffects objects, so they are cleared to keep them from
  // reaching later tests.
  void TearDown() override { AreaWorkEffects::SetHooks({}); }
  // With the default radius and kind, two spots of one owner class share an effect when they are
  // less than 3 apart on the x axis.
  u32 Add(EntityHandle owner, f32 x, f32 radius = 2.0f, i32 kind = 1) {
    return spots.Add(owner, Vec3(x, 0, 0), Quat::Identity(), radius, kind, false, 0.5f);
  }
  AreaWorkEffects spots;
};

// Two radii of 2 give a limit of 0.75 * (2 + 2) = 3. The limit itself is outside: 2.9 shares and
// 3.0 does not.
TEST_F(WorkEffects, SpotsCloserThanThreeQuartersOfTheirRadiiShareOneEffect) {
  struct Case {
    f32 distance;
    bool shared;
  } cases[] = {{2.9f, true}, {3.1f, false}, {0.0f, true}, {3.0f, false}};
  for (const Case& c : cases) {
    // A new object for each distance, so spots from the previous case cannot cover these.
    AreaWorkEffects s;
    s.Add(1, Vec3(0, 0, 0), Quat::Identity(), 2.0f, 1, false, 0.0f);
    s.Add(2, Vec3(0, 0, c.distance), Quat::Identity(), 2.0f, 1, false, 0.0f);
    EXPECT_EQ(s.Hidden().Size(), c.shared ? 1u : 0u) << c.distance;
    EXPECT_EQ(s.Visible().Size(), c.shared ? 1u : 2u) << c.distance;
  }
}

TEST_F(WorkEffects, OnlyASpotOfTheSameKindAndOwnerClassWithALiveEffectCovers) {
  // Add returns the spot's id, counted from 0 whether the spot ends up visible or hidden.
  EXPECT_EQ(Add(1, 0), 0u);
  EXPECT_EQ(Add(2, 1, 2.0f, 2), 1u) << "another area kind";
  EXPECT_EQ(Add(101, 1), 2u) << "an owner of another class";
  Add(50, 40);
  Add(3, 41) /* the spot at 40 has no effect to share */;
  EXPECT_EQ(spots.Visible().Size(), 5u);
  EXPECT_TRUE(spots.Hidden().Empty());
  // A spot whose owner has no effect is still listed as visible, only without a handle. It
  // therefore covers nothing, and the spot one unit away gets its own entry.
  EXPECT_EQ(spots.Visible()[3].effect, kNoEntityHandle);
  EXPECT_EQ(spots.NextId(), 5u);
}

TEST_F(WorkEffects, RemovingTheVisibleSpotHandsItsEffectToTheFirstCoveredSpot) {
  Add(1, 0);               // id 0, visible
  Add(2, 1);               // id 1, hidden
  Add(3, 2);               // id 2, hidden
  // Both other spots lie within 3 of the first and are hidden behind it. Only the earlier one is
  // promoted; the last stays hidden, now one unit from the new visible spot.
  spots.Remove(0);
  ASSERT_EQ(spots.Visible().Size(), 1u);
  const AreaWorkEffects::AreaWorkSpot& v = spots.Visible()[0];
  EXPECT_EQ(v.id, 1u) << "the covered spot's id";
  EXPECT_EQ(v.owner, 2);
  // The handle still ends in the first owner's number although the entry now belongs to owner 2,
  // because the running effect is moved and not made again.
  EXPECT_EQ(v.effect, 1001) << "the same effect, moved";
  EXPECT_FLOAT_EQ(v.radius, 2.0f);
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_FLOAT_EQ(moved[0].pos.x, 1.0f);
  EXPECT_TRUE(stopped.empty());
  ASSERT_EQ(spots.Hidden().Size(), 1u);
  EXPECT_EQ(spots.Hidden()[0].id, 2u);
}

TEST_F(WorkEffects, ACoveredSpotWhoseEffectDiffersGetsANewOne) {
  // Same class, but the covered owner's key names no effect equal to the visible one's.
  Add(1, 0);
  // Covering looks at the visible spot's effect, not at the new owner's own, so owner 50 is hidden
  // here. The difference matters only when the visible spot goes.
  spots.Add(50, Vec3(1, 0, 0), Quat::Identity(), 2.0f, 1, false, 0.0f);
  ASSERT_EQ(spots.Hidden().Size(), 1u);
  spots.Remove(0);
  // Owner 50's effect is 0 and the running one is 11, so the old effect is stopped instead of
  // moved.
  EXPECT_EQ(stopped, std::vector<EntityHandle>{1001});
  ASSERT_EQ(spots.Visible().Size(), 1u);
  EXPECT_EQ(spots.Visible()[0].id, 1u);
  // On this path the entry keeps the covered spot's id, but its radius and kind read 0, not the 2
  // and 1 it was added with. A takeover of the same effect keeps the radius.
  EXPECT_FLOAT_EQ(spots.Visible()[0].radius, 0.0f);
  EXPECT_EQ(spots.Visible()[0].kind, 0);
  EXPECT_TRUE(spots.Hidden().Empty());
}

TEST_F(WorkEffects, RemovingHiddenOrUnknownIds) {
  Add(1, 0);
  Add(2, 1);
  Add(3, 30);
  // An id that was never given out leaves both lists and the running effects as they were.
  spots.Remove(77);
  EXPECT_EQ(spots.Visible().Size(), 2u);
  EXPECT_EQ(spots.Hidden().Size(), 1u);
  EXPECT_TRUE(stopped.empty());
  spots.Remove(1);
  EXPECT_TRUE(spots.Hidden().Empty());
  EXPECT_EQ(spots.Visible().Size(), 2u);
  // The hidden spot is already gone, so nothing can take the effect over and it is stopped.
  spots.Remove(0);
  EXPECT_EQ(stopped, std::vector<EntityHandle>{1001});
  ASSERT_EQ(spots.Visible().Size(), 1u);
  EXPECT_EQ(spots.Visible()[0].id, 2u) << "the last spot took the removed one's place";
}

// The tint names its inputs: kind, friendliness, variant.
struct NamingTint final : HitPresentationServices {
  // Each input lands in its own component, so a swapped argument shows: x is the kind, y
  // friendliness, z the variant.
  Vec4 EffectTint(u8 type, bool friendly, bool variant) const override { return Vec4(type, friendly, variant, 1.0f); }
};

TEST_F(WorkEffects, ColoursComeFromTheTintByKindVariantAndFriendliness) {
  NamingTint tint;
  HitPresentationServices::Install(&tint);
  // Kinds 1 and 2 reach the tint; 3, 0 and -1 give plain white. Kind 3 would come back as (3, 1,
  // 1, 1) if it were passed on.
  struct Case {
    i32 kind;
    bool variant, friendly;
    Vec4 want;
  } cases[] = {
      {1, false, false, Vec4(1, 0, 0, 1)}, {1, true, true, Vec4(1, 1, 1, 1)}, {2, false, true, Vec4(2, 1, 0, 1)},
      {3, true, true, Vec4(1, 1, 1, 1)},   {0, false, false, Vec4(1, 1, 1, 1)}, {-1, true, false, Vec4(1, 1, 1, 1)},
  };
  for (const Case& c : cases) {
    // SpotColor takes the variant before friendliness, while EffectTint takes them the other way
    // round.
    const Vec4 got = AreaWorkEffects::SpotColor(c.kind, c.variant, c.friendly);
    EXPECT_TRUE(got.x == c.want.x && got.y == c.want.y && got.z == c.want.z && got.w == c.want.w)
        << c.kind << c.variant << c.friendly;
  }
  // Owner 7 is the one the hook calls friendly. The two spots are 50 apart, so neither covers the
  // other and both create an effect.
  spots.Add(7, Vec3(0, 0, 0), Quat::Identity(), 1.0f, 2, true, 0.0f);
  spots.Add(8, Vec3(50, 0, 0), Quat::Identity(), 1.0f, 2, false, 0.0f);
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(made[0].color.y, 1.0f) << "the friendly owner's spot";
  EXPECT_EQ(made[0].color.z, 1.0f) << "its colour variant";
  EXPECT_EQ(made[1].color.y, 0.0f);
  // The installed service is a local object, so it is taken out while it still exists.
  HitPresentationServices::Install(nullptr);
}

// ---- target filter ----
struct Friends {
  static inline std::vector<std::pair<const EngineEntity*, const EngineEntity*>> pairs;
  // Friendship holds in both directions, and every entity is its own friend without being listed.
  static bool Are(const EngineEntity& a, const EngineEntity& b) {
    for (auto& p : pairs)
      if ((p.first == &a && p.second == &b) || (p.first == &b && p.second == &a)) return true;
    return &a == &b;
  }
};

TEST(AreaTargets, TheFilterFollowsItsOrderOfTests) {
  EngineEntity p, q, root, hit, child;
  AreaTargetFilter::Hooks h;
  h.areFriends = Friends::Are;
  // Static, so that the hooks can read them without captures; pointing one at an entity switches
  // that answer on for the next check.
  static const EngineEntity* destroyed = nullptr;
  static const EngineEntity* marked = nullptr;
  h.destroyed = [](const EngineEntity& e) { return &e == destroyed; };
  h.nobodysFriend = [](const EngineEntity& e) { return &e == marked; };
  AreaTargetFilter::SetHooks(h);
  AreaTargetFilter f;
  f.p = &p;
  f.q = &q;

  // Pairs name the root and never the hit entity, so the friendship answers below come from the
  // root.
  Friends::pairs = {{&root, &q}};
  EXPECT_FALSE(f(&hit, nullptr)) << "no root";
  EXPECT_TRUE(f(&hit, &root)) << "a friend of Q that is not one of P";
  destroyed = &hit;
  EXPECT_TRUE(f(&hit, nullptr)) << "destroyed, even without a root";
  destroyed = nullptr;
  // The root is still a friend of Q, which passed above, so the mark is tested before friendship.
  marked = &root;
  EXPECT_FALSE(f(&hit, &root)) << "nobody's friend";
  marked = nullptr;
  Friends::pairs = {};
  EXPECT_FALSE(f(&hit, &root)) << "not a friend of Q";
  // With no friends listed the same call has just failed, so the removal flag is tested before the
  // friendship with Q.
  root.m_stateFlags |= ENTITY_REMOVED;
  EXPECT_TRUE(f(&hit, &root)) << "being removed";
  root.m_stateFlags &= ~ENTITY_REMOVED;
  Friends::pairs = {{&root, &q}, {&root, &p}};
  EXPECT_TRUE(f(&hit, &root)) << "a friend of both, outside P's chain";
  f.p = nullptr;
  EXPECT_TRUE(f(&hit, &root)) << "no P";
  f.p = &p;
  // P is a friend of Q here and, through Are, of itself. A root outside its chain passed with both
  // friendships, so being P is what refuses it.
  Friends::pairs = {{&p, &q}};
  EXPECT_FALSE(f(&hit, &p)) << "P itself";
  AreaTargetFilter::SetHooks({});
}

}  // namespace
}  // namespace Game_Combat_AreaWorkEffects_test
