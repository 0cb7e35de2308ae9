/*
 * Checks small helpers used around entities: channel values for replication, the text for a render
 * mask, a list of pending callbacks, placement lookups on Bullet shapes, and a model's name. Most
 * are exercised through tables of inputs and expected results. The bounds tests also need an
 * entity from the fixture, since its transform places the shape.
 */
#include "Engine/Entity/EngineUtils.h"

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>

#include <string>

#include "Core/Containers/NameTable.h"
#include "Engine/Renderer/RenderModel.h"
#include "EntityTestSupport.h"

namespace entitytest {
namespace Engine_Entity_EngineUtils_test {
namespace {

TEST(ReplicationSettings, SetChannelValue) {
  ReplicationSettings r;
  // The channel count is the limit for indices, while the array holds only as many entries as have
  // been needed so far.
  r.channelCount = 8;
  for (int i = 0; i < 3; ++i) r.channels.PushBack(7);
  EXPECT_FALSE(r.SetChannelValue(5, 0)) << "an absent entry already reads 0";
  EXPECT_EQ(r.channels.Size(), 3u);
  // Writing index 5 into three entries grows the array to six and fills 3 and 4 with zeros. The
  // result tells whether a value changed, so the same write a second time answers false.
  EXPECT_TRUE(r.SetChannelValue(5, 9));
  ASSERT_EQ(r.channels.Size(), 6u);
  EXPECT_EQ(r.channels[3], 0u);
  EXPECT_EQ(r.channels[4], 0u);
  EXPECT_EQ(r.channels[5], 9u);
  EXPECT_FALSE(r.SetChannelValue(5, 9));
  EXPECT_TRUE(r.SetChannelValue(0, 1));
  LogCapture log;
  // Both ends are refused: 8 is one past the last of eight channels, and -1 must not turn into a
  // large index.
  EXPECT_FALSE(r.SetChannelValue(8, 1));
  EXPECT_FALSE(r.SetChannelValue(-1, 1));
  EXPECT_TRUE(log.Has(LOG_ERROR, "ReplicationSettings. Channel index out of range: index=8, count=8"));
}

TEST(ReplicationSettings, AFewChannelsStayInsideTheRecord) {
  ReplicationSettings r;
  r.channelCount = 4;
  EXPECT_TRUE(r.SetChannelValue(3, 5));
  EXPECT_TRUE(r.SetChannelValue(1, 2));
  ASSERT_EQ(r.channels.Size(), 4u);
  EXPECT_EQ(r.channels[1], 2u);
  EXPECT_EQ(r.channels[3], 5u);
  // Four entries fit in the array's own space, so no heap memory is taken.
  EXPECT_FALSE(r.channels.OnHeap());
}

TEST(FormatRenderMask, NamesTheMask) {
  struct Case {
    u32 mask;
    const char* text;
  };
  // Mask 3 is exactly both bits and reads All alone. Mask 7 has a further bit, so it is not that
  // exact value and lists every name it contains. Mask 4 matches no name and gives empty text.
  const Case cases[] = {{3, "All"}, {1, "Dynamic"}, {2, "Cinematic"}, {0, ""}, {4, ""}, {7, "All|Dynamic|Cinematic"}};
  for (const Case& c : cases) {
    StaticString512_t text;
    // Old text is put in first, so that masks without a name prove the output is cleared.
    text.Assign(StringView("stale"));
    FormatRenderMask(c.mask, text);
    EXPECT_STREQ(text.c_str(), c.text) << c.mask;
  }
}

TEST(CallbackList, DestroyCallsEachPendingEntryOnce) {
  static std::vector<std::string> calls;
  calls.clear();
  EngineUtils::CallbackList list;
  int ctx = 0, a = 1, b = 2;
  list.context = &ctx;
  auto cb = [](void* user, void* context) {
    calls.push_back(std::to_string(*static_cast<int*>(user)) + (context ? "+ctx" : ""));
  };
  list.entries.PushBack({&a, cb, 1});
  // An entry with neither user nor callback is passed over, and the ones around it still run in
  // the order they were added.
  list.entries.PushBack({nullptr, nullptr, 2});
  list.entries.PushBack({&b, cb, 3});
  list.Destroy();
  EXPECT_EQ(calls, (std::vector<std::string>{"1+ctx", "2+ctx"}));
  EXPECT_TRUE(list.entries.Empty());
  // Destroy gives the memory back too, not just the entries.
  EXPECT_EQ(list.entries.Capacity(), 0u);
  EngineUtils::CallbackList empty;
  empty.entries.PushBack({nullptr, nullptr, 5});
  empty.Destroy();  // nothing to call, no context needed
  EngineUtils::CallbackList broken;
  // A user pointer without a callback is a broken entry and traps, unlike the entry above where
  // both are null.
  broken.entries.PushBack({&a, nullptr, 1});
  broken.context = &ctx;
  EXPECT_TRAP(broken.Destroy());
}

}  // namespace
}  // namespace Engine_Entity_EngineUtils_test

}  // namespace entitytest

namespace entitytest {
namespace Engine_Entity_EngineUtils_test {
namespace {

// A compound of two boxes: the child is found by its shape pointer, its basis comes back as a unit
// rotation; anything else answers the identity.
TEST(ChildShapeTransform, FindsTheChildEntryOfACompound) {
  btBoxShape a(btVector3(1, 1, 1)), b(btVector3(2, 1, 1)), stranger(btVector3(1, 1, 1));
  btCompoundShape compound;
  compound.addChildShape(btTransform(btQuaternion::getIdentity(), btVector3(5, 0, 0)), &a);
  // A quarter turn about z, so z and w are both about 0.7071 in the expected rotation.
  const btQuaternion turn(btVector3(0, 0, 1), 1.5707964f);
  compound.addChildShape(btTransform(turn, btVector3(0, 3, -2)), &b);

  const ChildShapeTransform t = GetChildShapeTransform(&compound, &b);
  EXPECT_FLOAT_EQ(t.position.x, 0.0f);
  EXPECT_FLOAT_EQ(t.position.y, 3.0f);
  EXPECT_FLOAT_EQ(t.position.z, -2.0f);
  EXPECT_NEAR(t.rotation.z, turn.z(), 1e-6f);
  EXPECT_NEAR(t.rotation.w, turn.w(), 1e-6f);
  EXPECT_NEAR(t.rotation.x * t.rotation.x + t.rotation.y * t.rotation.y + t.rotation.z * t.rotation.z +
                  t.rotation.w * t.rotation.w,
              1.0f, 1e-6f);
  EXPECT_FLOAT_EQ(GetChildShapeTransform(&compound, &a).position.x, 5.0f);

  struct Case {
    const char* what;
    const btCollisionShape* shape;
    // In each of these rows there is no entry to find, and the answer is a zero position with a
    // rotation whose w is 1.
    const btCollisionShape* child;
  } const identity[] = {{"a shape that is not compound", &a, &a},
                        {"a child the compound does not hold", &compound, &stranger},
                        {"no shape", nullptr, &a}};
  for (const Case& c : identity) {
    const ChildShapeTransform r = GetChildShapeTransform(c.shape, c.child);
    EXPECT_EQ(r.position.x, 0.0f) << c.what;
    EXPECT_EQ(r.position.y, 0.0f) << c.what;
    EXPECT_EQ(r.position.z, 0.0f) << c.what;
    EXPECT_EQ(r.position.w, 0.0f) << c.what;
    EXPECT_EQ(r.rotation.w, 1.0f) << c.what;
    EXPECT_EQ(r.rotation.x, 0.0f) << c.what;
  }
}

class ShapeWorldBoundsTest : public EntityFixture {};

// A 2 x 1 x 1 half-extent box at the entity's place: a quarter turn about z swaps the x and y extents,
// and a rotation of twice unit length turns the same way instead of scaling.
TEST_F(ShapeWorldBoundsTest, BoxFollowsTheEntitysPlacement) {
  btBoxShape box(btVector3(2, 1, 1));
  box.setMargin(0);
  TestEntity* e = Create("boxed");
  ASSERT_NE(e, nullptr);
  // The sine and cosine of 45 degrees, half the turn, as a quaternion for 90 degrees needs.
  const f32 h = 0.70710677f;
  struct Case {
    const char* what;
    Quat stored;  // written straight into the entity: SetTransform refuses a non-unit rotation
    Vec3 min, max;
  } const cases[] = {
      {"no turn", Quat(0, 0, 0, 1), Vec3(8, -1, 2), Vec3(12, 1, 4)},
      {"quarter turn", Quat(0, 0, h, h), Vec3(9, -2, 2), Vec3(11, 2, 4)},
      {"quarter turn of length 2", Quat(0, 0, 2 * h, 2 * h), Vec3(9, -2, 2), Vec3(11, 2, 4)},
  };
  for (const Case& c : cases) {
    // Around (10, 0, 3) the unturned box spans x 8 to 12 and y -1 to 1. After the turn it spans x
    // 9 to 11 and y -2 to 2, and z stays 2 to 4 in each row.
    e->m_transform.position = Vec3(10, 0, 3);
    e->m_transform.rotation = c.stored;
    const Aabb b = GetShapeWorldBounds(*e, box);
    EXPECT_NEAR(b.min.x, c.min.x, 1e-4f) << c.what;
    EXPECT_NEAR(b.min.y, c.min.y, 1e-4f) << c.what;
    EXPECT_NEAR(b.min.z, c.min.z, 1e-4f) << c.what;
    EXPECT_NEAR(b.max.x, c.max.x, 1e-4f) << c.what;
    EXPECT_NEAR(b.max.y, c.max.y, 1e-4f) << c.what;
    EXPECT_NEAR(b.max.z, c.max.z, 1e-4f) << c.what;
  }
}

TEST(EngineUtils, NameViewOfAModelRecord) {
  RenderModel model;
  // A model whose name was not set gives a view of length zero.
  EXPECT_EQ(GetNameView(model).len, 0u);
  model.name = NameTable::Intern(StringView("models/cars/hull_a"));
  const StringView name = GetNameView(model);
  // The string is built from pointer and length, so the test does not count on a terminator after
  // the view.
  EXPECT_EQ(std::string(name.ptr, name.len), "models/cars/hull_a");
}

}  // namespace
}  // namespace Engine_Entity_EngineUtils_test

}  // namespace entitytest
